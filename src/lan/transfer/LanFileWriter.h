#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Writes blocks to one open file on its own thread, so that receiving and
// decrypting the next data overlaps with the disk. The queue is bounded:
// enqueue waits while more than kMaxQueuedBytes are waiting. The first write
// error is kept (its errno) and refuses everything after it. Blocks are
// implicitly shared QByteArrays, so queueing copies nothing.
class LanFileWriter
{
public:
    static constexpr qint64 kMaxQueuedBytes = 32 * 1024 * 1024;

    // alreadyWritten: bytes the file holds before the first queued block.
    LanFileWriter(int fd, qint64 alreadyWritten);
    // Stops after the block in hand; queued blocks are dropped (call drain
    // first to keep them). The fd stays open.
    ~LanFileWriter();
    LanFileWriter(const LanFileWriter &) = delete;
    LanFileWriter &operator=(const LanFileWriter &) = delete;

    // False once a write failed (error() tells the errno).
    bool enqueue(const QByteArray &block);
    // Waits until everything queued is written; the first errno, or 0.
    int drain();
    int error() const;

    // One block written in 64 KiB slices, with early writeback every 32 MiB;
    // the errno of a failure (ENOSPC for a write that took nothing), or 0.
    // Also used directly for files that need no thread.
    static int writeBlock(int fd, const char *data, qint64 size, qint64 *written, qint64 *writebackFrom);

    // Tests: while set, a writer made afterwards writes nothing until it is
    // drained, as a disk far behind the network would.
    static void holdUntilDrainedForTesting(bool hold);

private:
    void run();

    const int m_fd;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_room;
    std::deque<QByteArray> m_queue;
    qint64 m_queuedBytes = 0;
    bool m_busy = false;
    bool m_stop = false;
    bool m_held = false; // writes nothing until drained (tests)
    int m_error = 0;
    qint64 m_written = 0;
    qint64 m_writebackFrom = 0;
    std::thread m_thread;
};
