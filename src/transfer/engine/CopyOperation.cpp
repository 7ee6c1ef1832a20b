#include "transfer/engine/CopyOperation.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "platform/ShareMountMemory.h"
#include "transfer/engine/CopyOperationCopier.h"
#include "transfer/engine/PlacedFileRecord.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using EntryKind = TransferCommon::EntryKind;
using Step = TransferOperationContext::DurabilityStep;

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

// The pool for small files inside folders: helper threads, the window of
// files read ahead, and the least number of files for which it is worth it.
// One helper: a second one costs more in contention than it gains.
std::atomic<int> g_poolThreads{1};
constexpr qsizetype kPoolWindow = 16;
constexpr qsizetype kPoolMinFiles = 4;

} // namespace

namespace CopyOperationDetail {

FileResult Copier::decide(const QString &source, const QString &destination,
                          TransferConflictResolver::DestinationClaim *claim, QString *finalPath, bool knownAbsent)
{
    const TransferConflictDecision d = m_ctx.decideDestination(destination, claim, knownAbsent, source);
    const FileResult r = applyDecision(source, d);
    if (r == FileResult::Committed)
        *finalPath = d.finalPath;
    return r;
}

FileResult Copier::acceptResumedFile(const QString &source, const TransferConflictDecision &d)
{
    // The source as it is now: the move compares its last look with this.
    struct stat st = {};
    const bool sourceSeen = ::lstat(NativePath::encode(source).constData(), &st) == 0;
    if (isMove() && m_folderDepth == 0) {
        // The same durability as after its own copy, before the source goes.
        FdCloser file(::open(NativePath::encode(d.finalPath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const QString folder = PathText::parentPathOrDot(d.finalPath);
        if (file.get() < 0 || !m_ctx.durabilityStep(Step::SyncFile, d.finalPath) || ::fsync(file.get()) != 0
            || !m_ctx.durabilityStep(Step::SyncFolder, folder) || !syncFolder(folder))
            return fail(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(d.finalPath)));
        m_copied->synced = true;
    }
    m_lastFileSize = sourceSeen ? qint64(st.st_size) : 0;
    m_ctx.acceptResumedFile(d);
    noteCommitted(source, d.finalPath, st, false);
    if (m_copied && d.unproven)
        m_copied->files.last().unproven = true;
    return FileResult::AlreadyDone;
}

FileResult Copier::applyDecision(const QString &source, const TransferConflictDecision &d)
{
    if (d.alreadyDone)
        return acceptResumedFile(source, d);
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

void Copier::dropOwnPartial(const QString &partial, const QString &finalPath)
{
    QString reason;
    if (!StrandedPartialStore::removeOrKeep(partial, finalPath, m_ctx.executionId, &reason))
        m_ctx.emitLog(QStringLiteral("[Transfer] partial file kept until its folder answers file=%1 reason=%2")
                          .arg(PathText::shown(partial), reason));
}

FileResult Copier::skipChanged(const QString &source, const struct stat &atOpen, const struct stat &now)
{
    return skipChanged(source, SourceMetadataGuard::fromStat(atOpen), SourceMetadataGuard::fromStat(now));
}

FileResult Copier::skipChanged(const QString &source, const SourceMetadataSnapshot &atOpen,
                               const SourceMetadataSnapshot &now)
{
    m_ctx.lastSkipReason = TransferSkipReason::SourceChanged;
    TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
    m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), atOpen, now, TransferSkipReason::SourceChanged));
    return FileResult::Skipped;
}

FileResult Copier::proveBeforeReplacing(const QString &source, const struct stat &seen, const QString &finalPath,
                                        const SourceMetadataGuard::CopyAt &copy)
{
    SourceMetadataSnapshot current;
    switch (SourceMetadataGuard::lookBeforeRemoval(source, seen, copy, &current)) {
    case SourceMetadataGuard::AtRemoval::Unchanged:
        return FileResult::Committed;
    case SourceMetadataGuard::AtRemoval::Changed:
    case SourceMetadataGuard::AtRemoval::Missing:
        m_ctx.emitLog(QStringLiteral("[Transfer] destination not replaced, its source changed file=%1")
                          .arg(PathText::shown(finalPath)));
        return skipChanged(source, SourceMetadataGuard::fromStat(seen), current);
    case SourceMetadataGuard::AtRemoval::Unknown:
        break;
    }
    return fail(tr("コピー元を確認できないため、コピー先のファイルを置き換えませんでした: %1").arg(PathText::shown(finalPath)));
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
        const QString parent = PathText::parentPathOrDot(finalPath);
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
    // A single file's task looked at it right before: that look is checked
    // against the plan here, and the open file again below.
    const TransferOperationContext::KnownSource *known =
        m_folderDepth == 0 ? m_ctx.known(source) : nullptr;
    if (known && known->kind != EntryKind::File)
        known = nullptr;
    if (!CopyOperation::rejectIfKnownSourceChanged(m_ctx, source, m_error))
        return FileResult::Skipped;
    if (!knownAbsent
        && (PathKey::equal(source, destination)
            || (known ? sameFileAs(known->device, known->inode, destination) : sameFile(source, destination))))
        return fail(tr("同一パスにはコピーできません: %1").arg(PathText::shown(source)));
    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    const FileResult decided = decide(source, destination, &claim, &finalPath, knownAbsent);
    if (decided != FileResult::Committed)
        return decided == FileResult::AlreadyDone ? FileResult::Committed : decided;
    const QString partial = partialPathOf(finalPath);

    // Never follows a link and never waits on a pipe: a source swapped for
    // one after the listing is refused, not opened for reading.
    FdCloser in(::openat(at ? at->sourceDir : AT_FDCWD, NativePath::encode(at ? at->name : source).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) {
        const int openErrno = errno;
        // Gone since the task's look: a missing planned source, as that
        // look would have called it.
        if (openErrno == ENOENT && known && m_ctx.validateSource) {
            m_ctx.lastSkipReason = TransferSkipReason::SourceMissing;
            TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
            return FileResult::Skipped;
        }
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(source), errnoText(openErrno)));
    }
    // Each call of the copy that returns tells the guard that the share
    // answers: one serving the copy and other calls in turn is busy, not gone.
    const QString sourceShare = ShareCallGuard::shareOf(source);
    ShareCallGuard::noteAnswer(sourceShare);
    // The one stat of the open source: its kind, its size and its time.
    struct stat atOpen;
    if (!TransferCommon::fstatAtOpen(in.get(), source, &atOpen))
        return fail(tr("コピー元を開けません: %1 (%2)").arg(PathText::shown(source), errnoText(errno)));
    if (!S_ISREG(atOpen.st_mode)) {
        if (m_folderDepth > 0) {
            m_ctx.emitLog(QStringLiteral("[Transfer] skip special file file=%1").arg(PathText::fileName(source)));
            return FileResult::LeftOut;
        }
        return refuseSpecial(source);
    }
    // Another file than the one the task looked at: the test for the
    // destination being the source itself is made again with this one.
    if (known && (quint64(atOpen.st_dev) != known->device || quint64(atOpen.st_ino) != known->inode)
        && sameFileAs(quint64(atOpen.st_dev), quint64(atOpen.st_ino), destination))
        return fail(tr("同一パスにはコピーできません: %1").arg(PathText::shown(source)));
    const qint64 sizeAtOpen = qint64(atOpen.st_size);
    m_lastFileSize = sizeAtOpen;
    if (m_ctx.validateSource) {
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        const SourceValidation v = SourceMetadataGuard::validateSnapshot(planned, SourceMetadataGuard::fromStat(atOpen));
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
    // So do the calls to the destination's share: a copy's writes that
    // return are a share answering, whoever else waits on it.
    const QString destinationShare = ShareCallGuard::shareOf(finalPath);
    ShareCallGuard::noteAnswer(destinationShare);
    // A chunk is one call here but many requests of the share, each of
    // which returns: the guard sees them by this thread waking, as it does
    // for a share's own thread.
    const ShareCallGuard::ThreadWatch watchingSource(sourceShare);
    const ShareCallGuard::ThreadWatch watchingDestination(destinationShare == sourceShare ? QString()
                                                                                          : destinationShare);

    // For a regular file the size of the open file is what byteSizeForPath
    // would report.
    const qint64 total = sizeAtOpen;
    m_ctx.notifyCopyBytes(0, total, source, QString());

    auto dropPartial = [&]() {
        in.reset();
        out.reset();
        dropOwnPartial(partial, finalPath);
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
        // The disk reads the next chunk while this one is copied: from a
        // cold disk the reads no longer wait for the copy in between.
        if (sizeAtOpen > CopyOperation::kChunkBytes && written + CopyOperation::kChunkBytes < sizeAtOpen)
            ::posix_fadvise(in.get(), written + CopyOperation::kChunkBytes, CopyOperation::kChunkBytes,
                            POSIX_FADV_WILLNEED);
        QString reason;
        const qint64 n = pump.next(CopyOperation::kChunkBytes, &reason);
        if (n < 0) {
            dropPartial();
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
        }
        ShareCallGuard::noteAnswer(sourceShare);
        ShareCallGuard::noteAnswer(destinationShare);
        if (n == 0)
            break;
        written += n;
        if (m_ctx.afterChunkHook)
            m_ctx.afterChunkHook(source, written);
        // The last chunk's report is the one after the commit.
        if (written < total)
            m_ctx.notifyCopyBytes(written, total, source, QString());
    }

    if (m_ctx.afterReadHook)
        m_ctx.afterReadHook(source);
    // Did the source change while it was read? The open file answers.
    struct stat atEnd = atOpen;
    const bool statedAtEnd = ::fstat(in.get(), &atEnd) == 0;
    if (statedAtEnd)
        ShareCallGuard::noteAnswer(sourceShare);
    // A copy of bytes read while the file changed is no copy of any one
    // version of it: skipped as changed, wherever it was asked for.
    if (!statedAtEnd || !SourceMetadataGuard::sameFileAsRead(atOpen, atEnd)) {
        dropPartial();
        // A planned file reports against its plan when that shows the change.
        if (m_ctx.validateSource && !CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error))
            return FileResult::Skipped;
        return skipChanged(source, atOpen, atEnd);
    }

