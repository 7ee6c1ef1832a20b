#include "TestSupport.h"

#include "lan/protocol/LanLogFile.h"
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
    void claimsCountedPerId_data();
    void claimsCountedPerId();
    void lineStaysBounded();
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
    QTest::newRow("an address never known is named, not left empty")
        << QStringList { QStringLiteral(" connection-limit"), QStringLiteral(" connection-limit") }
        << QStringLiteral("[LAN] strangers ended=2 intervalMs=10000 reasons=connection-limit:2 addresses=1 top=unknown:2");
    QTest::newRow("an IPv4 peer on a dual-stack socket is named as plain IPv4")
        << QStringList { QStringLiteral("::ffff:192.168.1.5") }
        << QStringLiteral("[LAN] strangers ended=1 intervalMs=10000 reasons=closed:1 addresses=1 top=192.168.1.5:1");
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

void TestLanStrangerTally::claimsCountedPerId_data()
{
    QTest::addColumn<QStringList>("claims"); // "id address"
    QTest::addColumn<QString>("expected");
    QTest::newRow("one id from two addresses")
        << QStringList { QStringLiteral("pc-a 127.0.0.10"), QStringLiteral("pc-a 127.0.0.11"),
                         QStringLiteral("pc-a 127.0.0.10") }
        << QStringLiteral("events=3 intervalMs=10000 events=Auth failed:3 addresses=2 top=127.0.0.10:2,127.0.0.11:1 "
                          "claimed=pc-a:3 from 2 addresses");
    QTest::newRow("two ids, the most claimed first")
        << QStringList { QStringLiteral("pc-b 127.0.0.10"), QStringLiteral("pc-a 127.0.0.11"),
                         QStringLiteral("pc-a 127.0.0.12") }
        << QStringLiteral("events=3 intervalMs=10000 events=Auth failed:3 addresses=3 "
                          "top=127.0.0.10:1,127.0.0.11:1,127.0.0.12:1 "
                          "claimed=pc-a:2 from 2 addresses,pc-b:1 from 1 addresses");
}

// Events under a paired PC's id that got no line of their own stay
// visible in the interval's line: which id, how often, from how many
// addresses.
void TestLanStrangerTally::claimsCountedPerId()
{
    QFETCH(QStringList, claims);
    QFETCH(QString, expected);
    LanStrangerTally tally;
    for (const QString &claim : claims)
        tally.noteClaim(claim.section(QLatin1Char(' '), 0, 0), claim.section(QLatin1Char(' '), 1),
                        QStringLiteral("Auth failed"));
    QCOMPARE(tally.takeCounts(QStringLiteral("events"), QStringLiteral("events"), 10000), expected);
    QVERIFY(tally.isEmpty());
}

// However many addresses, reasons and claimed ids, and however long and
// odd their texts, the line stays within its bound; what it cannot name is
// still counted.
void TestLanStrangerTally::lineStaysBounded()
{
    LanStrangerTally tally;
    const QString oddText = QString(300, QChar(0x2028)) + QStringLiteral("\
書斎");
    for (int i = 0; i < LanStrangerTally::MaxClaimedIds + 20; ++i) {
        for (int a = 0; a < LanStrangerTally::MaxAddresses + 10; ++a)
            tally.noteClaim(QString::number(i) + oddText,
                            QStringLiteral("fe80:1234:5678:9abc:def0:1234:5678:%1%%2").arg(a, 4, 16, QLatin1Char('0')).arg(oddText),
                            QString::number(a % (LanStrangerTally::MaxReasons + 8)) + oddText);
    }
    const qint64 noted = tally.total();
    const QString line = tally.takeCounts(QStringLiteral("count"), QStringLiteral("events"), 10000);
    const qsizetype written = LanLogFile::escapeControlCharacters(line).toUtf8().size();
    QVERIFY2(written <= LanStrangerTally::MaxCountsBytes, qPrintable(QString::number(written)));
    QVERIFY2(line.startsWith(QStringLiteral("count=%1 ").arg(noted)), qPrintable(line.left(80)));
    QVERIFY2(line.contains(QStringLiteral("for further ids)")), qPrintable(line.right(120)));
    QVERIFY(!line.contains(QLatin1Char('\n')));
}

void TestLanStrangerTally::nothingNotedWritesNothing()
{
    LanStrangerTally tally;
    QVERIFY(tally.isEmpty());
    QCOMPARE(tally.takeSummary(10000), QString());
}

PELMORA_TEST_MAIN(TestLanStrangerTally)
#include "tst_lanstrangertally.moc"
