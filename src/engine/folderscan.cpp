#include "engine/folderscan.h"

#include "engine/fileidentity.h"
#include "engine/nativenames.h"
#include "engine/paths.h"
#include "engine/scanrules.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace {

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// One reading of a folder: the names of its sub-folders and of its regular
// files, links followed, both unsorted; the same for the names that are not
// valid UTF-8, as the file system holds them; and the error number that ended
// the reading (0: none), before the first name or after some.
struct FolderListing {
    QStringList folders;
    QStringList files;
    QList<QByteArray> undecodableFolders;
    QList<QByteArray> undecodableFiles;
    int error = 0;
};

FolderListing listFolder(const QByteArray& folder)  // with its closing "/"
{
    FolderListing listing;
    // Opened without its closing "/", which would make a path of the system's greatest length one too long.
    DIR* dir = ::opendir(folder.size() > 1 ? folder.chopped(1).constData() : folder.constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const std::optional<QString> name = DecodedName(raw);
        unsigned char type = entry->d_type;
        // The entry's type spares a status query, except for links and on file systems that leave it out.
        if (!name || type == DT_LNK || type == DT_UNKNOWN) {
            struct stat info {};
            type = ::stat((folder + raw.toByteArray()).constData(), &info) != 0 ? DT_UNKNOWN
                   : S_ISREG(info.st_mode)                        ? DT_REG
                   : S_ISDIR(info.st_mode)                        ? DT_DIR
                                                                  : DT_UNKNOWN;
        }
        if (type == DT_REG)
            name ? listing.files.append(*name) : listing.undecodableFiles.append(raw.toByteArray());
        else if (type == DT_DIR)
            name ? listing.folders.append(*name) : listing.undecodableFolders.append(raw.toByteArray());
        errno = 0;
    }
    listing.error = errno;
    ::closedir(dir);
    return listing;
}

// One scan of a tree, level by level. It remembers every folder taken, so
// that none is taken twice.
class TreeWalk {
public:
    TreeWalk(const QString& pattern, const ScanHooks& hooks) : pattern_(pattern), hooks_(hooks) {}

    // Scans the trees of `folders` (none, or the one folder chosen); `undecodable` starts the names described.
    FolderScanResult run(const QStringList& folders, QStringList undecodable)
    {
        result_.undecodable = std::move(undecodable);
        QStringList level;
        for (const QString& folder : folders) {
            level.append(folder + u'/');
            firstVisit(nativePath(level.constLast()));
        }
        while (!level.isEmpty() && !stopped_) {
            QStringList next;
            for (const QString& entry : std::as_const(level)) {
                if (!keepGoing())
                    break;
                read(entry, next);
            }
            level = std::move(next);
        }
        if (!keepGoing())
            return FolderScanResult{{}, {}, {}, true};
        SortInListingOrder(result_.undecodable);
        return std::move(result_);
    }

private:
    // Asks the hook whether to go on; once it says no, the scan stays stopped.
    bool keepGoing()
    {
        stopped_ = stopped_ || (hooks_.keepGoing && !hooks_.keepGoing());
        return !stopped_;
    }

    // Takes the files of one folder (with its closing "/") and adds its new sub-folders to `next`.
    void read(const QString& folder, QStringList& next)
    {
        const QString prefix = CleanPath(folder);  // as the folder's entries begin
        const QByteArray nativePrefix = nativePath(prefix);
        const FolderListing listing = listFolder(nativePath(folder));
        for (const QString& name : NamesTaken(listing.files, pattern_))
            result_.entries.append(prefix + name);
        for (const QByteArray& raw : listing.undecodableFiles) {
            const QString decoded = QString::fromUtf8(raw);
            if (MatchesPattern(decoded, pattern_) && IsScannedFile(decoded))
                result_.undecodable.append(DescribeNativeName(nativePrefix + raw));
        }
        QStringList folders = listing.folders;
        SortInListingOrder(folders);
        for (const QString& name : std::as_const(folders)) {
            if (!keepGoing())
                return;
            const QString subFolder = folder + name + u'/';
            if (IsScannedFolderName(name) && firstVisit(nativePath(subFolder)))
                next.append(subFolder);
        }
        noteUndecodableFolders(nativePrefix, listing.undecodableFolders);
        if (listing.error != 0)
            result_.unreadable.append({WithoutClosingSeparator(prefix), QString::fromLocal8Bit(std::strerror(listing.error))});
    }

    // Sub-folders the scan cannot take by their names: described, unless a name
    // would have left them out anyway or they were taken already by another path.
    void noteUndecodableFolders(const QByteArray& parent, const QList<QByteArray>& names)
    {
        for (const QByteArray& raw : names) {
            const QString decoded = QString::fromUtf8(raw);
            if (!IsScannedFolderName(decoded))
                continue;
            const QByteArray path = parent + raw;
            const std::optional<FileIdentity> identity = IdentityOfNative(path);
            if (identity && !seen_.contains(*identity))
                result_.undecodable.append(DescribeNativeName(path));
        }
    }

    // Records the folder; false when it was taken before (a link back up the
    // tree, or a second link). One that cannot be told is taken: reading it
    // names why.
    bool firstVisit(const QByteArray& folder)
    {
        const std::optional<FileIdentity> identity = IdentityOfNative(folder);
        if (!identity)
            return true;
        const qsizetype before = seen_.size();
        seen_.insert(*identity);
        return seen_.size() > before;
    }

    const QString& pattern_;
    const ScanHooks& hooks_;
    QSet<FileIdentity> seen_;
    FolderScanResult result_;
    bool stopped_ = false;
};

} // namespace

bool IsExistingFile(const QString& path)
{
    struct stat info {};
    return ::stat(nativePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern)
{
    QStringList names = listFolder(nativePath(folder.endsWith(u'/') ? folder : folder + u'/')).files;
    names.removeIf([&](const QString& name) { return !MatchesPattern(name, pattern); });
    SortInListingOrder(names);
    return names;
}

FolderScanResult FilesInTree(const QString& folder, const QString& pattern, const ScanHooks& hooks)
{
    QStringList start{folder};
    QStringList lost = TakeLostInDecoding(start);  // a folder that Qt decoded with loss names nothing: it is described
    return TreeWalk(pattern, hooks).run(start, std::move(lost));
}

FolderScanResult ScanForMp3(const QString& folder, const ScanHooks& hooks)
{
    return FilesInTree(folder, QStringLiteral("*.mp3"), hooks);
}

FolderScanResult TakeNamedPaths(const QList<QByteArray>& paths, const QString& pattern, const ScanHooks& hooks)
{
    FolderScanResult taken;
    for (const QByteArray& native : paths) {
        if (!QByteArrayView(native).isValidUtf8()) {
            taken.undecodable.append(DescribeNativeName(native));
            continue;
        }
        const QString path = QFile::decodeName(native);
        if (!FolderExists(path)) {
            taken.entries.append(path);
            continue;
        }
        FolderScanResult found = FilesInTree(path, pattern, hooks);
        if (found.stopped)
            return found;
        taken.entries += found.entries;
        taken.undecodable += found.undecodable;
        taken.unreadable += found.unreadable;
    }
    return taken;
}

QString UnreadableFoldersText(const QList<UnreadableFolder>& folders)
{
    QString text = QStringLiteral("These folders could not be read:");
    for (const UnreadableFolder& folder : folders)
        text += u'\n' + folder.path + QStringLiteral(": ") + folder.reason;
    return text;
}
