#include "transfer/engine/CopyOperation.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using EntryKind = TransferCommon::EntryKind;
using Step = TransferOperationContext::DurabilityStep;

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// True when path's last segment is name (so its encoded name is name's).
bool endsWithName(const QString &path, const QString &name)
{
    return path.size() > name.size() && path.endsWith(name) && path.at(path.size() - name.size() - 1) == QLatin1Char('/');
}

// True when both paths name one existing file (through links or other spellings).
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    // The destination usually does not exist yet: test it first.
    return ::stat(NativePath::encode(b).constData(), &sb) == 0 && ::stat(NativePath::encode(a).constData(), &sa) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

SourceMetadataSnapshot snapshotOf(const struct stat &st)
{
    SourceMetadataSnapshot s;
    s.exists = true;
    s.isFile = S_ISREG(st.st_mode);
    s.hasSize = true;
    s.size = qint64(st.st_size);
    s.hasMtime = true;
    s.mtimeMsUtc = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return s;
}

bool sameContentStamp(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// fsync of a folder, so a rename inside it survives a power loss.
bool syncFolder(const QString &folder)
{
    const int fd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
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

// The pool for small files inside folders: helper threads, the window of
// files read ahead, and the least number of files for which it is worth it.
// One helper: a second one costs more in contention than it gains.
std::atomic<int> g_poolThreads{1};
constexpr qsizetype kPoolWindow = 16;
constexpr qsizetype kPoolMinFiles = 4;

// Outcome of one file inside the engine: written, skipped by a reason,
// stopped/skipped by the user, left out, or failed.
enum class FileResult {
    Committed,
    Skipped,     // lastSkipReason says why; the copy may go on
    UserSkipped, // skip flag: the outcome is true
    Stopped,
    Failed,
    LeftOut, // not a file, folder or link: never opened, the copy goes on
};

bool resultIsTrue(FileResult r)
{
    return r == FileResult::Committed || r == FileResult::UserSkipped;
}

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
        Changed,  // size or time moved while it was read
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
    const std::atomic<bool> *cancel = nullptr;
    const std::function<void(const QString &)> *afterRead = nullptr; // test seam, may be empty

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
            ::unlinkat(destinationDir, partialName.constData(), 0);
        }
        partialCreated = false;
    }
};

bool procFdLinksAvailable()
{
    static const bool available = ::access("/proc/self/fd", X_OK) == 0;
    return available;
}

void runSmallJob(SmallJob &job)
{
    // A named partial file is closed here (a late write error shows in
    // close); an unnamed one must stay open until the walk gives it its name.
    FdCloser out(job.unnamed ? -1 : job.partialFd);
    const int outFd = job.partialFd;
    if (!job.unnamed)
        job.partialFd = -1;
    if (job.cancel && job.cancel->load(std::memory_order_relaxed)) {
        job.outcome = SmallJob::Outcome::Discarded;
        return;
    }
    FdCloser in(::openat(job.sourceDir, job.sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0 || ::fstat(in.get(), &job.atOpen) != 0) {
        job.err = errno;
        job.outcome = SmallJob::Outcome::SourceOpenFailed;
        return;
    }
    if (!S_ISREG(job.atOpen.st_mode)) {
        job.outcome = SmallJob::Outcome::Special;
        return;
    }
    const qint64 size = qint64(job.atOpen.st_size);
    if (size > CopyOperation::kChunkBytes) {
        job.outcome = SmallJob::Outcome::Big;
        return;
    }
    ChunkPump pump(in.get(), outFd, size);
    for (;;) {
        const qint64 n = pump.next(CopyOperation::kChunkBytes, &job.reason);
        if (n < 0) {
            job.outcome = SmallJob::Outcome::CopyFailed;
            return;
        }
        if (n == 0)
            break;
        job.written += n;
    }
    if (job.afterRead && *job.afterRead)
        (*job.afterRead)(job.source);
    job.atEnd = job.atOpen;
    if (::fstat(in.get(), &job.atEnd) != 0 || !sameContentStamp(job.atOpen, job.atEnd)) {
        job.outcome = SmallJob::Outcome::Changed;
        return;
    }
    if (job.keepTime) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, job.atOpen.st_mtim};
        ::futimens(outFd, times);
    }
    in.reset();
    if (!out.reset()) {
        job.reason = errnoText(errno);
        job.outcome = SmallJob::Outcome::CopyFailed;
        return;
    }
    job.outcome = SmallJob::Outcome::Copied;
}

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

class Copier
{
    Q_DECLARE_TR_FUNCTIONS(CopyOperation)
public:
    Copier(TransferOperationContext &context, QString *error, CopyOperation::CopiedEntries *copied)
        : m_ctx(context), m_error(error), m_copied(copied)
    {
    }

