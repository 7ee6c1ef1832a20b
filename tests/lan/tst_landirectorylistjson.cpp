#include "TestSupport.h"

#include "lan/protocol/LanCompactJson.h"
#include "lan/protocol/LanDirectoryListJson.h"
#include "transfer/LanPathSafety.h"
#include "lan/protocol/LanWireNumber.h"
#include "lan/protocol/RemoteFileEntry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace {

// The answer as it was built before the direct writer: one QJsonObject for
// the answer and one per entry. Peers of the same protocol must receive the
// very same bytes.
QByteArray landirectorylistjsonReference(const LanDirectoryListResult &result)
{
    QJsonObject response;
    response.insert(QStringLiteral("requestId"), result.requestId);
    response.insert(QStringLiteral("shareId"), result.shareId);
    response.insert(QStringLiteral("relativePath"), LanPathSafety::toProtocolPath(result.relativePath));
    response.insert(QStringLiteral("ok"), result.ok);
    response.insert(QStringLiteral("writable"), result.writable);
    response.insert(QStringLiteral("freeBytes"), result.freeBytes);
    if (!result.ok) {
        response.insert(QStringLiteral("errorCode"), result.errorCode);
        response.insert(QStringLiteral("errorMessage"), result.errorMessage);
    }
    QJsonArray entries;
    for (const RemoteFileEntry &entry : result.entries)
        entries.append(entry.toJson());
    response.insert(QStringLiteral("entries"), entries);
    return QJsonDocument(response).toJson(QJsonDocument::Compact);
}

// Names that exercise every escape and encoding path of the writer.
QStringList landirectorylistjsonNames()
{
    QStringList names{
        QStringLiteral("plain.ts"),
        QStringLiteral("quote\"and\\backslash"),
        QStringLiteral("slash/inside"),
        QStringLiteral("番組 2026-01-01.ts"),
        QStringLiteral("é ü ß"),
        QString::fromUtf8("\xF0\x9F\x93\xBA emoji"),
        QStringLiteral("del\x7f"),
        QStringLiteral("<tag>&amp;"),
        QString(),
    };
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls.append(QChar(c));
    names << controls;
    // Lone surrogates, as names that are no valid UTF-8 may decode to.
    names << QString(QChar(char16_t(0xD800))) + QStringLiteral("high alone");
    names << QStringLiteral("low alone") + QChar(char16_t(0xDC01));
    names << QStringLiteral("high at end") + QChar(char16_t(0xDBFF));
    names << QString(QChar(char16_t(0xDFFF))) + QChar(char16_t(0xD83D));
    names << QString(QChar(char16_t(0xFFFF))) + QChar(char16_t(0x0800)) + QChar(char16_t(0x07FF)) + QChar(char16_t(0x80));
    return names;
}

// Every field of two read answers, as text, for one comparison.
QString landirectorylistjsonDump(const LanDirectoryListResult &r)
{
    QStringList lines{r.requestId, r.shareId, r.relativePath, QString::number(r.ok), r.errorCode, r.errorMessage,
                      QString::number(r.freeBytes), QString::number(r.writable)};
    for (const RemoteFileEntry &e : r.entries)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                     .arg(e.name, e.relativePath, e.shareId, remoteEntryTypeId(e.type))
                     .arg(e.size)
                     .arg(e.modifiedTime)
                     .arg(e.createdTime)
                     .arg(e.readable)
                     .arg(e.writable)
                     .arg(e.freeBytes);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestLanDirectoryListJson : public QObject
{
    Q_OBJECT
private slots:
    void stringsAsQtWritesThem();
    void integersAsQtWritesThem_data();
    void integersAsQtWritesThem();
    void answerBytesUnchanged_data();
    void answerBytesUnchanged();
    void answerReadsBack();
    void wireNumbersRead_data();
    void wireNumbersRead();
    void directReaderMatchesDocument_data();
    void directReaderMatchesDocument();
};

void TestLanDirectoryListJson::stringsAsQtWritesThem()
{
    for (const QString &name : landirectorylistjsonNames()) {
        QByteArray ours("[");
        LanCompactJson::appendString(ours, name);
        ours.append(']');
        const QByteArray qt = QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact);
        QCOMPARE(ours, qt);
    }
}

