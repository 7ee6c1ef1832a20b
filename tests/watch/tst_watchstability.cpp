#include "TestSupport.h"

#include "watch/WatchStability.h"

// The verdict over sequences of samples. Each row is a run of observations
// of one file, fed as the watch service feeds them: the stored sample, the
// stored hit count, and as the time of the last change the observation time
// when the sample differs from the stored one.
using namespace Qt::StringLiterals;

class TestWatchStability : public QObject
{
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void exactlyOneFlag_data();
    void exactlyOneFlag();
};

namespace {

struct Observation
{
    qint64 atSeconds;
    qint64 size;
    qint64 mtimeMs;
};

// "R" ready, "S" waiting for samples, "I" waiting for idle, "E" empty; then
// the hit count.
QString verdictText(const WatchStabilityVerdict &v)
{
    const char *flag = v.ready ? "R" : v.waitingSamples ? "S" : v.waitingIdle ? "I" : v.empty ? "E" : "?";
    return QStringLiteral("%1%2").arg(QLatin1String(flag)).arg(v.stableHits);
}

QList<Observation> growingThenSteady(int steadySamples, int intervalSeconds)
{
    // Growth before time 0, the last growth seen at 0, then unchanged.
    QList<Observation> list{{-60, 100, 1000}, {-30, 200, 2000}, {0, 300, 3000}};
    for (int i = 1; i <= steadySamples; ++i)
        list.append({qint64(i) * intervalSeconds, 300, 3000});
    return list;
}

} // namespace

void TestWatchStability::sequences_data()
{
    QTest::addColumn<QList<Observation>>("observations");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<int>("sampleCount");
    QTest::addColumn<QStringList>("verdicts");

    QStringList defaults{u"S1"_s, u"S1"_s, u"S1"_s};
    for (int h = 2; h <= 10; ++h)
        defaults << QStringLiteral("I%1").arg(h);
    defaults << u"R11"_s;
    QTest::newRow("defaults: idle 300 s, 3 samples every 30 s") << growingThenSteady(10, 30) << 300 << 3 << defaults;

    QTest::newRow("idle 0, 3 samples") << growingThenSteady(2, 30) << 0 << 3 << QStringList{u"S1"_s, u"S1"_s, u"S1"_s, u"S2"_s, u"R3"_s};
    QTest::newRow("idle 0, 1 sample") << growingThenSteady(1, 30) << 0 << 1 << QStringList{u"S1"_s, u"S1"_s, u"S1"_s, u"R2"_s};
    QTest::newRow("sample count 0 counts as 1") << growingThenSteady(1, 30) << 0 << 0
                                                << QStringList{u"S1"_s, u"S1"_s, u"S1"_s, u"R2"_s};
    QTest::newRow("negative idle counts as 0") << growingThenSteady(1, 30) << -5 << 1
                                               << QStringList{u"S1"_s, u"S1"_s, u"S1"_s, u"R2"_s};
    QTest::newRow("idle test before count test") << growingThenSteady(4, 30) << 90 << 2
                                                 << QStringList{u"S1"_s, u"S1"_s, u"S1"_s, u"I2"_s, u"I3"_s, u"R4"_s, u"R5"_s};

    QList<Observation> touched{{0, 500, 1000}, {30, 500, 1000}, {60, 500, 9000}, {90, 500, 9000}};
    QTest::newRow("time change alone restarts the run") << touched << 0 << 2 << QStringList{u"S1"_s, u"R2"_s, u"S1"_s, u"R2"_s};

    QList<Observation> emptied{{0, 500, 1000}, {30, 500, 1000}, {60, 0, 1000}, {90, 0, 1000}, {120, 500, 1000}};
    QTest::newRow("empty whatever came before") << emptied << 0 << 5
                                                << QStringList{u"S1"_s, u"S2"_s, u"E0"_s, u"E0"_s, u"S1"_s};

    QList<Observation> negative{{0, -1, 0}};
    QTest::newRow("negative size is empty") << negative << 0 << 1 << QStringList{u"E0"_s};

    QList<Observation> shrinking{{0, 500, 1000}, {30, 400, 1000}, {60, 400, 1000}};
    QTest::newRow("shrinking counts as change") << shrinking << 0 << 2 << QStringList{u"S1"_s, u"S1"_s, u"R2"_s};

    // A multi-gigabyte recording: sizes past 32 bits.
    QList<Observation> large{{0, 6'000'000'000LL, 5}, {30, 6'000'000'000LL, 5}};
    QTest::newRow("sizes past 4 GiB") << large << 0 << 2 << QStringList{u"S1"_s, u"R2"_s};

    // A very long idle setting must not overflow into a negative product.
    QList<Observation> longIdle{{0, 10, 1}, {30, 10, 1}};
    QTest::newRow("idle beyond 2^31 ms") << longIdle << 3'000'000 << 1 << QStringList{u"S1"_s, u"I2"_s};
}

void TestWatchStability::sequences()
{
    QFETCH(QList<Observation>, observations);
    QFETCH(int, idleSeconds);
    QFETCH(int, sampleCount);
    QFETCH(QStringList, verdicts);

    const WatchStabilityConfig config{idleSeconds, 30, sampleCount};
    WatchStabilitySample stored; // not sampled yet
    int hits = 0;
    qint64 lastChangeMs = 0;
    QStringList got;
    for (const Observation &o : observations) {
        const qint64 nowMs = 1'700'000'000'000LL + o.atSeconds * 1000;
        const WatchStabilitySample current{o.size, o.mtimeMs};
        if (current.size != stored.size || current.mtimeMs != stored.mtimeMs)
            lastChangeMs = nowMs;
        const WatchStabilityVerdict v = watchEvaluateStability(stored, current, hits, nowMs, lastChangeMs, config);
        got << verdictText(v);
        stored = current;
        hits = v.stableHits;
    }
    QCOMPARE(got, verdicts);
}

void TestWatchStability::exactlyOneFlag_data()
{
    QTest::addColumn<qint64>("prevSize");
    QTest::addColumn<qint64>("curSize");
    QTest::addColumn<int>("hits");
    QTest::addColumn<qint64>("sinceChangeMs");
    QTest::newRow("empty") << qint64(5) << qint64(0) << 4 << qint64(0);
    QTest::newRow("changed") << qint64(5) << qint64(6) << 4 << qint64(0);
    QTest::newRow("idle") << qint64(6) << qint64(6) << 4 << qint64(10);
    QTest::newRow("samples") << qint64(6) << qint64(6) << 0 << qint64(1'000'000);
    QTest::newRow("ready") << qint64(6) << qint64(6) << 9 << qint64(1'000'000);
    QTest::newRow("negative stored hits") << qint64(6) << qint64(6) << -7 << qint64(1'000'000);
}

void TestWatchStability::exactlyOneFlag()
{
    QFETCH(qint64, prevSize);
    QFETCH(qint64, curSize);
    QFETCH(int, hits);
    QFETCH(qint64, sinceChangeMs);
    const WatchStabilityConfig config{300, 30, 3};
    const WatchStabilityVerdict v = watchEvaluateStability({prevSize, 7}, {curSize, 7}, hits, 500'000,
                                                           500'000 - sinceChangeMs, config);
    QCOMPARE(int(v.ready) + int(v.waitingSamples) + int(v.waitingIdle) + int(v.empty), 1);
    QVERIFY(v.stableHits >= 0);
}

PELMORA_TEST_MAIN(TestWatchStability)
#include "tst_watchstability.moc"
