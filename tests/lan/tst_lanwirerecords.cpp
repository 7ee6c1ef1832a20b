#include "TestSupport.h"

#include "lan/protocol/LanWireNumber.h"
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/protocol/TransferDuplicatePolicy.h"
#include "lan/protocol/TransferRequest.h"

#include <QUuid>

#include <cmath>
#include <limits>

namespace {
QJsonObject wireObject(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}
} // namespace

class TestLanWireRecords : public QObject
{
    Q_OBJECT
private slots:
    void wireNumbers_data();
    void wireNumbers();
    void remoteEntryTypes_data();
    void remoteEntryTypes();
    void remoteEntryRead_data();
    void remoteEntryRead();
    void remoteEntryWrite();
    void enumerationIds_data();
    void enumerationIds();
    void itemRead_data();
    void itemRead();
    void itemWrite();
    void requestRoundTrip();
    void requestCounts();
    void requestWithoutItems();
    void requestIds_data();
    void requestIds();
};

void TestLanWireRecords::wireNumbers_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<qint64>("fallback");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QJsonValue(qint64(1024)) << qint64(-1) << qint64(1024);
    QTest::newRow("largest integer") << QJsonValue(std::numeric_limits<qint64>::max()) << qint64(-1)
                                     << std::numeric_limits<qint64>::max();
    QTest::newRow("fraction truncated") << QJsonValue(12.9) << qint64(-1) << qint64(12);
    QTest::newRow("2^63 as double") << QJsonValue(9223372036854775808.0) << qint64(-1) << qint64(-1);
    QTest::newRow("1e300") << QJsonValue(1e300) << qint64(7) << qint64(7);
    QTest::newRow("-1e300") << QJsonValue(-1e300) << qint64(7) << qint64(7);
    QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity()) << qint64(7) << qint64(7);
    QTest::newRow("text") << QJsonValue(QStringLiteral("1024")) << qint64(-1) << qint64(1024);
    QTest::newRow("text with blanks") << QJsonValue(QStringLiteral(" 42 ")) << qint64(-1) << qint64(42);
    QTest::newRow("text not a number") << QJsonValue(QStringLiteral("abc")) << qint64(-1) << qint64(0);
    QTest::newRow("text too large") << QJsonValue(QStringLiteral("1e400")) << qint64(-1) << qint64(0);
    QTest::newRow("text nan") << QJsonValue(QStringLiteral("nan")) << qint64(-1) << qint64(0);
    QTest::newRow("object") << QJsonValue(QJsonObject()) << qint64(5) << qint64(5);
    QTest::newRow("array") << QJsonValue(QJsonArray()) << qint64(5) << qint64(5);
    QTest::newRow("bool") << QJsonValue(true) << qint64(5) << qint64(5);
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(5) << qint64(5);
}

void TestLanWireRecords::wireNumbers()
{
    QFETCH(QJsonValue, value);
    QFETCH(qint64, fallback);
    QFETCH(qint64, expected);
    QCOMPARE(LanWireNumber::toInt64(value, fallback), expected);
}

void TestLanWireRecords::remoteEntryTypes_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("type");
    QTest::newRow("file") << "file" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("directory") << "directory" << 1;
    QTest::newRow("dir") << "dir" << 1;
    QTest::newRow("folder") << "folder" << 1;
    QTest::newRow("Directory is a file") << "Directory" << 0;
    QTest::newRow("share") << "share" << 2;
    QTest::newRow("Share is a file") << "Share" << 0;
}

void TestLanWireRecords::remoteEntryTypes()
{
    QFETCH(QString, id);
    QFETCH(int, type);
    QCOMPARE(int(remoteEntryTypeFromId(id)), type);
    QCOMPARE(remoteEntryTypeFromId(remoteEntryTypeId(RemoteEntryType(type))), RemoteEntryType(type));
}

