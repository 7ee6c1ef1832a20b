// A peer's distribution on the share host.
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

namespace {
QMutex g_lanRemoteHookMutex;
std::function<void(const QString &)> g_lanRemoteBeforeCommit;
std::function<void(const QString &)> g_lanRemoteBeforeSourceLook;
} // namespace

void lanRemoteRunBeforeCommit(const QString &destination)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&g_lanRemoteHookMutex);
        hook = g_lanRemoteBeforeCommit;
    }
    if (hook)
        hook(destination);
}

void lanRemoteRunBeforeSourceLook(const QByteArray &sourceName)
{
    std::function<void(const QString &)> hook;
    {
        QMutexLocker lock(&g_lanRemoteHookMutex);
        hook = g_lanRemoteBeforeSourceLook;
    }
    if (hook)
        hook(NativePath::decode(sourceName));
}

namespace {

// The objects of a peer's JSON text: a bare array, or the array under key.
QJsonArray lanRemoteJsonArray(const QString &text, const QString &key)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isArray())
        return document.array();
    return document.object().value(key).toArray();
}

// The path below a share root, by text: the planner's paths are built from
// the resolved folders, so they begin with the root as written.
bool lanRemoteBelowRoot(const QString &root, const QString &path, QString *relative)
{
    const QString cleaned = QDir::cleanPath(path);
    if (!PathKey::isInside(cleaned, root))
        return false;
    *relative = cleaned.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    return true;
}

// Whether the source still is the file the plan saw: a regular file (no
// link) of the planned size and, when planned, a time within 2000 ms.
bool lanRemoteMatchesPlan(int folder, const QByteArray &name, const TransferTask &task)
{
    const LanRemoteEntryStat now = lanRemoteStatAt(folder, name);
    if (!now.exists || now.link || !now.regular)
        return false;
    if (task.size >= 0 && now.size != task.size)
        return false;
    if (task.modifiedTime.isValid()
        && !SourceMetadataGuard::timestampsMatch(task.modifiedTime.toMSecsSinceEpoch(), now.modifiedMs,
                                                 LanRemoteFs::MetadataToleranceMs))
        return false;
    return true;
}
} // namespace

