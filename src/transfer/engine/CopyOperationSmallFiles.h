#pragma once

// Internal to the copy engine (CopyOperation*.cpp): the machinery that reads
// the small files of a folder ahead on helper threads, and the pieces the
// walk shares with it.

#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferConflictDecision.h"
#include "transfer/engine/TransferConflictResolver.h"

#include "platform/NativePath.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace CopyOperationDetail {

inline QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// True when both paths name one existing file (through links or other spellings).
inline bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    // The destination usually does not exist yet: test it first.
    return ::stat(NativePath::encode(b).constData(), &sb) == 0 && ::stat(NativePath::encode(a).constData(), &sa) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The same with the source's identity known already (device and inode).
inline bool sameFileAs(quint64 device, quint64 inode, const QString &b)
{
    struct stat sb;
    return ::stat(NativePath::encode(b).constData(), &sb) == 0 && quint64(sb.st_dev) == device
        && quint64(sb.st_ino) == inode;
}

class FdCloser
{
public:
    explicit FdCloser(int fd = -1) : m_fd(fd) {}
    ~FdCloser() { reset(); }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    int get() const { return m_fd; }
    // Closes now; false when close(2) reported an error (a late write error).
    bool reset()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Moves one chunk at a time from the source to the partial file. The kernel
// copies (copy_file_range) where it can, without passing the data through
// this process; otherwise one buffer is read and written. Either way the
// caller checks its flags between chunks.
class ChunkPump
{
public:
    ChunkPump(int in, int out, qint64 sizeAtOpen)
        : m_in(in), m_out(out), m_sizeAtOpen(sizeAtOpen), m_kernelCopy(sizeAtOpen > 0)
    {
    }

    // Bytes moved; 0 at the end of the source; -1 on an error (reason set).
    qint64 next(qint64 chunk, QString *reason)
    {
        const qint64 n = move(chunk, reason);
        if (n > 0)
            m_moved += n;
        return n;
    }

private:
    qint64 move(qint64 chunk, QString *reason)
    {
        if (m_kernelCopy) {
            // The size seen at open is copied: a source that grew or changed
            // meanwhile is caught by the check after the copy, without one
            // more call that only answers "end of file".
            if (m_moved == m_sizeAtOpen)
                return 0;
            ssize_t n;
            do {
                n = ::copy_file_range(m_in, nullptr, m_out, nullptr, size_t(std::min(chunk, m_sizeAtOpen - m_moved)), 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                return n;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                && errno != EBADF && errno != EPERM && errno != EAGAIN) {
                *reason = errnoText(errno);
                return -1;
            }
            // Not supported here, or 0 early (a shrunk source, or a file
            // system that answers so): plain reads decide where the file ends.
            m_kernelCopy = false;
        }
        if (m_buffer.isEmpty())
            m_buffer.resize(m_sizeAtOpen > 0 && m_sizeAtOpen < chunk ? std::max<qint64>(m_sizeAtOpen + 1, 65536) : chunk);
        ssize_t n;
        for (;;) {
            n = ::read(m_in, m_buffer.data(), size_t(std::min<qint64>(chunk, m_buffer.size())));
            if (n >= 0 || errno != EINTR) {
                if (n >= 0 || errno != EAGAIN || m_blocking)
                    break;
                // The source was opened without blocking only so that a pipe
                // could never hold the open; a regular file may wait for its data.
                m_blocking = true;
                ::fcntl(m_in, F_SETFL, ::fcntl(m_in, F_GETFL) & ~O_NONBLOCK);
            }
        }
        if (n < 0) {
            *reason = errnoText(errno);
            return -1;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(m_out, m_buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *reason = errnoText(w < 0 ? errno : ENOSPC);
                return -1;
            }
            done += w;
        }
        return n;
    }

    int m_in;
    int m_out;
    qint64 m_sizeAtOpen;
    qint64 m_moved = 0;
    bool m_kernelCopy;
    bool m_blocking = false;
    QByteArray m_buffer;
};

// One small file of a folder walk, copied into its partial file by a helper
// thread while the walk's own thread decides, commits and reports every
// file in the walk's order. Only what a system call needs crosses threads:
// the context, the claims and the reports stay with the walk.
struct SmallJob
{
    enum class Outcome {
        None,
        Copied,
        Big,      // over one chunk: the walk copies it itself, with per-chunk checks
        Special,  // not a regular file after all: never read
        SourceOpenFailed,
        PartialOpenFailed,
        CopyFailed,
        Changed,  // its identity, size or times moved while it was read
        Discarded // the run was stopped before the job began
    };

