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

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

TransferConflictPolicy policyOf(const FileOperationService::CopyOptions &options)
{
    if (options.autoRename)
        return TransferConflictPolicy::AutoRename;
    if (options.overwrite)
        return TransferConflictPolicy::Overwrite;
    return TransferConflictPolicy::Skip;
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
        setError(m_error, text);
        return FileResult::Failed;
    }
    FileResult abortResult(CopyOperation::Abort abort) const
    {
        return abort == CopyOperation::Abort::Stop ? FileResult::Stopped : FileResult::UserSkipped;
    }
    // Decides and claims the destination; Committed means "go on".
    FileResult decide(const QString &source, const QString &destination,
                      TransferConflictResolver::DestinationClaim *claim, QString *finalPath);
    void noteCommitted(const QString &source)
    {
        if (m_committed)
            m_committed->append(source);
    }

    TransferOperationContext &m_ctx;
    QString *m_error;
    QStringList *m_committed;
};

FileResult Copier::decide(const QString &source, const QString &destination,
                          TransferConflictResolver::DestinationClaim *claim, QString *finalPath)
{
    const TransferConflictDecision d =
        TransferConflictResolver::resolveFileDestination(destination, policyOf(m_ctx.options), claim);
    if (d.failed)
        return fail(d.error);
    if (d.skip) {
        m_ctx.lastSkipReason = d.skipReason;
        setError(m_error, SourceMetadataGuard::userMessage(d.skipReason));
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        m_ctx.emitLog(SourceMetadataGuard::logLine(QFileInfo(source).fileName(), planned,
                                                   SourceMetadataGuard::fromLocalPath(source), d.skipReason));
        return FileResult::Skipped;
    }
    m_ctx.currentDestination = d.finalPath;
    if (!d.message.isEmpty())
        m_ctx.pendingNotice = d.message;
    if (d.renamed) {
        ++m_ctx.renamedCount;
        m_ctx.emitLog(d.message);
    }
    if (d.replacing)
        ++m_ctx.replacedCount;
    *finalPath = d.finalPath;
    return FileResult::Committed;
}

FileResult Copier::copyFileBytes(const QString &source, const QString &destination)
{
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error))
        return FileResult::Skipped;
    if (PathKey::equal(source, destination)
        || MountTable::resolvedPath(source) == MountTable::resolvedPath(destination))
        return fail(tr("同一パスにはコピーできません: %1").arg(native(source)));
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        return fail(tr("コピー先フォルダを作成できません: %1").arg(native(parent)));

    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    const FileResult decided = decide(source, destination, &claim, &finalPath);
    if (decided != FileResult::Committed)
        return decided;

    const QString partial = TransferConflictResolver::partialFilePath(finalPath, m_ctx.executionId);
    TransferCommon::deletePath(partial);

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(tr("コピー元を開けません: %1 (%2)").arg(native(source), in.errorString()));
    const qint64 sizeAtOpen = in.size();
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error)
        || (m_ctx.validateSource && sizeAtOpen != m_ctx.plannedSize)) {
        in.close();
        if (m_ctx.validateSource && m_ctx.lastSkipReason == TransferSkipReason::None) {
            m_ctx.lastSkipReason = TransferSkipReason::SourceChanged;
            setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
        }
        return FileResult::Skipped;
    }

    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(tr("コピー先を開けません: %1 (%2)").arg(native(partial), out.errorString()));

    const qint64 total = std::max(sizeAtOpen, TransferCommon::byteSizeForPath(source));
    m_ctx.notifyCopyBytes(0, total, source, QString());

    auto dropPartial = [&]() {
        in.close();
        out.close();
        TransferCommon::deletePath(partial);
    };

    QByteArray buffer(int(CopyOperation::kChunkBytes), Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
        if (abort != CopyOperation::Abort::None) {
            dropPartial();
            return abortResult(abort);
        }
        const qint64 n = in.read(buffer.data(), CopyOperation::kChunkBytes);
        if (n < 0) {
            const QString reason = in.errorString();
            dropPartial();
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(native(source), reason));
        }
        if (n == 0)
            break;
        const qint64 w = out.write(buffer.constData(), n);
        if (w != n) {
            const QString reason = out.errorString();
            dropPartial();
            return fail(tr("ファイルのコピーに失敗しました: %1 (%2)").arg(native(source), reason));
        }
        written += w;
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
    // A read that ended early (a truncated or failing source) is not a
    // complete copy, whatever the read calls said.
    if (written != sizeAtOpen) {
        TransferCommon::deletePath(partial);
        return fail(tr("ファイルのコピーに失敗しました: %1 (%2)")
                        .arg(native(source), tr("読み取ったサイズ %1 が元のサイズ %2 と一致しません")
                                                 .arg(written)
                                                 .arg(sizeAtOpen)));
    }
    if (!CopyOperation::rejectIfSourceChanged(m_ctx, source, m_error)) {
        TransferCommon::deletePath(partial);
        return FileResult::Skipped;
    }
    QString commitError;
    if (!TransferConflictResolver::commitPartialReplace(partial, finalPath, &commitError))
        return fail(commitError);
    m_ctx.pendingNotice.clear();
    m_ctx.notifyCopyBytes(total, total, source, QString());
    noteCommitted(source);
    return FileResult::Committed;
}

FileResult Copier::copyLink(const QString &source, const QString &destination)
{
    const QString parent = QFileInfo(destination).absolutePath();
    if (!QFileInfo::exists(parent) && !QDir().mkpath(parent))
        return fail(tr("コピー先フォルダを作成できません: %1").arg(native(parent)));
    // The link's own text, relative targets included, as cp -a keeps it.
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(source).constData(), target.data(), size_t(target.size()));
    if (length < 0)
        return fail(tr("コピー元を開けません: %1 (%2)").arg(native(source), QString::fromLocal8Bit(std::strerror(errno))));
    target.truncate(length);

    TransferConflictResolver::DestinationClaim claim;
    QString finalPath;
    const FileResult decided = decide(source, destination, &claim, &finalPath);
    if (decided != FileResult::Committed)
        return decided;
    const QString partial = TransferConflictResolver::partialFilePath(finalPath, m_ctx.executionId);
    TransferCommon::deletePath(partial);
    if (::symlink(target.constData(), QFile::encodeName(partial).constData()) != 0)
        return fail(tr("コピー先を開けません: %1 (%2)").arg(native(partial), QString::fromLocal8Bit(std::strerror(errno))));
    QString commitError;
    if (!TransferConflictResolver::commitPartialReplace(partial, finalPath, &commitError))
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
            setError(m_error, QString());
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
        setError(error, tr("緊急停止されました。"));
        return Abort::Stop;
    }
    if (context.isSkipRequested()) {
        setError(error, tr("ファイルをスキップしました。"));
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
    setError(error, SourceMetadataGuard::userMessage(v.reason));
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
            setError(error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
        } else {
            setError(error, tr("コピー元が存在しません: %1").arg(native(source)));
        }
        return false;
    }
    Copier copier(context, error, committedSources);
    FileResult r;
    if (TransferEnvironment::entryIsDirectory(source)) {
        const QString absolute = QFileInfo(source).absoluteFilePath();
        if (isSameOrBelow(destination, absolute)) {
            setError(error, PathKey::equal(destination, absolute)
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