bool LanRemoteFs::sortDistribute(const QString &sourceShareId, const QStringList &sourceFolders,
                                 const QString &destinationShareId, const QString &destinationRelativePath, bool move,
                                 const QString &ruleSetsJson, const QString &dictionariesJson,
                                 const std::atomic_bool *cancel, const SortProgressCallback &progress, QString *error,
                                 TransferConflictPolicy conflictPolicy)
{
    LanShareRegistry *registry = LanShareRegistry::instance();
    if (!writableShare(destinationShareId, error))
        return false;
    // Moving takes files out of the source share: as for a single move,
    // that share must allow writing too.
    const LanShare sourceShare = registry->share(sourceShareId);
    if (move && !sourceShare.id.isEmpty() && sourceShare.permissions != LanSharePermission::ReadWrite)
        return lanRemoteFail(error, "not_writable");

    const QString destination = registry->resolvePath(destinationShareId, destinationRelativePath, nullptr);
    if (destination.isEmpty() || !registry->pathStaysInShare(destinationShareId, destination))
        return lanRemoteFail(error, "path_unsafe");
    const QString destinationRoot = lanRemoteShareRoot(destinationShareId);
    int errorNumber = 0;
    if (!BeneathOpen::makeFolder(destinationRoot, LanPathSafety::toProtocolPath(destinationRelativePath), &errorNumber)
             .isOpen())
        return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));

    QStringList sources;
    for (const QString &folder : sourceFolders) {
        const QString resolved = registry->resolvePath(sourceShareId, folder, nullptr);
        if (resolved.isEmpty() || !lanRemoteStatPath(resolved).directory || LanPathSafety::isSymlinkOrJunction(resolved)
            || !registry->pathStaysInShare(sourceShareId, resolved))
            return lanRemoteFail(error, "path_unsafe");
        sources.append(resolved);
    }
    const QString sourceRoot = lanRemoteShareRoot(sourceShareId);

    QList<SortRuleSet> ruleSets;
    for (const QJsonValue &value : lanRemoteJsonArray(ruleSetsJson, QStringLiteral("ruleSets")))
        ruleSets.append(SortRuleSet::fromJson(value.toObject()));
    if (ruleSets.isEmpty())
        return lanRemoteFail(error, "operation_failed");
    QList<SubfolderDictionarySet> dictionaries;
    for (const QJsonValue &value : lanRemoteJsonArray(dictionariesJson, QStringLiteral("dictionaries")))
        dictionaries.append(SubfolderDictionarySet::fromJson(value.toObject()));

    TransferPlanningContext context;
    context.cancelFlag = const_cast<std::atomic_bool *>(cancel);
    context.minIntervalMs = 150;
    context.lastReportMs = 0;
    DistributionPlanInput input;
    input.sources = sources;
    input.destinationRoot = destination;
    input.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    input.ruleSets = ruleSets;
    input.context = &context;
    input.dictionaries = dictionaries;
    input.createFolders = false; // each folder is made below after its own check
    input.liveDictionariesWhenEmpty = false; // the peer's dictionaries only, never this PC's
    const DistributionPlanResult plan = SortDistributionEngine::plan(input);
    if (!plan.ok)
        return lanRemoteFail(error, lanRemoteCancelled(cancel) ? "cancelled" : "operation_failed");

    for (const QString &folder : plan.targetFolders) {
        QString relative;
        if (!registry->pathStaysInShare(destinationShareId, folder)
            || (!PathKey::equal(folder, destinationRoot) && !lanRemoteBelowRoot(destinationRoot, folder, &relative)))
            return lanRemoteFail(error, "path_unsafe");
        BeneathOpen::makeFolder(destinationRoot, relative, &errorNumber);
    }

    qint64 totalBytes = 0;
    for (const TransferTask &task : plan.tasks)
        totalBytes += qMax<qint64>(0, task.size);
    qint64 completedBytes = 0;
    int counter = 1;
    const int total = int(plan.tasks.size());
    for (const TransferTask &task : plan.tasks) {
        if (lanRemoteCancelled(cancel))
            return lanRemoteFail(error, "cancelled");
        QString sourceRelative;
        QString destinationRelative;
        if (!registry->pathStaysInShare(destinationShareId, task.destinationPath)
            || !registry->pathStaysInShare(sourceShareId, task.sourcePath)
            || !lanRemoteBelowRoot(sourceRoot, task.sourcePath, &sourceRelative)
            || !lanRemoteBelowRoot(destinationRoot, task.destinationPath, &destinationRelative))
            return lanRemoteFail(error, "path_unsafe");

        bool skipped = false;
        TransferConflictResolver::DestinationClaim claim;
        BeneathOpen::Fd sourceFolder = BeneathOpen::openFolder(sourceRoot, parentRelative(sourceRelative), &errorNumber);
        BeneathOpen::Fd destinationFolder =
            BeneathOpen::makeFolder(destinationRoot, parentRelative(destinationRelative), &errorNumber);
        const QByteArray sourceName = NativePath::encode(leafName(sourceRelative));
        if (!sourceFolder.isOpen() || !lanRemoteMatchesPlan(sourceFolder.get(), sourceName, task)) {
            skipped = true; // vanished, no longer a file, or changed since planning
        } else {
            const TransferConflictDecision decision =
                TransferConflictResolver::resolveFileDestination(task.destinationPath, conflictPolicy, &claim, false, true);
            if (decision.failed)
                return lanRemoteFail(error, "io_error");
            if (decision.skip) {
                skipped = true;
            } else {
                if (!destinationFolder.isOpen())
                    return lanRemoteFail(error, lanRemoteWalkCode(errorNumber, "io_error"));
                const QString finalPath = decision.finalPath.isEmpty() ? task.destinationPath : decision.finalPath;
                const QByteArray finalName = NativePath::encode(finalPath.section(QLatin1Char('/'), -1));
                bool done = false;
                if (move) {
                    const int renamed =
                        decision.replacing
                            ? (::renameat(sourceFolder.get(), sourceName.constData(), destinationFolder.get(),
                                          finalName.constData()) == 0
                                   ? 0
                                   : errno)
                            : TransferCommon::renameNoReplaceAt(sourceFolder.get(), sourceName, destinationFolder.get(),
                                                                finalName);
                    done = renamed == 0;
                }
                if (!done) {
                    BeneathOpen::Fd in(::openat(sourceFolder.get(), sourceName.constData(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                    // The source as it is before its bytes are read: what the
                    // copy, a replacement and the source's removal are proven
                    // against.
                    struct stat st {};
                    if (!in.isOpen() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
                        return lanRemoteFail(error, "io_error");
                    // Checked again before the commit: a source changed while it was
                    // read never replaces what the destination held.
                    const int folderFd = sourceFolder.get();
                    const std::function<bool()> stillValid = [folderFd, &sourceName, &task] {
                        return lanRemoteMatchesPlan(folderFd, sourceName, task);
                    };
                    LanRemoteSource source;
                    source.folder = sourceFolder.get();
                    source.name = sourceName;
                    source.share = ShareCallGuard::shareOf(task.sourcePath);
                    LanRemoteWritten written;
                    if (!lanRemoteWriteViaPartial(in.get(), st, source, destinationFolder.get(), finalPath,
                                                  decision.replacing, stillValid, &written, error))
                        return false;
                    if (written.changed) {
                        skipped = true;
                    } else if (move) {
                        switch (lanRemoteRemoveSourceIfUnchanged(source, st, {destinationFolder.get(), finalName})) {
                        case LanRemoteRemoval::Removed:
                        case LanRemoteRemoval::Gone:
                            break;
                        case LanRemoteRemoval::Failed:
                            return lanRemoteFail(error, "io_error");
                        case LanRemoteRemoval::KeptChanged:
                        case LanRemoteRemoval::KeptUnknown:
                            // The source stays whole and is skipped; the copy
                            // of what it was goes, unless it took the place of
                            // a file (then it is the whole file left there).
                            lanRemoteTakeBackCopy(destinationFolder.get(), finalName, written);
                            skipped = true;
                            break;
                        }
                    }
                }
            }
        }
        completedBytes += qMax<qint64>(0, task.size);
        if (progress) {
            LanSortProgress record;
            record.completed = counter;
            record.total = total;
            record.completedBytes = completedBytes;
            record.totalBytes = totalBytes;
            record.skipped = skipped ? 1 : 0;
            record.currentFile = task.sourcePath.section(QLatin1Char('/'), -1);
            progress(record);
        }
        claim.release();
        ++counter;
    }
    return true;
}

void LanRemoteFs::setBeforeCommitHookForTesting(std::function<void(const QString &destination)> hook)
{
    QMutexLocker lock(&g_lanRemoteHookMutex);
    g_lanRemoteBeforeCommit = std::move(hook);
}

void LanRemoteFs::setBeforeSourceLookHookForTesting(std::function<void(const QString &sourceName)> hook)
{
    QMutexLocker lock(&g_lanRemoteHookMutex);
    g_lanRemoteBeforeSourceLook = std::move(hook);
}

