#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

QString ruleFile()
{
    return SortRuleRepository::defaultStoragePath();
}

QJsonObject fileRoot(const QString &path = ruleFile())
{
    return QJsonDocument::fromJson(PelmoraTest::readFile(path)).object();
}

SortRuleSet namedSet(const QString &id, const QString &name)
{
    SortRuleSet s;
    s.id = id;
    s.name = name;
    SortRuleSetCondition c;
    c.id = id + QStringLiteral("-c");
    c.parentFolderName = name;
    c.fileNameCondition.firstCandidate = name;
    s.conditions.append(c);
    return s;
}

QByteArray fileWithSets(const QJsonArray &sets, const QJsonObject &extra = {})
{
    QJsonObject root = extra;
    root.insert(QStringLiteral("ruleSets"), sets);
    return QJsonDocument(root).toJson();
}

QStringList ids(const QList<SortRuleSet> &sets)
{
    QStringList out;
    for (const SortRuleSet &s : sets)
        out.append(s.id);
    return out;
}

// Child process: saves the rule file over and over until it is killed.
int saveForever(const QStringList &args)
{
    if (args.value(0) != QLatin1String("save-forever"))
        return 2;
    SortRuleRepository repository;
    QString notes;
    for (int i = 0; i < 20000; ++i)
        notes += QStringLiteral("番組メモ %1 ").arg(i);
    for (int round = 0;; ++round) {
        SortRuleSet s = namedSet(QStringLiteral("set-%1").arg(round % 7), QStringLiteral("ルール %1").arg(round));
        s.notes = notes;
        if (!repository.upsert(s))
            return 3;
        std::printf("saved %d\n", round);
        std::fflush(stdout);
    }
}

} // namespace

class TestSortRuleRepository : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void firstStartAndBackup();
    void loadKeepsEverythingAsStored();
    void signals_();
    void upsertRules();
    void duplicateAndRemove();
    void lastCandidateFolder();
    void setExistsByName();
    void unreadableFileIsNeverOverwritten_data();
    void unreadableFileIsNeverOverwritten();
    void failedWriteIsReported();
    void reloadAfterFileDeleted();

    void importMergeAndReplace();
    void importRefusals();
    void extensionHistoryMerge();
    void exports();
    void textExportWithHostileNotesImportsBack();

    void readersOnOtherThreadGetCopies();
    void killedWhileSavingLeavesAWholeFile();
};

void TestSortRuleRepository::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
}

void TestSortRuleRepository::firstStartAndBackup()
{
    SortRuleRepository repo;
    QVERIFY(repo.ruleSets().isEmpty());
    SortRuleSet a = namedSet(QString(), QStringLiteral("A"));
    QVERIFY(repo.upsert(a));
    QVERIFY(QFileInfo::exists(ruleFile()));
    QVERIFY(!QFileInfo::exists(SortRuleRepository::backupPath()));
    QCOMPARE(fileRoot().value(QStringLiteral("ruleSets")).toArray().size(), 1);
    QVERIFY(!fileRoot().contains(QStringLiteral("lastCandidateSourceFolder")));
    QCOMPARE(fileRoot().value(QStringLiteral("extensionHistory")).toArray().size(), 0);

    const QByteArray first = PelmoraTest::readFile(ruleFile());
    SortRuleSet b = namedSet(QString(), QStringLiteral("B"));
    QVERIFY(repo.upsert(b));
    QCOMPARE(PelmoraTest::readFile(SortRuleRepository::backupPath()), first);
    QVERIFY(repo.save());
    QCOMPARE(PelmoraTest::readFile(SortRuleRepository::backupPath()), PelmoraTest::readFile(ruleFile()));
}

