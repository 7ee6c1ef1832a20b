#include "lan/service/LanUploadMoveCleanup.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/SourceMetadataSnapshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

QString lanUploadMoveCleanupText(const char *source)
{
    return QCoreApplication::translate("LanTransferUiController", source);
}

QString lanUploadMoveCleanupShown(const QString &path)
{
    return NativePath::displayText(QDir::toNativeSeparators(path));
}

} // namespace

LanUploadMoveCleanup::Result LanUploadMoveCleanup::removeTransferredSources(const QList<TransferItem> &items,
                                                                            const QList<TransferFileOutcome> &outcomes)
{
    Result result;
    // The sender names each file by its relative path; the last word wins.
    QHash<QString, TransferFileOutcome> byPath;
    for (const TransferFileOutcome &outcome : outcomes)
        byPath.insert(outcome.relativePath, outcome);

    QList<TransferItem> folders;
    for (const TransferItem &item : items) {
        if (item.localPath.isEmpty())
            continue;
        if (item.type == TransferItemType::Directory) {
            folders.append(item);
            continue;
        }
        const auto found = byPath.constFind(item.relativePath);
        if (found == byPath.constEnd() || found->itemResult != TransferItemResult::Done) {
            result.keptLines.append(lanUploadMoveCleanupText("移動元に残しました（転送されていません）: %1")
                                        .arg(lanUploadMoveCleanupShown(item.localPath)));
            continue;
        }
        const NativeStat now = NativeStat::query(item.localPath, NativeStat::Type | NativeStat::Size
                                                                     | NativeStat::ModifiedTime,
                                                 false);
        if (!now.ok) {
            continue; // already gone: nothing to remove, nothing kept
        }
        if (!now.regularFile || now.size != item.size || !now.hasModifiedTime
            || now.modifiedMs != item.modifiedTime) {
            result.keptLines.append(lanUploadMoveCleanupText("移動元に残しました（転送後に変更されています）: %1")
                                        .arg(lanUploadMoveCleanupShown(item.localPath)));
            continue;
        }
        // The proof right before the unlink: the very file that was sent, as
        // it was when its bytes were read. Without a stat from the read there
        // is nothing to prove it against, and the file stays.
        SourceMetadataSnapshot current;
        const SourceMetadataGuard::AtRemoval look =
            // The copy is the peer's: where the file's share shows no change
            // time of its own, nothing proves it and the file stays.
            found->sourceSeen ? SourceMetadataGuard::lookBeforeRemoval(item.localPath, found->sourceAtOpen, {}, &current)
                              : SourceMetadataGuard::AtRemoval::Unknown;
        if (look == SourceMetadataGuard::AtRemoval::Missing)
            continue;
        if (look == SourceMetadataGuard::AtRemoval::Changed) {
            result.keptLines.append(lanUploadMoveCleanupText("移動元に残しました（転送後に変更されています）: %1")
                                        .arg(lanUploadMoveCleanupShown(item.localPath)));
            continue;
        }
        if (look == SourceMetadataGuard::AtRemoval::Unknown) {
            result.keptLines.append(lanUploadMoveCleanupText("移動元に残しました（送ったファイルと同じか確かめられません）: %1")
                                        .arg(lanUploadMoveCleanupShown(item.localPath)));
            continue;
        }
        if (::unlink(NativePath::encode(item.localPath).constData()) == 0) {
            ++result.removedFiles;
        } else {
            ++result.failed;
            result.keptLines.append(lanUploadMoveCleanupText("移動元を削除できませんでした: %1")
                                        .arg(lanUploadMoveCleanupShown(item.localPath)));
        }
    }

    // Deepest first, so a folder is empty by the time its parent is tried.
    std::stable_sort(folders.begin(), folders.end(), [](const TransferItem &a, const TransferItem &b) {
        return a.relativePath.count(QLatin1Char('/')) > b.relativePath.count(QLatin1Char('/'));
    });
    for (const TransferItem &folder : folders) {
        const NativeStat now = NativeStat::query(folder.localPath, NativeStat::Type, false);
        if (!now.ok)
            continue;
        if (!now.directory) {
            result.keptLines.append(lanUploadMoveCleanupText("移動元に残しました（フォルダーではありません）: %1")
                                        .arg(lanUploadMoveCleanupShown(folder.localPath)));
            continue;
        }
        if (::rmdir(NativePath::encode(folder.localPath).constData()) == 0) {
            ++result.removedFolders;
        } else {
            const int error = errno;
            if (error != ENOTEMPTY && error != EEXIST)
                ++result.failed;
            const char *why = (error == ENOTEMPTY || error == EEXIST)
                                  ? "移動元フォルダーに残りがあるため残しました: %1"
                                  : "移動元フォルダーを削除できませんでした: %1";
            result.keptLines.append(lanUploadMoveCleanupText(why).arg(lanUploadMoveCleanupShown(folder.localPath)));
        }
    }
    return result;
}
