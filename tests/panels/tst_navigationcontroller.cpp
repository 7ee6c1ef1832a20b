#include "TestSupport.h"

#include "panels/FilePanelNavigationController.h"
#include "platform/NativePath.h"
#include "platform/NetworkFileSystemCache.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Nav = FilePanelNavigationController;

// A real tree: folders, a file, a link to a folder, and a folder whose name
// is not valid UTF-8.
struct NavTree
{
    QTemporaryDir dir;
    QString root;
    NavTree()
    {
        root = QFileInfo(dir.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("Rec/番組"));
        QDir(root).mkpath(QStringLiteral("Other"));
        PelmoraTest::writeFile(root + QStringLiteral("/Rec/a.ts"), "x");
        QFile::link(root + QStringLiteral("/Rec"), root + QStringLiteral("/RecLink"));
    }
    QString path(const QString &relative) const { return relative.isEmpty() ? root : root + QLatin1Char('/') + relative; }
};
} // namespace

class TestFilePanelNavigationController : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { NetworkFileSystemCache::setMountInfoPathForTesting(QString()); }

    void pcViewRequests_data();
    void pcViewRequests();
    void rootTests_data();
    void rootTests();
    void normalize_data();
    void normalize();
    void normalizeKeepsNamesThatAreNotUtf8();
    void upPath_data();
    void upPath();
    void history_data();
    void history();
    void reshowingCurrentDoesNotGrowHistory();
    void pcViewInHistory();
    void backAndForwardAtTheEnds();
    void networkDetectionFollowsTheMountTable();
};

void TestFilePanelNavigationController::pcViewRequests_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pc");
    QTest::newRow("PC") << QStringLiteral("PC") << true;
    QTest::newRow("pc with blanks") << QStringLiteral("  pc \t") << true;
    QTest::newRow("Pc") << QStringLiteral("Pc") << true;
    QTest::newRow("token") << QStringLiteral("::pelmora:pc") << true;
    QTest::newRow("token in capitals") << QStringLiteral("::PELMORA:PC") << false;
    QTest::newRow("token with blanks") << QStringLiteral(" ::pelmora:pc") << false;
    QTest::newRow("PC colon") << QStringLiteral("PC:") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("folder") << QStringLiteral("/home/PC") << false;
}

void TestFilePanelNavigationController::pcViewRequests()
{
    QFETCH(QString, text);
    QFETCH(bool, pc);
    QCOMPARE(Nav::isPcViewRequest(text), pc);
    QCOMPARE(Nav::pcHistoryToken().size(), 12);
}

void TestFilePanelNavigationController::rootTests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("root");
    QTest::newRow("linux root") << QStringLiteral("/") << true;
    QTest::newRow("linux root uncleaned") << QStringLiteral("/./") << true;
    QTest::newRow("folder") << QStringLiteral("/home") << false;
    // Drive and server roots are Windows texts; cleaned on Linux they are a
    // relative name and an ordinary folder.
    QTest::newRow("C:/") << QStringLiteral("C:/") << false;
    QTest::newRow("C:/Data") << QStringLiteral("C:/Data") << false;
    QTest::newRow("//nas") << QStringLiteral("//nas") << false;
    QTest::newRow("//nas/share") << QStringLiteral("//nas/share") << false;
    QTest::newRow("bare // is the root") << QStringLiteral("//") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestFilePanelNavigationController::rootTests()
{
    QFETCH(QString, path);
    QFETCH(bool, root);
    QCOMPARE(Nav::isDriveRootPath(path), root);
}

void TestFilePanelNavigationController::normalize_data()
{
    QTest::addColumn<QString>("input");    // relative to the tree root; "@" stands for the root
    QTest::addColumn<QString>("expected"); // likewise; empty: not navigable
    QTest::newRow("folder") << QStringLiteral("@/Rec") << QStringLiteral("@/Rec");
    QTest::newRow("folder with trailing slash and dots") << QStringLiteral("@/Rec/./番組/../")
                                                          << QStringLiteral("@/Rec");
    QTest::newRow("blanks around") << QStringLiteral("  @/Other  ") << QStringLiteral("@/Other");
    QTest::newRow("japanese folder") << QStringLiteral("@/Rec/番組") << QStringLiteral("@/Rec/番組");
    QTest::newRow("file gives its folder") << QStringLiteral("@/Rec/a.ts") << QStringLiteral("@/Rec");
    QTest::newRow("link to a folder") << QStringLiteral("@/RecLink") << QStringLiteral("@/RecLink");
    QTest::newRow("missing") << QStringLiteral("@/missing") << QString();
    QTest::newRow("below a file") << QStringLiteral("@/Rec/a.ts/x") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("relative") << QStringLiteral("Rec") << QString();
    QTest::newRow("drive letter") << QStringLiteral("C:") << QString();
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
}

