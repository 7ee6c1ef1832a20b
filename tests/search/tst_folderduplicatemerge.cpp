#include "TestSupport.h"

#include "ModalBoxAnswerer.h"
#include "panels/LocalItemDeletion.h"
#include "platform/NativePath.h"
#include "search/FolderDuplicateSearchWindow.h"
#include "tools/FolderManualDistributeDialog.h"
#include "transfer/engine/TransferCommon.h"

#include <QDirIterator>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

namespace {

struct DupMergeTree
{
    QTemporaryDir dir;
    QString root;
    DupMergeTree()
        : root(dir.path())
    {
        for (const char *rel : {"L1/My Show/s1/a.ts", "L1/My Show/drama/d.ts", "L2/my-show/s1/a.ts",
                                "L2/my-show/drama_2.ts", "L3/MY_SHOW/x.ts"}) {
            const QString path = at(QString::fromUtf8(rel));
            TransferCommon::makePath(QFileInfo(path).path());
            PelmoraTest::writeFile(path, rel);
        }
    }
    ~DupMergeTree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
    QStringList files(const QString &rel) const
    {
        QStringList out;
        QDirIterator it(at(rel), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(at(rel).size() + 1);
        out.sort();
        return out;
    }
};

bool dupMergeSearch(FolderDuplicateSearchWindow &window, const DupMergeTree &tree)
{
    SearchCriteria criteria;
    criteria.roots = {tree.at(u"L1"_qs), tree.at(u"L2"_qs), tree.at(u"L3"_qs)};
    window.startSearch(criteria);
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("FolderDupProgress"));
    return QTest::qWaitFor([&] { return !window.isSearchRunning() && progress->maximum() == 1; }, 20000)
           && window.groups().size() == 1 && window.keepFolderPath() == tree.at(u"L1/My Show"_qs);
}

QPushButton *dupMergeButton(QWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Closes the next manual distribution dialog, noting that it came.
void dupMergeCloseManualDialog(QObject *context, QStringList *seenRoots)
{
    auto *timer = new QTimer(context);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, context, [timer, seenRoots] {
        auto *dialog = qobject_cast<FolderManualDistributeDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        timer->stop();
        timer->deleteLater();
        *seenRoots << dialog->destinations().value(0).path;
        dialog->accept();
    });
    timer->start();
}

} // namespace

