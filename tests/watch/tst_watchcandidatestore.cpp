#include "TestSupport.h"

#include "watch/WatchCandidateStore.h"
#include "platform/NativePath.h"
#include "watch/WatchEvent.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(WatchEventKind)

// How recorder events, folder scans and re-queues move a recording's record,
// and who may touch it.
class TestWatchCandidateStore : public QObject
{
    Q_OBJECT
private slots:
    void eventTransitions_data();
    void eventTransitions();
    void eventOwnership_data();
    void eventOwnership();
    void eventRepeatedAndBlank();

    void scanExistingRecord_data();
    void scanExistingRecord();
    void scanNewFile_data();
    void scanNewFile();
    void firstRunBaselineEndsWhenTheWatchBegan_data();
    void firstRunBaselineEndsWhenTheWatchBegan();
    void scanSkipsOtherProfilesOpenCandidate();
    void firstStartupSequence();

    void requeuePreviewCompleted_data();
    void requeuePreviewCompleted();
    void readyPathsInCodeUnitOrder();
    void setStateFindRemove();
};

namespace {

const QString kPath = u"/rec/show.ts"_s;

WatchCandidate seeded(WatchCandidateState state, const QString &profileId)
{
    WatchCandidate c;
    c.path = kPath;
    c.profileId = profileId;
    c.state = state;
    c.size = 1000;
    c.mtimeMs = 5000;
    c.stableHits = 4;
    c.lastChangeMs = 777;
    c.lastSampleMs = 888;
    c.lastSource = WatchEventSource::TvRock;
    c.provider = u"TVRock"_s;
    c.lastError = u"old"_s;
    return c;
}

const WatchCandidateState kAllStates[] = {
    WatchCandidateState::Candidate,      WatchCandidateState::Recording,
    WatchCandidateState::WaitingStable,  WatchCandidateState::Ready,
    WatchCandidateState::Planning,       WatchCandidateState::Transferring,
    WatchCandidateState::Completed,      WatchCandidateState::SkippedChanged,
    WatchCandidateState::Failed,         WatchCandidateState::SkippedConflict,
    WatchCandidateState::Ignored,        WatchCandidateState::PreviewCompleted,
};

WatchEvent makeEvent(WatchEventKind kind, bool success)
{
    WatchEvent e;
    e.kind = kind;
    e.success = success;
    e.source = WatchEventSource::Edcb;
    e.provider = u"EDCB"_s;
    e.path = kPath;
    e.detail = u"録画失敗"_s;
    return e;
}

} // namespace

void TestWatchCandidateStore::eventTransitions_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<WatchCandidateState>("from");
    QTest::addColumn<WatchEventKind>("kind");
    QTest::addColumn<bool>("success");
    QTest::addColumn<WatchCandidateState>("expected");

    struct Kind
    {
        const char *name;
        WatchEventKind kind;
        bool success;
    };
    const Kind kinds[] = {
        {"started", WatchEventKind::Started, true},
        {"started, success false", WatchEventKind::Started, false},
        {"finished", WatchEventKind::Finished, true},
        {"finished, success false", WatchEventKind::Finished, false},
        {"failed", WatchEventKind::Failed, true},
    };
    for (const Kind &k : kinds) {
        auto expectedFor = [&](bool present, WatchCandidateState from) {
            if (k.kind == WatchEventKind::Started)
                return WatchCandidateState::Recording;
            if (k.kind == WatchEventKind::Failed || !k.success)
                return WatchCandidateState::Ignored;
            if (present && (from == WatchCandidateState::Ready || from == WatchCandidateState::Planning
                            || from == WatchCandidateState::Transferring))
                return from;
            return WatchCandidateState::WaitingStable;
        };
        QTest::addRow("absent, %s", k.name) << false << WatchCandidateState::Candidate << k.kind << k.success
                                            << expectedFor(false, WatchCandidateState::Candidate);
        for (WatchCandidateState from : kAllStates) {
            QTest::addRow("%s, %s", qPrintable(watchCandidateStateId(from)), k.name)
                << true << from << k.kind << k.success << expectedFor(true, from);
        }
    }
}

