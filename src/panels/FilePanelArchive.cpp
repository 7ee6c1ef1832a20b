// The archive commands of a file panel: compress the selection, extract one
// archive here or into a folder named after it, open it with the associated
// application. The panel checks the request and raises a signal; the archive
// service behind the main window does the work.
#include "panels/FilePanel.h"

#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "panels/FilePanelNavigationController.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "panels/LocalFolderModel.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <optional>

namespace {

FilePanel::SaveDialogHook &saveDialogHook()
{
    static FilePanel::SaveDialogHook hook;
    return hook;
}

QString parentFolderOf(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : clean.left(slash);
}

// The name without its last suffix: show.7z gives show, a.tar.gz gives a.tar.
QString completeBaseName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

void FilePanel::setSaveDialogHookForTesting(SaveDialogHook hook)
{
    saveDialogHook() = std::move(hook);
}

QStringList FilePanel::localSelectionForArchive() const
{
    // A LAN share's entries are endpoint texts: they never reach the archive
    // service or the opener.
    if (isRemoteMode())
        return {};
    QStringList paths = selectedFilePaths();
    for (const QString &p : paths) {
        if (p.startsWith(QLatin1String("lan:")) || !p.startsWith(QLatin1Char('/')))
            return {};
    }
    return paths;
}

void FilePanel::compressSelectedItems()
{
    const QStringList paths = localSelectionForArchive();
    if (paths.isEmpty())
        return;
    const QString title = tr("圧縮");
    if (ArchivePathUtils::containsFilesystemRoot(paths)) {
        QMessageBox::warning(this, title, tr("ドライブ全体を圧縮することはできません。"));
        return;
    }
    const ArchiveBackend backend = ArchiveBackendCatalog::instance()->effectiveCompressBackend();
    if (!backend.canCompress || !backend.executableAvailable()) {
        QMessageBox::warning(this, title,
                             tr("圧縮できるアーカイバが見つかりません。7-Zip をインストールするか、設定の「アーカイブ」で登録してください。"));
        return;
    }
    const QString preferred =
        backend.compressFormatIds.isEmpty() ? QStringLiteral("zip") : backend.compressFormatIds.constFirst();
    QString filter = ArchiveFormatRegistry::fileDialogFilter(backend.compressFormatIds);
    if (filter.isEmpty())
        filter = tr("ZIPアーカイブ (*.zip)");
    const QString suggestion = ArchivePathUtils::suggestedArchivePath(paths, m_navigation->currentPath());
    QString base = completeBaseName(PathText::fileName(QDir::cleanPath(suggestion)));
    if (base.isEmpty())
        base = PathText::fileName(QDir::cleanPath(suggestion));
    const QString folder = parentFolderOf(suggestion);
    const QString suggested = ArchiveFormatRegistry::ensureArchiveSuffix(
        folder == QLatin1String("/") ? folder + base : folder + QLatin1Char('/') + base, preferred);

    QString selectedFilter;
    QString chosen;
    if (saveDialogHook())
        chosen = saveDialogHook()(suggested, filter, &selectedFilter);
    else
        chosen = SafeFileDialog::getSaveFileName(this, tr("圧縮ファイルの保存"), suggested, filter, &selectedFilter,
                                                 QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty())
        return;

    QString formatId = ArchiveFormatRegistry::formatIdFromFileDialogFilter(selectedFilter);
    if (!backend.supportsCompress(formatId) && !backend.compressFormatIds.isEmpty())
        formatId = backend.compressFormatIds.constFirst();
    const ArchiveFormat format = ArchiveFormatRegistry::formatById(formatId);
    if (!format.canHoldFolders) {
        // The listed kinds (a folder or a link to one) decide; the service
        // checks the items again where it may wait.
        bool holdsFolder = false;
        for (const QModelIndex &index : selectedEntriesInCurrentView())
            holdsFolder = holdsFolder || (index.isValid() && m_fsModel->isDir(index));
        if (holdsFolder) {
            QMessageBox::warning(this, title,
                                 tr("%1 はフォルダーを直接圧縮できません。ZIP または 7Z を選んでください。")
                                     .arg(format.displayName));
            return;
        }
    }
    if (!format.canHoldMultipleFiles && paths.size() != 1) {
        QMessageBox::warning(this, title, tr("%1 は1つのファイルだけ圧縮できます。").arg(format.displayName));
        return;
    }
    const QString archivePath = ArchiveFormatRegistry::ensureArchiveSuffix(QDir::fromNativeSeparators(chosen), formatId);
    // Asked of a share with the window's short wait: one that does not
    // answer fails the command at once.
    const std::optional<bool> archiveExists =
        ShareCallGuard::call<bool>(archivePath, [archivePath] { return NativeFileStatus::exists(archivePath); });
    if (!archiveExists) {
        QMessageBox::warning(this, title, tr("フォルダーのある共有が応答しません。応答してからもう一度お試しください。"));
        return;
    }
    if (*archiveExists) {
        const auto answer = MessageBoxHelper::question(
            this, tr("上書き確認"),
            tr("%1 は既に存在します。上書きしますか？")
                .arg(QDir::toNativeSeparators(NativePath::displayText(archivePath))),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    switch (ArchivePathUtils::zipPathConflict(paths, archivePath)) {
    case 1:
        QMessageBox::warning(this, title, tr("圧縮元と保存先が同じパスです。別のファイル名を指定してください。"));
        return;
    case 2:
        QMessageBox::warning(this, title,
                             tr("保存先が圧縮対象フォルダの内部になっています。親フォルダなど、対象の外へ保存してください。"));
        return;
    default:
        break;
    }
    emit compressRequested(paths, archivePath, formatId, backend.id);
}

void FilePanel::decompressSelected(bool intoFolder)
{
    const QStringList paths = localSelectionForArchive();
    if (isRemoteMode())
        return;
    const QString title = tr("展開");
    if (paths.size() != 1) {
        QMessageBox::information(this, title, tr("展開するアーカイブを1つ選択してください。"));
        return;
    }
    const QString archive = paths.constFirst();
    if (!ArchiveFormatRegistry::isArchivePath(archive)) {
        QMessageBox::information(this, title, tr("対応するアーカイブファイルを選択してください。"));
        return;
    }
    const ArchiveBackend backend =
        ArchiveBackendCatalog::instance()->effectiveExtractBackend(ArchiveFormatRegistry::formatIdForPath(archive));
    if (!backend.canExtract || !backend.executableAvailable()) {
        QMessageBox::warning(this, title,
                             tr("この形式を展開できるアーカイバがありません。既定アプリで開くか、設定でアーカイバを登録してください。"));
        return;
    }
    QString destination = parentFolderOf(archive);
    if (intoFolder) {
        const QString name = completeBaseName(PathText::fileName(QDir::cleanPath(archive)));
        destination = destination == QLatin1String("/") ? destination + name : destination + QLatin1Char('/') + name;
    }
    emit decompressRequested(archive, destination, backend.id);
}

void FilePanel::decompressSelectedItemsHere()
{
    decompressSelected(false);
}

void FilePanel::decompressSelectedItemsToFolder()
{
    decompressSelected(true);
}

void FilePanel::openSelectedArchiveWithAssociatedApp()
{
    if (isRemoteMode())
        return;
    const QStringList paths = localSelectionForArchive();
    if (paths.size() != 1) {
        QMessageBox::information(this, tr("開く"), tr("開くアーカイブを1つ選択してください。"));
        return;
    }
    emit openArchiveRequested(paths.constFirst());
}
