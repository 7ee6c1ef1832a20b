#pragma once

#include "distribution/SubfolderTreeNode.h"
#include "distribution/TargetPathMatch.h"

#include <QList>
#include <QPair>
#include <QStringList>

// Choice of a fixed subfolder for a file whose keyword already hit: the
// longest candidate name found in the file name wins; equal lengths go to the
// name that sorts last by UTF-16 code unit. Shared by the engine and the gate.
class SubfolderMatcher
{
public:
    using Hit = QPair<int, QStringList>;  // depth, path from the root

    // One childless root per entry whose cleaned text is not empty, in order;
    // duplicates stay.
    static QList<SubfolderTreeNode> buildSubfolderForest(const QStringList &subFolders);

    // Depth-first, pre-order: appends (depth, path) for every node whose name
    // occurs in the lower-cased file name.
    static void dfsSubkeywordMatches(const SubfolderTreeNode &node, const QStringList &parentPath,
                                     const QString &lowerFileName, QList<Hit> *hits);

    // Index of the best hit (first of the strictly best); -1 for no hits.
    static int bestHitIndex(const QList<Hit> &hits);

    // [folder, best path...] as Subfolder, or [folder, no-match folder] as
    // NoSubfolderHit when no candidate occurs; a no-match folder that cleans
    // to empty becomes "該当なし".
    static TargetPathMatch matchFixedSubfolders(const QString &folder, const QStringList &subFolders,
                                                const QString &fileName, const QString &noMatchFolder);
    // Same with a forest built beforehand and the file name already lower-cased.
    static TargetPathMatch matchForest(const QString &folder, const QList<SubfolderTreeNode> &forest,
                                       const QString &lowerFileName, const QString &noMatchFolder);

    // Plain containment: the lower-cased text occurs in the lower-cased name.
    static bool containsText(const QString &lowerFileName, const QString &text);
};
