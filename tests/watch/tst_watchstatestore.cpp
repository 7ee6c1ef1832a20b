#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCandidateStore.h"
#include "watch/WatchStateSaver.h"
#include "watch/WatchStateStore.h"

#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>

using namespace Qt::StringLiterals;

// The watch state file over a real data folder: first run, round trip of
// every state and of names that are not UTF-8, the one-line form, foreign
// and damaged files left alone, and a save cut short by a kill.
class TestWatchStateStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartWithoutFile();
    void roundTripKeepsWhatIsOpen_data();
    void roundTripKeepsWhatIsOpen();
    void awkwardTextSurvives_data();
    void awkwardTextSurvives();
    void streamedFormMatchesTheTreeForm();
    void savedFileIsOneLine();
    void foreignOrDamagedFileIsRefused_data();
    void foreignOrDamagedFileIsRefused();
    void missingMembersTakeDefaults();
    void overrideIntoMissingFolder();
    void killedDuringSave_data();
    void killedDuringSave();
    void savingThreadLeavesTheGuiThreadFree();

private:
    QString m_root;
};

namespace {

JsonFileIO::CommitStage g_stateKillStage = JsonFileIO::CommitStage::BeforeCommit;

void killStateSave(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == g_stateKillStage && path.endsWith(u"watch_state.json"_s))
        ::raise(SIGKILL);
}

WatchCandidate makeCandidate(const QString &path, WatchCandidateState state, const QString &profile = u"p1"_s)
{
    WatchCandidate c;
    c.path = path;
    c.profileId = profile;
    c.state = state;
    c.size = 1234567890123LL;
    c.mtimeMs = 1765700000123LL;
    c.stableHits = 2;
    c.lastChangeMs = 1765700001000LL;
    c.lastSampleMs = 1765700002000LL;
    c.lastSource = WatchEventSource::Edcb;
    c.provider = u"EpgDataCap_Bon"_s;
    c.lastError = u"前回の失敗"_s;
    return c;
}

WatchCandidateStore storeWith(const QList<WatchCandidate> &candidates, int baselineCount)
{
    WatchCandidateStore store;
    for (const WatchCandidate &c : candidates)
        store.upsert(c);
    for (int i = 0; i < baselineCount; ++i)
        store.markBaseline(u"/rec/old/%1.ts"_s.arg(i), u"p1"_s, 100 + i, 1765000000000LL + i);
    return store;
}

// Holds a save just before its commit until the GUI thread lets it go.
QSemaphore g_saveGate;
std::atomic<bool> g_gateOpened{false};
std::atomic<bool> g_gateOnGuiThread{false};

void holdStateSave(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage != JsonFileIO::CommitStage::BeforeCommit || !path.endsWith(u"watch_state.json"_s))
        return;
    g_gateOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    // A save on the GUI thread would wait here for ever: the gate would then
    // never be opened, and the test fails after the limit instead of hanging.
    g_gateOpened = g_saveGate.tryAcquire(1, 60000);
}

// "<before|after>": saves a new state over the old one and dies at that stage.
int stateStoreHelper(const QStringList &args)
{
    int argc = 1;
    char name[] = "helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (args.size() != 1)
        return 2;
    g_stateKillStage = args.at(0) == u"after"_s ? JsonFileIO::CommitStage::AfterCommit
                                                : JsonFileIO::CommitStage::BeforeCommit;
    JsonFileIO::setCommitHookForTesting(&killStateSave);
    const WatchCandidateStore store =
        storeWith({makeCandidate(u"/rec/new.ts"_s, WatchCandidateState::Ready)}, 5);
    WatchStateStore::save(store);
    return 3; // only reached when the hook did not fire
}

} // namespace

