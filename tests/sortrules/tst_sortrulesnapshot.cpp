#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSnapshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

SortRuleSet setWithDictionary(const QString &id, const QString &dictionaryId,
                              SubfolderMode mode = SubfolderMode::Dictionary, bool fileNameTab = true)
{
    SortRuleSet s;
    s.id = id;
    s.name = id.toUpper();
    SortRuleSetCondition c;
    c.id = id + QStringLiteral("-c");
    c.parentFolderName = s.name;
    c.fileNameTabEnabled = fileNameTab;
    c.fileNameCondition.firstCandidate = s.name;
    c.fileNameCondition.subfolderMode = mode;
    c.fileNameCondition.dictionaryId = dictionaryId;
    c.fileNameCondition.syncSubfolderModeFlags();
    s.conditions.append(c);
    return s;
}

QStringList idsOf(const QJsonArray &array)
{
    QStringList out;
    for (const QJsonValue &v : array)
        out.append(v.toObject().value(QStringLiteral("id")).toString());
    return out;
}

SubfolderDictionarySet dict(const QString &id)
{
    SubfolderDictionarySet s;
    s.id = id;
    s.name = id;
    s.entries.append(SubfolderDictionaryEntry::create(QStringLiteral("F"), {QStringLiteral("k")}));
    return s;
}

} // namespace

class TestSortRuleSnapshot : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void choosesSetsInSourceOrder_data();
    void choosesSetsInSourceOrder();
    void dictionaryReferences();
    void capturesDictionariesAsInMemory();
    void snapshotKeepsUnsavedEdits_data();
    void snapshotKeepsUnsavedEdits();
    void nullOutputs();
    void fromSavedFiles();
    void captureOnPlanningThreadWhileEdited();
};

void TestSortRuleSnapshot::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
    SubfolderDictionaryStore::instance().load();
}

void TestSortRuleSnapshot::choosesSetsInSourceOrder_data()
{
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<QStringList>("captured");
    const auto L = [](std::initializer_list<const char *> t) {
        QStringList out;
        for (const char *s : t)
            out.append(QString::fromLatin1(s));
        return out;
    };
    QTest::newRow("source order, not request order") << L({"b", "a"}) << L({"a", "b"});
    QTest::newRow("repeated id once") << L({"c", "c"}) << L({"c"});
    QTest::newRow("unknown id ignored") << L({"zz", "a"}) << L({"a"});
    QTest::newRow("nothing requested") << QStringList() << QStringList();
    QTest::newRow("empty id never chosen") << L({""}) << QStringList();
    QTest::newRow("shared id both chosen") << L({"d"}) << L({"d", "d"});
}

void TestSortRuleSnapshot::choosesSetsInSourceOrder()
{
    QFETCH(QStringList, requested);
    QFETCH(QStringList, captured);
    const QList<SortRuleSet> sets{setWithDictionary(QStringLiteral("a"), QString()), setWithDictionary(QStringLiteral("b"), QString()),
                                  setWithDictionary(QStringLiteral("c"), QString()), setWithDictionary(QString(), QString()),
                                  setWithDictionary(QStringLiteral("d"), QString()), setWithDictionary(QStringLiteral("d"), QString())};
    QJsonArray ruleSets{1};
    QJsonArray dictionaries{2};
    SortRuleSnapshot::capture(sets, requested, &ruleSets, &dictionaries);
    QCOMPARE(idsOf(ruleSets), captured);
    QVERIFY(dictionaries.isEmpty());
}

void TestSortRuleSnapshot::dictionaryReferences()
{
    SortRuleSet a = setWithDictionary(QStringLiteral("a"), QStringLiteral(" d1 "));
    a.fileNameCondition.subfolderMode = SubfolderMode::Dictionary; // set-level condition comes first
    a.fileNameCondition.dictionaryId = QStringLiteral("d0");
    const SortRuleSet b = setWithDictionary(QStringLiteral("b"), QStringLiteral("d1"));
    const SortRuleSet fixed = setWithDictionary(QStringLiteral("f"), QStringLiteral("d9"), SubfolderMode::Fixed);
    const SortRuleSet tabOff = setWithDictionary(QStringLiteral("t"), QStringLiteral("d2"), SubfolderMode::Dictionary, false);
    QCOMPARE(SortRuleSnapshot::dictionaryIdsFromSets({a, b, fixed, tabOff}),
             (QList<QString>{QStringLiteral("d0"), QStringLiteral("d1"), QStringLiteral("d2")}));
}

