// A peer's copy and move between shares, through folders held open.
#include "lan/protocol/LanRemoteFs.h"

#include "lan/protocol/LanRemoteFsInternal.h"

#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/BeneathPath.h"
#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionarySet.h"
#include "distribution/TransferPlanningContext.h"
#include "reservations/TransferTask.h"
#include "sortrules/SortRuleSet.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Writes an open regular file into an open folder under the last name of
// finalPath: first as a partial file in that folder, synced, then renamed
// onto the name (replacing only with mayReplace: an entry that appeared
// under a name decided free is never replaced). Between the complete
// partial file and the commit the source is checked: the open file must
// still give the stat it had before its bytes were read (the change time
// shows a write whose modification time was put back), stillValid must
// agree, and a file at the destination is replaced only on the proof that
// the source is still the file read. Otherwise the partial file goes and
// the destination stays as it was.
bool lanRemoteWriteViaPartial(int in, const struct stat &atOpen, const LanRemoteSource &source,
                              int destinationFolder, const QString &finalPath, bool mayReplace,
                              const std::function<bool()> &stillValid, LanRemoteWritten *written, QString *error)
{
    *written = LanRemoteWritten();
    const QByteArray finalName = NativePath::encode(finalPath.section(QLatin1Char('/'), -1));
    const QByteArray partialName =
        NativePath::encode(TransferConflictResolver::partialFilePath(finalPath, QString()).section(QLatin1Char('/'), -1));
    ::unlinkat(destinationFolder, partialName.constData(), 0);
    BeneathOpen::Fd out(::openat(destinationFolder, partialName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, atOpen.st_mode & 0777));
    if (!out.isOpen())
        return lanRemoteFail(error, "io_error");
    QString reason;
    const qint64 copied = TransferCommon::copyContents(in, out.get(), qint64(atOpen.st_size), &reason);
    struct stat made {};
    const bool durable = copied >= 0 && ::fsync(out.get()) == 0 && ::fstat(out.get(), &made) == 0;
    out.reset();
    if (!durable) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        return lanRemoteFail(error, "io_error");
    }
    const auto dropAsChanged = [&] {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        written->changed = true;
        return true;
    };
    lanRemoteRunBeforeCommit(finalPath);
    // The bytes are a copy of one version of the file only when the open
    // file is, after them, what it was before them, and they are all of it.
    struct stat atEnd {};
    if (::fstat(in, &atEnd) != 0 || !SourceMetadataGuard::sameFileAsRead(atOpen, atEnd)
        || copied != qint64(atOpen.st_size))
        return dropAsChanged();
    if (stillValid && !stillValid())
        return dropAsChanged();
    struct stat there {};
    const bool replacing = mayReplace && ::fstatat(destinationFolder, finalName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (replacing) {
        // The user's file goes only for a copy of the source as it is.
        lanRemoteRunBeforeSourceLook(source.name);
        SourceMetadataSnapshot current;
        const SourceMetadataGuard::CopyAt copy{destinationFolder, partialName};
        switch (SourceMetadataGuard::lookBeforeRemovalAt(source.folder, source.name, source.share, atOpen, copy,
                                                         &current)) {
        case SourceMetadataGuard::AtRemoval::Unchanged:
            break;
        case SourceMetadataGuard::AtRemoval::Changed:
        case SourceMetadataGuard::AtRemoval::Missing:
            return dropAsChanged();
        case SourceMetadataGuard::AtRemoval::Unknown:
            ::unlinkat(destinationFolder, partialName.constData(), 0);
            return lanRemoteFail(error, "operation_failed");
        }
    }
    const int committed =
        mayReplace ? (::renameat(destinationFolder, partialName.constData(), destinationFolder, finalName.constData()) == 0
                          ? 0
                          : errno)
                   : TransferCommon::renameNoReplaceAt(destinationFolder, partialName, destinationFolder, finalName);
    if (committed != 0) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        return lanRemoteFail(error, "io_error");
    }
    ::fsync(destinationFolder);
    written->replaced = replacing;
    written->device = quint64(made.st_dev);
    written->inode = quint64(made.st_ino);
    return true;
}