    // Open folders of a walk: the entry's source and destination folder, so
    // the per-file calls look up one name instead of walking the whole path.
    struct At
    {
        int sourceDir = AT_FDCWD;
        int destinationDir = AT_FDCWD;
        QString name; // the entry's name in both folders
    };

    // knownAbsent: the destination's folder was created by this copy.
    FileResult copyFileBytes(const QString &source, const QString &destination, bool knownAbsent,
                             const At *at = nullptr);
    FileResult copyLink(const QString &source, const QString &destination, bool knownAbsent);
    FileResult copyDirectoryRecursively(const QString &source, const QString &destination, bool parentCreated);
    FileResult refuseSpecial(const QString &source)
    {
        return fail(tr("通常のファイルではないためコピーできません: %1").arg(PathText::shown(source)));
    }

    // Size of the last file as seen when it was opened; -1 when it never was.
    qint64 lastFileSize() const { return m_lastFileSize; }

private:
    FileResult fail(const QString &text)
    {
        TransferCommon::setError(m_error, text);
        return FileResult::Failed;
    }
    FileResult abortResult(CopyOperation::Abort abort) const
    {
        return abort == CopyOperation::Abort::Stop ? FileResult::Stopped : FileResult::UserSkipped;
    }
    bool isMove() const { return m_copied != nullptr; }
    // Decides and claims the destination; Committed means "go on".
    FileResult decide(const QString &source, const QString &destination,
                      TransferConflictResolver::DestinationClaim *claim, QString *finalPath, bool knownAbsent);
    // The bookkeeping of a decision taken earlier (skip log, counters,
    // notice), done when the file's turn comes; Committed means "go on".
    FileResult applyDecision(const QString &source, const TransferConflictDecision &d);
    // A job for a file entry of a walk: its decision taken and, when it is to
    // be written, handed to the pool.
    std::shared_ptr<SmallJob> prepareJob(const QString &source, const QString &target, bool knownAbsent, const At &at);
    // The file's turn: the job's outcome reported as copyFileBytes would.
    FileResult finishJob(SmallJob &job, bool knownAbsent, At &at);
    // Drops the jobs of a walk that ended early: their partial files go.
    void discardJobs(std::deque<std::shared_ptr<SmallJob>> &window);
    // A file of a folder that changed while it was read: reason 1, the
    // folder goes on; the file stays at a move's source.
    FileResult skipChanged(const QString &source, const struct stat &atOpen, const struct stat &now);
    // Opens (creating) the partial file; a leftover of this run is replaced
    // and a missing parent folder created, only when the first try says so.
    int openPartial(const QString &partial, const QString &finalPath, bool knownAbsent, mode_t mode, int *err,
                    const At *at);
    // The partial file's path for a destination, with the run's suffix
    // built once per copy.
    QString partialPathOf(const QString &finalPath)
    {
        if (m_partialSuffix.isNull())
            m_partialSuffix = TransferConflictResolver::partialSuffix(m_ctx.executionId);
        return TransferConflictResolver::partialFilePathWithSuffix(finalPath, m_partialSuffix);
    }
    void noteCommitted(const QString &source)
    {
        if (m_copied)
            m_copied->files.append(source);
    }

    TransferOperationContext &m_ctx;
    QString *m_error;
    CopyOperation::CopiedEntries *m_copied;
    // Whether the last decision replaces an existing entry; otherwise the
    // commit must not clobber one that appeared during the copy.
    bool m_replacing = false;
    int m_folderDepth = 0;
    qint64 m_lastFileSize = -1;
    std::unique_ptr<SmallFilePool> m_pool;
    QString m_partialSuffix;
    QByteArray m_partialSuffixBytes;
    // Unnamed partial files are linked through /proc; without it, or on a
    // file system that has none, partial files are named.
    bool m_unnamedPartials = procFdLinksAvailable();
    bool commitUnnamed(SmallJob &job, QString *error);
};

FileResult Copier::decide(const QString &source, const QString &destination,
                          TransferConflictResolver::DestinationClaim *claim, QString *finalPath, bool knownAbsent)
{
    const TransferConflictDecision d =
        TransferConflictResolver::resolveFileDestination(destination, m_ctx.conflictPolicy(), claim, knownAbsent);
    const FileResult r = applyDecision(source, d);
    if (r == FileResult::Committed)
        *finalPath = d.finalPath;
    return r;
}

FileResult Copier::applyDecision(const QString &source, const TransferConflictDecision &d)
{
    if (d.failed)
        return fail(d.error);
    if (d.skip) {
        m_ctx.lastSkipReason = d.skipReason;
        TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(d.skipReason));
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), planned,
                                                   SourceMetadataGuard::fromLocalPath(source), d.skipReason));
        return FileResult::Skipped;
    }
    m_ctx.acceptDecision(d);
    m_replacing = d.replacing;
    return FileResult::Committed;
}

