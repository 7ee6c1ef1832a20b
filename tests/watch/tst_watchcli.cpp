#include "TestSupport.h"

#include "watch/WatchCli.h"

class TestWatchCli : public QObject
{
    Q_OBJECT
private slots:
    void recognisesEventArguments_data();
    void recognisesEventArguments();
};

void TestWatchCli::recognisesEventArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("helper");
    QTest::newRow("none") << QStringList{QStringLiteral("pelmora")} << false;
    QTest::newRow("recording event") << QStringList{QStringLiteral("pelmora"), QStringLiteral("--recording-event")} << true;
    QTest::newRow("watch event later") << QStringList{QStringLiteral("pelmora"), QStringLiteral("--perf"), QStringLiteral("--watch-event")} << true;
    QTest::newRow("as the executable name") << QStringList{QStringLiteral("--watch-event")} << true;
    QTest::newRow("wrong case") << QStringList{QStringLiteral("pelmora"), QStringLiteral("--Recording-Event")} << false;
    QTest::newRow("part of an argument") << QStringList{QStringLiteral("pelmora"), QStringLiteral("--recording-event=x")} << false;
}

void TestWatchCli::recognisesEventArguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, helper);
    QCOMPARE(WatchCli::hasRecordingEventArgs(args), helper);
}

PELMORA_TEST_MAIN(TestWatchCli)
#include "tst_watchcli.moc"
