#pragma once
#include <QString>
#include <QList>
#include <QStringList>

// Runs a tool with an argument list and a time-out, so a hanging SoX fails the
// test or benchmark instead of holding it.
struct ToolRun {
    bool ok = false;  // ended by itself within the time-out with exit code 0
    QString output;   // standard output and error together (only error when output goes to a file)
};

ToolRun RunTool(const QString& program, const QStringList& arguments, int timeoutMs = 120000,
                const QString& standardOutputFile = QString());
ToolRun Sox(const QStringList& arguments);

// A mono sine MP3 made by SoX; stops the program when SoX cannot make it.
void MakeMp3(const QString& path, double seconds, int kbps = 128, int hertz = 440);

// This program's child processes by id, those that ended but were not reaped yet
// included; the tests' own helpers (a private sound server) left out.
QList<qint64> ChildProcesses();
// Marks a child as the tests' own helper, or no longer (when it has ended).
void SetHelperProcess(qint64 pid, bool helper);
// A process's argument list, the program first; empty once it is gone.
QStringList ArgumentsOf(qint64 pid);
// The first of this program's children whose arguments include `argument`; 0 when there is none.
qint64 ChildWithArgument(const QString& argument);
// The value that follows `name` in a process's argument list; empty when there is none.
QString ArgumentAfter(qint64 pid, const QString& name);
