#pragma once
#include <QString>
#include <QStringList>

class QTreeWidget;

// The input file list: one entry per input file, whose text is the file's full
// path. Entries are appended at the end and addressed by 1-based position.
void AppendItem(QTreeWidget* list, const QString& path);
// Appends one entry per path, in order, in a single insertion.
void AppendItems(QTreeWidget* list, const QStringList& paths);
int ItemCount(const QTreeWidget* list);
// Throws Failure when no entry stands at that position.
QString ItemText(const QTreeWidget* list, int position);
// The selected entry's position, or 0 when none is selected.
int SelectedPosition(const QTreeWidget* list);
// Removes the selected entry; nothing happens when none is selected.
void RemoveSelectedItem(QTreeWidget* list);

// Whether the files chosen in the open-file dialog fit its 260-character result:
// the folder, each name and their terminators. A single file always fits.
bool ChoiceFitsDialog(const QStringList& chosen);
// The list entries for the chosen files: a single file as it came, several
// through CleanPath.
QStringList ChosenFileEntries(const QStringList& chosen);
