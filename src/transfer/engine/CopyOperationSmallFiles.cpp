#include "transfer/engine/CopyOperationCopier.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Off once the kernel refused a link by descriptor that /proc then made
// (linkat with AT_EMPTY_PATH needs a capability on older kernels).
std::atomic<bool> g_descriptorLinks{true};

// Gives the unnamed file open as fd the name in dir; 0 or the errno.
// linkat never replaces: a name taken meanwhile fails with EEXIST.
int linkUnnamed(int fd, int dir, const char *name)
{
    int descriptorErr = 0;
    if (g_descriptorLinks.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0)
            return 0;
        descriptorErr = errno;
        if (descriptorErr != ENOENT && descriptorErr != EPERM && descriptorErr != EINVAL)
            return descriptorErr;
    }
    char fdPath[40];
    std::snprintf(fdPath, sizeof fdPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, fdPath, dir, name, AT_SYMLINK_FOLLOW) != 0)
        return errno;
    if (descriptorErr != 0)
        g_descriptorLinks.store(false, std::memory_order_relaxed);
    return 0;
}

// True when path's last segment is name (so its encoded name is name's).
bool endsWithName(const QString &path, const QString &name)
{
    return path.size() > name.size() && path.endsWith(name) && path.at(path.size() - name.size() - 1) == QLatin1Char('/');
}

} // namespace

namespace CopyOperationDetail {

void setDescriptorLinks(bool allowed)
{
    g_descriptorLinks.store(allowed);
}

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
    if (::fstat(in.get(), &job.atEnd) != 0 || !SourceMetadataGuard::sameFileAsRead(job.atOpen, job.atEnd)) {
        job.outcome = SmallJob::Outcome::Changed;
        return;
    }
    if (job.keepTime)
        job.timeNotKept = !TransferCommon::keepTimes(outFd, QByteArray(), job.atOpen);
    if (job.noteMade && ::fstat(outFd, &job.made) != 0)
        job.noteMade = false;
    in.reset();
    if (job.syncBeforeCommit && ::fsync(outFd) != 0) {
        job.reason = errnoText(errno);
        job.outcome = SmallJob::Outcome::CopyFailed;
        return;
    }
    if (!out.reset()) {
        job.reason = errnoText(errno);
        job.outcome = SmallJob::Outcome::CopyFailed;
        return;
    }
    job.outcome = SmallJob::Outcome::Copied;
}

std::shared_ptr<SmallJob> Copier::prepareJob(const QString &source, const QString &target, bool knownAbsent,
                                             const At &at)
{
    auto job = std::make_shared<SmallJob>();
    job->source = source;
    job->target = target;
    job->executionId = m_ctx.executionId;
    if (!knownAbsent && (PathKey::equal(source, target) || sameFile(source, target))) {
        job->sameFile = true;
        job->state.store(2);
        return job;
    }
    job->decision =
        m_ctx.decideDestination(target, &job->claim, knownAbsent, source);
    job->write = !job->decision.failed && !job->decision.skip;
    if (!job->write) {
        job->state.store(2);
        return job;
    }
    job->sourceName = NativePath::encode(at.name);
    job->finalName = endsWithName(job->decision.finalPath, at.name)
                         ? job->sourceName
                         : NativePath::encode(PathText::fileName(job->decision.finalPath));
    job->sourceDir = at.sourceDir;
    job->destinationDir = at.destinationDir;
    job->keepTime = isMove();
    job->noteMade = isMove() && m_folderDepth > 0 && bool(m_ctx.notePlacements);
    job->syncBeforeCommit = job->decision.replacing;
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
    job->partial = partialPathOf(job->decision.finalPath);
    // The usual partial name is the final name and the run's suffix.
    if (job->partial.size() == job->decision.finalPath.size() + m_partialSuffix.size()
        && job->partial.startsWith(job->decision.finalPath)) {
        if (m_partialSuffixBytes.isNull())
            m_partialSuffixBytes = NativePath::encode(m_partialSuffix);
        job->partialName = job->finalName + m_partialSuffixBytes;
    } else {
        job->partialName = NativePath::encode(PathText::fileName(job->partial));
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

FileResult Copier::finishJob(SmallJob &job, bool knownAbsent, At &at, bool moreFollow)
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
        return decided == FileResult::AlreadyDone ? FileResult::Committed : decided;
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
    if (m_replacing) {
        // A replacing copy is always a named partial file: the copy compared.
        const FileResult proven =
            proveBeforeReplacing(job.source, job.atOpen, job.decision.finalPath, {job.destinationDir, job.partialName});
        if (proven != FileResult::Committed) {
            dropPartial();
            return proven;
        }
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
    if (job.timeNotKept)
        noteTimeNotKept(job.decision.finalPath);
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, job.source, QString(), moreFollow);
    if (job.noteMade)
        m_ctx.queuePlacement(PlacedFileRecord::of(TransferCommon::absoluteClean(job.source),
                                                  TransferCommon::absoluteClean(job.decision.finalPath), true, job.made,
                                                  job.atEnd));
    noteCommitted(job.source, job.decision.finalPath, job.atOpen);
    return FileResult::Committed;
}

bool Copier::commitUnnamed(SmallJob &job, QString *error)
{
    const int err = linkUnnamed(job.partialFd, job.destinationDir, job.finalName.constData());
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

} // namespace CopyOperationDetail
