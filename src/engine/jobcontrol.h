#pragma once
#include <QtGlobal>
#include <functional>

// Job control for a program whose SoX children run in process groups of their
// own: a terminal's Ctrl+Z (SIGTSTP), or SIGTTIN/SIGTTOU for a background job
// that touches the terminal, reaches only this program, which would stop while
// its children convert on. So these signals are taken on a thread of their
// own: every child's group is stopped first, then the program stops itself
// with SIGSTOP (a SIGTSTP raised again is discarded in an orphaned process
// group); when it is continued, so are the children. A plain SIGSTOP cannot be
// caught: the children then run on.

// Blocks the signals and starts the thread that takes them. Call first in
// main(), before any other thread starts, so that every thread inherits the mask.
void InstallJobControl();

// How long the program has been stopped by job control, in all.
qint64 StoppedMilliseconds();

// Runs `start`, which starts a child and returns its process id, and records
// the child's group under the lock a stop takes: a child started during a
// stop is stopped with the others.
void StartRecordedChild(const std::function<qint64()>& start);
// The child has been reaped: its group is no longer stopped or continued.
void ForgetChild(qint64 processId);
