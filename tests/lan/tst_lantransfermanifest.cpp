#include "TestSupport.h"

#include "lan/protocol/LanProtocol.h"
#include "lan/session/LanTransferManifest.h"
#include "lan/transfer/LanPushReceiver.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool manifestTestWrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

qint64 manifestTestMtime(const QString &path)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

TransferItem manifestTestItem(const QString &path, TransferItemType type, qint64 size = 0, qint64 mtime = 0,
                              bool expected = false, const QString &destination = QString())
{
    TransferItem item;
    item.relativePath = path;
    item.type = type;
    item.size = size;
    item.modifiedTime = mtime;
    item.expectedMetadata = expected;
    if (!destination.isEmpty())
        item.extra.insert(QStringLiteral("destinationRelativePath"), destination);
    return item;
}

QStringList manifestTestList(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *text : texts)
        out << QString::fromUtf8(text);
    return out;
}

} // namespace

class TestLanTransferManifest : public QObject
{
    Q_OBJECT
private slots:
    void entryBothWays_data();
    void entryBothWays();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void reserveHint_data();
    void reserveHint();
    void conflictPolicyIds_data();
    void conflictPolicyIds();
    void executionIds_data();
    void executionIds();
    void validate_data();
    void validate();
    void readyBody();
};

void TestLanTransferManifest::entryBothWays_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("mtime");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("destination");
    auto obj = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    QTest::newRow("file with metadata") << obj(R"({"relativePath":"a/b.ts","type":"file","expectedSize":5000000000,"expectedModifiedTime":1700000000123})")
                                        << "a/b.ts" << 0 << qint64(5000000000) << qint64(1700000000123) << true << "";
    QTest::newRow("folder carrying a size") << obj(R"({"relativePath":"a","type":"directory","expectedSize":7})")
                                            << "a" << 1 << qint64(7) << qint64(0) << false << "";
    QTest::newRow("no metadata") << obj(R"({"relativePath":"x","type":"file"})") << "x" << 0 << qint64(0) << qint64(0)
                                 << false << "";
    QTest::newRow("dir alias and destination") << obj(R"({"relativePath":"s","type":"dir","destinationRelativePath":"in/s"})")
                                               << "s" << 1 << qint64(0) << qint64(0) << false << "in/s";
    QTest::newRow("unknown type is a file") << obj(R"({"relativePath":"u","type":"Folder","expectedModifiedTime":5})")
                                            << "u" << 0 << qint64(0) << qint64(5) << true << "";
}

void TestLanTransferManifest::entryBothWays()
{
    QFETCH(QJsonObject, entry);
    QFETCH(QString, path);
    QFETCH(int, type);
    QFETCH(qint64, size);
    QFETCH(qint64, mtime);
    QFETCH(bool, expected);
    QFETCH(QString, destination);
    const TransferItem item = LanTransferManifest::itemFromEntry(entry);
    QCOMPARE(item.relativePath, path);
    QCOMPARE(int(item.type), type);
    QCOMPARE(item.size, size);
    QCOMPARE(item.modifiedTime, mtime);
    QCOMPARE(item.expectedMetadata, expected);
    QCOMPARE(item.extra.value(QStringLiteral("destinationRelativePath")).toString(), destination);
    // Written back and read again, the same item; nothing private travels.
    TransferItem withPrivate = item;
    withPrivate.localPath = QStringLiteral("/home/me/private");
    withPrivate.hash = QStringLiteral("ab");
    withPrivate.extra.insert(QStringLiteral("secretKey"), 1);
    const QJsonObject written = LanTransferManifest::itemToEntry(withPrivate);
    QVERIFY(!QJsonDocument(written).toJson().contains("private"));
    QVERIFY(!written.contains(QStringLiteral("secretKey")));
    QVERIFY(!written.contains(QStringLiteral("hash")));
    const TransferItem again = LanTransferManifest::itemFromEntry(written);
    QCOMPARE(again.relativePath, item.relativePath);
    QCOMPARE(again.type, item.type);
    QCOMPARE(again.size, item.size);
    QCOMPARE(again.modifiedTime, item.modifiedTime);
    QCOMPARE(again.expectedMetadata, item.expectedMetadata);
    if (!item.expectedMetadata && item.size == 0 && item.modifiedTime == 0)
        QVERIFY(!written.contains(QStringLiteral("expectedSize")));
}

void TestLanTransferManifest::chunkBoundaries_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<bool>("firstOversized");
    QTest::newRow("no items") << 0 << 5 << QList<int>{} << false;
    QTest::newRow("250 small items") << 250 << 5 << QList<int>{100, 100, 50} << false;
    QTest::newRow("entry count cap exactly") << 100 << 5 << QList<int>{100} << false;
    // About 3.1 KB per entry: the byte cap ends a chunk before 100 entries.
    QTest::newRow("byte cap") << 120 << 3000 << QList<int>{84, 36} << false;
    QTest::newRow("one oversized entry travels alone") << 3 << 300000 << QList<int>{1, 1, 1} << true;
}

