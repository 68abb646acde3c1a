/*
 * Presents a QTreeWidget as a flat list of path entries with 1-based positions, and shapes the
 * files picked in the open-file dialog before they join it. Each function turns a position into
 * the widget's 0-based row by subtracting one, and 0 stands for "no selection". ChoiceFitsDialog
 * and ChosenFileEntries both rely on chosenFolder for the folder part of a multi-file choice.
 */
#include "filelist/inputlist.h"

#include "engine/paths.h"
#include "platform/errorreport.h"

#include <QTreeWidget>

namespace {

// The folder as the open-file dialog gives it: without a closing separator, except for the root.
QString chosenFolder(const QString& path)
{
    QString folder = GetFolderPath(path);
    // chop drops only the last character, so a one-character folder such as "/" is kept as it is.
    if (folder.size() > 1)
        folder.chop(1);
    return folder;
}

} // namespace

void AppendItem(QTreeWidget* list, const QString& path)
{
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
}

void AppendItems(QTreeWidget* list, const QStringList& paths)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    for (const QString& path : paths)
        items.append(new QTreeWidgetItem(QStringList{path}));
    list->addTopLevelItems(items);
}

int ItemCount(const QTreeWidget* list)
{
    return list->topLevelItemCount();
}

QString ItemText(const QTreeWidget* list, int position)
{
    // Position 0, a negative one, or one past the count gives a null item and so a Failure.
    const QTreeWidgetItem* item = list->topLevelItem(position - 1);
    if (!item)
        throw platform::Failure(QStringLiteral("Index out of bounds"));
    return item->text(0);
}

int SelectedPosition(const QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    // Only the first selected item counts; adding one makes row 0 position 1.
    return selected.isEmpty() ? 0 : list->indexOfTopLevelItem(selected.constFirst()) + 1;
}

void RemoveSelectedItem(QTreeWidget* list)
{
    // A position of 0 skips removal; takeTopLevelItem hands the item back, so it must be deleted
    // here.
    if (const int position = SelectedPosition(list))
        delete list->takeTopLevelItem(position - 1);
}

bool ChoiceFitsDialog(const QStringList& chosen)
{
    if (chosen.size() < 2)
        return true;
    // The dialog's result: the folder, then each name, each closed by a NUL, and a final NUL.
    qsizetype length = chosenFolder(chosen.constFirst()).size() + 1 + 1;
    for (const QString& path : chosen)
        length += GetFileName(path).size() + 1;
    return length <= 260;
}

QStringList ChosenFileEntries(const QStringList& chosen)
{
    // A single file skips CleanPath and is returned untouched.
    if (chosen.size() == 1)
        return chosen;
    QStringList entries;
    for (const QString& path : chosen)
        entries.append(CleanPath(chosenFolder(path) + NativeSeparator + GetFileName(path)));
    return entries;
}
