#include "transfer/engine/MoveOperation.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "platform/ShareMountMemory.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/PlacedFileSettlement.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDir>
#include <QSet>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using EntryKind = TransferCommon::EntryKind;
using Step = TransferOperationContext::DurabilityStep;

bool removeFolder(const QString &path)
{
    return ::rmdir(NativePath::encode(path).constData()) == 0;
}

// A descriptor on the file system that will hold path: path itself or its
// nearest existing ancestor. Opened before a copy, so that syncfs(2) on it
// reports every write-back error of that file system from then on (the
// kernel compares against the error state seen at open).
int openFileSystemOf(const QString &path)
{
    QString current = TransferCommon::absoluteClean(path);
    for (;;) {
        const int fd = ::open(NativePath::encode(current).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 || current == QLatin1String("/"))
            return fd;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
    }
}

enum class Way {
    Done,
    Failed,
    CrossDevice, // the rename met another mount: copy then delete instead
};

class Mover
{
    Q_DECLARE_TR_FUNCTIONS(MoveOperation)
public:
    Mover(TransferOperationContext &context, QString *error) : m_ctx(context), m_error(error) {}

    // sourceIsDir: whether the source is a real folder, as runToPath found it.
    Way renameWay(const QString &source, const QString &destination, bool sourceIsDir);
    bool copyDeleteWay(const QString &source, const QString &destination, bool sourceIsDir);

private:
    bool failWith(const QString &text)
    {
        TransferCommon::setError(m_error, text);
        return false;
    }
    void recordSkip(const QString &source, TransferSkipReason reason, const SourceMetadataSnapshot &current)
    {
        m_ctx.lastSkipReason = reason;
        TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(reason));
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), planned, current, reason));
    }
    enum class Removal {
        Removed,     // deleted (or already gone: its copy is the one left)
        KeptChanged, // changed since its copy read it: kept whole, a copy made here removed
        KeptUnknown, // could not be looked at: kept, a copy made here removed
        KeptUnproven, // resumed work without a record of what was read: kept
        Failed,      // the error is set
    };
    // Resumed work: the interrupted run put the file there already; only
    // its source goes, after a last look that finds it still exactly what
    // that run recorded when it read its bytes. A changed source stays
    // whole and that run's copy goes; without a record both stay.
    Removal finishResumedFile(const TransferConflictDecision &d, const QString &source);
    // unproven: the file in place is tied to that run by its size and the
    // time it was written only, so its source is kept whatever it shows.
    Removal settleResumedSource(const QString &source, bool unproven);
    // A source kept on purpose, not a failure: the interrupted run's copy
    // is in place and counted done, the source stays beside it, and the
    // run goes on. The user is told its name and why.
    Removal keepUnproven(const QString &source)
    {
        m_ctx.keptUnproven.append(source);
        m_ctx.emitLog(tr("前回中断した移動の移動元が読み取った時のままか確かめられないため、移動元を残しました: %1")
                          .arg(PathText::shown(source)));
        return Removal::KeptUnproven;
    }
    // Whether everything left below the folder is a source kept unproven
    // (kept: their path keys) and the folders holding them.
    bool onlyKeptUnprovenLeft(const QString &folder, const QSet<QString> &kept) const;
    // A single file kept because it changed: skipped as changed, as a
    // change the copy saw is.
    void reportKeptChanged()
    {
        m_ctx.lastSkipReason = TransferSkipReason::SourceChanged;
        TransferCommon::setError(m_error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceChanged));
    }
    Way mergeByRename(const QString &sourceDir, const QString &destinationDir, bool *incomplete);
    bool deleteCopied(const QString &sourceDir, const CopyOperation::CopiedEntries &copied);
    Removal removeIfUnchanged(const CopyOperation::CopiedEntries::File &file);

    TransferOperationContext &m_ctx;
    QString *m_error;
};

