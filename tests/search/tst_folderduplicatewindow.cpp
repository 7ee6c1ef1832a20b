#include "TestSupport.h"

#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "panels/LocalItemDeletion.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "search/FolderDuplicateSearchWindow.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFolderPathRole = Qt::UserRole + 2;

bool makeFolderWindowFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString folderTrashFiles()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
}

using PelmoraTest::SeenBox;
using FolderBoxAnswerer = PelmoraTest::ModalBoxAnswerer;

// L1/My Show, L2/my-show and L3/MY_SHOW form one exact group; L1/My Show
// holds three files (one hidden, one not UTF-8) and two visible sub-folders.
struct FolderWindowTree
{
    QTemporaryDir dir;
    QString root;
    FolderWindowTree()
        : root(dir.path())
    {
        QDir(root).mkpath(QStringLiteral("L1/My Show/s1/s2"));
        QDir(root).mkpath(QStringLiteral("L1/My Show/.hid"));
        QDir(root).mkpath(QStringLiteral("L2/my-show"));
        QDir(root).mkpath(QStringLiteral("L3/MY_SHOW"));
        makeFolderWindowFile(at(QStringLiteral("L1/My Show/a.ts")));
        makeFolderWindowFile(at(QStringLiteral("L1/My Show/.b")));
        makeFolderWindowFile(at(QStringLiteral("L1/My Show/s1/s2/")) + NativePath::decode(QByteArray("c\xff.ts")));
        makeFolderWindowFile(at(QStringLiteral("L2/my-show/x.ts")));
    }
    ~FolderWindowTree() { LocalItemDeletion::removePermanently(root); }
    QString at(const QString &rel) const { return root + QLatin1Char('/') + rel; }
};

bool searchInto(FolderDuplicateSearchWindow &window, const FolderWindowTree &tree)
{
    SearchCriteria criteria;
    criteria.roots = {tree.at(QStringLiteral("L1")), tree.at(QStringLiteral("L2")), tree.at(QStringLiteral("L3"))};
    window.startSearch(criteria);
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("FolderDupProgress"));
    return QTest::qWaitFor([&] { return !window.isSearchRunning() && progress->maximum() == 1; }, 20000);
}

QListWidget *folderList(FolderDuplicateSearchWindow &w)
{
    return w.findChild<QListWidget *>(QStringLiteral("FolderDupFolderList"));
}

QListWidgetItem *rowFor(FolderDuplicateSearchWindow &w, const QString &path)
{
    QListWidget *list = folderList(w);
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(kFolderPathRole).toString() == path)
            return list->item(i);
    }
    return nullptr;
}

