#include "filelist/folderscan.h"

#include "engine/paths.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"

#include <QFile>
#include <QHash>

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
// Names are UTF-8 here; this is QFile::decodeName without its detour through the system's converter.
QString nameFromNative(const char* name) { return QString::fromUtf8(name); }

// As QString::compare without regard to case, but quicker over the plain ASCII
// that most names are made of.
int compareIgnoringCase(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x >= 128 || y >= 128)
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive);
        const char16_t lowerX = x >= u'A' && x <= u'Z' ? x + 32 : x;
        const char16_t lowerY = y >= u'A' && y <= u'Z' ? y + 32 : y;
        if (lowerX != lowerY)
            return lowerX < lowerY ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool sameLetter(QChar a, QChar b)
{
    if (a.unicode() < 128 && b.unicode() < 128)  // most names: spare the full case folding
        return a == b || (a.isLetter() && (a.unicode() | 0x20) == (b.unicode() | 0x20));
    return a.toCaseFolded() == b.toCaseFolded();
}

// "*" stands for any run of characters, "?" for any one; letter case does not matter.
bool matchesWildcard(QStringView name, QStringView pattern)
{
    qsizetype n = 0, p = 0, starAt = -1, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || sameLetter(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The attributes of a file that is known to be a regular one.
int regularFileAttributes(const QString& name)
{
    return AttributeArchive | (name.startsWith(u'.') ? AttributeHidden : 0);
}

bool isHiddenSystemFolder(const QString& folder)
{
    const int attributes = FileAttributes(folder);
    return attributes == HiddenSystemFolder || attributes == HiddenSystemFolderLink;
}

// One reading of a folder: the names of its sub-folders ("." and ".." too) and
// of its regular files, links followed, both unsorted; and the error number
// that ended the reading (0: none).
struct FolderListing {
    QStringList folders;
    QStringList files;
    int error = 0;
};

FolderListing listFolder(const QString& folder)  // with its closing "/"
{
    FolderListing listing;
    DIR* dir = ::opendir(nativePath(folder).constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = nameFromNative(entry->d_name);
        // The entry's type spares a status query, except for links and on file systems that leave it out.
        if (entry->d_type == DT_DIR) {
            listing.folders.append(name);
        } else if (entry->d_type == DT_REG) {
            listing.files.append(name);
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (IsExistingFile(folder + name))
                listing.files.append(name);
            else if (FolderExists(folder + name))
                listing.folders.append(name);
        }
        errno = 0;
    }
    listing.error = errno;
    ::closedir(dir);
    return listing;
}

// The file names that match the pattern, in listing order, gathered in an array
// that grows in steps of 50 after its first 100 places.
QStringList matchingNames(const QStringList& files, const QString& pattern)
{
    const bool everyName = pattern == QStringLiteral("*.*");
    QStringList matched;
    for (const QString& name : files) {
        if (everyName || matchesWildcard(name, pattern))
            matched.append(name);
    }
    SortInListingOrder(matched);

    QStringList names;
    qsizetype capacity = 100;
    names.reserve(capacity);
    for (QString& name : matched) {
        if (names.size() == capacity) {
            capacity += 50;
            names.reserve(capacity);
        }
        names.append(std::move(name));
    }
    return names;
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

// One scan of a tree. It remembers every folder taken, so that none is taken
// twice, and the files each folder held when it was read, so that listing them
// afterwards needs no second reading.
class FolderScan {
public:
    void run(QStringList& folders, bool recurse)
    {
        for (const QString& folder : folders)
            firstVisit(folder);
        level(folders, recurse, true);
    }

    // The names of the folder's files that match the pattern, as GetFilesInFolder gives them.
    QStringList filesIn(const QString& folder, const QString& pattern) const
    {
        const auto read = files_.constFind(folder);
        return read == files_.cend() ? GetFilesInFolder(folder, pattern) : matchingNames(*read, pattern);
    }

private:
    // One level: `chosen` marks the folders the user picked, scanned whatever their names.
    void level(QStringList& folders, bool recurse, bool chosen)
    {
        platform::TrappedRoutine step(
            platform::routineLabel(u"AddFolder", u"GetSubDirectories2016", u"Dravelle"));
        QStringList found;
        const QStringList entries = folders;
        step.forEach(entries, [&](const QString& folder) {
            if (stopped_ || !FolderExists(folder) || folder.size() >= MaxPath || !pump())
                return;
            if (!chosen && isHiddenSystemFolder(folder))
                return;
            FolderListing listing = listFolder(folder);
            files_.insert(folder, std::move(listing.files));
            SortInListingOrder(listing.folders);
            for (const QString& name : std::as_const(listing.folders)) {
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
    QHash<QString, QStringList> files_;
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
        const int folded = compareIgnoringCase(a, b);
        return folded != 0 ? folded < 0 : a < b;
    });
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern)
{
    return matchingNames(listFolder(folder.endsWith(u'/') ? folder : folder + u'/').files, pattern);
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
    const QString name = GetFileName(bare);
    const bool hidden = name.startsWith(u'.');
    if (S_ISDIR(target.st_mode))
        return AttributeDirectory | (hidden ? AttributeHidden | AttributeSystem : 0)
               | (isLink ? AttributeReparsePoint : 0);
    if (S_ISREG(target.st_mode))
        return regularFileAttributes(name);
    return hidden ? AttributeHidden : 0;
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
    FolderScan().run(folders, recurse);
}

QStringList FilesInTree(const QString& folder, const QString& pattern)
{
    FolderScan scan;
    QStringList folders{folder + u'/'};
    scan.run(folders, true);
    if (platform::closing())
        return {};
    QStringList entries;
    for (const QString& entry : std::as_const(folders)) {
        const QString bare = entry.chopped(1);  // without its closing "/"
        // Every name listed is an existing regular file, so its attributes follow from the name.
        for (const QString& name : scan.filesIn(entry, pattern)) {
            if (!name.startsWith(u'~') && regularFileAttributes(name) != HiddenFile)
                entries.append(CleanPath(bare + u'/' + name));
        }
    }
    return entries;
}
