#pragma once

#include <QtGlobal>

// Whether a process runs, and waiting (bounded) for it to end.
namespace UpdateProcess {

bool isProcessRunning(qint64 pid);
// True when the process ended within the time, or was not running at all.
bool waitForProcessExit(qint64 pid, int timeoutMs);

} // namespace UpdateProcess
