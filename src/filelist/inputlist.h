#pragma once
#include <QString>

class QTreeWidget;

// The input file list: one entry per input file, whose text is the file's full
// path. Entries are appended at the end and addressed by 1-based position.
void AppendItem(QTreeWidget* list, const QString& path);
int ItemCount(const QTreeWidget* list);
// Throws Failure when no entry stands at that position.
QString ItemText(const QTreeWidget* list, int position);
// The selected entry's position, or 0 when none is selected.
int SelectedPosition(const QTreeWidget* list);