void TestWatchCandidateStore::eventTransitions()
{
    QFETCH(bool, present);
    QFETCH(WatchCandidateState, from);
    QFETCH(WatchEventKind, kind);
    QFETCH(bool, success);
    QFETCH(WatchCandidateState, expected);

    WatchCandidateStore store;
    const WatchCandidate before = seeded(from, u"p1"_s);
    if (present)
        store.upsert(before);
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    store.ingestEvent(makeEvent(kind, success), u"p1"_s);
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();

    const WatchCandidate *after = store.find(kPath);
    QVERIFY(after);
    QCOMPARE(after->state, expected);
    QCOMPARE(after->profileId, u"p1"_s);
    QCOMPARE(after->lastSource, WatchEventSource::Edcb);
    QCOMPARE(after->provider, u"EDCB"_s);
    const bool refused = expected == WatchCandidateState::Ignored;
    QCOMPARE(after->lastError, refused ? u"録画失敗"_s : QString());
    const bool finishedOk = kind == WatchEventKind::Finished && success;
    if (present) {
        // The stability pass measures the file itself: observations stay.
        QCOMPARE(after->size, before.size);
        QCOMPARE(after->mtimeMs, before.mtimeMs);
        QCOMPARE(after->lastChangeMs, before.lastChangeMs);
        QCOMPARE(after->lastSampleMs, before.lastSampleMs);
        QCOMPARE(after->stableHits, finishedOk ? 0 : before.stableHits);
    } else {
        QCOMPARE(after->size, -1);
        QCOMPARE(after->mtimeMs, 0);
        QCOMPARE(after->stableHits, 0);
        QVERIFY(after->lastChangeMs >= t0 && after->lastChangeMs <= t1);
    }
}

void TestWatchCandidateStore::eventOwnership_data()
{
    QTest::addColumn<WatchCandidateState>("state");
    QTest::addColumn<bool>("takenOver");
    for (WatchCandidateState state : kAllStates)
        QTest::addRow("%s", qPrintable(watchCandidateStateId(state))) << state << !watchCandidateStateIsOpen(state);
}

void TestWatchCandidateStore::eventOwnership()
{
    QFETCH(WatchCandidateState, state);
    QFETCH(bool, takenOver);
    WatchCandidateStore store;
    const WatchCandidate before = seeded(state, u"other"_s);
    store.upsert(before);
    QCOMPARE(store.isOwnedByOtherProfile(kPath, u"p1"_s), !takenOver);
    QVERIFY(!store.isOwnedByOtherProfile(kPath, u"other"_s));
    store.ingestEvent(makeEvent(WatchEventKind::Started, true), u"p1"_s);
    if (takenOver) {
        QCOMPARE(store.find(kPath)->profileId, u"p1"_s);
        QCOMPARE(store.find(kPath)->state, WatchCandidateState::Recording);
    } else {
        QCOMPARE(*store.find(kPath), before);
    }

    // A record owned by nobody is free for every profile.
    WatchCandidateStore unowned;
    unowned.upsert(seeded(state, QString()));
    QVERIFY(!unowned.isOwnedByOtherProfile(kPath, u"p1"_s));
}

void TestWatchCandidateStore::eventRepeatedAndBlank()
{
    WatchCandidateStore store;
    WatchEvent blank = makeEvent(WatchEventKind::Finished, true);
    blank.path = u"   "_s;
    store.ingestEvent(blank, u"p1"_s);
    blank.path.clear();
    store.ingestEvent(blank, u"p1"_s);
    QCOMPARE(store.count(), 0);

    // A path written in another form lands on the same record.
    WatchEvent first = makeEvent(WatchEventKind::Finished, true);
    first.path = u"  /rec/./sub/../show.ts "_s;
    store.ingestEvent(first, u"p1"_s);
    QVERIFY(store.find(kPath));
    const qint64 firstChange = store.find(kPath)->lastChangeMs;
    store.find(kPath)->stableHits = 3;
    store.ingestEvent(makeEvent(WatchEventKind::Finished, true), u"p1"_s);
    QCOMPARE(store.count(), 1);
    QCOMPARE(store.find(kPath)->state, WatchCandidateState::WaitingStable);
    QCOMPARE(store.find(kPath)->stableHits, 0);
    QCOMPARE(store.find(kPath)->lastChangeMs, firstChange);
}

