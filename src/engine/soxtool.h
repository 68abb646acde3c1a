#pragma once
#include <QString>

// The system's SoX, found on PATH and able to read and write MP3; when it is not
// there or cannot, `problem` tells the user what to install.
struct SoxTool {
    QString program;
    QString problem;
};

// Asks `sox -h` which formats it knows: a short blocking call (SoX answers in
// milliseconds) that runs no events, so nothing can interrupt it halfway.
SoxTool FindSox();
