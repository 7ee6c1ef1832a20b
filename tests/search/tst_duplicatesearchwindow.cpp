#include "TestSupport.h"

#include "LanguageAudit.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "panels/LocalItemDeletion.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"
#include "search/DuplicateFileCard.h"
#include "search/DuplicateSearchWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool makeWindowFile(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

QString trashFiles()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/files");
}

using PelmoraTest::SeenBox;
using BoxAnswerer = PelmoraTest::ModalBoxAnswerer;

// Two groups: three 1000-byte twins and two 5000-byte twins, plus a pair
// whose one member's name is not UTF-8 (it cannot go to the trash by name).
struct WindowTree
{
    QTemporaryDir dir;
    QString root;
    QString latin;
    WindowTree()
        : root(dir.path())
    {
        QDir(root).mkpath(QStringLiteral("a"));
        QDir(root).mkpath(QStringLiteral("b"));
        makeWindowFile(root + QStringLiteral("/a/small1.dat"), QByteArray(1000, 's'));
        makeWindowFile(root + QStringLiteral("/a/small2.dat"), QByteArray(1000, 's'));
        makeWindowFile(root + QStringLiteral("/b/small3.dat"), QByteArray(1000, 's'));
        makeWindowFile(root + QStringLiteral("/a/big1.dat"), QByteArray(5000, 'b'));
        makeWindowFile(root + QStringLiteral("/b/big2.dat"), QByteArray(5000, 'b'));
        latin = NativePath::decode(QByteArray("caf\xe9.dat"));
        makeWindowFile(root + QStringLiteral("/b/") + latin, QByteArray(300, 'l'));
        makeWindowFile(root + QStringLiteral("/a/plain.dat"), QByteArray(300, 'l'));
    }
    ~WindowTree() { LocalItemDeletion::removePermanently(root); }
};

bool scanInto(DuplicateSearchWindow &window, const QString &root)
{
    DuplicateScanCriteria criteria;
    criteria.roots = {root};
    window.startScan(criteria);
    auto *progress = window.findChild<QProgressBar *>(QStringLiteral("DupProgress"));
    return QTest::qWaitFor([&] { return !window.isScanRunning() && progress->maximum() == 1 && progress->value() == 1; },
                           20000);
}

QList<DuplicateFileCard *> cards(DuplicateSearchWindow &window)
{
    QList<DuplicateFileCard *> result;
    for (DuplicateFileCard *c : window.findChildren<DuplicateFileCard *>()) {
        if (c->isVisible() || !c->isHidden())
            result << c;
    }
    return result;
}

DuplicateFileCard *cardFor(DuplicateSearchWindow &window, const QString &path)
{
    for (DuplicateFileCard *c : cards(window)) {
        if (c->filePath() == path)
            return c;
    }
    return nullptr;
}

void mark(DuplicateFileCard *card)
{
    card->findChild<QCheckBox *>(QStringLiteral("CardCandidate"))->click();
}

