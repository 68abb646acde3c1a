#pragma once

class QProcess;

// How every SoX child is started: no shell, no SOX_OPTS from the environment,
// nothing on its standard input, in a process group of its own (a terminal's
// Ctrl+C reaches only Keltrune, which then ends its children itself), and
// killed by the system when Keltrune dies (SIGKILL, a crash). The death
// signal follows the thread that forked, so start children from the main thread.
// `lowerPriority` runs it at nice 10, for batch work that must not slow the desktop.
void PrepareChild(QProcess& process, bool lowerPriority = false);

// Ends a child prepared as above at once, with its whole process group. SoX
// takes SIGINT and SIGTERM as "finish early" and writes a shortened but valid
// file, so only SIGKILL is a real stop.
void KillChild(QProcess& process);
