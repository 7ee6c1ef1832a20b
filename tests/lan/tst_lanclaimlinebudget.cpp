#include "TestSupport.h"

#include "lan/service/LanClaimLineBudget.h"

// The lines of their own that claims on paired ids get per summary
// interval: a few per id, a few overall however many ids are claimed,
// within a byte budget, and all of it again in the next interval.
class TestLanClaimLineBudget : public QObject
{
    Q_OBJECT
private slots:
    void linesTaken_data();
    void linesTaken();
    void nextIntervalStartsAgain();
};

void TestLanClaimLineBudget::linesTaken_data()
{
    QTest::addColumn<QString>("ids"); // a line for each letter's id, in this order
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<QString>("taken"); // per line: 1 written, 0 counted
    QTest::newRow("a few per id") << "aaaa" << 100 << "1100";
    QTest::newRow("a few overall, however many ids") << "abcdef" << 100 << "111100";
    QTest::newRow("an id at its limit leaves room for others") << "aaabbb" << 100 << "110110";
    QTest::newRow("long lines stop at the byte budget")
        << "abc" << int(LanClaimLineBudget::BytesPerInterval / 2) << "110";
    QTest::newRow("a line larger than the budget is counted")
        << "a" << int(LanClaimLineBudget::BytesPerInterval + 1) << "0";
}

void TestLanClaimLineBudget::linesTaken()
{
    QFETCH(QString, ids);
    QFETCH(int, lineBytes);
    QFETCH(QString, taken);
    LanClaimLineBudget budget;
    QString got;
    for (const QChar id : ids)
        got += budget.take(QString(id), lineBytes) ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(got, taken);
}

void TestLanClaimLineBudget::nextIntervalStartsAgain()
{
    LanClaimLineBudget budget;
    for (int i = 0; i < LanClaimLineBudget::LinesPerInterval; ++i)
        QVERIFY(budget.take(QString::number(i), 10));
    QVERIFY(!budget.take(QStringLiteral("late"), 10));
    budget.reset();
    QVERIFY(budget.take(QStringLiteral("late"), 10));
}

PELMORA_TEST_MAIN(TestLanClaimLineBudget)
#include "tst_lanclaimlinebudget.moc"
