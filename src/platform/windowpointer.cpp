#include "platform/windowpointer.h"

#include <QEnterEvent>
#include <QWidget>

namespace platform {

void WindowPointer::set(int value)
{
    if (hourglassDepth_ > 0)
        return;
    value_ = value;
    apply();
}

void WindowPointer::beginHourglass()
{
    ++hourglassDepth_;
    value_ = PointerHourglass;
    apply();
}

void WindowPointer::endHourglass()
{
    if (hourglassDepth_ > 0 && --hourglassDepth_ == 0) {
        value_ = PointerDefault;
        apply();
    }
}

void WindowPointer::apply()
{
    switch (value_) {
    case PointerHourglass:
        window_.setCursor(Qt::WaitCursor);
        break;
    case PointerCustom:
        if (custom_)
            window_.setCursor(*custom_);
        else
            window_.unsetCursor();
        break;
    default:
        window_.unsetCursor();
    }
}

void HoverPointer::watch(QWidget* control, int value)
{
    // Movement without a button pressed reaches only controls that track the mouse;
    // a control without tracking lets the last value stand.
    control->setMouseTracking(true);
    control->installEventFilter(this);
    values_.insert(control, value);
}

bool HoverPointer::eventFilter(QObject* watched, QEvent* event)
{
    auto* pointer = dynamic_cast<QSinglePointEvent*>(event);
    if (!pointer || (event->type() != QEvent::Enter && event->type() != QEvent::MouseMove))
        return false;
    // A move over a child that ignores it is passed on to its container, and
    // entering a child enters its containers too: only the control the pointer
    // is really over applies its value.
    auto* control = static_cast<QWidget*>(watched);
    if (!control->childAt(pointer->position().toPoint()))
        pointer_.set(values_.value(watched));
    return false;
}

} // namespace platform
