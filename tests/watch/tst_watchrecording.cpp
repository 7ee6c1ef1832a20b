#include "TestSupport.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "watch/WatchApplyFileOutcomes.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchProfile.h"
#include "watch/WatchStability.h"

#include <QDateTime>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A recording written on disk: a sparse file growing to 4 GiB is scanned,
// sampled through its metadata under a fake clock until it settles, filed by
// a test copy and then by a move.
class TestWatchRecording : public QObject
{
    Q_OBJECT
private slots:
    void growsSettlesAndIsFiled_data();
    void growsSettlesAndIsFiled();
};

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;

// Extends the file sparsely and stamps its modification time.
bool grow(const QString &path, qint64 size, qint64 mtimeMs)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, size) == 0;
    const struct timespec times[2] = {{mtimeMs / 1000, (mtimeMs % 1000) * 1000000},
                                      {mtimeMs / 1000, (mtimeMs % 1000) * 1000000}};
    ok = ::futimens(fd, times) == 0 && ok;
    ::close(fd);
    return ok;
}

WatchScanFile scanned(const QString &path)
{
    const NativeStat st = NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime);
    return {path, st.size, st.modifiedMs};
}

// One stability pass as the watch service runs it: every waiting candidate
// of the profile whose sample interval has passed is measured through its
// metadata and judged; a settled one becomes ready.
void stabilityPass(WatchCandidateStore &store, const WatchProfile &profile, qint64 now)
{
    const qint64 intervalMs = qint64(std::max(5, profile.stableSampleIntervalSeconds)) * 1000;
    const WatchStabilityConfig config{profile.stableIdleSeconds, profile.stableSampleIntervalSeconds,
                                      profile.stableSampleCount};
    for (const WatchCandidate &copy : store.candidatesForProfile(profile.id)) {
        if (copy.state != WatchCandidateState::WaitingStable)
            continue;
        if (copy.lastSampleMs != 0 && now - copy.lastSampleMs < intervalMs)
            continue;
        WatchCandidate *c = store.find(copy.path);
        const NativeStat st = NativeStat::query(c->path, NativeStat::Type | NativeStat::Size
                                                             | NativeStat::ModifiedTime);
        if (!st.ok || !st.regularFile) {
            store.setState(c->path, WatchCandidateState::Ignored, u"gone"_s);
            continue;
        }
        const WatchStabilitySample previous{c->size, c->mtimeMs};
        const WatchStabilitySample current{st.size, st.modifiedMs};
        const bool changed = current.size != previous.size || current.mtimeMs != previous.mtimeMs;
        const qint64 lastChange = changed ? now : c->lastChangeMs;
        const WatchStabilityVerdict verdict =
            watchEvaluateStability(previous, current, c->stableHits, now, lastChange, config);
        c->size = current.size;
        c->mtimeMs = current.mtimeMs;
        c->stableHits = verdict.stableHits;
        c->lastChangeMs = lastChange;
        c->lastSampleMs = now;
        if (verdict.ready)
            c->state = WatchCandidateState::Ready;
    }
}

TransferFileOutcome done(const QString &path, bool sourceRemoved)
{
    TransferFileOutcome o;
    o.relativePath = path;
    o.itemResult = TransferItemResult::Done;
    o.sourceRemoved = sourceRemoved;
    return o;
}

} // namespace

void TestWatchRecording::growsSettlesAndIsFiled_data()
{
    QTest::addColumn<int>("idle");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("samples");
    QTest::newRow("defaults: 300 s idle, every 30 s, 3 samples") << 300 << 30 << 3;
    QTest::newRow("no idle time, 3 samples") << 0 << 30 << 3;
    QTest::newRow("idle 60 s, every 5 s, 1 sample") << 60 << 5 << 1;
    QTest::newRow("idle 30 s, every 10 s, 6 samples") << 30 << 10 << 6;
}

