#pragma once

#include "tools/FolderGroupStrategy.h"
#include "tools/FolderMergeGroup.h"
#include "tools/FolderMergeLayoutMode.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The folder tools' search for same-named folders and the moves that merge,
// flatten and redistribute them. Everything runs synchronously on the
// calling thread.
//
// Moves never overwrite and never lose a file: every move is a rename that
// refuses to replace (a name taken meanwhile gets the next free name);
// across file systems a file is copied through the transfer engine's
// partial file and synced before its source goes. Links are moved as links
// and never followed; pipes, sockets and device nodes are only ever
// renamed. Names are handled as bytes, so names that are not UTF-8 work, and
// every derived name fits NAME_MAX.

// The key by which the folder tools compare names: NFKC, then case folding.
QString folderMergeNameKey(const QString &name);

QList<FolderMergeGroup> collectDuplicateFolderGroupsForRoots(const QStringList &roots, int maxDepth,
                                                             FolderGroupStrategy strategy);
QStringList collectUniqueSubfolderNamesForRoots(const QStringList &roots);
QStringList collectImmediateSubfolderNames(const QString &folder);

QStringList collectAllFilePathsUnderFolder(const QString &folder);
QStringList collectAllSubfolderPathsUnderFolder(const QString &folder);
bool moveFileIntoFolder(const QString &filePath, const QString &folderPath, QString *errorText = nullptr);
int autoDistributeRootFilesToSubfolders(const QString &folder, QStringList *unmatchedFiles = nullptr);
bool distributeFilesToMatchingSubfolders(const QString &folder);
bool autoGroupFilesByPrefix(const QString &folder);
bool mergeDuplicateSubfoldersGroupToTarget(const FolderMergeGroup &group, const QString &targetPath,
                                           int *mergedCount);
bool mergeSourceFoldersIntoTarget(const QString &targetPath, const QStringList &sourcePaths,
                                  QString *errorText = nullptr);
bool mergeDuplicateFoldersIntoTarget(const QString &targetPath, const QStringList &sourcePaths,
                                     FolderMergeLayoutMode mode, QString *errorText = nullptr);

// Test seams. durability is handed to the engine for moves across file
// systems (a false answer makes that step fail); afterContentsMoved runs once
// a source's entries are in the target and before the source itself goes;
// trash replaces the freedesktop trash. Empty functions restore the real ones.
struct FolderMergeTestHooks
{
    std::function<bool(TransferOperationContext::DurabilityStep, const QString &)> durability;
    std::function<void(const QString &source)> afterContentsMoved;
    std::function<bool(const QString &path)> trash;
};
void setFolderMergeTestHooks(const FolderMergeTestHooks &hooks);