    // A move keeps the file as it was, its modification time included (as
    // a rename would); a copy is a new file of now.
    if (isMove() && !TransferCommon::keepTimes(out.get(), QByteArray(), atOpen))
        noteTimeNotKept(finalPath);
    // A single moved file is made durable here (a tree is synced by the move
    // once), and so is every copy that will replace a file at its
    // destination: the old file goes only for a copy on the disk.
    if ((isMove() && m_folderDepth == 0) || m_replacing) {
        if (!m_ctx.durabilityStep(Step::SyncFile, finalPath) || ::fsync(out.get()) != 0) {
            const QString reason = errnoText(errno);
            dropPartial();
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
        }
    }
    // What this copy is (the file the rename will put in place), for the
    // record of a single file that is worth one and of a folder's moved file.
    struct stat made = {};
    const bool recordPlacement = m_folderDepth == 0 && m_ctx.recordsSingleFile(sizeAtOpen)
        && ::fstat(out.get(), &made) == 0;
    const bool queuePlacement =
        m_folderDepth > 0 && isMove() && m_ctx.notePlacements && ::fstat(out.get(), &made) == 0;
    in.reset();
    ShareCallGuard::noteAnswer(sourceShare);
    if (!out.reset()) {
        const QString reason = errnoText(errno);
        dropOwnPartial(partial, finalPath);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(PathText::shown(source), reason));
    }
    ShareCallGuard::noteAnswer(destinationShare);
    const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
    if (abort != CopyOperation::Abort::None) {
        dropOwnPartial(partial, finalPath);
        return abortResult(abort);
    }
    // A planned source that changed while it was read is a skip, not an error.
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error)) {
        dropOwnPartial(partial, finalPath);
        return FileResult::Skipped;
    }
    // Checked against its plan; the move still looks at it once more, right
    // before it deletes it, once the copy is durable.
    if (m_copied && m_folderDepth == 0 && m_ctx.validateSource)
        m_copied->sourceCheckedAfterCopy = true;
    // A read that ended early (a truncated or failing source) or ran past the
    // size seen at open is not a complete copy, whatever the reads said.
    if (written != sizeAtOpen) {
        dropOwnPartial(partial, finalPath);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)")
                        .arg(PathText::shown(source), tr("読み取ったサイズ %1 が元のサイズ %2 と一致しません")
                                                 .arg(written)
                                                 .arg(sizeAtOpen)));
    }
    if (isMove() && m_folderDepth == 0 && !m_ctx.durabilityStep(Step::CommitFile, finalPath)) {
        dropOwnPartial(partial, finalPath);
        return fail(TransferConflictResolver::tr("コピー完了後のファイル名変更に失敗しました: %1")
                        .arg(PathText::shown(finalPath)));
    }
    if (m_replacing) {
        // The partial file is the copy whose bytes the source's must match.
        SourceMetadataGuard::CopyAt copy;
        copy.folder = at ? at->destinationDir : AT_FDCWD;
        copy.name = NativePath::encode(at ? PathText::fileName(partial) : partial);
        const FileResult proven = proveBeforeReplacing(source, atOpen, finalPath, copy);
        if (proven != FileResult::Committed) {
            dropOwnPartial(partial, finalPath);
            return proven;
        }
    }
    // Written down before the rename: a kill right after it leaves a file
    // under its final name that the next start knows as this run's own.
    if (recordPlacement)
        m_ctx.notePlacements({PlacedFileRecord::of(TransferCommon::absoluteClean(source),
                                                   TransferCommon::absoluteClean(finalPath), isMove(), made, atEnd)});
    QString commitError;
    if (!TransferConflictResolver::commitOwnPartial(partial, finalPath, &commitError, m_replacing,
                                                    at ? at->destinationDir : AT_FDCWD))
        return fail(commitError);
    // A folder's file is recorded once it is under its name, in a batch.
    if (queuePlacement)
        m_ctx.queuePlacement(PlacedFileRecord::of(TransferCommon::absoluteClean(source),
                                                  TransferCommon::absoluteClean(finalPath), true, made, atEnd));
    if (m_folderDepth == 0 && m_ctx.afterPlacedHook)
        m_ctx.afterPlacedHook(finalPath);
    if (isMove() && m_folderDepth == 0) {
        const QString folder = PathText::parentPathOrDot(finalPath);
        if (!m_ctx.durabilityStep(Step::SyncFolder, folder) || !syncFolder(folder))
            return fail(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(finalPath)));
        m_copied->synced = true;
    }
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, source, QString());
    // What the copy read: the open file's stat before its bytes, the same
    // as after them.
    noteCommitted(source, finalPath, atOpen);
    return FileResult::Committed;
}

