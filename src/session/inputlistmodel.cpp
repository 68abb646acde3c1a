/*
 * Implements the flat list model of input paths, wrapping each change in the matching begin/end
 * calls or changed signals so that attached views stay in step.
 */
#include "session/inputlistmodel.h"

InputListModel::InputListModel(QObject* parent) : QAbstractListModel(parent) {}

int InputListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : count();
}

QVariant InputListModel::data(const QModelIndex& index, int role) const
{
    // Only the display and edit roles carry the path; any other role or an invalid index gives an
    // empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return paths_.at(index.row());
}

QVariant InputListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section != 0 || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return heading_;
}

bool InputListModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role)
{
    if (section != 0 || orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    heading_ = value.toString();
    emit headerDataChanged(orientation, 0, 0);
    return true;
}

void InputListModel::append(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    // Rows count to count+n-1 are announced: appending 3 paths to a list of 5 inserts rows 5 to 7.
    beginInsertRows({}, count(), count() + int(paths.size()) - 1);
    paths_.append(paths);
    endInsertRows();
}

void InputListModel::removeAt(int row)
{
    // A row out of range is ignored and no signal is sent.
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    paths_.removeAt(row);
    endRemoveRows();
}

void InputListModel::clear()
{
    if (paths_.isEmpty())
        return;
    // A reset rather than a removal, since every row goes at once; an empty list emits nothing.
    beginResetModel();
    paths_.clear();
    endResetModel();
}

void InputListModel::exchange(int row, int otherRow)
{
    if (row == otherRow || row < 0 || otherRow < 0 || row >= count() || otherRow >= count())
        return;
    // The texts swap in place, so only the two rows' data changes and no row move is signalled.
    paths_.swapItemsAt(row, otherRow);
    emit dataChanged(index(row), index(row));
    emit dataChanged(index(otherRow), index(otherRow));
}
