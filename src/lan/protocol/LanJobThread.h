#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs on a thread of its own, in the order they were handed in: the
// cipher work of a connection direction (sealing or opening a large frame
// while the socket thread reads on) or a sender's read of the next chunk.
// A job returns false when it failed; waitIdle reports that once.
// The caller keeps every buffer a job touches unchanged until waitIdle
// returned. The destructor runs what was handed in, then stops the thread.
class LanJobThread
{
public:
    using Job = std::function<bool()>;

    // afterJob runs on the worker thread after each job it ran (for example
    // to post a note to the owner's thread); it must not call back into this.
    explicit LanJobThread(std::function<void()> afterJob = {});
    ~LanJobThread();
    LanJobThread(const LanJobThread &) = delete;
    LanJobThread &operator=(const LanJobThread &) = delete;

    void post(Job job);
    // Returns once every job handed in ran: jobs the thread has not begun
    // yet run here, in order (one at a time either way), so a waiting
    // caller never depends on the thread being scheduled again on a busy
    // machine. False when one of them failed since the previous wait.
    bool waitIdle();
    bool isIdle() const;

private:
    void run();
    // Takes the next job, runs it without the lock and records its result.
    void runNext(std::unique_lock<std::mutex> &lock);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::function<void()> m_afterJob;
    std::thread m_thread;
};