Way Mover::renameWay(const QString &source, const QString &destination, bool sourceIsDir)
{
    QString target = QDir::cleanPath(destination);
    TransferConflictResolver::DestinationClaim claim;
    if (!sourceIsDir) {
        const TransferConflictDecision d =
            m_ctx.decideDestination(target, &claim, false, source);
        if (d.alreadyDone) {
            switch (finishResumedFile(d, source)) {
            case Removal::Removed:
                return Way::Done;
            case Removal::KeptChanged:
                reportKeptChanged();
                return Way::Failed;
            case Removal::KeptUnknown:
                failWith(tr("削除に失敗しました: %1").arg(PathText::shown(source)));
                return Way::Failed;
            case Removal::KeptUnproven:
                return Way::Done; // counted done, its source stays
            case Removal::Failed:
                return Way::Failed;
            }
        }
        if (d.failed) {
            failWith(d.error);
            return Way::Failed;
        }
        if (d.skip) {
            recordSkip(source, d.skipReason, SourceMetadataGuard::fromLocalPath(source));
            return Way::Failed;
        }
        m_ctx.acceptDecision(d);
        target = d.finalPath;
    } else {
        m_ctx.currentDestination = target;
        if (TransferCommon::isRealDirectory(target)) {
            // A folder onto an existing folder is merged entry by entry,
            // each file under its own decision; the existing tree stays.
            m_ctx.notifyFastMove(source, 0, tr("完了待ち"));
            bool incomplete = false;
            const Way merged = mergeByRename(TransferCommon::absoluteClean(source), target, &incomplete);
            if (merged != Way::Done)
                return merged;
            // The user skipped: what was moved stays moved, the rest stays put.
            if (m_ctx.isSkipRequested())
                return Way::Done;
            if (incomplete) {
                failWith(tr("一部の項目を移動できなかったため移動元に残しました: %1").arg(PathText::shown(source)));
                return Way::Failed;
            }
            m_ctx.notifyFastMove(source, 100, QStringLiteral("100%"));
            return Way::Done;
        }
    }
    m_ctx.notifyFastMove(source, 0, tr("完了待ち"));
    bool crossDevice = false;
    QString renameError;
    if (!TransferCommon::renamePath(source, target, m_ctx.options.overwrite, &renameError,
                                    &crossDevice)) {
        if (crossDevice)
            return Way::CrossDevice;
        failWith(renameError);
        return Way::Failed;
    }
    m_ctx.sourceRemoved = true;
    m_ctx.pendingNotice.clear();
    m_ctx.notifyFastMove(source, 100, QStringLiteral("100%"));
    return Way::Done;
}

