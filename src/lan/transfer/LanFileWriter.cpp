#include "lan/transfer/LanFileWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::atomic<bool> s_holdUntilDrained{false};
} // namespace

void LanFileWriter::holdUntilDrainedForTesting(bool hold)
{
    s_holdUntilDrained = hold;
}

LanFileWriter::LanFileWriter(int fd, qint64 alreadyWritten)
    : m_fd(fd)
    , m_held(s_holdUntilDrained)
    , m_written(alreadyWritten)
    , m_writebackFrom(alreadyWritten)
    , m_thread([this] { run(); })
{
}

LanFileWriter::~LanFileWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        m_queue.clear(); // what was not written yet is dropped with the file
        m_queuedBytes = 0;
    }
    m_wake.notify_all();
    m_room.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int LanFileWriter::writeBlock(int fd, const char *data, qint64 size, qint64 *written, qint64 *writebackFrom)
{
    // 64 KiB slices: on current kernels one write of a megabyte or more into
    // the page cache can take a slow path of large folios; a 2 GiB push into
    // ext4 ran at a third of the speed with whole 4 MiB chunks.
    constexpr qint64 kWriteSlice = 64 * 1024;
    constexpr qint64 kWritebackStep = 32 * 1024 * 1024;
    qint64 left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min(left, kWriteSlice)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? ENOSPC : errno; // a write that takes nothing means no room
        data += n;
        left -= n;
        *written += n;
    }
    // Writeback starts while data still arrives, so the final fsync finds
    // little left to do.
    if (*written - *writebackFrom >= kWritebackStep) {
        ::sync_file_range(fd, *writebackFrom, *written - *writebackFrom, SYNC_FILE_RANGE_WRITE);
        *writebackFrom = *written;
    }
    return 0;
}

bool LanFileWriter::enqueue(const QByteArray &block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [this] { return m_error != 0 || m_stop || m_queuedBytes < kMaxQueuedBytes; });
    if (m_error != 0 || m_stop)
        return false;
    m_queue.push_back(block);
    m_queuedBytes += block.size();
    lock.unlock();
    m_wake.notify_one();
    return true;
}

int LanFileWriter::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held) {
        m_held = false;
        m_wake.notify_one();
    }
    m_room.wait(lock, [this] { return m_error != 0 || (m_queue.empty() && !m_busy); });
    return m_error;
}

int LanFileWriter::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void LanFileWriter::run()
{
    for (;;) {
        QByteArray block;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || (!m_queue.empty() && !m_held); });
            if (m_queue.empty() || m_error != 0)
                return; // stopped, or nothing more may be written
            block = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
        }
        const int err = writeBlock(m_fd, block.constData(), block.size(), &m_written, &m_writebackFrom);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queuedBytes -= block.size();
            m_busy = false;
            if (err != 0) {
                m_error = err;
                m_queue.clear();
                m_queuedBytes = 0;
            }
        }
        m_room.notify_all();
    }
}
