#pragma once

#include <QObject>

#include <functional>
#include <mutex>

// Hands a function from another thread (a share's own thread, which may
// answer long after it was asked) to the thread of an owner object, as long
// as that object lives: the owner closes the relay in its destructor, and a
// function handed over later is dropped. Handing over never waits for the
// owner's thread. Shared (std::shared_ptr) between the owner and the calls
// still under way.
class OwnerThreadRelay
{
public:
    explicit OwnerThreadRelay(QObject *owner);
    OwnerThreadRelay(const OwnerThreadRelay &) = delete;
    OwnerThreadRelay &operator=(const OwnerThreadRelay &) = delete;

    // Owner's thread, before the owner goes. Nothing is handed over after.
    void close();
    // Any thread: queues fn to run on the owner's thread. False when closed.
    bool deliver(std::function<void()> fn);

private:
    std::mutex m_mutex;
    QObject *m_owner = nullptr;
};
