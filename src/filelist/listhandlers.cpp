// The main window's handlers for the input file list.
#include "engine/folderscan.h"
#include "engine/nativenames.h"
#include "engine/paths.h"
#include "filelist/backgroundscans.h"
#include "filelist/folderbrowser.h"
#include "filelist/inputlist.h"
#include "platform/cursorfile.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "shell/form1.h"
#include "shell/settings.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Hands the list's keyboard, mouse and drop events to the window's handlers.
// It knows the list by its own pointer: while the window is being torn down the
// list still gets events, and the window must not be touched then.
class ListView1Events : public QObject {
public:
    explicit ListView1Events(Form1& form) : QObject(form.ListView1), form_(form), list_(form.ListView1) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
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
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            form_.ListView1_OLEDragDrop(drop->mimeData());
            drop->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    Form1& form_;
    const QObject* list_;
};

// What a drop carries: local files and folders, and nothing else.
bool carriesLocalFiles(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

// A dropped file's path as the file system holds it: a URL keeps the bytes of
// a name that is not UTF-8 percent-encoded, which toLocalFile would decode with loss.
QByteArray nativePathOf(const QUrl& url)
{
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

// One message for all the names that a scan, a drop or a dialog could not take.
void tellUndecodable(const QStringList& descriptions, QWidget* owner)
{
    if (!descriptions.isEmpty())
        platform::MsgBox(UndecodableNamesText(descriptions), owner);
}

} // namespace

void Form1::setUpFileList()
{
    scans_ = new BackgroundScans(this);
    connect(this, &Form1::closing, scans_, &BackgroundScans::stopAll);
    connect(PushButton1, &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(PushButton2, &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(PushButton8, &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(ListView1, &QTreeWidget::itemPressed, this, &Form1::ListView1_ItemClick);
    ListView1->setDragEnabled(false);  // the list starts no drag of its own; a press reorders instead
    ListView1->viewport()->setAcceptDrops(true);
    ListView1->viewport()->setMouseTracking(true);  // the pointer rule runs on every movement
    auto* events = new ListView1Events(*this);
    ListView1->installEventFilter(events);
    ListView1->viewport()->installEventFilter(events);
}

void Form1::PushButton1_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton1_Click")));
    QStringList chosen;
    step([&] {
        chosen = platform::dialogs().openFiles(this, QStringLiteral("Add File(s) - Hold Ctrl or Shift to select multiple files"),
                                               QStringLiteral("MP3 Files (*.mp3) (*.mp3)"));
    });
    if (chosen.isEmpty())
        return;
    if (!ChoiceFitsDialog(chosen)) {
        platform::MsgBox(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button."),
                         this);
        return;
    }
    QStringList undecodable;
    step([&] {
        QStringList entries = ChosenFileEntries(chosen);
        undecodable = TakeLostInDecoding(entries);
        AppendItems(ListView1, entries);
    });
    tellUndecodable(undecodable, this);
}

void Form1::PushButton2_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")),
                                  platform::ReportForm::Short);
    QString lastFolder;
    QString chosen;
    step([&] { lastFolder = ReadSetting(QStringLiteral("LastFolder"), QString()); });
    step([&] { chosen = BrowseForFolder(this, QStringLiteral("Please select folder:"), lastFolder); });
    if (chosen.isEmpty())
        return;
    step([&] {
        lastFolder = chosen;
        WriteSetting(QStringLiteral("LastFolder"), lastFolder);  // before the scan, which may take long
    });
    step([&] { beginHourglass(); });
    step([&] {
        scans_->run([chosen](const ScanHooks& hooks) { return ScanForMp3(chosen, hooks); },
                    [this](const ScanIntake& intake) { takeScan(intake, true); });
    });
}

// A scan is over: what it found joins the list, unless the window has closed meanwhile.
void Form1::takeScan(const ScanIntake& intake, bool underHourglass)
{
    const bool keep = !intake.found.stopped && !platform::closing();
    if (keep)
        AppendItems(ListView1, intake.found.entries);
    if (underHourglass)
        endHourglass();
    if (keep) {
        tellUndecodable(intake.found.undecodable, this);
        if (!intake.found.unreadable.isEmpty())
            platform::MsgBox(UnreadableFoldersText(intake.found.unreadable), this);
    }
}

bool Form1::ScanRunning() const
{
    return scans_->running();
}

void Form1::PushButton8_Click()
{
    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton8_Click")));
    step([&] {
        if (MousePointer() != PointerHourglass)
            ListView1->clear();
    });
}

void Form1::ListView1_DblClick()
{
    if (MousePointer() != PointerHourglass)
        RemoveSelectedItem(ListView1);
}

// The Delete key does what a double-click does.
void Form1::ListView1_KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        ListView1_DblClick();
}

bool Form1::ListView1_OLEDragOver(const QMimeData* data)
{
    return carriesLocalFiles(data);
}

void Form1::ListView1_OLEDragDrop(const QMimeData* data)
{
    if (!carriesLocalFiles(data))
        return;
    QList<QByteArray> dropped;
    for (const QUrl& url : data->urls())
        dropped.append(nativePathOf(url));
    // Only a folder's tree takes reading; files alone join the list at once.
    const bool folders = std::any_of(dropped.begin(), dropped.end(), [](const QByteArray& native) {
        return QByteArrayView(native).isValidUtf8() && FolderExists(QFile::decodeName(native));
    });
    if (!folders) {
        takeScan({TakeNamedPaths(dropped, QStringLiteral("*.*"))}, false);
        return;
    }
    scans_->run([dropped](const ScanHooks& hooks) { return TakeNamedPaths(dropped, QStringLiteral("*.*"), hooks); },
                [this](const ScanIntake& intake) { takeScan(intake, false); });
}

void Form1::ListView1_MouseDown()
{
    MouseIsDown = true;
}

void Form1::ListView1_ItemClick()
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
    if (ListView1MouseIcon)
        ListView1->setCursor(*ListView1MouseIcon);
    else
        ListView1->unsetCursor();
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    DragItem = selected.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(ListView1->indexFromItem(selected.constFirst()));
}

void Form1::ListView1_MouseMove(QPoint position, QPoint screenPosition)
{
    setMousePointer(PointerDefault);
    if (!MouseIsDown)
        return;
    const QModelIndex hitItem = ListView1->indexAt(position);
    if (hitItem.isValid() && DragItem.isValid() && hitItem.data() != DragItem.data()) {
        const int dragRow = DragItem.row();
        const int hitRow = hitItem.row();
        const QString kept = DragItem.data().toString();
        ListView1->topLevelItem(dragRow)->setText(0, hitItem.data().toString());
        ListView1->topLevelItem(hitRow)->setText(0, kept);
        ListView1->setCurrentItem(ListView1->topLevelItem(hitRow));
        DragItem = hitItem;
        // The list scrolls by the pointer's row on the screen, wherever the window stands.
        if (screenPosition.y() < 305 && hitRow > 0)
            ListView1->scrollToItem(ListView1->topLevelItem(hitRow - 1));
        else if (screenPosition.y() > 364 && hitRow + 1 < ItemCount(ListView1))
            ListView1->scrollToItem(ListView1->topLevelItem(hitRow + 1));
    }
}

void Form1::ListView1_MouseUp()
{
    MouseIsDown = false;
    ListView1->setCursor(Qt::ArrowCursor);
}
