#include "TestSupport.h"

#include "FolderMergeTestTree.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "panels/LocalItemDeletion.h"
#include "tools/FolderManualDistributeDialog.h"
#include "tools/FolderMergeDialog.h"
#include "tools/FolderMergeUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

struct DialogsTree
{
    QTemporaryDir dir;
    QString root;
    explicit DialogsTree(const QStringList &entries)
        : root(dir.path())
    {
        mergeTreeBuild(root, entries);
    }
    ~DialogsTree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
};

QPushButton *dialogsButton(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QStringList dialogsCardTexts(QWidget *w)
{
    QStringList out;
    for (QPushButton *b : w->findChildren<QPushButton *>(QStringLiteral("SummaryCardButton"))) {
        if (!b->property("deleted").toBool())
            out << b->text();
    }
    return out;
}

QStringList dialogsPreviewLines(QWidget *w)
{
    QStringList out;
    QWidget *preview = w->findChild<QWidget *>(QStringLiteral("DistributePreview"));
    for (QGroupBox *box : preview->findChildren<QGroupBox *>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QLabel *l : box->findChildren<QLabel *>())
            out << box->title() + QLatin1Char(':') + l->text();
    }
    out.sort();
    return out;
}

QList<int> dialogsVisibleRows(QTableWidget *table)
{
    QList<int> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (!table->isRowHidden(r))
            rows << r;
    }
    return rows;
}

QComboBox *dialogsRowChoice(QTableWidget *table, int row)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, 2));
}

} // namespace

class TestFolderMergeDialogs : public QObject
{
    Q_OBJECT

private slots:
    void mergeDialogOneTargetPerGroup()
    {
        DialogsTree tree({u"A/Music/x/"_qs, u"B/music/"_qs, u"A/Photos/"_qs, u"B/photos/"_qs, u"A/TV/"_qs,
                          u"B/tv/"_qs, u"C/TV/"_qs, u"C/ｔｖ/"_qs});
        const QList<FolderMergeGroup> groups = collectDuplicateFolderGroupsForRoots(
            {tree.at(u"A"_qs), tree.at(u"B"_qs), tree.at(u"C"_qs)}, 0, FolderGroupStrategy::Automatic);
        QCOMPARE(groups.size(), 3);
        FolderMergeDialog dialog(groups);
        auto *tree3 = dialog.findChild<QTreeWidget *>(QStringLiteral("FolderMergeTree"));
        auto *summary = dialog.findChild<QLabel *>(QStringLiteral("FolderMergeSummary"));
        QCOMPARE(tree3->topLevelItemCount(), 3);
        QCOMPARE(summary->text(), u"0 / 3 件の統合候補グループが選択されています。"_qs);
        int four = -1;
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem *g = tree3->topLevelItem(i);
            QVERIFY(!g->data(0, Qt::CheckStateRole).isValid());
            QVERIFY(!(g->flags() & Qt::ItemIsUserCheckable));
            QCOMPARE(g->text(0), u"%1 (%2 件)"_qs.arg(groups.at(i).displayName).arg(groups.at(i).folderPaths.size()));
            if (groups.at(i).folderPaths.size() == 4)
                four = i;
            for (int j = 0; j < g->childCount(); ++j) {
                QCOMPARE(g->child(j)->data(0, Qt::UserRole).toString(), groups.at(i).folderPaths.at(j));
                for (int k = 0; k < g->child(j)->childCount(); ++k)
                    QVERIFY(!g->child(j)->child(k)->data(0, Qt::CheckStateRole).isValid());
            }
        }
        QVERIFY(four >= 0);

