#include "platform/ShareCallGuard.h"

#include "platform/NativePath.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QString>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Calls waiting for a share's thread; more are answered "no answer".
constexpr size_t kMaxQueuedCalls = 64;
// A share's thread that has had nothing to do this long ends.
constexpr auto kIdleThreadEnd = std::chrono::seconds(60);

// After how long a running call counts as hung (tests shorten it).
std::atomic<int> g_hungAfterMs{ShareCallGuard::HungAfterMs};
// How often at most the share's thread is looked at while a call runs, and
// how often a waiter looks at least.
constexpr auto kProgressLookEvery = std::chrono::milliseconds(250);

// What the kernel counts for a thread that only grows while the thread runs:
// the time it spent on a CPU and how often it was put on one (schedstat), or
// where that is not kept, its context switches (status). A thread waiting in
// a share's call that does not come back is asleep and none of it changes;
// each call of the share that returns wakes it. -1 for nothing readable.
struct ThreadProgress
{
    int fd = -1;
    bool schedstat = true;

    // Opened by the thread itself.
    void openForThisThread()
    {
        const pid_t tid = pid_t(::syscall(SYS_gettid));
        const QByteArray task = "/proc/self/task/" + QByteArray::number(tid);
        fd = ::open((task + "/schedstat").constData(), O_RDONLY | O_CLOEXEC);
        schedstat = fd >= 0;
        if (fd < 0)
            fd = ::open((task + "/status").constData(), O_RDONLY | O_CLOEXEC);
    }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    std::int64_t read() const
    {
        if (fd < 0)
            return -1;
        char text[2048];
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        if (got <= 0)
            return -1;
        text[got] = '\0';
        if (schedstat) {
            // "run_time wait_time timeslices": both grow only while it runs.
            char *end = nullptr;
            const unsigned long long ran = std::strtoull(text, &end, 10);
            (void)std::strtoull(end, &end, 10);
            const unsigned long long slices = std::strtoull(end, nullptr, 10);
            return std::int64_t(ran + slices);
        }
        std::int64_t switches = 0;
        for (const char *key : {"\nvoluntary_ctxt_switches:", "\nnonvoluntary_ctxt_switches:"}) {
            if (const char *at = std::strstr(text, key))
                switches += std::int64_t(std::strtoull(at + std::strlen(key), nullptr, 10));
        }
        return switches;
    }
};

bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

struct Call
{
    std::function<void()> fn;
    bool done = false;
    bool givenUpByGui = false; // the GUI thread stopped waiting while it ran
    bool heldTheQueue = false; // counted as hung while it ran: its return is logged
};

// A thread outside the share's own that makes calls into it itself
// (ShareCallGuard::ThreadWatch), as the kernel counts it.
struct WatchedThread
{
    ThreadProgress progress;
    std::int64_t seen = -1;
};

struct Lane;
// The lane whose call this thread runs now: a call that asks its own share
// again runs at once instead of queueing behind itself.
thread_local Lane *t_servingLane = nullptr;

// One share's thread and the calls queued for it. Never destroyed: a
// thread may still wait in the kernel when the program ends.
struct Lane
{
    QByteArray share; // its mount point
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Call>> queue;
    std::shared_ptr<Call> current;
    SteadyClock::time_point currentSince;
    bool threadRunning = false;
    // The serving thread as the kernel counts it, and what was last read of
    // it: a piece of work that makes many calls, or one call the kernel
    // makes into several requests, tells by it that each of them returned.
    ThreadProgress progress;
    std::int64_t progressSeen = -1;
    SteadyClock::time_point progressLookedAt;
    // Threads that call into the share themselves while they are watched:
    // one woken since it was last looked at had a call of the share return.
    std::vector<WatchedThread *> watched;
    SteadyClock::time_point watchedLookedAt;
    // The last sign of life of the share (steady clock ticks): a call to it
    // returned, here or on any thread that tells of it (noteAnswer); at
    // first, when the lane was made. Written without the mutex.
    std::atomic<SteadyClock::rep> lastSign{SteadyClock::now().time_since_epoch().count()};
    // The last sign of this thread's own running call: one of its calls
    // returned. Calls on other threads do not move it: a call here that
    // never returns holds what queues behind it, however the share serves
    // the others.
    std::atomic<SteadyClock::rep> ownSign{SteadyClock::now().time_since_epoch().count()};

