#include "collection/CollectionPlanner.h"

#include "lan/protocol/LanPathSafety.h"
#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

namespace {

// The exclude patterns turned into expressions once per plan.
class CollectionPlannerNameFilter
{
public:
    explicit CollectionPlannerNameFilter(const QStringList &patterns)
    {
        for (const QString &raw : patterns) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            QString expression = QRegularExpression::escape(pattern);
            expression.replace(QLatin1String("\\*"), QLatin1String(".*"));
            expression.replace(QLatin1String("\\?"), QLatin1String("."));
            m_expressions.append(QRegularExpression(QLatin1Char('^') + expression + QLatin1Char('$'),
                                                    QRegularExpression::CaseInsensitiveOption
                                                        | QRegularExpression::DotMatchesEverythingOption));
        }
    }

    bool excludes(const QString &fileName) const
    {
        for (const QRegularExpression &expression : m_expressions) {
            if (expression.match(fileName).hasMatch())
                return true;
        }
        return false;
    }

private:
    QList<QRegularExpression> m_expressions;
};

// The include list prepared once per plan.
class CollectionPlannerExtensionFilter
{
public:
    explicit CollectionPlannerExtensionFilter(const QStringList &extensions)
    {
        for (const QString &raw : extensions) {
            QString entry = raw.trimmed().toLower();
            if (entry.startsWith(QLatin1Char('.')))
                entry.remove(0, 1);
            m_entries.append(entry);
        }
        m_acceptAll = extensions.isEmpty();
    }

    bool accepts(const QString &fileName) const
    {
        if (m_acceptAll)
            return true;
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            return false;
        const QString extension = fileName.mid(dot + 1).trimmed().toLower();
        for (const QString &entry : m_entries) {
            if (entry == extension)
                return true;
        }
        return false;
    }

private:
    QStringList m_entries;
    bool m_acceptAll = true;
};

QString collectionPlannerText(const char *source)
{
    return QCoreApplication::translate("QObject", source);
}

QString collectionPlannerFileName(const QString &relativePath)
{
    const qsizetype slash = relativePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? relativePath : relativePath.mid(slash + 1);
}

QString collectionPlannerRoot(const CollectionProfile &profile)
{
    QString root = profile.localDestinationRoot;
    root.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return root;
}

QString collectionPlannerJoin(const QString &root, const QString &relative)
{
    QString joined = root;
    if (!joined.endsWith(QLatin1Char('/')))
        joined += QLatin1Char('/');
    joined += relative;
    joined.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return joined;
}

// The key under which two local paths count as one place: PathKey's key,
// and letter case folded because the root may not tell case apart.
QString collectionPlannerPlaceKey(const QString &path)
{
    return PathKey::key(path).toCaseFolded();
}

void collectionPlannerIgnore(CollectionPlanItem &item, const char *note)
{
    item.compareStatus = CollectionCompareStatus::Ignored;
    item.plannedAction = CollectionPlannedAction::Skip;
    item.note = collectionPlannerText(note);
}

} // namespace

