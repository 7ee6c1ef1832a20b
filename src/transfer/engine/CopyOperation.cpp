#include "transfer/engine/CopyOperation.h"

#include "platform/MountTable.h"
#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// True when both paths name one existing file (through links or other spellings).
bool sameFile(const QString &a, const QString &b)
{
    struct stat sa;
    struct stat sb;
    // The destination usually does not exist yet: test it first.
    return ::stat(QFile::encodeName(b).constData(), &sb) == 0 && ::stat(QFile::encodeName(a).constData(), &sa) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Outcome of one file inside the engine: written, skipped by a reason,
// stopped/skipped by the user, or failed.
enum class FileResult {
    Committed,
    Skipped,     // lastSkipReason says why; the copy may go on
    UserSkipped, // skip flag: the outcome is true
    Stopped,
    Failed,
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
            ssize_t n;
            do {
                n = ::copy_file_range(m_in, nullptr, m_out, nullptr, size_t(chunk), 0);
            } while (n < 0 && errno == EINTR);
            if (n > 0)
                return n;
            if (n < 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP
                && errno != EBADF && errno != EPERM) {
                *reason = QString::fromLocal8Bit(std::strerror(errno));
                return -1;
            }
            // An end exactly at the size seen at open is the end. Otherwise
            // (not supported here, or 0 early, as some file systems answer)
            // plain reads decide where the file ends.
            if (n == 0 && m_moved == m_sizeAtOpen)
                return 0;
            m_kernelCopy = false;
        }
        if (m_buffer.isEmpty())
            m_buffer.resize(chunk);
        ssize_t n;
        do {
            n = ::read(m_in, m_buffer.data(), size_t(std::min<qint64>(chunk, m_buffer.size())));
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(m_out, m_buffer.constData() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                *reason = QString::fromLocal8Bit(std::strerror(w < 0 ? errno : ENOSPC));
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
    QByteArray m_buffer;
};

class Copier
{
    Q_DECLARE_TR_FUNCTIONS(CopyOperation)
public:
    Copier(TransferOperationContext &context, QString *error, QStringList *committed)
        : m_ctx(context), m_error(error), m_committed(committed)
    {
    }

    FileResult copyFileBytes(const QString &source, const QString &destination);
    FileResult copyLink(const QString &source, const QString &destination);
    FileResult copyDirectoryRecursively(const QString &source, const QString &destination);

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
    // Decides and claims the destination; Committed means "go on".
    FileResult decide(const QString &source, const QString &destination,
                      TransferConflictResolver::DestinationClaim *claim, QString *finalPath);
    // Creates the parent folder, decides and claims the destination and
    // clears a leftover partial file; Committed means "write to *partial".
    FileResult prepareDestination(const QString &source, const QString &destination,
                                  TransferConflictResolver::DestinationClaim *claim, QString *finalPath,
                                  QString *partial);
    void noteCommitted(const QString &source)
    {
        if (m_committed)
            m_committed->append(source);
    }

    TransferOperationContext &m_ctx;
    QString *m_error;
    QStringList *m_committed;
    // Whether the last decision replaces an existing entry; otherwise the
    // commit must not clobber one that appeared during the copy.
    bool m_replacing = false;
};

FileResult Copier::decide(const QString &source, const QString &destination,
                          TransferConflictResolver::DestinationClaim *claim, QString *finalPath)
{
    const TransferConflictDecision d =
        TransferConflictResolver::resolveFileDestination(destination, m_ctx.conflictPolicy(), claim);
    if (d.failed)
        return fail(d.error);
    if (d.skip) {
        m_ctx.lastSkipReason = d.skipReason;
        TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(d.skipReason));
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        m_ctx.emitLog(SourceMetadataGuard::logLine(QFileInfo(source).fileName(), planned,
                                                   SourceMetadataGuard::fromLocalPath(source), d.skipReason));
        return FileResult::Skipped;
    }
    m_ctx.acceptDecision(d);
    *finalPath = d.finalPath;
    m_replacing = d.replacing;
    return FileResult::Committed;
}

FileResult Copier::prepareDestination(const QString &source, const QString &destination,
                                      TransferConflictResolver::DestinationClaim *claim, QString *finalPath,
                                      QString *partial)
{
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        return fail(tr("コピー先フォルダを作成できません: %1").arg(native(parent)));
    const FileResult decided = decide(source, destination, claim, finalPath);
    if (decided != FileResult::Committed)
        return decided;
    *partial = TransferConflictResolver::partialFilePath(*finalPath, m_ctx.executionId);
    TransferCommon::deletePath(*partial);
    return FileResult::Committed;
}

FileResult Copier::copyFileBytes(const QString &source, const QString &destination)
{
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error))
        return FileResult::Skipped;
    if (PathKey::equal(source, destination) || sameFile(source, destination))
        return fail(tr("同一パスにはコピーできません: %1").arg(native(source)));
    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    QString partial;
    const FileResult prepared = prepareDestination(source, destination, &claim, &finalPath, &partial);
    if (prepared != FileResult::Committed)
        return prepared;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(tr("コピー元を開けません: %1 (%2)").arg(native(source), in.errorString()));
    const qint64 sizeAtOpen = in.size();
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error)
        || (m_ctx.validateSource && sizeAtOpen != m_ctx.plannedSize)) {
        in.close();
        if (m_ctx.validateSource && m_ctx.lastSkipReason == TransferSkipReason::None) {
            m_ctx.lastSkipReason = TransferSkipReason::SourceChanged;
            TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
        }
        return FileResult::Skipped;
    }

    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(tr("コピー先を開けません: %1 (%2)").arg(native(partial), out.errorString()));

    // For a regular file the size of the open file is what byteSizeForPath
    // would report.
    const qint64 total = sizeAtOpen;
    m_ctx.notifyCopyBytes(0, total, source, QString());

    auto dropPartial = [&]() {
        in.close();
        out.close();
        TransferCommon::deletePath(partial);
    };

    ChunkPump pump(in.handle(), out.handle(), sizeAtOpen);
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
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(native(source), reason));
        }
        if (n == 0)
            break;
        written += n;
        m_ctx.notifyCopyBytes(written, total, source, QString());
    }
    in.close();
    const bool flushed = out.flush();
    out.close();
    if (!flushed || out.error() != QFileDevice::NoError) {
        const QString reason = out.errorString();
        TransferCommon::deletePath(partial);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(native(source), reason));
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
    if (written != sizeAtOpen) {
        TransferCommon::deletePath(partial);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)")
                        .arg(native(source), tr("読み取ったサイズ %1 が元のサイズ %2 と一致しません")
                                                 .arg(written)
                                                 .arg(sizeAtOpen)));
    }
    QString commitError;
    if (!TransferConflictResolver::commitPartialReplace(partial, finalPath, &commitError, m_replacing))
        return fail(commitError);
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, source, QString());
    noteCommitted(source);
    return FileResult::Committed;
}