void TestSortRuleSnapshot::capturesDictionariesAsInMemory()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll({dict(QStringLiteral("d1")), dict(QStringLiteral("d2"))});
    QVERIFY(store.save());

    SortRuleRepository repo;
    SortRuleSet a = setWithDictionary(QStringLiteral("a"), QStringLiteral("d2"));
    SortRuleSet b = setWithDictionary(QStringLiteral("b"), QStringLiteral("d2"));
    SortRuleSet c = setWithDictionary(QStringLiteral("c"), QStringLiteral("unknown"));
    SortRuleSet d = setWithDictionary(QStringLiteral("d"), QStringLiteral("unsaved"));
    for (SortRuleSet *s : {&a, &b, &c, &d})
        QVERIFY(repo.upsert(*s));
    SubfolderDictionarySet edited = dict(QStringLiteral("d2"));
    edited.entries.append(SubfolderDictionaryEntry::create(QStringLiteral("G"), {QStringLiteral("new")}));
    const QList<SubfolderDictionarySet> inMemory{edited, dict(QStringLiteral("unsaved"))};
    store.replaceAll(inMemory);

    QJsonArray ruleSets, dictionaries;
    SortRuleSnapshot::capture(&repo, {QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")},
                              &ruleSets, &dictionaries);
    QCOMPARE(idsOf(ruleSets).size(), 4);
    // Order of first reference in repository order: a and b use d2, d uses "unsaved".
    QCOMPARE(idsOf(dictionaries), (QStringList{QStringLiteral("d2"), QStringLiteral("unsaved")}));
    QCOMPARE(SubfolderDictionarySet::fromJson(dictionaries.at(0).toObject()), edited);
    // The edits are still there, still unsaved.
    QVERIFY(store.isDirty());
    QCOMPARE(store.sets(), inMemory);
    QCOMPARE(SubfolderDictionaryStore::peekSavedSets().size(), 2);

    // Rule sets travel compacted and read back as they were stored.
    QCOMPARE(SortRuleSet::fromJson(ruleSets.first().toObject()), repo.ruleSetById(QStringLiteral("a")));
}

void TestSortRuleSnapshot::snapshotKeepsUnsavedEdits_data()
{
    QTest::addColumn<QStringList>("saved");       // dictionary ids in the file
    QTest::addColumn<QStringList>("memory");      // dictionary ids held unsaved (empty row: no edit)
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("repositoryAfterEdit"); // another window opens its repository meanwhile
    QTest::addColumn<QStringList>("captured");
    const QStringList both{QStringLiteral("d1"), QStringLiteral("d2")};
    QTest::newRow("no edits: as saved") << both << QStringList() << false << false << both;
    QTest::newRow("new dictionary not saved yet") << QStringList() << both << true << false << both;
    QTest::newRow("dictionary removed in memory") << both << QStringList{QStringLiteral("d2")} << true << false
                                                  << QStringList{QStringLiteral("d2")};
    QTest::newRow("edits survive a repository opened later") << QStringList{QStringLiteral("d1")} << both << true << true
                                                             << both;
    QTest::newRow("everything removed in memory") << both << QStringList() << true << true << QStringList();
}

void TestSortRuleSnapshot::snapshotKeepsUnsavedEdits()
{
    QFETCH(QStringList, saved);
    QFETCH(QStringList, memory);
    QFETCH(bool, edited);
    QFETCH(bool, repositoryAfterEdit);
    QFETCH(QStringList, captured);

    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QList<SubfolderDictionarySet> savedSets;
    for (const QString &id : saved)
        savedSets.append(dict(id));
    store.replaceAll(savedSets);
    QVERIFY(store.save());
    QList<SubfolderDictionarySet> memorySets;
    for (const QString &id : memory)
        memorySets.append(dict(id));
    if (edited)
        store.replaceAll(memorySets);
    const QList<SubfolderDictionarySet> before = store.sets();

    std::unique_ptr<SortRuleRepository> later;
    if (repositoryAfterEdit)
        later = std::make_unique<SortRuleRepository>();
    const QList<SortRuleSet> sets{setWithDictionary(QStringLiteral("a"), QStringLiteral("d1")),
                                  setWithDictionary(QStringLiteral("b"), QStringLiteral("d2"))};
    QJsonArray ruleSets, dictionaries;
    SortRuleSnapshot::capture(sets, {QStringLiteral("a"), QStringLiteral("b")}, &ruleSets, &dictionaries);
    QCOMPARE(idsOf(dictionaries), captured);
    QCOMPARE(store.isDirty(), edited);
    QCOMPARE(store.sets(), before);
    QCOMPARE(SubfolderDictionaryStore::peekSavedSets().size(), saved.size());
}