    static void raise(std::atomic<SteadyClock::rep> &sign, SteadyClock::time_point at)
    {
        const SteadyClock::rep ticks = at.time_since_epoch().count();
        SteadyClock::rep seen = sign.load(std::memory_order_relaxed);
        while (seen < ticks && !sign.compare_exchange_weak(seen, ticks, std::memory_order_relaxed)) {
        }
    }
    static SteadyClock::time_point timeOf(const std::atomic<SteadyClock::rep> &sign)
    {
        return SteadyClock::time_point(SteadyClock::duration(sign.load(std::memory_order_relaxed)));
    }
    void signOfLife(SteadyClock::time_point at) { raise(lastSign, at); }
    // A call of this thread's own returned: the share answers, and so does
    // this queue.
    void ownSignOfLife(SteadyClock::time_point at)
    {
        raise(ownSign, at);
        raise(lastSign, at);
    }
    SteadyClock::time_point lastSignAt() const { return timeOf(lastSign); }

    static SteadyClock::duration limit() { return std::chrono::milliseconds(g_hungAfterMs.load(std::memory_order_relaxed)); }
    // When the running call will have made no progress of its own for the
    // limit: from then on what waits behind it is answered "no answer".
    SteadyClock::time_point hungAt() const { return std::max(currentSince, timeOf(ownSign)) + limit(); }
    // When the share will have been silent for the limit: no call to it,
    // here or on any other thread, returned.
    SteadyClock::time_point silentAt() const { return std::max(currentSince, lastSignAt()) + limit(); }

    // Caller holds the mutex. The running piece of work has woken since it
    // was last looked at: one of its calls to the share returned, so the
    // share answers, however long the piece as a whole has taken. Credited
    // to the moment it is seen, never to an earlier one.
    void lookAtProgressLocked(SteadyClock::time_point now)
    {
        if (!watched.empty() && now - watchedLookedAt >= kProgressLookEvery) {
            watchedLookedAt = now;
            for (WatchedThread *thread : watched) {
                const std::int64_t seen = thread->progress.read();
                if (seen >= 0 && seen != thread->seen) {
                    thread->seen = seen;
                    signOfLife(now);
                }
            }
        }
        if (!current || progress.fd < 0 || now - progressLookedAt < kProgressLookEvery)
            return;
        progressLookedAt = now;
        const std::int64_t seen = progress.read();
        if (seen >= 0 && seen != progressSeen) {
            progressSeen = seen;
            ownSignOfLife(now);
        }
    }

    // Caller holds the mutex. A call is under way and no call to the share
    // has returned for a long while: the share does not answer. Calls that
    // queue behind each other, here or in the share's server, keep
    // returning, and so do the calls within one long piece of work, so a
    // share that is only slow or busy never counts as such. (A network file
    // system that wakes its caller to send a request again looks alive at
    // such a wake; its silence is then measured from there.)
    //
    // The queue is held, though, by a running call that itself made no
    // progress for the limit, whatever calls elsewhere do (a server that
    // never answers one request while it answers the others): what waits
    // behind it, and what would queue, is answered "no answer".
    bool hung(SteadyClock::time_point now)
    {
        lookAtProgressLocked(now);
        const bool held = current && now >= hungAt();
        if (held)
            current->heldTheQueue = true;
        return held;
    }
    // Caller holds the mutex. The share as a whole is silent: a call is
    // under way here and none to it returned for the limit, on any thread.
    bool silent(SteadyClock::time_point now)
    {
        lookAtProgressLocked(now);
        const bool quiet = current && now >= silentAt();
        if (quiet)
            current->heldTheQueue = true;
        return quiet;
    }

    // Caller holds the mutex. The GUI thread does not queue behind a call
    // that has already run longer than it would wait, or that it gave up on.
    bool slowForGui(SteadyClock::time_point now) const
    {
        return current
               && (current->givenUpByGui
                   || now - currentSince >= std::chrono::milliseconds(ShareCallGuard::GuiWaitMs));
    }

    // Caller holds the mutex. False when the share hangs (or is too slow for
    // the GUI thread), or is busy enough.
    bool enqueueLocked(const std::shared_ptr<Call> &call, bool gui)
    {
        const SteadyClock::time_point now = SteadyClock::now();
        if (hung(now) || (gui && slowForGui(now)) || queue.size() >= kMaxQueuedCalls)
            return false;
        queue.push_back(call);
        if (!threadRunning) {
            threadRunning = true;
            std::thread([this] {
                // Named for what it waits on in a thread list, not after the
                // thread that started it.
                ::pthread_setname_np(::pthread_self(), "ShareCall");
                serve();
            }).detach();
        }
        wake.notify_all();
        return true;
    }

