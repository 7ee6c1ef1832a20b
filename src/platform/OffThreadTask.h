#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <utility>

class QObject;

// Runs work that may wait on a share for as long as the share does not
// answer off the calling thread, and hands the result to `done` on the
// thread of `receiver`: once, or not at all when the receiver is gone by
// then. Work on the paths of one share runs on one thread of that share's,
// one piece after the other, so a share that never answers again keeps one
// such thread however many commands wait for it; work on local paths gets a
// thread of its own. The threads are detached and end with the program.
class OffThreadTask
{
public:
    static void run(QObject *receiver, const QStringList &paths, std::function<void()> work,
                    std::function<void()> done);

    template<typename T>
    static void run(QObject *receiver, const QStringList &paths, std::function<T()> work,
                    std::function<void(const T &)> done)
    {
        auto result = std::make_shared<T>();
        run(
            receiver, paths, [result, work = std::move(work)] { *result = work(); },
            [result, done = std::move(done)] { done(*result); });
    }
};
