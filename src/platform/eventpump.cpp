/*
 * Pumps every pending window event once and holds a process-wide closing flag that long work can
 * poll; the flag only changes through setClosing.
 */
#include "platform/eventpump.h"

#include <QCoreApplication>

namespace platform {
namespace {
bool closingFlag = false;
}

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool closing() { return closingFlag; }

void setClosing(bool value) { closingFlag = value; }

} // namespace platform
