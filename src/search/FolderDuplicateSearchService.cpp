#include "search/FolderDuplicateSearchService.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "search/DirEntry.h"
#include "search/FolderDuplicateNameRules.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace FolderDuplicateNameRules;

namespace {

bool isDroppedCharacter(char16_t c)
{
    switch (c) {
    case u' ': case u'"': case u'*': case u'-': case u'/': case u':': case u'<':
    case u'>': case u'?': case u'\\': case u'_': case u'|': case 0x3000: case 0xFF0D:
        return true;
    default:
        return false;
    }
}

// Direct subfolders of a folder (links excluded), as decoded names.
struct SubfolderName
{
    QString name;
    bool escaped = false;
};

QList<SubfolderName> subfolders(const QString &folder, bool followLastLink)
{
    QList<SubfolderName> result;
    NativeDirectoryReader reader(folder, followLastLink);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        if (entry.kind != NativeDirectoryReader::Kind::Directory)
            continue;
        SubfolderName sub;
        sub.name = NativePath::decode(entry.name);
        sub.escaped = NativePath::hasEscapedBytes(sub.name);
        result.append(sub);
    }
    return result;
}

bool isBelowCaseInsensitive(const QString &child, const QString &parent)
{
    // Whole components, without regard to letter case.
    if (parent == QLatin1String("/"))
        return child.size() > 1 && child.startsWith(QLatin1Char('/'));
    return child.size() > parent.size() && child.startsWith(parent, Qt::CaseInsensitive)
           && child.at(parent.size()) == QLatin1Char('/');
}

bool passesProgramTest(const QString &folder)
{
    return countBroadcasterSubfolders(folder) > 1 || directoryHasVideoFiles(folder);
}

void finalizeGroupMetadata(FolderDuplicateGroup &group, const QStringList &roots)
{
    group.folderCount = static_cast<int>(group.folderPaths.size());
    QStringList cleanedRoots;
    for (const QString &root : roots)
        cleanedRoots.append(cleanPath(root));
    QSet<int> locations;
    for (const QString &path : group.folderPaths) {
        const QString cleaned = cleanPath(path);
        for (int i = 0; i < cleanedRoots.size(); ++i) {
            if (cleaned.compare(cleanedRoots[i], Qt::CaseInsensitive) == 0
                || isBelowCaseInsensitive(cleaned, cleanedRoots[i])) {
                locations.insert(i);
                break;
            }
        }
    }
    group.locationCount = static_cast<int>(locations.size());
    group.keepCandidatePath = group.folderPaths.value(0);
    group.displayName = group.folderNames.isEmpty() ? group.key : group.folderNames.first();
    group.sameParent = false;
    if (group.folderPaths.size() >= 2) {
        auto parentOf = [](const QString &p) {
            const QString cleaned = cleanPath(p);
            const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
            return slash <= 0 ? QStringLiteral("/") : cleaned.left(slash);
        };
        const QString first = parentOf(group.folderPaths.first());
        group.sameParent = std::all_of(group.folderPaths.cbegin(), group.folderPaths.cend(), [&](const QString &p) {
            return parentOf(p).compare(first, Qt::CaseInsensitive) == 0;
        });
    }
}

} // namespace

QString normalizeFolderNameForDuplicate(const QString &folderName, bool copySuffixAsSame)
{
    QString key = folderName.trimmed();
    if (key.isEmpty())
        return {};
    key = key.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString kept;
    kept.reserve(key.size());
    for (QChar ch : std::as_const(key)) {
        char16_t c = ch.unicode();
        if (c >= 0x3041 && c <= 0x3096)
            c = static_cast<char16_t>(c + 0x60);
        if (!isDroppedCharacter(c))
            kept.append(QChar(c));
    }
    key = kept.trimmed();
    if (!copySuffixAsSame)
        return key;

    static const QStringList endings = {
        QStringLiteral("コピー"), QStringLiteral("copy"), QStringLiteral("backup"),
        QStringLiteral("バックアップ"), QStringLiteral("old"), QStringLiteral("旧"),
        QStringLiteral("新"), QStringLiteral("temp"), QStringLiteral("tmp"),
    };
    while (!key.isEmpty()) {
        bool removed = false;
        for (const QString &ending : endings) {
            if (key.endsWith(ending)) {
                key.chop(ending.size());
                key = key.trimmed();
                removed = true;
            }
        }
        if (key.endsWith(QLatin1String("(1)"))) {
            key.chop(3);
            key = key.trimmed();
            continue;
        }
        if (!removed)
            break;
    }
    return key;
}

