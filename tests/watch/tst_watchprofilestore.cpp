#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchProfileStore.h"

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

// The profile file in a real data folder: what loads, what is reported and
// kept aside, what is written, and that a write that fails or is cut short
// never costs the user's profiles.
class TestWatchProfileStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void load_data();
    void load();
    void missingFileIsNotWritten();
    void unreadableFileChangesNothing();
    void garbageIsKeptAsideAndReported();
    void writtenAndReadBack();
    void pauseWrittenOncePerChange();
    void setProfilesWithEmptyList();
    void saveCreatesTheDataFolder();
    void profileByIdIsExact();
    void folderIsAPlainFile();
    void fullDiskKeepsTheOldFile();
    void killedDuringSave_data();
    void killedDuringSave();
    void killedWhileSavingInALoop();

private:
    QString m_root;
};

namespace {

QString profilesPath()
{
    return AppDataPaths::watchProfilesFilePath();
}

int g_commits = 0;
JsonFileIO::CommitStage g_profileKillStage = JsonFileIO::CommitStage::BeforeCommit;

void countCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(u"watch_profiles.json"_s))
        ++g_commits;
}

void killProfileAtStage(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == g_profileKillStage && path.endsWith(u"watch_profiles.json"_s))
        ::raise(SIGKILL);
}

QList<WatchProfile> namedProfiles(const QString &prefix, int count)
{
    QList<WatchProfile> list;
    for (int i = 0; i < count; ++i) {
        WatchProfile p = WatchProfileStore::makeDefaultProfile();
        p.id = u"%1-%2"_s.arg(prefix).arg(i);
        p.name = u"%1 録画 %2"_s.arg(prefix).arg(i);
        p.watchFolder = u"/rec/%1"_s.arg(i);
        p.destinationFolder = u"/out"_s;
        p.ruleSetIds = {u"set"_s};
        p.enabled = true;
        list.append(p);
    }
    return list;
}

// Crash-mode and full-disk child: "<kill|full> <before|after>". Replaces the
// profiles with three "new" ones.
int profileStoreHelper(const QStringList &args)
{
    int argc = 1;
    char name[] = "helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (args.size() != 2)
        return 2;
    WatchProfileStore store;
    if (!store.load())
        return 4;
    if (args.at(0) == u"loop"_s) {
        // Saves two lists in turn until killed; says so after the first.
        const QList<WatchProfile> lists[] = {namedProfiles(u"a"_s, 2), namedProfiles(u"b"_s, 40)};
        for (int i = 0;; ++i) {
            if (!store.setProfiles(lists[i % 2]))
                return 7;
            if (i == 0) {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
            }
        }
    }
    if (args.at(0) == u"full"_s) {
        // A full disk, even for root: writes beyond 64 bytes fail.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {64, 64};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 5;
        const bool written = store.setProfiles(namedProfiles(u"new"_s, 3));
        return written ? 6 : 0;
    }
    g_profileKillStage = args.at(1) == u"after"_s ? JsonFileIO::CommitStage::AfterCommit
                                           : JsonFileIO::CommitStage::BeforeCommit;
    JsonFileIO::setCommitHookForTesting(&killProfileAtStage);
    store.setProfiles(namedProfiles(u"new"_s, 3));
    return 3; // only reached when the hook did not fire
}

QStringList brokenCopies()
{
    return QDir(AppDataPaths::dataDirectory()).entryList({u"watch_profiles.json.broken-*"_s}, QDir::Files);
}

} // namespace

void TestWatchProfileStore::init()
{
    m_root = PelmoraTest::useFreshDataRoot(u"profiles"_s);
    JsonFileIO::setCommitHookForTesting(nullptr);
}

