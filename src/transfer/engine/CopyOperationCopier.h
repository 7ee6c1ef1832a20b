#pragma once

// Internal to the copy engine (CopyOperation*.cpp): the copier that walks one
// planned item. Its folder walk, decisions and per-file copies live in
// CopyOperation.cpp; the jobs of small files in CopyOperationSmallFiles.cpp.

#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/CopyOperationSmallFiles.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"

#include "platform/PathText.h"

#include <QCoreApplication>
#include <QString>

#include <deque>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>

namespace CopyOperationDetail {

// Outcome of one file inside the engine: written, skipped by a reason,
// stopped/skipped by the user, left out, or failed.
enum class FileResult {
    Committed,
    Skipped,     // lastSkipReason says why; the copy may go on
    UserSkipped, // skip flag: the outcome is true
    Stopped,
    Failed,
    LeftOut, // not a file, folder or link: never opened, the copy goes on
    AlreadyDone, // resumed work: an interrupted run wrote it; counts as committed
};

inline bool resultIsTrue(FileResult r)
{
    return r == FileResult::Committed || r == FileResult::UserSkipped;
}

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
    // A moved file or folder whose times the system would not take: it
    // lies there with the time of its copy, and the log says so.
    void noteTimeNotKept(const QString &path) const
    {
        m_ctx.emitLog(QStringLiteral("[Transfer] modification time could not be kept file=%1").arg(PathText::shown(path)));
    }
    // Decides and claims the destination; Committed means "go on".
    FileResult decide(const QString &source, const QString &destination,
                      TransferConflictResolver::DestinationClaim *claim, QString *finalPath, bool knownAbsent);
    // The bookkeeping of a decision taken earlier (skip log, counters,
    // notice), done when the file's turn comes; Committed means "go on".
    FileResult applyDecision(const QString &source, const TransferConflictDecision &d);
    // An alreadyDone decision: nothing is written; a move's source goes with
    // the others (a single file once its destination is synced).
    FileResult acceptResumedFile(const QString &source, const TransferConflictDecision &d);
    // A job for a file entry of a walk: its decision taken and, when it is to
    // be written, handed to the pool.
    std::shared_ptr<SmallJob> prepareJob(const QString &source, const QString &target, bool knownAbsent, const At &at);
    // The file's turn: the job's outcome reported as copyFileBytes would;
    // moreFollow: files of the folder come after it (its last report may be
    // left to theirs).
    FileResult finishJob(SmallJob &job, bool knownAbsent, At &at, bool moreFollow);
    // Drops the jobs of a walk that ended early: their partial files go.
    void discardJobs(std::deque<std::shared_ptr<SmallJob>> &window);
    // A file of a folder that changed while it was read: reason 1, the
    // folder goes on; the file stays at a move's source.
    FileResult skipChanged(const QString &source, const struct stat &atOpen, const struct stat &now);
    FileResult skipChanged(const QString &source, const SourceMetadataSnapshot &atOpen,
                           const SourceMetadataSnapshot &now);
    // The proof a source passes right before its copy replaces the file at
    // finalPath (the copy is on the disk already): Committed when the source
    // is still the very file that was read (seen); otherwise the old file
    // stays, and the source is skipped as changed (or the look failed).
    FileResult proveBeforeReplacing(const QString &source, const struct stat &seen, const QString &finalPath,
                                    const SourceMetadataGuard::CopyAt &copy);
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
    // Removes this copy's partial file; one its folder no longer lets go
    // of (a share whose link died) is recorded for removal once the folder
    // answers again, and the log says so.
    void dropOwnPartial(const QString &partial, const QString &finalPath);
    // seen: the source as the copy read it (see CopiedEntries::File).
    void noteCommitted(const QString &source, const QString &copy, const struct stat &seen, bool madeHere = true)
    {
        if (m_copied)
            m_copied->files.append({source, copy, seen, madeHere, madeHere && m_replacing});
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
    // Unnamed partial files are linked by descriptor or through /proc;
    // without /proc, or on a file system that has none, partial files are named.
    bool m_unnamedPartials = procFdLinksAvailable();
    bool commitUnnamed(SmallJob &job, QString *error);
};

} // namespace CopyOperationDetail