void TestLanDirectoryListJson::integersAsQtWritesThem_data()
{
    QTest::addColumn<qint64>("value");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("minus one") << qint64(-1);
    QTest::newRow("time in ms") << qint64(1765700000123);
    QTest::newRow("beyond 2^53") << qint64(9007199254740993);
    QTest::newRow("largest") << std::numeric_limits<qint64>::max();
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min();
}

void TestLanDirectoryListJson::integersAsQtWritesThem()
{
    QFETCH(qint64, value);
    QByteArray ours("[");
    LanCompactJson::appendInteger(ours, value);
    ours.append(']');
    QCOMPARE(ours, QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

void TestLanDirectoryListJson::answerBytesUnchanged_data()
{
    QTest::addColumn<LanDirectoryListResult>("result");

    LanDirectoryListResult folder;
    folder.requestId = QStringLiteral("3f2a0c1e-1111-4222-8333-944455556666");
    folder.shareId = QStringLiteral("share-\"1\"");
    folder.relativePath = QStringLiteral("/Shows//s1/");
    folder.ok = true;
    folder.writable = true;
    folder.freeBytes = 123456789012;
    const QStringList names = landirectorylistjsonNames();
    for (int i = 0; i < names.size(); ++i) {
        RemoteFileEntry entry;
        entry.name = names.at(i);
        entry.relativePath = QStringLiteral("Shows/s1/") + names.at(i);
        entry.shareId = folder.shareId;
        entry.type = i % 3 == 0 ? RemoteEntryType::Directory : RemoteEntryType::File;
        entry.size = i % 3 == 0 ? 0 : qint64(i) * 1000003;
        entry.modifiedTime = 1765700000000 + i;
        entry.createdTime = i % 2 ? 1765600000000 + i : 0;
        entry.readable = i % 4 != 1;
        entry.writable = i % 5 == 2;
        entry.freeBytes = i % 6 == 0 ? -1 : (i % 6 == 1 ? 0 : 77);
        folder.entries << entry;
    }
    // A path that needs cleaning on the way out.
    RemoteFileEntry unclean;
    unclean.name = QStringLiteral("x");
    unclean.relativePath = QStringLiteral("\\a//b\\x/");
    unclean.shareId = folder.shareId;
    folder.entries << unclean;
    QTest::newRow("folder with unusual names") << folder;

    LanDirectoryListResult empty = folder;
    empty.entries.clear();
    empty.relativePath.clear();
    empty.writable = false;
    empty.freeBytes = -1;
    QTest::newRow("empty share root") << empty;

    LanDirectoryListResult failed;
    failed.requestId = QStringLiteral("r");
    failed.shareId = QStringLiteral("s");
    failed.relativePath = QStringLiteral("gone");
    failed.ok = false;
    failed.freeBytes = -1;
    failed.errorCode = QStringLiteral("share_unavailable");
    failed.errorMessage = QStringLiteral("共有フォルダを利用できません。\n\"理由\"");
    QTest::newRow("failed listing") << failed;
}

// The direct writer gives the same bytes as the answer built from
// QJsonObjects, so peers of the same protocol understand each other.
void TestLanDirectoryListJson::answerBytesUnchanged()
{
    QFETCH(LanDirectoryListResult, result);
    QCOMPARE(LanDirectoryListJson::response(result), landirectorylistjsonReference(result));
    QByteArray entries;
    for (const RemoteFileEntry &entry : std::as_const(result.entries)) {
        entries.clear();
        entry.appendJson(entries);
        QCOMPARE(entries, QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
    }
}

void TestLanDirectoryListJson::answerReadsBack()
{
    LanDirectoryListResult result;
    result.requestId = QStringLiteral("id");
    result.ok = true;
    RemoteFileEntry entry;
    entry.name = QStringLiteral("番組\"1\".ts");
    entry.relativePath = QStringLiteral("a/") + entry.name;
    entry.shareId = QStringLiteral("s");
    entry.size = 9007199254740993;
    entry.modifiedTime = 1765700000123;
    entry.createdTime = 1765600000000;
    entry.readable = false;
    entry.writable = true;
    result.entries << entry;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(LanDirectoryListJson::response(result), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray entries = document.object().value(QStringLiteral("entries")).toArray();
    QCOMPARE(entries.size(), 1);
    const RemoteFileEntry back = RemoteFileEntry::fromJson(entries.at(0).toObject());
    QCOMPARE(back.name, entry.name);
    QCOMPARE(back.relativePath, entry.relativePath);
    QCOMPARE(back.size, entry.size);
    QCOMPARE(back.modifiedTime, entry.modifiedTime);
    QCOMPARE(back.createdTime, entry.createdTime);
    QCOMPARE(back.readable, false);
    QCOMPARE(back.writable, true);
}

void TestLanDirectoryListJson::wireNumbersRead_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer") << QByteArray("[42]") << qint64(42);
    QTest::newRow("beyond 2^53") << QByteArray("[9007199254740993]") << qint64(9007199254740993);
    QTest::newRow("lowest") << QByteArray("[-9223372036854775808]") << std::numeric_limits<qint64>::min();
    QTest::newRow("fraction truncated") << QByteArray("[1.75]") << qint64(1);
    QTest::newRow("negative fraction") << QByteArray("[-1.75]") << qint64(-1);
    QTest::newRow("exponent") << QByteArray("[1e3]") << qint64(1000);
    QTest::newRow("too large") << QByteArray("[1e300]") << qint64(-5);
    QTest::newRow("numeric text") << QByteArray("[\"77\"]") << qint64(77);
    QTest::newRow("not a number") << QByteArray("[true]") << qint64(-5);
}

void TestLanDirectoryListJson::wireNumbersRead()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, expected);
    const QJsonValue value = QJsonDocument::fromJson(json).array().at(0);
    QCOMPARE(LanWireNumber::toInt64(value, -5), expected);
}

void TestLanDirectoryListJson::directReaderMatchesDocument_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("taken");

    LanDirectoryListResult folder;
    folder.requestId = QStringLiteral("r1");
    folder.shareId = QStringLiteral("s1");
    folder.relativePath = QStringLiteral("Shows");
    folder.ok = true;
    folder.writable = true;
    folder.freeBytes = 5000;
    const QStringList names = landirectorylistjsonNames();
    for (int i = 0; i < names.size(); ++i) {
        RemoteFileEntry entry;
        entry.name = names.at(i);
        entry.relativePath = QStringLiteral("Shows/") + names.at(i);
        entry.shareId = folder.shareId;
        entry.type = i % 2 ? RemoteEntryType::Directory : RemoteEntryType::File;
        entry.size = qint64(i) * 1000003 - 3;
        entry.modifiedTime = 1765700000000 + i;
        entry.createdTime = i % 3 ? 1765600000000 : 0;
        entry.readable = i % 4 != 1;
        entry.writable = i % 5 == 2;
        entry.freeBytes = i % 2 ? -1 : 9;
        folder.entries << entry;
    }
    // Our own writer's text; names with a lone surrogate or a noncharacter
    // take the general way.
    LanDirectoryListResult plain = folder;
    plain.entries.erase(std::remove_if(plain.entries.begin(), plain.entries.end(),
                                       [](const RemoteFileEntry &e) {
                                           const QString &n = e.name;
                                           for (qsizetype i = 0; i < n.size(); ++i) {
                                               const QChar c = n.at(i);
                                               if (c.unicode() == 0xFFFF)
                                                   return true;
                                               if (c.isHighSurrogate() && i + 1 < n.size()
                                                   && n.at(i + 1).isLowSurrogate()) {
                                                   ++i;
                                                   continue;
                                               }
                                               if (c.isSurrogate())
                                                   return true;
                                           }
                                           return false;
                                       }),
                        plain.entries.end());
    QVERIFY(plain.entries.size() >= names.size() - 5);
    QTest::newRow("own writer") << LanDirectoryListJson::response(plain) << true;
    LanDirectoryListResult failed;
    failed.requestId = QStringLiteral("r2");
    failed.errorCode = QStringLiteral("share_unavailable");
    failed.errorMessage = QStringLiteral("使えません");
    QTest::newRow("own writer, failed") << LanDirectoryListJson::response(failed) << true;
    QTest::newRow("lone surrogates go the general way") << LanDirectoryListJson::response(folder) << false;

    QTest::newRow("empty object") << QByteArray("{}") << true;
    QTest::newRow("spaces and another order")
        << QByteArray(" {\n \"ok\" : true ,\"entries\" : [ { \"relativePath\" : \"a//b/\" , \"size\" : -0 } ] ,"
                      " \"freeBytes\":9007199254740993 }\r\n")
        << true;
    QTest::newRow("escapes") << QByteArray(R"({"entries":[{"name":"a\/b\"c\\d\n\t\u00e9\u65e5\b\f\r"}]})") << true;
    QTest::newRow("older time keys") << QByteArray(R"({"entries":[{"modifiedTimeMs":5,"createdTimeMs":7,"modifiedTime":0}]})")
                                     << true;
    QTest::newRow("name from the path") << QByteArray(R"({"entries":[{"relativePath":"x/y/z.ts","name":""}]})") << true;
    QTest::newRow("unknown type") << QByteArray(R"({"entries":[{"type":"folder"},{"type":"share"},{"type":"?"}]})") << true;
    QTest::newRow("lowest integer") << QByteArray(R"({"freeBytes":-9223372036854775808})") << true;

    // The general way takes all of these.
    QTest::newRow("number as text") << QByteArray(R"({"freeBytes":"12"})") << false;
    QTest::newRow("fraction") << QByteArray(R"({"entries":[{"size":1.5}]})") << false;
    QTest::newRow("exponent") << QByteArray(R"({"entries":[{"size":1e3}]})") << false;
    QTest::newRow("beyond 64 bits") << QByteArray(R"({"freeBytes":9223372036854775808})") << false;
    QTest::newRow("unknown key") << QByteArray(R"({"entries":[],"extra":1})") << false;
    QTest::newRow("repeated key") << QByteArray(R"({"ok":true,"ok":false})") << false;
    QTest::newRow("repeated entry key") << QByteArray(R"({"entries":[{"name":"a","name":"b"}]})") << false;
    QTest::newRow("string where a bool goes") << QByteArray(R"({"ok":"true"})") << false;
    QTest::newRow("null") << QByteArray(R"({"requestId":null})") << false;
    QTest::newRow("surrogate escape") << QByteArray(R"({"requestId":"\ud83d\udcfa"})") << false;
    QTest::newRow("nul escape") << QByteArray(R"({"requestId":"a\u0000b"})") << true;
    QTest::newRow("entry not an object") << QByteArray(R"({"entries":[1]})") << false;
    QTest::newRow("garbage after") << QByteArray(R"({} x)") << false;
    QTest::newRow("cut short") << QByteArray(R"({"entries":[{"name":"a")") << false;
    QTest::newRow("bad utf-8") << QByteArray("{\"requestId\":\"\xc3\x28\"}") << false;
    QTest::newRow("overlong utf-8") << QByteArray("{\"requestId\":\"\xc0\xaf\"}") << false;
    QTest::newRow("encoded surrogate") << QByteArray("{\"requestId\":\"\xed\xa0\x80\"}") << false;
    QTest::newRow("raw control character") << QByteArray("{\"requestId\":\"a\x01\"}") << false;
    QTest::newRow("leading zero") << QByteArray(R"({"freeBytes":012})") << false;
    QTest::newRow("array at the top") << QByteArray(R"([])") << false;
}

// The direct reader gives what the document and the object reader give,
// or leaves the text to them.
void TestLanDirectoryListJson::directReaderMatchesDocument()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, taken);
    LanDirectoryListResult direct;
    direct.requestId = QStringLiteral("untouched");
    const bool took = LanDirectoryListJson::parse(text, &direct);
    QCOMPARE(took, taken);
    if (!took) {
        QCOMPARE(direct.requestId, QStringLiteral("untouched"));
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const LanDirectoryListResult general = LanDirectoryListJson::fromObject(document.object());
    QCOMPARE(landirectorylistjsonDump(direct), landirectorylistjsonDump(general));
}

PELMORA_TEST_MAIN(TestLanDirectoryListJson)
#include "tst_landirectorylistjson.moc"