Way Mover::mergeByRename(const QString &sourceDir, const QString &destinationDir, bool *incomplete)
{
    // Hidden entries too: a rename carries everything, and nothing may be lost.
    QList<TransferCommon::ListedEntry> entries;
    int listError = 0;
    if (!TransferCommon::listFolder(sourceDir, true, &entries, &listError)) {
        failWith(tr("移動に失敗しました: %1").arg(PathText::shown(sourceDir)));
        return Way::Failed;
    }
    std::sort(entries.begin(), entries.end(), [](const TransferCommon::ListedEntry &a, const TransferCommon::ListedEntry &b) {
        const bool aDir = a.kind == EntryKind::Directory;
        const bool bDir = b.kind == EntryKind::Directory;
        if (aDir != bDir)
            return aDir;
        return a.name < b.name;
    });
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries)) {
        const CopyOperation::Abort abort = CopyOperation::checkAbort(m_ctx, m_error);
        if (abort == CopyOperation::Abort::Stop)
            return Way::Failed;
        if (abort == CopyOperation::Abort::Skip) {
            *incomplete = true;
            return Way::Done;
        }
        const QString from = PathText::childPath(sourceDir, entry.name);
        const QString to = PathText::childPath(destinationDir, entry.name);
        if (entry.kind == EntryKind::Directory) {
            if (TransferCommon::isRealDirectory(to)) {
                const Way w = mergeByRename(from, to, incomplete);
                if (w != Way::Done)
                    return w;
                continue;
            }
            if (TransferCommon::entryExists(to)) {
                *incomplete = true; // a folder cannot take the place of a file
                continue;
            }
            bool crossDevice = false;
            QString renameError;
            if (!TransferCommon::renamePath(from, to, false, &renameError, &crossDevice)) {
                if (crossDevice)
                    return Way::CrossDevice;
                failWith(renameError);
                return Way::Failed;
            }
            continue;
        }
        TransferConflictResolver::DestinationClaim claim;
        const TransferConflictDecision d =
            m_ctx.decideDestination(to, &claim, false, from);
        if (d.alreadyDone) {
            const Removal r = finishResumedFile(d, from);
            if (r == Removal::Failed)
                return Way::Failed;
            if (r == Removal::KeptChanged) {
                ++m_ctx.skippedChanged;
                struct stat st;
                if (::lstat(NativePath::encode(from).constData(), &st) == 0)
                    m_ctx.skippedBytes += qint64(st.st_size);
            }
            // A source kept unproven was told as kept: the move goes on.
            *incomplete = *incomplete || (r != Removal::Removed && r != Removal::KeptUnproven);
            continue;
        }
        if (d.failed) {
            failWith(d.error);
            return Way::Failed;
        }
        if (d.skip) {
            ++m_ctx.skippedExisting;
            struct stat st;
            if (entry.kind == EntryKind::File && ::lstat(NativePath::encode(from).constData(), &st) == 0)
                m_ctx.skippedBytes += qint64(st.st_size);
            m_ctx.emitLog(SourceMetadataGuard::logLine(entry.name, {}, {}, d.skipReason));
            *incomplete = true;
            continue;
        }
        m_ctx.acceptDecision(d);
        const int renameErrno = d.replacing
                                    ? (::rename(NativePath::encode(from).constData(),
                                                NativePath::encode(d.finalPath).constData()) == 0 ? 0 : errno)
                                    : TransferCommon::renameNoReplace(from, d.finalPath);
        if (renameErrno != 0) {
            if (renameErrno == EXDEV)
                return Way::CrossDevice;
            failWith(tr("移動に失敗しました: %1").arg(PathText::shown(from)));
            return Way::Failed;
        }
    }
    // Only an emptied folder goes; anything left keeps its folder.
    removeFolder(sourceDir);
    return Way::Done;
}

Mover::Removal Mover::finishResumedFile(const TransferConflictDecision &d, const QString &source)
{
    m_ctx.acceptResumedFile(d);
    return settleResumedSource(source, d.unproven);
}

