/*
 * Builds the input list view and its three buttons on the window and shows the session's input
 * model and selection. It sends the view's key, mouse and drop events through an event filter to
 * the handlers. Entries arrive from the open-files dialog, which is checked against its
 * 260-character limit, from Add All, which saves the folder, starts the hourglass and scans in the
 * background, and from drops and start-up paths. A drop that holds a folder is scanned in the
 * background; plain files are taken at once. Every path ends in takeScan. Pressing an entry and
 * moving over others swaps rows.
 */
#include "filelist/filelistpanel.h"

#include "engine/folderscan.h"
#include "engine/nativenames.h"
#include "engine/paths.h"
#include "filelist/backgroundscans.h"
#include "filelist/folderbrowser.h"
#include "filelist/filechoice.h"
#include "platform/cursorfile.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/settings.h"
#include "platform/twips.h"
#include "session/session.h"

#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QHeaderView>
#include <QTreeView>

namespace {

// Hands the list's keyboard, mouse and drop events to the panel's handlers.
// It is the list's child: it goes with the list, before the panel.
class ListView1Events : public QObject {
public:
    explicit ListView1Events(FileListPanel& form) : QObject(form.ListView1), form_(form), list_(form.ListView1) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sits on both the view and its viewport. On the view itself only key presses
        // are passed on, and returning false lets the view handle the key too. Mouse and drop
        // events come through the viewport branch below.
        if (watched == list_) {
            if (event->type() == QEvent::KeyPress)
                form_.ListView1_KeyDown(static_cast<QKeyEvent*>(event)->key());
            return false;
        }
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            form_.ListView1_MouseDown();
            return false;
        case QEvent::MouseMove: {
            const auto* move = static_cast<QMouseEvent*>(event);
            form_.ListView1_MouseMove(move->position().toPoint(), move->globalPosition().toPoint());
            return form_.MouseIsDown;  // the list's own drag-selecting would fight the exchange
        }
        case QEvent::MouseButtonRelease:
            form_.ListView1_MouseUp();
            return false;
        case QEvent::MouseButtonDblClick:
            form_.ListView1_DblClick();
            return false;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (form_.ListView1_OLEDragOver(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // Returning true keeps the view's own drag handling from overriding the acceptance
            // decided here.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            form_.ListView1_OLEDragDrop(drop->mimeData());
            // The drop is accepted whatever it carries; ListView1_OLEDragDrop returns early on
            // anything but local files.
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    FileListPanel& form_;
    const QObject* list_;
};

// What a drop carries: local files and folders, and nothing else.
bool carriesLocalFiles(const QMimeData* data)
{
    // A null pointer, or mime data without URLs, is refused. A single non-local URL makes the
    // whole drop unacceptable.
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// A dropped file's path as the file system holds it: a URL keeps the bytes of
// a name that is not UTF-8 percent-encoded, which toLocalFile would decode with loss.
QByteArray nativePathOf(const QUrl& url)
{
    // The fully encoded path is ASCII, so toLatin1 loses nothing. A name byte 0xE9 travels as
    // "%E9" and comes back as the byte 0xE9.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// One message for all the names that a scan, a drop or a dialog could not take.
void tellUndecodable(const QStringList& descriptions, QWidget* owner)
{
    // When every name was taken, no message appears.
    if (!descriptions.isEmpty())
        platform::MsgBox(UndecodableNamesText(descriptions), owner);
}

} // namespace

FileListPanel::FileListPanel(QWidget* window, Session& session, platform::WindowPointer& pointer,
                             platform::HoverPointer& hover)
    : QObject(window), window_(window), session_(session), pointer_(pointer), scans_(new BackgroundScans(this))
{
    using platform::place;
    using platform::twips;
    ListView1 = place<QTreeView>(window, "ListView1", twips(120, 630, 7800, 5055));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view shares the session's model and selection, so the selection the handlers read is the
    // one the user sees.
    ListView1->setModel(session.inputs());
    ListView1->setSelectionModel(session.selection());
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full names."));
    ListView1->setAccessibleName(QStringLiteral("MP3 File(s)"));
    PushButton1 = place<QPushButton>(window, "PushButton1", twips(120, 5770, 3840, 405), QStringLiteral("Add MP3 File(s)"));
    PushButton2 = place<QPushButton>(window, "PushButton2", twips(4080, 5770, 3840, 405),
                                     QStringLiteral("Add All MP3 File(s) In Folder"));
    PushButton8 = place<QPushButton>(window, "PushButton8", twips(120, 6290, 3840, 405), QStringLiteral("Clear List"));
    for (QPushButton* button : {PushButton1, PushButton2, PushButton8})
        hover.watch(button, PointerCustom);

    connect(PushButton1, &QPushButton::clicked, this, &FileListPanel::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &FileListPanel::PushButton2_Click);
    connect(PushButton8, &QPushButton::clicked, this, &FileListPanel::PushButton8_Click);
    connect(ListView1, &QTreeView::pressed, this, &FileListPanel::ListView1_ItemClick);
    ListView1->setDragEnabled(false);  // the list starts no drag of its own; a press reorders instead
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->viewport()->setMouseTracking(true);  // the pointer rule runs on every movement
    // Mouse and drop events reach the viewport rather than the view, so the filter is installed on
    // both.
    auto* events = new ListView1Events(*this);
    ListView1->installEventFilter(events);
    ListView1->viewport()->installEventFilter(events);
}

FileListPanel::~FileListPanel() = default;

void FileListPanel::Form_Load(platform::TrappedRoutine& step)
{
    step([&] {
        session_.inputs()->setHeaderData(0, Qt::Horizontal, QStringLiteral("MP3 File(s)"));
        // Sets the width of the list's one column to 7000 twips.
        ListView1->setColumnWidth(0, platform::twipsToPixels(7000));
    });
}

void FileListPanel::stop()
{
    scans_->stopAll();
}

void FileListPanel::AddStartPaths(const QList<QByteArray>& paths)
{
    // Without start paths nothing happens, not even an empty drop.
    if (paths.isEmpty())
        return;
    const QByteArray here = QFile::encodeName(QDir::currentPath());
    QList<QUrl> urls;
    for (const QByteArray& path : paths) {
        // A file URL carries the name's bytes percent-encoded, as a file manager's
        // drop does, so that the drop can name one that is not valid UTF-8.
        const QByteArray absolute = path.startsWith('/') ? path : here + '/' + path;
        // toPercentEncoding("/") keeps the slashes and encodes the other bytes a URL cannot carry
        // plainly, so raw name bytes survive.
        const QUrl url = QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
        // Removes "." and ".." segments. For example "/home/u/a/../b.mp3" becomes "/home/u/b.mp3".
        urls.append(url.adjusted(QUrl::NormalizePathSegments));
    }
    QMimeData dropped;
    dropped.setUrls(urls);
    // Start paths follow the same split as a real drop: folders are scanned in the background and
    // files are added at once.
    ListView1_OLEDragDrop(&dropped);
}

void FileListPanel::PushButton1_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")));
    QStringList chosen;
    step([&] {
        chosen = platform::dialogs().openFiles(window_, QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"),
                                               QStringLiteral("MP3 Files (*.mp3) (*.mp3)"));
    });
    // A cancelled dialog gives an empty choice, which adds nothing.
    if (chosen.isEmpty())
        return;
    if (!ChoiceFitsDialog(chosen)) {
        platform::MsgBox(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."),
                         window_);
        return;
    }
    QStringList undecodable;
    step([&] {
        QStringList entries = ChosenFileEntries(chosen);
        // The descriptions returned here are shown after the entries join the list, all in one
        // message.
        undecodable = TakeLostInDecoding(entries);
        session_.inputs()->append(entries);
    });
    tellUndecodable(undecodable, window_);
}

void FileListPanel::PushButton2_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")),
                                  platform::ReportForm::Short);
    QString lastFolder;
    QString chosen;
    // The last folder chosen becomes the browser's start folder.
    step([&] { lastFolder = ReadSetting(QStringLiteral("LastFolder"), QString()); });
    step([&] { chosen = BrowseForFolder(window_, PleaseSelectFolder, lastFolder); });
    if (chosen.isEmpty())
        return;
    step([&] {
        lastFolder = chosen;
        WriteSetting(QStringLiteral("LastFolder"), lastFolder);  // before the scan, which may take long
    });
    // The hourglass is ended only by takeScan with underHourglass true, so each Add All scan ends
    // exactly the one it started. While it shows, Clear List, double-click and Delete leave the
    // list alone.
    step([&] { pointer_.beginHourglass(); });
    step([&] {
        // The folder is captured by value because the scan runs on a worker after this handler
        // returns.
        scans_->run([chosen](const ScanHooks& hooks) { return ScanForMp3(chosen, hooks); },
                    [this](const ScanIntake& intake) { takeScan(intake, true); });
    });
}

// A scan is over: what it found joins the list, unless the window has closed meanwhile.
void FileListPanel::takeScan(const ScanIntake& intake, bool underHourglass)
{
    // A stopped scan, or one that ends while the window closes, adds nothing and reports nothing.
    // The hourglass still ends and scanFinished is still emitted.
    const bool keep = !intake.found.stopped && !platform::closing();
    if (keep)
        session_.inputs()->append(intake.found.entries);
    if (underHourglass)
        pointer_.endHourglass();
    if (keep) {
        tellUndecodable(intake.found.undecodable, window_);
        if (!intake.found.unreadable.isEmpty())
            platform::MsgBox(UnreadableFoldersText(intake.found.unreadable), window_);
    }
    emit scanFinished();
}

void FileListPanel::PushButton8_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click")));
    step([&] {
        // While the hourglass shows, a scan may still append, so the list is not cleared then.
        if (pointer_.value() != PointerHourglass)
            session_.inputs()->clear();
    });
}

