#include "platform/OffThreadTask.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <thread>

void OffThreadTask::run(QObject *receiver, std::function<void()> work, std::function<void()> done)
{
    // The thread's way back, cleared when the receiver goes, so the answer
    // never reaches an object that is gone.
    struct Channel
    {
        QMutex mutex;
        QObject *receiver = nullptr;
    };
    auto channel = std::make_shared<Channel>();
    channel->receiver = receiver;
    const QMetaObject::Connection gone = QObject::connect(receiver, &QObject::destroyed, [channel] {
        QMutexLocker lock(&channel->mutex);
        channel->receiver = nullptr;
    });
    std::thread([channel, gone, work = std::move(work), done = std::move(done)] {
        work();
        QMutexLocker lock(&channel->mutex);
        QObject *to = channel->receiver;
        if (!to)
            return;
        // Posted while the lock keeps the receiver alive; Qt drops the call
        // if the receiver is deleted before it runs.
        QMetaObject::invokeMethod(
            to,
            [gone, done] {
                QObject::disconnect(gone);
                done();
            },
            Qt::QueuedConnection);
    }).detach();
}
