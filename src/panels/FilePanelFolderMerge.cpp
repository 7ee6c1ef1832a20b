// Merging same-named folders below the selected local folders: the groups
// are found and merged by the folder tools, the user picks one target per
// group in the folder merge dialog. Below a folder on a share, finding and
// merging run on a thread of their own and the panel goes on when they end,
// so a share that stops answering never holds the window up; one that does
// not answer now fails the command at once.
#include "panels/FilePanel.h"

#include "app/MessageBoxHelper.h"
#include "panels/LocalFolderModel.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "tools/FolderMergeDialog.h"
#include "tools/FolderMergeUtils.h"

#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Runs work now for local folders; for folders on a share, on a thread of
// its own that waits for as long as the share takes, and then done on the
// GUI thread while the panel lives. False, with nothing run, when the share
// does not answer now.
template<typename T>
bool runFolderMergeWork(QObject *panel, const QString &share, std::function<T()> work,
                        std::function<void(const T &)> done)
{
    if (share.isEmpty()) {
        done(work());
        return true;
    }
    if (!ShareCallGuard::answers(share))
        return false;
    OffThreadTask::run<T>(panel, {share}, std::move(work), std::move(done));
    return true;
}

} // namespace

void FilePanel::mergeDuplicateSubfoldersInSelectedFolders()
{
    const QString title = tr("同名フォルダの統合");
    if (isRemoteMode()) {
        QMessageBox::information(this, title, tr("Remote の同名フォルダ統合は未対応です。"), QMessageBox::Ok);
        return;
    }
    const QList<QModelIndex> selected = selectedEntriesInCurrentView();
    if (selected.isEmpty())
        return;
    QStringList roots;
    QString share;
    for (const QModelIndex &index : selected) {
        // The listed kind (a folder or a link to one) picks the roots.
        if (!index.isValid() || !m_fsModel->isDir(index))
            continue;
        const QString path = m_fsModel->filePath(index);
        if (!path.isEmpty() && !roots.contains(path)) {
            roots << path;
            if (share.isEmpty())
                share = ShareCallGuard::shareOf(path);
        }
    }
    if (roots.isEmpty()) {
        QMessageBox::information(this, title, tr("統合対象のフォルダが選択されていません。"), QMessageBox::Ok);
        return;
    }
    const bool started = runFolderMergeWork<QList<FolderMergeGroup>>(
        this, share,
        [roots] { return collectDuplicateFolderGroupsForRoots(roots, -1, FolderGroupStrategy::Automatic); },
        [this, share](const QList<FolderMergeGroup> &groups) { mergeFolderGroupsOnChoice(groups, share); });
    if (!started)
        QMessageBox::warning(this, title, tr("フォルダーのある共有が応答しません。応答してからもう一度お試しください。"));
}

void FilePanel::mergeFolderGroupsOnChoice(const QList<FolderMergeGroup> &groups, const QString &share)
{
    const QString title = tr("同名フォルダの統合");
    if (groups.isEmpty()) {
        QMessageBox::information(this, title, tr("同名とみなせるフォルダは見つかりませんでした。"), QMessageBox::Ok);
        return;
    }
    FolderMergeDialog dialog(groups, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList targets = dialog.selectedTargetPaths();
    struct Merged
    {
        bool ok = true;
        int count = 0;
    };
    const bool started = runFolderMergeWork<Merged>(
        this, share,
        [groups, targets] {
            Merged merged;
            for (const QString &target : targets) {
                const auto group =
                    std::find_if(groups.cbegin(), groups.cend(),
                                 [&target](const FolderMergeGroup &g) { return g.folderPaths.contains(target); });
                if (group == groups.cend())
                    continue;
                if (!mergeDuplicateSubfoldersGroupToTarget(*group, target, &merged.count)) {
                    merged.ok = false;
                    break;
                }
            }
            return merged;
        },
        [this, title](const Merged &merged) {
            if (!merged.ok) {
                QMessageBox::warning(this, title, tr("同名フォルダの統合中にエラーが発生しました。"));
                return;
            }
            // These three texts are English in every language.
            if (merged.count != 0) {
                MessageBoxHelper::information(this, QStringLiteral("Merge duplicate folders"),
                                              QStringLiteral("%1 folder(s) were merged.").arg(merged.count));
                if (m_refreshTimer)
                    m_refreshTimer->stop();
                performRefresh();
                return;
            }
            MessageBoxHelper::information(this, QStringLiteral("Merge duplicate folders"),
                                          QStringLiteral("No folders were merged."));
        });
    if (!started)
        QMessageBox::warning(this, title, tr("フォルダーのある共有が応答しません。応答してからもう一度お試しください。"));
}
