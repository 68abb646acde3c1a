#pragma once
#include <QString>

// The program's private work folder (mode 0700), made under $TEMP, else $TMPDIR,
// else the system's temporary folder when first needed. Fixed work-file names in
// a folder that everyone may write to would be unsafe.

// A path inside the work folder; throws Failure when the folder cannot be made.
QString WorkFilePath(const QString& name);

// Removes the work folder and all in it (the window closing, the program ending).
void RemoveWorkFolder();
