#include "preview/preview.h"

#include "engine/paths.h"
#include "filelist/inputlist.h"
#include "platform/dialogs.h"
#include "platform/errorreport.h"
#include "platform/textprogressbar.h"
#include "preview/effectcontrols.h"
#include "preview/hoverpointer.h"
#include "shell/form1.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <optional>

namespace {

const QString PreviewCaption = QStringLiteral("Preview Selected MP3 File");
const QString Resting = QStringLiteral("Progress Bar");
constexpr int CannotPlayMs = 3000;

// Playback is over: the window's idle look, and why nothing was heard when
// nothing could be.
void ShowPreviewEnded(Form1& form, PreviewSession::Outcome outcome)
{
    form.PushButton3->setText(PreviewCaption);
    form.endHourglass();
    form.ProgressBar1->setBarValue(0);
    if (outcome == PreviewSession::Outcome::Failed) {
        const QString text = QStringLiteral("Cannot play: ") + GetFileName(form.WMP1.input());
        form.ProgressBar1->setText(text);
        QTimer::singleShot(CannotPlayMs, Qt::PreciseTimer, form.ProgressBar1, [bar = form.ProgressBar1, text] {
            if (bar->text() == text)  // nothing else has shown since
                bar->setText(Resting);
        });
    } else {
        form.ProgressBar1->setText(Resting);
    }
    form.Busy = false;
    if (outcome == PreviewSession::Outcome::NoOutput)
        platform::MsgBox(QStringLiteral("No sound output is available."), &form);
}

// A click on the progress bar moves playback to that place in the song.
class BarSeek : public QObject {
public:
    explicit BarSeek(Form1& form) : QObject(form.ProgressBar1), form_(form) { form.ProgressBar1->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (press->button() == Qt::LeftButton)
                form_.WMP1.seek(press->position().x() / std::max(1, form_.ProgressBar1->width()));
        }
        return false;
    }

private:
    Form1& form_;
};

void ConnectPlayback(Form1& form)
{
    PreviewSession& session = form.WMP1;
    QObject::connect(&session, &PreviewSession::stateChanged, &form, [&form](PreviewSession::State state) {
        if (state != PreviewSession::State::Playing)
            return;
        form.ProgressBar1->setText(QStringLiteral("Playing: ") + GetFileName(form.WMP1.input()));
        form.PushButton3->setText(QStringLiteral("Stop"));
    });
    QObject::connect(&session, &PreviewSession::positionChanged, &form, [&form](double seconds) {
        if (form.WMP1.length() > 0)
            form.ProgressBar1->setBarValue(100.0 * seconds / form.WMP1.length());
    });
    QObject::connect(&session, &PreviewSession::finished, &form,
                     [&form](PreviewSession::Outcome outcome) { ShowPreviewEnded(form, outcome); });

    // A new speed or pitch is heard at once, from the same place in the song;
    // a drag of the handle counts once, when it is let go.
    auto effectsChanged = [&form] { form.WMP1.setEffects(form.Slider1->value(), form.Slider2->value()); };
    for (QSlider* slider : {form.Slider1, form.Slider2}) {
        QObject::connect(slider, &QSlider::valueChanged, &form, [slider, effectsChanged] {
            if (!slider->isSliderDown())
                effectsChanged();
        });
        QObject::connect(slider, &QSlider::sliderReleased, &form, effectsChanged);
    }
    new BarSeek(form);
    QObject::connect(&form, &Form1::closing, &session, &PreviewSession::stop);
}

} // namespace

void ConnectPreviewControls(Form1& form)
{
    ConnectEffectControls(form);
    InstallHoverPointer(form);
    QObject::connect(form.PushButton3, &QPushButton::clicked, &form, &Form1::PushButton3_Click);
    ConnectPlayback(form);
}

// Starts playing the selected file with the current speed and pitch, or stops
// it: the caption is the state, and reads "Stop" while playing. Playback goes
// on after this returns; the session reports its end.
void Form1::PushButton3_Click()
{
    if (PushButton3->text() != PreviewCaption) {
        WMP1.stop();
        return;
    }
    if (Busy)
        return;

    platform::TrappedRoutine step(platform::routineLabel(QStringLiteral("Form1"), QStringLiteral("PushButton3_Click")));
    // The selected path before anything else, so that nothing the user does next
    // (a "Clear List" right behind this click) can pull it away.
    QString source;
    step([&] {
        if (const int position = SelectedPosition(ListView1))
            source = ItemText(ListView1, position);
    });
    std::optional<QString> refusal;
    step([&] {
        if (ItemCount(ListView1) == 0 || source.isEmpty())
            refusal = QStringLiteral("No files selected.");
    });
    step([&] {
        if (!refusal && Slider1->value() == 0 && Slider2->value() == 0)
            refusal = QStringLiteral("No changes applied.");
    });
    if (refusal) {
        platform::MsgBox(*refusal, this);
        return;
    }

    Busy = true;
    bool loaded = false;
    step([&] { beginHourglass(); });
    step([&] { loaded = LoadSox(); });
    step([&] { if (loaded) ProgressBar1->setText(QStringLiteral("Processing: ") + GetFileName(source)); });
    step([&] { if (loaded) WMP1.setVolume(Slider3->value()); });
    step([&] { if (loaded) WMP1.play(soxProgram_, source, Slider1->value(), Slider2->value(), SoundEngine::Fast); });
    step([&] { KillSox(); });  // the session has taken the program it runs
    if (!loaded)
        ShowPreviewEnded(*this, PreviewSession::Outcome::Stopped);
}
