#pragma once
#include <QObject>

// Long work never blocks the window: it lets the window's events run while it
// waits, so any handler may run nested inside a waiting one. Every wait gives up
// once the main window has closed.
namespace platform {

// One pass: runs every pending window event and returns.
void DoEvents();

// Raised when the main window closes; a new main window lowers it.
bool closing();
void setClosing(bool value);

// Emits raised() when the closing flag goes up, so event loops can end their wait at once.
class ClosingSignal : public QObject {
    Q_OBJECT
public:
    static ClosingSignal& instance();
signals:
    void raised();
};

// Runs the window's events for up to `milliseconds`, sleeping while there are
// none; returns early when the program is closing or `wake` (if given) fires.
void WaitEvents(int milliseconds, const QObject* wake = nullptr, const char* wakeSignal = nullptr);

} // namespace platform
