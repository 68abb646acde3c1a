#pragma once
#include <QString>

// The program's private work folder (mode 0700), made under $TEMP, else $TMPDIR,
// else the system's temporary folder when first needed. Fixed work-file names in
// a folder that everyone may write to would be unsafe. While this program runs
// it holds a lock on the folder, which tells a later start that it is in use.

// A path inside the work folder; throws Failure when the folder cannot be made.
QString WorkFilePath(const QString& name);

// Removes the work folder and all in it (the window closing, the program ending).
void RemoveWorkFolder();

// A partial result exists while it is recorded here, so that if this program
// dies before it can remove it, a later start can.
void RecordPartial(const QString& partialPath);
void ForgetPartial(const QString& partialPath);

// Whether a name is one that the conversion gives its partial results; nothing else is ever removed as one.
bool IsPartialName(const QString& fileName);

// Removes the work folders of this user's earlier runs that no longer run
// (their lock is free), and the partial results they recorded.
void RemoveAbandonedWorkFolders();