void TestWatchStateStore::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"watchstate"_s);
    JsonFileIO::setCommitHookForTesting(nullptr);
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchStateStore::cleanup()
{
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchStateStore::firstStartWithoutFile()
{
    QCOMPARE(WatchStateStore::filePath(), AppDataPaths::watchStateFilePath());
    WatchCandidateStore store;
    store.upsert(makeCandidate(u"/rec/a.ts"_s, WatchCandidateState::Ready));
    bool firstRun = false;
    QVERIFY(WatchStateStore::load(&store, &firstRun));
    QVERIFY(firstRun);
    QCOMPARE(store.count(), 1); // untouched
    QVERIFY(!QFileInfo::exists(WatchStateStore::filePath()));
    QVERIFY(!WatchStateStore::load(nullptr, &firstRun));
    QVERIFY(WatchStateStore::load(&store, nullptr));
}

void TestWatchStateStore::roundTripKeepsWhatIsOpen_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("loaded"); // -1: not in the file

    const auto row = [](const char *name, WatchCandidateState s, int l) {
        QTest::newRow(name) << int(s) << l;
    };
    row("candidate", WatchCandidateState::Candidate, int(WatchCandidateState::Candidate));
    row("recording measured again", WatchCandidateState::Recording, int(WatchCandidateState::WaitingStable));
    row("waiting", WatchCandidateState::WaitingStable, int(WatchCandidateState::WaitingStable));
    row("ready", WatchCandidateState::Ready, int(WatchCandidateState::Ready));
    row("planning measured again", WatchCandidateState::Planning, int(WatchCandidateState::WaitingStable));
    row("transferring measured again", WatchCandidateState::Transferring,
        int(WatchCandidateState::WaitingStable));
    row("completed left out", WatchCandidateState::Completed, -1);
    row("skipped changed", WatchCandidateState::SkippedChanged, int(WatchCandidateState::SkippedChanged));
    row("failed", WatchCandidateState::Failed, int(WatchCandidateState::Failed));
    row("skipped conflict", WatchCandidateState::SkippedConflict, int(WatchCandidateState::SkippedConflict));
    row("ignored", WatchCandidateState::Ignored, int(WatchCandidateState::Ignored));
    row("previewed", WatchCandidateState::PreviewCompleted, int(WatchCandidateState::PreviewCompleted));
}

void TestWatchStateStore::roundTripKeepsWhatIsOpen()
{
    QFETCH(int, saved);
    QFETCH(int, loaded);
    const WatchCandidate original = makeCandidate(u"/rec/番組.ts"_s, WatchCandidateState(saved));
    const WatchCandidateStore store =
        storeWith({original, makeCandidate(u"/rec/other.ts"_s, WatchCandidateState::Ready, u"p2"_s)}, 3);
    QString error;
    QVERIFY2(WatchStateStore::save(store, &error), qPrintable(error));

    WatchCandidateStore restarted;
    restarted.upsert(makeCandidate(u"/rec/stale.ts"_s, WatchCandidateState::Ready));
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&restarted, &firstRun));
    QVERIFY(!firstRun);
    QVERIFY(!restarted.find(u"/rec/stale.ts"_s)); // replaced whole
    QCOMPARE(restarted.baselineCount(), 3);
    QVERIFY(restarted.isBaselineUnchanged(u"/rec/old/2.ts"_s, 102, 1765000000002LL));
    QVERIFY(restarted.find(u"/rec/other.ts"_s));
    const WatchCandidate *back = restarted.find(original.path);
    if (loaded < 0) {
        QVERIFY(!back);
        QCOMPARE(restarted.count(), 1);
        return;
    }
    QVERIFY(back);
    WatchCandidate expected = original;
    expected.state = WatchCandidateState(loaded);
    QCOMPARE(*back, expected);
}

void TestWatchStateStore::awkwardTextSurvives_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("name not UTF-8") << NativePath::decode(QByteArray("/rec/\x83\x65\x83\x58\x83\x67.ts"))
                                    << u"ok"_s;
    QTest::newRow("emoji and kana") << u"/rec/🎬 ニュース.m2ts"_s << u"録画\u3000終了"_s;
    QTest::newRow("quotes, backslash, controls") << u"/rec/a\"b\\c.ts"_s << u"line\none\ttab\u0001\u001f"_s;
    QTest::newRow("lone high surrogate in a note") << u"/rec/x.ts"_s << QString(QChar(0xD800));
}

void TestWatchStateStore::awkwardTextSurvives()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    WatchCandidate c = makeCandidate(path, WatchCandidateState::Failed);
    c.lastError = text;
    c.provider = text;
    WatchCandidateStore store = storeWith({c}, 0);
    store.markBaseline(path + u".old"_s, u"p1"_s, 7, 8);
    QVERIFY(WatchStateStore::save(store));
    // Any JSON reader takes the file.
    QJsonParseError parseError;
    QJsonDocument::fromJson(PelmoraTest::readFile(WatchStateStore::filePath()), &parseError);
    QCOMPARE(parseError.error, QJsonParseError::NoError);

    WatchCandidateStore back;
    QVERIFY(WatchStateStore::load(&back, nullptr));
    QVERIFY(back.find(path));
    QCOMPARE(*back.find(path), c);
    QCOMPARE(NativePath::encode(back.find(path)->path), NativePath::encode(path));
    QVERIFY(back.isBaselineUnchanged(path + u".old"_s, 7, 8));
}