std::shared_ptr<SmallJob> Copier::prepareJob(const QString &source, const QString &target, bool knownAbsent,
                                             const At &at)
{
    auto job = std::make_shared<SmallJob>();
    job->source = source;
    job->target = target;
    if (!knownAbsent && (PathKey::equal(source, target) || sameFile(source, target))) {
        job->sameFile = true;
        job->state.store(2);
        return job;
    }
    job->decision =
        TransferConflictResolver::resolveFileDestination(target, m_ctx.conflictPolicy(), &job->claim, knownAbsent);
    job->write = !job->decision.failed && !job->decision.skip;
    if (!job->write) {
        job->state.store(2);
        return job;
    }
    job->partial = partialPathOf(job->decision.finalPath);
    job->sourceName = NativePath::encode(at.name);
    job->finalName = endsWithName(job->decision.finalPath, at.name)
                         ? job->sourceName
                         : NativePath::encode(PathText::fileName(job->decision.finalPath));
    // The usual partial name is the final name and the run's suffix.
    if (job->partial.size() == job->decision.finalPath.size() + m_partialSuffix.size()
        && job->partial.startsWith(job->decision.finalPath)) {
        if (m_partialSuffixBytes.isNull())
            m_partialSuffixBytes = NativePath::encode(m_partialSuffix);
        job->partialName = job->finalName + m_partialSuffixBytes;
    } else {
        job->partialName = NativePath::encode(PathText::fileName(job->partial));
    }
    job->sourceDir = at.sourceDir;
    job->destinationDir = at.destinationDir;
    job->keepTime = isMove();
    job->cancel = m_ctx.cancelRequested;
    job->afterRead = &m_ctx.afterReadHook;
    // Where the file system allows, the partial file has no name at all: it
    // gets the final name in one link at commit, and a crash leaves nothing
    // behind. That saves a directory entry created and renamed per file.
    if (!job->decision.replacing && m_unnamedPartials) {
        job->partialFd = ::openat(job->destinationDir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
        if (job->partialFd >= 0) {
            job->unnamed = true;
            job->partialCreated = true;
            return job;
        }
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
            m_unnamedPartials = false; // this file system has none: named ones from here on
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    job->partialFd = ::openat(job->destinationDir, job->partialName.constData(), flags, 0666);
    if (job->partialFd < 0 && errno == EEXIST) {
        // A leftover of this run (its name carries the run's id).
        ::unlinkat(job->destinationDir, job->partialName.constData(), 0);
        job->partialFd = ::openat(job->destinationDir, job->partialName.constData(), flags, 0666);
    }
    if (job->partialFd < 0) {
        job->err = errno;
        job->outcome = SmallJob::Outcome::PartialOpenFailed;
        job->state.store(2);
        return job;
    }
    job->partialCreated = true;
    return job;
}

void Copier::discardJobs(std::deque<std::shared_ptr<SmallJob>> &window)
{
    for (const auto &job : window) {
        int expected = 0;
        if (job->state.compare_exchange_strong(expected, 2)) {
            // Never begun: its partial file is still open here.
            if (job->partialFd >= 0 && !job->unnamed) {
                ::close(job->partialFd);
                job->partialFd = -1;
            }
        } else {
            // Taken by a helper: wait for it, then remove what it wrote.
            while (job->state.load() != 2)
                std::this_thread::yield();
        }
        job->dropPartial();
        job->claim.release();
    }
    window.clear();
}

FileResult Copier::finishJob(SmallJob &job, bool knownAbsent, At &at)
{
    m_lastFileSize = -1;
    if (job.sameFile)
        return fail(tr("同一パスにはコピーできません: %1").arg(PathText::shown(job.source)));
    if (job.outcome == SmallJob::Outcome::Big || job.outcome == SmallJob::Outcome::Discarded) {
        // Over one chunk (or not begun): the walk copies it itself, from
        // its decision on, with its checks between chunks.
        job.dropPartial();
        job.claim.release();
        return copyFileBytes(job.source, job.target, knownAbsent, &at);
    }
    const FileResult decided = applyDecision(job.source, job.decision);
    if (decided != FileResult::Committed)
        return decided;
    auto dropPartial = [&]() { job.dropPartial(); };
    switch (job.outcome) {
    case SmallJob::Outcome::SourceOpenFailed:
        dropPartial();
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(job.source), errnoText(job.err)));
    case SmallJob::Outcome::Special:
        dropPartial();
        m_ctx.emitLog(QStringLiteral("[Transfer] skip special file file=%1").arg(PathText::fileName(job.source)));
        return FileResult::LeftOut;
    case SmallJob::Outcome::PartialOpenFailed:
        return fail(tr("コピー先を開けません: %1 (%2)").arg(PathText::shown(job.partial), errnoText(job.err)));
    default:
        break;
    }
    const qint64 total = qint64(job.atOpen.st_size);
    m_lastFileSize = total;
    m_ctx.notifyCopyBytes(0, total, job.source, QString());
    if (job.outcome == SmallJob::Outcome::CopyFailed) {
        dropPartial();
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(job.source), job.reason));
    }
    if (job.outcome == SmallJob::Outcome::Changed) {
        dropPartial();
        return skipChanged(job.source, job.atOpen, job.atEnd);
    }
    const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
    if (abort != CopyOperation::Abort::None) {
        dropPartial();
        return abortResult(abort);
    }
    if (job.written != total) {
        dropPartial();
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)")
                        .arg(PathText::shown(job.source), tr("読み取ったサイズ %1 が元のサイズ %2 と一致しません")
                                                     .arg(job.written)
                                                     .arg(total)));
    }
    QString commitError;
    if (job.unnamed) {
        if (!commitUnnamed(job, &commitError))
            return fail(commitError);
    } else if (!TransferConflictResolver::commitOwnPartialAt(job.destinationDir, job.partialName, job.finalName,
                                                             job.partial, job.decision.finalPath, &commitError,
                                                             m_replacing)) {
        return fail(commitError);
    }
    job.partialCreated = false;
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, job.source, QString());
    noteCommitted(job.source);
    return FileResult::Committed;
}