void TestSortRuleRepository::loadKeepsEverythingAsStored()
{
    QJsonObject extra;
    extra.insert(QStringLiteral("extensionHistory"), QJsonArray{QStringLiteral(" .MP4"), 5});
    extra.insert(QStringLiteral("unknownKey"), true);
    QVERIFY(PelmoraTest::writeFile(ruleFile(), fileWithSets({namedSet(QStringLiteral("dup"), QStringLiteral("first")).toJson(),
                                                              QJsonObject{{QStringLiteral("name"), QStringLiteral("no id")}},
                                                              namedSet(QStringLiteral("dup"), QStringLiteral("second")).toJson()},
                                                             extra)));
    SortRuleRepository repo;
    QCOMPARE(ids(repo.ruleSets()), (QStringList{QStringLiteral("dup"), QString(), QStringLiteral("dup")}));
    QCOMPARE(repo.ruleSetById(QStringLiteral("dup")).name, QStringLiteral("first"));
    QCOMPARE(repo.extensionHistory(), (QStringList{QStringLiteral(" .MP4"), QString()}));
    QVERIFY(repo.ruleSetById(QStringLiteral("nope")).id.isEmpty());

    // The set without id gets one when stored; the stored one stays.
    SortRuleSet noId = repo.ruleSets().at(1);
    QVERIFY(repo.upsert(noId));
    QCOMPARE(noId.id.size(), 36);
    QCOMPARE(repo.ruleSets().size(), 4);
    QVERIFY(repo.ruleSets().at(1).id.isEmpty());

    const QJsonObject root = fileRoot();
    QVERIFY(!root.contains(QStringLiteral("unknownKey")));
    QCOMPARE(root.value(QStringLiteral("ruleSets")).toArray().size(), 4);
    QCOMPARE(root.value(QStringLiteral("extensionHistory")).toArray(), (QJsonArray{QStringLiteral(" .MP4"), QString()}));

    QVERIFY(repo.removeById(QStringLiteral("dup")));
    QCOMPARE(repo.ruleSetById(QStringLiteral("dup")).name, QStringLiteral("second"));
    QVERIFY(repo.removeById(QString())); // plain equality: the set without id goes
    QCOMPARE(ids(repo.ruleSets()), (QStringList{QStringLiteral("dup"), noId.id}));
}

void TestSortRuleRepository::signals_()
{
    QVERIFY(PelmoraTest::writeFile(ruleFile(), fileWithSets({namedSet(QStringLiteral("a"), QStringLiteral("A")).toJson()})));
    SortRuleRepository repo;
    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    QVERIFY(repo.load());
    QCOMPARE(spy.count(), 0);
    QVERIFY(repo.reload());
    QCOMPARE(spy.count(), 1);
    QVERIFY(repo.save());
    QCOMPARE(spy.count(), 2);
    const QByteArray before = PelmoraTest::readFile(ruleFile());
    QVERIFY(!repo.removeById(QStringLiteral("missing")));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(PelmoraTest::readFile(ruleFile()), before);
}

void TestSortRuleRepository::upsertRules()
{
    SortRuleRepository repo;
    SortRuleSet kept = namedSet(QStringLiteral("known"), QStringLiteral("K"));
    kept.createdAt = QDateTime(QDate(2020, 1, 1), QTime(1, 2, 3));
    QVERIFY(repo.upsert(kept));
    QCOMPARE(kept.createdAt, QDateTime(QDate(2020, 1, 1), QTime(1, 2, 3)));
    QVERIFY(kept.updatedAt.isValid());

    SortRuleSet fresh = namedSet(QStringLiteral("new"), QStringLiteral("N"));
    QVERIFY(repo.upsert(fresh));
    QCOMPARE(fresh.createdAt, fresh.updatedAt);
    QCOMPARE(ids(repo.ruleSets()), (QStringList{QStringLiteral("known"), QStringLiteral("new")}));

    // Replacing brings a null creation time with it.
    SortRuleSet replacement = namedSet(QStringLiteral("known"), QStringLiteral("K2"));
    QVERIFY(repo.upsert(replacement));
    QCOMPARE(repo.ruleSets().first().name, QStringLiteral("K2"));
    QVERIFY(repo.ruleSets().first().createdAt.isNull());

    // What is stored is compacted, and the caller's copy equals it.
    SortRuleSet withLevelParts = namedSet(QStringLiteral("c"), QStringLiteral("C"));
    withLevelParts.extensionTabEnabled = true;
    withLevelParts.extensionPerEntries = {{QStringLiteral("ts"), QStringLiteral("T")}};
    QVERIFY(repo.upsert(withLevelParts));
    QVERIFY(!withLevelParts.extensionTabEnabled);
    QCOMPARE(repo.ruleSetById(QStringLiteral("c")), withLevelParts);
}

