#pragma once
#include "shell/convertfile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The batch run over a list of input files, independent of the window: the
// window's "Start Saving" drives it, and so could any other front end.

// Where the results go: into `folder`, or (toFolder false) beside each input.
struct OutputRule {
    bool toFolder = true;
    QString folder;
};

// Why a run may not start, as the message to show; nothing when it may.
std::optional<QString> BatchRefusal(int fileCount, bool folderExists, bool resultsBesideInputs, int speed, int pitch);

struct BatchFailure {
    QString input;
    QString reason;
};

struct BatchOutcome {
    int total = 0;
    QList<BatchFailure> failures;  // in list order: files not converted, and why
    bool stopped = false;          // the window closed before every file had its turn
};

// Converts one file into `output`; fileCount is the run's own count.
using FileConverter = std::function<ConversionResult(const QString& input, const QString& output, int fileCount)>;
// Told before each file (position from 1).
using FileStarting = std::function<void(int position, int total, const QString& input)>;

// Converts every input in order with the window's events running between files.
// A file listed twice is converted twice. A file is not converted, and counts
// as a name clash, when its result would be the result of another input of this
// run, or would replace an input still waiting for its turn. Stops before the
// next file once the window is closing.
BatchOutcome RunBatch(const QStringList& inputs, const OutputRule& rule, const FileConverter& convert,
                      const FileStarting& starting);

// "Done." when every file was converted; otherwise also how many of how many
// could not be, and why for each (the first ten, then how many more).
QString BatchSummary(const BatchOutcome& outcome);
