#include "distribution/SubfolderMatcher.h"

#include "distribution/FolderSegment.h"

namespace {

// True when path a sorts after path b, element by element; a path that
// extends the other is the greater.
bool pathGreater(const QStringList &a, const QStringList &b)
{
    const qsizetype common = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int c = QString::compare(a.at(i), b.at(i), Qt::CaseSensitive);
        if (c != 0)
            return c > 0;
    }
    return a.size() > b.size();
}

bool ranksHigher(const SubfolderMatcher::Hit &candidate, const SubfolderMatcher::Hit &best)
{
    if (candidate.first != best.first)
        return candidate.first > best.first;
    const qsizetype candidateLength = candidate.second.isEmpty() ? 0 : candidate.second.constLast().size();
    const qsizetype bestLength = best.second.isEmpty() ? 0 : best.second.constLast().size();
    if (candidateLength != bestLength)
        return candidateLength > bestLength;
    return pathGreater(candidate.second, best.second);
}

} // namespace

QList<SubfolderTreeNode> SubfolderMatcher::buildSubfolderForest(const QStringList &subFolders)
{
    QList<SubfolderTreeNode> forest;
    forest.reserve(subFolders.size());
    for (const QString &entry : subFolders) {
        const QString name = sanitizeFolderSegment(entry);
        if (!name.isEmpty())
            forest.append(SubfolderTreeNode{name, {}});
    }
    return forest;
}

void SubfolderMatcher::dfsSubkeywordMatches(const SubfolderTreeNode &node, const QStringList &parentPath,
                                            const QString &lowerFileName, QList<Hit> *hits)
{
    QStringList path = parentPath;
    path.append(node.name);
    if (containsText(lowerFileName, node.name))
        hits->append(Hit(int(path.size()), path));
    for (const SubfolderTreeNode &child : node.children)
        dfsSubkeywordMatches(child, path, lowerFileName, hits);
}

int SubfolderMatcher::bestHitIndex(const QList<Hit> &hits)
{
    if (hits.isEmpty())
        return -1;
    int best = 0;
    for (int i = 1; i < hits.size(); ++i) {
        if (ranksHigher(hits.at(i), hits.at(best)))
            best = i;
    }
    return best;
}

TargetPathMatch SubfolderMatcher::matchFixedSubfolders(const QString &folder, const QStringList &subFolders,
                                                       const QString &fileName, const QString &noMatchFolder)
{
    return matchForest(folder, buildSubfolderForest(subFolders), fileName.toLower(), noMatchFolder);
}

TargetPathMatch SubfolderMatcher::matchForest(const QString &folder, const QList<SubfolderTreeNode> &forest,
                                              const QString &lowerFileName, const QString &noMatchFolder)
{
    QList<Hit> hits;
    for (const SubfolderTreeNode &root : forest)
        dfsSubkeywordMatches(root, QStringList(), lowerFileName, &hits);

    TargetPathMatch match;
    const int best = bestHitIndex(hits);
    if (best < 0) {
        QString fallback = sanitizeFolderSegment(noMatchFolder);
        if (fallback.isEmpty())
            fallback = QStringLiteral("該当なし");
        match.kind = TargetMatchKind::NoSubfolderHit;
        match.segments = QStringList{folder, fallback};
        return match;
    }
    match.kind = TargetMatchKind::Subfolder;
    match.segments = QStringList{folder} + hits.at(best).second;
    return match;
}

bool SubfolderMatcher::containsText(const QString &lowerFileName, const QString &text)
{
    return !text.isEmpty() && lowerFileName.contains(text.toLower(), Qt::CaseSensitive);
}
