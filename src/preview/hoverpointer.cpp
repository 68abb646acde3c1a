#include "preview/hoverpointer.h"

#include "shell/form1.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QGroupBox>
#include <QHash>
#include <QPushButton>

namespace {

// One filter watches every control of the rule and knows the value each sets.
class HoverPointer : public QObject {
public:
    explicit HoverPointer(Form1& form) : QObject(&form), form_(form)
    {
        for (QWidget* button : {form.PushButton1, form.PushButton2, form.PushButton3, form.PushButton5,
                                form.PushButton6, form.PushButton7, form.PushButton8, form.PushButton9})
            watch(button, PointerCustom);
        for (QWidget* frame : {form.Frame1, form.Frame2, form.Frame3, form.Frame4, form.Frame5, form.Frame6})
            watch(frame, PointerDefault);
        watch(&form, PointerDefault);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* pointer = dynamic_cast<QSinglePointEvent*>(event);
        if (!pointer || (event->type() != QEvent::Enter && event->type() != QEvent::MouseMove))
            return false;
        // A move over a child that ignores it is passed on to its container, and
        // entering a child enters its containers too: only the control the pointer
        // is really over applies its value.
        auto* control = static_cast<QWidget*>(watched);
        if (!control->childAt(pointer->position().toPoint()))
            form_.setMousePointer(values_.value(watched));
        return false;
    }

private:
    void watch(QWidget* control, int value)
    {
        // Movement without a button pressed reaches only controls that track the mouse;
        // a control without tracking lets the last value stand.
        control->setMouseTracking(true);
        control->installEventFilter(this);
        values_.insert(control, value);
    }

    Form1& form_;
    QHash<const QObject*, int> values_;
};

} // namespace

void InstallHoverPointer(Form1& form) { new HoverPointer(form); }
