#include "TestSupport.h"

#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeTextBuilder.h"

#include <QSignalSpy>

namespace {
MarqueeMessage mmmMessage(const QString &key, int priority, bool sticky = false, int durationMs = 7000,
                          const QString &text = QString())
{
    MarqueeMessage m;
    m.key = key;
    m.line1 = text.isEmpty() ? key : text;
    m.priority = priority;
    m.sticky = sticky;
    m.durationMs = durationMs;
    return m;
}

struct MmmStep
{
    QString key;
    int priority = 40;
    bool sticky = false;
    qint64 at = 0;
};
} // namespace
Q_DECLARE_METATYPE(QList<MmmStep>)

class TestMarqueeMessageManager : public QObject
{
    Q_OBJECT
private slots:
    void selection_data();
    void selection();
    void expiry_data();
    void expiry();
    void changeReport_data();
    void changeReport();
    void idleAndClears();
    void timerRunsOnlyWhileSomethingCanExpire();
};

void TestMarqueeMessageManager::selection_data()
{
    QTest::addColumn<QList<MmmStep>>("steps");
    QTest::addColumn<QString>("current");
    QTest::newRow("first upsert beats idle even below its priority") << QList<MmmStep>{{QStringLiteral("a"), 5, false, 10}} << "a";
    QTest::newRow("higher priority wins") << QList<MmmStep>{{QStringLiteral("a"), 60, false, 10}, {QStringLiteral("b"), 40, false, 20}} << "a";
    QTest::newRow("equal priority: newer wins") << QList<MmmStep>{{QStringLiteral("a"), 40, false, 10}, {QStringLiteral("b"), 40, false, 20}} << "b";
    QTest::newRow("equal priority: sticky wins though older")
        << QList<MmmStep>{{QStringLiteral("a"), 40, true, 10}, {QStringLiteral("b"), 40, false, 20}} << "a";
    QTest::newRow("higher non-sticky beats lower sticky")
        << QList<MmmStep>{{QStringLiteral("a"), 30, true, 10}, {QStringLiteral("b"), 80, false, 20}} << "b";
    QTest::newRow("re-upsert renews the time") << QList<MmmStep>{{QStringLiteral("a"), 40, false, 10}, {QStringLiteral("b"), 40, false, 20},
                                                                 {QStringLiteral("a"), 40, false, 30}}
                                               << "a";
    QTest::newRow("empty key ignored") << QList<MmmStep>{{QStringLiteral(""), 99, false, 10}} << "idle";
}

void TestMarqueeMessageManager::selection()
{
    QFETCH(QList<MmmStep>, steps);
    QFETCH(QString, current);
    MarqueeMessageManager manager;
    for (const MmmStep &s : steps)
        manager.upsert(mmmMessage(s.key, s.priority, s.sticky), s.at);
    QCOMPARE(manager.current().key, current);
}

void TestMarqueeMessageManager::expiry_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<bool>("sticky");
    QTest::addColumn<qint64>("renewAt"); // -1: no renewal
    QTest::addColumn<qint64>("checkAt");
    QTest::addColumn<bool>("stillThere");
    QTest::newRow("before expiry") << 7000 << false << qint64(-1) << qint64(1000 + 6999) << true;
    QTest::newRow("at expiry") << 7000 << false << qint64(-1) << qint64(1000 + 7000) << false;
    QTest::newRow("renewed pushes expiry") << 7000 << false << qint64(5000) << qint64(1000 + 7000) << true;
    QTest::newRow("renewed then due") << 7000 << false << qint64(5000) << qint64(12000) << false;
    QTest::newRow("sticky never expires") << 7000 << true << qint64(-1) << qint64(10'000'000) << true;
    QTest::newRow("duration 0 never expires") << 0 << false << qint64(-1) << qint64(10'000'000) << true;
}

void TestMarqueeMessageManager::expiry()
{
    QFETCH(int, durationMs);
    QFETCH(bool, sticky);
    QFETCH(qint64, renewAt);
    QFETCH(qint64, checkAt);
    QFETCH(bool, stillThere);
    MarqueeMessageManager manager;
    manager.upsert(mmmMessage(QStringLiteral("sticky"), 10, true, 0), 500);
    manager.upsert(mmmMessage(QStringLiteral("toast"), 80, sticky, durationMs), 1000);
    if (renewAt >= 0)
        manager.upsert(mmmMessage(QStringLiteral("toast"), 80, sticky, durationMs), renewAt);
    QSignalSpy changed(&manager, &MarqueeMessageManager::currentChanged);
    manager.expireDue(checkAt);
    QCOMPARE(manager.hasKey(QStringLiteral("toast")), stillThere);
    QCOMPARE(manager.current().key, stillThere ? QStringLiteral("toast") : QStringLiteral("sticky"));
    QCOMPARE(changed.count(), stillThere ? 0 : 1);
}

