#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "lan/protocol/LanTransferHistory.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
LanTransferHistoryEntry lanHistoryEntry(int n)
{
    LanTransferHistoryEntry e;
    e.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).addSecs(n);
    e.peerDeviceId = QStringLiteral("dev-%1").arg(n);
    e.peerName = QStringLiteral("PC %1").arg(n);
    e.direction = TransferDirection::Receive;
    e.itemCount = n;
    e.completedFiles = n;
    e.bytes = qint64(n) * 1000;
    e.success = true;
    return e;
}
} // namespace

// history.json: load, append, capacity and the summary line.
class TestLanTransferHistory : public QObject
{
    Q_OBJECT
private slots:
    void init() { PelmoraTest::useFreshDataRoot(QStringLiteral("lanhistory-%1").arg(QLatin1String(QTest::currentTestFunction()))); }
    void appendKeepsFiftyNewestFirst();
    void roundTrip();
    void tolerantReading_data();
    void tolerantReading();
    void damagedFileIsReplaced();
    void summary_data();
    void summary();
};

void TestLanTransferHistory::appendKeepsFiftyNewestFirst()
{
    for (int i = 1; i <= 52; ++i)
        LanTransferHistory::append(lanHistoryEntry(i));
    const QList<LanTransferHistoryEntry> all = LanTransferHistory::load(100);
    QCOMPARE(all.size(), 50);
    QCOMPARE(all.first().itemCount, 52);
    QCOMPARE(all.last().itemCount, 3);
    const QList<LanTransferHistoryEntry> some = LanTransferHistory::load(30);
    QCOMPARE(some.size(), 30);
    QCOMPARE(some.last().itemCount, 23);
    QVERIFY(LanTransferHistory::load(0).isEmpty());
    QVERIFY(LanTransferHistory::filePath().endsWith(QStringLiteral("/network/history.json")));
}

void TestLanTransferHistory::roundTrip()
{
    LanTransferHistoryEntry e = lanHistoryEntry(7);
    e.direction = TransferDirection::None;
    e.skippedFiles = 2;
    e.skippedExpectedBytes = 9007199254740993LL;
    e.sampleName = QStringLiteral("a.ts");
    e.outcomeReason = QStringLiteral("done");
    LanTransferHistory::append(e);
    const JsonFileIO::LoadResult raw = JsonFileIO::load(LanTransferHistory::filePath(), JsonFileIO::Root::Array);
    QVERIFY(raw.ok());
    const QJsonObject o = raw.array().at(0).toObject();
    QCOMPARE(o.size(), 12);
    QCOMPARE(o.value(QStringLiteral("direction")).toString(), QStringLiteral("send"));
    QVERIFY(o.value(QStringLiteral("timestamp")).toString().endsWith(QLatin1Char('Z')));
    const LanTransferHistoryEntry back = LanTransferHistory::load(1).at(0);
    QCOMPARE(back.direction, TransferDirection::Send);
    QCOMPARE(back.timestamp, e.timestamp);
    QCOMPARE(back.skippedExpectedBytes, e.skippedExpectedBytes);
    QCOMPARE(back.sampleName, e.sampleName);
    QCOMPARE(back.outcomeReason, e.outcomeReason);
    QCOMPARE(back.skippedFiles, 2);
    QVERIFY(back.success);
}

void TestLanTransferHistory::tolerantReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("direction");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("itemCount");
    QTest::newRow("capital R reads as send") << QByteArray("[{\"direction\":\"Receive\"}]") << 1 << qint64(0) << 0;
    QTest::newRow("remote operation") << QByteArray("[{\"direction\":\"remoteOp\"}]") << 3 << qint64(0) << 0;
    QTest::newRow("bytes as text, count as text")
        << QByteArray("[{\"bytes\":\"1024\",\"itemCount\":\"5\"}]") << 1 << qint64(1024) << 0;
    QTest::newRow("fractional count") << QByteArray("[{\"itemCount\":2.5}]") << 1 << qint64(0) << 0;
    QTest::newRow("element not an object") << QByteArray("[7]") << 1 << qint64(0) << 0;
}

void TestLanTransferHistory::tolerantReading()
{
    QFETCH(QByteArray, json);
    QFETCH(int, direction);
    QFETCH(qint64, bytes);
    QFETCH(int, itemCount);
    QVERIFY(PelmoraTest::writeFile(LanTransferHistory::filePath(), json));
    const QList<LanTransferHistoryEntry> entries = LanTransferHistory::load(5);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(int(entries.at(0).direction), direction);
    QCOMPARE(entries.at(0).bytes, bytes);
    QCOMPARE(entries.at(0).itemCount, itemCount);
    QVERIFY(!entries.at(0).timestamp.isValid());
}

void TestLanTransferHistory::damagedFileIsReplaced()
{
    QVERIFY(PelmoraTest::writeFile(LanTransferHistory::filePath(), "{\"not\":\"an array\"}"));
    QVERIFY(LanTransferHistory::load(10).isEmpty());
    LanTransferHistory::append(lanHistoryEntry(1));
    QCOMPARE(LanTransferHistory::load(10).size(), 1);
    QVERIFY(PelmoraTest::writeFile(LanTransferHistory::filePath(), "garbage"));
    QVERIFY(LanTransferHistory::load(10).isEmpty());
    LanTransferHistory::append(lanHistoryEntry(2));
    QCOMPARE(LanTransferHistory::load(10).size(), 1);
}

void TestLanTransferHistory::summary_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("summary");
    const QDateTime utc(QDate(2026, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    const QString local = utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QTest::newRow("named peer")
        << QByteArray("[{\"timestamp\":\"2026-05-06T07:08:09Z\",\"peerName\":\" 書斎 \",\"peerDeviceId\":\"d\","
                      "\"direction\":\"receive\",\"itemCount\":3,\"bytes\":99,\"skippedFiles\":1,\"success\":true,"
                      "\"outcomeReason\":\"ok\"}]")
        << local + QStringLiteral(" 書斎 受信 3ファイル 転送99 スキップ1 成功 ok");
    QTest::newRow("nameless peer, no reason")
        << QByteArray("[{\"timestamp\":\"2026-05-06T07:08:09Z\",\"peerName\":\"  \",\"peerDeviceId\":\"%1\","
                      "\"direction\":\"remoteOp\"}]")
        << local + QStringLiteral(" %1 リモート操作 0ファイル 転送0 スキップ0 失敗 ");
}

void TestLanTransferHistory::summary()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, summary);
    QVERIFY(PelmoraTest::writeFile(LanTransferHistory::filePath(), json));
    QCOMPARE(lanTransferHistorySummary(LanTransferHistory::load(1).at(0)), summary);
    QCOMPARE(lanTransferHistoryDirectionLabel(TransferDirection::None), QStringLiteral("-"));
    QCOMPARE(lanTransferHistoryDirectionLabel(TransferDirection(9)), QStringLiteral("-"));
}

PELMORA_TEST_MAIN(TestLanTransferHistory)
#include "tst_lantransferhistory.moc"
