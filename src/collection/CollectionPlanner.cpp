#include "collection/CollectionPlanner.h"

#include "transfer/LanPathSafety.h"
#include "platform/PathKey.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QRegularExpression>

#include <limits>

namespace {

// The exclude patterns prepared once per plan. A pattern made of "*" and
// literal text (every default pattern) is matched piece by piece; one with
// "?" becomes an anchored expression. Both ignore letter case.
class CollectionPlannerNameFilter
{
public:
    explicit CollectionPlannerNameFilter(const QStringList &patterns)
    {
        for (const QString &raw : patterns) {
            const QString pattern = raw.trimmed();
            if (pattern.isEmpty())
                continue;
            if (!pattern.contains(QLatin1Char('?'))) {
                m_globs.append(pattern.split(QLatin1Char('*')));
                continue;
            }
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
        for (const QStringList &pieces : m_globs) {
            if (globMatches(fileName, pieces))
                return true;
        }
        for (const QRegularExpression &expression : m_expressions) {
            if (expression.match(fileName).hasMatch())
                return true;
        }
        return false;
    }

private:
    // pieces: the pattern split at "*"; one piece means no "*" at all.
    static bool globMatches(QStringView name, const QStringList &pieces)
    {
        if (pieces.size() == 1)
            return name.compare(pieces.first(), Qt::CaseInsensitive) == 0;
        const QString &first = pieces.first();
        const QString &last = pieces.last();
        if (name.size() < first.size() + last.size())
            return false;
        if (!name.startsWith(first, Qt::CaseInsensitive) || !name.endsWith(last, Qt::CaseInsensitive))
            return false;
        qsizetype from = first.size();
        const qsizetype end = name.size() - last.size();
        for (qsizetype i = 1; i + 1 < pieces.size(); ++i) {
            const QString &piece = pieces.at(i);
            if (piece.isEmpty())
                continue;
            const qsizetype at = name.left(end).indexOf(piece, from, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            from = at + piece.size();
        }
        return true;
    }

    QList<QStringList> m_globs;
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
        const QStringView extension = QStringView(fileName).mid(dot + 1).trimmed();
        for (const QString &entry : m_entries) {
            if (extension.compare(entry, Qt::CaseInsensitive) == 0)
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

// stripRootPrefix for a path and root already normalised.
QString collectionPlannerStrip(const QString &p, const QString &r)
{
    if (r.isEmpty())
        return p;
    if (p.size() == r.size())
        return p.compare(r, Qt::CaseInsensitive) == 0 ? QString() : p;
    if (p.size() > r.size() && p.at(r.size()) == QLatin1Char('/')
        && QStringView(p).left(r.size()).compare(r, Qt::CaseInsensitive) == 0)
        return p.mid(r.size() + 1);
    return p;
}

// plannedBytes saturates instead of overflowing on sizes a peer made up.
void collectionPlannerAddBytes(qint64 &total, qint64 size)
{
    if (size <= 0)
        return;
    total = total > std::numeric_limits<qint64>::max() - size ? std::numeric_limits<qint64>::max() : total + size;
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
    return collectionPlannerStrip(normalizeRelativePath(path), normalizeRelativePath(root));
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
    // The LAN relative-path rules, checked segment by segment without
    // building lists (this runs for every remote file of a plan). Two
    // rules are stricter: empty segments ("a//b", "a/") are refused, since
    // the protocol form would collapse them and name another file, and so
    // is a leading separator.
    const QStringView text = QStringView(path).trimmed();
    if (text.isEmpty())
        return false;
    qsizetype begin = 0;
    const qsizetype n = text.size();
    while (begin <= n) {
        qsizetype end = begin;
        while (end < n && text.at(end) != QLatin1Char('/') && text.at(end) != QLatin1Char('\\'))
            ++end;
        const QStringView segment = text.mid(begin, end - begin);
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (qsizetype i = 0; i < segment.size(); ++i) {
            const QChar c = segment.at(i);
            const char16_t u = c.unicode();
            if (u < 0x20 || u == u'"' || u == u'*' || u == u':' || u == u'<' || u == u'>' || u == u'?' || u == u'|')
                return false;
            if (c.isHighSurrogate()) {
                if (i + 1 < segment.size() && segment.at(i + 1).isLowSurrogate()) {
                    ++i;
                    continue;
                }
                return false;
            }
            // U+DC80..U+DCFF stands for one byte of a name that is not UTF-8.
            if (c.isLowSurrogate() && !(u >= 0xDC80 && u <= 0xDCFF))
                return false;
        }
        // Reserved device names ("CON", "com1.txt") have a base of three or
        // four letters; only those few are handed to the full test.
        qsizetype base = 0;
        while (base < segment.size() && segment.at(base) != QLatin1Char('.'))
            ++base;
        if ((base >= 3 && base <= 5) || segment.endsWith(QLatin1Char(' ')) || segment.endsWith(QLatin1Char('.'))) {
            if (LanPathSafety::isReservedWindowsName(segment.toString()))
                return false;
        }
        if (end == n)
            break;
        begin = end + 1;
    }
    return true;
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
        if (item.downloads())
            collectionPlannerAddBytes(result->plannedBytes, item.remoteSize);
    }
    result->remoteScanned = int(result->items.size()) - result->ignored;
}

void CollectionPlanner::secureDestinations(CollectionScanResult *result, const CollectionProfile &profile,
                                           const QList<CollectionLocalFile> &localFiles)
{
    if (!result)
        return;
    const QString root = PathKey::key(collectionPlannerRoot(profile));
    const bool rootUsable = root.startsWith(QLatin1Char('/'));
    const QString rootPrefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');

    // Under overwrite a download replaces what sits at its destination:
    // only the file it was compared with may be there.
    // Folded key -> the one exact key there, or "\n" (no path) when several
    // local files share the folded key.
    QHash<QString, QString> occupied;
    if (profile.conflictPolicy == TransferConflictPolicy::Overwrite) {
        occupied.reserve(localFiles.size());
        for (const CollectionLocalFile &file : localFiles) {
            const QString key = PathKey::key(file.absolutePath);
            QString &occupant = occupied[key.toCaseFolded()];
            if (occupant.isEmpty())
                occupant = key;
            else if (occupant != key)
                occupant = QStringLiteral("\n"); // several files: none is "its own"
        }
    }

    QHash<QString, qsizetype> taken;
    taken.reserve(result->items.size());
    for (qsizetype i = 0; i < result->items.size(); ++i) {
        CollectionPlanItem &item = result->items[i];
        if (item.compareStatus == CollectionCompareStatus::Ignored)
            continue;
        if (!rootUsable) {
            collectionPlannerIgnore(item, "保存先が回収先フォルダーの外になるため対象外");
            continue;
        }
        if (item.downloads()) {
            QString destination = item.destinationRelativePath;
            if (destination.isEmpty())
                destination = profile.preserveRelativeFolders ? item.relativePath
                                                              : collectionPlannerFileName(item.relativePath);
            destination = normalizeRelativePath(destination);
            // The item's own path (or its last part) passed the remote path
            // rules already; any other destination is checked here.
            const bool ownPath = destination == item.relativePath
                                 || destination == collectionPlannerFileName(item.relativePath);
            if (!ownPath && !isSafeRemotePath(destination)) {
                collectionPlannerIgnore(item, "保存先が回収先フォルダーの外になるため対象外");
                continue;
            }
            // A safe relative path below a cleaned root is clean itself.
            item.localAbsolutePath = rootPrefix + destination;
        } else if (!item.localAbsolutePath.isEmpty()
                   && !PathKey::key(item.localAbsolutePath).startsWith(rootPrefix)) {
            collectionPlannerIgnore(item, "保存先が回収先フォルダーの外になるため対象外");
            continue;
        }
        if (!item.downloads())
            continue;
        const QString exact = PathKey::key(item.localAbsolutePath);
        const QString place = exact.toCaseFolded();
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
                if (found.value() != own) {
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
        const QString relative = collectionPlannerStrip(remotePath, remoteRoot);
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
            result.items.append(std::move(item));
            continue;
        }

        const QString fileName = collectionPlannerFileName(relative);
        if (!extensions.accepts(fileName) || names.excludes(fileName)) {
            item.compareStatus = CollectionCompareStatus::Ignored;
            item.plannedAction = CollectionPlannedAction::Skip;
            ++result.ignored;
            result.items.append(std::move(item));
            continue;
        }

        ++result.remoteScanned;
        item.sourceWritable = sourceWritable;
        item.localAbsolutePath = collectionPlannerJoin(root, relative);

        if (pendingDeletePaths.contains(remotePath)) { // already normalised
            item.compareStatus = CollectionCompareStatus::Same;
            item.plannedAction = CollectionPlannedAction::None;
            item.result = CollectionItemResult::PendingDelete;
            item.note = collectionPlannerText("転送済み・元ファイル削除未完了");
            ++result.same;
            result.items.append(std::move(item));
            continue;
        }

        const auto found = localIndex.constFind(relative.toLower());
        if (found == localIndex.constEnd()) {
            item.compareStatus = CollectionCompareStatus::RemoteOnly;
            if (downloading) {
                item.plannedAction = downloadAction;
                collectionPlannerAddBytes(result.plannedBytes, item.remoteSize);
            } else {
                item.plannedAction = CollectionPlannedAction::None;
                item.note = collectionPlannerText("確認対象（変更しません）");
            }
            ++result.remoteOnly;
            result.items.append(std::move(item));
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
            collectionPlannerAddBytes(result.plannedBytes, item.remoteSize);
            ++result.different;
        } else {
            item.compareStatus = CollectionCompareStatus::Different;
            item.plannedAction = CollectionPlannedAction::Skip;
            item.note = collectionPlannerText("差異あり（既定スキップ）");
            ++result.different;
        }
        result.items.append(std::move(item));
    }

    applyDefaultDestinations(&result, profile);
    if (!profile.applySortRules)
        secureDestinations(&result, profile, localFiles);
    return result;
}
