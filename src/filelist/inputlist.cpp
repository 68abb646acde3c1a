#include "filelist/inputlist.h"

#include "platform/errorreport.h"

#include <QTreeWidget>

void AppendItem(QTreeWidget* list, const QString& path)
{
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));
}

int ItemCount(const QTreeWidget* list)
{
    return list->topLevelItemCount();
}

QString ItemText(const QTreeWidget* list, int position)
{
    const QTreeWidgetItem* item = list->topLevelItem(position - 1);
    if (!item)
        throw platform::Failure(QStringLiteral("Index out of bounds"));
    return item->text(0);
}

int SelectedPosition(const QTreeWidget* list)
{
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? 0 : list->indexOfTopLevelItem(selected.constFirst()) + 1;
}