void TestWatchCandidateStore::scanExistingRecord_data()
{
    QTest::addColumn<WatchCandidateState>("state");
    QTest::addColumn<WatchScanKind>("kind");
    QTest::addColumn<WatchExecutionMode>("mode");
    QTest::addColumn<bool>("changed");
    // skip, meta (size and time only), touch (open record follows the
    // file), requeue, putback
    QTest::addColumn<QString>("effect");

    struct Kind
    {
        const char *name;
        WatchScanKind kind;
    };
    const Kind kinds[] = {{"normal", WatchScanKind::Normal},
                          {"includeExisting", WatchScanKind::IncludeExisting},
                          {"startup", WatchScanKind::Startup}};
    for (WatchCandidateState state : kAllStates) {
        for (const Kind &k : kinds) {
            for (bool changed : {false, true}) {
                const bool ie = k.kind == WatchScanKind::IncludeExisting;
                QString effect;
                switch (state) {
                case WatchCandidateState::Recording:
                case WatchCandidateState::Planning:
                case WatchCandidateState::Transferring:
                    effect = u"meta"_s;
                    break;
                case WatchCandidateState::Completed:
                    effect = changed ? u"requeue"_s : u"skip"_s;
                    break;
                case WatchCandidateState::Failed:
                    effect = changed || ie ? u"requeue"_s : u"skip"_s;
                    break;
                case WatchCandidateState::SkippedConflict:
                case WatchCandidateState::Ignored:
                    effect = ie ? u"requeue"_s : u"skip"_s;
                    break;
                case WatchCandidateState::PreviewCompleted:
                    effect = changed ? u"requeue"_s : ie ? u"putback"_s : u"skip"_s;
                    break;
                default:
                    effect = u"touch"_s;
                }
                QTest::addRow("%s, %s, %s", qPrintable(watchCandidateStateId(state)), k.name,
                              changed ? "changed" : "unchanged")
                    << state << k.kind << WatchExecutionMode::Preview << changed << effect;
            }
        }
    }
    for (WatchExecutionMode mode : {WatchExecutionMode::CopyTest, WatchExecutionMode::Move}) {
        for (bool changed : {false, true}) {
            QTest::addRow("previewCompleted, normal, %s, mode %s", changed ? "changed" : "unchanged",
                          qPrintable(watchExecutionModeId(mode)))
                << WatchCandidateState::PreviewCompleted << WatchScanKind::Normal << mode << changed
                << (changed ? u"requeue"_s : u"putback"_s);
        }
    }
}

void TestWatchCandidateStore::scanExistingRecord()
{
    QFETCH(WatchCandidateState, state);
    QFETCH(WatchScanKind, kind);
    QFETCH(WatchExecutionMode, mode);
    QFETCH(bool, changed);
    QFETCH(QString, effect);

    WatchCandidateStore store;
    // Released records belong to another profile and are taken over; open
    // ones must already be ours, or the scan would leave them alone.
    const QString owner = watchCandidateStateIsOpen(state) ? u"p1"_s : u"p0"_s;
    const WatchCandidate before = seeded(state, owner);
    store.upsert(before);
    store.markBaseline(kPath, owner, before.size, before.mtimeMs);

    const WatchScanFile file{kPath, changed ? 2000 : before.size, changed ? 9000 : before.mtimeMs};
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch();
    const int count = store.applyScannedFiles(u"p1"_s, {file}, kind, /*firstRun*/ true,
                                              /*processExistingOnStart*/ false, mode);
    const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
    const WatchCandidate *after = store.find(kPath);
    QVERIFY(after);
    const WatchEventSource source = kind == WatchScanKind::Startup ? WatchEventSource::Startup
                                                                   : WatchEventSource::Scan;

    if (effect == u"skip"_s) {
        QCOMPARE(count, 0);
        QCOMPARE(*after, before);
        QVERIFY(store.hasBaseline(kPath));
    } else if (effect == u"meta"_s) {
        QCOMPARE(count, 0);
        WatchCandidate expected = before;
        expected.size = file.size;
        expected.mtimeMs = file.mtimeMs;
        QCOMPARE(*after, expected);
        QVERIFY(store.hasBaseline(kPath));
    } else if (effect == u"touch"_s) {
        QCOMPARE(count, 0);
        WatchCandidate expected = before;
        expected.profileId = u"p1"_s;
        if (changed) {
            expected.size = file.size;
            expected.mtimeMs = file.mtimeMs;
            expected.stableHits = 0;
            expected.lastChangeMs = after->lastChangeMs;
            QVERIFY(after->lastChangeMs >= t0 && after->lastChangeMs <= t1);
            if (state == WatchCandidateState::Ready)
                expected.state = WatchCandidateState::WaitingStable;
        }
        QCOMPARE(*after, expected);
        QVERIFY(store.hasBaseline(kPath));
    } else {
        QCOMPARE(count, 1);
        QCOMPARE(after->state, WatchCandidateState::WaitingStable);
        QCOMPARE(after->profileId, u"p1"_s);
        QCOMPARE(after->size, file.size);
        QCOMPARE(after->mtimeMs, file.mtimeMs);
        QCOMPARE(after->stableHits, 0);
        QVERIFY(after->lastChangeMs >= t0 && after->lastChangeMs <= t1);
        QCOMPARE(after->lastSource, source);
        QCOMPARE(after->lastError, QString());
        QCOMPARE(after->provider, before.provider);
        QCOMPARE(after->lastSampleMs, before.lastSampleMs);
        const bool baselineKept = effect == u"requeue"_s && kind != WatchScanKind::IncludeExisting;
        QCOMPARE(store.hasBaseline(kPath), baselineKept);
    }
}

