// The main window's side of the conversion: "Start Saving" starts the
// session's batch run and shows what it does.
#include "engine/paths.h"
#include "engine/workfolder.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "preview/effectspanel.h"
#include "shell/form1.h"
#include "shell/outputdestination.h"

#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {

// "Please wait.. " joins the bar's text once no file has finished for this long.
constexpr qint64 QuietMilliseconds = 5000;
constexpr int DisplayMilliseconds = 100;

} // namespace

QString BatchBarText(const QString& lastStarted, qint64 sinceLastFinished)
{
    QString text = TextProgressBar::processingText(GetFileName(lastStarted));
    if (sinceLastFinished >= QuietMilliseconds)
        text += QStringLiteral(", Please wait.. ") + QString::number((sinceLastFinished - QuietMilliseconds) / 100);
    return text;
}

void Form1::connectConversion()
{
    connect(PushButton5, &QPushButton::clicked, this, &Form1::PushButton5_Click);
    batchDisplay_ = new QTimer(this);
    batchDisplay_->setInterval(DisplayMilliseconds);
    connect(batchDisplay_, &QTimer::timeout, this, &Form1::showBatchProgress);
    connect(&session, &Session::runStarted, this, [this] {
        connect(session.run(), &BatchRun::progressChanged, this, &Form1::showBatchProgress);
        batchDisplay_->start();
    });
    connect(&session, &Session::runRefused, this, [this](const QString& message) {
        Pointer.endHourglass();
        if (!platform::closing())
            platform::MsgBox(message, this);
    });
    connect(&session, &Session::runFinished, this, &Form1::batchFinished);
    connect(this, &Form1::closing, this, [this] {
        // Closing stops everything silently; the run's partial files go as soon as their SoX is gone.
        session.stopRun();
        RemoveWorkFolder();
    });
}

void Form1::PushButton5_Click()
{
    if (session.run()) {
        askToStopSaving();
        return;
    }
    if (session.busy())
        return;
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"PushButton5_Click"));
    // The run works on the list and the settings as they are now; either may change meanwhile.
    RunSettings settings;
    bool besideInputs = false;
    step([&] {
        settings = {{Effects->speed(), Effects->pitch(), Effects->sound()}, Output->rule()};
        besideInputs = Output->resultsBesideInputs();
    });
    QString refusal;
    Session::StartResult result = Session::StartResult::Refused;
    step([&] { result = session.startRun(settings, besideInputs, QThread::idealThreadCount(), &refusal); });
    if (result == Session::StartResult::Refused && !refusal.isEmpty())
        platform::MsgBox(refusal, this);
    if (result == Session::StartResult::Starting)
        step([&] { Pointer.beginHourglass(); });
}

void Form1::askToStopSaving()
{
    if (stopQuestion_)
        return;
    stopQuestion_ = platform::dialogs().ask(this, QStringLiteral("Stop saving? Files finished so far are kept."),
                                            [this](platform::MessageAnswer answer) {
                                                if (answer == platform::MessageAnswer::Yes)
                                                    session.stopRun();
                                            });
}

void Form1::showBatchProgress()
{
    const BatchRun* run = session.run();
    if (!run || run->lastStarted().isEmpty())
        return;
    ProgressBar1->setBarValue(run->percentDone());
    ProgressBar1->setText(BatchBarText(run->lastStarted(), run->sinceLastFinished()));
}

void Form1::batchFinished(const BatchOutcome& outcome)
{
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"PushButton5_Click"));
    // A question still open has no run left to stop.
    delete stopQuestion_;
    batchDisplay_->stop();
    step([&] { Pointer.endHourglass(); });
    step([&] { ProgressBar1->setBarValue(0); });
    step([&] { ProgressBar1->setText(TextProgressBar::RestingText); });
    step([&] {
        if (!platform::closing())
            platform::MsgBox(BatchSummary(outcome), this);
    });
}