FileResult Copier::copyLink(const QString &source, const QString &destination)
{
    // The link's own text, relative targets included, as cp -a keeps it.
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(source).constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return fail(tr("コピー元を開けません: %1 (%2)").arg(native(source), QString::fromLocal8Bit(std::strerror(errno))));
    target.truncate(length);

    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    QString partial;
    const FileResult prepared = prepareDestination(source, destination, &claim, &finalPath, &partial);
    if (prepared != FileResult::Committed)
        return prepared;
    if (::symlink(target.constData(), QFile::encodeName(partial).constData()) != 0)
        return fail(tr("コピー先を開けません: %1 (%2)").arg(native(partial), QString::fromLocal8Bit(std::strerror(errno))));
    QString commitError;
    if (!TransferConflictResolver::commitPartialReplace(partial, finalPath, &commitError, m_replacing))
        return fail(commitError);
    m_ctx.pendingNotice.clear();
    noteCommitted(source);
    return FileResult::Committed;
}

FileResult Copier::copyDirectoryRecursively(const QString &source, const QString &destination)
{
    if (!TransferCommon::isRealDirectory(source))
        return fail(tr("コピー元フォルダが存在しません: %1").arg(native(source)));
    QDir().mkpath(destination);
    // A link or a file in the folder's place is not entered: writing through
    // a link would put files outside the destination tree.
    if (!TransferCommon::isRealDirectory(destination))
        return fail(tr("コピー先フォルダを作成できません: %1").arg(native(destination)));

    // System entries are listed so that links (broken ones too) are copied
    // as links; other special files (pipes, sockets, devices) are left out.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot | QDir::System, QDir::DirsFirst | QDir::Name);
    for (const QFileInfo &entry : entries) {
        const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
        if (abort != CopyOperation::Abort::None)
            return abortResult(abort);
        const QString target = QDir(destination).filePath(entry.fileName());
        const QString entryPath = entry.absoluteFilePath();
        FileResult r;
        qint64 entrySize = 0;
        if (entry.isSymLink()) {
            r = copyLink(entryPath, target);
        } else if (entry.isDir()) {
            r = copyDirectoryRecursively(entryPath, target);
            if (r != FileResult::Committed)
                return r;
            continue;
        } else if (entry.isFile()) {
            entrySize = std::max<qint64>(entry.size(), 0);
            r = copyFileBytes(entryPath, target);
        } else {
            continue;
        }
        if (r == FileResult::Skipped) {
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
        m_ctx.completedBytes += entrySize;
    }
    return FileResult::Committed;
}

} // namespace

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
    const SourceValidation v = SourceMetadataGuard::validateFile(planned, QFileInfo(source));
    if (v.reason == TransferSkipReason::None)
        return true;
    context.lastSkipReason = v.reason;
    TransferCommon::setError(error, SourceMetadataGuard::userMessage(v.reason));
    context.emitLog(SourceMetadataGuard::logLine(QFileInfo(source).fileName(), planned, v.current, v.reason));
    return false;
}

