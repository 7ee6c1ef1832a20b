#include "TestSupport.h"

#include "lan/protocol/LanItemEnumerator.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool itemEnumWrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

bool itemEnumMkdir(const QString &path)
{
    return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
}

bool itemEnumLink(const QString &target, const QString &link)
{
    return ::symlink(NativePath::encode(target).constData(), NativePath::encode(link).constData()) == 0;
}

QStringList itemEnumPaths(const QList<TransferItem> &items)
{
    QStringList out;
    for (const TransferItem &item : items)
        out << item.relativePath + (item.type == TransferItemType::Directory ? QStringLiteral("/") : QString());
    out.sort();
    return out;
}

} // namespace

class TestLanItemEnumerator : public QObject
{
    Q_OBJECT
private slots:
    void treeWithLinksHiddenAndSpecialFiles();
    void failures_data();
    void failures();
    void cancelFlag();
};

void TestLanItemEnumerator::treeWithLinksHiddenAndSpecialFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/Photos");
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(itemEnumMkdir(root));
    QVERIFY(itemEnumMkdir(outside));
    QVERIFY(itemEnumWrite(outside + QStringLiteral("/secret.txt"), "secret"));
    QVERIFY(itemEnumMkdir(root + QStringLiteral("/2024")));
    QVERIFY(itemEnumMkdir(root + QStringLiteral("/2024/deep")));
    QVERIFY(itemEnumMkdir(root + QStringLiteral("/empty")));
    QVERIFY(itemEnumWrite(root + QStringLiteral("/2024/a.jpg"), QByteArray(1234, 'a')));
    QVERIFY(itemEnumWrite(root + QStringLiteral("/.hidden"), "h"));
    QVERIFY(itemEnumWrite(root + QStringLiteral("/2024/deep/zero.bin"), QByteArray()));
    // A 255-byte Japanese name (85 characters of three bytes each).
    const QString longName = QString(85, QChar(0x9332));
    QCOMPARE(NativePath::encodedLength(longName), 255);
    QVERIFY(itemEnumWrite(root + QStringLiteral("/2024/") + longName, "long"));
    // Links at every depth, to a folder and to a file, and a FIFO.
    QVERIFY(itemEnumLink(outside, root + QStringLiteral("/linkdir")));
    QVERIFY(itemEnumLink(outside + QStringLiteral("/secret.txt"), root + QStringLiteral("/2024/deep/linkfile")));
    QVERIFY(itemEnumLink(outside, root + QStringLiteral("/2024/deep/linkdir2")));
    QVERIFY(::mkfifo(NativePath::encode(root + QStringLiteral("/2024/pipe")).constData(), 0644) == 0);

    QList<TransferItem> items;
    QString error;
    QVERIFY2(LanItemEnumerator::enumerate({root}, nullptr, &items, &error), qPrintable(error));
    QCOMPARE(itemEnumPaths(items),
             QStringList({QStringLiteral("Photos/"), QStringLiteral("Photos/.hidden"), QStringLiteral("Photos/2024/"),
                          QStringLiteral("Photos/2024/a.jpg"), QStringLiteral("Photos/2024/deep/"),
                          QStringLiteral("Photos/2024/deep/zero.bin"), QStringLiteral("Photos/2024/") + longName,
                          QStringLiteral("Photos/empty/")}));
    // Pre-order: every folder comes before what it holds.
    for (int i = 0; i < items.size(); ++i) {
        const QString parent = items.at(i).relativePath.section(QLatin1Char('/'), 0, -2);
        if (parent.isEmpty())
            continue;
        bool seen = false;
        for (int j = 0; j < i; ++j)
            seen = seen || (items.at(j).relativePath == parent && items.at(j).type == TransferItemType::Directory);
        QVERIFY2(seen, qPrintable(items.at(i).relativePath));
    }
    for (const TransferItem &item : std::as_const(items)) {
        QCOMPARE(item.expectedMetadata, item.type == TransferItemType::File);
        QVERIFY(item.modifiedTime > 0);
        QVERIFY(item.localPath.startsWith(root));
        if (item.relativePath == QLatin1String("Photos/2024/a.jpg"))
            QCOMPARE(item.size, qint64(1234));
        if (item.type == TransferItemType::Directory)
            QCOMPARE(item.size, qint64(0));
    }

    // An empty folder alone is one item; a chosen link alone is nothing.
    QVERIFY(LanItemEnumerator::enumerate({root + QStringLiteral("/empty")}, nullptr, &items, &error));
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().relativePath, QStringLiteral("empty"));
    QCOMPARE(items.first().type, TransferItemType::Directory);
}

