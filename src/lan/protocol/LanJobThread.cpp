#include "lan/protocol/LanJobThread.h"

LanJobThread::LanJobThread(std::function<void()> afterJob)
    : m_afterJob(std::move(afterJob))
    , m_thread([this] { run(); })
{
}

LanJobThread::~LanJobThread()
{
    waitIdle();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LanJobThread::post(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

bool LanJobThread::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_busy && !m_jobs.empty()) {
            runNext(lock);
            continue;
        }
        if (!m_busy)
            break;
        m_idle.wait(lock, [this] { return !m_busy; });
    }
    const bool ok = !m_failed;
    m_failed = false;
    return ok;
}

void LanJobThread::runNext(std::unique_lock<std::mutex> &lock)
{
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    m_busy = true;
    lock.unlock();
    const bool ok = job();
    job = Job(); // what the job captured goes before anyone hears of it
    lock.lock();
    m_busy = false;
    if (!ok)
        m_failed = true;
    m_idle.notify_all();
}

bool LanJobThread::isIdle() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs.empty() && !m_busy;
}

void LanJobThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // One job at a time: a waiting caller may be running one.
        m_wake.wait(lock, [this] { return m_stop || (!m_busy && !m_jobs.empty()); });
        if (m_jobs.empty() || m_busy)
            return; // stopping, nothing left
        runNext(lock);
        if (m_afterJob) {
            lock.unlock();
            m_afterJob();
            lock.lock();
        }
    }
}