Mover::Removal Mover::settleResumedSource(const QString &source, bool unproven)
{
    if (!m_ctx.durabilityStep(Step::RemoveSource, source)) {
        failWith(tr("削除に失敗しました: %1").arg(PathText::shown(source)));
        return Removal::Failed;
    }
    const PlacedFileRecord *placed = m_ctx.resumedPlacement(source);
    if (!placed && unproven)
        return keepUnproven(source);
    if (!placed) {
        // Size and time alike tell nothing of a change that put the time
        // back; a local file's change time does, when it lies before the
        // interrupted run began. Otherwise the source is not proven.
        SourceMetadataSnapshot current;
        switch (SourceMetadataGuard::lookUnchangedSince(source, m_ctx.resumeSinceMs, &current)) {
        case SourceMetadataGuard::AtRemoval::Unchanged:
            m_ctx.sourceRemoved = TransferCommon::deletePath(source, m_error);
            return m_ctx.sourceRemoved ? Removal::Removed : Removal::Failed;
        case SourceMetadataGuard::AtRemoval::Missing:
            m_ctx.sourceRemoved = true;
            return Removal::Removed;
        case SourceMetadataGuard::AtRemoval::Changed:
        case SourceMetadataGuard::AtRemoval::Unknown:
            break;
        }
        return keepUnproven(source);
    }
    // The last look, against what the interrupted run recorded when it read
    // the bytes: identity, type, size, modification and change time.
    SourceMetadataSnapshot current;
    const struct stat seen = placed->sourceStat();
    const PlacedFileSettlement::SourceNow look = PlacedFileSettlement::lookAtSource(*placed, &current);
    if (look != PlacedFileSettlement::SourceNow::Unknown)
        ShareCallGuard::noteAnswer(ShareCallGuard::shareOf(source));
    switch (look) {
    case PlacedFileSettlement::SourceNow::Unchanged:
        m_ctx.sourceRemoved = TransferCommon::deletePath(source, m_error);
        return m_ctx.sourceRemoved ? Removal::Removed : Removal::Failed;
    case PlacedFileSettlement::SourceNow::Missing:
        m_ctx.sourceRemoved = true; // gone meanwhile: what that run left is the one left
        return Removal::Removed;
    case PlacedFileSettlement::SourceNow::Another:
        // A later file under the same name: it and that run's copy stay.
        m_ctx.emitLog(QStringLiteral("[Transfer] another file has the name the interrupted run moved, both kept file=%1")
                          .arg(PathText::fileName(source)));
        return Removal::KeptChanged;
    case PlacedFileSettlement::SourceNow::Unknown:
        m_ctx.emitLog(QStringLiteral("[Transfer] source not removed, it could not be looked at file=%1")
                          .arg(PathText::fileName(source)));
        return Removal::KeptUnknown;
    case PlacedFileSettlement::SourceNow::Changed:
        break;
    }
    // The source stays whole; the copy of what it was goes, so that the
    // recording is filed again whole and no policy keeps the old bytes.
    if (!PlacedFileSettlement::dropPlacedFile(*placed))
        m_ctx.emitLog(QStringLiteral("[Transfer] copy of a kept source could not be removed file=%1")
                          .arg(PathText::shown(placed->destination)));
    m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(source), SourceMetadataGuard::fromStat(seen), current,
                                               TransferSkipReason::SourceChanged));
    return Removal::KeptChanged;
}

Mover::Removal Mover::removeIfUnchanged(const CopyOperation::CopiedEntries::File &file)
{
    if (!m_ctx.durabilityStep(Step::RemoveSource, file.source)) {
        failWith(tr("削除に失敗しました: %1").arg(PathText::shown(file.source)));
        return Removal::Failed;
    }
    // The last look, right before the delete and after the copy is durable:
    // the rename into place and the folder's sync may take seconds on a
    // share, and a recorder may still be writing. It asks the server: what
    // an earlier lookup brought may be older than the file.
    SourceMetadataSnapshot current;
    const SourceMetadataGuard::AtRemoval look = SourceMetadataGuard::lookBeforeRemoval(
        file.source, file.seen, SourceMetadataGuard::CopyAt::path(file.copy), &current);
    if (look != SourceMetadataGuard::AtRemoval::Unknown)
        ShareCallGuard::noteAnswer(ShareCallGuard::shareOf(file.source));
    switch (look) {
    case SourceMetadataGuard::AtRemoval::Unchanged:
        return TransferCommon::deletePath(file.source, m_error) ? Removal::Removed : Removal::Failed;
    case SourceMetadataGuard::AtRemoval::Missing:
        // Taken away by someone else meanwhile: the copy is the only one
        // left, so it stays.
        m_ctx.emitLog(QStringLiteral("[Transfer] source gone before its removal, its copy kept file=%1")
                          .arg(PathText::fileName(file.source)));
        return Removal::Removed;
    case SourceMetadataGuard::AtRemoval::Changed:
    case SourceMetadataGuard::AtRemoval::Unknown:
        break;
    }
    // The source stays whole; the copy of what it was goes (one an
    // interrupted run left stays: this move did not make it). A copy that
    // took the place of the user's file stays too: it is a whole copy of
    // the source as it was read, and removing it would leave neither file.
    if (file.replaced) {
        m_ctx.emitLog(tr("移動元が変更されたため移動元を残しました。移動先の同名ファイルは、変更前の移動元のコピーに置き換わっています: %1")
                          .arg(PathText::shown(file.copy)));
    } else if (file.madeHere && !TransferCommon::deletePath(file.copy)) {
        m_ctx.emitLog(QStringLiteral("[Transfer] copy of a kept source could not be removed file=%1")
                          .arg(PathText::shown(file.copy)));
    }
    if (look == SourceMetadataGuard::AtRemoval::Unknown) {
        m_ctx.emitLog(QStringLiteral("[Transfer] source not removed, it could not be looked at file=%1")
                          .arg(PathText::fileName(file.source)));
        return Removal::KeptUnknown;
    }
    m_ctx.emitLog(SourceMetadataGuard::logLine(PathText::fileName(file.source), SourceMetadataGuard::fromStat(file.seen),
                                               current, TransferSkipReason::SourceChanged));
    return Removal::KeptChanged;
}

