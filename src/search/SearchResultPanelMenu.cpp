// The search result panel's context menu, its summary of the conditions and
// its CSV export.
#include "search/SearchResultPanel.h"

#include "app/PopupMenuRunner.h"
#include "app/JsonFileIO.h"
#include "app/SafeFileDialog.h"
#include "panels/FileOpenGuard.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "search/SearchResultCsv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QTreeWidget>

namespace {
SearchResultPanel::ExportPathChooser &searchResultExportChooser()
{
    static SearchResultPanel::ExportPathChooser chooser;
    return chooser;
}

// The file name without its last suffix; the whole name when that is empty.
QString searchResultMenuWord(const QString &path)
{
    const QString name = PathText::fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    return base.isEmpty() ? name : base;
}
} // namespace

void SearchResultPanel::setExportPathChooserForTesting(ExportPathChooser chooser)
{
    searchResultExportChooser() = std::move(chooser);
}

void SearchResultPanel::onContextMenu(const QPoint &pos)
{
    QList<QString> paths = selectedTableFilePaths();
    if (paths.isEmpty()) {
        QTableWidgetItem *item = m_table->itemAt(pos);
        QTableWidgetItem *first = item ? m_table->item(item->row(), 0) : nullptr;
        const QString path = first ? first->data(Qt::UserRole + 1).toString() : QString();
        if (path.isEmpty())
            return;
        paths = {path};
    }
    showResultsContextMenu(m_table, m_table->viewport()->mapToGlobal(pos), paths);
}

void SearchResultPanel::onTreeContextMenu(const QPoint &pos)
{
    if (QTreeWidgetItem *item = m_tree->itemAt(pos); item && !item->isSelected())
        m_tree->setCurrentItem(item);
    const QList<QString> paths = selectedTreeFilePaths();
    showResultsContextMenu(m_tree, m_tree->viewport()->mapToGlobal(pos), paths);
}

std::unique_ptr<QMenu> SearchResultPanel::buildResultsContextMenu(QWidget *parent, const QList<QString> &paths)
{
    if (paths.isEmpty())
        return nullptr;
    const QString first = paths.first();
    const QString word = searchResultMenuWord(first);
    const bool single = paths.size() == 1;
    auto menu = std::make_unique<QMenu>(parent);

    menu->addAction(tr("ファイルを開く"), this, [this, first] { openFile(first); });
    menu->addAction(tr("親フォルダを開く"), this, [this, first] { emit resultActivated(first); });
    menu->addSeparator();
    menu->addAction(tr("選択ファイルをコピー"), this, [this, paths] { emit copyFilesRequested(paths); });
    menu->addAction(tr("選択ファイルを移動"), this, [this, paths] { emit moveFilesRequested(paths); });
    menu->addAction(tr("選択ファイルを削除"), this, [this, paths] { emit deleteFilesRequested(paths); });
    menu->addSeparator();
    menu->addAction(tr("パスをコピー"), this, [paths] {
        QStringList lines;
        for (const QString &path : paths)
            lines.append(NativePath::displayText(QDir::toNativeSeparators(path)));
        QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    });
    if (single) {
        menu->addAction(tr("ファイル名をコピー"), this, [first] {
            QApplication::clipboard()->setText(NativePath::displayText(PathText::fileName(first)));
        });
    }
    menu->addSeparator();
    QAction *newPanel = menu->addAction(tr("新しいPanelで開く"), this,
                                        [this, first] { emit openInNewPanelRequested(first); });
    newPanel->setEnabled(single);
    QAction *device = menu->addAction(tr("デバイス内検索"), this, [this, word, first] {
        emit deviceSearchRequested(word, PathText::parentPath(first));
    });
    device->setEnabled(single && !word.isEmpty());
    QAction *web = menu->addAction(tr("Web検索"), this, [this, word] { emit webSearchRequested(word); });
    web->setEnabled(single && !word.isEmpty());
    return menu;
}