void TestWatchCandidateStore::scanNewFile_data()
{
    QTest::addColumn<WatchScanKind>("kind");
    QTest::addColumn<bool>("firstRun");
    QTest::addColumn<bool>("processExisting");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("baseline"); // none, same, different
    QTest::addColumn<QString>("effect");   // candidate, baselineOnly, skip
    QTest::addColumn<bool>("baselineAfter");

    const auto N = WatchScanKind::Normal, IE = WatchScanKind::IncludeExisting, S = WatchScanKind::Startup;
    QTest::newRow("normal, new") << N << false << false << qint64(10) << u"none"_s << u"candidate"_s << false;
    QTest::newRow("normal, baseline same") << N << false << false << qint64(10) << u"same"_s << u"skip"_s << true;
    QTest::newRow("normal, baseline different") << N << false << false << qint64(10) << u"different"_s
                                                << u"candidate"_s << true;
    QTest::newRow("normal in first run") << N << true << false << qint64(10) << u"none"_s << u"candidate"_s << false;
    QTest::newRow("includeExisting, baseline same") << IE << false << false << qint64(10) << u"same"_s
                                                    << u"candidate"_s << false;
    QTest::newRow("includeExisting, new") << IE << true << false << qint64(10) << u"none"_s << u"candidate"_s
                                          << false;
    QTest::newRow("first startup, existing not processed") << S << true << false << qint64(10) << u"none"_s
                                                           << u"baselineOnly"_s << true;
    QTest::newRow("first startup, existing not processed, baseline different")
        << S << true << false << qint64(10) << u"different"_s << u"baselineOnly"_s << true;
    QTest::newRow("first startup, existing processed") << S << true << true << qint64(10) << u"none"_s
                                                       << u"candidate"_s << false;
    QTest::newRow("first startup, existing processed, baseline same")
        << S << true << true << qint64(10) << u"same"_s << u"skip"_s << true;
    QTest::newRow("later startup") << S << false << false << qint64(10) << u"none"_s << u"candidate"_s << false;
    QTest::newRow("later startup, baseline same") << S << false << false << qint64(10) << u"same"_s << u"skip"_s
                                                  << true;
    for (qint64 size : {qint64(0), qint64(-1)}) {
        QTest::addRow("size %lld, normal", size) << N << false << false << size << u"none"_s << u"skip"_s << false;
        QTest::addRow("size %lld, first startup", size) << S << true << false << size << u"none"_s << u"skip"_s
                                                        << false;
        QTest::addRow("size %lld, includeExisting", size) << IE << false << false << size << u"none"_s
                                                          << u"skip"_s << false;
    }
}

void TestWatchCandidateStore::scanNewFile()
{
    QFETCH(WatchScanKind, kind);
    QFETCH(bool, firstRun);
    QFETCH(bool, processExisting);
    QFETCH(qint64, size);
    QFETCH(QString, baseline);
    QFETCH(QString, effect);
    QFETCH(bool, baselineAfter);

    WatchCandidateStore store;
    if (baseline == u"same"_s)
        store.markBaseline(kPath, QString(), size, 5000);
    else if (baseline == u"different"_s)
        store.markBaseline(kPath, QString(), size + 1, 5000);
    const int count = store.applyScannedFiles(u"p1"_s, {{kPath, size, 5000}}, kind, firstRun, processExisting,
                                              WatchExecutionMode::Move);
    QCOMPARE(store.hasBaseline(kPath), baselineAfter);
    if (effect == u"candidate"_s) {
        QCOMPARE(count, 1);
        const WatchCandidate *c = store.find(kPath);
        QVERIFY(c);
        QCOMPARE(c->state, WatchCandidateState::WaitingStable);
        QCOMPARE(c->profileId, u"p1"_s);
        QCOMPARE(c->size, size);
        QCOMPARE(c->mtimeMs, 5000);
        QCOMPARE(c->lastSource, kind == WatchScanKind::Startup ? WatchEventSource::Startup : WatchEventSource::Scan);
    } else {
        QCOMPARE(count, 0);
        QVERIFY(!store.find(kPath));
        if (effect == u"baselineOnly"_s)
            QVERIFY(store.isBaselineUnchanged(kPath, size, 5000));
    }
}

