#pragma once
#include <QString>
#include <QStringList>

// Rules of the open-file dialog's choice.

// Whether the files chosen in the open-file dialog fit its 260-character result:
// the folder, each name and their terminators. A single file always fits.
bool ChoiceFitsDialog(const QStringList& chosen);
// The list entries for the chosen files: a single file as it came, several
// through CleanPath.
QStringList ChosenFileEntries(const QStringList& chosen);