void TestLanWireRecords::remoteEntryRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<qint64>("created");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<qint64>("freeBytes");
    QTest::newRow("defaults") << QByteArray("{}") << "" << "" << qint64(0) << qint64(0) << qint64(0) << true << false
                              << qint64(-1);
    QTest::newRow("name from path") << QByteArray(R"({"relativePath":"a/b/c.txt"})") << "c.txt" << "a/b/c.txt"
                                    << qint64(0) << qint64(0) << qint64(0) << true << false << qint64(-1);
    QTest::newRow("name from single segment") << QByteArray(R"({"relativePath":"c.txt"})") << "c.txt" << "c.txt"
                                              << qint64(0) << qint64(0) << qint64(0) << true << false << qint64(-1);
    QTest::newRow("path to protocol form") << QByteArray(R"({"name":"n","relativePath":"\\a\\\\b\\"})") << "n"
                                           << "a/b" << qint64(0) << qint64(0) << qint64(0) << true << false
                                           << qint64(-1);
    QTest::newRow("ms aliases when 0")
        << QByteArray(R"({"modifiedTime":0,"modifiedTimeMs":5,"createdTimeMs":6})") << "" << "" << qint64(0)
        << qint64(5) << qint64(6) << true << false << qint64(-1);
    QTest::newRow("first key wins")
        << QByteArray(R"({"modifiedTime":9,"modifiedTimeMs":5,"createdTime":8,"createdTimeMs":6})") << "" << ""
        << qint64(0) << qint64(9) << qint64(8) << true << false << qint64(-1);
    QTest::newRow("size as text") << QByteArray(R"({"size":"1024"})") << "" << "" << qint64(1024) << qint64(0)
                                  << qint64(0) << true << false << qint64(-1);
    QTest::newRow("size as object") << QByteArray(R"({"size":{"a":1}})") << "" << "" << qint64(0) << qint64(0)
                                    << qint64(0) << true << false << qint64(-1);
    QTest::newRow("size as array") << QByteArray(R"({"size":[1]})") << "" << "" << qint64(0) << qint64(0)
                                   << qint64(0) << true << false << qint64(-1);
    QTest::newRow("size out of range") << QByteArray(R"({"size":1e30})") << "" << "" << qint64(0) << qint64(0)
                                       << qint64(0) << true << false << qint64(-1);
    QTest::newRow("flags and free bytes 0")
        << QByteArray(R"({"readable":false,"writable":true,"freeBytes":0})") << "" << "" << qint64(0) << qint64(0)
        << qint64(0) << false << true << qint64(0);
}

void TestLanWireRecords::remoteEntryRead()
{
    QFETCH(QByteArray, json);
    const RemoteFileEntry entry = RemoteFileEntry::fromJson(QJsonDocument::fromJson(json).object());
    QTEST(entry.name, "name");
    QTEST(entry.relativePath, "path");
    QTEST(entry.size, "size");
    QTEST(entry.modifiedTime, "modified");
    QTEST(entry.createdTime, "created");
    QTEST(entry.readable, "readable");
    QTEST(entry.writable, "writable");
    QTEST(entry.freeBytes, "freeBytes");
    // Reading what was written gives the same entry.
    const RemoteFileEntry again = RemoteFileEntry::fromJson(entry.toJson());
    QCOMPARE(again.toJson(), entry.toJson());
}

void TestLanWireRecords::remoteEntryWrite()
{
    RemoteFileEntry entry;
    entry.name = QStringLiteral("c.txt");
    entry.relativePath = QStringLiteral("a\\b\\");
    entry.shareId = QStringLiteral("s1");
    entry.type = RemoteEntryType::Share;
    const QJsonObject object = entry.toJson();
    QCOMPARE(object.keys().size(), 8);
    QCOMPARE(object.value(QStringLiteral("relativePath")).toString(), QStringLiteral("a/b"));
    QCOMPARE(object.value(QStringLiteral("type")).toString(), QStringLiteral("share"));
    QVERIFY(object.contains(QStringLiteral("size")));
    QVERIFY(object.contains(QStringLiteral("modifiedTime")));
    QVERIFY(!object.contains(QStringLiteral("createdTime")));
    QVERIFY(!object.contains(QStringLiteral("freeBytes")));
    entry.createdTime = -5;
    entry.freeBytes = 0;
    QVERIFY(!entry.toJson().contains(QStringLiteral("createdTime")));
    QCOMPARE(entry.toJson().value(QStringLiteral("freeBytes")).toInteger(), 0);
    entry.createdTime = 1;
    QCOMPARE(entry.toJson().value(QStringLiteral("createdTime")).toInteger(), 1);
}