    // Set by the walk before the job is published.
    QString source;
    QString target;
    TransferConflictDecision decision;
    TransferConflictResolver::DestinationClaim claim;
    bool write = false;    // the decision says: write this file
    bool sameFile = false; // the destination is the source itself
    QString partial;
    QByteArray sourceName;
    QByteArray partialName;
    QByteArray finalName; // the destination's name in destinationDir
    int sourceDir = AT_FDCWD;
    int destinationDir = AT_FDCWD;
    // The partial file, created by the walk: every change of the destination
    // folder (create, rename) stays on one thread, so the helpers never wait
    // for that folder's lock. Whoever runs the job closes a named one; an
    // unnamed one (O_TMPFILE) stays open until the walk links or drops it.
    int partialFd = -1;
    bool unnamed = false;
    bool keepTime = false;
    bool timeNotKept = false; // the system refused the source's times
    // The copy replaces a file at its destination: it reaches the disk
    // before the walk commits it.
    bool syncBeforeCommit = false;
    // A moved file is recorded once in place: what the copy made.
    bool noteMade = false;
    const std::atomic<bool> *cancel = nullptr;
    const std::function<void(const QString &)> *afterRead = nullptr; // test seam, may be empty
    QString executionId; // the run whose suffix the partial name carries

    // Results, written by whichever thread runs the job.
    Outcome outcome = Outcome::None;
    int err = 0;
    QString reason;
    bool partialCreated = false;
    struct stat atOpen
    {
    };
    struct stat atEnd
    {
    };
    struct stat made
    {
    };
    qint64 written = 0;
    std::atomic<int> state{0}; // 0 waiting, 1 taken, 2 done

    SmallJob() = default;
    SmallJob(const SmallJob &) = delete;
    SmallJob &operator=(const SmallJob &) = delete;
    ~SmallJob()
    {
        if (partialFd >= 0)
            ::close(partialFd);
    }

    // Removes what was written: a named partial file is unlinked, an unnamed
    // one vanishes with its descriptor.
    void dropPartial()
    {
        if (unnamed) {
            if (partialFd >= 0)
                ::close(partialFd);
            partialFd = -1;
        } else if (partialCreated) {
            // A folder that stopped answering keeps it: recorded for later.
            const int err = ::unlinkat(destinationDir, partialName.constData(), 0) == 0 ? 0 : errno;
            if (err != 0 && err != ENOENT)
                StrandedPartialStore::keep(partial, decision.finalPath, executionId, err);
        }
        partialCreated = false;
    }
};

// Whether unnamed partial files can be given their name through /proc.
bool procFdLinksAvailable();
// Allows (again) naming unnamed partial files by their descriptor.
void setDescriptorLinks(bool allowed);

// Copies one job's file into its partial file; runs on a helper thread or
// on the walk's own thread.
void runSmallJob(SmallJob &job);

// A few helper threads that run published jobs. The walk's thread helps
// too: while it waits for the job it needs next, it runs waiting jobs itself,
// so the pool never makes a walk slower than doing the work alone.
class SmallFilePool
{
public:
    explicit SmallFilePool(int threads)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~SmallFilePool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_workCv.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // The queue shares the job: a job the walk ran itself stays valid
    // until a helper drops it from the queue.
    void publish(const std::vector<std::shared_ptr<SmallJob>> &jobs)
    {
        if (jobs.empty())
            return;
        bool wake = false;
        {
            std::lock_guard lock(m_mutex);
            for (const auto &job : jobs)
                m_queue.push_back(job);
            wake = m_sleeping > 0;
        }
        if (wake)
            m_workCv.notify_all();
    }

    // Returns when job is done; runs waiting jobs of the window meanwhile.
    void finish(SmallJob *job, const std::deque<std::shared_ptr<SmallJob>> &window)
    {
        while (job->state.load() != 2) {
            SmallJob *mine = nullptr;
            int expected = 0;
            if (job->state.compare_exchange_strong(expected, 1)) {
                mine = job;
            } else {
                for (const auto &other : window) {
                    expected = 0;
                    if (other->state.load() == 0 && other->state.compare_exchange_strong(expected, 1)) {
                        mine = other.get();
                        break;
                    }
                }
            }
            if (mine) {
                runSmallJob(*mine);
                mine->state.store(2);
                continue;
            }
            std::unique_lock lock(m_mutex);
            m_walkWaiting.store(true);
            m_doneCv.wait(lock, [job] { return job->state.load() == 2; });
            m_walkWaiting.store(false);
        }
    }

private:
    void work()
    {
        for (;;) {
            std::shared_ptr<SmallJob> job;
            {
                std::unique_lock lock(m_mutex);
                while (!job) {
                    while (!m_queue.empty()) {
                        std::shared_ptr<SmallJob> candidate = std::move(m_queue.front());
                        m_queue.pop_front();
                        int expected = 0;
                        if (candidate->state.compare_exchange_strong(expected, 1)) {
                            job = std::move(candidate);
                            break;
                        }
                    }
                    if (job)
                        break;
                    if (m_stop)
                        return;
                    ++m_sleeping;
                    m_workCv.wait(lock);
                    --m_sleeping;
                }
            }
            runSmallJob(*job);
            job->state.store(2);
            if (m_walkWaiting.load()) {
                std::lock_guard lock(m_mutex);
                m_doneCv.notify_all();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_workCv;
    std::condition_variable m_doneCv;
    std::deque<std::shared_ptr<SmallJob>> m_queue;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_walkWaiting{false};
    int m_sleeping = 0;
    bool m_stop = false;
};

} // namespace CopyOperationDetail