    void serve()
    {
        std::unique_lock lock(mutex);
        progress.openForThisThread();
        for (;;) {
            if (queue.empty()) {
                if (!wake.wait_for(lock, kIdleThreadEnd, [this] { return !queue.empty(); })) {
                    threadRunning = false;
                    progress.close();
                    return;
                }
            }
            current = queue.front();
            queue.pop_front();
            currentSince = SteadyClock::now();
            progressSeen = progress.read();
            progressLookedAt = currentSince;
            // Waiters time their patience from the start of the running call,
            // or from the last call that returned, whichever is later.
            wake.notify_all();
            lock.unlock();
            t_servingLane = this;
            current->fn();
            t_servingLane = nullptr;
            const SteadyClock::time_point returned = SteadyClock::now();
            ownSignOfLife(returned);
            lock.lock();
            const bool wasHeld = current->heldTheQueue;
            current->done = true;
            current.reset();
            wake.notify_all();
            if (wasHeld) {
                // Told once, by the thread it ran on: what waited behind it
                // is served again.
                const qint64 ranMs = std::chrono::duration_cast<std::chrono::milliseconds>(returned - currentSince).count();
                lock.unlock();
                qInfo().noquote() << QStringLiteral("[Share] a call that had not returned for %1 s returned after %2 s: "
                                                    "share %3")
                                         .arg(QString::number(double(g_hungAfterMs.load(std::memory_order_relaxed)) / 1000.0),
                                              QString::number(double(ranMs) / 1000.0, 'f', 1),
                                              NativePath::decode(share));
                lock.lock();
            }
        }
    }
};

// The lanes by mount point, each made at its share's first call.
struct Lanes
{
    std::mutex mutex;
    QHash<QByteArray, Lane *> byShare;
};

Lane *laneFor(const QByteArray &share)
{
    static Lanes *lanes = new Lanes; // never destroyed: lanes may outlive main()
    std::lock_guard lock(lanes->mutex);
    Lane *&lane = lanes->byShare[share];
    if (!lane) {
        lane = new Lane; // never destroyed either
        lane->share = share;
    }
    return lane;
}

// The lane of the share holding `path`, or null for a local path.
Lane *laneOfPath(const QString &path)
{
    const QString share = ShareCallGuard::shareOf(path);
    return share.isEmpty() ? nullptr : laneFor(NativePath::encode(share));
}

} // namespace

bool ShareCallGuard::run(const QString &path, const std::function<void()> &fn, int timeoutMs)
{
    const QString share = shareOf(path);
    if (share.isEmpty()) {
        fn();
        return true;
    }
    return runOnShare(share, fn, timeoutMs);
}

namespace {

// Waits, with the lane's lock held, until the queued call ended; false when
// the caller gives up first: out of time, or the share does not answer (the
// running call, this one or the one ahead, has hung), or on the GUI thread
// behind a call another GUI caller gave up on. A call that has not started
// yet is taken back; one the GUI gave up on makes the next GUI callers give
// up at once, but no worker.
bool waitForCall(Lane *lane, std::unique_lock<std::mutex> &lock, const std::shared_ptr<Call> &call,
                 SteadyClock::time_point deadline, bool gui)
{
    for (;;) {
        if (call->done)
            return true;
        const SteadyClock::time_point now = SteadyClock::now();
        if (now >= deadline || lane->hung(now) || (gui && lane->current != call && lane->slowForGui(now))) {
            if (gui && lane->current)
                lane->current->givenUpByGui = true;
            for (auto it = lane->queue.begin(); it != lane->queue.end(); ++it) {
                if (*it == call) {
                    lane->queue.erase(it);
                    break;
                }
            }
            return false;
        }
        // Looked at again at least every second: a deadline of "never" is
        // not handed to the clock as such.
        SteadyClock::time_point until = std::min(deadline, now + std::chrono::seconds(1));
        if (lane->current) {
            // Looked at often enough that a call of the running piece that
            // returned is credited close to when it did.
            until = std::min(until, std::min(lane->hungAt(), now + kProgressLookEvery));
            if (gui && lane->current != call)
                until = std::min(until, lane->currentSince + std::chrono::milliseconds(ShareCallGuard::GuiWaitMs));
        }
        lane->wake.wait_until(lock, until);
    }
}

SteadyClock::time_point deadlineAfter(int timeoutMs)
{
    return timeoutMs < 0 ? SteadyClock::time_point::max() : SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
}

} // namespace