void TestLanTransferManifest::chunkBoundaries()
{
    QFETCH(int, count);
    QFETCH(int, pathLength);
    QFETCH(QList<int>, chunks);
    QFETCH(bool, firstOversized);
    QList<TransferItem> items;
    for (int i = 0; i < count; ++i)
        items << manifestTestItem(QString(pathLength, QLatin1Char('p')) + QString::number(i), TransferItemType::File,
                                  i, 1700000000000, true);
    QList<int> seen;
    int start = 0;
    bool first = true;
    while (start < items.size()) {
        qint64 bytes = 0;
        bool oversized = false;
        const QJsonArray entries = LanTransferManifest::chunkAt(items, start, &bytes, &oversized);
        QVERIFY(!entries.isEmpty());
        QVERIFY(entries.size() <= LanTransferManifest::kMaxChunkEntries);
        if (!oversized)
            QVERIFY(bytes <= LanTransferManifest::kMaxChunkBytes);
        if (first)
            QCOMPARE(oversized, firstOversized);
        first = false;
        QCOMPARE(LanTransferManifest::itemFromEntry(entries.first().toObject()).relativePath,
                 items.at(start).relativePath);
        seen << int(entries.size());
        start += int(entries.size());
    }
    QCOMPARE(seen, chunks);
}

void TestLanTransferManifest::reserveHint_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<int>("reserved");
    QTest::newRow("negative") << qint64(-5) << 0;
    QTest::newRow("zero") << qint64(0) << 0;
    QTest::newRow("ordinary") << qint64(250) << 250;
    QTest::newRow("at the cap") << qint64(100000) << 100000;
    QTest::newRow("absurd") << qint64(2147483647) << 100000;
    QTest::newRow("beyond 32 bits") << qint64(1) << 1;
}

void TestLanTransferManifest::reserveHint()
{
    QFETCH(qint64, announced);
    QFETCH(int, reserved);
    QCOMPARE(LanTransferManifest::reserveHint(announced), reserved);
}

void TestLanTransferManifest::conflictPolicyIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("policy");
    QTest::newRow("upper RENAME") << "RENAME" << 1;
    QTest::newRow("auto-rename with blanks") << "  auto-rename " << 1;
    QTest::newRow("autoRename") << "autoRename" << 1;
    QTest::newRow("auto_rename") << "auto_rename" << 1;
    QTest::newRow("upper OVERWRITE") << "OVERWRITE" << 2;
    QTest::newRow("skip") << "skip" << 0;
    QTest::newRow("ask") << "ask" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("other") << "merge" << 0;
}

void TestLanTransferManifest::conflictPolicyIds()
{
    QFETCH(QString, text);
    QFETCH(int, policy);
    QCOMPARE(int(transferConflictPolicyFromId(text)), policy);
    QCOMPARE(transferConflictPolicyId(TransferConflictPolicy(policy)),
             policy == 1 ? QStringLiteral("autoRename") : policy == 2 ? QStringLiteral("overwrite") : QStringLiteral("skip"));
    QCOMPARE(transferConflictPolicyId(TransferConflictPolicy(7)), QStringLiteral("skip"));
}

void TestLanTransferManifest::executionIds_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("used");
    QTest::newRow("uuid text") << "3f2a9c1e-0000-4000-8000-00000000abcd" << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("climbs") << "../../etc" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("dot") << "a.b" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("実行") << false;
    QTest::newRow("newline at the end") << "abc\n" << false;
}

void TestLanTransferManifest::executionIds()
{
    QFETCH(QString, peer);
    QFETCH(bool, used);
    QCOMPARE(LanPushReceiver::usableExecutionId(peer, QStringLiteral("own-id")), used ? peer : QStringLiteral("own-id"));
}

