#pragma once
#include <QChar>
#include <QString>

// File and path helpers shared by every part of the program.
inline constexpr QChar NativeSeparator = u'/';

// An existing plain file: not a folder and not hidden (a name beginning with ".").
bool FileExists(const QString& path);
// An existing folder; every failure gives false.
bool FolderExists(const QString& path);

// The text after the last "/" (the whole path when it has none).
QString GetFileName(const QString& path);
// The text up to and including the last "/" (empty when it has none).
QString GetFolderPath(const QString& path);
// The name without the text from its last dot, unless that dot is the first character.
QString RemoveExtension(const QString& name);
// The path without its closing "/", the root excepted.
QString WithoutClosingSeparator(QString path);
// Collapses doubled "/" in one left-to-right pass (so three become two); a
// leading run becomes one.
QString CleanPath(const QString& path);
