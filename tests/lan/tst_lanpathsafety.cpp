#include "TestSupport.h"

#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanShareRegistry.h"
#include "transfer/TransferItemType.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool pathSafetyTestLink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

// The folder tree every link test uses: a share with links to inside, to
// outside, to a sibling differing only in case, dangling, chained, and one
// in the middle of a path that does not exist yet.
struct PathSafetyTestTree
{
    QTemporaryDir dir;
    QString root;
    QString outside;
    bool ok = false;

    PathSafetyTestTree()
    {
        const QString base = dir.path();
        root = base + QStringLiteral("/Share");
        outside = base + QStringLiteral("/outside");
        ok = QDir().mkpath(root + QStringLiteral("/a/b")) && QDir().mkpath(outside + QStringLiteral("/deep"))
             && QDir().mkpath(base + QStringLiteral("/share/a")) && QDir().mkpath(base + QStringLiteral("/Share2"))
             && PelmoraTest::writeFile(root + QStringLiteral("/a/file.txt"), "in")
             && PelmoraTest::writeFile(outside + QStringLiteral("/secret.txt"), "out")
             && pathSafetyTestLink(QStringLiteral("a"), root + QStringLiteral("/inLink"))
             && pathSafetyTestLink(outside, root + QStringLiteral("/outLink"))
             && pathSafetyTestLink(QStringLiteral("../share"), root + QStringLiteral("/caseLink"))
             && pathSafetyTestLink(QStringLiteral("../nowhere"), root + QStringLiteral("/dangling"))
             && pathSafetyTestLink(QStringLiteral("chain2"), root + QStringLiteral("/chain1"))
             && pathSafetyTestLink(QStringLiteral("../outside"), root + QStringLiteral("/chain2"))
             && pathSafetyTestLink(QStringLiteral("../../outside"), root + QStringLiteral("/a/mid"))
             && pathSafetyTestLink(QStringLiteral("../Share2"), root + QStringLiteral("/prefixLink"))
             && pathSafetyTestLink(root, base + QStringLiteral("/rootLink"));
    }
};

QString pathSafetyTestRealPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(NativePath::encode(path).constData(), buffer))
        return QString();
    return NativePath::decode(QByteArray(buffer));
}

// Where the path really leads: its deepest existing ancestor through
// realpath, with the rest appended.
QString pathSafetyTestWhereItLeads(const QString &path)
{
    QString current = path;
    QString tail;
    while (!current.isEmpty()) {
        const QString real = pathSafetyTestRealPath(current);
        if (!real.isEmpty())
            return tail.isEmpty() ? real : real + QLatin1Char('/') + tail;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QString();
        tail = tail.isEmpty() ? current.mid(slash + 1) : current.mid(slash + 1) + QLatin1Char('/') + tail;
        current = current.left(slash);
    }
    return QString();
}
} // namespace

class TestLanPathSafety : public QObject
{
    Q_OBJECT
private slots:
    void reservedNames_data();
    void reservedNames();
    void relativePaths_data();
    void relativePaths();
    void fileNames_data();
    void fileNames();
    void errorTexts();
    void itemTypes();
    void nativeRelative();
    void symlinks();
    void resolveLexical_data();
    void resolveLexical();
    void resolveOnDisk_data();
    void resolveOnDisk();
    void generatedPathsStayInside();
};

