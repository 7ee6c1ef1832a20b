// The data folder, the rule file export and import, and the web search of a
// selected text.
#include "mainwindow/MainWindow.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "platform/NativeStat.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleFilePayload.h"
#include "sortrules/SortRuleRepository.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>

namespace {
// Any public engine serves, as long as "q" carries the text.
const QString kWebSearchEndpoint = QStringLiteral("https://www.google.com/search");

MainWindow::PathChooser &dataCommandPathChooser()
{
    static MainWindow::PathChooser chooser;
    return chooser;
}
} // namespace

void MainWindow::setPathChooserForTesting(PathChooser chooser)
{
    dataCommandPathChooser() = std::move(chooser);
}

QUrl MainWindow::webSearchUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QUrl();
    // The text is encoded here, every reserved character included, so "+"
    // stays a plus and "%41" stays what was typed instead of being read as
    // an escape.
    QUrl url(kWebSearchEndpoint, QUrl::TolerantMode);
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(trimmed)), QUrl::StrictMode);
    return url;
}

void MainWindow::webSearchText(const QString &text)
{
    const QUrl url = webSearchUrl(text);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void MainWindow::onOpenDataDirectory()
{
    AppDataPaths::ensureDataDirectoryExists();
    const QString directory = AppDataPaths::dataDirectory();
    // Only a folder is handed to the system's opener: a file of that name
    // would otherwise be opened (or run) by its associated program.
    const NativeStat stat = NativeStat::query(directory, NativeStat::Type);
    if (!stat.ok || !stat.directory) {
        statusBar()->showMessage(tr("データ保存先フォルダを開けませんでした。"), 3000);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
}

void MainWindow::onChangeDataDirectory()
{
    const QString chosen =
        dataCommandPathChooser()
            ? dataCommandPathChooser()(QStringLiteral("dataDirectory"))
            : SafeFileDialog::getExistingDirectory(this, tr("データ保存先フォルダを選択"), AppDataPaths::dataDirectory(),
                                                   QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    if (!AppDataPaths::setDataDirectory(chosen)) {
        QMessageBox::warning(this, tr("保存先"), tr("フォルダを設定できませんでした。"), QMessageBox::Ok);
        return;
    }
    AppSettingsStore::reload();
    if (m_ruleRepository) {
        m_ruleRepository->reload();
        SubfolderDictionaryStore::instance().load();
    }
    QMessageBox::information(this, tr("保存先"),
                             tr("データ保存先を次のフォルダに変更しました。\n\n%1").arg(AppDataPaths::dataDirectory()),
                             QMessageBox::Ok);
}

void MainWindow::onExportSortRules()
{
    if (!m_ruleRepository)
        return;
    const QString filter = SortRuleFileCodec::formatFilter(SortRuleFileFormat::Json);
    const QString suggested = AppDataPaths::dataDirectory() + QStringLiteral("/sort_rules.json");
    const QString answer = dataCommandPathChooser()
                               ? dataCommandPathChooser()(QStringLiteral("exportRules"))
                               : SafeFileDialog::getSaveFileName(this, tr("全セットを保存"), suggested, filter);
    if (answer.isEmpty())
        return;
    const QString path = SortRuleFileCodec::ensureFileExtension(answer, SortRuleFileFormat::Json);
    if (m_ruleRepository->exportToFile(path)) {
        QMessageBox::information(this, tr("保存"), tr("全セットを JSON で保存しました。\n\n%1").arg(path),
                                 QMessageBox::Ok);
    } else {
        QMessageBox::warning(this, tr("保存"), tr("ファイルへの保存に失敗しました。"), QMessageBox::Ok);
    }
}

void MainWindow::onImportSortRules()
{
    if (!m_ruleRepository)
        return;
    const QString filter = SortRuleFileCodec::formatFilter(SortRuleFileFormat::Json);
    const QString path = dataCommandPathChooser()
                             ? dataCommandPathChooser()(QStringLiteral("importRules"))
                             : SafeFileDialog::getOpenFileName(this, tr("全セットを読み込み"),
                                                               AppDataPaths::dataDirectory(), filter);
    if (path.isEmpty())
        return;
    const auto answer = MessageBoxHelper::question(
        this, tr("読み込み方法"),
        tr("既存の条件セットと統合しますか？\n\n「はい」= 統合（同じ ID は上書き）\n「いいえ」= すべて置き換え\n"
           "「キャンセル」= 中止"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer != QMessageBox::Yes && answer != QMessageBox::No)
        return;
    SortRuleFilePayload payload;
    if (!SortRuleFileCodec::readFromFile(path, payload)) {
        const QString message =
            payload.errorMessage.isEmpty() ? tr("ファイルの読み込みに失敗しました。") : payload.errorMessage;
        QMessageBox::warning(this, tr("読み込み"), message, QMessageBox::Ok);
        return;
    }
    if (m_ruleRepository->importFromFile(path, answer == QMessageBox::Yes)) {
        QMessageBox::information(this, tr("読み込み"), tr("全セットを JSON から読み込みました。"), QMessageBox::Ok);
    } else {
        QMessageBox::warning(this, tr("読み込み"), tr("JSON からの読み込みに失敗しました。"), QMessageBox::Ok);
    }
}