void TestWatchProfileStore::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QStringList>("ids"); // "*" stands for a new UUID
    QTest::addColumn<bool>("reported");

    QTest::newRow("empty file") << QByteArray() << 1 << false << QStringList{u"*"_s} << false;
    QTest::newRow("garbage") << QByteArray("{\"profiles\": [ {\"id\": \"kept\"") << 1 << false
                             << QStringList{u"*"_s} << true;
    QTest::newRow("null text") << QByteArray("null") << 1 << false << QStringList{u"*"_s} << true;
    QTest::newRow("array at top") << QByteArray("[{\"id\": \"x\"}]") << 1 << false << QStringList{u"*"_s}
                                  << true;
    QTest::newRow("empty profiles, paused") << QByteArray("{\"paused\": true, \"profiles\": []}") << 1 << true
                                            << QStringList{u"*"_s} << false;
    QTest::newRow("profiles not an array") << QByteArray("{\"paused\": true, \"profiles\": {}}") << 1 << true
                                           << QStringList{u"*"_s} << false;
    QTest::newRow("paused as text") << QByteArray("{\"paused\": \"true\", \"profiles\": [{\"id\": \"a\"}]}") << 1
                                    << false << QStringList{u"a"_s} << false;
    QTest::newRow("a number for a profile") << QByteArray("{\"profiles\": [5]}") << 1 << false
                                            << QStringList{u"*"_s} << false;
    QTest::newRow("ids kept, blank replaced, duplicates stay")
        << QByteArray("{\"schemaVersion\": 1, \"profiles\": [{\"id\": \"   \"}, {\"id\": \"x\"}, {\"id\": \" y \"},"
                      " {\"id\": \"x\", \"name\": \"second\"}], \"other\": 1}")
        << 4 << false << QStringList{u"*"_s, u"x"_s, u" y "_s, u"x"_s} << false;
}

void TestWatchProfileStore::load()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(bool, paused);
    QFETCH(QStringList, ids);
    QFETCH(bool, reported);

    QVERIFY(PelmoraTest::writeFile(profilesPath(), content));
    WatchProfileStore store;
    QSignalSpy failed(&store, &WatchProfileStore::loadFailed);
    QSignalSpy changed(&store, &WatchProfileStore::changed);
    QVERIFY(store.load());
    QCOMPARE(store.profiles().size(), count);
    QCOMPARE(store.isPaused(), paused);
    for (int i = 0; i < count; ++i) {
        const QString id = store.profiles().at(i).id;
        if (ids.at(i) == u"*"_s) {
            QCOMPARE(id.size(), 36);
            QVERIFY(!id.startsWith(u'{'));
        } else {
            QCOMPARE(id, ids.at(i));
        }
    }
    QCOMPARE(failed.size(), reported ? 1 : 0);
    QCOMPARE(store.lastLoadError().isEmpty(), !reported);
    QCOMPARE(brokenCopies().size(), reported ? 1 : 0);
    QCOMPARE(changed.size(), 0);
    // Loading never writes.
    QCOMPARE(PelmoraTest::readFile(profilesPath()), content);
}

void TestWatchProfileStore::missingFileIsNotWritten()
{
    WatchProfileStore store;
    QSignalSpy failed(&store, &WatchProfileStore::loadFailed);
    QVERIFY(store.load());
    QCOMPARE(store.profiles().size(), 1);
    const WatchProfile first = store.profiles().first();
    QCOMPARE(first.name, u"録画整理"_s);
    QVERIFY(!first.enabled);
    QCOMPARE(first.id.size(), 36);
    QVERIFY(!QFile::exists(profilesPath()));
    QVERIFY(store.load());
    QVERIFY(store.profiles().first().id != first.id);
    QCOMPARE(failed.size(), 0);
}

void TestWatchProfileStore::unreadableFileChangesNothing()
{
    WatchProfileStore store;
    QVERIFY(store.setProfiles(namedProfiles(u"mine"_s, 2)));
    QVERIFY(store.setPaused(true));
    QVERIFY(QFile::remove(profilesPath()));
    QVERIFY(QDir().mkpath(profilesPath())); // a folder where the file should be
    QSignalSpy failed(&store, &WatchProfileStore::loadFailed);
    QVERIFY(!store.load());
    QCOMPARE(failed.size(), 1);
    QVERIFY(!store.lastLoadError().isEmpty());
    QCOMPARE(store.profiles(), namedProfiles(u"mine"_s, 2));
    QVERIFY(store.isPaused());
}