// A first run's scan that answers late (a slow share) lists files written
// after the watch had begun for that folder: those are recordings to file.
void TestWatchCandidateStore::firstRunBaselineEndsWhenTheWatchBegan_data()
{
    QTest::addColumn<qint64>("mtimeMs");
    QTest::addColumn<bool>("baselineAfter");
    QTest::newRow("changed before the watch began") << qint64(5000) << true;
    QTest::newRow("changed as it began") << qint64(6000) << true;
    QTest::newRow("changed after it began") << qint64(6001) << false;
}

void TestWatchCandidateStore::firstRunBaselineEndsWhenTheWatchBegan()
{
    QFETCH(qint64, mtimeMs);
    QFETCH(bool, baselineAfter);
    WatchCandidateStore store;
    const int count = store.applyScannedFiles(u"p1"_s, {{kPath, 10, mtimeMs}}, WatchScanKind::Startup, true, false,
                                              WatchExecutionMode::Move, 6000);
    QCOMPARE(store.hasBaseline(kPath), baselineAfter);
    QCOMPARE(count, baselineAfter ? 0 : 1);
    QCOMPARE(store.find(kPath) != nullptr, !baselineAfter);
    if (!baselineAfter)
        QCOMPARE(store.find(kPath)->state, WatchCandidateState::WaitingStable);
}

void TestWatchCandidateStore::scanSkipsOtherProfilesOpenCandidate()
{
    WatchCandidateStore store;
    const WatchCandidate theirs = seeded(WatchCandidateState::WaitingStable, u"p0"_s);
    store.upsert(theirs);
    const int count = store.applyScannedFiles(u"p1"_s, {{kPath, 2000, 9000}, {QString(), 10, 1}},
                                              WatchScanKind::IncludeExisting, false, false,
                                              WatchExecutionMode::Move);
    QCOMPARE(count, 0);
    QCOMPARE(*store.find(kPath), theirs);
    QCOMPARE(store.count(), 1);
}

void TestWatchCandidateStore::firstStartupSequence()
{
    WatchCandidateStore store;
    const QList<WatchScanFile> present = {{u"/rec/a.ts"_s, 100, 1}, {u"/rec/b.ts"_s, 200, 2},
                                          {u"/rec/empty.ts"_s, 0, 3}};
    QCOMPARE(store.applyScannedFiles(u"p1"_s, present, WatchScanKind::Startup, true, false,
                                     WatchExecutionMode::Move), 0);
    QCOMPARE(store.count(), 0);
    QCOMPARE(store.baselineCount(), 2);
    QCOMPARE(store.applyScannedFiles(u"p1"_s, present, WatchScanKind::Normal, false, false,
                                     WatchExecutionMode::Move), 0);
    QList<WatchScanFile> grown = present;
    grown[1].size = 250;
    QCOMPARE(store.applyScannedFiles(u"p1"_s, grown, WatchScanKind::Normal, false, false,
                                     WatchExecutionMode::Move), 1);
    QCOMPARE(store.find(u"/rec/b.ts"_s)->state, WatchCandidateState::WaitingStable);
    QVERIFY(!store.find(u"/rec/a.ts"_s));
}

void TestWatchCandidateStore::requeuePreviewCompleted_data()
{
    QTest::addColumn<WatchExecutionMode>("mode");
    QTest::addColumn<int>("expected");
    QTest::newRow("preview") << WatchExecutionMode::Preview << 0;
    QTest::newRow("copyTest") << WatchExecutionMode::CopyTest << 2;
    QTest::newRow("move") << WatchExecutionMode::Move << 2;
}

