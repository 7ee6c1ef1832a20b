#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSnapshot.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QThread>

#include <atomic>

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
    void capturesDictionariesAsSaved();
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

void TestSortRuleSnapshot::capturesDictionariesAsSaved()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll({dict(QStringLiteral("d1")), dict(QStringLiteral("d2"))});
    QVERIFY(store.save());
    store.replaceAll({dict(QStringLiteral("unsaved"))});

    SortRuleRepository repo;
    SortRuleSet a = setWithDictionary(QStringLiteral("a"), QStringLiteral("d2"));
    SortRuleSet b = setWithDictionary(QStringLiteral("b"), QStringLiteral("d2"));
    SortRuleSet c = setWithDictionary(QStringLiteral("c"), QStringLiteral("unknown"));
    SortRuleSet d = setWithDictionary(QStringLiteral("d"), QStringLiteral("unsaved"));
    for (SortRuleSet *s : {&a, &b, &c, &d})
        QVERIFY(repo.upsert(*s));
    store.replaceAll({dict(QStringLiteral("unsaved"))});

    QJsonArray ruleSets, dictionaries;
    SortRuleSnapshot::capture(&repo, {QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")},
                              &ruleSets, &dictionaries);
    QCOMPARE(idsOf(ruleSets).size(), 4);
    QCOMPARE(idsOf(dictionaries), QStringList{QStringLiteral("d2")});
    QVERIFY(!store.isDirty()); // reloaded from the file
    const SubfolderDictionarySet captured = SubfolderDictionarySet::fromJson(dictionaries.first().toObject());
    QCOMPARE(captured, store.setById(QStringLiteral("d2")).value());

    // Rule sets travel compacted and read back as they were stored.
    QCOMPARE(SortRuleSet::fromJson(ruleSets.first().toObject()), repo.ruleSetById(QStringLiteral("a")));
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
    QVERIFY(dictionaries.isEmpty()); // no dictionary file yet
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