bool Copier::commitUnnamed(SmallJob &job, QString *error)
{
    char fdPath[40];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", job.partialFd);
    // linkat never replaces: a name taken meanwhile fails with EEXIST.
    const int err = ::linkat(AT_FDCWD, fdPath, job.destinationDir, job.finalName.constData(), AT_SYMLINK_FOLLOW) == 0
                        ? 0
                        : errno;
    if (err != 0) {
        job.dropPartial();
        if (err == EEXIST && TransferCommon::isRealDirectory(job.decision.finalPath))
            TransferCommon::setError(error, TransferConflictResolver::tr("既存ファイルを退避できません: %1")
                                                .arg(PathText::shown(job.decision.finalPath)));
        else if (err == EEXIST)
            TransferCommon::setError(
                error, TransferConflictResolver::tr("コピー中に同じ名前の項目が作成されたため上書きしませんでした: %1")
                           .arg(PathText::shown(job.decision.finalPath)));
        else
            TransferCommon::setError(error, TransferConflictResolver::tr("コピー完了後のファイル名変更に失敗しました: %1")
                                                .arg(PathText::shown(job.decision.finalPath)));
        return false;
    }
    const int fd = job.partialFd;
    job.partialFd = -1;
    if (::close(fd) != 0) {
        // A late write error: the name just given is ours, take it back.
        const int closeErr = errno;
        ::unlinkat(job.destinationDir, job.finalName.constData(), 0);
        TransferCommon::setError(error, tr("ファイルのコピーに失敗しました: %1 (%2)")
                                            .arg(PathText::shown(job.source), errnoText(closeErr)));
        return false;
    }
    return true;
}

FileResult Copier::skipChanged(const QString &source, const struct stat &atOpen, const struct stat &now)
{
    m_ctx.lastSkipReason = TransferSkipReason::SourceChanged;
    TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
    m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), snapshotOf(atOpen), snapshotOf(now),
                                               TransferSkipReason::SourceChanged));
    return FileResult::Skipped;
}

int Copier::openPartial(const QString &partial, const QString &finalPath, bool knownAbsent, mode_t mode, int *err,
                        const At *at)
{
    const int dir = at ? at->destinationDir : AT_FDCWD;
    const QByteArray encoded = NativePath::encode(at ? PathText::fileName(partial) : partial);
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
    int fd = ::openat(dir, encoded.constData(), flags, mode);
    if (fd >= 0)
        return fd;
    *err = errno;
    if (*err == EEXIST) {
        // A leftover of this run (its name carries the run's id).
        TransferCommon::deletePath(partial);
    } else if (*err == ENOENT && !knownAbsent) {
        const QString parent = parentOf(finalPath);
        if (!TransferCommon::makePath(parent)) {
            *err = -1;
            fail(tr("コピー先フォルダを作成できません: %1").arg(PathText::shown(parent)));
            return -1;
        }
    } else {
        return -1;
    }
    fd = ::openat(dir, encoded.constData(), flags, mode);
    if (fd < 0)
        *err = errno;
    return fd;
}

