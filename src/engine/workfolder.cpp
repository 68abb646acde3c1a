/*
 * Keeps one private work folder for the run and records in it the partial results the conversion
 * makes, so that a later start can remove what a dead run left behind. PrepareWorkFolder makes the
 * folder with QTemporaryDir under TemporaryFolder() and keeps it, together with an exclusive flock
 * on a descriptor of it, in one static WorkFolder. RecordPartial and ForgetPartial need that
 * folder to exist, so PrepareWorkFolder must come first. RemoveAbandonedWorkFolders looks for
 * folders with the same prefix and skips any that belong to another user or whose lock cannot be
 * taken. For each remaining folder it deletes the partials its record files name, then deletes the
 * folder.
 */
#include "engine/workfolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FolderPrefix = QStringLiteral("keltrune-");
const QString PartialRecordPrefix = QStringLiteral("partial-");

// A descriptor of the folder with a lock on it; the lock goes with the descriptor.
class FolderLock {
public:
    // The lock is tried once with LOCK_NB and not waited for. If open fails, fd_ is already
    // negative. If flock fails, the descriptor is closed and fd_ set to -1, so held() is false
    // either way.
    explicit FolderLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// Member order matters: lock is built after folder because it opens folder.path(). In destruction
// the lock's descriptor closes first, and then QTemporaryDir, with its default auto-removal,
// deletes the folder.
struct WorkFolder {
    QTemporaryDir folder;
    FolderLock lock;
    QHash<QString, QString> partialRecords;  // partial path -> its record file
    // Numbers the record files partial-1, partial-2 and so on. It only counts up, so the NewOnly
    // open in RecordPartial never meets an earlier record of this run.
    int recordsMade = 0;

    explicit WorkFolder(const QString& pattern) : folder(pattern), lock(folder.path()) {}
};

// Destroyed when the program ends, which removes the folder.
std::unique_ptr<WorkFolder>& workFolder()
{
    static std::unique_ptr<WorkFolder> folder;
    return folder;
}

// The first non-empty variable wins, so TEMP takes precedence over TMPDIR. Both an empty and an
// unset variable fall through to QDir::tempPath().
QString TemporaryFolder()
{
    for (const char* variable : {"TEMP", "TMPDIR"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return value;
    }
    return QDir::tempPath();
}


// The partial results an abandoned folder recorded, removed where they still exist.
void RemoveRecordedPartials(const QDir& folder)
{
    const QStringList records = folder.entryList({PartialRecordPrefix + u'*'}, QDir::Files | QDir::Hidden);
    for (const QString& record : records) {
        QFile file(folder.filePath(record));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A record holds the path as encoded bytes. A record that names a file which does not
        // match IsPartialName leaves that file alone.
        const QString partial = QFile::decodeName(file.readAll());
        if (IsPartialName(QFileInfo(partial).fileName()))
            QFile::remove(partial);
    }
}

} // namespace

// Returns nullopt both when the folder already exists and when it has just been made. On failure
// the half-made WorkFolder is destroyed and the static stays empty, so a later call tries again.
std::optional<QString> PrepareWorkFolder()
{
    std::unique_ptr<WorkFolder>& folder = workFolder();
    if (folder)
        return std::nullopt;
    // QTemporaryDir makes the folder with mkdtemp, which gives mode 0700.
    auto made = std::make_unique<WorkFolder>(TemporaryFolder() + u'/' + FolderPrefix + QStringLiteral("XXXXXX"));
    if (!made->folder.isValid())
        return QStringLiteral("Cannot make a work folder in %1: %2").arg(TemporaryFolder(), made->folder.errorString());
    folder = std::move(made);
    return std::nullopt;
}

void RemoveWorkFolder()
{
    workFolder().reset();
}

bool RecordPartial(const QString& partialPath)
{
    if (!workFolder())
        return false;
    WorkFolder& work = *workFolder();
    // The counter is increased before the name is built, so the first record is partial-1.
    const QString record = work.folder.filePath(PartialRecordPrefix + QString::number(++work.recordsMade));
    QFile file(record);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(QFile::encodeName(partialPath)) < 0)
        return false;
    // A second record of the same path replaces its map entry.
    work.partialRecords.insert(partialPath, record);
    return true;
}

void ForgetPartial(const QString& partialPath)
{
    if (!workFolder())
        return;
    // take() gives an empty string for a path that was never recorded, so nothing is removed then.
    if (const QString record = workFolder()->partialRecords.take(partialPath); !record.isEmpty())
        QFile::remove(record);
}

bool IsPartialName(const QString& fileName)
{
    // Matches a dot, the prefix, exactly eight lowercase letters or digits, then .mp3. For example
    // ".keltrune-a1b2c3d4.mp3" matches, while "song.mp3" and ".keltrune-A1B2C3D4.mp3" do not.
    static const QRegularExpression partial(QStringLiteral("^\\.keltrune-[a-z0-9]{8}\\.mp3$"));
    return partial.match(fileName).hasMatch();
}

void RemoveAbandonedWorkFolders()
{
    const QDir temporary(TemporaryFolder());
    const QStringList folders = temporary.entryList({FolderPrefix + QStringLiteral("??????")}, QDir::Dirs | QDir::NoSymLinks);
    for (const QString& name : folders) {
        const QString path = temporary.filePath(name);
        struct stat status {};
        // lstat does not follow a link. A folder that cannot be examined, or that another user
        // owns, is left alone.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || status.st_uid != ::getuid())
            continue;
        const FolderLock lock(path);  // our own folder is locked through another descriptor, so it is skipped too
        if (!lock.held())
            continue;
        // The partials are removed while the lock is still held, before the folder goes; the lock
        // is released at the end of the iteration.
        RemoveRecordedPartials(QDir(path));
        QDir(path).removeRecursively();
    }
}