QPushButton *button(FolderDuplicateSearchWindow &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

QPushButton *trashButton(FolderDuplicateSearchWindow &w)
{
    return w.findChild<QPushButton *>(QStringLiteral("FolderDupDeleteButton"));
}

FolderDuplicateGroup craftedGroup(const QStringList &paths, int matchKind = 0)
{
    FolderDuplicateGroup g;
    g.key = QStringLiteral("k");
    g.folderPaths = paths;
    for (const QString &p : paths)
        g.folderNames << p.section(QLatin1Char('/'), -1);
    g.folderCount = int(paths.size());
    g.locationCount = 1;
    g.keepCandidatePath = paths.first();
    g.displayName = g.folderNames.first();
    g.matchKind = matchKind;
    g.statusText = matchKind == 1 ? QStringLiteral("あいまい候補") : QStringLiteral("完全一致");
    return g;
}

class TestFolderDuplicateWindow : public QObject
{
    Q_OBJECT

private slots:
    void searchAndKeepRules()
    {
        FolderWindowTree tree;
        FolderDuplicateSearchWindow window;
        QSignalSpy running(&window, &FolderDuplicateSearchWindow::searchRunningChanged);
        QSignalSpy completed(&window, &FolderDuplicateSearchWindow::searchCompleted);
        QSignalSpy log(&window, &FolderDuplicateSearchWindow::logMessage);
        window.show();
        QVERIFY(searchInto(window, tree));
        QCOMPARE(running.count(), 2);
        QCOMPARE(completed.count(), 1);
        QCOMPARE(completed.at(0).at(0).toInt(), 1);
        QVERIFY(log.at(0).at(0).toString() == QStringLiteral("フォルダ重複検索を開始しました。"));
        QCOMPARE(window.groups().size(), 1);
        const QString p1 = tree.at(QStringLiteral("L1/My Show"));
        const QString p2 = tree.at(QStringLiteral("L2/my-show"));
        const QString p3 = tree.at(QStringLiteral("L3/MY_SHOW"));
        QCOMPARE(window.groups().first().folderPaths, (QStringList{p1, p2, p3}));
        QCOMPARE(window.currentGroupIndex(), 0);
        QCOMPARE(window.keepFolderPath(), p1);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{p2, p3}));
        QVERIFY(rowFor(window, p1)->text().startsWith(QStringLiteral("★ 残す: ")));

        // Merging and manual distribution are enabled with a group of several folders.
        QVERIFY(button(window, QStringLiteral("フォルダ統合を実行"))->isEnabled());
        QVERIFY(button(window, QStringLiteral("手動振り分け..."))->isEnabled());
        for (QRadioButton *r : window.findChildren<QRadioButton *>())
            QVERIFY(r->isEnabled());
        QVERIFY(trashButton(window)->isEnabled());

        // The keep folder's row cannot be checked.
        rowFor(window, p1)->setCheckState(Qt::Checked);
        QCOMPARE(rowFor(window, p1)->checkState(), Qt::Unchecked);
        // Unchecking every candidate makes the last one the keep folder.
        rowFor(window, p2)->setCheckState(Qt::Unchecked);
        QCOMPARE(window.keepFolderPath(), p1);
        rowFor(window, p3)->setCheckState(Qt::Unchecked);
        QCOMPARE(window.keepFolderPath(), p3);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{p1, p2}));
        // Selecting a row makes it the keep folder and checks all others again.
        folderList(window)->setCurrentItem(rowFor(window, p2));
        QCOMPARE(window.keepFolderPath(), p2);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{p1, p3}));
    }

    void countsAndSubfolderListing()
    {
        FolderWindowTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        QVERIFY(searchInto(window, tree));
        const QString p1 = tree.at(QStringLiteral("L1/My Show"));
        QCOMPARE(FolderDuplicateSearchWindow::countFilesRecursively(p1), 3);
        button(window, QStringLiteral("ファイル数を表示"))->click();
        QCOMPARE(rowFor(window, p1)->text(),
                 QStringLiteral("★ 残す: %1  （ファイル 3 件）").arg(p1));
        QVERIFY(rowFor(window, tree.at(QStringLiteral("L3/MY_SHOW")))->text().endsWith(QStringLiteral("（ファイル 0 件）")));

        button(window, QStringLiteral("サブフォルダを表示"))->click();
        QListWidget *list = folderList(window);
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        QCOMPARE(texts, (QStringList{p1, QStringLiteral("  └ ") + p1 + QStringLiteral("/s1"),
                                     QStringLiteral("  └ ") + p1 + QStringLiteral("/s1/s2"),
                                     tree.at(QStringLiteral("L2/my-show")), tree.at(QStringLiteral("L3/MY_SHOW"))}));
        // A row of the listing never becomes the keep folder.
        list->setCurrentRow(2);
        QCOMPARE(window.keepFolderPath(), p1);
        QVERIFY(window.deleteCandidatePaths().isEmpty());
        FolderBoxAnswerer ok(QMessageBox::Ok);
        trashButton(window)->click();
        QTRY_COMPARE(ok.boxes.size(), 1);
        QCOMPARE(ok.boxes[0].text, QStringLiteral("削除候補のフォルダを選んでください。"));
        QVERIFY(NativeFileStatus::exists(tree.at(QStringLiteral("L1/My Show/s1"))));
    }

    void trashWithFailures()
    {
        FolderWindowTree tree;
        FolderDuplicateSearchWindow window;
        window.show();
        QVERIFY(searchInto(window, tree));
        const QString p1 = tree.at(QStringLiteral("L1/My Show"));
        const QString p2 = tree.at(QStringLiteral("L2/my-show"));
        const QString p3 = tree.at(QStringLiteral("L3/MY_SHOW"));
        // A folder whose name is not UTF-8 is refused by name, never acted on lossily.
        const QString odd = tree.at(QStringLiteral("L3/")) + NativePath::decode(QByteArray("sh\xffow"));
        QCOMPARE(::mkdir(NativePath::encode(odd).constData(), 0755), 0);
        QDir(tree.root).mkpath(QString::fromUtf8("L3/sh\xef\xbf\xbdow")); // its lossy twin
        window.onResultBatch({craftedGroup({p1, p2, p3, odd})});
        auto *groups = window.findChild<QListWidget *>(QStringLiteral("FolderDupGroupList"));
        groups->setCurrentRow(1);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{p2, p3, odd}));

        QSignalSpy log(&window, &FolderDuplicateSearchWindow::logMessage);
        FolderBoxAnswerer yes(QMessageBox::Yes);
        trashButton(window)->click();
        QTRY_COMPARE(yes.boxes.size(), 2);
        QCOMPARE(yes.boxes[0].title, QStringLiteral("フォルダ削除の確認"));
        // The folders asked about read as this system writes paths.
        QVERIFY2(yes.boxes[0].text.contains(p2) && yes.boxes[0].text.contains(p3), qPrintable(yes.boxes[0].text));
        QVERIFY2(!yes.boxes[0].text.contains(QLatin1Char('\\')), qPrintable(yes.boxes[0].text));
        QCOMPARE(yes.boxes[1].title, QStringLiteral("フォルダ削除"));
        QVERIFY(yes.boxes[1].text.contains(QStringLiteral("sh")));
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("フォルダ削除: 2 件をゴミ箱へ移動"));
        QVERIFY(!NativeFileStatus::exists(p2));
        QVERIFY(!NativeFileStatus::exists(p3));
        QVERIFY(NativeFileStatus::exists(odd));
        QVERIFY(NativeFileStatus::exists(tree.at(QString::fromUtf8("L3/sh\xef\xbf\xbdow"))));
        QVERIFY(NativeFileStatus::exists(folderTrashFiles() + QStringLiteral("/my-show")));
        QVERIFY(NativeFileStatus::exists(folderTrashFiles() + QStringLiteral("/MY_SHOW")));
        QVERIFY(NativeFileStatus::exists(p1));
        // Every candidate leaves the group, failed or not: one folder remains.
        QCOMPARE(window.groups().at(1).folderPaths, QStringList{p1});
        QCOMPARE(window.groups().at(1).folderCount, 1);
        QCOMPARE(window.keepFolderPath(), p1);
    }

    void nestedDeleteIsRefused_data()
    {
        QTest::addColumn<bool>("keepOuter");
        QTest::newRow("candidate inside the keep folder") << true;
        QTest::newRow("candidate holds the keep folder") << false;
    }

    void nestedDeleteIsRefused()
    {
        QFETCH(bool, keepOuter);
        FolderWindowTree tree;
        const QString outer = tree.at(QStringLiteral("L1/My Show"));
        const QString inner = tree.at(QStringLiteral("L1/My Show/s1"));
        FolderDuplicateSearchWindow window;
        window.show();
        window.onResultBatch({craftedGroup(keepOuter ? QStringList{outer, inner} : QStringList{inner, outer})});
        window.findChild<QListWidget *>(QStringLiteral("FolderDupGroupList"))->setCurrentRow(0);
        QCOMPARE(window.keepFolderPath(), keepOuter ? outer : inner);
        FolderBoxAnswerer yes(QMessageBox::Yes);
        trashButton(window)->click();
        QTRY_COMPARE(yes.boxes.size(), 1);
        QCOMPARE(yes.boxes[0].title, QStringLiteral("フォルダ削除"));
        QVERIFY(yes.boxes[0].text.startsWith(QStringLiteral("残すフォルダを含む")));
        QVERIFY(NativeFileStatus::exists(inner));
        QVERIFY(NativeFileStatus::exists(outer));
        QCOMPARE(window.groups().first().folderPaths.size(), 2);
    }

    // A fuzzy group may join different programmes: nothing of it is ticked
    // for deletion until the user ticks it, and the trash button always says
    // how many folders one click moves. An exact group keeps its ticks.
    void fuzzyGroupStartsWithoutCandidates()
    {
        FolderWindowTree tree;
        QStringList programmes;
        for (int i = 0; i < 5; ++i) {
            programmes << tree.at(QStringLiteral("L1/番組%1").arg(i, 2, 10, QLatin1Char('0')));
            QVERIFY(QDir().mkpath(programmes.last()));
        }
        const QString p1 = tree.at(QStringLiteral("L1/My Show"));
        const QString p2 = tree.at(QStringLiteral("L2/my-show"));
        const QString p3 = tree.at(QStringLiteral("L3/MY_SHOW"));
        FolderDuplicateSearchWindow window;
        window.show();
        window.onResultBatch({craftedGroup({p1, p2, p3}, 0), craftedGroup(programmes, 1)});
        auto *groups = window.findChild<QListWidget *>(QStringLiteral("FolderDupGroupList"));

        groups->setCurrentRow(0);
        QCOMPARE(window.keepFolderPath(), p1);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{p2, p3}));
        QCOMPARE(trashButton(window)->text(), QStringLiteral("削除候補をゴミ箱へ（2件）"));

        groups->setCurrentRow(1);
        QCOMPARE(window.keepFolderPath(), programmes.at(0));
        QVERIFY(window.deleteCandidatePaths().isEmpty());
        QCOMPARE(trashButton(window)->text(), QStringLiteral("削除候補をゴミ箱へ（0件）"));
        for (const QString &p : programmes)
            QCOMPARE(rowFor(window, p)->checkState(), Qt::Unchecked);
        {
            // One click with nothing ticked moves nothing.
            FolderBoxAnswerer yes(QMessageBox::Yes);
            trashButton(window)->click();
            QTRY_COMPARE(yes.boxes.size(), 1);
            QCOMPARE(yes.boxes[0].text, QStringLiteral("削除候補のフォルダを選んでください。"));
        }
        for (const QString &p : programmes)
            QVERIFY(NativeFileStatus::exists(p));

        // The user ticks two; choosing another folder to keep leaves the
        // user's ticks as they are (only the new kept folder loses its tick).
        rowFor(window, programmes.at(2))->setCheckState(Qt::Checked);
        rowFor(window, programmes.at(4))->setCheckState(Qt::Checked);
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{programmes.at(2), programmes.at(4)}));
        QCOMPARE(trashButton(window)->text(), QStringLiteral("削除候補をゴミ箱へ（2件）"));
        folderList(window)->setCurrentItem(rowFor(window, programmes.at(1)));
        QCOMPARE(window.keepFolderPath(), programmes.at(1));
        QCOMPARE(window.deleteCandidatePaths(), (QStringList{programmes.at(2), programmes.at(4)}));
        // Unticking the last candidate keeps the kept folder where it is.
        rowFor(window, programmes.at(4))->setCheckState(Qt::Unchecked);
        rowFor(window, programmes.at(2))->setCheckState(Qt::Unchecked);
        QCOMPARE(window.keepFolderPath(), programmes.at(1));
        QVERIFY(window.deleteCandidatePaths().isEmpty());
        rowFor(window, programmes.at(3))->setCheckState(Qt::Checked);
        QCOMPARE(trashButton(window)->text(), QStringLiteral("削除候補をゴミ箱へ（1件）"));

        // One question, then exactly the ticked folder goes.
        QSignalSpy log(&window, &FolderDuplicateSearchWindow::logMessage);
        FolderBoxAnswerer yes(QMessageBox::Yes);
        trashButton(window)->click();
        QTRY_COMPARE(yes.boxes.size(), 1);
        QCOMPARE(yes.boxes[0].title, QStringLiteral("フォルダ削除の確認"));
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("フォルダ削除: 1 件をゴミ箱へ移動"));
        QVERIFY(!NativeFileStatus::exists(programmes.at(3)));
        for (int i : {0, 1, 2, 4})
            QVERIFY(NativeFileStatus::exists(programmes.at(i)));
        QCOMPARE(window.groups().at(1).folderPaths.size(), 4);
    }

    void stopWhileSearching()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 2000; ++i)
            QDir(dir.path()).mkpath(QStringLiteral("d%1/x").arg(i));
        FolderDuplicateSearchWindow window;
        window.show();
        QSignalSpy completed(&window, &FolderDuplicateSearchWindow::searchCompleted);
        SearchCriteria criteria;
        criteria.roots = {dir.path()};
        criteria.folderTargetMode = AllFolders;
        criteria.excludeSubfolders = false;
        window.startSearch(criteria);
        window.requestStop();
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("FolderDupStatus"))->text(), QStringLiteral("停止しています..."));
        QTRY_COMPARE(completed.count(), 1);
    }

    void keysNeverReachTheMainWindow()
    {
        QWidget mainWindow;
        auto *renameAction = new QAction(&mainWindow);
        renameAction->setShortcut(QKeySequence(Qt::Key_F2));
        renameAction->setShortcutContext(Qt::ApplicationShortcut);
        mainWindow.addAction(renameAction);
        QSignalSpy triggered(renameAction, &QAction::triggered);
        mainWindow.show();
        FolderDuplicateSearchWindow window(&mainWindow);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::keyClick(folderList(window), Qt::Key_F2);
        QTest::keyClick(&window, Qt::Key_Delete);
        QCOMPARE(triggered.count(), 0);
    }

    void layoutInBothLanguages_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fuzzy");
        QTest::newRow("default size, exact group") << QSize() << false;
        QTest::newRow("1366x768, fuzzy group") << QSize(1366, 768) << true;
    }
    void layoutInBothLanguages()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fuzzy);
        FolderWindowTree tree;
        const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<FolderDuplicateSearchWindow>();
            if (size.isValid())
                window->resize(size);
            window->show();
            searchInto(*window, tree);
            if (fuzzy) {
                window->onResultBatch({craftedGroup({tree.at(QStringLiteral("L1/My Show")),
                                                     tree.at(QStringLiteral("L2/my-show"))}, 1)});
                window->findChild<QListWidget *>(QStringLiteral("FolderDupGroupList"))->setCurrentRow(1);
            }
            return window;
        }, {QStringLiteral("FolderDupCriteria")}, {QStringLiteral("ja"), QStringLiteral("en")},
                                                                    QStringLiteral("folderduplicatewindow"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

} // namespace

PELMORA_TEST_MAIN(TestFolderDuplicateWindow)
#include "tst_folderduplicatewindow.moc"