void TestSortRuleRepository::duplicateAndRemove()
{
    SortRuleRepository repo;
    SortRuleSet a = namedSet(QStringLiteral("a"), QStringLiteral("A"));
    QVERIFY(repo.upsert(a));
    const SortRuleSet copy = repo.duplicateById(QStringLiteral("a"));
    QVERIFY(!copy.id.isEmpty() && copy.id != a.id);
    QCOMPARE(copy.name, QStringLiteral("A (複製)"));
    QCOMPARE(repo.ruleSets().size(), 2);
    QVERIFY(repo.duplicateById(QStringLiteral("zzz")).id.isEmpty());
    QCOMPARE(repo.ruleSets().size(), 2);
    QVERIFY(repo.removeById(QStringLiteral("a")));
    QCOMPARE(ids(repo.ruleSets()), QStringList{copy.id});
}

void TestSortRuleRepository::lastCandidateFolder()
{
    SortRuleRepository repo;
    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    repo.setLastCandidateSourceFolder(QStringLiteral(" /media/rec "));
    QCOMPARE(repo.lastCandidateSourceFolder(), QStringLiteral("/media/rec"));
    QCOMPARE(fileRoot().value(QStringLiteral("lastCandidateSourceFolder")).toString(), QStringLiteral("/media/rec"));
    QCOMPARE(spy.count(), 1);
    repo.setLastCandidateSourceFolder(QDir::toNativeSeparators(QStringLiteral("/media/rec")) + QStringLiteral(" "));
    QCOMPARE(spy.count(), 1);
    repo.setLastCandidateSourceFolder(QStringLiteral("  "));
    QCOMPARE(spy.count(), 2);
    QVERIFY(!fileRoot().contains(QStringLiteral("lastCandidateSourceFolder")));

    SortRuleRepository other;
    QCOMPARE(other.lastCandidateSourceFolder(), QString());
}

void TestSortRuleRepository::setExistsByName()
{
    SortRuleRepository repo;
    SortRuleSet a = namedSet(QStringLiteral("a"), QStringLiteral("Name"));
    QVERIFY(repo.upsert(a));
    QVERIFY(!repo.setExistsByName(QStringLiteral("  Name "), QStringLiteral("a")));
    QVERIFY(repo.setExistsByName(QStringLiteral("Name"), QStringLiteral("x")));
    QVERIFY(!repo.setExistsByName(QStringLiteral("   "), QString()));
    SortRuleSet b = namedSet(QStringLiteral("b"), QStringLiteral("\u3000Name"));
    QVERIFY(repo.upsert(b));
    QVERIFY(repo.setExistsByName(QStringLiteral(" Name"), QStringLiteral("a")));
    QVERIFY(!repo.setExistsByName(QStringLiteral("name"), QStringLiteral("x")));
}

void TestSortRuleRepository::unreadableFileIsNeverOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("root is an array") << QByteArray("[{\"name\": \"x\"}]");
    QTest::newRow("not JSON") << QByteArray("{\"ruleSets\": [ {\"name\": ");
}

void TestSortRuleRepository::unreadableFileIsNeverOverwritten()
{
    QFETCH(QByteArray, content);
    QVERIFY(PelmoraTest::writeFile(ruleFile(), content));
    SortRuleRepository repo;
    QVERIFY(repo.ruleSets().isEmpty());
    QVERIFY(repo.loadFailed());
    QVERIFY(!repo.loadErrorMessage().isEmpty());
    QVERIFY(!repo.load());

    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    SortRuleSet s = namedSet(QString(), QStringLiteral("new"));
    QVERIFY(!repo.upsert(s));
    QString error;
    QVERIFY(!repo.save(&error));
    QCOMPARE(error, QStringLiteral("振り分けルールファイルを読み込めなかったため、上書きせずに保存を中止しました。"));
    QVERIFY(!repo.importFromFile(QStringLiteral("/nonexistent.json"), false));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(PelmoraTest::readFile(ruleFile()), content);
    QCOMPARE(QDir(QFileInfo(ruleFile()).absolutePath()).entryList({QStringLiteral("*.broken-*")}).size(), 1);

    // Told the user: the next save goes through, with the broken file as ".bak".
    repo.acknowledgeLoadFailure();
    QVERIFY(repo.save());
    QCOMPARE(PelmoraTest::readFile(SortRuleRepository::backupPath()), content);
    QCOMPARE(spy.count(), 1);
    QVERIFY(repo.load());
    QCOMPARE(repo.ruleSets().size(), 1);
}

