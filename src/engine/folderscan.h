#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Listing folders and scanning folder trees for files, as "Add All MP3 File(s)
// In Folder" and a dropped folder do. No window here: whoever runs a scan keeps
// itself alive and hears of failures through ScanHooks.

// The bare names of the files of `folder` (with or without a closing "/") that
// match `pattern` ("*.mp3", "*.*"), hidden files included, in listing order:
// case-insensitive name order, ties by exact text. Letter case does not matter
// in the pattern, and "*.*" matches every name, also one without a dot. Names
// that are not valid UTF-8 are left out.
QStringList GetFilesInFolder(const QString& folder, const QString& pattern);

// An existing regular file, after following links; false for folders and broken links.
bool IsExistingFile(const QString& path);

// Sorts names as the listing order above.
void SortInListingOrder(QStringList& names);

// The attribute values by which the scan decides what to skip.
enum FileAttribute {
    AttributeHidden = 2,        // a name beginning with "."
    AttributeSystem = 4,        // a hidden folder
    AttributeDirectory = 16,
    AttributeArchive = 32,      // a regular file
    AttributeReparsePoint = 1024 // a link to a folder
};
// The sum of the attributes of an existing path; throws Failure when there is none.
int FileAttributes(const QString& path);

// A name with a control character (below 32 or from 127 to 159) or a "?".
bool HasOddCharacters(const QString& name);

// A name or path as the file system holds it, readable: its valid UTF-8 as
// text and every byte that is not part of valid UTF-8 as \xNN (two capital hex
// digits). Every message that names such a file writes it this way.
QString DescribeNativeName(const QByteArray& name);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const QByteArray& bytes);

// Paths that Qt decoded from the file system (a file dialog's answer) have lost
// their bytes that were not UTF-8: each became U+FFFD, and the path names
// nothing. Removes such paths from `paths` and gives their descriptions, each
// the entry of its folder whose name decodes to the path's name (the first by
// its bytes when several do), written by DescribeNativeName; the path as given when none does.
QStringList TakeLostInDecoding(QStringList& paths);

// The text that names the files and folders a scan, a drop or a dialog could not handle.
QString UndecodableNamesText(const QStringList& descriptions);

// A folder that a scan could not read, or whose kind it could not tell.
struct ScanFailure {
    enum Stage {
        Listing,  // while reading the folders of one level
        Keeping   // while keeping the sub-folders a level found
    };
    Stage stage;
    QString folder;
    QString description;  // the system's words, as "Too many open files"
};

// What a scan asks of whoever runs it. Both may be left empty.
struct ScanHooks {
    // Asked before each folder is read, before each sub-folder is taken and
    // once at the end; false ends the scan early.
    std::function<bool()> keepGoing;
    // A folder that failed; the scan goes on without what it could not read.
    std::function<void(const ScanFailure&)> failed;
};

struct FolderScanResult {
    QStringList entries;      // the files found, as list entries, in scan order
    QStringList undecodable;  // names not valid UTF-8 that would have been taken, described, in listing order
    bool stopped = false;     // keepGoing ended the scan: entries and undecodable are empty
};

// The files whose names match `pattern` in the folder and in all its sub-folders,
// as list entries. Folders are taken level by level: the folder itself, then all
// folders one level down, grouped by parent in listing order, then all two levels
// down, and so on, and the files of each folder in listing order. Left out: files
// whose names begin with "~" and hidden files; hidden sub-folders and sub-folders
// with odd names, with everything below them; a folder that cannot be read
// (failures other than a denied access or a vanished folder go to the hooks);
// a folder met a second time (so a link loop ends the scan). The starting folder
// is scanned whatever its name. Names that are not valid UTF-8 are not taken but
// described in `undecodable`, and so is a starting folder that Qt decoded with loss.
FolderScanResult FilesInTree(const QString& folder, const QString& pattern, const ScanHooks& hooks = {});

// The scan of "Add All MP3 File(s) In Folder": FilesInTree with "*.mp3".
FolderScanResult ScanForMp3(const QString& folder, const ScanHooks& hooks = {});

// Paths as a drop or a command line names them, as the file system's bytes, in
// their order: a name that is not valid UTF-8 is described in `undecodable`, not
// taken; a folder brings the files of its tree that match `pattern`
// (FilesInTree); anything else is taken as given, whether it exists or not.
FolderScanResult TakeNamedPaths(const QList<QByteArray>& paths, const QString& pattern, const ScanHooks& hooks = {});
