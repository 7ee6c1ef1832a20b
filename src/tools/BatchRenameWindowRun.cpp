// The batch rename window's import, clearing, undo and redo, and the run
// with its question, report and rename log.
#include "tools/BatchRenameWindow.h"

#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenamePathDialog.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <utility>

namespace {

constexpr qsizetype kReportLineLimit = 20;

} // namespace

void BatchRenameWindow::importPaths(const QStringList &paths, bool replace)
{
    using Read = std::pair<QStringList, QList<BatchRenameEntry>>;
    const auto read = [paths] {
        const QStringList files = BatchRenameFileBrowser::expandImportPaths(paths);
        return Read{files, BatchRenameModel::readEntries(files)};
    };
    const auto apply = [this, replace](const Read &found) {
        if (m_runStep == RunStep::Renaming)
            return; // the rows must stay as the run took them
        if (found.first.isEmpty()) {
            showInformation(tr("読み込み"),
                            tr("読み込めるファイルがありませんでした。\n(フォルダ直下にファイルが無い場合があります)"));
            return;
        }
        commitEditPanelIfDirty(false);
        if (m_model->rowCount() > 0)
            recordOperation();
        if (replace)
            m_model->setReadEntries(found.second);
        else
            m_model->addReadEntries(found.second);
        finishImportUi();
    };
    // Items on a share are read off the window, for as long as the share
    // takes to answer, and loaded once they are read.
    if (ShareCallGuard::anyOnShare(paths)) {
        ++m_importsWaiting;
        m_waitFolder = paths.constFirst();
        updateShareNotice();
        OffThreadTask::run<Read>(this, paths, read, [this, apply](const Read &found) {
            --m_importsWaiting;
            updateShareNotice();
            apply(found);
        });
        return;
    }
    apply(read());
}

void BatchRenameWindow::finishImportUi()
{
    if (m_model->rowCount() > 0 && m_fileTable && m_fileTable->selectionModel()
        && !m_fileTable->selectionModel()->hasSelection()) {
        m_fileTable->selectRow(0);
    }
    syncUiFromModel();
}

