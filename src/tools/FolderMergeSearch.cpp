#include "tools/FolderMergeUtils.h"

#include "tools/FolderMergeListing.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "search/DirEntry.h"
#include "transfer/engine/TransferCommon.h"

#include <QHash>
#include <QSet>

#include <algorithm>

// The folder tools' searches: same-named folders, folder names, and every
// file or folder below a folder. They only read.

QString folderMergeNameKey(const QString &name)
{
    // Plain ASCII is its own NFKC form; folding it is lowering it.
    bool ascii = true;
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return name.toLower();
    if (!NativePath::hasEscapedBytes(name))
        return name.normalized(QString::NormalizationForm_KC).toCaseFolded();
    // Bytes that are not UTF-8 stay as they are; the text between them is
    // keyed as usual.
    QString key;
    QString run;
    for (const QChar c : name) {
        const bool paired = !run.isEmpty() && run.back().isHighSurrogate();
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF && !paired) {
            key += run.normalized(QString::NormalizationForm_KC).toCaseFolded();
            run.clear();
            key += c;
        } else {
            run += c;
        }
    }
    return key + run.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QList<FolderMergeGroup> collectDuplicateFolderGroupsForRoots(const QStringList &roots, int maxDepth,
                                                             FolderGroupStrategy strategy)
{
    if (strategy == FolderGroupStrategy::Automatic)
        strategy = roots.size() > 1 || maxDepth != 0 ? FolderGroupStrategy::AcrossTree : FolderGroupStrategy::PerParent;
    QList<FolderMergeGroup> groups;
    QHash<QString, qsizetype> positions;
    for (const QString &root : roots) {
        if (root.isEmpty() || !NativeDirectoryReader::statusOf(root, true).directory)
            continue;
        const QString absoluteRoot = TransferCommon::absoluteClean(root);
        QList<DirEntry> stack{DirEntry{root, 0}};
        bool atRoot = true;
        while (!stack.isEmpty()) {
            const DirEntry e = stack.takeLast();
            const bool deeper = maxDepth < 0 || e.depth < maxDepth;
            const QString base = atRoot ? absoluteRoot : e.path;
            // Only the root may be reached through a link; below it a link
            // is neither a member nor walked, so a link loop ends.
            NativeDirectoryReader reader(base, atRoot);
            atRoot = false;
            if (!reader.isOpen())
                continue;
            NativeDirectoryReader::Entry entry;
            while (reader.next(entry)) {
                if (entry.kind != NativeDirectoryReader::Kind::Directory)
                    continue;
                const QString name = NativePath::decode(entry.name);
                const QString key = folderMergeNameKey(name);
                if (key.isEmpty())
                    continue;
                const QString groupKey =
                    strategy == FolderGroupStrategy::PerParent ? e.path + QLatin1Char('|') + key : key;
                auto it = positions.find(groupKey);
                if (it == positions.end()) {
                    it = positions.insert(groupKey, groups.size());
                    groups.append(FolderMergeGroup{e.path, key, name, {}});
                }
                const QString path = PathText::childPath(base, name);
                groups[*it].folderPaths.append(path);
                if (deeper)
                    stack.append(DirEntry{path, e.depth + 1});
            }
        }
    }
    QList<FolderMergeGroup> result;
    for (const FolderMergeGroup &g : std::as_const(groups)) {
        if (g.folderPaths.size() >= 2)
            result.append(g);
    }
    return result;
}

QStringList collectUniqueSubfolderNamesForRoots(const QStringList &roots)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString &root : roots) {
        if (root.isEmpty() || !NativeDirectoryReader::statusOf(root, true).directory)
            continue;
        QList<QString> stack{root};
        bool first = true;
        while (!stack.isEmpty()) {
            const QString current = stack.takeLast();
            QList<FolderMergeDetail::FolderMergeEntry> entries;
            const bool listed = FolderMergeDetail::folderMergeList(current, &entries, first);
            first = false;
            if (!listed)
                continue;
            for (const FolderMergeDetail::FolderMergeEntry &entry : std::as_const(entries)) {
                if (entry.kind != NativeDirectoryReader::Kind::Directory || entry.name.isEmpty())
                    continue;
                stack.append(PathText::childPath(current, entry.name));
                const QString key = entry.name.toCaseFolded();
                if (!seen.contains(key)) {
                    seen.insert(key);
                    names.append(entry.name);
                }
            }
        }
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList collectImmediateSubfolderNames(const QString &folder)
{
    QStringList names;
    QList<FolderMergeDetail::FolderMergeEntry> entries;
    if (folder.isEmpty() || !FolderMergeDetail::folderMergeList(folder, &entries, true))
        return names;
    for (const FolderMergeDetail::FolderMergeEntry &entry : std::as_const(entries)) {
        if (entry.kind == NativeDirectoryReader::Kind::Directory)
            names.append(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
// Every entry below a folder (links are never followed), as files or as
// folders, sorted without regard to case.
QStringList folderMergeCollectBelow(const QString &folder, bool folders)
{
    QStringList result;
    if (folder.isEmpty() || !NativeDirectoryReader::statusOf(folder, true).directory)
        return result;
    QList<QString> stack{folder};
    bool first = true;
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        QList<FolderMergeDetail::FolderMergeEntry> entries;
        const bool listed = FolderMergeDetail::folderMergeList(current, &entries, first);
        first = false;
        if (!listed)
            continue;
        for (const FolderMergeDetail::FolderMergeEntry &entry : std::as_const(entries)) {
            const QString path = PathText::childPath(current, entry.name);
            const bool directory = entry.kind == NativeDirectoryReader::Kind::Directory;
            if (directory)
                stack.append(path);
            if (directory == folders)
                result.append(path);
        }
    }
    result.sort(Qt::CaseInsensitive);
    return result;
}
} // namespace

QStringList collectAllFilePathsUnderFolder(const QString &folder)
{
    return folderMergeCollectBelow(folder, false);
}

QStringList collectAllSubfolderPathsUnderFolder(const QString &folder)
{
    return folderMergeCollectBelow(folder, true);
}
