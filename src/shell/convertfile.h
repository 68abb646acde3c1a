#pragma once
#include <QString>

class RunnerDisplay;

// The outcome of one file's conversion.
struct ConversionResult {
    bool success = false;
    QString errorLine;  // why it failed: SoX's error line, or what kept SoX from running
};


// One file's work, independent of any window.
struct SoxJob {
    QString sox;     // the SoX program (FindSox)
    QString input;
    QString output;  // the final name; written only when SoX succeeded
    int speed = 0;   // speed slider value, -10 to 10
    int pitch = 0;   // pitch slider value, -120 to 120
};

// Deletes an existing output of the final name, probes the input's bit rate into
// the work folder's "rate.txt", lets SoX write a new, exclusively created hidden
// file in the output folder and gives it the final name only when SoX succeeded
// (exit code 0 and a non-empty result); otherwise that file is deleted. The
// display (may be null) shows the wait as RunAndWait describes.
ConversionResult ConvertWithSox(const SoxJob& job, RunnerDisplay* display, const QString& baseText,
                                int startValue, int fileCount);