void TestWatchProfileStore::garbageIsKeptAsideAndReported()
{
    const QByteArray garbage = "{\"profiles\": [{\"id\": \"mine\", \"name\": \"大事な設定\"";
    QVERIFY(PelmoraTest::writeFile(profilesPath(), garbage));
    WatchProfileStore store;
    QSignalSpy failed(&store, &WatchProfileStore::loadFailed);
    QVERIFY(store.load());
    QCOMPARE(failed.size(), 1);
    const QString copy = failed.first().at(1).toString();
    QCOMPARE(copy, store.lastBrokenCopyPath());
    QCOMPARE(PelmoraTest::readFile(copy), garbage);
    // The next write replaces the damaged file; the copy stays.
    QVERIFY(store.setProfiles(namedProfiles(u"new"_s, 1)));
    QCOMPARE(PelmoraTest::readFile(copy), garbage);
    WatchProfileStore again;
    QSignalSpy quiet(&again, &WatchProfileStore::loadFailed);
    QVERIFY(again.load());
    QCOMPARE(quiet.size(), 0);
    QCOMPARE(again.profiles().first().id, u"new-0"_s);
    QVERIFY(again.lastLoadError().isEmpty());
}

void TestWatchProfileStore::writtenAndReadBack()
{
    WatchProfileStore store;
    QList<WatchProfile> list = namedProfiles(u"p"_s, 3);
    list[1].executionMode = WatchExecutionMode::CopyTest;
    list[1].conflictPolicy = TransferConflictPolicy::AutoRename;
    list[2].watchFolder = u"/rec/\u756a\u7d44"_s;
    // A folder name that is not UTF-8 survives the file byte for byte.
    list[0].watchFolder = NativePath::decode(QByteArrayLiteral("/rec/\x94\xd4\x91\x67"));
    QSignalSpy changed(&store, &WatchProfileStore::changed);
    QVERIFY(store.setProfiles(list));
    QCOMPARE(changed.size(), 1);
    QVERIFY(store.setPaused(true));

    const QByteArray bytes = PelmoraTest::readFile(profilesPath());
    QVERIFY(bytes.contains("\n    ")); // indented, for people
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(root.value(u"schemaVersion"_s).toInt(), WatchProfileStore::kSchemaVersion);
    QCOMPARE(root.value(u"profiles"_s).toArray().size(), 3);

    WatchProfileStore restarted;
    QVERIFY(restarted.load());
    QCOMPARE(restarted.profiles(), list);
    QVERIFY(restarted.isPaused());
}

void TestWatchProfileStore::pauseWrittenOncePerChange()
{
    WatchProfileStore store;
    QVERIFY(store.load());
    g_commits = 0;
    JsonFileIO::setCommitHookForTesting(&countCommits);
    QSignalSpy changed(&store, &WatchProfileStore::changed);
    QVERIFY(store.setPaused(true));
    QVERIFY(store.setPaused(true));
    QCOMPARE(g_commits, 1);
    QCOMPARE(changed.size(), 1);
    QVERIFY(store.setPaused(false));
    QVERIFY(store.setPaused(false));
    QCOMPARE(g_commits, 2);
    QCOMPARE(changed.size(), 2);
    JsonFileIO::setCommitHookForTesting(nullptr);
}