FileResult Copier::copyLink(const QString &source, const QString &destination, bool knownAbsent)
{
    m_lastFileSize = 0;
    // The link's own text, relative targets included, as cp -a keeps it.
    const QByteArray encodedSource = NativePath::encode(source);
    // The link as it is before its text is read: a move takes its time from
    // here and compares its last look before the delete with it.
    struct stat seen = {};
    const bool linkSeen = ::lstat(encodedSource.constData(), &seen) == 0;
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
        const QString parent = PathText::parentPathOrDot(finalPath);
        if (!TransferCommon::makePath(parent))
            return fail(tr("コピー先フォルダを作成できません: %1").arg(PathText::shown(parent)));
        rc = ::symlink(target.constData(), encodedPartial.constData());
    }
    if (rc != 0)
        return fail(tr("コピー先を開けません: %1 (%2)").arg(PathText::shown(partial), errnoText(errno)));
    if (isMove() && linkSeen && !TransferCommon::keepTimes(-1, encodedPartial, seen))
        noteTimeNotKept(finalPath);
    if (m_replacing) {
        const FileResult proven = linkSeen ? proveBeforeReplacing(source, seen, finalPath, {})
                                           : fail(tr("コピー元を確認できないため、コピー先のファイルを置き換えませんでした: %1")
                                                      .arg(PathText::shown(finalPath)));
        if (proven != FileResult::Committed) {
            TransferCommon::deletePath(partial);
            return proven;
        }
    }
    QString commitError;
    if (!TransferConflictResolver::commitOwnPartial(partial, finalPath, &commitError, m_replacing))
        return fail(commitError);
    if (isMove() && m_folderDepth == 0) {
        const QString folder = PathText::parentPathOrDot(finalPath);
        if (!m_ctx.durabilityStep(Step::SyncFolder, folder) || !syncFolder(folder))
            return fail(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(finalPath)));
        m_copied->synced = true;
    }
    m_ctx.pendingNotice.clear();
    noteCommitted(source, finalPath, seen);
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
                // The window is refilled before it runs dry: empty, this is
                // the folder's last file.
                r = finishJob(*job, created, at, !window.empty());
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
        if (!TransferCommon::keepTimes(destinationDir.get(), QByteArray(), sourceStat))
            noteTimeNotKept(destination);
    }
    return FileResult::Committed;
}

} // namespace CopyOperationDetail


