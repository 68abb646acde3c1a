// The main window's side of the conversion: "Start Saving" drives the engine's
// batch run and shows what it does; finding SoX is shared with the preview.
#include "engine/batchrun.h"
#include "engine/paths.h"
#include "engine/soxtool.h"
#include "engine/workfolder.h"
#include "filelist/inputlist.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "shell/form1.h"
#include "shell/outputdestination.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

namespace {

// "Please wait.. " joins the bar's text once no file has finished for this long.
constexpr qint64 QuietMilliseconds = 5000;
constexpr int DisplayMilliseconds = 100;

} // namespace

QString BatchBarText(const QString& lastStarted, qint64 sinceLastFinished)
{
    QString text = QStringLiteral("Processing: ") + GetFileName(lastStarted);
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
    connect(this, &Form1::closing, this, [this] {
        // Closing stops everything silently; the run's partial files go at once.
        if (batch_)
            batch_->stop();
        RemoveWorkFolder();
    });
}

bool Form1::LoadSox()
{
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"LoadSox"));
    SoxTool tool;
    step([&] { tool = FindSox(); });
    step([&] {
        soxProgram_ = tool.program;
        if (soxProgram_.isEmpty() && !tool.problem.isEmpty())
            platform::MsgBox(tool.problem, this);
    });
    return !soxProgram_.isEmpty();
}

void Form1::KillSox()
{
    // The system's SoX was not copied anywhere, so there is nothing to delete;
    // forgetting it makes the next LoadSox look again.
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"killsox"));
    step([&] { soxProgram_.clear(); });
}

void Form1::PushButton5_Click()
{
    if (batch_) {
        askToStopSaving();
        return;
    }
    if (Busy)
        return;
    Busy = true;
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"PushButton5_Click"));

    std::optional<QString> refusal;
    step([&] {
        refusal = BatchRefusal(ItemCount(ListView1), FolderExists(TypedFolder(Text1->text())), Option2->isChecked(),
                               Slider1->value(), Slider2->value());
    });
    if (refusal) {
        platform::MsgBox(*refusal, this);
        Busy = false;
        return;
    }
    bool loaded = false;
    step([&] { loaded = LoadSox(); });
    if (!loaded) {
        Busy = false;
        return;
    }
    step([&] { beginHourglass(); });

    // The run works on the list and the settings as they are now; either may change meanwhile.
    QStringList inputs;
    RunSettings settings;
    step([&] {
        for (int position = 1; position <= ItemCount(ListView1); ++position)
            inputs.append(ItemText(ListView1, position));
        settings = {{Slider1->value(), Slider2->value()}, {Option1->isChecked(), TypedFolder(Text1->text())}};
    });
    step([&] {
        batch_ = new BatchRun(soxProgram_, inputs, settings, QThread::idealThreadCount(), this);
        connect(batch_, &BatchRun::progressChanged, this, &Form1::showBatchProgress);
        connect(batch_, &BatchRun::finished, this, &Form1::batchFinished);
        batch_->start();
        batchDisplay_->start();
    });
    if (!batch_) {
        endHourglass();
        KillSox();
        Busy = false;
    }
}

void Form1::askToStopSaving()
{
    if (stopQuestion_)
        return;
    stopQuestion_ = platform::dialogs().ask(this, QStringLiteral("Stop saving? Files finished so far are kept."),
                                            [this](platform::MessageAnswer answer) {
                                                if (answer == platform::MessageAnswer::Yes && batch_)
                                                    batch_->stop();
                                            });
}

void Form1::showBatchProgress()
{
    if (!batch_ || batch_->lastStarted().isEmpty())
        return;
    ProgressBar1->setBarValue(batch_->percentDone());
    ProgressBar1->setText(BatchBarText(batch_->lastStarted(), batch_->sinceLastFinished()));
}

void Form1::batchFinished()
{
    platform::TrappedRoutine step(platform::routineLabel(u"Form1", u"PushButton5_Click"));
    // A question still open has no run left to stop.
    delete stopQuestion_;
    batchDisplay_->stop();
    const BatchOutcome outcome = batch_->outcome();
    batch_->deleteLater();
    batch_ = nullptr;
    step([&] { KillSox(); });
    step([&] { endHourglass(); });
    step([&] { ProgressBar1->setBarValue(0); });
    step([&] { ProgressBar1->setText(QStringLiteral("Progress Bar")); });
    step([&] {
        if (!platform::closing())
            platform::MsgBox(BatchSummary(outcome), this);
    });
    Busy = false;
}
