/*
 * Takes job-control signals on one detached thread through sigwait; InstallJobControl blocks them
 * first, so threads started after it inherit the block. A stop sends SIGSTOP to each recorded
 * child and its group, stops the program, then continues them and adds the time stopped to an
 * atomic counter. One mutex guards the set of children and is held through a whole stop.
 */
#include "engine/jobcontrol.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>

namespace {

std::mutex& ChildrenLock()
{
    static std::mutex lock;
    return lock;
}

std::set<pid_t>& Children()
{
    static std::set<pid_t> children;
    return children;
}

std::atomic<qint64> stoppedMs{0};

sigset_t JobControlSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signalNumber : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT})
        sigaddset(&signals, signalNumber);
    return signals;
}

// Also the child itself: a child between fork and its own setpgid has no group yet.
void SignalChildren(int signalNumber)
{
    for (const pid_t child : Children()) {
        ::kill(-child, signalNumber);
        ::kill(child, signalNumber);
    }
}

void StopWithChildren()
{
    // Held until the children are continued, so no child is recorded or forgotten between the two
    // signals.
    const std::lock_guard<std::mutex> hold(ChildrenLock());
    SignalChildren(SIGSTOP);
    const auto stoppedAt = std::chrono::steady_clock::now();
    ::raise(SIGSTOP);  // here the whole program stands until SIGCONT
    SignalChildren(SIGCONT);
    stoppedMs += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stoppedAt).count();
}

} // namespace

void InstallJobControl()
{
    const sigset_t signals = JobControlSignals();
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        for (;;) {
            int signalNumber = 0;
            // A failed wait is retried; the thread runs until the program ends.
            if (::sigwait(&signals, &signalNumber) != 0)
                continue;
            if (signalNumber == SIGCONT) {
                // Continued without our own stop (after a plain SIGSTOP): harmless to running children.
                const std::lock_guard<std::mutex> hold(ChildrenLock());
                SignalChildren(SIGCONT);
            } else {
                StopWithChildren();
            }
        }
    }).detach();
}

qint64 StoppedMilliseconds() { return stoppedMs.load(); }

void StartRecordedChild(const std::function<qint64()>& start)
{
    const std::lock_guard<std::mutex> hold(ChildrenLock());
    // The child is started under the lock, so a stop cannot fall between its start and its
    // recording; a result of 0 or less is not recorded.
    const qint64 child = start();
    if (child > 0)
        Children().insert(pid_t(child));
}

void ForgetChild(qint64 processId)
{
    if (processId <= 0)
        return;
    const std::lock_guard<std::mutex> hold(ChildrenLock());
    Children().erase(pid_t(processId));
}