void TestWatchProfileStore::setProfilesWithEmptyList()
{
    WatchProfileStore store;
    QSignalSpy changed(&store, &WatchProfileStore::changed);
    QVERIFY(store.setProfiles({}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(store.profiles().size(), 1);
    WatchProfileStore restarted;
    QVERIFY(restarted.load());
    QCOMPARE(restarted.profiles(), store.profiles());
}

void TestWatchProfileStore::saveCreatesTheDataFolder()
{
    const QString nested = m_root + u"/not/yet"_s;
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(nested));
    WatchProfileStore store;
    QVERIFY(store.load());
    QVERIFY(!QFileInfo::exists(nested));
    QVERIFY(store.save());
    QVERIFY(profilesPath().startsWith(nested + u'/'));
    QVERIFY(QFile::exists(profilesPath()));
}

void TestWatchProfileStore::profileByIdIsExact()
{
    WatchProfileStore store;
    QList<WatchProfile> list = namedProfiles(u"p"_s, 2);
    list[1].id = u"Same"_s;
    WatchProfile twin = list[1];
    twin.name = u"twin"_s;
    list.append(twin);
    QVERIFY(store.setProfiles(list));
    QCOMPARE(store.profileById(u"Same"_s).name, list[1].name);
    QCOMPARE(store.profileById(u"same"_s).id, QString());
    QVERIFY(!store.profileById(u"same"_s).enabled);
    QCOMPARE(store.profileById(u" Same"_s).id, QString());
}

void TestWatchProfileStore::folderIsAPlainFile()
{
    QVERIFY(PelmoraTest::writeFile(m_root + u"/plain"_s, "not a folder"));
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(m_root + u"/plain/data"_s));
    WatchProfileStore store;
    QVERIFY(store.load());
    const QList<WatchProfile> list = namedProfiles(u"p"_s, 1);
    QSignalSpy changed(&store, &WatchProfileStore::changed);
    QVERIFY(!store.save());
    QVERIFY(!store.setProfiles(list));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(store.profiles(), list); // kept in memory
    QVERIFY(!store.setPaused(true));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(PelmoraTest::readFile(m_root + u"/plain"_s), QByteArray("not a folder"));
}

void TestWatchProfileStore::fullDiskKeepsTheOldFile()
{
    WatchProfileStore store;
    QVERIFY(store.setProfiles(namedProfiles(u"old"_s, 2)));
    const QByteArray before = PelmoraTest::readFile(profilesPath());
    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({u"full"_s, u"-"_s});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::NormalExit);
    QCOMPARE(child.exitCode, 0); // setProfiles reported false
    QCOMPARE(PelmoraTest::readFile(profilesPath()), before);
}

void TestWatchProfileStore::killedDuringSave_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("killed before the new file replaces the old") << u"before"_s;
    QTest::newRow("killed right after") << u"after"_s;
}

void TestWatchProfileStore::killedDuringSave()
{
    QFETCH(QString, stage);
    WatchProfileStore store;
    QVERIFY(store.setProfiles(namedProfiles(u"old"_s, 2)));

    const PelmoraTest::HelperResult child = PelmoraTest::runHelper({u"kill"_s, stage});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::CrashExit);

    WatchProfileStore restarted;
    QSignalSpy failed(&restarted, &WatchProfileStore::loadFailed);
    QVERIFY(restarted.load());
    QCOMPARE(failed.size(), 0);
    const bool committed = stage == u"after"_s;
    QCOMPARE(restarted.profiles(), committed ? namedProfiles(u"new"_s, 3) : namedProfiles(u"old"_s, 2));
}

void TestWatchProfileStore::killedWhileSavingInALoop()
{
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<QProcess> child(PelmoraTest::startHelper({u"loop"_s, u"-"_s}));
        QVERIFY(child->waitForStarted());
        QByteArray out;
        while (!out.contains("ready\n")) {
            QVERIFY2(child->waitForReadyRead(30000), child->readAllStandardError().constData());
            out += child->readAllStandardOutput();
        }
        // Reading meanwhile never meets a partial file; then the child dies
        // wherever it is.
        for (int i = 0; i < 3 + round; ++i) {
            WatchProfileStore reader;
            QVERIFY(reader.load());
            QCOMPARE(reader.lastLoadError(), QString());
        }
        child->kill();
        QVERIFY(child->waitForFinished());

        WatchProfileStore restarted;
        QSignalSpy failed(&restarted, &WatchProfileStore::loadFailed);
        QVERIFY(restarted.load());
        QCOMPARE(failed.size(), 0);
        const QList<WatchProfile> found = restarted.profiles();
        QVERIFY(found == namedProfiles(u"a"_s, 2) || found == namedProfiles(u"b"_s, 40));
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchProfileStore, profileStoreHelper)
#include "tst_watchprofilestore.moc"
