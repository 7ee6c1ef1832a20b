#include "platform/OffThreadTask.h"

#include "platform/ShareCallGuard.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>

#include <deque>
#include <mutex>
#include <thread>

namespace {

// The work waiting for one share's thread. Never destroyed: the thread may
// still wait in the kernel when the program ends.
struct ShareWork
{
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    bool threadRunning = false;
};

void runOnShareThread(const QString &share, std::function<void()> piece)
{
    static std::mutex tableMutex;
    static auto *table = new QHash<QString, ShareWork *>;
    ShareWork *work = nullptr;
    {
        std::lock_guard lock(tableMutex);
        ShareWork *&entry = (*table)[share];
        if (!entry)
            entry = new ShareWork;
        work = entry;
    }
    std::lock_guard lock(work->mutex);
    work->queue.push_back(std::move(piece));
    if (work->threadRunning)
        return;
    work->threadRunning = true;
    std::thread([work] {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(work->mutex);
                if (work->queue.empty()) {
                    work->threadRunning = false;
                    return;
                }
                next = std::move(work->queue.front());
                work->queue.pop_front();
            }
            next();
        }
    }).detach();
}

} // namespace

void OffThreadTask::run(QObject *receiver, const QStringList &paths, std::function<void()> work,
                        std::function<void()> done)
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
    auto piece = [channel, gone, work = std::move(work), done = std::move(done)] {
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
    };
    for (const QString &path : paths) {
        const QString share = ShareCallGuard::shareOf(path);
        if (!share.isEmpty()) {
            runOnShareThread(share, std::move(piece));
            return;
        }
    }
    std::thread(std::move(piece)).detach();
}