bool Mover::deleteCopied(const QString &sourceDir, const CopyOperation::CopiedEntries &copied)
{
    // Exactly what the copy walked: its committed files and links, then the
    // folders it went through, deepest first. A folder still holding
    // anything the copy left out (hidden entries, skipped or special files,
    // folders it never entered) or a file kept because it changed refuses
    // rmdir and stays with its content.
    // A file an interrupted run left is judged by what it recorded; one it
    // did not record keeps its source unless a local change time proves it.
    int unproven = 0;
    int keptOtherwise = 0;
    QStringList released;
    const auto noteReleased = [&] {
        if (m_ctx.noteReleased && !released.isEmpty())
            m_ctx.noteReleased(released);
    };
    for (const CopyOperation::CopiedEntries::File &file : copied.files) {
        const Removal removal =
            file.madeHere ? removeIfUnchanged(file) : settleResumedSource(file.source, file.unproven);
        if (removal == Removal::Removed)
            released.append(file.source);
        switch (removal) {
        case Removal::Failed:
            noteReleased();
            return false;
        case Removal::KeptChanged:
            ++m_ctx.skippedChanged;
            m_ctx.skippedBytes += qint64(file.seen.st_size);
            ++keptOtherwise;
            break;
        case Removal::KeptUnproven:
            ++unproven;
            break;
        case Removal::KeptUnknown:
            ++keptOtherwise;
            break;
        case Removal::Removed:
            break;
        }
    }
    noteReleased();
    for (auto it = copied.folders.crbegin(); it != copied.folders.crend(); ++it) {
        if (m_ctx.durabilityStep(Step::RemoveSource, *it))
            removeFolder(*it);
    }
    if (!TransferCommon::entryExists(sourceDir))
        return true;
    // Sources kept unproven were told one by one: the folder is moved but
    // for them.
    if (unproven > 0 && keptOtherwise == 0) {
        QSet<QString> kept;
        for (const QString &path : std::as_const(m_ctx.keptUnproven))
            kept.insert(PathKey::key(path));
        if (onlyKeptUnprovenLeft(sourceDir, kept))
            return true;
    }
    return failWith(tr("一部の項目を移動できなかったため移動元に残しました: %1").arg(PathText::shown(sourceDir)));
}

bool Mover::onlyKeptUnprovenLeft(const QString &folder, const QSet<QString> &kept) const
{
    QList<TransferCommon::ListedEntry> entries;
    if (!TransferCommon::listFolder(folder, true, &entries))
        return false;
    for (const TransferCommon::ListedEntry &entry : std::as_const(entries)) {
        const QString path = PathText::childPath(folder, entry.name);
        if (entry.kind == EntryKind::Directory ? !onlyKeptUnprovenLeft(path, kept) : !kept.contains(PathKey::key(path)))
            return false;
    }
    return true;
}

