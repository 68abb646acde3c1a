#include "toolrun.h"

#include <QProcess>
#include <QtGlobal>

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs, const QString& standardOutputFile)
{
    QProcess process;
    if (standardOutputFile.isEmpty())
        process.setProcessChannelMode(QProcess::MergedChannels);
    else
        process.setStandardOutputFile(standardOutputFile);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

ToolRun Sox(const QStringList& arguments)
{
    return RunTool(QStringLiteral("sox"), arguments);
}

void MakeMp3(const QString& path, double seconds, int kbps, int hertz)
{
    const ToolRun run = Sox({"-n", "-r", "44100", "-c", "1", "-C", QString::number(kbps), "--no-glob", path,
                             "synth", QString::number(seconds), "sine", QString::number(hertz)});
    if (!run.ok)
        qFatal("cannot make %s: %s", qPrintable(path), qPrintable(run.output));
}