void TestWatchCandidateStore::requeuePreviewCompleted()
{
    QFETCH(WatchExecutionMode, mode);
    QFETCH(int, expected);
    WatchCandidateStore store;
    auto add = [&](const QString &path, const QString &profile, WatchCandidateState state) {
        WatchCandidate c = seeded(state, profile);
        c.path = path;
        store.upsert(c);
        store.markBaseline(path, profile, c.size, c.mtimeMs);
    };
    add(u"/rec/1.ts"_s, u"p1"_s, WatchCandidateState::PreviewCompleted);
    add(u"/rec/2.ts"_s, u"p1"_s, WatchCandidateState::PreviewCompleted);
    add(u"/rec/3.ts"_s, u"p2"_s, WatchCandidateState::PreviewCompleted);
    add(u"/rec/4.ts"_s, u"p1"_s, WatchCandidateState::Failed);
    const QList<WatchCandidate> before = store.all();

    QCOMPARE(store.requeuePreviewCompleted(u"p1"_s, mode), expected);
    if (expected == 0) {
        QCOMPARE(store.all(), before);
        QCOMPARE(store.baselineCount(), 4);
        return;
    }
    for (const QString &path : {u"/rec/1.ts"_s, u"/rec/2.ts"_s}) {
        const WatchCandidate *c = store.find(path);
        QCOMPARE(c->state, WatchCandidateState::WaitingStable);
        QCOMPARE(c->stableHits, 0);
        QCOMPARE(c->lastError, QString());
        QVERIFY(c->lastChangeMs > 777);
        QVERIFY(!store.hasBaseline(path));
    }
    QCOMPARE(store.find(u"/rec/3.ts"_s)->state, WatchCandidateState::PreviewCompleted);
    QCOMPARE(store.find(u"/rec/4.ts"_s)->state, WatchCandidateState::Failed);
    QVERIFY(store.hasBaseline(u"/rec/3.ts"_s));
}

void TestWatchCandidateStore::readyPathsInCodeUnitOrder()
{
    WatchCandidateStore store;
    // A name that is not UTF-8 holds the escape U+DC93, above every letter.
    const QString notUtf8 = NativePath::decode(QByteArrayLiteral("/rec/\x93.ts"));
    const QStringList paths = {u"/rec/a.ts"_s, u"/rec/B.ts"_s, u"/rec/\u00e9.ts"_s, u"/rec/_x.ts"_s,
                               u"/rec/c.ts"_s, notUtf8};
    for (const QString &path : paths) {
        WatchCandidate c = seeded(WatchCandidateState::Ready, u"p1"_s);
        c.path = path;
        store.upsert(c);
    }
    store.setState(u"/rec/c.ts"_s, WatchCandidateState::WaitingStable, QString());
    WatchCandidate other = seeded(WatchCandidateState::Ready, u"p2"_s);
    other.path = u"/rec/0.ts"_s;
    store.upsert(other);
    QCOMPARE(store.readyPaths(u"p1"_s),
             (QStringList{u"/rec/B.ts"_s, u"/rec/_x.ts"_s, u"/rec/a.ts"_s, u"/rec/\u00e9.ts"_s,
                          notUtf8}));
    QCOMPARE(store.readyPaths(u"p2"_s), QStringList{u"/rec/0.ts"_s});
    QCOMPARE(store.candidatesForProfile(u"p1"_s).size(), 6);
    QCOMPARE(store.all().size(), 7);
}

void TestWatchCandidateStore::setStateFindRemove()
{
    WatchCandidateStore store;
    store.setState(kPath, WatchCandidateState::Failed, u"x"_s);
    QVERIFY(!store.find(kPath));
    const WatchCandidate c = seeded(WatchCandidateState::Ready, u"p1"_s);
    store.upsert(c);
    store.setState(kPath, WatchCandidateState::Failed, u"why"_s);
    WatchCandidate expected = c;
    expected.state = WatchCandidateState::Failed;
    expected.lastError = u"why"_s;
    QCOMPARE(*store.find(kPath), expected);
    store.setState(kPath, WatchCandidateState::Ready, QString());
    QCOMPARE(store.find(kPath)->lastError, QString());
    // Keys are exact: another letter case is another file.
    QVERIFY(!store.find(u"/rec/Show.ts"_s));

    store.markBaseline(u"/rec/only.ts"_s, u"p1"_s, 1, 2);
    QVERIFY(store.isBaselineUnchanged(u"/rec/only.ts"_s, 1, 2));
    QVERIFY(!store.isBaselineUnchanged(u"/rec/only.ts"_s, 1, 3));
    store.remove(u"/rec/only.ts"_s);
    QVERIFY(!store.hasBaseline(u"/rec/only.ts"_s));
    store.markBaseline(kPath, QString(), 1, 2);
    store.remove(kPath);
    QVERIFY(!store.find(kPath));
    QVERIFY(!store.hasBaseline(kPath));
}

PELMORA_TEST_MAIN(TestWatchCandidateStore)
#include "tst_watchcandidatestore.moc"