void TestLanPathSafety::reservedNames_data()
{
    QTest::addColumn<QString>("segment");
    QTest::addColumn<bool>("reserved");
    QTest::newRow("con") << "con" << true;
    QTest::newRow("Con.txt") << "Con.txt" << true;
    QTest::newRow("aux.tar.gz") << "aux.tar.gz" << true;
    QTest::newRow("nul with trailing dots and blanks") << "nul . " << true;
    QTest::newRow("lpt9") << "LPT9" << true;
    QTest::newRow(".con") << ".con" << false;
    QTest::newRow("COM0") << "COM0" << false;
    QTest::newRow("COM10") << "COM10" << false;
    QTest::newRow("LPT") << "LPT" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLanPathSafety::reservedNames()
{
    QFETCH(QString, segment);
    QFETCH(bool, reserved);
    QCOMPARE(LanPathSafety::isReservedWindowsName(segment), reserved);
}

void TestLanPathSafety::relativePaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error");
    const QString absolute = QStringLiteral("absolute or native path is not allowed");
    const QString empty = QStringLiteral("empty relative path");
    const QString traversal = QStringLiteral("path traversal is not allowed");
    const QString unsafe = QStringLiteral("unsafe path segment");
    QTest::newRow("empty") << "" << empty;
    QTest::newRow("blanks") << "   " << empty;
    QTest::newRow("lone slash") << "/" << absolute;
    QTest::newRow("rooted") << "/etc/passwd" << absolute;
    QTest::newRow("drive") << "C:/x" << absolute;
    QTest::newRow("colon inside") << "a/b:c" << absolute;
    QTest::newRow("unc") << "\\\\server\\share" << absolute;
    QTest::newRow("double slash") << "a//b" << QString();
    QTest::newRow("blanks around") << "  a/b  " << QString();
    QTest::newRow("backslashes") << "a\\b" << QString();
    QTest::newRow("climbing") << "a/../b" << traversal;
    QTest::newRow("dot segment") << "a/./b" << traversal;
    QTest::newRow("question mark") << "a/b?" << unsafe;
    QTest::newRow("control character") << QStringLiteral("a/b\x01") << unsafe;
    QTest::newRow("device name") << "a/com1.txt" << unsafe;
    QTest::newRow("COM10 and b..c") << "COM10/b..c" << QString();
    QTest::newRow("three periods") << "..." << QString();
}

void TestLanPathSafety::relativePaths()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QString reason = QStringLiteral("untouched");
    QCOMPARE(LanPathSafety::isSafeRelativePath(path, &reason), error.isEmpty());
    QCOMPARE(reason, error.isEmpty() ? QStringLiteral("untouched") : error);
    QCOMPARE(LanPathSafety::isSafeRelativePath(path, nullptr), error.isEmpty());
}

void TestLanPathSafety::fileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("slash") << "a/b" << "name must be a single path segment";
    QTest::newRow("backslash") << "a\\b" << "name must be a single path segment";
    QTest::newRow("blanks") << "  " << "empty name";
    QTest::newRow("two periods") << ".." << "path traversal is not allowed";
    QTest::newRow("CON") << "CON" << "unsafe path segment";
    QTest::newRow("blanks around a good name") << " x.txt " << QString();
    QTest::newRow("japanese") << QStringLiteral("新しいフォルダー") << QString();
}

void TestLanPathSafety::fileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString reason;
    QCOMPARE(LanPathSafety::isSafeFileName(name, &reason), error.isEmpty());
    QCOMPARE(reason, error);
}

void TestLanPathSafety::errorTexts()
{
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("timeout")), QStringLiteral("接続が切れました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("disconnected")), QStringLiteral("接続が切れました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("io_error")), QStringLiteral("保存先がありません。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("Disk_Full")), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral(" disk_full")), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QString()), QStringLiteral("操作に失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("disk_full")), QStringLiteral("空き容量が不足しています。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("pair_failed")), QStringLiteral("ペアリングに失敗しました。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("peer_mismatch")),
             QStringLiteral("接続先が想定したPCではありません。"));
    QCOMPARE(LanProtocol::userErrorMessage(QStringLiteral("Pair_Failed")), QStringLiteral("操作に失敗しました。"));
}

void TestLanPathSafety::nativeRelative()
{
    QCOMPARE(LanPathSafety::toNativeRelative(QStringLiteral("\\\\a\\\\b\\")), QStringLiteral("a/b"));
    QCOMPARE(LanPathSafety::toNativeRelative(QStringLiteral("a//b/")), QStringLiteral("a/b"));
    QCOMPARE(LanPathSafety::toNativeRelative(QString()), QString());
    QCOMPARE(LanPathSafety::toNativeRelative(QStringLiteral(" a/./b ")), QStringLiteral(" a/./b "));
}

void TestLanPathSafety::symlinks()
{
    PathSafetyTestTree tree;
    QVERIFY(tree.ok);
    QVERIFY(LanPathSafety::isSymlinkOrJunction(tree.root + QStringLiteral("/inLink")));
    QVERIFY(LanPathSafety::isSymlinkOrJunction(tree.root + QStringLiteral("/dangling")));
    QVERIFY(!LanPathSafety::isSymlinkOrJunction(tree.root + QStringLiteral("/a")));
    QVERIFY(!LanPathSafety::isSymlinkOrJunction(tree.root + QStringLiteral("/a/file.txt")));
    QVERIFY(!LanPathSafety::isSymlinkOrJunction(tree.root + QStringLiteral("/missing")));
    QVERIFY(!LanPathSafety::isSymlinkOrJunction(QString()));
    // A name that is not UTF-8 is examined as its bytes.
    const QString odd = tree.root + QLatin1Char('/') + NativePath::decode(QByteArray("\x93\xfa\x96\x7b"));
    QVERIFY(pathSafetyTestLink(tree.outside, odd));
    QVERIFY(LanPathSafety::isSymlinkOrJunction(odd));
    // QTemporaryDir cannot remove a name that is not UTF-8.
    QCOMPARE(::unlink(NativePath::encode(odd).constData()), 0);
}