bool ShareCallGuard::runOnShare(const QString &share, const std::function<void()> &fn, int timeoutMs)
{
    Lane *lane = laneFor(NativePath::encode(share));
    if (t_servingLane == lane) {
        fn();
        return true;
    }
    const bool gui = onGuiThread();
    if (timeoutMs < 0 && gui)
        timeoutMs = GuiWaitMs;
    auto call = std::make_shared<Call>();
    call->fn = fn;
    const SteadyClock::time_point deadline = deadlineAfter(timeoutMs);
    std::unique_lock lock(lane->mutex);
    if (!lane->enqueueLocked(call, gui))
        return false;
    return waitForCall(lane, lock, call, deadline, gui);
}

QList<bool> ShareCallGuard::runEach(const QList<std::pair<QString, std::function<void()>>> &calls, int timeoutMs)
{
    const bool gui = onGuiThread();
    if (timeoutMs < 0 && gui)
        timeoutMs = GuiWaitMs;
    const SteadyClock::time_point deadline = deadlineAfter(timeoutMs);
    QList<bool> ended(calls.size(), false);
    struct Queued
    {
        qsizetype index;
        Lane *lane;
        std::shared_ptr<Call> call;
    };
    std::vector<Queued> queued;
    QList<qsizetype> here;
    // Every share's call is queued before any is waited for, so they run
    // side by side; calls on local paths run meanwhile.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const QString share = shareOf(calls.at(i).first);
        Lane *lane = share.isEmpty() ? nullptr : laneFor(NativePath::encode(share));
        if (!lane || lane == t_servingLane) {
            here.append(i);
            continue;
        }
        auto call = std::make_shared<Call>();
        call->fn = calls.at(i).second;
        std::lock_guard lock(lane->mutex);
        if (lane->enqueueLocked(call, gui))
            queued.push_back({i, lane, call});
    }
    for (const qsizetype i : std::as_const(here)) {
        calls.at(i).second();
        ended[i] = true;
    }
    for (const Queued &q : queued) {
        std::unique_lock lock(q.lane->mutex);
        ended[q.index] = waitForCall(q.lane, lock, q.call, deadline, gui);
    }
    return ended;
}

bool ShareCallGuard::post(const QString &path, std::function<void()> fn)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return false;
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    std::lock_guard lock(lane->mutex);
    return lane->enqueueLocked(call, false);
}

bool ShareCallGuard::answers(const QString &path)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return true;
    std::lock_guard lock(lane->mutex);
    return !lane->silent(SteadyClock::now());
}

bool ShareCallGuard::queueAnswers(const QString &path)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return true;
    std::lock_guard lock(lane->mutex);
    return !lane->hung(SteadyClock::now());
}

qint64 ShareCallGuard::silentMs(const QString &path)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return 0;
    // Only a call that returned counts: one that started here since may
    // wait behind another thread's call that does not return either.
    {
        std::lock_guard lock(lane->mutex);
        lane->lookAtProgressLocked(SteadyClock::now());
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - lane->lastSignAt()).count();
}

void ShareCallGuard::noteAnswer(const QString &share)
{
    if (share.isEmpty())
        return;
    Lane *lane = laneFor(NativePath::encode(share));
    // Told by the share's own thread, of a call its running piece made.
    if (lane == t_servingLane)
        lane->ownSignOfLife(SteadyClock::now());
    else
        lane->signOfLife(SteadyClock::now());
}

ShareCallGuard::ThreadWatch::ThreadWatch(const QString &share)
{
    if (share.isEmpty())
        return;
    Lane *lane = laneFor(NativePath::encode(share));
    auto *thread = new WatchedThread;
    thread->progress.openForThisThread();
    thread->seen = thread->progress.read();
    std::lock_guard lock(lane->mutex);
    lane->watched.push_back(thread);
    m_lane = lane;
    m_watched = thread;
}

ShareCallGuard::ThreadWatch::~ThreadWatch()
{
    if (!m_lane)
        return;
    auto *lane = static_cast<Lane *>(m_lane);
    auto *thread = static_cast<WatchedThread *>(m_watched);
    {
        std::lock_guard lock(lane->mutex);
        lane->watched.erase(std::find(lane->watched.begin(), lane->watched.end(), thread));
    }
    thread->progress.close();
    delete thread;
}

bool ShareCallGuard::answersPromptly(const QString &path)
{
    Lane *lane = laneOfPath(path);
    if (!lane)
        return true;
    std::lock_guard lock(lane->mutex);
    const SteadyClock::time_point now = SteadyClock::now();
    return !lane->hung(now) && !lane->silent(now) && !lane->slowForGui(now);
}

int ShareCallGuard::hungAfterMs()
{
    return g_hungAfterMs.load(std::memory_order_relaxed);
}

void ShareCallGuard::setHungAfterMsForTesting(int ms)
{
    g_hungAfterMs.store(ms > 0 ? ms : HungAfterMs, std::memory_order_relaxed);
}
