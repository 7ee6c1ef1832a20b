#include "TestSupport.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "watch/WatchApplyFileOutcomes.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchCanonicalPath.h"

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;


// Folding one transfer run's per-file results back into the candidates.
class TestWatchOutcomes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void perStatus_data();
    void perStatus();
    void missingOutcomes_data();
    void missingOutcomes();
    void repeatedAndDifferentlyWrittenPaths();
    void outcomesOutsideTheRunAreIgnored();
    void pathWithoutCandidateStillCounts();
    void nullStore();
    void copyTestKeepsTheFileOutOfTheNextScan();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_base;
};

namespace {

TransferFileOutcome outcome(const QString &path, int status, bool sourceRemoved = false)
{
    TransferFileOutcome o;
    o.relativePath = path;
    o.itemResult = TransferItemResult(status);
    o.sourceRemoved = sourceRemoved;
    return o;
}

bool makeOutcomeFile(const QString &path, qint64 size)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

WatchCandidate transferring(const QString &path)
{
    WatchCandidate c;
    c.path = path;
    c.profileId = u"p1"_s;
    c.state = WatchCandidateState::Transferring;
    c.size = 10;
    c.mtimeMs = 20;
    c.stableHits = 5;
    c.lastError = u"earlier"_s;
    return c;
}

} // namespace

void TestWatchOutcomes::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_base = watchCanonicalPath(m_dir->path());
}

void TestWatchOutcomes::perStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<WatchExecutionMode>("mode");
    QTest::addColumn<bool>("sourceRemoved");
    QTest::addColumn<bool>("fileStays");
    QTest::addColumn<WatchCandidateState>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<int>>("counts"); // success, skipped, failed, sourceChanged, deletedSource
    QTest::addColumn<QString>("after");      // baseline, removed, none

    const auto copy = WatchExecutionMode::CopyTest, move = WatchExecutionMode::Move,
               preview = WatchExecutionMode::Preview;
    const auto S = [](int a, int b, int c, int d, int e) { return QList<int>{a, b, c, d, e}; };
    QTest::newRow("0, copyTest, file stays") << 0 << copy << false << true << WatchCandidateState::Completed
                                             << QString() << S(1, 0, 0, 0, 0) << u"baseline"_s;
    QTest::newRow("0, move, source deleted") << 0 << move << true << false << WatchCandidateState::Completed
                                             << QString() << S(1, 0, 0, 0, 1) << u"removed"_s;
    QTest::newRow("0, copyTest, flag set, file gone") << 0 << copy << true << false
                                                      << WatchCandidateState::Completed << QString()
                                                      << S(1, 0, 0, 0, 0) << u"removed"_s;
    QTest::newRow("0, move, source still there") << 0 << move << false << true << WatchCandidateState::Completed
                                                 << QString() << S(1, 0, 0, 0, 0) << u"baseline"_s;
    QTest::newRow("0, preview, flag set") << 0 << preview << true << true << WatchCandidateState::Completed
                                          << QString() << S(1, 0, 0, 0, 0) << u"baseline"_s;
    for (WatchExecutionMode mode : {copy, move}) {
        const char *m = mode == copy ? "copyTest" : "move";
        QTest::addRow("1, %s", m) << 1 << mode << false << true << WatchCandidateState::WaitingStable << QString()
                                  << S(0, 0, 0, 1, 0) << u"none"_s;
        QTest::addRow("2, %s", m) << 2 << mode << false << false << WatchCandidateState::Ignored << u"msg"_s
                                  << S(0, 1, 0, 0, 0) << u"none"_s;
        QTest::addRow("3, %s", m) << 3 << mode << false << true << WatchCandidateState::SkippedConflict
                                  << QString() << S(0, 1, 0, 0, 0) << u"none"_s;
        QTest::addRow("4, %s", m) << 4 << mode << false << true << WatchCandidateState::Failed << u"msg"_s
                                  << S(0, 0, 1, 0, 0) << u"none"_s;
        QTest::addRow("5, %s", m) << 5 << mode << false << true << WatchCandidateState::WaitingStable << u"msg"_s
                                  << S(0, 0, 0, 0, 0) << u"none"_s;
        QTest::addRow("unknown 9, %s", m) << 9 << mode << false << true << WatchCandidateState::Transferring
                                          << u"earlier"_s << S(0, 0, 0, 0, 0) << u"none"_s;
        QTest::addRow("unknown -1, %s", m) << -1 << mode << false << true << WatchCandidateState::Transferring
                                           << u"earlier"_s << S(0, 0, 0, 0, 0) << u"none"_s;
    }
}