void CopyOperation::setDescriptorLinks(bool allowed)
{
    CopyOperationDetail::setDescriptorLinks(allowed);
}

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

namespace {

// current against the plan of the context's source; false, with the reason
// recorded and logged, when it changed.
bool rejectIfNotAsPlanned(TransferOperationContext &context, const QString &source,
                          const SourceMetadataSnapshot &current, QString *error)
{
    const SourceMetadataSnapshot planned =
        SourceMetadataGuard::fromPlanned(context.plannedSize, context.plannedMtimeMs, context.plannedMtimeKnown);
    const SourceValidation v = SourceMetadataGuard::validateSnapshot(planned, current);
    if (v.reason == TransferSkipReason::None)
        return true;
    context.lastSkipReason = v.reason;
    TransferCommon::setError(error, SourceMetadataGuard::userMessage(v.reason));
    context.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), planned, v.current, v.reason));
    return false;
}

} // namespace

bool CopyOperation::rejectIfSourceChanged(TransferOperationContext &context, const QString &source, QString *error)
{
    context.lastSkipReason = TransferSkipReason::None;
    if (!context.validateSource)
        return true;
    // One look at the source where it is not a link: whether it is a folder,
    // and its size and time.
    bool realFolder = false;
    const SourceMetadataSnapshot current = SourceMetadataGuard::fromLocalEntry(source, &realFolder);
    if (current.exists)
        ShareCallGuard::noteAnswer(ShareCallGuard::shareOf(source));
    return realFolder || rejectIfNotAsPlanned(context, source, current, error);
}