QString CollectionPlanner::normalizeRelativePath(const QString &path)
{
    QString text = path.trimmed();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('/'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('/'))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool CollectionPlanner::isPendingDeletePath(const QString &path, const QSet<QString> &pendingDeletePaths)
{
    return pendingDeletePaths.contains(normalizeRelativePath(path));
}

QString CollectionPlanner::stripRootPrefix(const QString &path, const QString &root)
{
    const QString p = normalizeRelativePath(path);
    const QString r = normalizeRelativePath(root);
    if (r.isEmpty())
        return p;
    if (p.compare(r, Qt::CaseInsensitive) == 0)
        return QString();
    if (p.size() > r.size() && p.at(r.size()) == QLatin1Char('/')
        && QStringView(p).left(r.size()).compare(r, Qt::CaseInsensitive) == 0)
        return p.mid(r.size() + 1);
    return p;
}

bool CollectionPlanner::extensionMatches(const QString &fileName, const QStringList &includeExtensions)
{
    return CollectionPlannerExtensionFilter(includeExtensions).accepts(fileName);
}

bool CollectionPlanner::nameExcluded(const QString &fileName, const QStringList &excludePatterns)
{
    return CollectionPlannerNameFilter(excludePatterns).excludes(fileName);
}

bool CollectionPlanner::isSafeRemotePath(const QString &path)
{
    QString text = path.trimmed();
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')))
        return false;
    // Empty segments ("a//b", "a/") would be collapsed by the protocol form
    // and name another file than the one listed.
    if (text.contains(QLatin1String("//")) || text.endsWith(QLatin1Char('/')))
        return false;
    return LanPathSafety::isSafeRelativePath(text, nullptr);
}

void CollectionPlanner::applyDefaultDestinations(CollectionScanResult *result, const CollectionProfile &profile)
{
    if (!result || profile.applySortRules)
        return;
    const QString root = collectionPlannerRoot(profile);
    for (CollectionPlanItem &item : result->items) {
        const QString destination =
            profile.preserveRelativeFolders ? item.relativePath : collectionPlannerFileName(item.relativePath);
        item.destinationRelativePath = destination;
        item.sortApplied = false;
        item.ruleName.clear();
        if (item.downloads())
            item.localAbsolutePath = collectionPlannerJoin(root, destination);
    }
}

void CollectionPlanner::recount(CollectionScanResult *result)
{
    if (!result)
        return;
    result->remoteScanned = 0;
    result->remoteOnly = 0;
    result->same = 0;
    result->different = 0;
    result->ignored = 0;
    result->conflicts = 0;
    result->plannedBytes = 0;
    for (const CollectionPlanItem &item : std::as_const(result->items)) {
        switch (item.compareStatus) {
        case CollectionCompareStatus::Ignored:
            ++result->ignored;
            break;
        case CollectionCompareStatus::Same:
            ++result->same;
            break;
        case CollectionCompareStatus::Different:
        case CollectionCompareStatus::NeedsVerification:
            ++result->different;
            break;
        case CollectionCompareStatus::Conflict:
            ++result->different;
            ++result->conflicts;
            break;
        default:
            ++result->remoteOnly;
            break;
        }
        if (item.downloads() && item.remoteSize > 0)
            result->plannedBytes += item.remoteSize;
    }
    result->remoteScanned = int(result->items.size()) - result->ignored;
}

void CollectionPlanner::secureDestinations(CollectionScanResult *result, const CollectionProfile &profile,
                                           const QList<CollectionLocalFile> &localFiles)
{
    if (!result)
        return;
    const QString root = PathKey::normalized(collectionPlannerRoot(profile));
    const bool rootUsable = root.startsWith(QLatin1Char('/'));

    // Under overwrite a download replaces what sits at its destination:
    // only the file it was compared with may be there.
    QHash<QString, QStringList> occupied;
    if (profile.conflictPolicy == TransferConflictPolicy::Overwrite) {
        occupied.reserve(localFiles.size());
        for (const CollectionLocalFile &file : localFiles)
            occupied[collectionPlannerPlaceKey(file.absolutePath)].append(PathKey::key(file.absolutePath));
    }

    QHash<QString, qsizetype> taken;
    for (qsizetype i = 0; i < result->items.size(); ++i) {
        CollectionPlanItem &item = result->items[i];
        if (item.compareStatus == CollectionCompareStatus::Ignored)
            continue;
        if (item.downloads()) {
            QString destination = item.destinationRelativePath;
            if (destination.isEmpty())
                destination = profile.preserveRelativeFolders ? item.relativePath
                                                              : collectionPlannerFileName(item.relativePath);
            destination = normalizeRelativePath(destination);
            if (!rootUsable || !isSafeRemotePath(destination)) {
                collectionPlannerIgnore(item, "保存先が回収先フォルダーの外になるため対象外");
                continue;
            }
            item.localAbsolutePath = PathKey::normalized(collectionPlannerJoin(root, destination));
        }
        if (!item.localAbsolutePath.isEmpty() && !PathKey::isInside(item.localAbsolutePath, root)) {
            collectionPlannerIgnore(item, "保存先が回収先フォルダーの外になるため対象外");
            continue;
        }
        if (!item.downloads())
            continue;
        const QString place = collectionPlannerPlaceKey(item.localAbsolutePath);
        if (taken.contains(place)) {
            item.compareStatus = CollectionCompareStatus::Conflict;
            item.plannedAction = CollectionPlannedAction::Skip;
            item.note = collectionPlannerText("同じ保存先に先の項目があるためスキップ");
            continue;
        }
        if (!occupied.isEmpty()) {
            const auto found = occupied.constFind(place);
            if (found != occupied.constEnd()) {
                const QString own = item.comparedLocalPath.isEmpty() ? QString() : PathKey::key(item.comparedLocalPath);
                bool foreign = false;
                for (const QString &occupant : found.value())
                    foreign = foreign || occupant != own;
                if (foreign) {
                    item.compareStatus = CollectionCompareStatus::Conflict;
                    item.plannedAction = CollectionPlannedAction::Skip;
                    item.note = collectionPlannerText("保存先に別のファイルがあるためスキップ");
                    continue;
                }
            }
        }
        taken.insert(place, i);
    }
    recount(result);
}

CollectionScanResult CollectionPlanner::plan(const CollectionProfile &profile, const QList<RemoteFileEntry> &remoteFiles,
                                             const QList<CollectionLocalFile> &localFiles,
                                             const QSet<QString> &pendingDeletePaths, bool sourceWritable)
{
    CollectionScanResult result;
    result.profileId = profile.id;
    result.valid = true;

    // Local index: lower-cased relative path; the last of several that
    // differ only in case wins.
    QHash<QString, qsizetype> localIndex;
    localIndex.reserve(localFiles.size());
    for (qsizetype i = 0; i < localFiles.size(); ++i) {
        const QString relative = normalizeRelativePath(localFiles.at(i).relativePath);
        if (relative.isEmpty())
            continue;
        localIndex.insert(relative.toLower(), i);
        ++result.localFiles;
    }

    CollectionPlannedAction downloadAction = CollectionPlannedAction::None;
    if (profile.mode == CollectionMode::Copy)
        downloadAction = CollectionPlannedAction::Copy;
    else if (profile.mode == CollectionMode::Move)
        downloadAction = CollectionPlannedAction::Move;
    const bool downloading = downloadAction != CollectionPlannedAction::None;

    const CollectionPlannerExtensionFilter extensions(profile.includeExtensions);
    const CollectionPlannerNameFilter names(profile.excludePatterns);
    const QString root = collectionPlannerRoot(profile);
    const QString remoteRoot = normalizeRelativePath(profile.remoteRelativeRoot);

    result.items.reserve(remoteFiles.size());
    for (const RemoteFileEntry &entry : remoteFiles) {
        if (entry.type == RemoteEntryType::Directory || entry.type == RemoteEntryType::Share)
            continue;
        const QString remotePath = normalizeRelativePath(entry.relativePath);
        if (remotePath.isEmpty())
            continue;
        const QString relative = stripRootPrefix(remotePath, remoteRoot);
        if (relative.isEmpty())
            continue;

        CollectionPlanItem item;
        item.relativePath = relative;
        item.remoteRelativePath = remotePath;
        item.remoteSize = entry.size;
        item.remoteMtimeMs = entry.modifiedTime;
        item.localSize = -1;

        // A path the LAN would refuse, or that could leave a folder, is
        // never planned: it is shown as ignored and goes nowhere.
        if (!isSafeRemotePath(entry.relativePath)) {
            collectionPlannerIgnore(item, "相手PCのパスが安全でないため対象外");
            ++result.ignored;
            result.items.append(item);
            continue;
        }

        const QString fileName = collectionPlannerFileName(relative);
        if (!extensions.accepts(fileName) || names.excludes(fileName)) {
            item.compareStatus = CollectionCompareStatus::Ignored;
            item.plannedAction = CollectionPlannedAction::Skip;
            ++result.ignored;
            result.items.append(item);
            continue;
        }

        ++result.remoteScanned;
        item.sourceWritable = sourceWritable;
        item.localAbsolutePath = collectionPlannerJoin(root, relative);

        if (isPendingDeletePath(remotePath, pendingDeletePaths)) {
            item.compareStatus = CollectionCompareStatus::Same;
            item.plannedAction = CollectionPlannedAction::None;
            item.result = CollectionItemResult::PendingDelete;
            item.note = collectionPlannerText("転送済み・元ファイル削除未完了");
            ++result.same;
            result.items.append(item);
            continue;
        }

        const auto found = localIndex.constFind(relative.toLower());
        if (found == localIndex.constEnd()) {
            item.compareStatus = CollectionCompareStatus::RemoteOnly;
            if (downloading) {
                item.plannedAction = downloadAction;
                if (item.remoteSize > 0)
                    result.plannedBytes += item.remoteSize;
            } else {
                item.plannedAction = CollectionPlannedAction::None;
                item.note = collectionPlannerText("確認対象（変更しません）");
            }
            ++result.remoteOnly;
            result.items.append(item);
            continue;
        }

        const CollectionLocalFile &local = localFiles.at(found.value());
        item.localSize = local.size;
        item.localMtimeMs = local.modifiedMs;
        item.localAbsolutePath = local.absolutePath;
        item.comparedLocalPath = local.absolutePath;
        const bool sizesEqual = item.localSize == item.remoteSize;
        const bool timesEqual = SourceMetadataGuard::timestampsMatch(item.remoteMtimeMs, item.localMtimeMs,
                                                                     SourceMetadataGuard::kMtimeToleranceMs);
        if (sizesEqual && timesEqual) {
            item.compareStatus = CollectionCompareStatus::Same;
            item.plannedAction = CollectionPlannedAction::None;
            ++result.same;
        } else if (sizesEqual && profile.existingCheckMode == CollectionExistingCheckMode::HashWhenNeeded) {
            // No digest is computed: such files stay skipped.
            item.compareStatus = CollectionCompareStatus::NeedsVerification;
            item.plannedAction = CollectionPlannedAction::NeedsVerification;
            item.note = collectionPlannerText("サイズ一致・日時不一致（初期実装ではスキップ）");
            ++result.different;
        } else if (profile.conflictPolicy == TransferConflictPolicy::Overwrite && downloading) {
            item.compareStatus = CollectionCompareStatus::Different;
            item.plannedAction = downloadAction;
            if (item.remoteSize > 0)
                result.plannedBytes += item.remoteSize;
            ++result.different;
        } else {
            item.compareStatus = CollectionCompareStatus::Different;
            item.plannedAction = CollectionPlannedAction::Skip;
            item.note = collectionPlannerText("差異あり（既定スキップ）");
            ++result.different;
        }
        result.items.append(item);
    }

    applyDefaultDestinations(&result, profile);
    if (!profile.applySortRules)
        secureDestinations(&result, profile, localFiles);
    return result;
}
