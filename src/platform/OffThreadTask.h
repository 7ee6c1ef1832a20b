#pragma once

#include <functional>
#include <memory>
#include <utility>

class QObject;

// Runs work that may wait on a share for as long as the share does not
// answer on a thread of its own, and hands the result to `done` on the
// thread of `receiver`: once, or not at all when the receiver is gone by
// then. The thread is detached, so a share that never answers again keeps
// only that thread, which ends with the program.
class OffThreadTask
{
public:
    static void run(QObject *receiver, std::function<void()> work, std::function<void()> done);

    template<typename T>
    static void run(QObject *receiver, std::function<T()> work, std::function<void(const T &)> done)
    {
        auto result = std::make_shared<T>();
        run(
            receiver, [result, work = std::move(work)] { *result = work(); },
            [result, done = std::move(done)] { done(*result); });
    }
};
