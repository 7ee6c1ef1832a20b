// A peer's copy and move between shares, through folders held open.
#include "lan/protocol/LanRemoteFs.h"

#include "lan/protocol/LanRemoteFsInternal.h"

#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/BeneathOpen.h"
#include "platform/BeneathPath.h"
#include "platform/PathKey.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"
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
// under a name decided free is never replaced). stillValid, when given, is
// asked between the complete partial file and the commit; false removes
// the partial file, leaves the destination as it was and sets changed.
bool lanRemoteWriteViaPartial(int in, const struct stat &st, int destinationFolder, const QString &finalPath,
                              bool mayReplace, const std::function<bool()> &stillValid, bool *changed,
                              QString *error)
{
    *changed = false;
    const QByteArray finalName = NativePath::encode(finalPath.section(QLatin1Char('/'), -1));
    const QByteArray partialName =
        NativePath::encode(TransferConflictResolver::partialFilePath(finalPath, QString()).section(QLatin1Char('/'), -1));
    ::unlinkat(destinationFolder, partialName.constData(), 0);
    BeneathOpen::Fd out(::openat(destinationFolder, partialName.constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!out.isOpen())
        return lanRemoteFail(error, "io_error");
    QString reason;
    const bool written = TransferCommon::copyContents(in, out.get(), qint64(st.st_size), &reason) >= 0
                         && ::fsync(out.get()) == 0;
    out.reset();
    if (!written) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        return lanRemoteFail(error, "io_error");
    }
    if (stillValid && !stillValid()) {
        ::unlinkat(destinationFolder, partialName.constData(), 0);
        *changed = true;
        return true;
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
    return true;
}

namespace {
// What a copy did, for a move that removes only what reached the target.
struct LanRemoteCopyState
{
    TransferConflictPolicy policy = TransferConflictPolicy::Skip;
    const std::atomic_bool *cancel = nullptr;
    QStringList committedFiles; // source paths relative to the copied item's parent
    bool skippedAny = false;
};


// Copies one regular file from an open source folder into an open
// destination folder under a claimed name; the partial file lives in the
// destination folder and is committed there. skipped is set when the
// policy leaves the file out or the source is not a regular file.
bool lanRemoteCopyFileAt(int sourceFolder, const QByteArray &sourceName, int destinationFolder,
                         const QString &destinationPath, LanRemoteCopyState *state, bool *skipped, QString *error)
{
    *skipped = false;
    // Never opened when it is a pipe or a device: a read could block the worker.
    BeneathOpen::Fd in(::openat(sourceFolder, sourceName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.isOpen())
        return lanRemoteFail(error, errno == ELOOP ? "path_unsafe" : "item_not_found");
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
    bool changed = false;
    return lanRemoteWriteViaPartial(in.get(), st, destinationFolder, finalPath, decision.replacing, {}, &changed,
                                    error);
}

// copyRecursive through descriptors: the source entry sourceName of an
// open folder to the entry destinationName of another (destinationPath is
// its full path, for claims). relative names the entry for the move.
bool lanRemoteCopyTreeAt(int sourceFolder, const QString &sourceName, int destinationFolder,
                         const QString &destinationPath, const QString &relative, LanRemoteCopyState *state,
                         QString *error)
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
        if (::mkdirat(destinationFolder, destinationName.constData(), 0777) != 0 && errno != EEXIST)
            return lanRemoteFail(error, "io_error");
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
                                     relative + QLatin1Char('/') + child.name, state, error))
                return false;
        }
        return true;
    }
    bool skipped = false;
    if (!lanRemoteCopyFileAt(sourceFolder, source, destinationFolder, destinationPath, state, &skipped, error))
        return false;
    if (skipped)
        state->skippedAny = true;
    else
        state->committedFiles.append(relative);
    return true;
}

// After a move by copy: removes the committed files from the source, then
// the folders that are left empty, deepest first. True when the source is gone.
bool lanRemoteRemoveMoved(int parentFolder, const QString &itemName, const QStringList &committed)
{
    for (const QString &relative : committed) {
        const QString parentPart = relative.section(QLatin1Char('/'), 0, -2);
        const QByteArray leaf = NativePath::encode(relative.section(QLatin1Char('/'), -1));
        BeneathOpen::Fd folder = BeneathOpen::openFolderAt(parentFolder, parentPart);
        if (!folder.isOpen() || ::unlinkat(folder.get(), leaf.constData(), 0) != 0)
            return false;
    }
    // Folders, deepest first; one still holding a skipped file stays.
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
    return lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), plan.targetPath,
                               plan.itemName, &state, error);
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
    if (!lanRemoteCopyTreeAt(sourceFolder.get(), plan.itemName, destinationFolder.get(), targetPath, plan.itemName,
                             &state, error))
        return false;
    if (!entry.directory) {
        // A single file: gone from the source only when it was committed.
        if (state.committedFiles.isEmpty())
            return true;
        return ::unlinkat(sourceFolder.get(), itemName.constData(), 0) == 0 || lanRemoteFail(error, "io_error");
    }
    QStringList committedBelow;
    for (const QString &relative : std::as_const(state.committedFiles))
        committedBelow.append(relative);
    if (!lanRemoteRemoveMoved(sourceFolder.get(), plan.itemName, committedBelow) && !state.skippedAny)
        return lanRemoteFail(error, "io_error");
    return true;
}

