#pragma once

// Shared by the sources of TransferExecutionManager. Not for other modules.

#include <QObject>
#include <QThread>

namespace TransferExecutionManagerInternal {

// A worker is deleted on the GUI thread when its thread object goes, which
// happens only after the thread has finished (the thread object waits for
// its end). So the GUI thread may touch a worker it still points to, also
// while its run ends on the other thread: nothing deletes it there.
inline void deleteWorkerWithThread(QThread *thread, QObject *worker)
{
    QObject::connect(thread, &QObject::destroyed, [worker]() { delete worker; });
}

} // namespace TransferExecutionManagerInternal