        // OK with nothing checked keeps the dialog open.
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            dialog.show();
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text, u"少なくとも1つの統合先フォルダを選択してください。"_qs);
            QVERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), 0);
        }

        QTreeWidgetItem *g0 = tree3->topLevelItem(0);
        QTreeWidgetItem *g1 = tree3->topLevelItem(1);
        g0->child(0)->setCheckState(0, Qt::Checked);
        g0->child(1)->setCheckState(0, Qt::Checked); // unchecks the sibling
        QCOMPARE(g0->child(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(summary->text(), u"1 / 3 件の統合候補グループが選択されています。"_qs);
        g1->child(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(summary->text(), u"2 / 3 件の統合候補グループが選択されています。"_qs);
        QCOMPARE(dialog.selectedTargetPaths(), (QStringList{groups.at(0).folderPaths.at(1), groups.at(1).folderPaths.at(0)}));
        g1->child(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(summary->text(), u"1 / 3 件の統合候補グループが選択されています。"_qs);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        FolderMergeDialog empty({});
        QCOMPARE(empty.findChild<QLabel *>(QStringLiteral("FolderMergeSummary"))->text(),
                 u"同名とみなせるフォルダは見つかりませんでした。"_qs);
    }

    void mergeDialogLayout()
    {
        DialogsTree tree({u"A/Music/x/"_qs, u"B/music/"_qs, u"A/ドラマ/"_qs, u"B/ﾄﾞﾗﾏ/"_qs});
        const QList<FolderMergeGroup> groups =
            collectDuplicateFolderGroupsForRoots({tree.at(u"A"_qs), tree.at(u"B"_qs)}, 0, FolderGroupStrategy::Automatic);
        const QStringList problems = PelmoraTest::auditInLanguages(
            [&groups] { return std::make_unique<FolderMergeDialog>(groups); }, {}, {u"ja"_qs, u"en"_qs},
            u"folder-merge-dialog"_qs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void manualDistribution()
    {
        DialogsTree tree({u"R/top.ts"_qs, u"R/drama/d1.ts"_qs, u"R/x/Drama/deep.ts"_qs, u"R/x/other.ts"_qs,
                          u"G/news/"_qs});
        FolderManualDistributeDialog dialog(tree.at(u"R"_qs), {tree.at(u"R"_qs), tree.at(u"G"_qs)});
        dialog.show();
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("DistributeFileTable"));
        auto *status = dialog.findChild<QLabel *>(QStringLiteral("DistributeStatus"));
        auto *filter = dialog.findChild<QComboBox *>(QStringLiteral("DistributeFilter"));
        auto *bulk = dialog.findChild<QComboBox *>(QStringLiteral("DistributeBulk"));

        QStringList labels;
        for (const FolderDistributeDestination &d : dialog.destinations())
            labels << d.label;
        QCOMPARE(labels, (QStringList{u"フォルダ直下"_qs, u"drama"_qs, u"news"_qs, u"x"_qs}));
        QCOMPARE(dialog.destinations().at(0).color, QColor(0xd2, 0xe6, 0xff));
        QCOMPARE(pastelColorForIndex(8), pastelColorForIndex(0));
        QCOMPARE(pastelColorForIndex(-1), QColor(0xf5, 0xf5, 0xf5));
        QCOMPARE(bulk->count(), 4);

        // Rows in the case-insensitive order of their paths; the deep file
        // in a folder named like a destination starts on it and moves.
        QCOMPARE(table->rowCount(), 4);
        QStringList names;
        for (int r = 0; r < 4; ++r)
            names << table->item(r, 0)->text();
        QCOMPARE(names, (QStringList{u"d1.ts"_qs, u"top.ts"_qs, u"deep.ts"_qs, u"other.ts"_qs}));
        QCOMPARE(dialogsRowChoice(table, 0)->currentIndex(), 1);
        QCOMPARE(dialogsRowChoice(table, 1)->currentIndex(), 0);
        QCOMPARE(dialogsRowChoice(table, 2)->currentIndex(), 1);
        QCOMPARE(dialogsRowChoice(table, 3)->currentIndex(), 3);
        QCOMPARE(status->text(), u"全 4 件 / 移動予定 1 件"_qs);
        QCOMPARE(dialogsCardTexts(&dialog),
                 (QStringList{u"フォルダ直下\n移動予定 0 件 / 割り当て 1 件"_qs, u"drama\n移動予定 1 件 / 割り当て 2 件"_qs,
                              u"news\n移動予定 0 件 / 割り当て 0 件"_qs, u"x\n移動予定 0 件 / 割り当て 1 件"_qs}));
        QCOMPARE(dialogsPreviewLines(&dialog),
                 (QStringList{u"drama:• d1.ts   （drama に配置済み）"_qs, u"drama:• deep.ts   x/Drama → drama"_qs,
                              u"x:• other.ts   （x に配置済み）"_qs, u"フォルダ直下:• top.ts   （フォルダ直下 に配置済み）"_qs}));

        // Filters and cards restrict the table together.
        filter->setCurrentIndex(1);
        QCOMPARE(dialogsVisibleRows(table), QList<int>{2});
        filter->setCurrentIndex(2);
        QCOMPARE(dialogsVisibleRows(table), (QList<int>{0, 1, 3}));
        auto cards = dialog.findChildren<QPushButton *>(QStringLiteral("SummaryCardButton"));
        dialogsButton(&dialog, u"drama\n移動予定 1 件 / 割り当て 2 件"_qs)->click();
        QCOMPARE(dialogsVisibleRows(table), QList<int>{0});
        // An edited row stays visible until the filter runs again.
        dialogsRowChoice(table, 0)->setCurrentIndex(2);
        QCOMPARE(dialogsVisibleRows(table), QList<int>{0});
        QCOMPARE(status->text(), u"全 4 件 / 移動予定 2 件"_qs);
        dialogsButton(&dialog, u"drama\n移動予定 1 件 / 割り当て 1 件"_qs)->click(); // same card: cleared
        filter->setCurrentIndex(0);
        QCOMPARE(dialogsVisibleRows(table).size(), 4);

        // Bulk assignment over overlapping ranges.
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            table->clearSelection();
            dialogsButton(&dialog, u"一括適用"_qs)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text, u"ファイル行を選択してください。"_qs);
        }
        table->setRangeSelected(QTableWidgetSelectionRange(1, 0, 2, 2), true);
        table->setRangeSelected(QTableWidgetSelectionRange(2, 0, 3, 2), true);
        bulk->setCurrentIndex(0);
        dialogsButton(&dialog, u"一括適用"_qs)->click();
        for (int r : {1, 2, 3})
            QCOMPARE(dialogsRowChoice(table, r)->currentIndex(), 0);
        QCOMPARE(status->text(), u"全 4 件 / 移動予定 3 件"_qs);

        // Apply: every row moves; "news" exists only in the other group folder.
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            dialogsButton(&dialog, u"割り当てを実行"_qs)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().title, u"手動振り分け"_qs);
            QCOMPARE(answerer.boxes.first().text, u"3 件のファイルを移動しました。"_qs);
        }
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/news/d1.ts"_qs)));
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/top.ts"_qs)));
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/deep.ts"_qs)));
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/other.ts"_qs)));
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/top.ts"_qs)));
        QCOMPARE(status->text(), u"全 4 件 / 移動予定 0 件"_qs);
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            dialogsButton(&dialog, u"割り当てを実行"_qs)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text, u"移動対象の変更はありません。"_qs);
        }

        // Automatic distribution of the top level.
        mergeTreeBuild(tree.at(u"R"_qs), {u"news_01.ts"_qs});
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            dialogsButton(&dialog, u"自動振り分け（直下のみ）"_qs)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text,
                     u"1 件を自動振り分けしました。\n3 件は一致するサブフォルダがなく残っています。一覧で移動先を選んでください。"_qs);
        }
        QVERIFY(TransferCommon::entryExists(tree.at(u"R/news/news_01.ts"_qs)));

        // Reload reads the disk again.
        mergeTreeBuild(tree.at(u"R"_qs), {u"fresh/new.ts"_qs});
        dialogsButton(&dialog, u"一覧を更新"_qs)->click();
        QCOMPARE(table->rowCount(), 6);
        QVERIFY(bulk->findText(u"fresh"_qs) >= 0);
        Q_UNUSED(cards);
    }

    void manualDistributionSevenFailuresShowFive()
    {
        QStringList entries;
        for (int i = 0; i < 7; ++i)
            entries << QStringLiteral("R/f%1.ts").arg(i);
        entries << u"R/sub/"_qs;
        DialogsTree tree(entries);
        FolderManualDistributeDialog dialog(tree.at(u"R"_qs), {tree.at(u"R"_qs)});
        dialog.show();
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("DistributeFileTable"));
        table->selectAll();
        dialog.findChild<QComboBox *>(QStringLiteral("DistributeBulk"))->setCurrentIndex(1);
        dialogsButton(&dialog, u"一括適用"_qs)->click();
        for (int i = 0; i < 7; ++i)
            QVERIFY(::unlink(NativePath::encode(tree.at(QStringLiteral("R/f%1.ts").arg(i))).constData()) == 0);
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
        dialogsButton(&dialog, u"割り当てを実行"_qs)->click();
        QTRY_COMPARE(answerer.boxes.size(), 1);
        const QString text = answerer.boxes.first().text;
        QVERIFY2(text.startsWith(u"0 件を移動しました。\n一部のファイルを移動できませんでした。\n\n"_qs), qPrintable(text));
        QCOMPARE(text.count(u"ファイルが見つかりません: "_qs), 5);
    }

    void automaticDistributionWithoutSubfolders()
    {
        DialogsTree tree({u"R/a.ts"_qs});
        {
            FolderManualDistributeDialog dialog(tree.at(u"R"_qs), {});
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
            dialogsButton(&dialog, u"自動振り分け（直下のみ）"_qs)->click();
            QTRY_COMPARE(answerer.boxes.size(), 1);
            QCOMPARE(answerer.boxes.first().text, u"0 件のファイルを振り分けました。"_qs);
        }

        FolderManualDistributeDialog missing(tree.at(u"gone"_qs), {});
        PelmoraTest::ModalBoxAnswerer second(QMessageBox::Ok);
        dialogsButton(&missing, u"自動振り分け（直下のみ）"_qs)->click();
        QTRY_COMPARE(second.boxes.size(), 1);
        QCOMPARE(second.boxes.first().text, u"自動振り分けに失敗しました。"_qs);
    }

    void manualDistributionLayout()
    {
        DialogsTree tree({u"R/top.ts"_qs, u"R/drama/d1.ts"_qs, u"R/x/Drama/deep.ts"_qs, u"G/news/"_qs});
        const QString root = tree.at(u"R"_qs);
        const QStringList group{root, tree.at(u"G"_qs)};
        const QStringList problems = PelmoraTest::auditInLanguages(
            [root, group] { return std::make_unique<FolderManualDistributeDialog>(root, group); }, {},
            {u"ja"_qs, u"en"_qs}, u"folder-manual-distribute-dialog"_qs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

PELMORA_TEST_MAIN(TestFolderMergeDialogs)
#include "tst_foldermergedialogs.moc"
