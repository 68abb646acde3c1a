#pragma once
#include <QAbstractListModel>
#include <QString>
#include <QStringList>

// The input file list: one row per input file, whose text is the file's full
// path and all that a row carries. Rows are appended at the end; a drag in the
// window reorders them by exchanging two rows' texts. The window's list shows
// it, and the batch run and the preview read their inputs from it.
class InputListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit InputListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The list's one column has a heading, which the window sets when it starts.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;

    int count() const { return int(paths_.size()); }
    // The path at 0-based `row`; empty text when no row stands there.
    QString path(int row) const { return paths_.value(row); }
    const QStringList& paths() const { return paths_; }
    // True when some row has exactly this text (letter case counts).
    bool contains(const QString& path) const { return paths_.contains(path); }

    // Appends one row per path, in order, in a single insertion.
    void append(const QStringList& paths);
    void removeAt(int row);
    void clear();
    // The two rows change texts; the rows themselves stay where they are.
    void exchange(int row, int otherRow);

private:
    QStringList paths_;
    QString heading_;
};