void TestMarqueeMessageManager::changeReport_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("emits");
    QTest::newRow("same content") << "none" << false;
    QTest::newRow("duration only") << "duration" << false;
    QTest::newRow("scroll identity only") << "identity" << true;
    QTest::newRow("one span's role only") << "role" << true;
    QTest::newRow("text") << "text" << true;
    QTest::newRow("type") << "type" << true;
}

void TestMarqueeMessageManager::changeReport()
{
    QFETCH(QString, change);
    QFETCH(bool, emits);
    MarqueeMessageManager manager;
    MarqueeMessage m = mmmMessage(QStringLiteral("transfer.local"), 60, false, 7000, QStringLiteral("3 / 10"));
    m.richLine1 = marqueeRichWithOptionalNumbers(m.line1);
    m.scrollIdentity = QStringLiteral("id1");
    manager.upsert(m, 100);
    QSignalSpy changed(&manager, &MarqueeMessageManager::currentChanged);
    if (change == QLatin1String("duration"))
        m.durationMs = 9000;
    else if (change == QLatin1String("identity"))
        m.scrollIdentity = QStringLiteral("id2");
    else if (change == QLatin1String("role"))
        m.richLine1.spans.first().role = MarqueeSpanRole::Plain;
    else if (change == QLatin1String("text"))
        m.line1 = QStringLiteral("4 / 10");
    else if (change == QLatin1String("type"))
        m.type = MarqueeMessageType::Warning;
    manager.upsert(m, 200);
    QCOMPARE(changed.count(), emits ? 1 : 0);
}

void TestMarqueeMessageManager::idleAndClears()
{
    MarqueeMessageManager manager;
    QCOMPARE(manager.current().key, QStringLiteral("idle"));
    QCOMPARE(manager.current().line1, QStringLiteral("Pelmora"));

    MarqueeMessage idle;
    idle.key = QStringLiteral("mine");
    idle.priority = 90;
    idle.sticky = false;
    idle.durationMs = 100;
    idle.type = MarqueeMessageType::Error;
    idle.line1 = QStringLiteral("Pelmora　待機中");
    QSignalSpy changed(&manager, &MarqueeMessageManager::currentChanged);
    manager.setIdle(idle);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.current().key, QStringLiteral("mine"));
    QCOMPARE(manager.current().priority, 10);
    QVERIFY(manager.current().sticky);
    QCOMPARE(manager.current().durationMs, 0);
    QCOMPARE(manager.current().type, MarqueeMessageType::Idle);
    idle.key.clear();
    manager.setIdle(idle);
    QCOMPARE(manager.idleMessage().key, QStringLiteral("idle"));

    for (const char *key : {"lan.activity", "lan.activity.peer1", "lan.connection", "watch.notify"})
        manager.upsert(mmmMessage(QString::fromLatin1(key), 40), 10);
    changed.clear();
    manager.clearPrefix(QString());
    QCOMPARE(manager.activeCount(), 4);
    manager.clearPrefix(QStringLiteral("lan.activity"));
    QCOMPARE(manager.activeCount(), 2);
    QVERIFY(manager.hasKey(QStringLiteral("lan.connection")));
    changed.clear();
    manager.clearKey(QStringLiteral("not.there"));
    QCOMPARE(changed.count(), 0);

    manager.upsert(mmmMessage(QStringLiteral("sticky"), 20, true), 20);
    manager.clearAllTransient();
    QCOMPARE(manager.activeCount(), 1);
    QCOMPARE(manager.current().key, QStringLiteral("sticky"));
    changed.clear();
    manager.clearKey(QStringLiteral("sticky"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.current().key, QStringLiteral("idle"));
}

void TestMarqueeMessageManager::timerRunsOnlyWhileSomethingCanExpire()
{
    MarqueeMessageManager manager;
    QVERIFY(!manager.isExpiryTimerActive());
    manager.upsert(mmmMessage(QStringLiteral("sticky"), 40, true), 10);
    QVERIFY(!manager.isExpiryTimerActive());
    manager.upsert(mmmMessage(QStringLiteral("forever"), 40, false, 0), 10);
    QVERIFY(!manager.isExpiryTimerActive());
    manager.upsert(mmmMessage(QStringLiteral("toast"), 40, false, 100), -1);
    QVERIFY(manager.isExpiryTimerActive());
    // The real timer removes it on the monotonic clock.
    QTRY_VERIFY_WITH_TIMEOUT(!manager.hasKey(QStringLiteral("toast")), 3000);
    QVERIFY(!manager.isExpiryTimerActive());
    manager.upsert(mmmMessage(QStringLiteral("toast"), 40, false, 100), 10);
    QVERIFY(manager.isExpiryTimerActive());
    manager.clearKey(QStringLiteral("toast"));
    QVERIFY(!manager.isExpiryTimerActive());
}

PELMORA_TEST_MAIN(TestMarqueeMessageManager)
#include "tst_marqueemessagemanager.moc"