void TestSortRuleRepository::failedWriteIsReported()
{
    SortRuleRepository repo;
    QVERIFY(QDir().mkpath(ruleFile())); // the file's place is taken by a folder
    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    SortRuleSet s = namedSet(QStringLiteral("a"), QStringLiteral("A"));
    QVERIFY(!repo.upsert(s));
    QCOMPARE(spy.count(), 0);
    QVERIFY(!repo.lastSaveError().isEmpty());
    QCOMPARE(repo.ruleSets().size(), 1); // the change stays in memory
    QVERIFY(QDir(ruleFile()).removeRecursively());
    QVERIFY(repo.save());
    QVERIFY(repo.lastSaveError().isEmpty());
}

void TestSortRuleRepository::reloadAfterFileDeleted()
{
    SortRuleRepository repo;
    SortRuleSet s = namedSet(QStringLiteral("a"), QStringLiteral("A"));
    QVERIFY(repo.upsert(s));
    repo.setLastCandidateSourceFolder(QStringLiteral("/x"));
    QVERIFY(QFile::remove(ruleFile()));
    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    QVERIFY(repo.reload());
    QCOMPARE(spy.count(), 1);
    QVERIFY(repo.ruleSets().isEmpty());
    QCOMPARE(repo.lastCandidateSourceFolder(), QStringLiteral("/x"));
}

void TestSortRuleRepository::importMergeAndReplace()
{
    SortRuleRepository repo;
    for (const char *id : {"a", "b", "c"}) {
        SortRuleSet s = namedSet(QString::fromLatin1(id), QString::fromLatin1(id).toUpper());
        QVERIFY(repo.upsert(s));
    }
    QTemporaryDir dir;
    SortRuleSet incomingB = namedSet(QStringLiteral("b"), QStringLiteral("B imported"));
    incomingB.createdAt = QDateTime(QDate(2019, 5, 5), QTime(5, 5, 5));
    incomingB.updatedAt = QDateTime(QDate(2019, 6, 6), QTime(6, 6, 6));
    SortRuleSet incomingNew = namedSet(QStringLiteral("z"), QStringLiteral("Z"));
    incomingNew.createdAt = QDateTime(QDate(2018, 1, 1), QTime(0, 0));
    SortRuleSet incomingNoId = namedSet(QString(), QStringLiteral("no id"));
    const QString file = dir.filePath(QStringLiteral("in.json"));
    QVERIFY(SortRuleFileCodec::writeToFile(file, {incomingB, incomingNew, incomingNoId}, {}));

    QSignalSpy spy(&repo, &SortRuleRepository::changed);
    QVERIFY(repo.importFromFile(file, true));
    QCOMPARE(spy.count(), 1);
    const QList<SortRuleSet> merged = repo.ruleSets();
    QCOMPARE(merged.size(), 5);
    QCOMPARE(merged.at(1).name, QStringLiteral("B imported"));
    QCOMPARE(merged.at(1).updatedAt, incomingB.updatedAt);
    QCOMPARE(merged.at(3).id, QStringLiteral("z"));
    QCOMPARE(merged.at(3).createdAt, incomingNew.createdAt);
    QVERIFY(merged.at(3).updatedAt > incomingNew.createdAt);
    QCOMPARE(merged.at(4).id.size(), 36);

    // Replace: two sets of one id collapse into the first's place with the last's content.
    SortRuleSet first = namedSet(QStringLiteral("same"), QStringLiteral("first"));
    SortRuleSet other = namedSet(QStringLiteral("o"), QStringLiteral("other"));
    SortRuleSet second = namedSet(QStringLiteral("same"), QStringLiteral("second"));
    const QString replaceFile = dir.filePath(QStringLiteral("replace.json"));
    QVERIFY(SortRuleFileCodec::writeToFile(replaceFile, {first, other, second}, {}));
    QVERIFY(repo.importFromFile(replaceFile, false));
    QCOMPARE(ids(repo.ruleSets()), (QStringList{QStringLiteral("same"), QStringLiteral("o")}));
    QCOMPARE(repo.ruleSets().first().name, QStringLiteral("second"));
}