bool CopyOperation::rejectIfKnownSourceChanged(TransferOperationContext &context, const QString &source,
                                               QString *error)
{
    const TransferOperationContext::KnownSource *known = context.known(source);
    if (!known || known->kind != EntryKind::File)
        return rejectIfSourceChanged(context, source, error);
    context.lastSkipReason = TransferSkipReason::None;
    return !context.validateSource || rejectIfNotAsPlanned(context, source, known->metadata, error);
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
    // is refused without being opened (the task's own look, when it had one).
    // The share the destination's folder lies on now is remembered: should
    // it go while the job runs, no file is written into its mount point.
    ShareMountMemory::note(PathText::parentPathOrDot(TransferCommon::absoluteClean(destination)));
    if (!context.destinationWithinReach(destination, error))
        return false;
    const EntryKind kind = source.isEmpty() ? EntryKind::None : context.entryKindOf(source);
    if (kind == EntryKind::None) {
        if (context.validateSource) {
            context.lastSkipReason = TransferSkipReason::SourceMissing;
            TransferCommon::setError(error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
        } else {
            TransferCommon::setError(error, tr("コピー元が存在しません: %1").arg(PathText::shown(source)));
        }
        return false;
    }
    CopyOperationDetail::Copier copier(context, error, copied);
    CopyOperationDetail::FileResult r;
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
    return CopyOperationDetail::resultIsTrue(r);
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