void TestLanTransferManifest::validate_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("accepted");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("missing");
    QTest::addColumn<qint64>("totalBytes");
    QTest::newRow("upload into a share") << "upload" << true << "" << manifestTestList({"new", "new/a.ts"}) << 0 << 0 << qint64(10);
    QTest::newRow("upload to the PC without share id") << "upload-pc" << true << "" << manifestTestList({"x", "x/y.ts"}) << 0
                                                       << 0 << qint64(10);
    QTest::newRow("upload to the PC, climbing path") << "upload-pc-unsafe" << false << "path_unsafe" << QStringList{}
                                                     << 0 << 0 << qint64(0);
    QTest::newRow("upload into a read-only share") << "upload-ro" << false << "not_writable" << QStringList{} << 0 << 0
                                                   << qint64(0);
    QTest::newRow("share without folder") << "no-root" << false << "share_not_found" << QStringList{} << 0 << 0
                                          << qint64(0);
    QTest::newRow("upload, link as last component") << "upload-link-last" << false << "path_unsafe" << QStringList{}
                                                    << 0 << 0 << qint64(0);
    QTest::newRow("upload, link on a middle component") << "upload-link-middle" << false << "path_unsafe"
                                                        << QStringList{} << 0 << 0 << qint64(0);
    QTest::newRow("share folder itself a link") << "root-link" << true << "" << manifestTestList({"new", "new/a.ts"}) << 0 << 0
                                                << qint64(10);
    QTest::newRow("download, changed and missing") << "download" << true << "" << manifestTestList({"in/same.bin", "in/sub"})
                                                   << 1 << 1 << qint64(4);
    QTest::newRow("download, no metadata reads the disk") << "download-nometa" << true << "" << manifestTestList({"in/same.bin"})
                                                          << 0 << 0 << qint64(4);
    QTest::newRow("download, enumerated") << "download-enum" << true << ""
                                          << manifestTestList({"sub", "sub/inner.bin"}) << 0 << 1 << qint64(3);
    QTest::newRow("download, enumerated source gone") << "download-enum-gone" << false << "io_error" << QStringList{}
                                                      << 0 << 0 << qint64(0);
    QTest::newRow("download, link inside the share") << "download-link" << false << "path_unsafe" << QStringList{} << 0
                                                     << 0 << qint64(0);
    QTest::newRow("download from a read-only share") << "download-ro" << true << "" << manifestTestList({"in/same.bin"}) << 0
                                                     << 0 << qint64(4);
    QTest::newRow("cancelled") << "cancel" << false << "cancelled" << QStringList{} << 0 << 0 << qint64(0);
}