void TestLanItemEnumerator::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("itemsBefore");
    QTest::newRow("no path") << QStringLiteral("none") << QStringLiteral("送信する項目がありません。") << 0;
    QTest::newRow("missing second path") << QStringLiteral("missing") << QStringLiteral("存在しません: %1") << 1;
    QTest::newRow("only a link") << QStringLiteral("link")
                                  << QStringLiteral("送信できるファイルまたはフォルダーがありません。") << 0;
    QTest::newRow("unsafe character in a file") << QStringLiteral("unsafe")
                                                << QStringLiteral("送信できないパスです: %1") << 2;
    QTest::newRow("file name not UTF-8") << QStringLiteral("bytes-file") << QStringLiteral("送信できないパスです: %1")
                                         << 2;
    QTest::newRow("folder name not UTF-8") << QStringLiteral("bytes-folder")
                                           << QStringLiteral("送信できないパスです: %1") << 2;
    QTest::newRow("cancelled before the first path") << QStringLiteral("cancel")
                                                     << QStringLiteral("列挙がキャンセルされました。") << 0;
}

void TestLanItemEnumerator::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QFETCH(int, itemsBefore);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Send");
    QVERIFY(itemEnumMkdir(folder));
    QVERIFY(itemEnumWrite(folder + QStringLiteral("/ok.txt"), "ok"));
    QList<QString> paths{folder};
    QString shownArgument;
    std::atomic<bool> cancel{false};
    const QString notUtf8 = NativePath::decode(QByteArray("caf\xe9"));
    if (setup == QLatin1String("none")) {
        paths.clear();
    } else if (setup == QLatin1String("missing")) {
        paths = {folder + QStringLiteral("/ok.txt"), dir.path() + QStringLiteral("/gone")};
        shownArgument = dir.path() + QStringLiteral("/gone");
    } else if (setup == QLatin1String("link")) {
        QVERIFY(itemEnumLink(folder, dir.path() + QStringLiteral("/alias")));
        paths = {dir.path() + QStringLiteral("/alias")};
    } else if (setup == QLatin1String("unsafe")) {
        QVERIFY(itemEnumMkdir(folder + QStringLiteral("/sub")));
        QVERIFY(itemEnumWrite(folder + QStringLiteral("/sub/what?.txt"), "q"));
        QVERIFY(::unlink(NativePath::encode(folder + QStringLiteral("/ok.txt")).constData()) == 0);
        shownArgument = QStringLiteral("Send/sub/what?.txt");
    } else if (setup == QLatin1String("bytes-file")) {
        QVERIFY(itemEnumMkdir(folder + QStringLiteral("/sub")));
        QVERIFY(itemEnumWrite(folder + QStringLiteral("/sub/") + notUtf8, "x"));
        QVERIFY(::unlink(NativePath::encode(folder + QStringLiteral("/ok.txt")).constData()) == 0);
        shownArgument = QStringLiteral("Send/sub/") + NativePath::displayText(notUtf8);
    } else if (setup == QLatin1String("bytes-folder")) {
        QVERIFY(itemEnumMkdir(folder + QStringLiteral("/sub")));
        QVERIFY(itemEnumMkdir(folder + QStringLiteral("/sub/") + notUtf8));
        QVERIFY(::unlink(NativePath::encode(folder + QStringLiteral("/ok.txt")).constData()) == 0);
        shownArgument = QStringLiteral("Send/sub/") + NativePath::displayText(notUtf8);
    } else if (setup == QLatin1String("cancel")) {
        cancel = true;
    }
    QList<TransferItem> items;
    QString error;
    QVERIFY(!LanItemEnumerator::enumerate(paths, &cancel, &items, &error));
    QCOMPARE(error, expected.contains(QLatin1String("%1")) ? expected.arg(shownArgument) : expected);
    QCOMPARE(items.size(), itemsBefore);
    // Nothing was renamed or left out silently: a refusal never comes back as success.
    QVERIFY(!LanItemEnumerator::enumerate(paths, &cancel, nullptr, nullptr));
    // Qt cannot remove names that are not UTF-8; they go by their bytes.
    ::unlink(NativePath::encode(folder + QStringLiteral("/sub/") + notUtf8).constData());
    ::rmdir(NativePath::encode(folder + QStringLiteral("/sub/") + notUtf8).constData());
}

void TestLanItemEnumerator::cancelFlag()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Many");
    QVERIFY(itemEnumMkdir(folder));
    for (int i = 0; i < 50; ++i)
        QVERIFY(itemEnumWrite(folder + QStringLiteral("/f%1").arg(i), "x"));
    std::atomic<bool> cancel{false};
    QList<TransferItem> items;
    QString error;
    QVERIFY(LanItemEnumerator::enumerate({folder}, &cancel, &items, &error));
    QCOMPARE(items.size(), 51);
    cancel = true;
    QVERIFY(!LanItemEnumerator::enumerate({folder}, &cancel, &items, &error));
    QCOMPARE(error, QStringLiteral("列挙がキャンセルされました。"));
    QVERIFY(items.isEmpty());
}

PELMORA_TEST_MAIN(TestLanItemEnumerator)
#include "tst_lanitemenumerator.moc"