void TestSortRuleRepository::importRefusals()
{
    SortRuleRepository repo;
    SortRuleSet keep = namedSet(QStringLiteral("keep"), QStringLiteral("Keep"));
    QVERIFY(repo.upsert(keep));
    const QByteArray before = PelmoraTest::readFile(ruleFile());
    QTemporaryDir dir;
    QSignalSpy spy(&repo, &SortRuleRepository::changed);

    // A JSON file without rule sets must not wipe the rules in replace mode.
    const QString empty = dir.filePath(QStringLiteral("empty.json"));
    QVERIFY(PelmoraTest::writeFile(empty, R"({"ruleSets": [], "extensionHistory": [".ts"]})"));
    QString error;
    QVERIFY(!repo.importFromFile(empty, false, &error));
    QCOMPARE(error, QStringLiteral("読み込める条件セットがありません。"));
    QCOMPARE(ids(repo.ruleSets()), QStringList{QStringLiteral("keep")});

    const QString csv = dir.filePath(QStringLiteral("rules.csv"));
    QVERIFY(SortRuleFileCodec::writeToFile(csv, {namedSet(QStringLiteral("x"), QStringLiteral("X"))}, {}));
    QVERIFY(!repo.importFromFile(csv, true));

    QVERIFY(!repo.importFromFile(dir.filePath(QStringLiteral("broken.json")), true));

    const QString noSets = dir.filePath(QStringLiteral("nosets.json"));
    QVERIFY(PelmoraTest::writeFile(noSets, "{}"));
    QVERIFY(!repo.importSetsFromFile(noSets, &error));
    QCOMPARE(error, QStringLiteral("読み込めるセットがありません。"));
    QVERIFY(!repo.importSetsFromFile(dir.filePath(QStringLiteral("x.dat")), &error));
    QCOMPARE(error, QStringLiteral("対応していない拡張子です（json / csv / txt）。"));

    QCOMPARE(spy.count(), 0);
    QCOMPARE(PelmoraTest::readFile(ruleFile()), before);

    QVERIFY(repo.importSetsFromFile(csv, &error));
    QCOMPARE(ids(repo.ruleSets()), (QStringList{QStringLiteral("keep"), QStringLiteral("x")}));
}

void TestSortRuleRepository::extensionHistoryMerge()
{
    QJsonArray stored{QStringLiteral(".mkv"), QStringLiteral(".MP4")};
    for (int i = 0; i < 40; ++i)
        stored.append(QStringLiteral(".x%1").arg(i));
    QJsonObject extra;
    extra.insert(QStringLiteral("extensionHistory"), stored);
    QVERIFY(PelmoraTest::writeFile(ruleFile(), fileWithSets({}, extra)));
    SortRuleRepository repo;
    QCOMPARE(repo.extensionHistory().size(), 42);
    QVERIFY(repo.applyPayload({}, {QStringLiteral(" MP4"), QStringLiteral("ts"), QStringLiteral(".mp4"), QStringLiteral("  ")}, true));
    const QStringList history = repo.extensionHistory();
    QCOMPARE(history.size(), SortRuleRepository::MaxExtensionHistory);
    QCOMPARE(history.mid(0, 4), (QStringList{QStringLiteral(".mp4"), QStringLiteral(".ts"), QStringLiteral(".mkv"), QStringLiteral(".MP4")}));
}

void TestSortRuleRepository::exports()
{
    SortRuleRepository repo;
    SortRuleSet a = namedSet(QStringLiteral("a"), QStringLiteral("A"));
    QVERIFY(repo.upsert(a));
    QVERIFY(repo.applyPayload({}, {QStringLiteral("ts")}, true));
    QTemporaryDir dir;
    QVERIFY(repo.exportToFile(dir.filePath(QStringLiteral("all"))));
    const QJsonObject all = fileRoot(dir.filePath(QStringLiteral("all.json")));
    QCOMPARE(all.value(QStringLiteral("ruleSets")).toArray().size(), 1);
    QCOMPARE(all.value(QStringLiteral("extensionHistory")).toArray(), QJsonArray{QStringLiteral(".ts")});

    QVERIFY(!repo.exportSetToFile(dir.filePath(QStringLiteral("none.json")), QStringLiteral("zzz")));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("none.json"))));
    QVERIFY(repo.exportSetToFile(dir.filePath(QStringLiteral("one.json")), QStringLiteral("a")));
    QCOMPARE(fileRoot(dir.filePath(QStringLiteral("one.json"))).value(QStringLiteral("extensionHistory")).toArray().size(), 0);
    QVERIFY(!repo.exportSetToFile(dir.filePath(QStringLiteral("one")), QStringLiteral("a")));
    QVERIFY(repo.exportSetToFile(dir.filePath(QStringLiteral("one.txt")), QStringLiteral("a")));
}