bool Mover::copyDeleteWay(const QString &source, const QString &destination, bool sourceIsDir)
{
    // A file's size is known from the task's look at it; a folder is walked.
    const TransferOperationContext::KnownSource *known = m_ctx.known(source);
    const qint64 sourceBytes = known && known->kind == EntryKind::File ? known->metadata.size
                                                                       : TransferCommon::byteSizeForPath(source);
    m_ctx.notifyCopyDeleteMove(source, 0, 0, sourceBytes);
    if (m_ctx.pendingNotice.isEmpty())
        m_ctx.pendingNotice = tr("コピー後削除（移動）");
    CopyOperation::CopiedEntries copied;
    // A tree is synced once after its copy, through a descriptor taken now.
    const int fileSystem = sourceIsDir ? openFileSystemOf(destination) : -1;
    const auto closeFileSystem = qScopeGuard([fileSystem] {
        if (fileSystem >= 0)
            ::close(fileSystem);
    });
    const bool ok = CopyOperation::runFile(m_ctx, source, destination, m_error, &copied);
    m_ctx.pendingNotice.clear();
    if (!ok)
        return false;
    if (m_ctx.isSkipRequested())
        return true;
    if (m_ctx.lastSkipReason != TransferSkipReason::None)
        return false;
    const QString moved = sourceIsDir || m_ctx.currentDestination.isEmpty() ? destination : m_ctx.currentDestination;
    // The copy checked the source against its plan once its bytes were
    // read; a copy that did not (a resumed file) has it checked here. Either
    // way the source gets its last look right before its delete.
    if (m_ctx.validateSource && !sourceIsDir && !copied.sourceCheckedAfterCopy) {
        const SourceMetadataSnapshot planned =
            SourceMetadataGuard::fromPlanned(m_ctx.plannedSize, m_ctx.plannedMtimeMs, m_ctx.plannedMtimeKnown);
        const SourceValidation v = SourceMetadataGuard::validatePath(planned, source);
        if (v.reason != TransferSkipReason::None) {
            TransferCommon::deletePath(moved);
            recordSkip(source, v.reason, v.current);
            return false;
        }
    }
    // Nothing is deleted before its copy is on the disk: a power loss after
    // this point leaves the source or a complete, durable destination.
    if (sourceIsDir) {
        if (!m_ctx.durabilityStep(Step::SyncFileSystem, moved) || fileSystem < 0 || ::syncfs(fileSystem) != 0)
            return failWith(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(moved)));
        // Every file of the tree is recorded before any source goes.
        m_ctx.saveQueuedPlacements();
        const qsizetype keptBefore = m_ctx.keptUnproven.size();
        if (!deleteCopied(TransferCommon::absoluteClean(source), copied))
            return false;
        m_ctx.sourceRemoved = m_ctx.keptUnproven.size() == keptBefore;
    } else {
        if (!copied.synced)
            return failWith(tr("移動先をディスクに書き込めませんでした: %1").arg(PathText::shown(moved)));
        if (copied.files.size() != 1)
            return failWith(tr("削除に失敗しました: %1").arg(PathText::shown(source)));
        // A copy the interrupted run left is judged by what it recorded.
        const CopyOperation::CopiedEntries::File &file = copied.files.first();
        bool kept = false;
        switch (file.madeHere ? removeIfUnchanged(file) : settleResumedSource(source, file.unproven)) {
        case Removal::Removed:
            if (m_ctx.noteReleased)
                m_ctx.noteReleased({source});
            break;
        case Removal::KeptChanged:
            reportKeptChanged();
            return false;
        case Removal::KeptUnknown:
            return failWith(tr("削除に失敗しました: %1").arg(PathText::shown(source)));
        case Removal::KeptUnproven:
            kept = true; // counted done, its source stays
            break;
        case Removal::Failed:
            return false;
        }
        m_ctx.sourceRemoved = !kept;
        if (!kept)
            ShareCallGuard::noteAnswer(ShareCallGuard::shareOf(source));
    }
    const qint64 n = TransferCommon::byteSizeForPath(moved);
    m_ctx.notifyCopyDeleteMove(source, 100, n, n);
    return true;
}

} // namespace