void TestWatchStateStore::streamedFormMatchesTheTreeForm()
{
    QList<WatchCandidate> list;
    for (int s = 0; s <= int(WatchCandidateState::PreviewCompleted); ++s)
        list.append(makeCandidate(u"/rec/%1.ts"_s.arg(s), WatchCandidateState(s), u"p%1"_s.arg(s % 3)));
    list[3].size = -1;
    list[4].mtimeMs = 0;
    const WatchCandidateStore store = storeWith(list, 20);
    const QJsonObject streamed = QJsonDocument::fromJson(WatchStateStore::serialize(store)).object();
    QJsonObject tree = store.toJson();
    tree.insert(u"schemaVersion"_s, 1);
    tree.insert(u"firstRunCompleted"_s, true);
    // Same members; array order follows the hash either way.
    QCOMPARE(streamed.keys(), tree.keys());
    const auto byPath = [](const QJsonArray &array) {
        QMap<QString, QJsonObject> map;
        for (const QJsonValue &v : array)
            map.insert(v.toObject().value(u"path"_s).toString(), v.toObject());
        return map;
    };
    QCOMPARE(byPath(streamed.value(u"candidates"_s).toArray()), byPath(tree.value(u"candidates"_s).toArray()));
    QCOMPARE(byPath(streamed.value(u"baseline"_s).toArray()), byPath(tree.value(u"baseline"_s).toArray()));
    QCOMPARE(streamed.value(u"schemaVersion"_s), QJsonValue(1));
    QCOMPARE(streamed.value(u"firstRunCompleted"_s), QJsonValue(true));
}

void TestWatchStateStore::savedFileIsOneLine()
{
    const WatchCandidateStore store =
        storeWith({makeCandidate(u"/rec/a.ts"_s, WatchCandidateState::Ready),
                   makeCandidate(u"/rec/b.ts"_s, WatchCandidateState::WaitingStable)},
                  4);
    QVERIFY(WatchStateStore::save(store));
    const QByteArray bytes = PelmoraTest::readFile(WatchStateStore::filePath());
    QVERIFY(!bytes.isEmpty());
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(!bytes.contains("\": "));
    QVERIFY(bytes.startsWith("{\"schemaVersion\":1,"));
}

void TestWatchStateStore::foreignOrDamagedFileIsRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("keptAside");
    const QByteArray body = ",\"firstRunCompleted\":true,\"candidates\":[{\"path\":\"/rec/x.ts\"}],\"baseline\":[]}";
    QTest::newRow("schema 2") << QByteArray("{\"schemaVersion\":2" + body) << false;
    QTest::newRow("schema as text") << QByteArray("{\"schemaVersion\":\"1\"" + body) << false;
    QTest::newRow("schema 1.5") << QByteArray("{\"schemaVersion\":1.5" + body) << false;
    QTest::newRow("no schema") << QByteArray("{\"x\":0" + body) << false;
    QTest::newRow("cut short") << QByteArray("{\"schemaVersion\":1,\"candidates\":[{\"pa") << true;
    QTest::newRow("array at top") << QByteArray("[1,2]") << true;
    // Large enough to be read into room of its own (tens of thousands of
    // entries), cut short near its end.
    QByteArray large = WatchStateStore::serialize(storeWith({}, 80000));
    QVERIFY(large.size() > 4 * 1024 * 1024);
    large.truncate(large.size() - 7);
    QTest::newRow("large, cut short") << large << true;
}

void TestWatchStateStore::foreignOrDamagedFileIsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, keptAside);
    QVERIFY(PelmoraTest::writeFile(WatchStateStore::filePath(), content));
    WatchCandidateStore store;
    store.upsert(makeCandidate(u"/rec/mine.ts"_s, WatchCandidateState::Ready));
    bool firstRun = false;
    QVERIFY(!WatchStateStore::load(&store, &firstRun));
    QVERIFY(firstRun);
    QCOMPARE(store.count(), 1);
    QVERIFY(store.find(u"/rec/mine.ts"_s));
    // Loading never rewrites or deletes the file.
    QCOMPARE(PelmoraTest::readFile(WatchStateStore::filePath()), content);
    const QStringList copies =
        QDir(QFileInfo(WatchStateStore::filePath()).absolutePath()).entryList({u"watch_state.json.broken-*"_s});
    QCOMPARE(!copies.isEmpty(), keptAside);
}

void TestWatchStateStore::missingMembersTakeDefaults()
{
    QVERIFY(PelmoraTest::writeFile(WatchStateStore::filePath(),
                                   "{\"schemaVersion\":1,\"candidates\":[{\"path\":\"/rec/a.ts\",\"state\":\"READY\"},"
                                   "{\"path\":\"  \"},{\"path\":\"/rec/b.ts\",\"state\":\"previewed\"},"
                                   "{\"path\":\"/rec/b.ts\",\"state\":\"nonsense\",\"size\":5}],"
                                   "\"baseline\":[{\"path\":\"/rec/c.ts\"},{\"path\":\"\"}]}"));
    WatchCandidateStore store;
    bool firstRun = false;
    QVERIFY(WatchStateStore::load(&store, &firstRun));
    QVERIFY(firstRun); // "firstRunCompleted" missing
    QCOMPARE(store.count(), 2);
    QCOMPARE(store.find(u"/rec/a.ts"_s)->state, WatchCandidateState::Ready);
    QCOMPARE(store.find(u"/rec/a.ts"_s)->size, -1);
    QCOMPARE(store.find(u"/rec/a.ts"_s)->mtimeMs, 0);
    QCOMPARE(store.find(u"/rec/b.ts"_s)->state, WatchCandidateState::Candidate); // the later one
    QCOMPARE(store.find(u"/rec/b.ts"_s)->size, 5);
    QCOMPARE(store.baselineCount(), 1);
    QVERIFY(store.isBaselineUnchanged(u"/rec/c.ts"_s, 0, 0));
}