bool CopyOperation::isSameOrBelow(const QString &destination, const QString &folder)
{
    return PathKey::isSameOrInside(destination, folder)
        || PathKey::isSameOrInside(MountTable::resolvedPath(destination), MountTable::resolvedPath(folder));
}

bool CopyOperation::runFile(TransferOperationContext &context, const QString &source, const QString &destination,
                            QString *error, QStringList *committedSources)
{
    if (!TransferEnvironment::entryVisible(source)) {
        if (context.validateSource) {
            context.lastSkipReason = TransferSkipReason::SourceMissing;
            TransferCommon::setError(error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
        } else {
            TransferCommon::setError(error, tr("コピー元が存在しません: %1").arg(native(source)));
        }
        return false;
    }
    Copier copier(context, error, committedSources);
    FileResult r;
    if (TransferEnvironment::entryIsDirectory(source)) {
        const QString absolute = QFileInfo(source).absoluteFilePath();
        if (isSameOrBelow(destination, absolute)) {
            TransferCommon::setError(error, PathKey::equal(destination, absolute)
                                ? tr("同一パスにはコピーできません: %1").arg(native(source))
                                : tr("フォルダを自身の配下へコピーできません: %1").arg(native(source)));
            return false;
        }
        // Per-file advances are for the progress display only; the worker
        // accounts for the whole item when it ends.
        const qint64 completedBefore = context.completedBytes;
        // Planned metadata belongs to single-file items, never to a tree's files.
        const bool validateBefore = context.validateSource;
        context.validateSource = false;
        r = copier.copyDirectoryRecursively(absolute, destination);
        context.validateSource = validateBefore;
        context.completedBytes = completedBefore;
    } else if (TransferCommon::isLink(source)) {
        r = copier.copyLink(source, destination);
    } else {
        r = copier.copyFileBytes(source, destination);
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
        const QString destination = QDir(folder).filePath(QFileInfo(source).fileName());
        context.emitLog(tr("コピー: %1").arg(native(source)));
        if (!runFile(context, source, destination, error))
            return false;
    }
    return true;
}
