#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs the cipher work of one connection direction on a thread of its own,
// in the order it was handed in, so that sealing or opening a large frame
// overlaps with reading the next chunk or the next bytes from the socket.
// A job returns false when the cipher failed; waitIdle reports that once.
// The caller keeps every buffer a job touches unchanged until waitIdle
// returned. The destructor runs what was handed in, then stops the thread.
class LanCipherWorker
{
public:
    using Job = std::function<bool()>;

    // afterJob runs on the worker thread after each job (for example to
    // post a note to the owner's thread); it must not call back into this.
    explicit LanCipherWorker(std::function<void()> afterJob = {});
    ~LanCipherWorker();
    LanCipherWorker(const LanCipherWorker &) = delete;
    LanCipherWorker &operator=(const LanCipherWorker &) = delete;

    void post(Job job);
    // Blocks until every job handed in ran. False when one of them failed
    // since the previous wait.
    bool waitIdle();
    bool isIdle() const;

private:
    void run();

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
