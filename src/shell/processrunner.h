#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Where the runner shows a long wait: a text and a value on a scale of 0 to 100.
class RunnerDisplay {
public:
    virtual ~RunnerDisplay() = default;
    virtual void setText(const QString& text) = 0;
    virtual void setValue(double value) = 0;
};

// What the display shows after poll `poll` (1, 2, ...) of a wait: nothing before
// the 50th poll; then the base text with "Please wait.. " and a count, and every
// 150 polls a value that creeps through the current file's share of the bar.
struct RunnerTick {
    QString text;
    std::optional<double> value;
};
std::optional<RunnerTick> RunnerProgress(int poll, const QString& baseText, int startValue, int fileCount);

struct ChildResult {
    int exitCode = 0;        // negative when the child could not be started
    bool finished = false;   // ended by itself, not crashed and not stopped by the window closing
    QString errorOutput;     // what the child wrote to its standard error
};

// Starts `program` with `arguments` (no shell, no SOX_OPTS in its environment)
// and waits for it with the window's events running, polling at most every
// 100 ms and returning as soon as it ends. With a display, the display shows the
// wait (see RunnerProgress) and the base text (or "Progress Bar") at the end.
// The window closing stops the child at once. `standardOutputFile`, when given,
// receives the child's standard output.
ChildResult RunAndWait(const QString& program, const QStringList& arguments, RunnerDisplay* display,
                       const QString& baseText, int startValue, int fileCount,
                       const QString& standardOutputFile = QString());