void TestWatchOutcomes::perStatus()
{
    QFETCH(int, status);
    QFETCH(WatchExecutionMode, mode);
    QFETCH(bool, sourceRemoved);
    QFETCH(bool, fileStays);
    QFETCH(WatchCandidateState, state);
    QFETCH(QString, error);
    QFETCH(QList<int>, counts);
    QFETCH(QString, after);

    const QString path = m_base + u"/show.ts"_s;
    if (fileStays)
        QVERIFY(makeOutcomeFile(path, 12345));
    WatchCandidateStore store;
    store.upsert(transferring(path));
    const WatchOutcomeCounts got = watchApplyFileOutcomes(&store, {path}, {outcome(path, status, sourceRemoved)},
                                                          mode, false, u"msg"_s);
    QCOMPARE((QList<int>{got.successCount, got.skippedCount, got.failedCount, got.sourceChangedCount,
                         got.deletedSourceCount}),
             counts);
    if (after == u"removed"_s) {
        QVERIFY(!store.find(path));
        QVERIFY(!store.hasBaseline(path));
        return;
    }
    const WatchCandidate *c = store.find(path);
    QVERIFY(c);
    QCOMPARE(c->state, state);
    QCOMPARE(c->lastError, error);
    QCOMPARE(c->stableHits, status == 1 ? 0 : 5);
    if (after == u"baseline"_s) {
        // Size and time as the file's metadata reports them.
        const NativeStat st = NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime);
        QVERIFY(st.ok);
        QVERIFY(store.isBaselineUnchanged(path, 12345, st.modifiedMs));
        // With the file system the file lies on, as the system numbers it.
        struct stat system;
        QCOMPARE(::stat(NativePath::encode(path).constData(), &system), 0);
        QCOMPARE(store.seenOn(path), quint64(system.st_dev));
    } else {
        QVERIFY(!store.hasBaseline(path));
    }
}

void TestWatchOutcomes::missingOutcomes_data()
{
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message");
    QTest::addColumn<WatchCandidateState>("state");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("failed");
    QTest::newRow("not cancelled, no message") << false << QString() << WatchCandidateState::Failed << u"結果なし"_s
                                               << 3;
    QTest::newRow("not cancelled, message") << false << u"中断"_s << WatchCandidateState::Failed << u"中断"_s << 3;
    QTest::newRow("cancelled, message") << true << u"キャンセル"_s << WatchCandidateState::WaitingStable
                                        << u"キャンセル"_s << 0;
    QTest::newRow("cancelled, no message") << true << QString() << WatchCandidateState::WaitingStable << QString()
                                           << 0;
}

void TestWatchOutcomes::missingOutcomes()
{
    QFETCH(bool, cancelled);
    QFETCH(QString, message);
    QFETCH(WatchCandidateState, state);
    QFETCH(QString, error);
    QFETCH(int, failed);
    WatchCandidateStore store;
    const QStringList paths = {m_base + u"/a.ts"_s, m_base + u"/b.ts"_s, m_base + u"/c.ts"_s};
    for (const QString &path : paths)
        store.upsert(transferring(path));
    // An outcome with an empty path is no outcome for anything.
    const WatchOutcomeCounts got = watchApplyFileOutcomes(&store, paths, {outcome(QString(), 0)},
                                                          WatchExecutionMode::Move, cancelled, message);
    QCOMPARE(got.failedCount, failed);
    QCOMPARE(got.successCount + got.skippedCount + got.sourceChangedCount + got.deletedSourceCount, 0);
    for (const QString &path : paths) {
        QCOMPARE(store.find(path)->state, state);
        QCOMPARE(store.find(path)->lastError, error);
    }
}