void TestFilePanelNavigationController::normalize()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    NavTree tree;
    Nav nav;
    input.replace(QLatin1Char('@'), tree.root);
    expected.replace(QLatin1Char('@'), tree.root);
    QCOMPARE(nav.normalizeNavigablePath(input), expected);
}

void TestFilePanelNavigationController::normalizeKeepsNamesThatAreNotUtf8()
{
    NavTree tree;
    const QByteArray rawFolder = NativePath::encode(tree.root) + "/\x83\x65\x83\x58\x83\x67"; // Shift_JIS
    QCOMPARE(::mkdir(rawFolder.constData(), 0700), 0);
    const QByteArray rawFile = rawFolder + "/\x93\xfa.ts";
    FILE *f = ::fopen(rawFile.constData(), "w");
    QVERIFY(f);
    ::fclose(f);

    const auto removeRaw = qScopeGuard([&] {
        ::unlink(rawFile.constData());
        ::rmdir(rawFolder.constData());
    });
    const QString folder = NativePath::decode(rawFolder);
    QVERIFY(NativePath::hasEscapedBytes(folder));
    Nav nav;
    QCOMPARE(nav.normalizeNavigablePath(folder), folder);
    QCOMPARE(nav.normalizeNavigablePath(NativePath::decode(rawFile)), folder);

    nav.setFilesystemPath(folder + QStringLiteral("/x"), true);
    QCOMPARE(nav.upPath(), folder);
}

void TestFilePanelNavigationController::upPath_data()
{
    QTest::addColumn<QString>("current"); // "@" stands for the tree root; "PC" for the PC view
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << QStringLiteral("@/Rec/番組") << QStringLiteral("@/Rec");
    QTest::newRow("top folder") << QStringLiteral("/tmp") << QStringLiteral("/");
    QTest::newRow("root") << QStringLiteral("/") << Nav::pcHistoryToken();
    QTest::newRow("drive root") << QStringLiteral("C:/") << Nav::pcHistoryToken();
    QTest::newRow("server text") << QStringLiteral("//nas") << QStringLiteral("/");
    QTest::newRow("parent missing") << QStringLiteral("@/gone/child") << Nav::pcHistoryToken();
    QTest::newRow("pc view") << QStringLiteral("PC") << QString();
}

void TestFilePanelNavigationController::upPath()
{
    QFETCH(QString, current);
    QFETCH(QString, expected);
    NavTree tree;
    Nav nav;
    if (current == QLatin1String("PC")) {
        nav.setFilesystemPath(tree.root, true);
        nav.setPcView(true);
    } else {
        nav.setFilesystemPath(current.replace(QLatin1Char('@'), tree.root), true);
    }
    QCOMPARE(nav.upPath(), expected.replace(QLatin1Char('@'), tree.root));
}

void TestFilePanelNavigationController::history_data()
{
    // Steps: "+x" navigates to x, "<" goes back, ">" goes forward.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expectedHistory");
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("forward");
    QTest::newRow("empty") << QStringList() << QStringList() << -1 << false << false;
    QTest::newRow("one") << QStringList{QStringLiteral("+a")} << QStringList{QStringLiteral("a")} << 0 << false
                         << false;
    QTest::newRow("two") << QStringList{QStringLiteral("+a"), QStringLiteral("+b")}
                         << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 1 << true << false;
    QTest::newRow("back") << QStringList{QStringLiteral("+a"), QStringLiteral("+b"), QStringLiteral("<")}
                          << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 0 << false << true;
    QTest::newRow("back then new folder drops forward")
        << QStringList{QStringLiteral("+a"), QStringLiteral("+b"), QStringLiteral("<"), QStringLiteral("+c")}
        << QStringList{QStringLiteral("a"), QStringLiteral("c")} << 1 << true << false;
    QTest::newRow("back and forward")
        << QStringList{QStringLiteral("+a"), QStringLiteral("+b"), QStringLiteral("<"), QStringLiteral(">")}
        << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 1 << true << false;
    QTest::newRow("same folder twice in a row")
        << QStringList{QStringLiteral("+a"), QStringLiteral("+a")} << QStringList{QStringLiteral("a")} << 0 << false
        << false;
    QTest::newRow("first folder again")
        << QStringList{QStringLiteral("+a"), QStringLiteral("+b"), QStringLiteral("+a")}
        << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")} << 2 << true << false;
}