void TestLanPathSafety::resolveLexical_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("root with a trailing slash") << "/nonexistent-pelmora/Share/" << "a/b" << "/nonexistent-pelmora/Share/a/b" << QString();
    QTest::newRow("backslashes are separators") << "/nonexistent-pelmora/Share" << "a\\b" << "/nonexistent-pelmora/Share/a/b" << QString();
    QTest::newRow("empty root") << "" << "a/b" << QString() << "destination root is empty";
    QTest::newRow("climbing") << "/nonexistent-pelmora/Share" << "../x" << QString() << "path traversal is not allowed";
    QTest::newRow("absolute") << "/nonexistent-pelmora/Share" << "/etc/passwd" << QString() << "absolute or native path is not allowed";
    QTest::newRow("empty relative") << "/nonexistent-pelmora/Share" << "" << QString() << "empty relative path";
    QTest::newRow("NUL") << "/nonexistent-pelmora/Share" << QStringLiteral("a\0b") << QString() << "unsafe path segment";
    QTest::newRow("lone high surrogate") << "/nonexistent-pelmora/Share" << QString(QChar(0xD800)) + QStringLiteral("x") << QString() << "unsafe path segment";
    QTest::newRow("lone low surrogate") << "/nonexistent-pelmora/Share" << QString(QChar(0xDC10)) << QString() << "unsafe path segment";
    QTest::newRow("escaped byte allowed") << "/nonexistent-pelmora/Share" << QString(QChar(0xDC93)) << QStringLiteral("/nonexistent-pelmora/Share/") + QString(QChar(0xDC93)) << QString();
    QTest::newRow("surrogate pair allowed") << "/nonexistent-pelmora/Share" << QStringLiteral("😀") << QStringLiteral("/nonexistent-pelmora/Share/😀") << QString();
    QTest::newRow("full-width dots are a name") << "/nonexistent-pelmora/Share" << QStringLiteral("．．/ｘ") << QStringLiteral("/nonexistent-pelmora/Share/．．/ｘ") << QString();
    QTest::newRow("relative root refused") << "share" << "a" << QString() << "resolved path escaped destination root";
    QTest::newRow("filesystem root") << "/" << "nonexistent-pelmora/x" << "/nonexistent-pelmora/x" << QString();
}

void TestLanPathSafety::resolveLexical()
{
    QFETCH(QString, root);
    QFETCH(QString, relative);
    QFETCH(QString, result);
    QFETCH(QString, error);
    QString reason = QStringLiteral("untouched");
    QCOMPARE(LanPathSafety::resolveUnderRoot(root, relative, &reason), result);
    QCOMPARE(reason, error.isEmpty() ? QStringLiteral("untouched") : error);
}

void TestLanPathSafety::resolveOnDisk_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain file") << "a/file.txt" << true;
    QTest::newRow("missing below a folder") << "a/b/new/deeper" << true;
    QTest::newRow("missing below a file") << "a/file.txt/x" << true;
    QTest::newRow("link to inside") << "inLink/file.txt" << false;
    QTest::newRow("link to outside") << "outLink/secret.txt" << false;
    QTest::newRow("link to outside itself") << "outLink" << false;
    QTest::newRow("missing path through an outside link") << "outLink/new/deeper" << false;
    QTest::newRow("link to the case sibling") << "caseLink/a" << false;
    QTest::newRow("link to the prefix sibling") << "prefixLink" << false;
    QTest::newRow("dangling link") << "dangling/x" << false;
    QTest::newRow("chained links") << "chain1/secret.txt" << false;
    QTest::newRow("link in the middle of a missing path") << "a/mid/x/y" << false;
    QTest::newRow("link as the last component") << "a/mid" << false;
}

