#include "TestSupport.h"

#include "watch/WatchTurnOrder.h"

using namespace Qt::StringLiterals;

// Whose ready recordings go next: the profile whose oldest ready recording
// has waited longest, a profile's recordings counting only from its own
// last turn, ties by store order.
class TestWatchTurnOrder : public QObject
{
    Q_OBJECT
private slots:
    void order_data();
    void order();
    void pathsKeepTheirFirstReadyTime();
};

namespace {

// One step of a scenario: at `at` ms, the ready paths of each profile
// ("a:x a:y b:z"), then what happens: "run:a" (a's run starts, a must be
// first in the order), "end:a" (a's run ends) or nothing.
struct TurnStep
{
    qint64 at;
    QString ready;
    QString event; // what happens
};

QHash<QString, QStringList> readyOf(const QString &text)
{
    QHash<QString, QStringList> ready;
    for (const QString &entry : text.split(u' ', Qt::SkipEmptyParts))
        ready[entry.section(u':', 0, 0)].append(entry);
    return ready;
}

} // namespace

Q_DECLARE_METATYPE(QList<TurnStep>)

void TestWatchTurnOrder::order_data()
{
    QTest::addColumn<QList<TurnStep>>("steps");
    QTest::addColumn<QStringList>("expected"); // the order after the last step

    QTest::newRow("nothing ready") << QList<TurnStep>{{0, u""_s, u""_s}} << QStringList{};
    QTest::newRow("ties go by store order") << QList<TurnStep>{{0, u"a:1 b:1"_s, u""_s}}
                                            << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("the older recording first, whatever the store order")
        << QList<TurnStep>{{0, u"b:1"_s, u""_s}, {10, u"a:1 b:1"_s, u""_s}} << QStringList{u"b"_s, u"a"_s};
    // a always has recordings ready; b's became ready during a's run: b
    // goes before a's next run even though a's came first.
    QTest::newRow("an always ready profile lets the later one go next")
        << QList<TurnStep>{{0, u"a:1"_s, u"run:a"_s}, {5, u"a:2"_s, u""_s}, {6, u"a:2 b:1"_s, u""_s},
                           {20, u"a:2 b:1"_s, u"end:a"_s}}
        << QStringList{u"b"_s, u"a"_s};
    // Three profiles that always have recordings ready take turns.
    QTest::newRow("profiles that are always ready take turns")
        << QList<TurnStep>{{0, u"a:1 b:1 c:1"_s, u"run:a"_s}, {1, u"a:2 b:1 c:1"_s, u""_s},
                           {10, u"a:2 b:1 c:1"_s, u"end:a"_s}, {10, u"a:2 b:1 c:1"_s, u"run:b"_s},
                           {11, u"a:2 b:2 c:1"_s, u""_s}, {20, u"a:2 b:2 c:1"_s, u"end:b"_s},
                           {20, u"a:2 b:2 c:1"_s, u"run:c"_s}, {21, u"a:2 b:2 c:2"_s, u""_s},
                           {30, u"a:2 b:2 c:2"_s, u"end:c"_s}}
        << QStringList{u"a"_s, u"b"_s, u"c"_s};
}

void TestWatchTurnOrder::order()
{
    QFETCH(QList<TurnStep>, steps);
    QFETCH(QStringList, expected);
    WatchTurnOrder turns;
    const QStringList storeOrder{u"a"_s, u"b"_s, u"c"_s};
    for (const TurnStep &step : steps) {
        turns.noteReady(readyOf(step.ready), step.at);
        const QString profile = step.event.section(u':', 1);
        if (step.event.startsWith(u"run:"_s))
            QCOMPARE(turns.order(storeOrder).value(0), profile);
        if (!profile.isEmpty())
            turns.served(profile, step.at);
    }
    QCOMPARE(turns.order(storeOrder), expected);
}

void TestWatchTurnOrder::pathsKeepTheirFirstReadyTime()
{
    WatchTurnOrder turns;
    turns.noteReady({{u"a"_s, {u"/w/a1"_s}}}, 100);
    turns.noteReady({{u"a"_s, {u"/w/a1"_s, u"/w/a2"_s}}}, 200);
    QCOMPARE(turns.waitingSince(u"a"_s), 100);
    // Taken into a run and gone: the next one counts from its own time.
    turns.noteReady({{u"a"_s, {u"/w/a2"_s}}}, 300);
    QCOMPARE(turns.waitingSince(u"a"_s), 200);
    turns.noteReady({}, 400);
    QCOMPARE(turns.waitingSince(u"a"_s), -1);
    // A path back after a while counts from then.
    turns.noteReady({{u"a"_s, {u"/w/a1"_s}}}, 500);
    QCOMPARE(turns.waitingSince(u"a"_s), 500);
}

PELMORA_TEST_MAIN(TestWatchTurnOrder)
#include "tst_watchturnorder.moc"
