#pragma once

#include <QtGlobal>

// Waits for another process (not necessarily a child) to end. Linux stand-in
// for opening a process with the right to wait on it: pidfd_open + poll, and
// where the kernel lacks pidfd, polling the process's existence.
class ProcessWaiter
{
public:
    enum class Outcome { Ended, NotRunning, TimedOut, Invalid };
    static Outcome waitForExit(qint64 pid, int timeoutMs);
    static bool isRunning(qint64 pid);
};