void TestLanPathSafety::resolveOnDisk()
{
    QFETCH(QString, relative);
    QFETCH(bool, accepted);
    PathSafetyTestTree tree;
    QVERIFY(tree.ok);
    QString reason;
    const QString result = LanPathSafety::resolveUnderRoot(tree.root, relative, &reason);
    QCOMPARE(!result.isEmpty(), accepted);
    if (accepted) {
        QCOMPARE(result, tree.root + QLatin1Char('/') + relative);
    } else {
        QCOMPARE(reason, QStringLiteral("path crosses a symbolic link"));
    }
    // A link at the root itself is allowed; below it the same rules hold.
    const QString viaRootLink = QFileInfo(tree.root).absolutePath() + QStringLiteral("/rootLink");
    QCOMPARE(!LanPathSafety::resolveUnderRoot(viaRootLink, relative, nullptr).isEmpty(), accepted);
}

void TestLanPathSafety::generatedPathsStayInside()
{
    PathSafetyTestTree tree;
    QVERIFY(tree.ok);
    const QStringList pieces = {
        QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("a."), QStringLiteral("CON"),
        QStringLiteral("x:y"), QStringLiteral("\\"), QString(QChar(0)), QStringLiteral("．．"), QStringLiteral("／"),
        QStringLiteral("＼"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("file.txt"),
        QStringLiteral("inLink"), QStringLiteral("outLink"), QStringLiteral("caseLink"), QStringLiteral("dangling"),
        QStringLiteral("chain1"), QStringLiteral("mid"), QStringLiteral("prefixLink"), QStringLiteral("new"),
        QStringLiteral(" .. "), QStringLiteral("..."), QString(QChar(0xDC80)), QStringLiteral("ａ"),
        QStringLiteral("/"), QStringLiteral("Share"), QStringLiteral("share"), QStringLiteral("secret.txt")};
    const QString realRoot = pathSafetyTestRealPath(tree.root);
    QVERIFY(!realRoot.isEmpty());
    PelmoraTest::useFreshDataRoot(QStringLiteral("pathsafety"));
    LanShareRegistry *registry = LanShareRegistry::instance();
    registry->load();
    LanShare share;
    share.id = QStringLiteral("tree");
    share.displayName = QStringLiteral("Tree");
    share.localPath = tree.root;
    QVERIFY(registry->upsert(share));
    auto checkInside = [&](const QString &path, const QString &result) {
        QVERIFY2(PathKey::isSameOrInside(result, tree.root), qPrintable(path));
        const QString leads = pathSafetyTestWhereItLeads(result);
        QVERIFY2(PathKey::isSameOrInside(leads, realRoot), qPrintable(path + QStringLiteral(" -> ") + leads));
        // Nothing below the root on the way is a link.
        QString walk = tree.root;
        for (const QString &segment : result.mid(tree.root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            walk += QLatin1Char('/') + segment;
            QVERIFY2(!LanPathSafety::isSymlinkOrJunction(walk), qPrintable(path));
        }
    };
    int registryAccepted = 0;
    QRandomGenerator random(0x5eed39);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        const int count = 1 + int(random.bounded(6));
        QString path;
        for (int i = 0; i < count; ++i) {
            if (i > 0)
                path += random.bounded(4) == 0 ? QStringLiteral("\\") : QStringLiteral("/");
            path += pieces.at(int(random.bounded(pieces.size())));
        }
        const QString result = LanPathSafety::resolveUnderRoot(tree.root, path, nullptr);
        if (!result.isEmpty()) {
            ++accepted;
            checkInside(path, result);
        }
        const QString viaRegistry = registry->resolvePath(QStringLiteral("tree"), path, nullptr);
        if (!viaRegistry.isEmpty()) {
            ++registryAccepted;
            checkInside(path, viaRegistry);
            QVERIFY(registry->pathStaysInShare(QStringLiteral("tree"), viaRegistry));
        }
    }
    // The generator reaches real paths, not only refusals.
    QVERIFY(accepted > 100);
    QVERIFY(registryAccepted > 100);
}

void TestLanPathSafety::itemTypes()
{
    QCOMPARE(transferItemTypeId(TransferItemType::Directory), QStringLiteral("directory"));
    QCOMPARE(transferItemTypeId(static_cast<TransferItemType>(7)), QStringLiteral("file"));
    for (const char *word : {"directory", "dir", "folder"})
        QCOMPARE(transferItemTypeFromId(QString::fromLatin1(word)), TransferItemType::Directory);
    for (const char *word : {"Folder", "", "file", " dir"})
        QCOMPARE(transferItemTypeFromId(QString::fromLatin1(word)), TransferItemType::File);
}

PELMORA_TEST_MAIN(TestLanPathSafety)
#include "tst_lanpathsafety.moc"
