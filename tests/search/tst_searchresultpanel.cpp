#include "TestSupport.h"

#include "ModalBoxAnswerer.h"
#include "platform/NativePath.h"
#include "search/SearchResultCsv.h"
#include "search/SearchResultPanel.h"
#include "search/SearchResultRelocation.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>

namespace {
SearchResult resultHit(const QString &path, qint64 size = 100, bool isDir = false)
{
    SearchResult hit;
    hit.absoluteFilePath = path;
    hit.nativePath = QDir::toNativeSeparators(path);
    hit.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = hit.fileName.lastIndexOf(QLatin1Char('.'));
    hit.extension = isDir || dot < 0 ? QString() : hit.fileName.mid(dot + 1).toLower();
    hit.size = isDir ? 0 : size;
    hit.isDir = isDir;
    hit.modified = QDateTime(QDate(2024, 3, 5), QTime(21, 7));
    return hit;
}

QList<SearchResult> resultBatch()
{
    return {resultHit(QStringLiteral("/rec/news/a.ts")), resultHit(QStringLiteral("/rec/news/b.mp4")),
            resultHit(QStringLiteral("/rec/drama/ep1.ts")), resultHit(QStringLiteral("/rec/drama"), 0, true),
            resultHit(QStringLiteral("/top.txt"))};
}

QStringList menuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return texts;
}

