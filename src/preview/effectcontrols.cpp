#include "preview/effectcontrols.h"

#include "platform/errorreport.h"
#include "shell/form1.h"
#include "shell/settings.h"

#include <QEvent>
#include <QGroupBox>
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

void Slider1_Change(Form1& form)
{
    const int value = form.Slider1->value();
    EveryStep({[&] { WriteSetting(QStringLiteral("Slider1"), QString::number(value)); },
               [&] { form.Frame1->setTitle(SpeedCaption(value)); }});
}

void Slider2_Change(Form1& form)
{
    const int value = form.Slider2->value();
    EveryStep({[&] { WriteSetting(QStringLiteral("Slider2"), QString::number(value)); },
               [&] { form.Frame2->setTitle(PitchCaption(value)); }});
}

// The click leaves the player alone; the change also sets its volume.
void Slider3_Click(Form1& form)
{
    const int value = form.Slider3->value();
    EveryStep({[&] { form.lblVolume->setText(VolumeCaption(value)); },
               [&] { WriteSetting(QStringLiteral("Volume Level"), QString::number(value)); }});
}

void Slider3_Change(Form1& form)
{
    EveryStep({[&] { Slider3_Click(form); }, [&] { form.WMP1.setVolume(form.Slider3->value()); }});
}

} // namespace

void ConnectEffectControls(Form1& form)
{
    // These handlers trap nothing of their own (see RunUntrapped).
    auto on = [&form](const char* routine, void (*handler)(Form1&)) {
        const QString label = platform::routineLabel(QStringLiteral("Form1"), QString::fromLatin1(routine));
        return [&form, handler, label] { platform::RunUntrapped(label, [&form, handler] { handler(form); }); };
    };
    QObject::connect(form.Slider1, &QSlider::valueChanged, &form, on("Slider1_Change", Slider1_Change));
    QObject::connect(form.Slider2, &QSlider::valueChanged, &form, on("Slider2_Change", Slider2_Change));
    QObject::connect(form.Slider3, &QSlider::valueChanged, &form, on("Slider3_Change", Slider3_Change));
    new SliderClick(form.Slider1, on("Slider1_Click", Slider1_Change));
    new SliderClick(form.Slider2, on("Slider2_Click", Slider2_Change));
    new SliderClick(form.Slider3, on("Slider3_Click", Slider3_Click));
}