class TestDuplicateSearchWindow : public QObject
{
    Q_OBJECT

private slots:
    void scanShowsGroups()
    {
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        QCOMPARE(window.groups().size(), 3);
        auto *list = window.findChild<QListWidget *>(QStringLiteral("DupGroupList"));
        QCOMPARE(list->count(), 3);
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("Group 001 (2 files)")));
        QCOMPARE(list->currentRow(), 0);
        QTRY_COMPARE(cards(window).size(), 2);
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("DupDangerButton"))->isEnabled());
        QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->isEnabled());

        // A second start while nothing runs restarts; one while running is ignored.
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("DupStatus"))->text().contains(QStringLiteral("3組")));
    }

    void marksAreKeptAcrossGroups()
    {
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        const QString big1 = tree.root + QStringLiteral("/a/big1.dat");
        QTRY_VERIFY(cardFor(window, big1));
        mark(cardFor(window, big1));
        QCOMPARE(window.deleteCandidates().value(big1), qint64(5000));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("DupGroupList"));
        list->setCurrentRow(1);
        QTRY_COMPARE(cards(window).size(), 3);
        list->setCurrentRow(0);
        QTRY_VERIFY(cardFor(window, big1));
        QVERIFY(cardFor(window, big1)->isDeleteCandidate());
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("DupCandidateSummary"))->text(),
                 QStringLiteral("削除候補: 1ファイル / %1").arg(DuplicateSearchWindow::humanReadableSize(5000)));
        QVERIFY(window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->isEnabled());
    }

    // The trash question and the candidate summary count in the UI's
    // language: one file is "1 file" in English, as a whole group is "1 group".
    void trashQuestionCounts_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("wholeGroup");
        QTest::addColumn<QString>("question"); // its start, before the size
        QTest::addColumn<QString>("noCopyNote"); // empty: none
        QTest::addColumn<QString>("summary");    // its start, before the size
        QTest::newRow("one file, ja") << "ja" << false << QStringLiteral("1ファイル\n") << QString()
                                      << QStringLiteral("削除候補: 1ファイル / ");
        QTest::newRow("one file, en") << "en" << false << QStringLiteral("Move 1 file\n") << QString()
                                      << QStringLiteral("Delete candidates: 1 file / ");
        QTest::newRow("whole group, ja") << "ja" << true << QStringLiteral("2ファイル\n")
                                         << QStringLiteral("※ 1組のグループでは")
                                         << QStringLiteral("削除候補: 2ファイル / ");
        QTest::newRow("whole group, en") << "en" << true << QStringLiteral("Move 2 files\n")
                                         << QStringLiteral("Note: in 1 group every file is a delete candidate")
                                         << QStringLiteral("Delete candidates: 2 files / ");
    }
    void trashQuestionCounts()
    {
        QFETCH(QString, language);
        QFETCH(bool, wholeGroup);
        QFETCH(QString, question);
        QFETCH(QString, noCopyNote);
        QFETCH(QString, summary);
        auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
        QVERIFY(PelmoraTest::switchLanguage(language));
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        const QString big1 = tree.root + QStringLiteral("/a/big1.dat");
        const QString big2 = tree.root + QStringLiteral("/b/big2.dat");
        QTRY_VERIFY(cardFor(window, big1) && cardFor(window, big2));
        mark(cardFor(window, big1));
        if (wholeGroup)
            mark(cardFor(window, big2));
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("DupCandidateSummary"))->text().startsWith(summary));
        BoxAnswerer no(QMessageBox::No);
        window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->click();
        QCOMPARE(no.boxes.size(), 1);
        const QString text = no.boxes.first().text;
        QVERIFY2(text.startsWith(question), qPrintable(text));
        if (noCopyNote.isEmpty())
            QVERIFY2(!text.contains(QStringLiteral("※")) && !text.contains(QStringLiteral("Note:")), qPrintable(text));
        else
            QVERIFY2(text.contains(QStringLiteral("\n\n") + noCopyNote), qPrintable(text));
        QVERIFY(NativeFileStatus::exists(big1));
    }

    void answeringNoChangesNothing()
    {
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        const QString big1 = tree.root + QStringLiteral("/a/big1.dat");
        QTRY_VERIFY(cardFor(window, big1));
        mark(cardFor(window, big1));
        BoxAnswerer no(QMessageBox::No);
        window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->click();
        QCOMPARE(no.boxes.size(), 1);
        QVERIFY(NativeFileStatus::exists(big1));
        QCOMPARE(window.deleteCandidates().size(), 1);
        QCOMPARE(window.groups().size(), 3);
    }

    void confirmedMoveGoesToTrashAndPrunes()
    {
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        const QString big1 = tree.root + QStringLiteral("/a/big1.dat");
        const QString big2 = tree.root + QStringLiteral("/b/big2.dat");
        const QString latin = tree.root + QStringLiteral("/b/") + tree.latin;
        QTRY_VERIFY(cardFor(window, big1));
        // Every file of the first group: allowed, and the question says so.
        mark(cardFor(window, big1));
        mark(cardFor(window, big2));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("DupGroupList"));
        // The group with the name that is not UTF-8 (300 bytes: last group).
        list->setCurrentRow(2);
        QTRY_VERIFY(cardFor(window, latin));
        mark(cardFor(window, latin));
        QCOMPARE(window.deleteCandidates().size(), 3);

        BoxAnswerer yes(QMessageBox::Yes);
        window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->click();
        QTRY_COMPARE(yes.boxes.size(), 2);
        QVERIFY(yes.boxes[0].text.contains(QStringLiteral("3ファイル")));
        QVERIFY(yes.boxes[0].text.contains(QStringLiteral("1組")));
        QCOMPARE(yes.boxes[1].title, QStringLiteral("移動エラー"));
        QVERIFY(yes.boxes[1].text.contains(QStringLiteral("caf")));

        // Both big files sit in the trash the test owns.
        QVERIFY(!NativeFileStatus::exists(big1));
        QVERIFY(!NativeFileStatus::exists(big2));
        QVERIFY(NativeFileStatus::exists(trashFiles() + QStringLiteral("/big1.dat")));
        QVERIFY(NativeFileStatus::exists(trashFiles() + QStringLiteral("/big2.dat")));
        // The refused file is where it was and still marked.
        QVERIFY(NativeFileStatus::exists(latin));
        QCOMPARE(window.deleteCandidates().keys(), QStringList{latin});
        // Group of the big files pruned; two groups left, row 0 current.
        QCOMPARE(window.groups().size(), 2);
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().startsWith(QStringLiteral("Group 001 (3 files)")));
        // The header counts the groups still listed, and what they free.
        qint64 reclaimable = 0;
        for (const DuplicateGroup &g : window.groups())
            reclaimable += g.reclaimableBytes();
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("DupStatus"))->text(),
                 QStringLiteral("完了   重複グループ: 2組   削減可能: %1")
                     .arg(DuplicateSearchWindow::humanReadableSize(reclaimable)));
    }

    void finishedHeaderFollowsTheLanguage()
    {
        WindowTree tree;
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, tree.root));
        auto *status = window.findChild<QLabel *>(QStringLiteral("DupStatus"));
        QVERIFY(status->text().startsWith(QStringLiteral("完了   重複グループ: 3組")));
        QVERIFY(PelmoraTest::switchLanguage(QStringLiteral("en")));
        auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
        QTRY_VERIFY2(status->text().startsWith(QStringLiteral("Done   Duplicate groups: 3   Reclaimable: ")),
                     qPrintable(status->text()));
        const QStringList japanese = PelmoraTest::japaneseTextsIn(&window);
        QVERIFY2(japanese.isEmpty(), qPrintable(japanese.join(QLatin1Char('\n'))));
    }

    void sevenFailuresListFive()
    {
        QTemporaryDir dir;
        QStringList names;
        for (int i = 0; i < 8; ++i) {
            const QString name = NativePath::decode(QByteArray("x\xff") + QByteArray::number(i));
            makeWindowFile(dir.path() + QLatin1Char('/') + name, "same");
            names << name;
        }
        DuplicateSearchWindow window;
        window.show();
        QVERIFY(scanInto(window, dir.path()));
        QTRY_COMPARE(cards(window).size(), 8);
        const QList<DuplicateFileCard *> all = cards(window);
        for (int i = 0; i < 7; ++i)
            mark(all[i]);
        BoxAnswerer yes(QMessageBox::Yes);
        window.findChild<QPushButton *>(QStringLiteral("DupDeleteButton"))->click();
        QTRY_COMPARE(yes.boxes.size(), 2);
        QCOMPARE(yes.boxes[1].text.count(QLatin1Char('\n')), 2 + 4);
        QCOMPARE(window.deleteCandidates().size(), 7);
        LocalItemDeletion::removePermanently(dir.path());
    }

    void keysNeverReachTheMainWindow()
    {
        QWidget mainWindow;
        auto *deleteAction = new QAction(&mainWindow);
        deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
        deleteAction->setShortcutContext(Qt::ApplicationShortcut);
        mainWindow.addAction(deleteAction);
        QSignalSpy triggered(deleteAction, &QAction::triggered);
        mainWindow.show();

        DuplicateSearchWindow window(&mainWindow);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *list = window.findChild<QListWidget *>(QStringLiteral("DupGroupList"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QTest::keyClick(list, Qt::Key_F2);
        QCOMPARE(triggered.count(), 0);
        // Outside the window the shortcut still works.
        QTest::keyClick(&mainWindow, Qt::Key_Delete);
        QCOMPARE(triggered.count(), 1);
    }

    void closingDuringScanStopsIt()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 300; ++i)
            makeWindowFile(dir.path() + QStringLiteral("/f%1").arg(i), QByteArray(2 * 1024 * 1024, 'z'));
        auto *window = new DuplicateSearchWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<DuplicateSearchWindow> guard(window);
        window->show();
        DuplicateScanCriteria criteria;
        criteria.roots = {dir.path()};
        window->startScan(criteria);
        QTRY_VERIFY(window->isScanRunning());
        window->close();
        QTRY_VERIFY(guard.isNull());
    }

    void layoutInBothLanguages()
    {
        WindowTree tree;
        const QStringList problems = PelmoraTest::auditInLanguages([&]() -> std::unique_ptr<QWidget> {
            auto window = std::make_unique<DuplicateSearchWindow>();
            window->show();
            scanInto(*window, tree.root);
            if (DuplicateFileCard *card = cardFor(*window, tree.root + QStringLiteral("/a/big1.dat")))
                mark(card);
            return window;
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

} // namespace

PELMORA_TEST_MAIN(TestDuplicateSearchWindow)
#include "tst_duplicatesearchwindow.moc"
