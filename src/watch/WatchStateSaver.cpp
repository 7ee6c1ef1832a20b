#include "watch/WatchStateSaver.h"

#include "watch/WatchStateStore.h"

#include <chrono>
#include <system_error>

WatchStateSaver::~WatchStateSaver()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void WatchStateSaver::save(const WatchCandidateStore &store)
{
    WatchCandidateStore copy = store; // shares the data; costs no copying now
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending = std::move(copy);
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error &) {
                // No thread to be had: written here instead.
                WatchCandidateStore now = std::move(*m_pending);
                m_pending.reset();
                QString error;
                bool written = false;
                m_lastOk = write(now, &error, &written);
                m_lastError = error;
                if (written)
                    ++m_completed;
                return;
            }
        }
    }
    m_wake.notify_all();
}

bool WatchStateSaver::waitForIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> guard(m_lock);
    const auto idle = [this] { return !m_pending && !m_writing; };
    if (timeoutMs < 0) {
        m_idle.wait(guard, idle);
        return true;
    }
    return m_idle.wait_for(guard, std::chrono::milliseconds(timeoutMs), idle);
}

int WatchStateSaver::completedSaves() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_completed;
}

bool WatchStateSaver::lastSaveOk() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastOk;
}

QString WatchStateSaver::lastError() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastError;
}

bool WatchStateSaver::write(const WatchCandidateStore &store, QString *error, bool *written)
{
    *written = false;
    const QString path = WatchStateStore::filePath();
    const QByteArray digest = WatchStateStore::contentDigest(store);
    if (path == m_writtenPath && digest == m_writtenDigest) {
        // Unchanged, unless the file was replaced or removed meanwhile.
        const NativeDirectoryReader::Status now = NativeDirectoryReader::statusOf(path, false);
        if (now.ok && now.device == m_writtenFile.device && now.inode == m_writtenFile.inode
            && now.size == m_writtenFile.size && now.modifiedMs == m_writtenFile.modifiedMs)
            return true;
    }
    m_writtenPath.clear();
    m_writtenDigest.clear();
    if (!WatchStateStore::save(store, error))
        return false;
    *written = true;
    m_writtenFile = NativeDirectoryReader::statusOf(path, false);
    if (m_writtenFile.ok) {
        m_writtenPath = path;
        m_writtenDigest = digest;
    }
    return true;
}

void WatchStateSaver::run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_quit || m_pending.has_value(); });
        if (!m_pending) {
            if (m_quit)
                return;
            continue;
        }
        WatchCandidateStore store = std::move(*m_pending);
        m_pending.reset();
        m_writing = true;
        guard.unlock();
        QString error;
        bool written = false;
        const bool ok = write(store, &error, &written);
        store = WatchCandidateStore(); // its share of the data goes on this thread
        guard.lock();
        m_writing = false;
        m_lastOk = ok;
        m_lastError = error;
        if (written)
            ++m_completed;
        if (!m_pending)
            m_idle.notify_all();
    }
}