FolderDuplicateSearchService::FolderDuplicateSearchService(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<SearchCriteria>("SearchCriteria");
    qRegisterMetaType<FolderDuplicateGroup>("FolderDuplicateGroup");
    qRegisterMetaType<QList<FolderDuplicateGroup>>("QVector<FolderDuplicateGroup>");
    qRegisterMetaType<FolderDuplicateSearchStats>("FolderDuplicateSearchStats");
}

void FolderDuplicateSearchService::requestStop()
{
    m_stop.exchange(true);
}

QStringList FolderDuplicateSearchService::collectDirectChildCandidates(const QString &location,
                                                                       const SearchCriteria &criteria, int &scanned)
{
    const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(location, true);
    if (!st.ok || !st.directory)
        return {};
    QList<SubfolderName> children = subfolders(location, true);
    std::sort(children.begin(), children.end(),
              [](const SubfolderName &a, const SubfolderName &b) { return a.name < b.name; });
    QStringList result;
    for (const SubfolderName &child : children) {
        if (stopRequested())
            break;
        ++scanned;
        if (child.escaped)
            continue;
        if (criteria.text.isEmpty() || child.name.contains(criteria.text, Qt::CaseInsensitive))
            result.append(PathText::childPath(location, child.name));
    }
    return result;
}

