#pragma once
#include <QString>
#include <optional>

// The program's private work folder (mode 0700), made under $TEMP, else $TMPDIR,
// else the system's temporary folder when a run starts. Fixed work-file names in
// a folder that everyone may write to would be unsafe. While this program runs
// it holds a lock on the folder, which tells a later start that it is in use.

// Makes the work folder unless it is there; when it cannot be made, the
// message that says where and why, and a run must not start.
std::optional<QString> PrepareWorkFolder();

// Removes the work folder and all in it (the window closing, the program ending).
void RemoveWorkFolder();

// A partial result exists while it is recorded here, so that if this program
// dies before it can remove it, a later start can. False when it cannot be
// recorded (no work folder): then it must not be made.
bool RecordPartial(const QString& partialPath);
void ForgetPartial(const QString& partialPath);

// Whether a name is one that the conversion gives its partial results; nothing else is ever removed as one.
bool IsPartialName(const QString& fileName);

// Removes the work folders of this user's earlier runs that no longer run
// (their lock is free), and the partial results they recorded.
void RemoveAbandonedWorkFolders();