bool MoveOperation::runToPath(TransferOperationContext &context, const QString &source, const QString &destination,
                              QString *error)
{
    if (context.isCancelRequested()) {
        TransferCommon::setError(error, tr("緊急停止されました。"));
        return false;
    }
    if (context.isSkipRequested()) {
        TransferCommon::setError(error, tr("ファイルをスキップしました。"));
        return false;
    }
    context.lastSkipReason = TransferSkipReason::None;
    // The share the destination's folder lies on now is remembered: should
    // it go while the job runs, no file is written into its mount point.
    ShareMountMemory::note(PathText::parentPathOrDot(TransferCommon::absoluteClean(destination)));
    if (!context.destinationWithinReach(destination, error))
        return false;
    // The source's kind is asked once for the whole move: on a share that
    // answers one call at a time each further look costs the whole delay.
    const TransferCommon::EntryKind sourceKind =
        source.isEmpty() ? TransferCommon::EntryKind::None : context.entryKindOf(source);
    if (sourceKind == TransferCommon::EntryKind::None) {
        if (context.validateSource) {
            context.lastSkipReason = TransferSkipReason::SourceMissing;
            TransferCommon::setError(error, SourceMetadataGuard::userMessage(TransferSkipReason::SourceMissing));
        } else {
            TransferCommon::setError(error, tr("移動元が存在しません: %1").arg(PathText::shown(source)));
        }
        return false;
    }
    const bool sourceIsDir = sourceKind == TransferCommon::EntryKind::Directory;
    Mover mover(context, error);
    if (sourceIsDir && CopyOperation::isSameOrBelow(destination, TransferCommon::absoluteClean(source))) {
        TransferCommon::setError(error, PathKey::equal(destination, TransferCommon::absoluteClean(source))
                            ? tr("同一パスには移動できません: %1").arg(PathText::shown(source))
                            : tr("フォルダを自身の配下へ移動できません: %1").arg(PathText::shown(source)));
        return false;
    }
    const bool fast = !TransferEnvironment::moveProgressPriority()
        && TransferEnvironment::allowsFastRenameMove(source, destination);
    // A changed file is left where it is. A rename is checked here; a copy
    // checks the source itself right before it opens it, so it is not asked
    // twice on the way.
    if (fast && context.validateSource && !sourceIsDir) {
        if (!CopyOperation::rejectIfKnownSourceChanged(context, source, error))
            return false;
    }
    if (fast) {
        const Way way = mover.renameWay(source, destination, sourceIsDir);
        if (way == Way::Done)
            return true;
        if (way == Way::Failed)
            return false;
        // Another mount after all (a bind mount or a changed table): copy then delete.
        TransferCommon::setError(error, QString());
    }
    return mover.copyDeleteWay(source, destination, sourceIsDir);
}

bool MoveOperation::runToDirectory(TransferOperationContext &context, const QStringList &sources,
                                   const QString &folder, QString *error)
{
    for (const QString &source : sources) {
        if (context.isCancelRequested()) {
            TransferCommon::setError(error, tr("緊急停止されました。"));
            return false;
        }
        context.emitLog(tr("移動: %1").arg(PathText::shown(source)));
        const QString destination = PathText::childPath(QDir::cleanPath(folder), PathText::fileName(QDir::cleanPath(source)));
        if (!runToPath(context, source, destination, error))
            return false;
    }
    return true;
}
