/*
 * Runs external tools with a time-out, makes sine MP3 fixtures once per program and copies them,
 * and inspects this program's children through /proc. SetHelperProcess fills a process-wide list
 * that ChildProcesses leaves out, so a helper must be marked once started and unmarked once ended.
 * ChildWithArgument and ArgumentAfter both read a child's command line through ArgumentsOf.
 */
#include "toolrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs, const QString& standardOutputFile)
{
    QProcess process;
    // With an output file, standard output goes there and only standard error is left to read into
    // output.
    if (standardOutputFile.isEmpty())
        process.setProcessChannelMode(QProcess::MergedChannels);
    else
        process.setStandardOutputFile(standardOutputFile);
    process.start(program, arguments);
    ToolRun run;
    // A program that fails to start also lands here, giving ok false and empty output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waiting after the kill reaps the process, so ChildProcesses no longer lists it.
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
    // Each kind of file is encoded once per test program and copied after that:
    // encoding is most of what making a fixture costs.
    static QTemporaryDir made;
    const QString original =
        made.filePath(QStringLiteral("%1s-%2k-%3hz.mp3").arg(seconds).arg(kbps).arg(hertz));
    if (!QFileInfo::exists(original)) {
        const ToolRun run = Sox({"-n", "-r", "44100", "-c", "1", "-C", QString::number(kbps), "--no-glob", original,
                                 "synth", QString::number(seconds), "sine", QString::number(hertz)});
        if (!made.isValid() || !run.ok)
            qFatal("cannot make %s: %s", qPrintable(path), qPrintable(run.output));
    }
    // QFile::copy does not overwrite, so an earlier file at the path is removed first.
    QFile::remove(path);
    if (!QFile::copy(original, path))
        qFatal("cannot make %s", qPrintable(path));
}

namespace {
QList<qint64>& HelperProcesses()
{
    static QList<qint64> helpers;
    return helpers;
}
} // namespace

void SetHelperProcess(qint64 pid, bool helper)
{
    // Removing first keeps the pid listed at most once, even when it is marked again or its number
    // is reused.
    HelperProcesses().removeAll(pid);
    if (helper)
        HelperProcesses().append(pid);
}

QList<qint64> ChildProcesses()
{
    // Kept as bytes to compare directly with the parent field of each stat line.
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!isPid || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ...": the name may hold blanks and brackets.
        const QByteArray text = stat.readAll();
        // For "123 (a b) S 456 ...", the text after ") " is "S 456 ...": field 0 is the state and
        // field 1 the parent.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self && !HelperProcesses().contains(pid))
            children.append(pid);
    }
    return children;
}

QStringList ArgumentsOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The command line is NUL-separated with a trailing NUL, which split turns into a final empty
    // entry.
    QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
    if (!arguments.isEmpty() && arguments.constLast().isEmpty())
        arguments.removeLast();
    return arguments;
}

qint64 ChildWithArgument(const QString& argument)
{
    for (qint64 pid : ChildProcesses()) {
        if (ArgumentsOf(pid).contains(argument))
            return pid;
    }
    return 0;
}

QString ArgumentAfter(qint64 pid, const QString& name)
{
    const QStringList arguments = ArgumentsOf(pid);
    const qsizetype at = arguments.indexOf(name);
    // For ["sox", "in", "trim", "12.5"] and "trim" this gives "12.5"; a name that comes last gives
    // empty.
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}
