#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Walking folder trees for files, as "Add All MP3 File(s) In Folder", a dropped
// folder and a folder named on the command line do. No window here: whoever
// runs a scan keeps itself alive and shows what it brings back.

// The bare names of the files of `folder` (with or without a closing "/") that
// match `pattern` ("*.mp3", "*.*"), hidden files included, in listing order.
// Names that are not valid UTF-8 are left out.
QStringList GetFilesInFolder(const QString& folder, const QString& pattern);

// An existing regular file, after following links; false for folders and broken links.
bool IsExistingFile(const QString& path);

// A folder that a scan could not read, and the system's words for why, as
// "Permission denied" or "File name too long".
struct UnreadableFolder {
    QString path;
    QString reason;
    bool operator==(const UnreadableFolder&) const = default;
};

// What a scan asks of whoever runs it.
struct ScanHooks {
    // Asked before each folder is read, before each sub-folder is taken and
    // once at the end; false ends the scan early. May be left empty.
    std::function<bool()> keepGoing;
};

struct FolderScanResult {
    QStringList entries;      // the files found, as list entries, in scan order
    QStringList undecodable;  // names not valid UTF-8 that would have been taken, described, in listing order
    QList<UnreadableFolder> unreadable;  // in the order they were met
    bool stopped = false;     // keepGoing ended the scan: nothing else is filled
};

// The files whose names match `pattern` in the folder and in all its sub-folders,
// as list entries. Folders are taken level by level: the folder itself, then all
// folders one level down, grouped by parent in listing order, then all two levels
// down, and so on, and the files of each folder as NamesTaken gives them. Left
// out: hidden sub-folders and sub-folders with odd names, with everything below
// them, and a folder met a second time (so a link loop ends the scan). A folder
// that cannot be read, wholly or in part, is named in `unreadable`, and what
// was read of it is kept. The starting folder is scanned whatever its name.
// Names that are not valid UTF-8 are not taken but described in `undecodable`,
// and so is a starting folder that Qt decoded with loss.
FolderScanResult FilesInTree(const QString& folder, const QString& pattern, const ScanHooks& hooks = {});

// The scan of "Add All MP3 File(s) In Folder": FilesInTree with "*.mp3".
FolderScanResult ScanForMp3(const QString& folder, const ScanHooks& hooks = {});

// Paths as a drop or a command line names them, as the file system's bytes, in
// their order: a name that is not valid UTF-8 is described in `undecodable`, not
// taken; a folder brings the files of its tree that match `pattern`
// (FilesInTree); anything else is taken as given, whether it exists or not.
FolderScanResult TakeNamedPaths(const QList<QByteArray>& paths, const QString& pattern, const ScanHooks& hooks = {});

// The message that names the folders a scan could not read, each with its reason.
QString UnreadableFoldersText(const QList<UnreadableFolder>& folders);
