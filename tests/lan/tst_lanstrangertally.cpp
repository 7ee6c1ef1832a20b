#include "TestSupport.h"

#include "lan/service/LanStrangerTally.h"

// The count of connections that ended without proving anything: one line
// per interval with the reasons and the busiest addresses, bounded however
// many addresses there are, and a fresh count after each line.
class TestLanStrangerTally : public QObject
{
    Q_OBJECT
private slots:
    void summaryLine_data();
    void summaryLine();
    void addressesStayBounded();
    void nothingNotedWritesNothing();
};

void TestLanStrangerTally::summaryLine_data()
{
    QTest::addColumn<QStringList>("notes"); // "address reason" (no reason: closed by the peer)
    QTest::addColumn<QString>("expected");
    QTest::newRow("one stranger closed by its peer")
        << QStringList { QStringLiteral("127.0.0.10") }
        << QStringLiteral("[LAN] strangers ended=1 intervalMs=10000 reasons=closed:1 addresses=1 top=127.0.0.10:1");
    QTest::newRow("reasons counted apart, busiest address first")
        << QStringList { QStringLiteral("127.0.0.11 connection-limit"), QStringLiteral("127.0.0.10 connection-limit"),
                         QStringLiteral("127.0.0.11 per-address-limit"), QStringLiteral("127.0.0.11"),
                         QStringLiteral("::1 hello-deadline") }
        << QStringLiteral("[LAN] strangers ended=5 intervalMs=10000 "
                          "reasons=closed:1,connection-limit:2,hello-deadline:1,per-address-limit:1 addresses=3 "
                          "top=127.0.0.11:3,127.0.0.10:1,::1:1");
    QTest::newRow("an address with a line feed cannot start a line")
        << QStringList { QStringLiteral("a\nb") }
        << QStringLiteral("[LAN] strangers ended=1 intervalMs=10000 reasons=closed:1 addresses=1 top=a\\nb:1");
}

void TestLanStrangerTally::summaryLine()
{
    QFETCH(QStringList, notes);
    QFETCH(QString, expected);
    LanStrangerTally tally;
    for (const QString &note : notes)
        tally.note(note.section(QLatin1Char(' '), 0, 0), note.section(QLatin1Char(' '), 1));
    QCOMPARE(tally.total(), qint64(notes.size()));
    QCOMPARE(tally.takeSummary(10000), expected);
    QVERIFY(tally.isEmpty());
    QCOMPARE(tally.takeSummary(10000), QString());
}

// Strangers from ever new addresses (IPv6 makes them cheap) are counted,
// but only so many addresses are kept; the line names the busiest few.
void TestLanStrangerTally::addressesStayBounded()
{
    LanStrangerTally tally;
    const int addresses = LanStrangerTally::MaxAddresses + 100;
    for (int i = 0; i < addresses; ++i)
        tally.note(QStringLiteral("fd00::%1").arg(i, 0, 16), QStringLiteral("connection-limit"));
    for (int i = 0; i < 5; ++i)
        tally.note(QStringLiteral("fd00::7"), QStringLiteral("connection-limit"));
    QCOMPARE(tally.total(), qint64(addresses + 5));
    const QString line = tally.takeSummary(1000);
    QVERIFY2(line.contains(QStringLiteral("addresses=%1+ (100 connections from further addresses)")
                               .arg(LanStrangerTally::MaxAddresses)),
             qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("top=fd00::7:6,")), qPrintable(line));
    QCOMPARE(line.count(QLatin1Char(',')), LanStrangerTally::NamedAddresses - 1);
}

void TestLanStrangerTally::nothingNotedWritesNothing()
{
    LanStrangerTally tally;
    QVERIFY(tally.isEmpty());
    QCOMPARE(tally.takeSummary(10000), QString());
}

PELMORA_TEST_MAIN(TestLanStrangerTally)
#include "tst_lanstrangertally.moc"
