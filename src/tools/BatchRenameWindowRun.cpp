// The batch rename window's import, clearing, undo and redo, and the run
// with its question, report and rename log.
#include "tools/BatchRenameWindow.h"

#include "app/MessageBoxHelper.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenamePathDialog.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QMessageBox>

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
        OffThreadTask::run<Read>(this, paths, read, apply);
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
    BatchRenamePathDialog dialog(this,
                                 replace ? tr("新規読み込み (ファイル / フォルダを選択)")
                                         : tr("追加読み込み (ファイル / フォルダを選択)"),
                                 QDir::homePath());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = dialog.chosenPaths().isEmpty() ? dialog.selectedFiles() : dialog.chosenPaths();
    if (!chosen.isEmpty())
        importPaths(chosen, replace);
}

void BatchRenameWindow::clearFileList()
{
    if (m_model->rowCount() == 0)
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
    if (!m_operationLog.canUndo())
        return;
    m_model->restoreSnapshot(m_operationLog.takeUndoState(m_model->captureSnapshot()));
    syncUiFromModel();
}

void BatchRenameWindow::onRedo()
{
    if (!m_operationLog.canRedo())
        return;
    m_model->restoreSnapshot(m_operationLog.takeRedoState(m_model->captureSnapshot()));
    syncUiFromModel();
}

void BatchRenameWindow::onExecuteRename()
{
    commitEditPanelIfDirty(false);
    // The question's number must be what will run: files may have appeared,
    // vanished or been renamed elsewhere since the last preview.
    m_model->recompute();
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

    const BatchRenameModel::RenameOutcome outcome = m_model->performRename();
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