void FileListPanel::ListView1_DblClick()
{
    const QModelIndexList selected = session_.selection()->selectedRows();
    // Only the first selected row is removed.
    if (pointer_.value() != PointerHourglass && !selected.isEmpty())
        session_.inputs()->removeAt(selected.constFirst().row());
}

// The Delete key does what a double-click does.
void FileListPanel::ListView1_KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        ListView1_DblClick();
}

bool FileListPanel::ListView1_OLEDragOver(const QMimeData* data)
{
    return carriesLocalFiles(data);
}

void FileListPanel::ListView1_OLEDragDrop(const QMimeData* data)
{
    // Anything but local files is ignored without a message.
    if (!carriesLocalFiles(data))
        return;
    QList<QByteArray> dropped;
    for (const QUrl& url : data->urls())
        dropped.append(nativePathOf(url));
    // Only a folder's tree takes reading; files alone join the list at once.
    const bool folders = std::any_of(dropped.begin(), dropped.end(), [](const QByteArray& native) {
        // A path counts as a folder only if its bytes are valid UTF-8 and it exists as a folder. A
        // drop whose names are not UTF-8 is therefore never scanned in the background.
        return QByteArrayView(native).isValidUtf8() && FolderExists(QFile::decodeName(native));
    });
    if (!folders) {
        // Files alone are taken on the window's thread with the pattern "*.*". There is no
        // hourglass, so underHourglass is false.
        takeScan({TakeNamedPaths(dropped, QStringLiteral("*.*"))}, false);
        return;
    }
    // The paths are captured by value for the worker thread.
    scans_->run([dropped](const ScanHooks& hooks) { return TakeNamedPaths(dropped, QStringLiteral("*.*"), hooks); },
                [this](const ScanIntake& intake) { takeScan(intake, false); });
}

