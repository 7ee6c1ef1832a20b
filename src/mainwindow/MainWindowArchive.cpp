// Archive requests from the panels: compress the selection, extract an
// archive into the folder the panel chose, open an archive with the desktop's
// archive application. One job at a time through the archive service (its
// built-in 7-Zip job or the user's own archiver); the window shows the job's
// progress dialog, reports its end and refreshes the panels on the folder
// that changed. It also keeps the four archive commands in step with the
// active panel's selection.
#include "mainwindow/MainWindow.h"

#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveCommandTemplate.h"
#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "archive/ArchiveProgressDialog.h"
#include "archive/ArchiveService.h"
#include "panels/FileOpenGuard.h"
#include "panels/FilePanelManager.h"
#include "platform/DesktopOpener.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "settings/AppShortcutManager.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QStatusBar>

#include <optional>

namespace {
constexpr int kArchiveResultMs = 4000;
constexpr int kArchiveOpenedMs = 3000;

QString archiveParentFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
}

QString archiveFileName(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    return NativePath::displayText(cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1));
}

QString archiveShownPath(const QString &path)
{
    return QDir::toNativeSeparators(NativePath::displayText(path));
}

QString archiveShareNotAnsweringText(const QString &path)
{
    return QCoreApplication::translate("MainWindow", "共有が応答しません: %1").arg(archiveShownPath(path));
}

// The backend the panel named, else the effective default for the request.
ArchiveBackend archiveRequestBackend(const QString &backendId, bool compress, const QString &archivePath)
{
    ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
    ArchiveBackend backend = catalog->backendById(backendId);
    if (!backend.id.isEmpty())
        return backend;
    return compress ? catalog->effectiveCompressBackend()
                    : catalog->effectiveExtractBackend(ArchiveFormatRegistry::formatIdForPath(archivePath));
}
} // namespace

void MainWindow::setupArchiveService()
{
    // What extractions of an earlier run that died left in their destinations.
    ArchiveExtractionStaging::removeAbandonedRecorded();
    m_archiveService = new ArchiveService(this);
    connect(m_archiveService, &ArchiveService::finished, this, &MainWindow::onArchiveFinished);
    connect(m_panelManager, &FilePanelManager::compressRequested, this, &MainWindow::onCompressRequested);
    connect(m_panelManager, &FilePanelManager::decompressRequested, this, &MainWindow::onDecompressRequested);
    connect(m_panelManager, &FilePanelManager::openArchiveRequested, this, &MainWindow::onOpenArchiveRequested);
}

ArchiveProgressDialog *MainWindow::archiveProgressDialog() const
{
    return m_archiveProgressDialog;
}

void MainWindow::showArchiveProgressDialog(const QString &title)
{
    auto *dialog = new ArchiveProgressDialog(m_archiveService, title, this);
    m_archiveProgressDialog = dialog;
    dialog->show();
}

