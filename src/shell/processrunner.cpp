/*
 * Runs a child program and waits for it with the window's events running, polling every 100 ms and
 * stopping it when the window closes. RunnerProgress turns the poll count into the display's text
 * and a value that creeps through one file's share of the bar.
 */
#include "shell/processrunner.h"

#include "engine/childprocess.h"
#include "platform/eventpump.h"

#include <QProcess>
#include <cmath>

namespace {

// Halves go to the even neighbour (the default rounding mode).
double RoundHalfEven(double value) { return std::nearbyint(value); }

// 50 polls of 100 ms is 5 seconds before the count appears; 150 polls is 15 seconds per step of
// the value.
constexpr int PollsBeforeCount = 50;
constexpr int PollsPerStep = 150;
constexpr int PollMilliseconds = 100;

// Start failures are told apart from exit codes by this offset: the result is always negative.
constexpr int StartFailureBase = -2147221504;

} // namespace

// Example: fileCount 4, startValue 25 gives share 25, step round(2.5) = 2 and limit round(48) =
// 48. Poll 50 shows 25, poll 200 shows 27, and so on, until value 49 at poll 1850 is held at 48.
std::optional<RunnerTick> RunnerProgress(int poll, const QString& baseText, int startValue, int fileCount)
{
    if (poll < PollsBeforeCount)
        return std::nullopt;
    const int count = poll - PollsBeforeCount;
    RunnerTick tick;
    tick.text = baseText + (baseText.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("Please wait.. ")
                + QString::number(count);
    if (count % PollsPerStep == 0) {
        const double share = 100.0 / fileCount;
        const double step = RoundHalfEven(share / 10);
        const double limit = RoundHalfEven(share + startValue - step);
        const double value = double(count / PollsPerStep) * step + startValue;
        tick.value = value >= limit ? limit : value;
    }
    return tick;
}

ChildResult RunAndWait(const QString& program, const QStringList& arguments, RunnerDisplay* display,
                       const QString& baseText, int startValue, int fileCount, const QString& standardOutputFile)
{
    ChildResult result;
    QProcess child;
    child.setProgram(program);
    child.setArguments(arguments);
    PrepareChild(child);
    if (!standardOutputFile.isEmpty())
        child.setStandardOutputFile(standardOutputFile, QIODevice::Truncate);
    child.start();
    // A timeout of -1 waits for as long as the start takes.
    if (!child.waitForStarted(-1)) {
        result.exitCode = StartFailureBase + int(child.error());
        result.errorOutput = child.errorString();
        return result;
    }

    // The wait ends early when the child finishes or the window closes, so a
    // quick child costs no full poll; the count still advances once per poll.
    int poll = 0;
    while (child.state() != QProcess::NotRunning) {
        if (platform::closing()) {
            // The wait with no limit reaps the killed child before its exit status is read.
            KillChild(child);
            child.waitForFinished(-1);
            break;
        }
        // Returns early when the child's finished signal arrives.
        platform::WaitEvents(PollMilliseconds, &child, SIGNAL(finished(int, QProcess::ExitStatus)));
        if (display) {
            // Polls are counted only with a display, since only the display uses them.
            ++poll;
            // The file count is held at 1 or more, so RunnerProgress never divides by zero.
            if (const std::optional<RunnerTick> tick = RunnerProgress(poll, baseText, startValue, std::max(1, fileCount))) {
                display->setText(tick->text);
                if (tick->value)
                    display->setValue(*tick->value);
            }
        }
    }
    result.exitCode = child.exitCode();
    // A child that ended normally while the window was closing still counts as not finished.
    result.finished = child.exitStatus() == QProcess::NormalExit && !platform::closing();
    result.errorOutput = QString::fromUtf8(child.readAllStandardError());
    // The display's wait text is replaced once the child has ended.
    if (display)
        display->setText(baseText.isEmpty() ? QStringLiteral("Progress Bar") : baseText);
    return result;
}