void SearchResultPanel::showResultsContextMenu(QWidget *parent, const QPoint &globalPos, const QList<QString> &paths)
{
    std::unique_ptr<QMenu> menu = buildResultsContextMenu(parent, paths);
    if (menu)
        PopupMenuRunner::execThenTrigger(menu.get(), globalPos);
}

void SearchResultPanel::openFile(const QString &path)
{
    // Opened as the file panel opens files: a desktop launcher is never run.
    if (!FileOpenGuard::mayOpen(path) || !QDesktopServices::openUrl(NativeFileUrl::fromPath(path)))
        QMessageBox::warning(this, tr("エラー"),
                             tr("ファイルを開けませんでした: %1")
                                 .arg(NativePath::displayText(QDir::toNativeSeparators(path))));
}

QString SearchResultPanel::criteriaSummaryText() const
{
    const QString text = m_criteria.text.trimmed();
    const QString textPart = tr("テキスト: %1").arg(text.isEmpty() ? tr("(なし)") : QLatin1Char('"') + text + QLatin1Char('"'));

    QString extensionPart;
    if (!m_criteria.extensions.isEmpty()) {
        QStringList shown;
        for (QString extension : m_criteria.extensions) {
            while (extension.startsWith(QLatin1Char('.')))
                extension.remove(0, 1);
            shown.append(extension);
        }
        extensionPart = tr("拡張子: %1").arg(shown.join(QStringLiteral(", ")));
    } else {
        extensionPart = tr("拡張子: (指定なし)");
    }

    QString datePart;
    if (m_criteria.useDateFilter) {
        const QString format = QStringLiteral("yyyy/MM/dd HH:mm");
        const QTime fromTime = m_criteria.timeFrom.isValid() ? m_criteria.timeFrom : QTime(0, 0);
        const QTime toTime = m_criteria.timeTo.isValid() ? m_criteria.timeTo : QTime(23, 59);
        const QString from = m_criteria.dateFrom.isValid() ? QDateTime(m_criteria.dateFrom, fromTime).toString(format)
                                                           : QString();
        const QString to = m_criteria.dateTo.isValid() ? QDateTime(m_criteria.dateTo, toTime).toString(format)
                                                       : QString();
        datePart = tr("更新日時: %1 ～ %2").arg(from, to);
    } else {
        datePart = tr("更新日時: (指定なし)");
    }

    QString depth;
    if (m_criteria.maxDepth < 0)
        depth = tr("すべて");
    else if (m_criteria.maxDepth > 0)
        depth = tr("%1階層下まで").arg(m_criteria.maxDepth);
    else
        depth = tr("現在のフォルダのみ");
    const QString depthPart = tr("階層: %1").arg(depth);
    const QString folderPart = m_criteria.includeFolders ? tr("フォルダ: 含む") : tr("フォルダ: 含まない");
    return QStringList{textPart, extensionPart, datePart, depthPart, folderPart}.join(QChar(0x3000));
}

void SearchResultPanel::onExportResults()
{
    if (m_results.isEmpty())
        return;
    flushPendingRows();
    const QString path = searchResultExportChooser()
                             ? searchResultExportChooser()()
                             : SafeFileDialog::getSaveFileName(this, tr("検索結果をエクスポート"),
                                                               QStringLiteral("search_results.csv"),
                                                               tr("CSV ファイル (*.csv);;すべてのファイル (*.*)"));
    if (path.isEmpty())
        return;
    // Written whole beside the target and renamed over it: a file that
    // cannot be written is reported and never left half written.
    QString error;
    if (!JsonFileIO::saveBytes(path, SearchResultCsv::document(shownResults()), &error)) {
        QMessageBox::warning(this, tr("エクスポートエラー"),
                             tr("検索結果を書き出せませんでした: %1\n\n%2")
                                 .arg(NativePath::displayText(QDir::toNativeSeparators(path)), error));
    }
}