void TestSortRuleSnapshot::nullOutputs()
{
    QJsonArray ruleSets{1}, dictionaries{1};
    SortRuleSnapshot::capture(static_cast<const SortRuleRepository *>(nullptr), {QStringLiteral("a")}, &ruleSets, &dictionaries);
    QVERIFY(ruleSets.isEmpty() && dictionaries.isEmpty());

    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll({dict(QStringLiteral("memory"))});
    const QList<SortRuleSet> sets{setWithDictionary(QStringLiteral("a"), QStringLiteral("memory"))};
    ruleSets = QJsonArray{1};
    SortRuleSnapshot::capture(sets, {QStringLiteral("a")}, &ruleSets, nullptr);
    QVERIFY(store.isDirty()); // not reloaded when dictionaries are not wanted
    QCOMPARE(ruleSets.size(), 1);

    QJsonArray untouched{42};
    SortRuleSnapshot::capture(sets, {QStringLiteral("a")}, nullptr, &dictionaries);
    QCOMPARE(untouched, QJsonArray{42});
    // Taken from memory, though no dictionary file exists yet.
    QCOMPARE(idsOf(dictionaries), QStringList{QStringLiteral("memory")});
    QVERIFY(store.isDirty());
}

void TestSortRuleSnapshot::fromSavedFiles()
{
    QJsonArray ruleSets{1}, dictionaries{1};
    SortRuleSnapshot::captureFromSavedFiles({QStringLiteral("a")}, &ruleSets, &dictionaries);
    QVERIFY(ruleSets.isEmpty() && dictionaries.isEmpty());

    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll({dict(QStringLiteral("d1"))});
    QVERIFY(store.save());
    SortRuleRepository repo;
    SortRuleSet a = setWithDictionary(QStringLiteral("a"), QStringLiteral("d1"));
    QVERIFY(repo.upsert(a));
    store.replaceAll({});

    // Unsaved repository changes are not seen; the store stays as it is.
    SortRuleSet b = setWithDictionary(QStringLiteral("b"), QStringLiteral("d1"));
    const QList<SortRuleSet> inMemory = repo.ruleSets() + QList<SortRuleSet>{b};
    SortRuleSnapshot::captureFromSavedFiles({QStringLiteral("a"), QStringLiteral("b")}, &ruleSets, &dictionaries);
    QCOMPARE(idsOf(ruleSets), QStringList{QStringLiteral("a")});
    QCOMPARE(idsOf(dictionaries), QStringList{QStringLiteral("d1")});
    QVERIFY(store.sets().isEmpty());
    QVERIFY(store.isDirty());
    SortRuleSnapshot::captureRuleSets(inMemory, {QStringLiteral("a"), QStringLiteral("b")}, &ruleSets);
    QCOMPARE(idsOf(ruleSets).size(), 2);
}

void TestSortRuleSnapshot::captureOnPlanningThreadWhileEdited()
{
    SubfolderDictionaryStore::instance().replaceAll({dict(QStringLiteral("d1"))});
    QVERIFY(SubfolderDictionaryStore::instance().save());
    SortRuleRepository repo;
    SortRuleSet keep = setWithDictionary(QStringLiteral("keep"), QStringLiteral("d1"));
    QVERIFY(repo.upsert(keep));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    QThread *planner = QThread::create([&]() {
        while (!stop.load()) {
            QJsonArray ruleSets, dictionaries;
            SortRuleSnapshot::capture(&repo, {QStringLiteral("keep")}, &ruleSets, &dictionaries);
            if (ruleSets.size() != 1 || dictionaries.size() != 1)
                ++bad;
        }
    });
    planner->start();
    for (int i = 0; i < 30; ++i) {
        SortRuleSet s = setWithDictionary(QStringLiteral("s%1").arg(i), QStringLiteral("d1"));
        QVERIFY(repo.upsert(s));
        SubfolderDictionaryStore::instance().replaceAll({dict(QStringLiteral("d1")), dict(QStringLiteral("x%1").arg(i))});
    }
    stop = true;
    planner->wait();
    delete planner;
    QCOMPARE(bad.load(), 0);
}

PELMORA_TEST_MAIN(TestSortRuleSnapshot)
#include "tst_sortrulesnapshot.moc"