void TestFilePanelNavigationController::history()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expectedHistory);
    NavTree tree;
    Nav nav;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1Char('+'))) {
            nav.setFilesystemPath(tree.path(step.mid(1)), true);
        } else if (step == QLatin1String("<")) {
            const QString target = nav.takeBackPath();
            QVERIFY(!target.isEmpty());
            nav.setFilesystemPath(target, false);
        } else {
            const QString target = nav.takeForwardPath();
            QVERIFY(!target.isEmpty());
            nav.setFilesystemPath(target, false);
        }
    }
    QStringList expected;
    for (const QString &entry : expectedHistory)
        expected << tree.path(entry);
    QCOMPARE(nav.history(), expected);
    QTEST(nav.historyIndex(), "expectedIndex");
    QTEST(nav.canGoBack(), "back");
    QTEST(nav.canGoForward(), "forward");
    if (!expected.isEmpty())
        QCOMPARE(nav.currentPath(), expected.at(nav.historyIndex()));
}

void TestFilePanelNavigationController::reshowingCurrentDoesNotGrowHistory()
{
    Nav nav;
    QSignalSpy spy(&nav, &Nav::historyChanged);
    nav.setFilesystemPath(QStringLiteral("/a"), true);
    QCOMPARE(spy.count(), 1);
    nav.setFilesystemPath(QStringLiteral("/a"), true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(nav.history().size(), 1);
    // Moving within the history with the flag off leaves it alone.
    nav.setFilesystemPath(QStringLiteral("/b"), false);
    QCOMPARE(nav.history(), QStringList{QStringLiteral("/a")});
    QCOMPARE(nav.currentPath(), QStringLiteral("/b"));
}

void TestFilePanelNavigationController::pcViewInHistory()
{
    Nav nav;
    nav.setFilesystemPath(QStringLiteral("/a"), true);
    nav.setPcView(true);
    QVERIFY(nav.isPcView());
    QVERIFY(nav.currentPath().isEmpty());
    QCOMPARE(nav.history().last(), Nav::pcHistoryToken());
    QCOMPARE(nav.upPath(), QString());

    QCOMPARE(nav.takeBackPath(), QStringLiteral("/a"));
    nav.setFilesystemPath(QStringLiteral("/a"), false);
    QVERIFY(!nav.isPcView());
    QCOMPARE(nav.takeForwardPath(), Nav::pcHistoryToken());
    nav.setPcView(false);
    QCOMPARE(nav.history().size(), 2);
}

void TestFilePanelNavigationController::backAndForwardAtTheEnds()
{
    Nav nav;
    QSignalSpy spy(&nav, &Nav::historyChanged);
    QCOMPARE(nav.takeBackPath(), QString());
    QCOMPARE(nav.takeForwardPath(), QString());
    nav.setFilesystemPath(QStringLiteral("/a"), true);
    QCOMPARE(nav.takeBackPath(), QString());
    QCOMPARE(nav.takeForwardPath(), QString());
    QCOMPARE(nav.historyIndex(), 0);
    QCOMPARE(spy.count(), 1);
}

void TestFilePanelNavigationController::networkDetectionFollowsTheMountTable()
{
    NavTree tree;
    QVERIFY(QDir(tree.root).mkpath(QStringLiteral("nas/rec")));
    const QString mountInfo = tree.path(QStringLiteral("mountinfo"));
    const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:9 / " + tree.path(QStringLiteral("nas")).toUtf8()
                             + " rw - cifs //nas/s rw\n3 1 0:10 / " + tree.path(QStringLiteral("Other")).toUtf8()
                             + " rw - fuse.sshfs host:/x rw\n";
    QVERIFY(PelmoraTest::writeFile(mountInfo, table));
    NetworkFileSystemCache::setMountInfoPathForTesting(mountInfo);
    NetworkFileSystemCache::clear();

    QVERIFY(Nav::isNetworkDrivePath(tree.path(QStringLiteral("nas"))));
    QVERIFY(Nav::isNetworkDrivePath(tree.path(QStringLiteral("nas/rec"))));
    QVERIFY(Nav::isNetworkDrivePath(tree.path(QStringLiteral("Other"))));
    QVERIFY(!Nav::isNetworkDrivePath(tree.path(QStringLiteral("Rec"))));
    QVERIFY(!Nav::isNetworkDrivePath(QStringLiteral("/")));
    QVERIFY(!Nav::isNetworkDrivePath(QString()));
}

PELMORA_TEST_MAIN(TestFilePanelNavigationController)
#include "tst_navigationcontroller.moc"