void TestLanWireRecords::enumerationIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("policy");
    QTest::addColumn<int>("itemType");
    QTest::newRow("empty") << "" << 0 << 0 << 0;
    QTest::newRow("sync") << "sync" << 1 << 0 << 0;
    QTest::newRow("Sync") << "Sync" << 0 << 0 << 0;
    QTest::newRow("mirror") << "mirror" << 2 << 0 << 0;
    QTest::newRow("overwrite") << "overwrite" << 0 << 1 << 0;
    QTest::newRow("skip") << "skip" << 0 << 2 << 0;
    QTest::newRow("rename") << "rename" << 0 << 3 << 0;
    QTest::newRow("auto-rename") << "auto-rename" << 0 << 3 << 0;
    QTest::newRow("Rename") << "Rename" << 0 << 0 << 0;
    QTest::newRow("folder") << "folder" << 0 << 0 << 1;
    QTest::newRow("dir") << "dir" << 0 << 0 << 1;
}

void TestLanWireRecords::enumerationIds()
{
    QFETCH(QString, id);
    QFETCH(int, operation);
    QFETCH(int, policy);
    QFETCH(int, itemType);
    QCOMPARE(int(transferRequestOperationFromId(id)), operation);
    QCOMPARE(int(transferDuplicatePolicyFromId(id)), policy);
    QCOMPARE(int(transferItemTypeFromId(id)), itemType);
    const auto op = TransferRequestOperation(operation);
    QCOMPARE(transferRequestOperationFromId(transferRequestOperationId(op)), op);
    const auto pol = TransferDuplicatePolicy(policy);
    QCOMPARE(transferDuplicatePolicyFromId(transferDuplicatePolicyId(pol)), pol);
}

void TestLanWireRecords::itemRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("modified");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("folder alias") << QByteArray(R"({"relativePath":"d","type":"folder"})") << 1 << qint64(0)
                                  << qint64(0) << false
                                  << QByteArray(R"({"modifiedTime":0,"relativePath":"d","size":0,"type":"directory"})");
    QTest::newRow("expected size wins")
        << QByteArray(R"({"relativePath":"f","size":10,"expectedSize":20})") << 0 << qint64(20) << qint64(0) << true
        << QByteArray(R"({"expectedMetadata":true,"expectedModifiedTime":0,"expectedSize":20,"modifiedTime":0,)"
                      R"("relativePath":"f","size":20,"type":"file"})");
    QTest::newRow("flag without expected keys")
        << QByteArray(R"({"relativePath":"f","size":3,"modifiedTime":4,"expectedMetadata":true})") << 0 << qint64(3)
        << qint64(4) << true
        << QByteArray(R"({"expectedMetadata":true,"expectedModifiedTime":4,"expectedSize":3,"modifiedTime":4,)"
                      R"("relativePath":"f","size":3,"type":"file"})");
    QTest::newRow("unknown key kept, empty hash dropped")
        << QByteArray(R"({"relativePath":"f","custom":{"x":1},"hash":"","fileId":"id","syncVersion":"7"})") << 0
        << qint64(0) << qint64(0) << false
        << QByteArray(R"({"custom":{"x":1},"fileId":"id","modifiedTime":0,"relativePath":"f","size":0,)"
                      R"("syncVersion":7,"type":"file"})");
    QTest::newRow("ms alias") << QByteArray(R"({"relativePath":"f","modifiedTime":0,"modifiedTimeMs":"99"})") << 0
                              << qint64(0) << qint64(99) << false
                              << QByteArray(R"({"modifiedTime":99,"relativePath":"f","size":0,"type":"file"})");
    QTest::newRow("expected size not a number keeps size")
        << QByteArray(R"({"relativePath":"f","size":5,"expectedSize":null})") << 0 << qint64(5) << qint64(0) << true
        << QByteArray(R"({"expectedMetadata":true,"expectedModifiedTime":0,"expectedSize":5,"modifiedTime":0,)"
                      R"("relativePath":"f","size":5,"type":"file"})");
    QTest::newRow("huge size falls back")
        << QByteArray(R"({"relativePath":"f","size":1e300})") << 0 << qint64(0) << qint64(0) << false
        << QByteArray(R"({"modifiedTime":0,"relativePath":"f","size":0,"type":"file"})");
    QTest::newRow("path not converted") << QByteArray(R"({"relativePath":"a\\b"})") << 0 << qint64(0) << qint64(0)
                                        << false
                                        << QByteArray(R"({"modifiedTime":0,"relativePath":"a\\b","size":0,"type":"file"})");
}