QAction *menuAction(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QTreeWidgetItem *treeItemByText(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// RFC 4180 reader: quoted fields may hold commas, doubled quotes and line feeds.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}
} // namespace

class TestSearchResultPanel : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { SearchResultPanel::setExportPathChooserForTesting({}); }

    void startsIdle()
    {
        SearchResultPanel panel;
        QCOMPARE(panel.statusText(), QStringLiteral("待機中"));
        QCOMPARE(panel.summaryTexts().at(0), QStringLiteral("検索場所: 0か所"));
        QCOMPARE(panel.criteriaSummaryText(),
                 QStringLiteral("テキスト: (なし)　拡張子: (指定なし)　更新日時: (指定なし)　階層: すべて　フォルダ: 含まない"));
        QVERIFY(panel.countText().isEmpty());
        QVERIFY(!panel.hasResults());
        auto *merge = [&]() -> QPushButton * {
            for (QPushButton *b : panel.findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("統合候補として表示"))
                    return b;
            return nullptr;
        }();
        QVERIFY(merge && !merge->isEnabled());
    }

    void batchesFillBothViews()
    {
        SearchResultPanel panel;
        SearchCriteria criteria;
        criteria.roots = {QStringLiteral("/rec"), QStringLiteral("/")};
        panel.beginResults(criteria);
        QCOMPARE(panel.runState(), 1);
        panel.appendResults(resultBatch().mid(0, 2));
        panel.appendResults(resultBatch().mid(2));
        QCOMPARE(panel.table()->rowCount(), 5);
        QCOMPARE(panel.shownCount(), 5);
        QCOMPARE(panel.countText(), QStringLiteral("検索結果: 5件"));
        QCOMPARE(panel.table()->item(3, 2)->text(), QStringLiteral("-"));
        QCOMPARE(panel.table()->item(3, 3)->text(), QStringLiteral("フォルダ"));
        QCOMPARE(panel.table()->item(0, 3)->text(), QStringLiteral("ts"));
        QCOMPARE(panel.table()->item(0, 4)->text(), QStringLiteral("2024/03/05 21:07"));
        QCOMPARE(panel.table()->item(0, 0)->data(Qt::UserRole + 1).toString(), QStringLiteral("/rec/news/a.ts"));
        QTreeWidget *tree = panel.tree();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem *root = tree->topLevelItem(0);
        QCOMPARE(root->text(0), QStringLiteral("検索結果"));
        // "/rec" hangs below the root, its folders below it; "/top.txt" below "/".
        QTreeWidgetItem *rec = treeItemByText(tree, QStringLiteral("/rec"));
        QVERIFY(rec && rec->parent() == root);
        QTreeWidgetItem *news = treeItemByText(tree, QStringLiteral("news"));
        QVERIFY(news && news->parent() == rec);
        QCOMPARE(news->childCount(), 2);
        QCOMPARE(news->data(0, Qt::UserRole + 2).toBool(), false);
        QTreeWidgetItem *top = treeItemByText(tree, QStringLiteral("top.txt"));
        QVERIFY(top && top->parent()->text(0) == QStringLiteral("/"));
        panel.setProgressPath(QStringLiteral("/rec"), 5);
        QCOMPARE(panel.statusText(), QStringLiteral("検索中   ヒット: 5件"));
        panel.finishResults(5, false, 1500);
        QCOMPARE(panel.statusText(), QStringLiteral("検索完了   ヒット: 5件   検索時間: 1.50秒"));
        QCOMPARE(panel.summaryTexts().at(0), QStringLiteral("検索場所: 2か所   (/rec / /)"));
    }

    void filterRebuildsAndFiltersLaterBatches()
    {
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        panel.appendResults(resultBatch());
        panel.filterEdit()->setText(QStringLiteral("NEWS"));
        // The folder name in the path matches every hit below it.
        QCOMPARE(panel.table()->rowCount(), 2);
        QCOMPARE(panel.shownCount(), 2);
        panel.appendResults({resultHit(QStringLiteral("/rec/news/c.ts")), resultHit(QStringLiteral("/x/y.ts"))});
        QCOMPARE(panel.table()->rowCount(), 3);
        panel.finishResults(7, true, 10);
        QCOMPARE(panel.statusText(), QStringLiteral("停止   ヒット: 7件   検索時間: 0.01秒"));
        panel.filterEdit()->setText(QStringLiteral("nothing-like-this"));
        QCOMPARE(panel.table()->rowCount(), 0);
        QCOMPARE(panel.tree()->topLevelItemCount(), 0);
        QCOMPARE(panel.countText(), QStringLiteral("検索結果: 0件"));
        QVERIFY(panel.statusText().contains(QStringLiteral("ヒット: 7件")));
        panel.filterEdit()->clear();
        QCOMPARE(panel.table()->rowCount(), 7);
    }

    void largeRunsPutQuickBatchesInTogether()
    {
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        QList<SearchResult> many;
        for (int i = 0; i < 6000; ++i)
            many << resultHit(QStringLiteral("/rec/%1/f%2.ts").arg(i / 100).arg(i));
        panel.appendResults(many);
        QCOMPARE(panel.table()->rowCount(), 6000);
        // The next batch right away waits for the next round of the views...
        panel.appendResults({resultHit(QStringLiteral("/rec/late1.ts"))});
        QCOMPARE(panel.results().size(), 6001);
        QVERIFY(panel.hasResults());
        QTRY_COMPARE(panel.table()->rowCount(), 6001);
        // ...and the end of the search puts in whatever still waits.
        panel.appendResults({resultHit(QStringLiteral("/rec/late2.ts"))});
        panel.finishResults(6002, false, 5);
        QCOMPARE(panel.table()->rowCount(), 6002);
        QCOMPARE(panel.countText(), QStringLiteral("検索結果: 6002件"));
    }

    void relocateAndRemove()
    {
        QTemporaryDir dir;
        const QString moved = dir.filePath(QStringLiteral("Moved.MKV"));
        PelmoraTest::writeFile(moved, "m");
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        panel.appendResults(resultBatch());
        panel.relocateResults({{QStringLiteral("/rec/news/a.ts"), moved}});
        QCOMPARE(panel.results().first().absoluteFilePath, moved);
        QCOMPARE(panel.results().first().fileName, QStringLiteral("Moved.MKV"));
        QCOMPARE(panel.results().first().extension, QStringLiteral("MKV"));
        QCOMPARE(panel.table()->item(0, 3)->text(), QStringLiteral("MKV"));
        QVERIFY(treeItemByText(panel.tree(), QStringLiteral("Moved.MKV")));
        // Paths that match nothing change nothing, not even the hit count.
        panel.finishResults(5, false, 0);
        panel.removeResults({QStringLiteral("/nowhere")});
        QCOMPARE(panel.hitCount(), 5);
        panel.removeResults({QStringLiteral("/rec/news/b.mp4"), QStringLiteral("/top.txt")});
        QCOMPARE(panel.results().size(), 3);
        QCOMPARE(panel.hitCount(), 3);
        QCOMPARE(panel.table()->rowCount(), 3);
        QVERIFY(!treeItemByText(panel.tree(), QStringLiteral("top.txt")));
    }

    void doubleClickActivatesHitsOnly()
    {
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        panel.appendResults(resultBatch());
        QSignalSpy activated(&panel, &SearchResultPanel::resultActivated);
        panel.onResultDoubleClicked(1, 3);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("/rec/news/b.mp4"));
        panel.onTreeItemDoubleClicked(treeItemByText(panel.tree(), QStringLiteral("news")), 0);
        panel.onTreeItemDoubleClicked(panel.tree()->topLevelItem(0), 0);
        QCOMPARE(activated.count(), 1);
        panel.onTreeItemDoubleClicked(treeItemByText(panel.tree(), QStringLiteral("ep1.ts")), 0);
        QCOMPARE(activated.at(1).at(0).toString(), QStringLiteral("/rec/drama/ep1.ts"));
    }

    void menuEntriesFollowTheSelection()
    {
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        panel.appendResults(resultBatch());
        // Table: one row.
        panel.table()->selectRow(2);
        QCOMPARE(panel.selectedTableFilePaths(), QStringList{QStringLiteral("/rec/drama/ep1.ts")});
        std::unique_ptr<QMenu> one = panel.buildResultsContextMenu(panel.table(), panel.selectedTableFilePaths());
        QCOMPARE(menuTexts(one.get()),
                 (QStringList{QStringLiteral("ファイルを開く"), QStringLiteral("親フォルダを開く"),
                              QStringLiteral("選択ファイルをコピー"), QStringLiteral("選択ファイルを移動"),
                              QStringLiteral("選択ファイルを削除"), QStringLiteral("パスをコピー"),
                              QStringLiteral("ファイル名をコピー"), QStringLiteral("新しいPanelで開く"),
                              QStringLiteral("デバイス内検索"), QStringLiteral("Web検索")}));
        QSignalSpy device(&panel, &SearchResultPanel::deviceSearchRequested);
        menuAction(one.get(), QStringLiteral("デバイス内検索"))->trigger();
        QCOMPARE(device.at(0).at(0).toString(), QStringLiteral("ep1"));
        QCOMPARE(device.at(0).at(1).toString(), QStringLiteral("/rec/drama"));
        // Table: two rows.
        panel.table()->clearSelection();
        panel.table()->setSelectionMode(QAbstractItemView::MultiSelection);
        panel.table()->selectRow(0);
        panel.table()->selectRow(1);
        QCOMPARE(panel.selectedTableFilePaths().size(), 2);
        std::unique_ptr<QMenu> two = panel.buildResultsContextMenu(panel.table(), panel.selectedTableFilePaths());
        QStringList texts = menuTexts(two.get());
        QVERIFY(!texts.contains(QStringLiteral("ファイル名をコピー")));
        QVERIFY(texts.contains(QStringLiteral("新しいPanelで開く (off)")));
        QVERIFY(texts.contains(QStringLiteral("デバイス内検索 (off)")));
        QVERIFY(texts.contains(QStringLiteral("Web検索 (off)")));
        QSignalSpy moves(&panel, &SearchResultPanel::moveFilesRequested);
        menuAction(two.get(), QStringLiteral("選択ファイルを移動"))->trigger();
        QCOMPARE(moves.at(0).at(0).value<QList<QString>>().size(), 2);
        // Tree: a folder node stands for every hit below it, a hit counted once.
        panel.tree()->clearSelection();
        treeItemByText(panel.tree(), QStringLiteral("/rec"))->setSelected(true);
        treeItemByText(panel.tree(), QStringLiteral("a.ts"))->setSelected(true);
        QStringList below = panel.selectedTreeFilePaths();
        below.sort();
        QCOMPARE(below, (QStringList{QStringLiteral("/rec/drama"), QStringLiteral("/rec/drama/ep1.ts"),
                                     QStringLiteral("/rec/news/a.ts"), QStringLiteral("/rec/news/b.mp4")}));
        QSignalSpy deletes(&panel, &SearchResultPanel::deleteFilesRequested);
        std::unique_ptr<QMenu> tree = panel.buildResultsContextMenu(panel.tree(), panel.selectedTreeFilePaths());
        menuAction(tree.get(), QStringLiteral("選択ファイルを削除"))->trigger();
        QCOMPARE(deletes.at(0).at(0).value<QList<QString>>().size(), 4);
        // No path, no menu.
        QVERIFY(!panel.buildResultsContextMenu(panel.tree(), {}));
    }

    void openNeverRunsADesktopLauncher()
    {
        QTemporaryDir dir;
        const QString launcher = dir.filePath(QStringLiteral("run-me.desktop"));
        PelmoraTest::writeFile(launcher, "[Desktop Entry]\nType=Application\nExec=touch " + dir.filePath(QStringLiteral("ran")).toUtf8() + "\n");
        SearchResultPanel panel;
        std::unique_ptr<QMenu> menu = panel.buildResultsContextMenu(&panel, {launcher});
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        menuAction(menu.get(), QStringLiteral("ファイルを開く"))->trigger();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().text, QStringLiteral("ファイルを開けませんでした: %1").arg(launcher));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ran"))));
    }

    void searchWordKeepsAllButTheLastSuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        QTest::newRow("several dots") << QStringLiteral("/r/show.2024.ts") << QStringLiteral("show.2024");
        QTest::newRow("leading dot only") << QStringLiteral("/r/.hidden") << QStringLiteral(".hidden");
        QTest::newRow("no suffix") << QStringLiteral("/r/README") << QStringLiteral("README");
    }
    void searchWordKeepsAllButTheLastSuffix()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        SearchResultPanel panel;
        QSignalSpy web(&panel, &SearchResultPanel::webSearchRequested);
        std::unique_ptr<QMenu> menu = panel.buildResultsContextMenu(&panel, {path});
        menuAction(menu.get(), QStringLiteral("Web検索"))->trigger();
        QCOMPARE(web.at(0).at(0).toString(), word);
    }

    void criteriaSummary()
    {
        SearchResultPanel panel;
        SearchCriteria c;
        c.text = QStringLiteral(" drama ");
        c.extensions = {QStringLiteral(".mp4"), QStringLiteral("..ts")};
        c.useDateFilter = true;
        c.dateFrom = QDate(2024, 1, 2);
        c.dateTo = QDate(2024, 2, 3);
        c.timeFrom = QTime(22, 0);
        c.maxDepth = 2;
        c.includeFolders = true;
        panel.beginResults(c);
        QCOMPARE(panel.criteriaSummaryText(),
                 QStringLiteral("テキスト: \"drama\"　拡張子: mp4, ts　更新日時: 2024/01/02 22:00 ～ 2024/02/03 23:59"
                                "　階層: 2階層下まで　フォルダ: 含む"));
        c.maxDepth = 0;
        panel.beginResults(c);
        QVERIFY(panel.criteriaSummaryText().contains(QStringLiteral("階層: 現在のフォルダのみ")));
    }

    void exportReadsBackWithAwkwardNames()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("out.csv"));
        SearchResultPanel::setExportPathChooserForTesting([file] { return file; });
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        const QStringList names = {QStringLiteral("say \"hi\" now.ts"), QStringLiteral("a,b.mp4"),
                                   QStringLiteral("two\nlines.ts"), QStringLiteral("=SUM(A1).ts"),
                                   QStringLiteral("-minus.ts"), QStringLiteral("@at.ts"), QStringLiteral("+plus.ts")};
        QList<SearchResult> hits;
        for (const QString &name : names)
            hits << resultHit(QStringLiteral("/rec/") + name, 42);
        hits << resultHit(QStringLiteral("/rec/folder"), 0, true);
        SearchResult odd = resultHit(QStringLiteral("/rec/") + NativePath::decode(QByteArray("\x83\x65.ts", 5)));
        hits << odd;
        panel.appendResults(hits);
        panel.onExportResults();
        const QList<QStringList> rows = parseCsv(QString::fromUtf8(PelmoraTest::readFile(file)));
        QCOMPARE(rows.size(), hits.size() + 1);
        QCOMPARE(rows.first(), QString(QStringLiteral("FileName,Path,Size,Extension,LastModified")).split(QLatin1Char(',')));
        for (int i = 0; i < names.size(); ++i) {
            const QStringList &row = rows.at(i + 1);
            QCOMPARE(row.size(), 5);
            const bool formula = QStringLiteral("=+-@").contains(names.at(i).at(0));
            QCOMPARE(row.at(0), formula ? QLatin1Char('\'') + names.at(i) : names.at(i));
            QCOMPARE(row.at(1), QStringLiteral("/rec/") + names.at(i));
            QCOMPARE(row.at(2), QStringLiteral("42"));
            QCOMPARE(row.at(3), names.at(i).endsWith(QStringLiteral(".mp4")) ? QStringLiteral("mp4") : QStringLiteral("ts"));
            QCOMPARE(row.at(4), QStringLiteral("2024/03/05 21:07"));
        }
        const QStringList folderRow = rows.at(names.size() + 1);
        QCOMPARE(folderRow.at(2), QStringLiteral("0"));
        QCOMPARE(folderRow.at(3), QString());
        QCOMPARE(rows.last().at(0), QString(QChar(0xFFFD)) + QStringLiteral("e.ts"));
        // The size field is never quoted.
        QVERIFY(PelmoraTest::readFile(file).contains(",42,"));
        // A filter that hides every hit leaves the header alone.
        panel.filterEdit()->setText(QStringLiteral("zzz"));
        panel.onExportResults();
        QCOMPARE(parseCsv(QString::fromUtf8(PelmoraTest::readFile(file))).size(), 1);
    }

    void quotedGuardsFormulas_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("show.ts") << QStringLiteral("\"show.ts\"");
        QTest::newRow("quote") << QStringLiteral("a\"b") << QStringLiteral("\"a\"\"b\"");
        QTest::newRow("equals") << QStringLiteral("=1+1") << QStringLiteral("\"'=1+1\"");
        QTest::newRow("tab") << QStringLiteral("\tx") << QStringLiteral("\"'\tx\"");
        QTest::newRow("carriage return") << QStringLiteral("\rx") << QStringLiteral("\"'\rx\"");
        QTest::newRow("inner equals") << QStringLiteral("a=b") << QStringLiteral("\"a=b\"");
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
    }
    void quotedGuardsFormulas()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(SearchResultCsv::quoted(field), expected);
    }

    void exportFailureIsReportedAndWritesNothing()
    {
        QTemporaryDir dir;
        // A folder in the path is a plain file: nothing can be written there.
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("blocker")), "b");
        const QString file = dir.filePath(QStringLiteral("blocker/out.csv"));
        SearchResultPanel::setExportPathChooserForTesting([file] { return file; });
        SearchResultPanel panel;
        panel.beginResults(SearchCriteria());
        panel.appendResults(resultBatch());
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        panel.onExportResults();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, QStringLiteral("エクスポートエラー"));
        QVERIFY(answerer.boxes.first().text.contains(file));
        QVERIFY(!QFileInfo::exists(file));
        // Nothing stored: no dialog at all.
        int asked = 0;
        SearchResultPanel::setExportPathChooserForTesting([&asked] {
            ++asked;
            return QString();
        });
        SearchResultPanel empty;
        empty.onExportResults();
        QCOMPARE(asked, 0);
    }

    void relocationPlanFollowsCommittedFiles()
    {
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept.ts"));
        const QString renamed = dir.filePath(QStringLiteral("dest/a (1).ts"));
        const QString guessed = dir.filePath(QStringLiteral("dest/b.ts"));
        PelmoraTest::writeFile(kept, "k");
        QDir(dir.path()).mkpath(QStringLiteral("dest"));
        PelmoraTest::writeFile(renamed, "a");
        PelmoraTest::writeFile(guessed, "someone else's");
        const QString goneA = dir.filePath(QStringLiteral("a.ts"));
        const QString goneB = dir.filePath(QStringLiteral("b.ts"));
        const QString goneC = dir.filePath(QStringLiteral("c.ts"));
        TransferFileOutcome a;
        a.relativePath = goneA;
        a.destinationPath = dir.filePath(QStringLiteral("dest/a.ts"));
        a.committedPath = renamed;
        a.itemResult = TransferItemResult::Done;
        // b is gone but its outcome names no committed place: it leaves the list
        // instead of pointing at the file that already lay at its planned path.
        TransferFileOutcome b;
        b.relativePath = goneB;
        b.destinationPath = guessed;
        b.itemResult = TransferItemResult::Done;
        const SearchResultRelocation::Plan plan =
            SearchResultRelocation::plan({kept, goneA, goneB, goneC}, {a, b});
        QCOMPARE(plan.relocated.size(), 1);
        QCOMPARE(plan.relocated.value(goneA), renamed);
        QCOMPARE(plan.removed, (QStringList{goneB, goneC}));
    }

    void relocationPlanCarriesHitsBelowMovedFolders()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("dest/show/s1"));
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("dest/show/s1/ep.ts")), "e");
        const QString folder = dir.filePath(QStringLiteral("show"));
        const QString lost = dir.filePath(QStringLiteral("lost"));
        TransferFileOutcome moved;
        moved.relativePath = folder;
        moved.committedPath = dir.filePath(QStringLiteral("dest/show"));
        moved.itemResult = TransferItemResult::Done;
        const QStringList hits = {folder, folder + QStringLiteral("/s1/ep.ts"), lost, lost + QStringLiteral("/x.ts"),
                                  dir.filePath(QStringLiteral("showcase.ts"))};
        const SearchResultRelocation::Plan plan = SearchResultRelocation::plan({folder, lost}, {moved}, hits);
        QCOMPARE(plan.relocated.value(folder + QStringLiteral("/s1/ep.ts")),
                 dir.filePath(QStringLiteral("dest/show/s1/ep.ts")));
        QCOMPARE(plan.relocated.size(), 2);
        QCOMPARE(plan.removed, (QStringList{lost, lost + QStringLiteral("/x.ts")}));
    }
};

PELMORA_TEST_MAIN(TestSearchResultPanel)
#include "tst_searchresultpanel.moc"
