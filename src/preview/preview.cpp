// The effects panel's preview: the button that starts and stops playback of
// the selected entry, and what the window shows while it plays.
#include "engine/paths.h"
#include "engine/soxtool.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/eventpump.h"
#include "platform/textprogressbar.h"
#include "preview/effectspanel.h"
#include "preview/loopcontrols.h"
#include "session/refusals.h"
#include "session/session.h"

#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <optional>

// Playback is over: the window's idle look, and why nothing was heard when
// nothing could be.
void EffectsPanel::showPreviewEnded(PreviewSession::Outcome outcome)
{
    PushButton3->setText(PreviewCaption);
    pointer_.endHourglass();
    bar_->setBarValue(0);
    if (outcome == PreviewSession::Outcome::Failed) {
        const QString text = QStringLiteral("Cannot play: ") + GetFileName(WMP1.input());
        bar_->setText(text);
        QTimer::singleShot(cannotPlayMilliseconds, Qt::PreciseTimer, bar_, [bar = bar_, text] {
            if (bar->text() == text)  // nothing else has shown since
                bar->setText(TextProgressBar::RestingText);
        });
    } else {
        bar_->setText(TextProgressBar::RestingText);
    }
    session_.endPreview();
    if (outcome == PreviewSession::Outcome::NoOutput)
        platform::MsgBox(QStringLiteral("No sound output is available."), window_);
}

void EffectsPanel::connectPlayback()
{
    connect(PushButton3, &QPushButton::clicked, this, &EffectsPanel::PushButton3_Click);
    connect(&WMP1, &PreviewSession::stateChanged, this, [this](PreviewSession::State state) {
        if (state != PreviewSession::State::Playing)
            return;
        bar_->setText(QStringLiteral("Playing: ") + GetFileName(WMP1.input()));
        PushButton3->setText(QStringLiteral("Stop"));
    });
    connect(&WMP1, &PreviewSession::positionChanged, this, [this](double seconds) {
        if (WMP1.length() > 0)
            bar_->setBarValue(100.0 * seconds / WMP1.length());
    });
    connect(&WMP1, &PreviewSession::finished, this, &EffectsPanel::showPreviewEnded);

    // A new speed or pitch is heard at once, from the same place in the song;
    // a drag of the handle counts once, when it is let go.
    auto effectsChanged = [this] { WMP1.setEffects(speed(), pitch()); };
    for (QSlider* slider : {Slider1, Slider2}) {
        connect(slider, &QSlider::valueChanged, this, [slider, effectsChanged] {
            if (!slider->isSliderDown())
                effectsChanged();
        });
        connect(slider, &QSlider::sliderReleased, this, effectsChanged);
    }
    new LoopControls(window_, bar_, WMP1);
}

void EffectsPanel::stop()
{
    WMP1.stop();
}

// Starts playing the selected file with the current speed and pitch, or stops
// it: the caption is the state, and reads "Stop" while playing. Playback goes
// on after this returns; the session reports its end.
void EffectsPanel::PushButton3_Click()
{
    if (PushButton3->text() != PreviewCaption) {
        WMP1.stop();
        return;
    }
    if (session_.busy())
        return;

    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    // The selected path before anything else, so that nothing the user does next
    // (a "Clear List" right behind this click) can pull it away.
    QString source;
    step([&] { source = session_.selectedInput(); });
    std::optional<QString> refusal;
    step([&] { refusal = PreviewRefusal(session_.inputs()->count(), source, speed(), pitch()); });
    if (refusal) {
        platform::MsgBox(*refusal, window_);
        return;
    }

    session_.beginPreview();
    step([&] { pointer_.beginHourglass(); });
    CheckSox(this, [this, source](const SoxTool& sox) {
        platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
        const bool loaded = !sox.program.isEmpty() && !platform::closing();  // nothing starts behind a closing window
        step([&] {
            if (sox.program.isEmpty() && !sox.problem.isEmpty() && !platform::closing())
                platform::MsgBox(sox.problem, window_);
        });
        step([&] { if (loaded) bar_->setText(TextProgressBar::processingText(GetFileName(source))); });
        step([&] { if (loaded) WMP1.setVolume(Slider3->value()); });
        step([&] { if (loaded) WMP1.play(sox.program, source, speed(), pitch(), sound()); });
        if (!loaded)
            showPreviewEnded(PreviewSession::Outcome::Stopped);
    });
}
