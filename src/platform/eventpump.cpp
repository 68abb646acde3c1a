#include "platform/eventpump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform {
namespace {
bool closingFlag = false;
}

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool closing() { return closingFlag; }

void setClosing(bool value)
{
    const bool raised = value && !closingFlag;
    closingFlag = value;
    if (raised)
        emit ClosingSignal::instance().raised();
}

ClosingSignal& ClosingSignal::instance()
{
    static ClosingSignal signal;
    return signal;
}

void WaitEvents(int milliseconds, const QObject* wake, const char* wakeSignal)
{
    if (closingFlag)
        return;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&ClosingSignal::instance(), &ClosingSignal::raised, &loop, &QEventLoop::quit);
    if (wake && wakeSignal)
        QObject::connect(wake, wakeSignal, &loop, SLOT(quit()));
    timer.start(std::max(0, milliseconds));
    loop.exec();
}

} // namespace platform
