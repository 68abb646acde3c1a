#pragma once
#include <QPointer>
#include <QWidget>

#include "platform/skin.h"
#include "platform/windowpointer.h"
#include "session/session.h"

class EffectsPanel;
class FileListPanel;
class OutputDestinationPanel;
class QPushButton;
class QTimer;
class SamplesPanel;
class TextProgressBar;

// The main window: its panels (the file list; the effects and the preview; the
// output destination; the sample files) own their controls and speak to the
// session. The window itself holds "Help", "Start Saving" and the progress bar.
class Form1 : public QWidget {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Start-up: dresses the window and restores every remembered value.
    void Form_Load();

    // Files and folders named when the program started join the list as a drop would add them.
    void AddStartPaths(const QList<QByteArray>& paths);

    void PushButton7_Click();
    // "Start Saving"; a second click while a run goes on asks whether to stop it.
    void PushButton5_Click();

    Session session;
    platform::WindowPointer Pointer{*this};

    FileListPanel* FileList;
    EffectsPanel* Effects;
    OutputDestinationPanel* Output;
    SamplesPanel* Samples;

    QPushButton* PushButton5;
    QPushButton* PushButton7;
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

    void connectConversion();
    void askToStopSaving();
    void showBatchProgress();
    void batchFinished(const BatchOutcome& outcome);
    QPointer<QObject> stopQuestion_;  // "Stop saving?" while it is open
    QTimer* batchDisplay_ = nullptr;  // renews the bar's text while a run goes on
};

// SIGTERM, SIGINT and SIGHUP close the window as a click would (a run stops
// silently and leaves nothing behind), and the program ends.
void CloseOnTerminationSignals(Form1& form);

// The progress bar's text while a run goes on: the file started last, and,
// once no file has finished for five seconds, a count of tenths of a second.
QString BatchBarText(const QString& lastStarted, qint64 sinceLastFinished);
