#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a session ending, a kill or Ctrl+C from a
// terminal) arrive as a Qt signal on the main thread, so that the program can
// stop its children and remove its partial files as a close would. The
// handler only writes the signal's number into a pipe.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (once) and gives the object that tells of them.
    static TerminationSignals& install();

signals:
    void received(int signalNumber);

private:
    TerminationSignals();
    void readPipe();

    QSocketNotifier* notifier_;
};
