#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// The folder browser; empty text when the user cancels.
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder);

// The bare names of the files of `folder` (with or without a closing "/") that
// match `pattern` ("*.mp3", "*.*"), hidden files included, in listing order:
// case-insensitive name order, ties by exact text. Letter case does not matter
// in the pattern, and "*.*" matches every name, also one without a dot.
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

// Extends the folder list (each entry ending with "/") in place with every
// sub-folder of its entries, level by level: first all folders one level down,
// grouped by parent in list order, then all two levels down, and so on. Hidden
// sub-folders and odd names are left out with everything below them; an entry
// that cannot be listed is removed. The starting entries are scanned whatever
// their names. No folder is taken twice, so a link loop ends the scan.
void GetSubDirectories2016(QStringList& folders, bool recurse);

// The files whose names match `pattern` in the folder and in all its sub-folders,
// level by level as above, as list entries: names beginning with "~" and hidden
// files are left out. Empty when the window closed during the scan.
QStringList FilesInTree(const QString& folder, const QString& pattern);
