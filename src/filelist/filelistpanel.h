#pragma once
#include <QByteArray>
#include <QCursor>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <optional>

#include "platform/windowpointer.h"

class BackgroundScans;
class QMimeData;
class QPushButton;
class QTreeView;
class QWidget;
class Session;
struct ScanIntake;
namespace platform {
class TrappedRoutine;
}

// The input file list on the window: the list itself and the buttons that add
// to it and empty it; drops of files and folders; reordering by dragging an
// entry. The entries live in the session's list; this panel shows them.
class FileListPanel : public QObject {
    Q_OBJECT
public:
    FileListPanel(QWidget* window, Session& session, platform::WindowPointer& pointer, platform::HoverPointer& hover);
    ~FileListPanel() override;

    // Start-up's step for the list: its one column, with its heading and width.
    void Form_Load(platform::TrappedRoutine& step);

    // Files and folders named when the program started: they join the list as a
    // drop of them onto it adds them. Relative paths are taken from the current folder.
    // The paths are as the system passed them: a name need not be valid UTF-8.
    void AddStartPaths(const QList<QByteArray>& paths);

    void PushButton1_Click();
    void PushButton2_Click();
    void PushButton8_Click();
    void ListView1_DblClick();
    void ListView1_KeyDown(int key);
    bool ListView1_OLEDragOver(const QMimeData* data);  // whether a drop is allowed
    void ListView1_OLEDragDrop(const QMimeData* data);
    void ListView1_MouseDown();
    void ListView1_ItemClick();
    void ListView1_MouseMove(QPoint position, QPoint screenPosition);
    void ListView1_MouseUp();

    bool MouseIsDown = false;
    QPersistentModelIndex DragItem;
    std::optional<QCursor> ListView1MouseIcon;

    QTreeView* ListView1;
    QPushButton* PushButton1;
    QPushButton* PushButton2;
    QPushButton* PushButton8;

signals:
    // A folder scan (Add All, a dropped folder) has ended and what it found is listed.
    void scanFinished();

public slots:
    // The window is closing: scans stop and what they found is dropped.
    void stop();

private:
    void takeScan(const ScanIntake& intake, bool underHourglass);

    QWidget* window_;
    Session& session_;
    platform::WindowPointer& pointer_;
    BackgroundScans* scans_;
};
