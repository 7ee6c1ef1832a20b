#include "update/UpdateProcess.h"

#include "platform/ProcessWaiter.h"

bool UpdateProcess::isProcessRunning(qint64 pid)
{
    return pid > 0 && ProcessWaiter::isRunning(pid);
}

bool UpdateProcess::waitForProcessExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return true;
    const ProcessWaiter::Outcome outcome = ProcessWaiter::waitForExit(pid, qMax(0, timeoutMs));
    return outcome != ProcessWaiter::Outcome::TimedOut;
}
