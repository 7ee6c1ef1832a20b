// Merging same-named folders below the selected local folders: the groups
// are found and merged by the folder tools, the user picks one target per
// group in the folder merge dialog.
#include "panels/FilePanel.h"

#include "app/MessageBoxHelper.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeDirectoryReader.h"
#include "tools/FolderMergeDialog.h"
#include "tools/FolderMergeUtils.h"

#include <QMessageBox>
#include <QTimer>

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
    for (const QModelIndex &index : selected) {
        if (!index.isValid())
            continue;
        const QString path = m_fsModel->filePath(index);
        if (!path.isEmpty() && NativeDirectoryReader::statusOf(path, true).directory && !roots.contains(path))
            roots << path;
    }
    if (roots.isEmpty()) {
        QMessageBox::information(this, title, tr("統合対象のフォルダが選択されていません。"), QMessageBox::Ok);
        return;
    }
    const QList<FolderMergeGroup> groups = collectDuplicateFolderGroupsForRoots(roots, -1, FolderGroupStrategy::Automatic);
    if (groups.isEmpty()) {
        QMessageBox::information(this, title, tr("同名とみなせるフォルダは見つかりませんでした。"), QMessageBox::Ok);
        return;
    }
    FolderMergeDialog dialog(groups, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList targets = dialog.selectedTargetPaths();
    int merged = 0;
    for (const QString &target : targets) {
        const auto group = std::find_if(groups.cbegin(), groups.cend(),
                                        [&target](const FolderMergeGroup &g) { return g.folderPaths.contains(target); });
        if (group == groups.cend())
            continue;
        if (!mergeDuplicateSubfoldersGroupToTarget(*group, target, &merged)) {
            QMessageBox::warning(this, title, tr("同名フォルダの統合中にエラーが発生しました。"));
            return;
        }
    }
    // These three texts are English in every language.
    if (merged != 0) {
        MessageBoxHelper::information(this, QStringLiteral("Merge duplicate folders"),
                                      QStringLiteral("%1 folder(s) were merged.").arg(merged));
        if (m_refreshTimer)
            m_refreshTimer->stop();
        performRefresh();
        return;
    }
    MessageBoxHelper::information(this, QStringLiteral("Merge duplicate folders"),
                                  QStringLiteral("No folders were merged."));
}