void MainWindow::onCompressRequested(const QStringList &sourcePaths, const QString &archivePath,
                                     const QString &formatId, const QString &backendId)
{
    if (!m_archiveService)
        return;
    if (m_archiveService->isRunning()) {
        QMessageBox::warning(this, tr("処理エラー"), tr("現在処理中です。"));
        return;
    }
    const ArchiveBackend backend = archiveRequestBackend(backendId, true, archivePath);
    if (!backend.canCompress) {
        QMessageBox::warning(this, tr("圧縮"), tr("選択したアーカイバは圧縮に対応していません。"));
        return;
    }
    if (!backend.executableAvailable()) {
        QMessageBox::warning(this, tr("圧縮"),
                             tr("実行ファイルが見つかりません: %1").arg(archiveShownPath(backend.executablePath)));
        return;
    }
    const bool builtIn = backend.kind == ArchiveBackendKind::SevenZip;
    // The built-in job checks its paths itself; a user's archiver gets only
    // local absolute paths that exist, so nothing is resolved against
    // whatever folder the program runs in.
    // On a share these look-ups wait at most the window's short while; one
    // that does not answer fails the request at once.
    if (!builtIn) {
        for (const QString &source : sourcePaths) {
            const std::optional<bool> found =
                source.startsWith(QLatin1Char('/'))
                    ? ShareCallGuard::call<bool>(source, [source] { return NativeFileStatus::exists(source); })
                    : std::optional<bool>(false);
            if (!found) {
                QMessageBox::warning(this, tr("圧縮"), archiveShareNotAnsweringText(source));
                return;
            }
            if (!*found) {
                QMessageBox::warning(this, tr("圧縮"), tr("圧縮元が見つかりません: %1").arg(archiveShownPath(source)));
                return;
            }
        }
        const std::optional<bool> folderThere =
            archivePath.startsWith(QLatin1Char('/'))
                ? ShareCallGuard::call<bool>(archivePath,
                                             [archivePath] { return NativeFileStatus::isDirectory(archivePath); })
                : std::optional<bool>(true);
        if (!folderThere) {
            QMessageBox::warning(this, tr("圧縮"), archiveShareNotAnsweringText(archivePath));
            return;
        }
        if (sourcePaths.isEmpty() || !archivePath.startsWith(QLatin1Char('/')) || *folderThere) {
            QMessageBox::warning(this, tr("圧縮"), tr("保存先が正しくありません: %1").arg(archiveShownPath(archivePath)));
            return;
        }
    }
    // A hand-off program has created nothing when the job ends: its end
    // names no archive.
    m_pendingArchivePath = builtIn || backend.isCli ? archivePath : QString();
    m_pendingArchiveRefreshFolders.clear();
    if (!archivePath.isEmpty())
        m_pendingArchiveRefreshFolders << archiveParentFolder(archivePath);
    m_pendingArchiveRefreshFolders.removeDuplicates();
    showArchiveProgressDialog(builtIn ? tr("ZIP圧縮") : tr("圧縮"));
    if (builtIn) {
        m_archiveService->compressToArchive(sourcePaths, archivePath, formatId);
        return;
    }
    QString workingFolder = ArchivePathUtils::commonParentDirectory(sourcePaths);
    QStringList sourceArguments = ArchivePathUtils::relativeSourceArguments(sourcePaths, workingFolder);
    if (sourceArguments.isEmpty())
        sourceArguments = sourcePaths;
    if (workingFolder.isEmpty())
        workingFolder = archiveParentFolder(archivePath);
    // A command-line archiver writes a partial name that replaces the
    // archive only when it succeeded.
    const QString partial =
        backend.isCli && !archivePath.isEmpty() ? ArchiveService::partialArchivePath(archivePath) : QString();
    const QStringList arguments = ArchiveCommandTemplate::expandArguments(
        backend.compressArguments, partial.isEmpty() ? archivePath : partial, archiveParentFolder(archivePath),
        sourceArguments);
    m_archiveService->runExternalCommand(
        backend.executablePath, arguments, workingFolder,
        backend.isCli ? tr("外部アーカイバで処理中...") : tr("外部アプリに処理を引き渡しました"),
        backend.successExitCodes, !backend.isCli, partial.isEmpty() ? QString() : archivePath, partial);
}

void MainWindow::onDecompressRequested(const QString &archivePath, const QString &destinationDir,
                                       const QString &backendId)
{
    if (!m_archiveService)
        return;
    if (m_archiveService->isRunning()) {
        QMessageBox::warning(this, tr("処理エラー"), tr("現在処理中です。"));
        return;
    }
    const ArchiveBackend backend = archiveRequestBackend(backendId, false, archivePath);
    if (!backend.canExtract) {
        QMessageBox::warning(this, tr("展開"), tr("選択したアーカイバは展開に対応していません。"));
        return;
    }
    if (!backend.executableAvailable()) {
        QMessageBox::warning(this, tr("展開"),
                             tr("実行ファイルが見つかりません: %1").arg(archiveShownPath(backend.executablePath)));
        return;
    }
    if (backend.kind != ArchiveBackendKind::SevenZip) {
        const std::optional<bool> found =
            archivePath.startsWith(QLatin1Char('/'))
                ? ShareCallGuard::call<bool>(archivePath, [archivePath] { return NativeFileStatus::isFile(archivePath); })
                : std::optional<bool>(false);
        if (!found) {
            QMessageBox::warning(this, tr("展開"), archiveShareNotAnsweringText(archivePath));
            return;
        }
        if (!*found) {
            QMessageBox::warning(this, tr("展開"), tr("アーカイブが見つかりません: %1").arg(archiveShownPath(archivePath)));
            return;
        }
    }
    m_pendingArchivePath.clear();
    m_pendingArchiveRefreshFolders.clear();
    if (!destinationDir.isEmpty())
        m_pendingArchiveRefreshFolders << QDir::cleanPath(destinationDir);
    else if (!archiveParentFolder(archivePath).isEmpty())
        m_pendingArchiveRefreshFolders << archiveParentFolder(archivePath);
    m_pendingArchiveRefreshFolders.removeDuplicates();
    showArchiveProgressDialog(tr("展開"));
    if (backend.kind == ArchiveBackendKind::SevenZip) {
        m_archiveService->extractArchive(archivePath, destinationDir);
        return;
    }
    const QStringList arguments =
        ArchiveCommandTemplate::expandArguments(backend.extractArguments, archivePath, destinationDir, {});
    // Without a destination the program runs beside the archive, never in
    // whatever folder this process happens to be in.
    const QString workingFolder = destinationDir.isEmpty() ? archiveParentFolder(archivePath) : destinationDir;
    m_archiveService->runExternalCommand(
        backend.executablePath, arguments, workingFolder,
        backend.isCli ? tr("外部アーカイバで処理中...") : tr("外部アプリに処理を引き渡しました"),
        backend.successExitCodes, !backend.isCli);
}

