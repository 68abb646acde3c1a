#include "filelist/folderscan.h"

#include "conversion/paths.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

// Longest folder path, and longest sub-folder name, that the scan takes is one short of this.
constexpr qsizetype MaxPath = 260;

// Hidden system folders, plain or as links: neither listed nor descended into.
constexpr int HiddenSystemFolder = AttributeHidden | AttributeSystem | AttributeDirectory;
constexpr int HiddenSystemFolderLink = HiddenSystemFolder | AttributeReparsePoint;
// Hidden files that a scan does not add.
constexpr int HiddenFile = AttributeHidden | AttributeArchive;

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

bool isHiddenSystemFolder(const QString& folder)
{
    const int attributes = FileAttributes(folder);
    return attributes == HiddenSystemFolder || attributes == HiddenSystemFolderLink;
}

// The names of a folder's sub-folders (links to folders included, "." and ".."
// too) in listing order, and the error number that ended the listing (0: none).
struct SubFolderListing {
    QStringList names;
    int error = 0;
};

SubFolderListing listSubFolders(const QString& folder)
{
    SubFolderListing listing;
    DIR* dir = ::opendir(nativePath(folder).constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
        }
        if (isFolder)
            listing.names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    listing.error = errno;
    ::closedir(dir);
    SortInListingOrder(listing.names);
    return listing;
}

// Listing errors after which a folder silently leaves the scan.
bool dropsFolder(int error)
{
    switch (error) {
    case EACCES:  // "Permission denied" (70)
    case EPERM:
    case ENOENT:  // "Path not found" (76)
    case ENOTDIR:
        return true;
    default:
        return false;
    }
}

// One scan of a tree: remembers every folder taken, so that none is taken twice.
class FolderScan {
public:
    void remember(const QStringList& folders)
    {
        for (const QString& folder : folders)
            firstVisit(folder);
    }

    // One level: `chosen` marks the folders the user picked, scanned whatever their names.
    void level(QStringList& folders, bool recurse, bool chosen)
    {
        platform::TrappedRoutine step(
            platform::routineLabel(QStringLiteral("Dravelle"), QStringLiteral("AddFolder"),
                                   QStringLiteral("GetSubDirectories2016")));
        QStringList found;
        const QStringList entries = folders;
        step.forEach(entries, [&](const QString& folder) {
            if (stopped_ || !FolderExists(folder) || folder.size() >= MaxPath || !pump())
                return;
            if (!chosen && isHiddenSystemFolder(folder))
                return;
            const SubFolderListing listing = listSubFolders(folder);
            for (const QString& name : listing.names) {
                if (!pump())
                    return;
                if (name.size() < MaxPath && !HasOddCharacters(name) && name != u"." && name != u"..") {
                    const QString subFolder = folder + name + u'/';
                    if (firstVisit(subFolder))
                        found.append(subFolder);
                }
            }
            if (listing.error == 0)
                return;
            if (!dropsFolder(listing.error))
                throw platform::Failure(QString::fromLocal8Bit(std::strerror(listing.error)));
            folders.removeOne(folder);
        });
        step([&] {
            if (recurse && !found.isEmpty() && !stopped_)
                level(found, true, false);
        });
        step.forEach(found, [&](const QString& folder) {
            if (stopped_ || !FolderExists(folder) || !pump())
                return;
            if (!isHiddenSystemFolder(folder))
                folders.append(folder);
        });
    }

private:
    // Lets the window's events run; false once the window has closed.
    bool pump()
    {
        platform::DoEvents();
        stopped_ = stopped_ || platform::closing();
        return !stopped_;
    }

    // Records the folder; false when it was taken before (a link back up the tree, or a second link).
    bool firstVisit(const QString& folder)
    {
        struct stat info {};
        if (::stat(nativePath(folder).constData(), &info) != 0)
            return true;  // the later tests drop it
        return seen_.insert({info.st_dev, info.st_ino}).second;
    }

    std::set<std::pair<dev_t, ino_t>> seen_;
    bool stopped_ = false;
};

} // namespace

QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder)
{
    return platform::dialogs().browseForFolder(owner, title, startFolder);
}

bool IsExistingFile(const QString& path)
{
    struct stat info {};
    return ::stat(nativePath(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void SortInListingOrder(QStringList& names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern)
{
    QString base = folder;
    if (!base.endsWith(u'/'))
        base += u'/';
    const bool everyName = pattern == QStringLiteral("*.*");
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                   QRegularExpression::CaseInsensitiveOption);

    QStringList listed = QDir(base).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    SortInListingOrder(listed);

    // The result grows in steps of 50 after its first 100 places.
    QStringList names;
    qsizetype capacity = 100;
    names.reserve(capacity);
    for (const QString& name : std::as_const(listed)) {
        if (!everyName && !match.match(name).hasMatch())
            continue;
        if (!IsExistingFile(base + name))
            continue;
        if (names.size() == capacity) {
            capacity += 50;
            names.reserve(capacity);
        }
        names.append(name);
    }
    return names;
}

int FileAttributes(const QString& path)
{
    QString bare = path;
    while (bare.size() > 1 && bare.endsWith(u'/'))
        bare.chop(1);  // a closing "/" would make the link test follow the link
    const QByteArray native = nativePath(bare);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0)
        throw platform::Failure(QStringLiteral("File not found"));
    struct stat target = link;
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink && ::stat(native.constData(), &target) != 0)
        target = link;  // a broken link
    const bool hidden = GetFileName(bare).startsWith(u'.');
    if (S_ISDIR(target.st_mode))
        return AttributeDirectory | (hidden ? AttributeHidden | AttributeSystem : 0)
               | (isLink ? AttributeReparsePoint : 0);
    return (S_ISREG(target.st_mode) ? AttributeArchive : 0) | (hidden ? AttributeHidden : 0);
}

bool HasOddCharacters(const QString& name)
{
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        const char16_t code = c.unicode();
        return code < 32 || (code >= 127 && code <= 159) || code == u'?';
    });
}

void GetSubDirectories2016(QStringList& folders, bool recurse)
{
    FolderScan scan;
    scan.remember(folders);
    scan.level(folders, recurse, true);
}

QStringList FolderTree(const QString& folder)
{
    QStringList folders{folder + u'/'};
    GetSubDirectories2016(folders, true);
    return platform::closing() ? QStringList() : folders;
}

QStringList FilesOfFolders(const QStringList& folders, const QString& pattern)
{
    QStringList entries;
    for (const QString& entry : folders) {
        const QString folder = entry.chopped(1);  // without its closing "/"
        for (const QString& name : GetFilesInFolder(folder, pattern)) {
            if (name.startsWith(u'~'))
                continue;
            const QString path = folder + u'/' + name;
            if (IsExistingFile(path) && FileAttributes(path) != HiddenFile)
                entries.append(CleanPath(path));
        }
    }
    return entries;
}
