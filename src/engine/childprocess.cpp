#include "engine/childprocess.h"

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

void PrepareChild(QProcess& process, bool lowerPriority)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("SOX_OPTS"));  // options from there would change what SoX does
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent, lowerPriority] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)  // the parent died before the death signal was armed
            ::_exit(127);
        if (lowerPriority) {
            [[maybe_unused]] const int niceness = ::nice(10);  // an unchanged priority is no reason to fail
        }
    });
}

void KillChild(QProcess& process)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process.kill();
}
