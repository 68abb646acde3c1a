/*
 * Lays out the effects panel's frames, sliders, labels, sound choice and preview button in twips,
 * restores their values at start-up, and wires each slider and the sound choice to handlers. Every
 * handler runs inside RunUntrapped under a routine label, so an exception is shown as a report and
 * never leaves a Qt slot. Inside a handler, EveryStep runs all the steps and then rethrows the
 * first failure.
 */
#include "preview/effectspanel.h"

#include "platform/errorreport.h"
#include "platform/settings.h"
#include "platform/twips.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <exception>
#include <functional>
#include <initializer_list>

QString SpeedCaption(int value) { return QStringLiteral("Speed: ") + QString::number(value); }
QString PitchCaption(int value) { return QStringLiteral("Pitch: ") + QString::number(value); }
QString VolumeCaption(int value) { return QStringLiteral("Volume Level = ") + QString::number(value); }

namespace {

// A slider has no click signal: a click is the left button coming up over the
// slider, whether it paged along the track or ended a drag of the handle.
class SliderClick : public QObject {
public:
    // The slider is the filter's parent, so the filter is deleted along with the slider.
    SliderClick(QSlider* slider, std::function<void()> handler)
        : QObject(slider), handler_(std::move(handler))
    {
        slider->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            handler_();
        // Returning false lets the slider still handle the release itself.
        return false;
    }

private:
    std::function<void()> handler_;
};

// Runs every step in order even when one fails, then passes the first failure
// on: a store that cannot be written must not leave a caption or the player's
// volume behind the slider.
void EveryStep(std::initializer_list<std::function<void()>> steps)
{
    // Only the first failure is kept; later failures are dropped after their step has run.
    std::exception_ptr failure;
    for (const std::function<void()>& step : steps) {
        try {
            step();
        } catch (const std::exception&) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QSlider* slider(QWidget* container, const char* name, QRect geometry, int minimum, int maximum, int largeStep)
{
    auto* control = platform::place<QSlider>(container, name, geometry, Qt::Horizontal);
    control->setRange(minimum, maximum);
    control->setSingleStep(1);
    control->setPageStep(largeStep);
    // The value is set before any signal is connected, so no handler runs here.
    control->setValue(0);
    return control;
}

} // namespace

EffectsPanel::EffectsPanel(QWidget* window, Session& session, TextProgressBar* bar, platform::WindowPointer& pointer,
                           platform::HoverPointer& hover)
    : QObject(window), window_(window), session_(session), bar_(bar), pointer_(pointer)
{
    using platform::place;
    using platform::twips;
    // Twips divide by 15: this rectangle becomes (536, 110, 520, 143) in pixels.
    Frame6 = place<QGroupBox>(window, "Frame6", twips(8040, 1650, 7800, 2145), QStringLiteral("Preview"));
    Frame4 = place<QGroupBox>(Frame6, "Frame4", twips(240, 300, 7320, 1110), QStringLiteral("Volume Control"));
    Slider3 = slider(Frame4, "Slider3", twips(180, 315, 6930, 315), 0, 100, 5);
    lblVolume = place<QLabel>(Frame4, "lblVolume", twips(705, 675, 5955, 330));
    lblVolume->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3 = place<QLabel>(Frame4, "Label3", twips(6720, 720, 405, 225), QStringLiteral("Max."));
    Label4 = place<QLabel>(Frame4, "Label4", twips(270, 720, 375, 195), QStringLiteral("Min."));
    PushButton3 = place<QPushButton>(Frame6, "PushButton3", twips(240, 1530, 7320, 405),
                                     PreviewCaption);
    Frame2 = place<QGroupBox>(window, "Frame2", twips(8040, 855, 7800, 735), QStringLiteral("Pitch"));
    // Pitch goes from -120 to 120, and a page click moves it by 10.
    Slider2 = slider(Frame2, "Slider2", twips(120, 240, 7545, 420), -120, 120, 10);
    Frame1 = place<QGroupBox>(window, "Frame1", twips(8040, 45, 7800, 735), QStringLiteral("Speed / Tempo"));
    Slider1 = slider(Frame1, "Slider1", twips(120, 240, 7545, 420), -10, 10, 1);
    // The choice of sound sits on the free end of the preview frame's caption
    // line, above the volume frame: it is heard in the preview and used when saving.
    Label5 = place<QLabel>(Frame6, "Label5", twips(4080, 0, 780, 300), QStringLiteral("Sound:"));
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Combo1 = place<QComboBox>(Frame6, "Combo1", twips(4920, 0, 2640, 300));
    // Each item's data holds the engine as an int; sound() reads it back and Form_Load finds it
    // with findData.
    Combo1->addItem(QStringLiteral("Fast"), int(SoundEngine::Fast));
    Combo1->addItem(QStringLiteral("Finer"), int(SoundEngine::Finer));
    Combo1->addItem(QStringLiteral("Finer, voice"), int(SoundEngine::Voice));
    Combo1->setAccessibleName(QStringLiteral("Sound"));
    Label5->setBuddy(Combo1);
    // A screen reader says what each control is, not just "slider".
    Slider1->setAccessibleName(QStringLiteral("Speed"));
    Slider2->setAccessibleName(QStringLiteral("Pitch"));
    Slider3->setAccessibleName(QStringLiteral("Volume"));
    // Hovering over the button or the sound choice sets the custom pointer, and hovering over the
    // frames sets the default pointer.
    hover.watch(PushButton3, PointerCustom);
    hover.watch(Combo1, PointerCustom);
    for (QWidget* frame : {Frame1, Frame2, Frame4, Frame6})
        hover.watch(frame, PointerDefault);
    // The connections exist before Form_Load can run. Form_Load's setValue calls emit valueChanged
    // whenever the value differs, so the change handlers run and write the values back.
    connectSliders();
    connectPlayback();
}

int EffectsPanel::speed() const { return Slider1->value(); }
int EffectsPanel::pitch() const { return Slider2->value(); }
SoundEngine EffectsPanel::sound() const { return SoundEngine(Combo1->currentData().toInt()); }

void EffectsPanel::Form_Load(platform::TrappedRoutine& step)
{
    // Each step takes the routine's next number. A step that fails, such as an Overflow, is
    // reported, and the next step still runs.
    step([&] { Slider1->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Slider1"), QStringLiteral("0")))); });
    step([&] { Slider2->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Slider2"), QStringLiteral("0")))); });
    // The captions are set explicitly: a stored 0 equals the slider's current 0, so setValue emits
    // no change and no handler would set them.
    step([&] { Frame1->setTitle(SpeedCaption(Slider1->value())); });
    step([&] { Frame2->setTitle(PitchCaption(Slider2->value())); });
    // QSlider keeps its value inside 0 to 100, so a stored "150" shows as 100.
    step([&] { Slider3->setValue(WholeNumberFromText(ReadSetting(QStringLiteral("Volume Level"), QStringLiteral("100")))); });
    step([&] { lblVolume->setText(VolumeCaption(Slider3->value())); });
    step([&] {
        const SoundEngine sound = SoundEngineFromText(ReadSetting(QStringLiteral("Sound"), QString()));
        Combo1->setCurrentIndex(Combo1->findData(int(sound)));
    });
}

void EffectsPanel::Slider1_Change()
{
    // The value is read once, so both steps use the same number.
    const int value = Slider1->value();
    // The caption is updated even when the write throws, and then the failure goes on to
    // RunUntrapped.
    EveryStep({[&] { WriteSetting(QStringLiteral("Slider1"), QString::number(value)); },
               [&] { Frame1->setTitle(SpeedCaption(value)); }});
}

void EffectsPanel::Slider2_Change()
{
    const int value = Slider2->value();
    EveryStep({[&] { WriteSetting(QStringLiteral("Slider2"), QString::number(value)); },
               [&] { Frame2->setTitle(PitchCaption(value)); }});
}

// The click leaves the player alone; the change also sets its volume.
void EffectsPanel::Slider3_Click()
{
    const int value = Slider3->value();
    EveryStep({[&] { lblVolume->setText(VolumeCaption(value)); },
               [&] { WriteSetting(QStringLiteral("Volume Level"), QString::number(value)); }});
}

void EffectsPanel::Slider3_Change()
{
    // If Slider3_Click rethrows, the player's volume is still set before the failure passes on.
    EveryStep({[&] { Slider3_Click(); }, [&] { WMP1.setVolume(Slider3->value()); }});
}

void EffectsPanel::Combo1_Change()
{
    // There is a single step here, so a store failure goes straight to RunUntrapped.
    WriteSetting(QStringLiteral("Sound"), SoundEngineText(sound()));
}

void EffectsPanel::connectSliders()
{
    // These handlers trap nothing of their own (see RunUntrapped).
    auto on = [this](const char* routine, void (EffectsPanel::*handler)()) {
        // For example, routineLabel("Form1", "Slider1_Change") is the label that reports for this
        // handler use.
        const QString label = platform::routineLabel(QStringLiteral("Form1"), QString::fromLatin1(routine));
        // The label is copied into the returned slot, so it outlives this lambda.
        return [this, handler, label] { platform::RunUntrapped(label, [this, handler] { (this->*handler)(); }); };
    };
    // valueChanged fires on every value change, whether it comes from a drag, a key or setValue.
    connect(Slider1, &QSlider::valueChanged, this, on("Slider1_Change", &EffectsPanel::Slider1_Change));
    connect(Slider2, &QSlider::valueChanged, this, on("Slider2_Change", &EffectsPanel::Slider2_Change));
    connect(Slider3, &QSlider::valueChanged, this, on("Slider3_Change", &EffectsPanel::Slider3_Change));
    connect(Combo1, &QComboBox::currentIndexChanged, this, on("Combo1_Change", &EffectsPanel::Combo1_Change));
    // The speed and pitch clicks reuse the change handlers under Click labels, so a release
    // rewrites the setting even when the value did not change. The volume click uses
    // Slider3_Click, which leaves the player's volume alone.
    new SliderClick(Slider1, on("Slider1_Click", &EffectsPanel::Slider1_Change));
    new SliderClick(Slider2, on("Slider2_Click", &EffectsPanel::Slider2_Change));
    new SliderClick(Slider3, on("Slider3_Click", &EffectsPanel::Slider3_Click));
}