void TestWatchRecording::growsSettlesAndIsFiled()
{
    QFETCH(int, idle);
    QFETCH(int, interval);
    QFETCH(int, samples);

    QTemporaryDir dir;
    const QString folder = watchCanonicalPath(dir.path());
    const QString path = folder + u"/番組 2026-12-14.ts"_s;
    WatchProfile profile;
    profile.id = u"rec"_s;
    profile.stableIdleSeconds = idle;
    profile.stableSampleIntervalSeconds = interval;
    profile.stableSampleCount = samples;
    const qint64 stepMs = qint64(std::max(5, interval)) * 1000;

    WatchCandidateStore store;
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first bytes arrive; the periodic scan finds the file.
    QVERIFY(grow(path, 188 * 1024, now));
    QCOMPARE(store.applyScannedFiles(profile.id, {scanned(path)}, WatchScanKind::Normal, false, false,
                                     WatchExecutionMode::CopyTest),
             1);
    QCOMPARE(store.find(path)->state, WatchCandidateState::WaitingStable);

    // It grows at every sample until it reaches 4 GiB.
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        now += stepMs;
        QVERIFY(grow(path, i * (4 * kGiB / steps), now));
        stabilityPass(store, profile, now);
        QCOMPARE(store.find(path)->state, WatchCandidateState::WaitingStable);
        QCOMPARE(store.find(path)->stableHits, 1);
        QVERIFY(store.readyPaths(profile.id).isEmpty());
    }
    QCOMPARE(store.find(path)->size, 4 * kGiB);
    const qint64 lastGrowth = now;

    // Unchanged from here on: ready at the first sample that is both past
    // the idle time and the required number of unchanged samples.
    const qint64 needed = std::max<qint64>((qint64(idle) * 1000 + stepMs - 1) / stepMs, samples - 1);
    for (qint64 k = 1; k <= needed; ++k) {
        // A sample asked for before the interval has passed measures nothing.
        stabilityPass(store, profile, now + stepMs - 1);
        now += stepMs;
        stabilityPass(store, profile, now);
        const bool expectReady = k == needed;
        QCOMPARE(store.find(path)->state,
                 expectReady ? WatchCandidateState::Ready : WatchCandidateState::WaitingStable);
        QCOMPARE(store.find(path)->stableHits, int(k + 1));
        QCOMPARE(store.readyPaths(profile.id), expectReady ? QStringList{path} : QStringList());
    }
    QVERIFY(now - lastGrowth >= qint64(idle) * 1000);

    // A restart while ready keeps it ready.
    WatchCandidateStore restarted;
    restarted.loadFromJson(store.toJson());
    QCOMPARE(restarted.readyPaths(profile.id), QStringList{path});

    // Filed by a test copy: the file stays and the next scan leaves it out.
    store.setState(path, WatchCandidateState::Transferring, QString());
    WatchOutcomeCounts counts = watchApplyFileOutcomes(&store, {path}, {done(path, false)},
                                                       WatchExecutionMode::CopyTest, false, QString());
    QCOMPARE(counts.successCount, 1);
    QCOMPARE(store.find(path)->state, WatchCandidateState::Completed);
    for (WatchCandidateStore *s : {&store, &restarted}) {
        if (s == &restarted)
            restarted.loadFromJson(store.toJson());
        QCOMPARE(s->applyScannedFiles(profile.id, {scanned(path)}, WatchScanKind::Normal, false, false,
                                      WatchExecutionMode::CopyTest),
                 0);
        QVERIFY(s->readyPaths(profile.id).isEmpty());
    }

    // Later the profile moves it: the source goes and so does its record.
    store.setState(path, WatchCandidateState::Transferring, QString());
    QVERIFY(::unlink(NativePath::encode(path).constData()) == 0);
    counts = watchApplyFileOutcomes(&store, {path}, {done(path, true)}, WatchExecutionMode::Move, false, QString());
    QCOMPARE(counts.successCount, 1);
    QCOMPARE(counts.deletedSourceCount, 1);
    QVERIFY(!store.find(path));
    QVERIFY(!store.hasBaseline(path));
    QCOMPARE(store.count(), 0);
}

PELMORA_TEST_MAIN(TestWatchRecording)
#include "tst_watchrecording.moc"