class TestFolderDuplicateMerge : public QObject
{
    Q_OBJECT

private slots:
    void mergeInEachLayout_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("keep structure") << u"サブフォルダ構造を維持する"_qs
                                        << QStringList{u"drama/d.ts"_qs, u"drama_2.ts"_qs, u"s1/a (1).ts"_qs,
                                                       u"s1/a.ts"_qs, u"x.ts"_qs};
        QTest::newRow("flatten") << u"すべてのファイルをフォルダ直下に"_qs
                                 << QStringList{u"a (1).ts"_qs, u"a.ts"_qs, u"d.ts"_qs, u"drama_2.ts"_qs, u"x.ts"_qs};
        QTest::newRow("manual distribution") << u"サブフォルダに振り分ける（統合後に手動振り分け画面を開く）"_qs
                                             << QStringList{u"drama/d.ts"_qs, u"drama_2.ts"_qs, u"s1/a (1).ts"_qs,
                                                            u"s1/a.ts"_qs, u"x.ts"_qs};
    }
    void mergeInEachLayout()
    {
        QFETCH(QString, layout);
        QFETCH(QStringList, expected);
        DupMergeTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        QVERIFY(dupMergeSearch(window, tree));
        QSignalSpy log(&window, &FolderDuplicateSearchWindow::logMessage);
        for (QRadioButton *r : window.findChildren<QRadioButton *>()) {
            if (r->text() == layout)
                r->setChecked(true);
        }
        QStringList manualRoots;
        QObject closerScope; // the closer ends with this test function
        dupMergeCloseManualDialog(&closerScope, &manualRoots);
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
        dupMergeButton(window, u"フォルダ統合を実行"_qs)->click();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, u"フォルダ統合の確認"_qs);
        // Sources read as this system writes paths, not with backslashes.
        const QString asked = answerer.boxes.first().text;
        QVERIFY2(asked.contains(tree.at(u"L2/my-show"_qs)) && asked.contains(tree.at(u"L3/MY_SHOW"_qs)),
                 qPrintable(asked));
        QVERIFY2(!asked.contains(QLatin1Char('\\')), qPrintable(asked));
        QCOMPARE(tree.files(u"L1/My Show"_qs), expected);
        QVERIFY(!TransferCommon::entryExists(tree.at(u"L2/my-show"_qs)));
        QVERIFY(!TransferCommon::entryExists(tree.at(u"L3/MY_SHOW"_qs)));
        QCOMPARE(manualRoots.size(), layout.startsWith(u"サブフォルダに振り分ける"_qs) ? 1 : 0);
        QCOMPARE(log.last().at(0).toString(),
                 u"フォルダ統合完了: %1"_qs.arg(QDir::toNativeSeparators(tree.at(u"L1/My Show"_qs))));
        QCOMPARE(window.groups().first().folderPaths, QStringList{tree.at(u"L1/My Show"_qs)});
        QCOMPARE(window.groups().first().folderCount, 1);
        QVERIFY(!dupMergeButton(window, u"フォルダ統合を実行"_qs)->isEnabled());
    }

    void manualDistributionButton()
    {
        DupMergeTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        QVERIFY(dupMergeSearch(window, tree));
        QStringList manualRoots;
        QObject closerScope;
        dupMergeCloseManualDialog(&closerScope, &manualRoots);
        dupMergeButton(window, u"手動振り分け..."_qs)->click();
        QCOMPARE(manualRoots, QStringList{tree.at(u"L1/My Show"_qs)});
        QCOMPARE(window.groups().first().folderPaths.size(), 3); // the group is not changed
    }

    void mergeCancelledOrNestedChangesNothing()
    {
        DupMergeTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        QVERIFY(dupMergeSearch(window, tree));
        {
            PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::No);
            dupMergeButton(window, u"フォルダ統合を実行"_qs)->click();
            QCOMPARE(answerer.boxes.size(), 1);
        }
        QVERIFY(TransferCommon::entryExists(tree.at(u"L2/my-show/drama_2.ts"_qs)));
    }

    void nestedCandidateIsRefused()
    {
        DupMergeTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        FolderDuplicateGroup group;
        group.key = u"my show"_qs;
        group.folderPaths = {tree.at(u"L1/My Show"_qs), tree.at(u"L1/My Show/drama"_qs)};
        group.folderNames = {u"My Show"_qs, u"drama"_qs};
        group.folderCount = 2;
        group.locationCount = 1;
        group.keepCandidatePath = group.folderPaths.first();
        group.displayName = u"My Show"_qs;
        group.matchKind = 1;
        window.onResultBatch({group});
        window.findChild<QListWidget *>(QStringLiteral("FolderDupGroupList"))->setCurrentRow(0);
        QCOMPARE(window.keepFolderPath(), group.folderPaths.first());
        // A fuzzy group starts with no candidate: the user ticks the nested one.
        QVERIFY(window.deleteCandidatePaths().isEmpty());
        window.findChild<QListWidget *>(QStringLiteral("FolderDupFolderList"))->item(1)->setCheckState(Qt::Checked);
        QCOMPARE(window.deleteCandidatePaths(), QStringList{group.folderPaths.at(1)});
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
        dupMergeButton(window, u"フォルダ統合を実行"_qs)->click();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes.first().title, u"フォルダ統合"_qs);
        QVERIFY(answerer.boxes.first().text.startsWith(u"残すフォルダを含む、または残すフォルダの中にあるフォルダは統合できません。"_qs));
        QVERIFY(TransferCommon::entryExists(tree.at(u"L1/My Show/drama/d.ts"_qs)));
        QCOMPARE(window.groups().first().folderPaths.size(), 2);
    }
};

PELMORA_TEST_MAIN(TestFolderDuplicateMerge)
#include "tst_folderduplicatemerge.moc"
