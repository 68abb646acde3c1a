#pragma once
#include <QChar>
#include <QString>

// File and path helpers shared by every part of the program. The path helpers
// take the separator as a parameter: the program itself uses "/", and the same
// rules hold for "\".
inline constexpr QChar NativeSeparator = u'/';

// An existing plain file: not a folder and not hidden (a name beginning with ".").
bool FileExists(const QString& path);
// An existing folder; every failure gives false.
bool FolderExists(const QString& path);
// Deletes the file; every failure is ignored.
void KillFile(const QString& path);

// The text after the last separator (the whole path when it has none).
QString GetFileName(const QString& path, QChar separator = NativeSeparator);
// The text up to and including the last separator (empty when it has none).
QString GetFolderPath(const QString& path, QChar separator = NativeSeparator);
// The name without the text from its last dot, unless that dot is the first character.
QString RemoveExtension(const QString& name);
// Collapses doubled separators in one left-to-right pass. A leading run of
// separators becomes two with "\" (a network path) and one with "/".
QString CleanPath(const QString& path, QChar separator = NativeSeparator);

// The whole content of a text file: empty text when the file does not exist,
// "empty file" when it has no bytes, UTF-16LE (mark kept) when it starts with
// 0xFF or 0xFE, UTF-8 otherwise. Throws Failure when it cannot be read.
QString ReadTextFile(const QString& path);