void TestWatchOutcomes::repeatedAndDifferentlyWrittenPaths()
{
    const QString path = m_base + u"/show.ts"_s;
    QVERIFY(makeOutcomeFile(path, 100));
    WatchCandidateStore store;
    store.upsert(transferring(path));
    // The later of two results decides; the run's path is written another
    // way and listed twice, so it is handled and counted twice.
    const QList<TransferFileOutcome> outcomes = {outcome(path, 4), outcome(m_base + u"/./x/../show.ts"_s, 3)};
    const WatchOutcomeCounts got = watchApplyFileOutcomes(
        &store, {m_base + u"//show.ts"_s, u" "_s + path}, outcomes, WatchExecutionMode::CopyTest, false, u"m"_s);
    QCOMPARE(got.skippedCount, 2);
    QCOMPARE(got.failedCount, 0);
    QCOMPARE(store.find(path)->state, WatchCandidateState::SkippedConflict);
}

void TestWatchOutcomes::outcomesOutsideTheRunAreIgnored()
{
    const QString path = m_base + u"/show.ts"_s, other = m_base + u"/other.ts"_s;
    WatchCandidateStore store;
    store.upsert(transferring(path));
    store.upsert(transferring(other));
    const WatchOutcomeCounts got = watchApplyFileOutcomes(&store, {path}, {outcome(path, 3), outcome(other, 4)},
                                                          WatchExecutionMode::Move, false, QString());
    QCOMPARE(got.skippedCount, 1);
    QCOMPARE(got.failedCount, 0);
    QCOMPARE(store.find(other)->state, WatchCandidateState::Transferring);
}

void TestWatchOutcomes::pathWithoutCandidateStillCounts()
{
    const QString kept = m_base + u"/kept.ts"_s, gone = m_base + u"/gone.ts"_s;
    QVERIFY(makeOutcomeFile(kept, 7));
    WatchCandidateStore store;
    store.markBaseline(gone, QString(), 1, 1);
    const WatchOutcomeCounts got = watchApplyFileOutcomes(
        &store, {kept, gone, m_base + u"/none.ts"_s}, {outcome(kept, 0), outcome(gone, 0, true)},
        WatchExecutionMode::Move, false, QString());
    QCOMPARE(got.successCount, 2);
    QCOMPARE(got.deletedSourceCount, 1);
    QCOMPARE(got.failedCount, 1);
    QCOMPARE(store.count(), 0);
    QVERIFY(store.hasBaseline(kept));
    QVERIFY(!store.hasBaseline(gone));
}

void TestWatchOutcomes::nullStore()
{
    const WatchOutcomeCounts got = watchApplyFileOutcomes(nullptr, {u"/rec/a.ts"_s}, {outcome(u"/rec/a.ts"_s, 0)},
                                                          WatchExecutionMode::Move, false, QString());
    QCOMPARE(got, WatchOutcomeCounts());
}

void TestWatchOutcomes::copyTestKeepsTheFileOutOfTheNextScan()
{
    const QString path = m_base + u"/show.ts"_s;
    QVERIFY(makeOutcomeFile(path, 4096));
    const NativeStat st = NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime);
    WatchCandidateStore store;
    // As the stability pass measured it before the run.
    WatchCandidate measured = transferring(path);
    measured.size = st.size;
    measured.mtimeMs = st.modifiedMs;
    store.upsert(measured);
    watchApplyFileOutcomes(&store, {path}, {outcome(path, 0)}, WatchExecutionMode::CopyTest, false, QString());
    // The completed record is not written at a restart; the baseline is.
    WatchCandidateStore restarted;
    restarted.loadFromJson(store.toJson());
    QVERIFY(!restarted.find(path));
    for (WatchCandidateStore *s : {&store, &restarted}) {
        QCOMPARE(s->applyScannedFiles(u"p1"_s, {{path, st.size, st.modifiedMs}}, WatchScanKind::Normal, false,
                                      false, WatchExecutionMode::CopyTest),
                 0);
        QCOMPARE(s->applyScannedFiles(u"p1"_s, {{path, st.size, st.modifiedMs}}, WatchScanKind::Startup, false,
                                      false, WatchExecutionMode::CopyTest),
                 0);
    }
    QVERIFY(!restarted.find(path));
    QCOMPARE(store.find(path)->state, WatchCandidateState::Completed);
}

PELMORA_TEST_MAIN(TestWatchOutcomes)
#include "tst_watchoutcomes.moc"