void TestLanTransferManifest::validate()
{
    QFETCH(QString, row);
    QFETCH(bool, ok);
    QFETCH(QString, code);
    QFETCH(QStringList, accepted);
    QFETCH(int, changed);
    QFETCH(int, missing);
    QFETCH(qint64, totalBytes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString share = dir.path() + QStringLiteral("/share");
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(share + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(manifestTestWrite(share + QStringLiteral("/same.bin"), "1234"));
    QVERIFY(manifestTestWrite(share + QStringLiteral("/grown.bin"), "12345"));
    QVERIFY(manifestTestWrite(share + QStringLiteral("/sub/inner.bin"), "abc"));
    QVERIFY(::symlink(NativePath::encode(outside).constData(), NativePath::encode(share + QStringLiteral("/out")).constData()) == 0);
    const qint64 sameTime = manifestTestMtime(share + QStringLiteral("/same.bin"));

    LanTransferManifest::ValidateIo io;
    io.shareId = QStringLiteral("S1");
    io.rootPath = share;
    io.writable = true;
    std::atomic<bool> cancel{false};
    const QList<TransferItem> upload{manifestTestItem(QStringLiteral("new"), TransferItemType::Directory),
                                     manifestTestItem(QStringLiteral("new/a.ts"), TransferItemType::File, 10, 1, true)};
    if (row == QLatin1String("upload")) {
        io.items = upload;
    } else if (row == QLatin1String("upload-pc")) {
        io.shareId.clear();
        io.rootPath.clear();
        io.writable = false;
        io.items = {manifestTestItem(QStringLiteral("x"), TransferItemType::Directory),
                    manifestTestItem(QStringLiteral("x/y.ts"), TransferItemType::File, 10, 1, true)};
    } else if (row == QLatin1String("upload-pc-unsafe")) {
        io.shareId.clear();
        io.rootPath.clear();
        io.items = {manifestTestItem(QStringLiteral("x/../../etc/passwd"), TransferItemType::File, 10, 1, true)};
    } else if (row == QLatin1String("upload-ro")) {
        io.writable = false;
        io.items = upload;
    } else if (row == QLatin1String("no-root")) {
        io.rootPath.clear();
        io.items = upload;
    } else if (row == QLatin1String("upload-link-last")) {
        io.items = {manifestTestItem(QStringLiteral("out"), TransferItemType::Directory)};
    } else if (row == QLatin1String("upload-link-middle")) {
        io.items = {manifestTestItem(QStringLiteral("out/evil.ts"), TransferItemType::File, 10, 1, true)};
    } else if (row == QLatin1String("root-link")) {
        const QString alias = dir.path() + QStringLiteral("/alias");
        QVERIFY(::symlink(NativePath::encode(share).constData(), NativePath::encode(alias).constData()) == 0);
        io.rootPath = alias;
        io.items = upload;
    } else if (row == QLatin1String("download") || row == QLatin1String("download-ro")) {
        io.download = true;
        io.writable = row == QLatin1String("download");
        io.items = {manifestTestItem(QStringLiteral("same.bin"), TransferItemType::File, 4, sameTime, true,
                                     QStringLiteral("in/same.bin"))};
        if (row == QLatin1String("download"))
            io.items << manifestTestItem(QStringLiteral("grown.bin"), TransferItemType::File, 4, sameTime, true,
                                         QStringLiteral("in/grown.bin"))
                     << manifestTestItem(QStringLiteral("gone.bin"), TransferItemType::File, 4, sameTime, true,
                                         QStringLiteral("in/gone.bin"))
                     << manifestTestItem(QStringLiteral("sub"), TransferItemType::Directory, 0, 0, false,
                                         QStringLiteral("in/sub"));
    } else if (row == QLatin1String("download-nometa")) {
        io.download = true;
        io.items = {manifestTestItem(QStringLiteral("same.bin"), TransferItemType::File, 0, 0, false,
                                     QStringLiteral("in/same.bin"))};
    } else if (row == QLatin1String("download-enum")) {
        io.download = true;
        io.items = {manifestTestItem(QStringLiteral("gone.bin"), TransferItemType::File, 4, sameTime, true,
                                     QStringLiteral("in/gone.bin")),
                    manifestTestItem(QStringLiteral("same.bin"), TransferItemType::File, 4, sameTime, true,
                                     QStringLiteral("in/same.bin")),
                    manifestTestItem(QStringLiteral("sub"), TransferItemType::Directory)};
    } else if (row == QLatin1String("download-enum-gone")) {
        io.download = true;
        io.items = {manifestTestItem(QStringLiteral("nothing-here"), TransferItemType::Directory)};
    } else if (row == QLatin1String("download-link")) {
        io.download = true;
        io.items = {manifestTestItem(QStringLiteral("out"), TransferItemType::Directory, 0, 0, false,
                                     QStringLiteral("in/out"))};
    } else if (row == QLatin1String("cancel")) {
        io.items = upload;
        cancel = true;
    }

    const LanTransferManifest::ValidateResult result = LanTransferManifest::validate(io, &cancel);
    QCOMPARE(result.ok, ok);
    QCOMPARE(result.errorCode, code);
    if (!ok)
        QVERIFY(!result.errorMessage.isEmpty());
    QStringList paths;
    for (const TransferItem &item : result.items)
        paths << item.relativePath;
    QCOMPARE(paths, accepted);
    QCOMPARE(result.skippedChanged, changed);
    QCOMPARE(result.skippedMissing, missing);
    QCOMPARE(result.totalBytes, totalBytes);
    if (row.startsWith(QLatin1String("download")) && ok && row != QLatin1String("download-enum")) {
        QCOMPARE(result.items.first().localPath, QDir::cleanPath(share + QStringLiteral("/same.bin")));
        QCOMPARE(result.items.first().extra.value(QStringLiteral("sourceRelativePath")).toString(),
                 QStringLiteral("same.bin"));
        QVERIFY(result.items.first().expectedMetadata);
    }
}

void TestLanTransferManifest::readyBody()
{
    LanTransferManifest::ValidateResult result;
    result.ok = false;
    result.errorCode = QStringLiteral("share_not_found");
    result.errorMessage = LanProtocol::userErrorMessage(result.errorCode);
    result.skippedChanged = 2;
    QJsonObject body = LanTransferManifest::readyBody(QStringLiteral("r1"), result);
    QCOMPARE(body.value(QStringLiteral("ok")).toBool(), false);
    QCOMPARE(body.value(QStringLiteral("errorCode")).toString(), QStringLiteral("share_not_found"));
    QCOMPARE(body.value(QStringLiteral("errorMessage")).toString(), QStringLiteral("共有フォルダが見つかりません。"));
    QCOMPARE(body.value(QStringLiteral("skippedCount")).toInt(), 2);
    result = {};
    result.ok = true;
    result.items = {manifestTestItem(QStringLiteral("d"), TransferItemType::Directory),
                    manifestTestItem(QStringLiteral("d/f"), TransferItemType::File, 5)};
    result.totalBytes = 5;
    body = LanTransferManifest::readyBody(QStringLiteral("r1"), result);
    QCOMPARE(body.value(QStringLiteral("acceptedCount")).toInt(), 2);
    QCOMPARE(body.value(QStringLiteral("fileCount")).toInt(), 1);
    QCOMPARE(body.value(QStringLiteral("totalBytes")).toInteger(), 5);
    QVERIFY(!body.contains(QStringLiteral("errorCode")));
}

PELMORA_TEST_MAIN(TestLanTransferManifest)
#include "tst_lantransfermanifest.moc"