LanRemoteRemoval lanRemoteRemoveSourceIfUnchanged(const LanRemoteSource &source, const struct stat &seen,
                                                  const SourceMetadataGuard::CopyAt &copy)
{
    // The last look, right before the unlink: the commit and the folder's
    // sync may take a while, and a recorder may still be writing.
    lanRemoteRunBeforeSourceLook(source.name);
    SourceMetadataSnapshot current;
    switch (SourceMetadataGuard::lookBeforeRemovalAt(source.folder, source.name, source.share, seen, copy, &current)) {
    case SourceMetadataGuard::AtRemoval::Unchanged:
        return ::unlinkat(source.folder, source.name.constData(), 0) == 0 ? LanRemoteRemoval::Removed
                                                                          : LanRemoteRemoval::Failed;
    case SourceMetadataGuard::AtRemoval::Missing:
        return LanRemoteRemoval::Gone;
    case SourceMetadataGuard::AtRemoval::Changed:
        return LanRemoteRemoval::KeptChanged;
    case SourceMetadataGuard::AtRemoval::Unknown:
        break;
    }
    return LanRemoteRemoval::KeptUnknown;
}

void lanRemoteTakeBackCopy(int folder, const QByteArray &name, const LanRemoteWritten &written)
{
    if (written.replaced)
        return;
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
        && quint64(st.st_dev) == written.device && quint64(st.st_ino) == written.inode)
        ::unlinkat(folder, name.constData(), 0);
}

namespace {
// One file a copy committed, for a move that removes only what reached the
// target, and only as it was read.
struct LanRemoteCommitted
{
    QString sourceRelative; // below the folder holding the copied item
    QString copyRelative;   // below the destination folder
    struct stat seen {};    // the source's stat at its open, before its bytes
    QString share;          // the share the source lies on, or empty
    LanRemoteWritten written;
};

// What a copy did.
struct LanRemoteCopyState
{
    TransferConflictPolicy policy = TransferConflictPolicy::Skip;
    const std::atomic_bool *cancel = nullptr;
    QString sourceParentPath; // the folder holding the copied item, as a path
    QList<LanRemoteCommitted> committed;
    bool skippedAny = false;
    int changed = 0; // files left out because they changed while copied
};

// Copies one regular file from an open source folder into an open
// destination folder under a claimed name; the partial file lives in the
// destination folder and is committed there. skipped is set when the
// policy leaves the file out, the source is not a regular file or it
// changed while it was copied (then state->changed counts it too).
bool lanRemoteCopyFileAt(int sourceFolder, const QByteArray &sourceName, const QString &sourceRelative,
                         int destinationFolder, const QString &destinationPath, const QString &copyRelative,
                         LanRemoteCopyState *state, bool *skipped, QString *error)
{
    *skipped = false;
    // Never opened when it is a pipe or a device: a read could block the worker.
    BeneathOpen::Fd in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "item_not_found");
    // What the file is before a byte of it is read: the stamp a move's
    // removal and a replacement are proven against.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return lanRemoteFail(error, "io_error");
    if (!S_ISREG(st.st_mode)) {
        *skipped = true;
        return true;
    }
    TransferConflictResolver::DestinationClaim claim;
    const TransferConflictDecision decision =
        TransferConflictResolver::resolveFileDestination(destinationPath, state->policy, &claim, false, true);
    if (decision.failed)
        return lanRemoteFail(error, "io_error");
    if (decision.skip) {
        *skipped = true;
        return true;
    }
    // Auto-rename picks a sibling: the same folder, another name.
    const QString finalPath = decision.finalPath.isEmpty() ? destinationPath : decision.finalPath;
    LanRemoteSource source;
    source.folder = sourceFolder;
    source.name = sourceName;
    source.share = ShareCallGuard::shareOf(state->sourceParentPath + QLatin1Char('/') + sourceRelative);
    LanRemoteCommitted done;
    if (!lanRemoteWriteViaPartial(in.get(), st, source, destinationFolder, finalPath, decision.replacing, {},
                                  &done.written, error))
        return false;
    if (done.written.changed) {
        *skipped = true;
        ++state->changed;
        return true;
    }
    done.sourceRelative = sourceRelative;
    done.copyRelative = copyRelative.section(QLatin1Char('/'), 0, -2);
    done.copyRelative = (done.copyRelative.isEmpty() ? QString() : done.copyRelative + QLatin1Char('/'))
                        + finalPath.section(QLatin1Char('/'), -1);
    done.seen = st;
    done.share = source.share;
    state->committed.append(done);
    return true;
}

