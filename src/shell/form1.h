#pragma once
#include <functional>
#include <QCursor>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "platform/skin.h"
#include "preview/previewsession.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class BackgroundScans;
class BatchRun;
struct ScanIntake;
class QMimeData;
class QPushButton;
class QRadioButton;
class QSlider;
class QTimer;
class QTreeWidget;
class TextProgressBar;

// The window's pointer values.
enum PointerValue { PointerDefault = 0, PointerHourglass = 11, PointerCustom = 99 };

// The main window. Its controls carry the names by which the program's
// handlers know them; all state lives in them and in a few flags.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: dresses the window and restores every remembered value.
    void Form_Load();

    // The pointer over the window. While long work runs it is the hourglass,
    // which nothing else replaces; long work can nest, and the hourglass goes
    // when the last of it ends.
    int MousePointer() const { return pointer_; }
    void setMousePointer(int value);
    void beginHourglass();
    void endHourglass();

    void PushButton7_Click();

    // Output destination (outputdestination.cpp) and the sample files (samplefiles.cpp).
    void Option1_Click();
    void Option2_Click();
    void Text1_Change();
    void PushButton6_Click();
    void PushButton9_Click();

    // Set while a batch run or a preview is under way.
    bool Busy = false;

    // Input file list: adding, removing, clearing, dropping and reordering entries (filelist/).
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
    // Files and folders named when the program started: they join the list as a
    // drop of them onto it adds them. Relative paths are taken from the current folder.
    // The paths are as the system passed them: a name need not be valid UTF-8.
    void AddStartPaths(const QList<QByteArray>& paths);
    // A folder scan (Add All, a dropped folder) is under way on its worker thread.
    bool ScanRunning() const;
    bool MouseIsDown = false;
    QPersistentModelIndex DragItem;
    std::optional<QCursor> ListView1MouseIcon;

    // Conversion: "Start Saving" (a second click while a run goes on asks whether to
    // stop it), and finding SoX (shared with the preview).
    // Finds SoX without waiting; `then` learns whether it can be used (when not, the user has been told).
    void LoadSox(std::function<void(bool loaded)> then);
    void KillSox();
    void PushButton5_Click();

    // Preview and effect controls (src/preview/): the preview button's handler
    // and the playback it starts and stops.
    void PushButton3_Click();
    PreviewSession WMP1;

    QGroupBox* Frame1;
    QGroupBox* Frame2;
    QGroupBox* Frame3;
    QGroupBox* Frame4;
    QGroupBox* Frame5;
    QGroupBox* Frame6;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* lblVolume;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QLineEdit* Text1;
    QPushButton* PushButton1;
    QPushButton* PushButton2;
    QPushButton* PushButton3;
    QPushButton* PushButton5;
    QPushButton* PushButton6;
    QPushButton* PushButton7;
    QPushButton* PushButton8;
    QPushButton* PushButton9;
    QSlider* Slider1;
    QSlider* Slider2;
    QSlider* Slider3;
    QTreeWidget* ListView1;
    TextProgressBar* ProgressBar1;
    platform::SkinFramework SkinFramework1;

signals:
    // The window is closing: running work stops and cleans up.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void layOutControls();
    void applySkinIfPresent();
    void applyPointer();

    int pointer_ = PointerDefault;
    int hourglassDepth_ = 0;
    std::optional<QCursor> customPointer_;

    void connectOutputDestination();
    void connectConversion();
    void setUpFileList();
    void takeScan(const ScanIntake& intake, bool underHourglass);
    BackgroundScans* scans_ = nullptr;

    QString soxProgram_;  // found by LoadSox, forgotten by KillSox
    void askToStopSaving();
    void showBatchProgress();
    void batchFinished();
    BatchRun* batch_ = nullptr;         // the run under way, if any
    QPointer<QObject> stopQuestion_;    // "Stop saving?" while it is open
    QTimer* batchDisplay_ = nullptr;    // renews the bar's text while a run goes on
};

// SIGTERM, SIGINT and SIGHUP close the window as a click would (a run stops
// silently and leaves nothing behind), and the program ends.
void CloseOnTerminationSignals(Form1& form);

// The progress bar's text while a run goes on: the file started last, and,
// once no file has finished for five seconds, a count of tenths of a second.
QString BatchBarText(const QString& lastStarted, qint64 sinceLastFinished);

// Keeps the hourglass up for the lifetime of one piece of long work.
class Hourglass {
public:
    explicit Hourglass(Form1& form) : form_(form) { form_.beginHourglass(); }
    ~Hourglass() { form_.endHourglass(); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    Form1& form_;
};
