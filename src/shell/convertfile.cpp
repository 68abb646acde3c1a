/*
 * Converts one input with two SoX runs: a probe whose standard output goes to a work-folder text
 * file and yields the bit rate, then the conversion into a partial file beside the final output.
 * Only a finished run with exit code 0 and a non-empty partial file gets the final name; other
 * outcomes leave a reason in errorLine.
 */
#include "shell/convertfile.h"

#include "engine/partialfile.h"
#include "engine/paths.h"
#include "shell/processrunner.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"
#include "platform/eventpump.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

ConversionResult ConvertWithSox(const SoxJob& job, RunnerDisplay* display, const QString& baseText,
                                int startValue, int fileCount)
{
    ConversionResult result;
    KillFile(job.output);
    const QString rateFile = WorkFilePath(QStringLiteral("rate.txt"));
    KillFile(rateFile);
    // The probe runs without a display and with a file count of 1, and its exit code is not
    // checked; only what it wrote to rate.txt is used.
    RunAndWait(job.sox, ProbeArguments(job.input), nullptr, QString(), 0, 1, rateFile);
    const QString bitRate = BitRateFromProbe(ReadTextFile(rateFile));
    KillFile(rateFile);
    // Checked before any partial file exists, so stopping here leaves nothing to delete.
    if (platform::closing()) {
        result.errorLine = QStringLiteral("stopped: the window was closed");
        return result;
    }

    const QString partial = CreatePartialFile(QFileInfo(job.output).absolutePath(), result.errorLine);
    if (partial.isEmpty())
        return result;
    const ChildResult run = RunAndWait(job.sox, ConversionArguments(job.input, bitRate, partial, job.speed, job.pitch),
                                       display, baseText, startValue, fileCount);
    if (!run.finished) {
        if (platform::closing())
            result.errorLine = QStringLiteral("stopped: the window was closed");
        else if (run.exitCode < 0)
            result.errorLine = QStringLiteral("SoX could not be started: ") + run.errorOutput;
        else
            result.errorLine = QStringLiteral("SoX ended abnormally");
    } else if (run.exitCode != 0) {
        // SoX's message names the partial file; the final name is put in its place.
        result.errorLine = SoxErrorLine(run.errorOutput).replace(partial, job.output);
        if (result.errorLine.isEmpty())
            result.errorLine = QStringLiteral("SoX ended with exit code %1").arg(run.exitCode);
    } else if (QFileInfo(partial).size() == 0) {
        result.errorLine = QStringLiteral("SoX wrote no output");
    } else if (QFile file(partial); !file.rename(job.output)) {
        // Qt's rename never replaces a file: one that appeared meanwhile under the final name stays.
        result.errorLine = QStringLiteral("cannot name the result %1: %2").arg(job.output, file.errorString());
    } else {
        result.success = true;
        return result;
    }
    // Every failure after the partial file was made ends here; success returned above.
    QFile::remove(partial);
    return result;
}