void TestWatchStateStore::overrideIntoMissingFolder()
{
    const QString path = m_root + u"/deep/er/state.json"_s;
    WatchStateStore::setFilePathOverrideForTests(path);
    QCOMPARE(WatchStateStore::filePath(), path);
    QVERIFY(WatchStateStore::save(storeWith({makeCandidate(u"/rec/a.ts"_s, WatchCandidateState::Ready)}, 1)));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(AppDataPaths::watchStateFilePath()));
    WatchStateStore::setFilePathOverrideForTests(QString());
    QCOMPARE(WatchStateStore::filePath(), AppDataPaths::watchStateFilePath());
}

void TestWatchStateStore::killedDuringSave_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("killed before the new file replaces the old") << u"before"_s;
    QTest::newRow("killed right after") << u"after"_s;
}

void TestWatchStateStore::killedDuringSave()
{
    QFETCH(QString, stage);
    QVERIFY(WatchStateStore::save(storeWith({makeCandidate(u"/rec/old.ts"_s, WatchCandidateState::Transferring)}, 2)));

    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({stage});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::CrashExit);

    WatchCandidateStore restarted;
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&restarted, &firstRun));
    QVERIFY(!firstRun);
    if (stage == u"after"_s) {
        QVERIFY(restarted.find(u"/rec/new.ts"_s));
        QCOMPARE(restarted.baselineCount(), 5);
    } else {
        QCOMPARE(restarted.count(), 1);
        QCOMPARE(restarted.find(u"/rec/old.ts"_s)->state, WatchCandidateState::WaitingStable);
        QCOMPARE(restarted.baselineCount(), 2);
    }
}

// The watch service saves through a thread of its own: while a save of a
// store larger than one written chunk is being written, the GUI thread's
// timers keep running; saves asked for meanwhile become one save of the
// latest state; the file holds exactly what serialize gives.
void TestWatchStateStore::savingThreadLeavesTheGuiThreadFree()
{
    QList<WatchCandidate> candidates;
    for (int i = 0; i < 2000; ++i)
        candidates << makeCandidate(u"/rec/ch/番組 %1.ts"_s.arg(i), WatchCandidateState::Ready);
    WatchCandidateStore store = storeWith(candidates, 40000);
    QVERIFY(WatchStateStore::serialize(store).size() > 2 * 1024 * 1024);

    while (g_saveGate.tryAcquire()) {
    }
    g_gateOpened = false;
    JsonFileIO::setCommitHookForTesting(&holdStateSave);
    WatchStateSaver saver;
    int ticks = 0;
    int savesSeenAtThirdTick = -1;
    QTimer timer;
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (++ticks == 3) {
            savesSeenAtThirdTick = saver.completedSaves();
            g_saveGate.release(2);
        }
    });
    timer.start();
    saver.save(store);
    // Asked for while the first is held: merged into one save of the last.
    store.upsert(makeCandidate(u"/rec/late one.ts"_s, WatchCandidateState::Failed));
    saver.save(store);
    store.remove(u"/rec/ch/番組 0.ts"_s);
    saver.save(store);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3 && saver.waitForIdle(0), 60000);
    timer.stop();
    JsonFileIO::setCommitHookForTesting(nullptr);

    QCOMPARE(savesSeenAtThirdTick, 0); // the GUI thread ran while the save was held
    QVERIFY(g_gateOpened);
    QVERIFY(!g_gateOnGuiThread);
    QVERIFY(saver.completedSaves() <= 2);
    QVERIFY(saver.lastSaveOk());
    QFile file(WatchStateStore::filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), WatchStateStore::serialize(store));
    WatchCandidateStore back;
    bool firstRun = true;
    QVERIFY(WatchStateStore::load(&back, &firstRun));
    QVERIFY(back.find(u"/rec/late one.ts"_s));
    QVERIFY(!back.find(u"/rec/ch/番組 0.ts"_s));
    QCOMPARE(back.baselineCount(), 40000);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchStateStore, stateStoreHelper)
#include "tst_watchstatestore.moc"