void TestLanWireRecords::itemRead()
{
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, written);
    const TransferItem item = TransferItem::fromJson(QJsonDocument::fromJson(json).object());
    QTEST(int(item.type), "type");
    QTEST(item.size, "size");
    QTEST(item.modifiedTime, "modified");
    QTEST(item.expectedMetadata, "expected");
    QVERIFY(item.localPath.isEmpty());
    QCOMPARE(QJsonDocument(item.toJson()).toJson(QJsonDocument::Compact), written);
    // Stable: read → write → read → write gives the same bytes.
    QCOMPARE(QJsonDocument(TransferItem::fromJson(item.toJson()).toJson()).toJson(QJsonDocument::Compact), written);
}

void TestLanWireRecords::itemWrite()
{
    TransferItem item;
    item.relativePath = QStringLiteral("a/b");
    item.localPath = QStringLiteral("/home/user/a/b");
    item.hash = QStringLiteral("h");
    const QJsonObject object = item.toJson();
    QVERIFY(!object.contains(QStringLiteral("localPath")));
    QVERIFY(!QJsonDocument(object).toJson().contains("/home/user"));
    QVERIFY(!object.contains(QStringLiteral("expectedMetadata")));
    QVERIFY(!object.contains(QStringLiteral("syncVersion")));
    QCOMPARE(object.value(QStringLiteral("hash")).toString(), QStringLiteral("h"));
}

void TestLanWireRecords::requestRoundTrip()
{
    TransferRequest request;
    request.requestId = QUuid::createUuid();
    request.sourceDeviceId = QStringLiteral("src");
    request.targetDeviceId = QStringLiteral("dst");
    request.operation = TransferRequestOperation::Mirror;
    request.destinationHint = QStringLiteral("/recv");
    request.extra.insert(QStringLiteral("shareId"), QStringLiteral("share-1"));
    TransferItem file;
    file.relativePath = QStringLiteral("x.ts");
    file.size = 100;
    file.expectedMetadata = true;
    TransferItem dir;
    dir.relativePath = QStringLiteral("d");
    dir.type = TransferItemType::Directory;
    request.items = {file, dir};

    const QJsonObject object = request.toJson(true);
    QCOMPARE(object.value(QStringLiteral("requestId")).toString(), request.requestId.toString(QUuid::WithoutBraces));
    QCOMPARE(object.value(QStringLiteral("shareId")).toString(), QStringLiteral("share-1"));
    QCOMPARE(object.value(QStringLiteral("itemsIncluded")).toBool(), true);
    const TransferRequest back = TransferRequest::fromJson(object);
    QCOMPARE(back.requestId, request.requestId);
    QCOMPARE(back.sourceDeviceId, QStringLiteral("src"));
    QCOMPARE(back.targetDeviceId, QStringLiteral("dst"));
    QCOMPARE(back.operation, TransferRequestOperation::Mirror);
    QCOMPARE(back.destinationHint, QStringLiteral("/recv"));
    QCOMPARE(back.items.size(), 2);
    QCOMPARE(back.items.at(0).size, 100);
    QVERIFY(back.items.at(0).expectedMetadata);
    QCOMPARE(back.items.at(1).type, TransferItemType::Directory);
    QCOMPARE(back.toJson(true), object);
}