// copyRecursive through descriptors: the source entry sourceName of an
// open folder to the entry destinationName of another (destinationPath is
// its full path, for claims). relative names the entry below the folder
// holding the copied item, copyRelative its copy below the destination
// folder, for the move.
bool lanRemoteCopyTreeAt(int sourceFolder, const QString &sourceName, int destinationFolder,
                         const QString &destinationPath, const QString &relative, const QString &copyRelative,
                         LanRemoteCopyState *state, QString *error)
{
    if (lanRemoteCancelled(state->cancel))
        return lanRemoteFail(error, "cancelled");
    const QByteArray source = NativePath::encode(sourceName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(sourceFolder, source);
    if (!entry.exists)
        return lanRemoteFail(error, "item_not_found");
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    const QByteArray destinationName = NativePath::encode(destinationPath.section(QLatin1Char('/'), -1));
    if (entry.directory) {
        if (::mkdirat(destinationFolder, destinationName.constData(), 0777) != 0) {
            if (errno != EEXIST)
                return lanRemoteFail(error, "io_error");
        } else {
            // The new folder's entry is on the disk before any source of
            // what it will hold may be removed.
            ::fsync(destinationFolder);
        }
        BeneathOpen::Fd from(::openat(sourceFolder, source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        BeneathOpen::Fd to(::openat(destinationFolder, destinationName.constData(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!from.isOpen())
            return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "io_error");
        if (!to.isOpen())
            return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "io_error");
        QList<TransferCommon::ListedEntry> children;
        if (!TransferCommon::listFolder(from.get(), true, &children))
            return lanRemoteFail(error, "io_error");
        for (const TransferCommon::ListedEntry &child : std::as_const(children)) {
            if (!lanRemoteCopyTreeAt(from.get(), child.name, to.get(),
                                     destinationPath + QLatin1Char('/') + child.name,
                                     relative + QLatin1Char('/') + child.name,
                                     copyRelative + QLatin1Char('/') + child.name, state, error))
                return false;
        }
        return true;
    }
    bool skipped = false;
    if (!lanRemoteCopyFileAt(sourceFolder, source, relative, destinationFolder, destinationPath, copyRelative, state,
                             &skipped, error))
        return false;
    if (skipped)
        state->skippedAny = true;
    return true;
}

// After a move by copy: removes each committed file from the source, each
// only on the proof that it is still the file whose bytes were copied; a
// file kept because it changed (or could not be looked at) has its copy
// taken back, unless that copy replaced a file. Then the folders that are
// left empty go, deepest first. True when the source is gone; *changed
// counts the files kept as changed, *unknown tells of one kept because it
// could not be looked at, *failed of a removal the system refused.
bool lanRemoteRemoveMoved(int parentFolder, int destinationFolder, const QString &itemName,
                          const QList<LanRemoteCommitted> &committed, int *changed, bool *unknown, bool *failed)
{
    bool removedAll = true;
    for (const LanRemoteCommitted &file : committed) {
        const QString parentPart = file.sourceRelative.section(QLatin1Char('/'), 0, -2);
        LanRemoteSource source;
        source.name = NativePath::encode(file.sourceRelative.section(QLatin1Char('/'), -1));
        source.share = file.share;
        BeneathOpen::Fd folder = BeneathOpen::openFolderAt(parentFolder, parentPart);
        if (!folder.isOpen()) {
            removedAll = false;
            continue;
        }
        source.folder = folder.get();
        BeneathOpen::Fd copyFolder =
            BeneathOpen::openFolderAt(destinationFolder, file.copyRelative.section(QLatin1Char('/'), 0, -2));
        const QByteArray copyName = NativePath::encode(file.copyRelative.section(QLatin1Char('/'), -1));
        const SourceMetadataGuard::CopyAt copy{copyFolder.isOpen() ? copyFolder.get() : -1,
                                               copyFolder.isOpen() ? copyName : QByteArray()};
        const LanRemoteRemoval removal = lanRemoteRemoveSourceIfUnchanged(source, file.seen, copy);
        if (removal == LanRemoteRemoval::Removed || removal == LanRemoteRemoval::Gone)
            continue;
        if (removal == LanRemoteRemoval::Failed) {
            removedAll = false;
            continue;
        }
        if (removal == LanRemoteRemoval::KeptChanged)
            ++*changed;
        else
            *unknown = true;
        if (copyFolder.isOpen())
            lanRemoteTakeBackCopy(copyFolder.get(), copyName, file.written);
    }
    // Folders, deepest first; one still holding a skipped or kept file stays.
    std::function<bool(int, const QByteArray &)> prune = [&prune](int parent, const QByteArray &name) -> bool {
        BeneathOpen::Fd folder(::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.isOpen())
            return false;
        QList<TransferCommon::ListedEntry> children;
        TransferCommon::listFolder(folder.get(), true, &children);
        for (const TransferCommon::ListedEntry &child : std::as_const(children)) {
            if (child.kind == TransferCommon::EntryKind::Directory)
                prune(folder.get(), NativePath::encode(child.name));
        }
        return ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
    };
    if (!removedAll)
        *failed = true;
    const QByteArray item = NativePath::encode(itemName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(parentFolder, item);
    if (!entry.exists)
        return true;
    if (!entry.directory)
        return false;
    prune(parentFolder, item);
    return !lanRemoteStatAt(parentFolder, item).exists;
}

struct LanRemoteCopyPlan
{
    QString sourcePath;
    QString targetPath;
    QString sourceRoot;
    QString sourceParentRelative;
    QString itemName;
    QString destinationRoot;
    QString destinationRelative;
};

bool lanRemotePlanCopy(const LanCopySpec &spec, LanRemoteCopyPlan *plan, QString *error,
                       QString (*resolveExisting)(const QString &, const QString &, QString *),
                       QString (*resolveParent)(const QString &, const QString &, QString *))
{
    const QString sourceRelative = LanPathSafety::toProtocolPath(spec.sourceRelativePath);
    // The share root itself is no item: a move of it would remove the share.
    if (sourceRelative.isEmpty())
        return lanRemoteFail(error, "path_unsafe");
    plan->sourcePath = resolveExisting(spec.sourceShareId, spec.sourceRelativePath, error);
    if (plan->sourcePath.isEmpty())
        return false;
    const QString folder = resolveParent(spec.destinationShareId, spec.destinationRelativePath, error);
    if (folder.isEmpty())
        return false;
    plan->itemName = LanRemoteFs::leafName(sourceRelative);
    plan->targetPath = QDir(folder).filePath(plan->itemName);
    LanShareRegistry *registry = LanShareRegistry::instance();
    if (!registry->pathStaysInShare(spec.destinationShareId, plan->targetPath))
        return lanRemoteFail(error, "path_unsafe");
    // Into the item itself or below it: the copy would feed on its own
    // output. A folder onto itself would merge into itself, and a move would
    // then remove what it "copied". Two shares may name one folder by
    // different paths, so compare on disk too.
    const QString realSource = BeneathPath::resolved(plan->sourcePath);
    const QString realFolder = BeneathPath::resolved(folder);
    if (PathKey::isSameOrInside(folder, plan->sourcePath) || PathKey::isSameOrInside(realFolder, realSource))
        return lanRemoteFail(error, "path_unsafe");
    const bool sourceIsFolder = lanRemoteStatPath(plan->sourcePath).directory;
    if (sourceIsFolder
        && (PathKey::equal(plan->targetPath, plan->sourcePath)
            || PathKey::equal(BeneathPath::resolved(plan->targetPath), realSource)))
        return lanRemoteFail(error, "path_unsafe");
    plan->sourceRoot = lanRemoteShareRoot(spec.sourceShareId);
    plan->sourceParentRelative = LanRemoteFs::parentRelative(sourceRelative);
    plan->destinationRoot = lanRemoteShareRoot(spec.destinationShareId);
    plan->destinationRelative = LanPathSafety::toProtocolPath(spec.destinationRelativePath);
    return true;
}
} // namespace

bool LanRemoteFs::copyItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel)
{
    if (!writableShare(spec.destinationShareId, error))
        return false;
    LanRemoteCopyPlan plan;
    if (!lanRemotePlanCopy(spec, &plan, error, &resolveExisting, &resolveParent))
        return false;
    if (lanRemoteCancelled(cancel))
        return lanRemoteFail(error, "cancelled");
    int errorNumber = 0;
    BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(plan.sourceRoot, plan.sourceParentRelative, &errorNumber);
    if (!sourceFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    BeneathOpen::Fd destinationFolder =
        BeneathOpen::makeFolder(plan.destinationRoot, plan.destinationRelative, &errorNumber);
    if (!destinationFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    LanRemoteCopyState state;
    state.policy = spec.conflictPolicy;
    state.cancel = cancel;
    state.sourceParentPath = plan.sourcePath.section(QLatin1Char('/'), 0, -2);
    if (!lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), plan.targetPath,
                             plan.itemName, plan.itemName, &state, error))
        return false;
    // A file that changed while it was read has no copy: the copy did not
    // do all it was asked, though everything else was copied.
    return state.changed == 0 || lanRemoteFail(error, "operation_failed");
}

bool LanRemoteFs::moveItem(const LanCopySpec &spec, QString *error, const std::atomic_bool *cancel)
{
    if (!writableShare(spec.sourceShareId, error) || !writableShare(spec.destinationShareId, error))
        return false;
    LanRemoteCopyPlan plan;
    if (!lanRemotePlanCopy(spec, &plan, error, &resolveExisting, &resolveParent))
        return false;
    int errorNumber = 0;
    BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(plan.sourceRoot, plan.sourceParentRelative, &errorNumber);
    if (!sourceFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "item_not_found"));
    BeneathOpen::Fd destinationFolder =
        BeneathOpen::makeFolder(plan.destinationRoot, plan.destinationRelative, &errorNumber);
    if (!destinationFolder.isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
    const QByteArray itemName = NativePath::encode(plan.itemName);
    const LanRemoteEntryStat entry = lanRemoteStatAt(sourceFolder.get(), itemName);
    if (entry.link)
        return lanRemoteFail(error, "path_unsafe");
    QString targetPath = plan.targetPath;
    if (entry.exists && !entry.directory) {
        TransferConflictResolver::DestinationClaim claim;
        const TransferConflictDecision decision =
            TransferConflictResolver::resolveFileDestination(targetPath, spec.conflictPolicy, &claim, false, true);
        if (decision.failed)
            return lanRemoteFail(error, "io_error");
        if (decision.skip)
            return true; // the source stays where it is
        if (!decision.finalPath.isEmpty())
            targetPath = decision.finalPath;
        const QByteArray targetName = NativePath::encode(targetPath.section(QLatin1Char('/'), -1));
        const int renamed =
            decision.replacing
                ? (::renameat(sourceFolder.get(), itemName.constData(), destinationFolder.get(), targetName.constData()) == 0
                       ? 0
                       : errno)
                : TransferCommon::renameNoReplaceAt(sourceFolder.get(), itemName, destinationFolder.get(), targetName);
        if (renamed == 0)
            return true;
        claim.release();
    } else if (entry.directory) {
        // A folder moves by one rename when it can; no cancel check then.
        const QByteArray targetName = NativePath::encode(plan.itemName);
        if (TransferCommon::renameNoReplaceAt(sourceFolder.get(), itemName, destinationFolder.get(), targetName) == 0)
            return true;
    } else {
        return lanRemoteFail(error, "item_not_found");
    }
    LanRemoteCopyState state;
    state.policy = spec.conflictPolicy;
    state.cancel = cancel;
    state.sourceParentPath = plan.sourcePath.section(QLatin1Char('/'), 0, -2);
    const QString targetName = targetPath.section(QLatin1Char('/'), -1);
    if (!lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), targetPath, plan.itemName,
                             targetName, &state, error))
        return false;
    // Only what was committed leaves the source, each file only on the
    // proof that it is still the file read.
    int changed = state.changed;
    bool unknown = false;
    bool failed = false;
    const bool gone = lanRemoteRemoveMoved(sourceFolder.get(), destinationFolder.get(), plan.itemName, state.committed,
                                           &changed, &unknown, &failed);
    // A source kept because it changed is told as such: the peer hears that
    // the file was not removed because it changed since it was copied.
    if (changed > 0)
        return lanRemoteFail(error, "source_changed");
    if (unknown)
        return lanRemoteFail(error, "operation_failed");
    if (failed || (!gone && !state.skippedAny))
        return lanRemoteFail(error, "io_error");
    return true;
}

