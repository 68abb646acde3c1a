#pragma once
#include <QString>
#include <QStringList>

// Which names a folder scan takes and in what order: rules on names alone,
// without reading the disk.

// Sorts names in listing order: case-insensitive name order, ties by exact text.
void SortInListingOrder(QStringList& names);

// Whether a name matches a wildcard pattern: "*" stands for any run of
// characters, "?" for any one; letter case does not matter, and "*.*" matches
// every name, also one without a dot.
bool MatchesPattern(const QString& name, const QString& pattern);

// A name with a control character (below 32 or from 127 to 159) or a "?".
bool HasOddCharacters(const QString& name);

// A file that a scan takes when its name matches: not hidden (a name beginning
// with "."), and not an office program's "~" lock or draft.
bool IsScannedFile(const QString& name);

// A sub-folder that a scan descends into: not hidden, and no odd characters.
// A folder the user chose is scanned whatever its name.
bool IsScannedFolderName(const QString& name);

// The names a scan takes from the files of one folder, in listing order: those
// that match `pattern` and IsScannedFile, less each earlier result
// (NAME_recorded.mp3, in any letter case) of a name it takes, NAME.ext, whose
// result the run replaces. A second run over a folder then converts the inputs
// again instead of the results of the first.
QStringList NamesTaken(const QStringList& files, const QString& pattern);