void TestLanWireRecords::requestCounts()
{
    TransferRequest request;
    for (qint64 size : {10LL, -5LL, 0LL, 7LL}) {
        TransferItem item;
        item.size = size;
        request.items << item;
    }
    TransferItem dir;
    dir.type = TransferItemType::Directory;
    dir.size = 1000;
    request.items << dir;
    QCOMPARE(request.fileCount(), 4);
    QCOMPARE(request.directoryCount(), 1);
    QCOMPARE(request.fileCount() + request.directoryCount(), request.items.size());
    QCOMPARE(request.totalBytes(), 17);

    // Hostile sizes saturate rather than overflow.
    TransferItem huge;
    huge.size = std::numeric_limits<qint64>::max();
    request.items << huge << huge;
    QCOMPARE(request.totalBytes(), std::numeric_limits<qint64>::max());

    // A non-object element reads as an empty file item.
    const TransferRequest read = TransferRequest::fromJson(wireObject(R"({"items":[1,"x",{"type":"dir"}]})"));
    QCOMPARE(read.items.size(), 3);
    QCOMPARE(read.fileCount(), 2);
    QCOMPARE(read.directoryCount(), 1);
}

void TestLanWireRecords::requestWithoutItems()
{
    // Counts in a received object are not read back, and items that came in
    // through extra do not leak into a write without items.
    const TransferRequest request = TransferRequest::fromJson(wireObject(
        R"({"requestId":"{12345678-1234-1234-1234-123456789abc}","fileCount":99,"totalBytes":5,)"
        R"("items":[{"relativePath":"a","size":3},{"relativePath":"b","type":"folder"}]})"));
    const QJsonObject object = request.toJson(false);
    QCOMPARE(object.value(QStringLiteral("itemCount")).toInteger(), 2);
    QCOMPARE(object.value(QStringLiteral("fileCount")).toInteger(), 1);
    QCOMPARE(object.value(QStringLiteral("directoryCount")).toInteger(), 1);
    QCOMPARE(object.value(QStringLiteral("totalBytes")).toInteger(), 3);
    QCOMPARE(object.value(QStringLiteral("itemsIncluded")).toBool(true), false);
    QVERIFY(!object.contains(QStringLiteral("items")));
    QCOMPARE(object.value(QStringLiteral("requestId")).toString(),
             QStringLiteral("12345678-1234-1234-1234-123456789abc"));
}

void TestLanWireRecords::requestIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNull");
    QTest::newRow("plain") << "12345678-1234-1234-1234-123456789abc" << false;
    QTest::newRow("braces") << "{12345678-1234-1234-1234-123456789abc}" << false;
    QTest::newRow("not a uuid") << "hello" << true;
    QTest::newRow("empty") << "" << true;
}

void TestLanWireRecords::requestIds()
{
    QFETCH(QString, text);
    QFETCH(bool, isNull);
    QJsonObject object;
    object.insert(QStringLiteral("requestId"), text);
    object.insert(QStringLiteral("operation"), QStringLiteral("SYNC"));
    const TransferRequest request = TransferRequest::fromJson(object);
    QCOMPARE(request.requestId.isNull(), isNull);
    QCOMPARE(request.operation, TransferRequestOperation::Copy);
    QCOMPARE(TransferRequest::fromJson(request.toJson(true)).requestId, request.requestId);
}

PELMORA_TEST_MAIN(TestLanWireRecords)
#include "tst_lanwirerecords.moc"