void FileListPanel::ListView1_MouseDown()
{
    // MouseIsDown turns on row swapping in ListView1_MouseMove and makes the filter keep mouse
    // moves from the view.
    MouseIsDown = true;
}

// Connected to the view's pressed signal, so it runs on each press, before any move. It reloads
// drag.ico from the program folder every time.
void FileListPanel::ListView1_ItemClick()
{
    const QString iconFile = platform::programFolder() + QStringLiteral("/drag.ico");
    if (FileExists(iconFile)) {
        try {
            // The icon's tip is its top-left corner.
            ListView1MouseIcon = QCursor(platform::loadPointerFile(iconFile).pixmap(), 1, 1);
        } catch (const platform::Failure&) {
            // An unreadable icon leaves the pointer as it was.
        }
    }
    // An icon loaded by an earlier press stays in use even if the file is later missing or
    // unreadable.
    if (ListView1MouseIcon)
        ListView1->setCursor(*ListView1MouseIcon);
    else
        ListView1->unsetCursor();
    const QModelIndexList selected = session_.selection()->selectedRows();
    // A persistent index follows its entry through the model's changes. It is invalid when nothing
    // is selected.
    DragItem = selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(selected.constFirst());
}

void FileListPanel::ListView1_MouseMove(QPoint position, QPoint screenPosition)
{
    // The pointer is reset on every move, whether or not a button is down.
    pointer_.set(PointerDefault);
    if (!MouseIsDown)
        return;
    const QModelIndex hitItem = ListView1->indexAt(position);
    // Items are compared by their displayed text, not by row, so two entries with the same text
    // are never swapped. Dragging from row 2 over row 5 swaps them, and DragItem then points at
    // row 5, which now holds the dragged entry, so it follows the pointer one swap at a time.
    if (hitItem.isValid() && DragItem.isValid() && hitItem.data() != DragItem.data()) {
        const int hitRow = hitItem.row();
        InputListModel& list = *session_.inputs();
        list.exchange(DragItem.row(), hitRow);
        ListView1->setCurrentIndex(hitItem);
        DragItem = hitItem;
        // The list scrolls by the pointer's row on the screen, wherever the window stands.
        if (screenPosition.y() < 305 && hitRow > 0)
            ListView1->scrollTo(list.index(hitRow - 1));
        else if (screenPosition.y() > 364 && hitRow + 1 < list.count())
            ListView1->scrollTo(list.index(hitRow + 1));
    }
}

void FileListPanel::ListView1_MouseUp()
{
    MouseIsDown = false;
    // The cursor is set to an arrow rather than unset, so the drag icon does not stay after the
    // button is released.
    ListView1->setCursor(Qt::ArrowCursor);
}