void BatchRenameWindow::loadPaths(bool replace)
{
    if (m_runStep == RunStep::Renaming)
        return;
    const SafeFileDialog start(QDir::homePath());
    BatchRenamePathDialog dialog(this,
                                 replace ? tr("新規読み込み (ファイル / フォルダを選択)")
                                         : tr("追加読み込み (ファイル / フォルダを選択)"),
                                 start.startFolder());
    if (start.exec(&dialog) != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.chosenPaths().isEmpty() ? dialog.selectedFiles() : dialog.chosenPaths();
    if (!chosen.isEmpty())
        importPaths(chosen, replace);
}

void BatchRenameWindow::clearFileList()
{
    if (m_model->rowCount() == 0 || m_runStep == RunStep::Renaming)
        return;
    if (MessageBoxHelper::question(this, tr("一覧クリア"), tr("元ファイル一覧を空にしますか？"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_model->clearFiles();
    m_operationLog.clear();
    syncUiFromModel();
}

void BatchRenameWindow::onUndo()
{
    if (!m_operationLog.canUndo() || m_runStep == RunStep::Renaming)
        return;
    m_model->restoreSnapshot(m_operationLog.takeUndoState(m_model->captureSnapshot()));
    syncUiFromModel();
}

void BatchRenameWindow::onRedo()
{
    if (!m_operationLog.canRedo() || m_runStep == RunStep::Renaming)
        return;
    m_model->restoreSnapshot(m_operationLog.takeRedoState(m_model->captureSnapshot()));
    syncUiFromModel();
}

void BatchRenameWindow::onExecuteRename()
{
    if (m_runStep == RunStep::Checking) {
        cancelShareCheck();
        return;
    }
    if (m_runStep != RunStep::None)
        return;
    commitEditPanelIfDirty(false);
    // The question's number must be what will run: files may have appeared,
    // vanished or been renamed elsewhere since the last preview. Folders on
    // a share are read again on its thread, and the question waits for them.
    if (m_model->rereadShareFolders()) {
        m_runStep = RunStep::Checking;
        m_executeButton->setText(tr("確認待ちを中止"));
        updateShareNotice();
        return;
    }
    m_model->recompute();
    confirmAndRename();
}

void BatchRenameWindow::onShareFolderRead()
{
    if (m_runStep == RunStep::Checking && !m_model->waitingForShare()) {
        cancelShareCheck();
        confirmAndRename();
        return;
    }
    updateShareNotice();
}

void BatchRenameWindow::cancelShareCheck()
{
    m_runStep = RunStep::None;
    m_executeButton->setText(tr("リネーム実行"));
    updateShareNotice();
}

void BatchRenameWindow::confirmAndRename()
{
    int pending = 0;
    for (const BatchRenameEntry &entry : m_model->entries()) {
        if (entry.status == BatchRenameModel::Pending)
            ++pending;
    }
    if (pending == 0) {
        showInformation(tr("リネーム実行"),
                        tr("変更予定のファイルがありません。\n検索・削除・挿入で新しい名前を作成してください。"));
        return;
    }
    if (MessageBoxHelper::question(this, tr("リネーム実行"),
                                   tr("%1件のファイル名を変更します。\n実行しますか？").arg(QString::number(pending)),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!m_model->hasRowsOnShare()) {
        reportRename(m_model->performRename());
        return;
    }
    // Renamed on the share's thread; the rows stay as they are until the
    // answer is in.
    const BatchRenameModel::RenameBatch batch = m_model->localRenameBatch();
    m_runStep = RunStep::Renaming;
    m_waitFolder = batch.folders().value(0);
    setRunControlsEnabled(false);
    updateShareNotice();
    OffThreadTask::run<QList<int>>(
        this, batch.folders(), [batch] { return BatchRenameModel::renameOnDisk(batch); },
        [this, batch](const QList<int> &errors) {
            m_runStep = RunStep::None;
            setRunControlsEnabled(true);
            updateShareNotice();
            reportRename(m_model->finishLocalRename(batch, errors));
        });
}

void BatchRenameWindow::setRunControlsEnabled(bool enabled)
{
    m_workspaceSplitter->setEnabled(enabled);
    for (QPushButton *button :
         {m_selectAllButton, m_deselectAllButton, m_clearListButton, m_undoButton, m_redoButton, m_executeButton})
        button->setEnabled(enabled);
    if (enabled)
        updateUndoRedoButtons();
}

void BatchRenameWindow::updateShareNotice()
{
    QString text;
    const auto shown = [](const QString &path) { return NativePath::displayText(QDir::toNativeSeparators(path)); };
    if (m_runStep == RunStep::Renaming) {
        text = tr("共有フォルダ %1 の応答を待って名前を変更しています。").arg(shown(m_waitFolder));
    } else if (m_runStep == RunStep::Checking) {
        text = tr("共有フォルダ %1 の応答を待っています。応答があり次第、変更する件数を確認します。")
                   .arg(shown(m_model->awaitedShareFolder()));
    } else if (m_importsWaiting > 0) {
        text = tr("共有フォルダ %1 の応答を待っています。応答があり次第、読み込みます。").arg(shown(m_waitFolder));
    } else if (m_model->waitingForShare()) {
        text = tr("共有フォルダ %1 の応答を待っています。既存の名前との衝突はまだ確認していません。")
                   .arg(shown(m_model->awaitedShareFolder()));
    }
    m_shareNotice->setText(text);
    if (text.isEmpty()) {
        m_shareNoticeDelay->stop();
        m_shareNotice->hide();
    } else if (m_shareNotice->isHidden() && !m_shareNoticeDelay->isActive()) {
        m_shareNoticeDelay->start();
    }
}

void BatchRenameWindow::reportRename(const BatchRenameModel::RenameOutcome &outcome)
{
    if (outcome.lanRequestSent) {
        if (!outcome.lanRequestId.isEmpty())
            m_lanRequestIds.insert(outcome.lanRequestId);
        showInformation(tr("リネーム実行"), tr("相手PCへ名前変更を送信しました。完了後に Remote Panel を更新します。"));
        return;
    }
    if (!outcome.lanErrorCode.isEmpty() || !outcome.lanErrorMessage.isEmpty()) {
        // Refused before it left: nothing was renamed, the list and undo stay.
        const QString reason = outcome.lanErrorMessage.isEmpty() ? outcome.lanErrorCode : outcome.lanErrorMessage;
        QMessageBox::warning(this, tr("リネーム実行"), tr("相手PCへ名前変更を送信できませんでした。\n%1").arg(reason),
                             QMessageBox::Ok);
        return;
    }

    QString logPath;
    if (!outcome.renamedPaths.isEmpty())
        logPath = m_history->saveRenameLog(outcome.renamedPaths);

    QString report = tr("成功: %1件 / 失敗: %2件")
                         .arg(QString::number(outcome.renamedCount), QString::number(outcome.failedNames.size()));
    if (!logPath.isEmpty())
        report += tr("\nログ: %1").arg(QDir::toNativeSeparators(logPath));
    if (!outcome.logLines.isEmpty()) {
        report += QStringLiteral("\n\n") + outcome.logLines.mid(0, kReportLineLimit).join(QLatin1Char('\n'));
        if (outcome.logLines.size() > kReportLineLimit)
            report += tr("\n...他 %1 件").arg(QString::number(outcome.logLines.size() - kReportLineLimit));
    }
    if (!outcome.failedNames.isEmpty())
        QMessageBox::warning(this, tr("リネーム完了 (一部失敗)"), report, QMessageBox::Ok);
    else
        QMessageBox::information(this, tr("リネーム完了"), report, QMessageBox::Ok);

    m_operationLog.clear();
    syncUiFromModel();
}

void BatchRenameWindow::onLanRenameFinished(const QString &requestId, bool ok, const QString &errorCode,
                                            const QString &message)
{
    if (!m_lanRequestIds.remove(requestId) || ok)
        return;
    const QString reason = message.isEmpty() ? errorCode : message;
    QMessageBox::warning(this, tr("リネーム実行"), tr("相手PCで名前変更に失敗しました。\n%1").arg(reason),
                         QMessageBox::Ok);
}
