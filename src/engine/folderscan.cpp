#include "engine/folderscan.h"

#include "engine/failure.h"
#include "engine/paths.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <optional>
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

// The length of the valid UTF-8 sequence that starts the bytes, 0 when none does.
int validSequenceLength(const uchar* bytes, qsizetype left)
{
    const uchar lead = bytes[0];
    if (lead < 0x80)
        return 1;
    int length = 0;
    char32_t code = 0;
    char32_t least = 0;  // below it the form is overlong
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Valid UTF-8 as text, every character kept: QString::fromUtf8 would drop a leading byte order mark.
QString decodeExactly(QByteArrayView bytes)
{
    if (!bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// A name as the file system gave it, or nothing when its bytes are not valid UTF-8.
std::optional<QString> decodedName(QByteArrayView name)
{
    QString text = decodeExactly(name);
    // Qt marks undecodable bytes with U+FFFD, which a valid name may also hold.
    if (text.contains(QChar::ReplacementCharacter) && !IsValidUtf8(name.toByteArray()))
        return std::nullopt;
    return text;
}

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

bool matchesPattern(const QString& name, const QString& pattern)
{
    return pattern == QStringLiteral("*.*") || matchesWildcard(name, pattern);
}

// The attributes of a file that is known to be a regular one.
int regularFileAttributes(const QString& name)
{
    return AttributeArchive | (name.startsWith(u'.') ? AttributeHidden : 0);
}

// A file that a scan adds when its name matches: not hidden, and not an office program's "~" lock or draft.
bool isScannedFile(const QString& name)
{
    return !name.startsWith(u'~') && regularFileAttributes(name) != HiddenFile;
}

bool isHiddenSystemFolder(const QString& folder)
{
    const int attributes = FileAttributes(folder);
    return attributes == HiddenSystemFolder || attributes == HiddenSystemFolderLink;
}

// A sub-folder name that the scan descends into, whatever it is called.
bool isScannedFolderName(const QString& name)
{
    return name.size() < MaxPath && !HasOddCharacters(name) && name != u"." && name != u"..";
}

// One reading of a folder: the names of its sub-folders ("." and ".." too) and
// of its regular files, links followed, both unsorted; the same for the names
// that are not valid UTF-8, as the file system holds them; and the error number
// that ended the reading (0: none).
struct FolderListing {
    QStringList folders;
    QStringList files;
    QList<QByteArray> undecodableFolders;
    QList<QByteArray> undecodableFiles;
    int error = 0;
};

FolderListing listFolder(const QString& folder)  // with its closing "/"
{
    FolderListing listing;
    const QByteArray native = nativePath(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<QString> name = decodedName(entry->d_name);
        if (!name) {
            const QByteArray raw(entry->d_name);
            struct stat info {};
            if (::stat((native + raw).constData(), &info) == 0) {
                if (S_ISREG(info.st_mode))
                    listing.undecodableFiles.append(raw);
                else if (S_ISDIR(info.st_mode))
                    listing.undecodableFolders.append(raw);
            }
        } else if (entry->d_type == DT_DIR) {
            // The entry's type spares a status query, except for links and on file systems that leave it out.
            listing.folders.append(*name);
        } else if (entry->d_type == DT_REG) {
            listing.files.append(*name);
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            if (IsExistingFile(folder + *name))
                listing.files.append(*name);
            else if (FolderExists(folder + *name))
                listing.folders.append(*name);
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
    QStringList matched;
    for (const QString& name : files) {
        if (matchesPattern(name, pattern))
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

// The path without its closing separators, the root excepted.
QString withoutClosingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The bytes on disk of a path that Qt decoded with loss: each of its parts that
// names nothing is the first entry of its folder whose name decodes to that part.
QByteArray recoveredNativePath(const QString& path)
{
    const QByteArray given = nativePath(path);
    struct stat info {};
    if (!path.contains(QChar::ReplacementCharacter) || ::lstat(given.constData(), &info) == 0)
        return given;
    const qsizetype cut = path.lastIndexOf(u'/');
    if (cut < 0)
        return given;
    const QString name = path.mid(cut + 1);
    const QByteArray folder = cut == 0 ? QByteArray("/") : recoveredNativePath(path.left(cut)) + '/';
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return given;
    std::optional<QByteArray> first;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArrayView raw(entry->d_name);
        if (decodeExactly(raw) == name && (!first || raw < QByteArrayView(*first)))
            first = raw.toByteArray();
    }
    ::closedir(dir);
    return first ? folder + *first : given;
}

// One scan of a tree. It remembers every folder taken, so that none is taken
// twice, and the files each folder held when it was read, so that listing them
// afterwards needs no second reading.
class FolderScan {
public:
    explicit FolderScan(const ScanHooks& hooks) : hooks_(hooks) {}

    void run(QStringList& folders)
    {
        for (const QString& folder : folders)
            firstVisit(nativePath(folder));
        level(folders, true);
    }

    bool stopped() const { return stopped_; }

    // Asks the hook whether to go on; once it says no, the scan stays stopped.
    bool keepGoing()
    {
        stopped_ = stopped_ || (hooks_.keepGoing && !hooks_.keepGoing());
        return !stopped_;
    }

    // The names of the folder's files that match the pattern, as GetFilesInFolder gives them.
    QStringList filesIn(const QString& folder, const QString& pattern) const
    {
        const auto read = files_.constFind(folder);
        return read == files_.cend() ? GetFilesInFolder(folder, pattern) : matchingNames(read->files, pattern);
    }

    // The folder's files with names that are not valid UTF-8 and would otherwise match the pattern and be added.
    QList<QByteArray> undecodableFilesIn(const QString& folder, const QString& pattern) const
    {
        QList<QByteArray> names;
        const auto read = files_.constFind(folder);
        if (read == files_.cend())
            return names;
        for (const QByteArray& raw : read->undecodable) {
            const QString decoded = QString::fromUtf8(raw);
            if (matchesPattern(decoded, pattern) && isScannedFile(decoded))
                names.append(raw);
        }
        return names;
    }

    // The sub-folders with names that are not valid UTF-8 that the scan would have descended into.
    const QStringList& undecodableFolders() const { return undecodableFolders_; }

private:
    struct FolderFiles {
        QStringList files;
        QList<QByteArray> undecodable;
    };

    // One level: `chosen` marks the folders the user picked, scanned whatever their names.
    void level(QStringList& folders, bool chosen)
    {
        QStringList found;
        const QStringList entries = folders;
        for (const QString& folder : entries)
            trapped(ScanFailure::Listing, folder, [&] { readFolder(folder, chosen, folders, found); });
        if (!found.isEmpty() && !stopped_)
            level(found, false);
        for (const QString& folder : std::as_const(found)) {
            trapped(ScanFailure::Keeping, folder, [&] {
                if (stopped_ || !FolderExists(folder) || !keepGoing())
                    return;
                if (!isHiddenSystemFolder(folder))
                    folders.append(folder);
            });
        }
    }

    // Reads one folder of a level: keeps its files and adds its new sub-folders to `found`.
    void readFolder(const QString& folder, bool chosen, QStringList& folders, QStringList& found)
    {
        if (stopped_ || !FolderExists(folder) || folder.size() >= MaxPath || !keepGoing())
            return;
        if (!chosen && isHiddenSystemFolder(folder))
            return;
        FolderListing listing = listFolder(folder);
        files_.insert(folder, {std::move(listing.files), std::move(listing.undecodableFiles)});
        SortInListingOrder(listing.folders);
        for (const QString& name : std::as_const(listing.folders)) {
            if (!keepGoing())
                return;
            if (isScannedFolderName(name)) {
                const QString subFolder = folder + name + u'/';
                if (firstVisit(nativePath(subFolder)))
                    found.append(subFolder);
            }
        }
        noteUndecodableFolders(folder, listing.undecodableFolders);
        if (listing.error == 0)
            return;
        if (dropsFolder(listing.error))
            folders.removeOne(folder);
        else
            fail(ScanFailure::Listing, folder, QString::fromLocal8Bit(std::strerror(listing.error)));  // what was read stays
    }

    // Sub-folders the scan cannot take by their names: described, unless a name
    // would have left them out anyway or they were taken already by another path.
    void noteUndecodableFolders(const QString& folder, const QList<QByteArray>& names)
    {
        const QByteArray parent = nativePath(CleanPath(folder));
        for (const QByteArray& raw : names) {
            const QString decoded = QString::fromUtf8(raw);
            if (!isScannedFolderName(decoded) || decoded.startsWith(u'.'))
                continue;
            const QByteArray path = parent + raw;
            struct stat info {};
            if (::stat(path.constData(), &info) == 0 && seen_.count({info.st_dev, info.st_ino}) == 0)
                undecodableFolders_.append(DescribeNativeName(path));
        }
    }

    void fail(ScanFailure::Stage stage, const QString& folder, const QString& description)
    {
        if (hooks_.failed)
            hooks_.failed({stage, folder, description});
    }

    // A folder whose kind cannot be told (it vanished meanwhile) is left out; the hook hears of it and the scan goes on.
    void trapped(ScanFailure::Stage stage, const QString& folder, const std::function<void()>& work)
    {
        try {
            work();
        } catch (const Failure& failure) {
            fail(stage, folder, failure.description());
        }
    }

    // Records the folder; false when it was taken before (a link back up the tree, or a second link).
    bool firstVisit(const QByteArray& folder)
    {
        struct stat info {};
        if (::stat(folder.constData(), &info) != 0)
            return true;  // the later tests drop it
        return seen_.insert({info.st_dev, info.st_ino}).second;
    }

    const ScanHooks& hooks_;
    std::set<std::pair<dev_t, ino_t>> seen_;
    QHash<QString, FolderFiles> files_;
    QStringList undecodableFolders_;
    bool stopped_ = false;
};

} // namespace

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
    const QString bare = withoutClosingSeparator(path);  // a closing "/" would make the link test follow the link
    const QByteArray native = nativePath(bare);
    struct stat link {};
    if (::lstat(native.constData(), &link) != 0)
        throw Failure(QStringLiteral("File not found"));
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

bool IsValidUtf8(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype at = 0; at < bytes.size();) {
        const int length = validSequenceLength(data + at, bytes.size() - at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

QString DescribeNativeName(const QByteArray& name)
{
    const auto* data = reinterpret_cast<const uchar*>(name.constData());
    QString text;
    qsizetype runStart = 0;  // the valid bytes not yet written
    auto writeRun = [&](qsizetype end) { text += decodeExactly(QByteArrayView(name).sliced(runStart, end - runStart)); };
    for (qsizetype at = 0; at < name.size();) {
        if (const int length = validSequenceLength(data + at, name.size() - at)) {
            at += length;
            continue;
        }
        writeRun(at);
        text += QStringLiteral("\\x") + QString::number(data[at], 16).toUpper().rightJustified(2, u'0');
        runStart = ++at;
    }
    writeRun(name.size());
    return text;
}

QStringList TakeLostInDecoding(QStringList& paths)
{
    QStringList lost;
    paths.removeIf([&](const QString& path) {
        const QString bare = withoutClosingSeparator(path);
        struct stat info {};
        if (!bare.contains(QChar::ReplacementCharacter) || ::lstat(nativePath(bare).constData(), &info) == 0)
            return false;
        lost.append(DescribeNativeName(recoveredNativePath(bare)));
        return true;
    });
    return lost;
}

QString UndecodableNamesText(const QStringList& descriptions)
{
    return QStringLiteral("These names are not valid UTF-8 and cannot be handled:\n") + descriptions.join(u'\n');
}

FolderScanResult FilesInTree(const QString& folder, const QString& pattern, const ScanHooks& hooks)
{
    FolderScanResult result;
    QStringList start{folder};
    result.undecodable = TakeLostInDecoding(start);
    FolderScan scan(hooks);
    QStringList folders{folder + u'/'};
    if (!start.isEmpty())
        scan.run(folders);
    if (!scan.keepGoing()) {
        result.stopped = true;
        result.undecodable.clear();
        return result;
    }
    for (const QString& entry : std::as_const(folders)) {
        const QString bare = entry.chopped(1);  // without its closing "/"
        // Every name listed is an existing regular file, so its attributes follow from the name.
        for (const QString& name : scan.filesIn(entry, pattern)) {
            if (isScannedFile(name))
                result.entries.append(CleanPath(bare + u'/' + name));
        }
        const QByteArray parent = nativePath(CleanPath(bare + u'/'));
        for (const QByteArray& raw : scan.undecodableFilesIn(entry, pattern))
            result.undecodable.append(DescribeNativeName(parent + raw));
    }
    result.undecodable += scan.undecodableFolders();
    SortInListingOrder(result.undecodable);
    return result;
}

FolderScanResult ScanForMp3(const QString& folder, const ScanHooks& hooks)
{
    return FilesInTree(folder, QStringLiteral("*.mp3"), hooks);
}

FolderScanResult TakeNamedPaths(const QList<QByteArray>& paths, const QString& pattern, const ScanHooks& hooks)
{
    FolderScanResult taken;
    for (const QByteArray& native : paths) {
        if (!IsValidUtf8(native)) {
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
    }
    return taken;
}