FileResult Copier::copyFileBytes(const QString &source, const QString &destination, bool knownAbsent, const At *at)
{
    m_lastFileSize = -1;
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error))
        return FileResult::Skipped;
    if (!knownAbsent && (PathKey::equal(source, destination) || sameFile(source, destination)))
        return fail(tr("同一パスにはコピーできません: %1").arg(PathText::shown(source)));
    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    const FileResult decided = decide(source, destination, &claim, &finalPath, knownAbsent);
    if (decided != FileResult::Committed)
        return decided;
    const QString partial = partialPathOf(finalPath);

    // Never follows a link and never waits on a pipe: a source swapped for
    // one after the listing is refused, not opened for reading.
    FdCloser in(::openat(at ? at->sourceDir : AT_FDCWD, NativePath::encode(at ? at->name : source).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(source), errnoText(errno)));
    // The one stat of the open source: its kind, its size and its time.
    struct stat atOpen;
    if (::fstat(in.get(), &atOpen) != 0)
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(source), errnoText(errno)));
    if (!S_ISREG(atOpen.st_mode)) {
        if (m_folderDepth > 0) {
            m_ctx.emitLog(QStringLiteral("[Transfer] skip special file file=%1").arg(PathText::fileName(source)));
            return FileResult::LeftOut;
        }
        return refuseSpecial(source);
    }
    const qint64 sizeAtOpen = qint64(atOpen.st_size);
    m_lastFileSize = sizeAtOpen;
    if (m_ctx.validateSource) {
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        const SourceValidation v = SourceMetadataGuard::validateSnapshot(planned, snapshotOf(atOpen));
        if (v.reason != TransferSkipReason::None || sizeAtOpen != m_ctx.plannedSize) {
            const TransferSkipReason reason =
                v.reason != TransferSkipReason::None ? v.reason : TransferSkipReason::SourceChanged;
            m_ctx.lastSkipReason = reason;
            TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(reason));
            m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), planned, v.current, reason));
            return FileResult::Skipped;
        }
    }

    int openError = 0;
    FdCloser out(openPartial(partial, finalPath, knownAbsent, 0666, &openError, at));
    if (out.get() < 0) {
        if (openError == -1)
            return FileResult::Failed; // the message is set
        return fail(tr("コピー先を開けません: %1 (%2)").arg(PathText::shown(partial), errnoText(openError)));
    }

    // For a regular file the size of the open file is what byteSizeForPath
    // would report.
    const qint64 total = sizeAtOpen;
    m_ctx.notifyCopyBytes(0, total, source, QString());

    auto dropPartial = [&]() {
        in.reset();
        out.reset();
        TransferCommon::deletePath(partial);
    };

    // A large file is read front to back: a wider read-ahead helps a cold disk.
    if (sizeAtOpen > CopyOperation::kChunkBytes)
        ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    ChunkPump pump(in.get(), out.get(), sizeAtOpen);
    qint64 written = 0;
    for (;;) {
        const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
        if (abort != CopyOperation::Abort::None) {
            dropPartial();
            return abortResult(abort);
        }
        QString reason;
        const qint64 n = pump.next(CopyOperation::kChunkBytes, &reason);
        if (n < 0) {
            dropPartial();
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
        }
        if (n == 0)
            break;
        written += n;
        // The last chunk's report is the one after the commit.
        if (written < total)
            m_ctx.notifyCopyBytes(written, total, source, QString());
    }

    if (m_ctx.afterReadHook)
        m_ctx.afterReadHook(source);
    // Did the source change while it was read? The open file answers.
    struct stat atEnd = atOpen;
    const bool changed = ::fstat(in.get(), &atEnd) != 0 || !sameContentStamp(atOpen, atEnd);
    if (changed && (m_folderDepth > 0 || m_ctx.validateSource)) {
        dropPartial();
        // A planned file reports against its plan when that shows the change.
        if (m_ctx.validateSource && !CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error))
            return FileResult::Skipped;
        return skipChanged(source, atOpen, atEnd);
    }

    if (isMove()) {
        // A move keeps the file as it was, its modification time included
        // (as a rename would); the access time is left to the system.
        const struct timespec times[2] = {{0, UTIME_OMIT}, atOpen.st_mtim};
        ::futimens(out.get(), times);
        if (m_folderDepth == 0) {
            // A single file is made durable here; a tree is synced by the move once.
            if (!m_ctx.durabilityStep(Step::SyncFile, finalPath) || ::fsync(out.get()) != 0) {
                const QString reason = errnoText(errno);
                dropPartial();
                return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
            }
        }
    }
    in.reset();
    if (!out.reset()) {
        const QString reason = errnoText(errno);
        TransferCommon::deletePath(partial);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
    }
    const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
    if (abort != CopyOperation::Abort::None) {
        TransferCommon::deletePath(partial);
        return abortResult(abort);
    }
    // A planned source that changed while it was read is a skip, not an error.
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error)) {
        TransferCommon::deletePath(partial);
        return FileResult::Skipped;
    }
    // A read that ended early (a truncated or failing source) or ran past the
    // size seen at open is not a complete copy, whatever the reads said.
    if (written != sizeAtOpen || changed) {
        TransferCommon::deletePath(partial);
        const qint64 seen = written != sizeAtOpen ? written : qint64(atEnd.st_size);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)")
                        .arg(PathText::shown(source), tr("読み取ったサイズ %1 が元のサイズ %2 と一致しません")
                                                 .arg(seen)
                                                 .arg(sizeAtOpen)));
    }
    QString commitError;
    if (!TransferConflictResolver::commitOwnPartial(partial, finalPath, &commitError, m_replacing,
                                                    at ? at->destinationDir : AT_FDCWD))
        return fail(commitError);
    if (isMove() && m_folderDepth == 0) {
        const QString folder = parentOf(finalPath);
        if (!m_ctx.durabilityStep(Step::SyncFolder, folder) || !syncFolder(folder))
            return fail(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(finalPath)));
        m_copied->synced = true;
    }
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, source, QString());
    noteCommitted(source);
    return FileResult::Committed;
}