void MainWindow::onArchiveFinished(bool success, const QString &message)
{
    if (m_archiveProgressDialog) {
        m_archiveProgressDialog->close();
        m_archiveProgressDialog->deleteLater();
        m_archiveProgressDialog = nullptr;
    }
    const QStringList folders = m_pendingArchiveRefreshFolders;
    const QString archivePath = m_pendingArchivePath;
    m_pendingArchiveRefreshFolders.clear();
    m_pendingArchivePath.clear();
    if (success) {
        statusBar()->showMessage(archivePath.isEmpty() ? message
                                                       : tr("%1 を作成しました").arg(archiveFileName(archivePath)),
                                 kArchiveResultMs);
        if (m_panelManager && !folders.isEmpty())
            refreshPanelsForPaths(folders, false);
        return;
    }
    // The service's own cancel text counts in any language.
    if (message.contains(QStringLiteral("キャンセル"))
        || message == QCoreApplication::translate("ArchiveService", "キャンセルしました。"))
        statusBar()->showMessage(message, kArchiveResultMs);
    else
        QMessageBox::warning(this, tr("処理エラー"), message);
}

void MainWindow::onOpenArchiveRequested(const QString &archivePath)
{
    enum class Found { Missing, Other, Archive };
    // Asked of a share with the window's short wait: one that does not
    // answer fails at once.
    const std::optional<Found> found =
        archivePath.isEmpty() ? std::optional<Found>(Found::Missing)
                              : ShareCallGuard::call<Found>(archivePath, [archivePath] {
                                    if (!NativeFileStatus::exists(archivePath))
                                        return Found::Missing;
                                    // Only an archive goes to the desktop, and only to the
                                    // handler of its type: a folder, a file of another kind or
                                    // a desktop launcher dressed as an archive (whose opening
                                    // would run the program it names) never does.
                                    return NativeFileStatus::isFile(archivePath)
                                                   && ArchiveFormatRegistry::isArchivePath(archivePath)
                                                   && !FileOpenGuard::isDesktopLauncher(archivePath)
                                               ? Found::Archive
                                               : Found::Other;
                                });
    if (!found) {
        QMessageBox::warning(this, tr("開く"), archiveShareNotAnsweringText(archivePath));
        return;
    }
    if (*found == Found::Missing) {
        QMessageBox::warning(this, tr("開く"), tr("ファイルが見つかりません。"));
        return;
    }
    if (*found == Found::Other) {
        QMessageBox::warning(this, tr("開く"),
                             tr("アーカイブファイルではないため開けません: %1").arg(archiveShownPath(archivePath)));
        return;
    }
    if (DesktopOpener::openLocalFile(archivePath)) {
        statusBar()->showMessage(tr("既定アプリで開きました: %1").arg(archiveFileName(archivePath)), kArchiveOpenedMs);
        return;
    }
    QMessageBox::warning(this, tr("開く"),
                         tr("関連付けられたアプリで開けませんでした: %1").arg(archiveShownPath(archivePath)));
}

void MainWindow::updateArchiveCommandStates()
{
    FilePanel *active = m_panelManager ? m_panelManager->activePanel() : nullptr;
    // A LAN share's entries never reach the archive service.
    const QStringList selection = active && !active->isRemoteMode() ? active->selectedFilePaths() : QStringList();
    ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
    const bool compress =
        !selection.isEmpty() && !ArchivePathUtils::containsFilesystemRoot(selection) && catalog->canCompress();
    bool extract = false;
    bool open = false;
    if (selection.size() == 1 && ArchiveFormatRegistry::isArchivePath(selection.constFirst())) {
        extract = catalog->canExtractFormat(ArchiveFormatRegistry::formatIdForPath(selection.constFirst()));
        open = true;
    }
    AppShortcutManager &shortcuts = AppShortcutManager::instance();
    const std::pair<const char *, bool> states[] = {
        {"archive.compress", compress},
        {"archive.extract", extract},
        {"archive.extractToFolder", extract},
        {"archive.openAssociated", open},
    };
    for (const auto &[id, enabled] : states) {
        if (QAction *action = shortcuts.actionFor(QString::fromLatin1(id)))
            action->setEnabled(enabled);
    }
}
