#pragma once
#include <QObject>
#include <QString>
#include <functional>

// The system's SoX, found on PATH and able to read and write MP3; when it is not
// there or cannot, `problem` tells the user what to install.
struct SoxTool {
    QString program;
    QString problem;
};

// Finds SoX and asks `sox -h` which formats it knows, as a child: nothing
// waits. `answer` follows on the event loop, never inside this call, unless
// `context` has gone by then. A SoX found able is remembered for the rest of
// the program's run; after a failed check the next request checks again.
void CheckSox(QObject* context, std::function<void(const SoxTool&)> answer);