QStringList FolderDuplicateSearchService::collectProgramLevelCandidates(const QString &location,
                                                                        const SearchCriteria &criteria,
                                                                        int &scanned, int &excluded)
{
    QStringList raw;
    const QString start = cleanPath(location);
    QList<DirEntry> stack;
    stack.append(DirEntry{start, 0});
    while (!stack.isEmpty() && !stopRequested()) {
        const DirEntry current = stack.takeLast();
        const bool passes = passesProgramTest(current.path);
        if (passes && !NativePath::hasEscapedBytes(current.path))
            raw.append(current.path);
        if (criteria.maxDepth >= 0 && current.depth >= criteria.maxDepth)
            continue;
        for (const SubfolderName &sub : subfolders(current.path, current.depth == 0)) {
            if (stopRequested())
                break;
            ++scanned;
            if (passes && isBroadcasterLikeName(sub.name)) {
                ++excluded;
                continue;
            }
            stack.append(DirEntry{PathText::childPath(current.path, sub.name), current.depth + 1});
        }
    }
    if (stopRequested())
        return {};
    if (raw.isEmpty())
        return collectDirectChildCandidates(location, criteria, scanned);

    std::stable_sort(raw.begin(), raw.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    QStringList kept;
    for (const QString &candidate : std::as_const(raw)) {
        if (stopRequested())
            break;
        const QString cleaned = cleanPath(candidate);
        const bool nested = std::any_of(kept.cbegin(), kept.cend(), [&](const QString &k) {
            return isBelowCaseInsensitive(cleaned, cleanPath(k));
        });
        if (nested)
            ++excluded;
        else
            kept.append(candidate);
    }
    return kept;
}

QStringList FolderDuplicateSearchService::collectAllFolderCandidates(const QString &location,
                                                                     const SearchCriteria &criteria, int &scanned)
{
    QStringList result;
    QList<DirEntry> stack;
    stack.append(DirEntry{cleanPath(location), 0});
    while (!stack.isEmpty() && !stopRequested()) {
        const DirEntry current = stack.takeLast();
        const bool descend = criteria.maxDepth < 0 || current.depth < criteria.maxDepth;
        for (const SubfolderName &sub : subfolders(current.path, current.depth == 0)) {
            if (stopRequested())
                break;
            ++scanned;
            const QString path = PathText::childPath(current.path, sub.name);
            if (!sub.escaped && (criteria.text.isEmpty() || sub.name.contains(criteria.text, Qt::CaseInsensitive)))
                result.append(path);
            if (descend)
                stack.append(DirEntry{path, current.depth + 1});
        }
    }
    return result;
}

void FolderDuplicateSearchService::search(const SearchCriteria &criteria)
{
    m_stop.exchange(false);
    emit started();

    FolderDuplicateSearchStats stats;
    stats.targetModeLabel = folderDuplicateTargetModeLabel(criteria.folderTargetMode);
    stats.searchLocationCount = static_cast<int>(criteria.roots.size());

    int scanned = 0;
    int excluded = 0;
    QStringList candidates;
    for (const QString &root : criteria.roots) {
        if (stopRequested())
            break;
        const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(root, true);
        if (!st.ok || !st.directory)
            continue;
        const int mode = static_cast<int>(criteria.folderTargetMode);
        if ((mode == AllFolders && criteria.excludeSubfolders) || mode == DirectChildren)
            candidates += collectDirectChildCandidates(root, criteria, scanned);
        else if (mode == ProgramFolders)
            candidates += collectProgramLevelCandidates(root, criteria, scanned, excluded);
        else if (mode == AllFolders)
            candidates += collectAllFolderCandidates(root, criteria, scanned);
    }
    candidates.removeDuplicates();
    stats.scannedFolderCount = scanned;
    stats.candidateFolderCount = static_cast<int>(candidates.size());
    stats.excludedFolderCount = criteria.folderTargetMode == ProgramFolders ? excluded : 0;

    // Exact grouping.
    QElapsedTimer timer;
    timer.start();
    QHash<QString, QStringList> pathsByKey;
    QHash<QString, QStringList> namesByKey;
    QStringList keyOrder; // the key tables' order: first appearance
    QList<FolderDuplicateGroup> groups;
    QHash<QString, int> groupIndex;
    int duplicateKeys = 0;
    for (const QString &path : std::as_const(candidates)) {
        if (stopRequested())
            break;
        const QString name = path.section(QLatin1Char('/'), -1);
        const QString key = normalizeFolderNameForDuplicate(name, criteria.treatCopySuffixAsSame);
        if (key.isEmpty())
            continue;
        if (!pathsByKey.contains(key))
            keyOrder.append(key);
        QStringList &paths = pathsByKey[key];
        QStringList &names = namesByKey[key];
        if (!paths.contains(path)) {
            paths.append(path);
            names.append(name);
        }
        auto found = groupIndex.find(key);
        if (found == groupIndex.end()) {
            FolderDuplicateGroup group;
            group.key = key;
            group.matchKind = 0;
            group.statusText = QObject::tr("完全一致");
            groups.append(group);
            found = groupIndex.insert(key, static_cast<int>(groups.size() - 1));
        }
        FolderDuplicateGroup &group = groups[*found];
        if (!group.folderPaths.contains(path)) {
            group.folderPaths.append(path);
            if (group.folderPaths.size() == 2)
                ++duplicateKeys;
            if (!group.folderNames.contains(name))
                group.folderNames.append(name);
        }
        if (timer.elapsed() > 199) {
            emit progress(path, scanned, duplicateKeys);
            timer.restart();
        }
    }

    QList<FolderDuplicateGroup> output;
    QSet<QString> exactKeys;
    for (FolderDuplicateGroup &group : groups) {
        if (group.folderPaths.size() < 2)
            continue;
        finalizeGroupMetadata(group, criteria.roots);
        group.matchKind = 0;
        group.statusText = QObject::tr("完全一致");
        exactKeys.insert(group.key);
        output.append(group);
        ++stats.exactGroupCount;
    }

    // Fuzzy grouping: each lone key against every later one not yet taken.
    if (criteria.showFuzzyCandidates) {
        QStringList lone;
        for (const QString &key : std::as_const(keyOrder)) {
            if (!exactKeys.contains(key) && !pathsByKey.value(key).isEmpty())
                lone.append(key);
        }
        QSet<QString> taken;
        for (qsizetype i = 0; i < lone.size() && !stopRequested(); ++i) {
            const QString &a = lone[i];
            if (taken.contains(a))
                continue;
            FolderDuplicateGroup group;
            group.key = a;
            group.matchKind = 1;
            group.statusText = QObject::tr("あいまい候補");
            group.folderPaths = pathsByKey.value(a);
            group.folderNames = namesByKey.value(a);
            taken.insert(a);
            for (qsizetype j = i + 1; j < lone.size(); ++j) {
                if ((j & 0xff) == 0 && stopRequested())
                    break;
                const QString &b = lone[j];
                if (taken.contains(b) || !keysAreSimilar(a, b))
                    continue;
                group.folderPaths += pathsByKey.value(b);
                group.folderNames += namesByKey.value(b);
                taken.insert(b);
            }
            group.folderPaths.removeDuplicates();
            group.folderNames.removeDuplicates();
            if (group.folderPaths.size() > 1) {
                finalizeGroupMetadata(group, criteria.roots);
                output.append(group);
                ++stats.fuzzyGroupCount;
            }
        }
    }

    if (!output.isEmpty())
        emit resultBatch(output);
    emit finished(stats, stopRequested());
}