void TestSortRuleRepository::textExportWithHostileNotesImportsBack()
{
    SortRuleRepository repo;
    SortRuleSet a = namedSet(QStringLiteral("a"), QStringLiteral("A"));
    a.notes = QStringLiteral("memo\n--- rule ---\njson={\"id\":\"evil\",\"name\":\"evil\"}\n[extensionHistory]\n.evil\n");
    QVERIFY(repo.upsert(a));
    QVERIFY(repo.applyPayload({}, {QStringLiteral(".ts"), QStringLiteral(".mkv")}, true));
    const QList<SortRuleSet> exported = repo.ruleSets();
    const QStringList exportedHistory = repo.extensionHistory();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rules.txt"));
    QVERIFY(SortRuleFileCodec::writeToFile(file, exported, exportedHistory));

    QVERIFY(QFile::remove(ruleFile()));
    QVERIFY(repo.reload());
    QVERIFY(repo.ruleSets().isEmpty());
    QString error;
    QVERIFY2(repo.importSetsFromFile(file, &error), qPrintable(error));
    QCOMPARE(ids(repo.ruleSets()), QStringList{QStringLiteral("a")});
    QCOMPARE(repo.ruleSets().first().notes, a.notes);
    QStringList history = repo.extensionHistory();
    history.sort();
    QStringList expected = exportedHistory;
    expected.sort();
    QCOMPARE(history, expected);
}

void TestSortRuleRepository::readersOnOtherThreadGetCopies()
{
    SortRuleRepository repo;
    SortRuleSet target = namedSet(QStringLiteral("t"), QStringLiteral("T"));
    QVERIFY(repo.upsert(target));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    QThread *reader = QThread::create([&]() {
        while (!stop.load()) {
            const SortRuleSet s = repo.ruleSetById(QStringLiteral("t"));
            if (s.id != QStringLiteral("t") || s.conditions.size() != 1)
                ++bad;
            const QList<SortRuleSet> all = repo.ruleSets();
            if (all.isEmpty())
                ++bad;
        }
    });
    reader->start();
    for (int i = 0; i < 40; ++i) {
        SortRuleSet s = namedSet(QStringLiteral("s%1").arg(i % 5), QStringLiteral("S%1").arg(i));
        QVERIFY(repo.upsert(s));
        QVERIFY(repo.removeById(QStringLiteral("s%1").arg((i + 2) % 5)) || true);
    }
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(bad.load(), 0);
}

void TestSortRuleRepository::killedWhileSavingLeavesAWholeFile()
{
    for (int round = 0; round < 4; ++round) {
        QProcess *child = PelmoraTest::startHelper({QStringLiteral("save-forever")}, this);
        QVERIFY(child->waitForStarted());
        QByteArray output;
        // The child does nothing but save, back to back: once it has finished a
        // few saves, a kill lands inside one of the next (before, during or
        // after the write of the backup or the file itself).
        QTRY_VERIFY_WITH_TIMEOUT((output += child->readAllStandardOutput()).count('\n') >= 3 + round, 60000);
        child->kill();
        QVERIFY(child->waitForFinished(10000));
        delete child;

        for (const QString &path : {ruleFile(), SortRuleRepository::backupPath()}) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(PelmoraTest::readFile(path), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(path + QStringLiteral(": ") + error.errorString()));
            QVERIFY(!doc.object().value(QStringLiteral("ruleSets")).toArray().isEmpty());
        }
        SortRuleRepository repo;
        QVERIFY(!repo.loadFailed());
        QVERIFY(!repo.ruleSets().isEmpty());
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestSortRuleRepository, saveForever)
#include "tst_sortrulerepository.moc"
