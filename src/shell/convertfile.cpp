#include "shell/convertfile.h"

#include "engine/paths.h"
#include "shell/processrunner.h"
#include "engine/soxcommand.h"
#include "engine/workfolder.h"
#include "platform/eventpump.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace {

const QString InstallAdvice = QStringLiteral(
    "Please install the Debian packages sox and libsox-fmt-mp3 (sudo apt-get install sox libsox-fmt-mp3).");

// A new file that did not exist before, in `folder`, whose name ends in ".mp3"
// (SoX picks the format from it) and begins with "." (hidden until it is done).
// Empty when none could be made; `error` then says why.
QString CreateUniqueOutput(const QString& folder, QString& error)
{
    static const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral(".keltrune-");
        for (int i = 0; i < 8; ++i)
            name += letters.at(QRandomGenerator::global()->bounded(int(letters.size())));
        const QString path = folder + NativeSeparator + name + QStringLiteral(".mp3");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return path;
        if (!QFileInfo::exists(path)) {
            error = QStringLiteral("cannot write in the folder %1: %2").arg(folder, file.errorString());
            return {};
        }
    }
    error = QStringLiteral("cannot find a free file name in the folder %1").arg(folder);
    return {};
}

} // namespace

SoxTool FindSox()
{
    SoxTool tool;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (program.isEmpty()) {
        tool.problem = QStringLiteral("SoX, which converts the files, is not installed. ") + InstallAdvice;
        return tool;
    }
    const QString helpFile = WorkFilePath(QStringLiteral("soxhelp.txt"));
    RunAndWait(program, {QStringLiteral("-h")}, nullptr, QString(), 0, 1, helpFile);
    const QString help = ReadTextFile(helpFile);
    KillFile(helpFile);
    if (!SoxListsMp3(help)) {
        tool.problem = QStringLiteral("The installed SoX (%1) cannot read and write MP3 files. ").arg(program)
                       + InstallAdvice;
        return tool;
    }
    tool.program = program;
    return tool;
}

ConversionResult ConvertWithSox(const ConversionJob& job, RunnerDisplay* display, const QString& baseText,
                                int startValue, int fileCount)
{
    ConversionResult result;
    KillFile(job.output);
    const QString rateFile = WorkFilePath(QStringLiteral("rate.txt"));
    KillFile(rateFile);
    RunAndWait(job.sox, ProbeArguments(job.input), nullptr, QString(), 0, 1, rateFile);
    const QString bitRate = BitRateFromProbe(ReadTextFile(rateFile));
    KillFile(rateFile);
    if (platform::closing()) {
        result.errorLine = QStringLiteral("stopped: the window was closed");
        return result;
    }

    const QString partial = CreateUniqueOutput(QFileInfo(job.output).absolutePath(), result.errorLine);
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
    QFile::remove(partial);
    return result;
}
