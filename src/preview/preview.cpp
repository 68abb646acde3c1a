#include "preview/preview.h"

#include "engine/paths.h"
#include "engine/workfolder.h"
#include "filelist/inputlist.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "preview/effectcontrols.h"
#include "preview/hoverpointer.h"
#include "shell/form1.h"

#include <QPushButton>
#include <QSlider>
#include <functional>
#include <optional>

namespace {

const QString PreviewCaption = QStringLiteral("Preview Selected MP3 File");

// Lets the window's events run until `done` holds. It sleeps between events and
// wakes on every change of the player's state (a short timer backs that up), so
// a wait of minutes costs no processor time; it gives up when the program closes.
void WaitForPlayer(PreviewPlayer& player, const std::function<bool()>& done)
{
    while (!done() && !platform::closing())
        platform::WaitEvents(100, &player, SIGNAL(playStateChanged(int)));
}

bool PlayerAtRest(const PreviewPlayer& player)
{
    const int state = player.playState();
    return state == PreviewPlayer::Stopped || state == PreviewPlayer::Undefined || state == PreviewPlayer::Ready;
}

} // namespace

void ConnectPreviewControls(Form1& form)
{
    ConnectEffectControls(form);
    InstallHoverPointer(form);
    QObject::connect(form.PushButton3, &QPushButton::clicked, &form, &Form1::PushButton3_Click);
}

// Renders the selected file with the current speed and pitch into a work file
// and plays it. The caption is the state: "Stop" while playing, and a click on
// it then stops the playback that this same handler, further out, waits on.
void Form1::PushButton3_Click()
{
    if (PushButton3->text() != PreviewCaption) {
        WMP1.stop();
        WMP1.close();
        StopRequested = true;
        PushButton3->setText(PreviewCaption);
        return;
    }
    if (Busy)
        return;
    Busy = true;

    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    bool refused = false;
    auto refuse = [&](const QString& text) {
        refused = true;
        platform::MsgBox(text, this);
    };
    step([&] {
        if (ItemCount(ListView1) == 0)
            refuse(QStringLiteral("No files selected."));
    });
    step([&] {
        if (!refused && SelectedPosition(ListView1) == 0)
            refuse(QStringLiteral("No files selected."));
    });
    step([&] {
        if (!refused && Slider1->value() == 0 && Slider2->value() == 0)
            refuse(QStringLiteral("No changes applied."));
    });
    if (refused) {
        Busy = false;
        return;
    }

    // Each stage goes on only when the one before it succeeded and the window is
    // still open; a skipped statement keeps its line number. The tool files and a
    // started playback are always cleaned up.
    std::optional<Hourglass> hourglass;
    bool loaded = false;
    bool rendered = false;
    bool opened = false;
    QString source;
    QString temp;
    step([&] { platform::DoEvents(); });
    step([&] { hourglass.emplace(*this); });
    step([&] { loaded = !platform::closing() && LoadSox(); });
    step([&] { if (loaded && !platform::closing()) platform::DoEvents(); });
    step([&] { if (loaded) source = ItemText(ListView1, SelectedPosition(ListView1)); });
    step([&] { if (loaded) ProgressBar1->setText(QStringLiteral("Processing: ") + GetFileName(source)); });
    step([&] { if (loaded) temp = CleanPath(WorkFilePath(QStringLiteral("tempmp3.mp3"))); });
    step([&] { if (loaded) KillFile(temp); });
    step([&] { if (loaded && !platform::closing()) Convertfile(source, temp, 1); });
    step([&] { if (loaded) KillSox(); });
    step([&] { rendered = loaded && !platform::closing() && FileExists(temp); });
    step([&] { if (rendered) platform::Pause(0.5); });
    step([&] { if (rendered) WMP1.setVolume(Slider3->value()); });
    step([&] {
        if (rendered && (WMP1.playState() == PreviewPlayer::Playing || WMP1.playState() == PreviewPlayer::MediaEnded))
            WMP1.stop();
    });
    step([&] { if (rendered) WaitForPlayer(WMP1, [&] { return PlayerAtRest(WMP1); }); });
    step([&] {
        if (rendered && !platform::closing()) {
            WMP1.setUrl(temp);
            opened = true;
        }
    });
    step([&] {
        if (!opened)
            return;
        platform::Pause(0.2);
        ProgressBar1->setText(QStringLiteral("Playing: ") + GetFileName(source));
        PushButton3->setText(QStringLiteral("Stop"));
        StopRequested = false;
    });
    step([&] {
        if (!opened)
            return;
        WaitForPlayer(WMP1, [&] { return WMP1.playState() != PreviewPlayer::Transitioning; });
        WMP1.play();
    });
    step([&] {
        if (!opened)
            return;
        platform::DoEvents();
        WaitForPlayer(WMP1, [&] { return WMP1.playState() != PreviewPlayer::Playing || StopRequested; });
        WMP1.stop();
        WaitForPlayer(WMP1, [&] { return PlayerAtRest(WMP1); });
        WMP1.close();
    });
    step([&] { KillFile(temp); });
    step([&] { PushButton3->setText(PreviewCaption); });
    step([&] { hourglass.reset(); });
    step([&] { ProgressBar1->setBarValue(0); });
    step([&] { ProgressBar1->setText(QStringLiteral("Progress Bar")); });
    Busy = false;
}