FileResult Copier::copyLink(const QString &source, const QString &destination, bool knownAbsent)
{
    m_lastFileSize = 0;
    // The link's own text, relative targets included, as cp -a keeps it.
    const QByteArray encodedSource = NativePath::encode(source);
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(encodedSource.constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(source), errnoText(errno)));
    target.truncate(length);

    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    const FileResult decided = decide(source, destination, &claim, &finalPath, knownAbsent);
    if (decided != FileResult::Committed)
        return decided;
    const QString partial = partialPathOf(finalPath);
    const QByteArray encodedPartial = NativePath::encode(partial);
    int rc = ::symlink(target.constData(), encodedPartial.constData());
    if (rc != 0 && errno == EEXIST) {
        TransferCommon::deletePath(partial);
        rc = ::symlink(target.constData(), encodedPartial.constData());
    } else if (rc != 0 && errno == ENOENT && !knownAbsent) {
        const QString parent = parentOf(finalPath);
        if (!TransferCommon::makePath(parent))
            return fail(tr("コピー先フォルダを作成できません: %1").arg(PathText::shown(parent)));
        rc = ::symlink(target.constData(), encodedPartial.constData());
    }
    if (rc != 0)
        return fail(tr("コピー先を開けません: %1 (%2)").arg(PathText::shown(partial), errnoText(errno)));
    if (isMove()) {
        struct stat st;
        if (::lstat(encodedSource.constData(), &st) == 0) {
            const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            ::utimensat(AT_FDCWD, encodedPartial.constData(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    QString commitError;
    if (!TransferConflictResolver::commitOwnPartial(partial, finalPath, &commitError, m_replacing))
        return fail(commitError);
    if (isMove() && m_folderDepth == 0) {
        const QString folder = parentOf(finalPath);
        if (!m_ctx.durabilityStep(Step::SyncFolder, folder) || !syncFolder(folder))
            return fail(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(finalPath)));
        m_copied->synced = true;
    }
    m_ctx.pendingNotice.clear();
    noteCommitted(source);
    return FileResult::Committed;
}

FileResult Copier::copyDirectoryRecursively(const QString &source, const QString &destination, bool parentCreated)
{
    // Opened once: its listing, its time and the entries' opens all go
    // through this descriptor. A link in the folder's place is not followed.
    FdCloser sourceDir(::open(NativePath::encode(source).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sourceStat;
    if (sourceDir.get() < 0 || ::fstat(sourceDir.get(), &sourceStat) != 0)
        return fail(tr("コピー元フォルダが存在しません: %1").arg(PathText::shown(source)));
    // A folder made here is empty: its files need no existence tests.
    bool created = false;
    if (parentCreated)
        created = ::mkdir(NativePath::encode(destination).constData(), 0777) == 0;
    else
        TransferCommon::makePath(destination, &created);
    // A link or a file in the folder's place is not entered: writing through
    // a link would put files outside the destination tree (O_NOFOLLOW).
    FdCloser destinationDir(
        ::open(NativePath::encode(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (destinationDir.get() < 0)
        return fail(tr("コピー先フォルダを作成できません: %1").arg(PathText::shown(destination)));

    // Hidden entries are left out, as the listing always did. Links (broken
    // ones too) are copied as links; pipes, sockets and devices are never
    // opened. readdir keeps names that are not valid UTF-8.
    QList<TransferCommon::ListedEntry> entries;
    int listError = 0;
    if (!TransferCommon::listFolder(sourceDir.get(), false, &entries, &listError))
        return fail(tr("コピー元フォルダを読み取れません: %1 (%2)").arg(PathText::shown(source), errnoText(listError)));
    At at;
    at.sourceDir = sourceDir.get();
    at.destinationDir = destinationDir.get();
    std::sort(entries.begin(), entries.end(), [](const TransferCommon::ListedEntry &a, const TransferCommon::ListedEntry &b) {
        const bool aDir = a.kind == EntryKind::Directory;
        const bool bDir = b.kind == EntryKind::Directory;
        if (aDir != bDir)
            return aDir;
        return a.name < b.name;
    });
    if (m_copied)
        m_copied->folders.append(source);

    ++m_folderDepth;
    const auto leave = qScopeGuard([this] { --m_folderDepth; });

    // Small files are read and written ahead by helper threads, a bounded
    // window of them; decisions, commits, reports, skips and stops still
    // happen here, one file after the other in the walk's order.
    qsizetype fileCount = 0;
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries))
        fileCount += entry.kind == EntryKind::File ? 1 : 0;
    const int poolThreads = g_poolThreads.load(std::memory_order_relaxed);
    const bool pooled = fileCount >= kPoolMinFiles && (m_pool || poolThreads > 0);
    if (pooled && !m_pool)
        m_pool = std::make_unique<SmallFilePool>(poolThreads);
    std::deque<std::shared_ptr<SmallJob>> window;
    const auto dropWindow = qScopeGuard([&] { discardJobs(window); });
    qsizetype nextJob = 0; // next entry that may get a job

    for (qsizetype index = 0; index < entries.size(); ++index) {
        const TransferCommon::ListedEntry &entry = entries.at(index);
        const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
        if (abort != CopyOperation::Abort::None)
            return abortResult(abort);
        // Folders come first and are walked before any file of this folder
        // is read ahead, so no partial file waits here during a deep walk.
        if (pooled && entry.kind != EntryKind::Directory) {
            nextJob = std::max(nextJob, index);
            // Refilled in batches, so the helpers are woken once per batch.
            const bool refill = window.empty() || qsizetype(window.size()) <= kPoolWindow / 2;
            std::vector<std::shared_ptr<SmallJob>> batch;
            while (refill && nextJob < entries.size() && qsizetype(window.size()) < kPoolWindow) {
                const TransferCommon::ListedEntry &ahead = entries.at(nextJob);
                if (ahead.kind == EntryKind::File) {
                    At aheadAt = at;
                    aheadAt.name = ahead.name;
                    window.push_back(prepareJob(PathText::childPath(source, ahead.name), PathText::childPath(destination, ahead.name),
                                                created, aheadAt));
                    if (window.back()->state.load() == 0)
                        batch.push_back(window.back());
                }
                ++nextJob;
            }
            m_pool->publish(batch);
        }
        const bool fromWindow = pooled && entry.kind == EntryKind::File;
        const QString target = fromWindow ? QString() : PathText::childPath(destination, entry.name);
        const QString entryPath = fromWindow ? window.front()->source : PathText::childPath(source, entry.name);
        FileResult r;
        switch (entry.kind) {
        case EntryKind::Directory:
            r = copyDirectoryRecursively(entryPath, target, created);
            if (r != FileResult::Committed)
                return r;
            continue;
        case EntryKind::Link:
            r = copyLink(entryPath, target, created);
            break;
        case EntryKind::File:
            at.name = entry.name;
            if (pooled) {
                const std::shared_ptr<SmallJob> job = std::move(window.front());
                window.pop_front();
                m_pool->finish(job.get(), window);
                r = finishJob(*job, created, at);
                job->claim.release();
            } else {
                r = copyFileBytes(entryPath, target, created, &at);
            }
            break;
        default:
            r = FileResult::LeftOut;
            m_ctx.emitLog(QStringLiteral("[Transfer] skip special file file=%1").arg(entry.name));
            break;
        }
        qint64 entrySize = m_lastFileSize;
        if (r == FileResult::LeftOut) {
            ++m_ctx.skippedSpecial;
            TransferCommon::setError(m_error, QString());
            continue;
        }
        if (r == FileResult::Skipped) {
            if (entrySize < 0) {
                struct stat st;
                entrySize = ::lstat(NativePath::encode(entryPath).constData(), &st) == 0 && S_ISREG(st.st_mode)
                                ? qint64(st.st_size)
                                : 0;
            }
            switch (m_ctx.lastSkipReason) {
            case TransferSkipReason::SourceChanged:
                ++m_ctx.skippedChanged;
                break;
            case TransferSkipReason::SourceMissing:
                ++m_ctx.skippedMissing;
                break;
            case TransferSkipReason::DestinationExists:
                ++m_ctx.skippedExisting;
                break;
            case TransferSkipReason::None:
                return FileResult::Failed;
            }
            m_ctx.lastSkipReason = TransferSkipReason::None;
            m_ctx.skippedBytes += entrySize;
            TransferCommon::setError(m_error, QString());
        } else if (r != FileResult::Committed) {
            return r;
        }
        // Overall progress moves forward file by file inside the folder.
        m_ctx.completedBytes += std::max<qint64>(entrySize, 0);
    }
    if (isMove() && created) {
        // After its entries: adding them changed the new folder's time.
        const struct timespec times[2] = {{0, UTIME_OMIT}, sourceStat.st_mtim};
        ::futimens(destinationDir.get(), times);
    }
    return FileResult::Committed;
}

} // namespace

void CopyOperation::setFolderHelperThreads(int count)
{
    g_poolThreads.store(std::clamp(count, 0, 8));
}

int CopyOperation::folderHelperThreads()
{
    return g_poolThreads.load();
}

CopyOperation::Abort CopyOperation::checkAbort(const TransferOperationContext &context, QString *error)
{
    if (context.isCancelRequested()) {
        TransferCommon::setError(error, tr("緊急停止されました。"));
        return Abort::Stop;
    }
    if (context.isSkipRequested()) {
        TransferCommon::setError(error, tr("ファイルをスキップしました。"));
        return Abort::Skip;
    }
    return Abort::None;
}

bool CopyOperation::rejectIfSourceChanged(TransferOperationContext &context, const QString &source, QString *error)
{
    context.lastSkipReason = TransferSkipReason::None;
    if (!context.validateSource || TransferCommon::isRealDirectory(source))
        return true;
    const SourceMetadataSnapshot planned =
        SourceMetadataGuard::fromPlanned(context.plannedSize, context.plannedMtimeMs, context.plannedMtimeKnown);
    const SourceValidation v = SourceMetadataGuard::validatePath(planned, source);
    if (v.reason == TransferSkipReason::None)
        return true;
    context.lastSkipReason = v.reason;
    TransferCommon::setError(error, SourceMetadataGuard::userMessage(v.reason));
    context.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), planned, v.current, v.reason));
    return false;
}

bool CopyOperation::isSameOrBelow(const QString &destination, const QString &folder)
{
    return PathKey::isSameOrInside(destination, folder)
        || PathKey::isSameOrInside(MountTable::resolvedPath(destination), MountTable::resolvedPath(folder));
}

bool CopyOperation::runFile(TransferOperationContext &context, const QString &source, const QString &destination,
                            QString *error, CopiedEntries *copied)
{
    // One lstat decides the way: folder, link, file, or a special file that
    // is refused without being opened.
    const EntryKind kind = source.isEmpty() ? EntryKind::None : TransferCommon::entryKind(source);
    if (kind == EntryKind::None) {
        if (context.validateSource) {
            context.lastSkipReason = TransferSkipReason::SourceMissing;
            TransferCommon::setError(error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
        } else {
            TransferCommon::setError(error, tr("コピー元が存在しません: %1").arg(PathText::shown(source)));
        }
        return false;
    }
    Copier copier(context, error, copied);
    FileResult r;
    switch (kind) {
    case EntryKind::Directory: {
        const QString absolute = TransferCommon::absoluteClean(source);
        if (isSameOrBelow(destination, absolute)) {
            TransferCommon::setError(error, PathKey::equal(destination, absolute)
                                ? tr("同一パスにはコピーできません: %1").arg(PathText::shown(source))
                                : tr("フォルダを自身の配下へコピーできません: %1").arg(PathText::shown(source)));
            return false;
        }
        // Per-file advances are for the progress display only; the worker
        // accounts for the whole item when it ends.
        const qint64 completedBefore = context.completedBytes;
        // Planned metadata belongs to single-file items, never to a tree's files.
        const bool validateBefore = context.validateSource;
        context.validateSource = false;
        r = copier.copyDirectoryRecursively(absolute, destination, false);
        context.validateSource = validateBefore;
        context.completedBytes = completedBefore;
        break;
    }
    case EntryKind::Link:
        r = copier.copyLink(source, destination, false);
        break;
    case EntryKind::File:
        r = copier.copyFileBytes(source, destination, false);
        break;
    default:
        r = copier.refuseSpecial(source);
        break;
    }
    return resultIsTrue(r);
}

bool CopyOperation::runToDirectory(TransferOperationContext &context, const QStringList &sources,
                                   const QString &folder, QString *error)
{
    for (const QString &source : sources) {
        const Abort abort = checkAbort(context, error);
        if (abort != Abort::None)
            return abort == Abort::Skip;
        const QString destination = PathText::childPath(QDir::cleanPath(folder), PathText::fileName(QDir::cleanPath(source)));
        context.emitLog(tr("コピー: %1").arg(PathText::shown(source)));
        if (!runFile(context, source, destination, error))
            return false;
    }
    return true;
}
