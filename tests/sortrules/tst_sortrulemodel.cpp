#include "TestSupport.h"

#include "sortrules/SortRuleSet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

namespace {

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QStringList keysOf(const QJsonObject &o)
{
    QStringList k = o.keys();
    k.sort();
    return k;
}

QStringList L(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestSortRuleModel : public QObject
{
    Q_OBJECT
private slots:
    void keywordNormalisation_data();
    void keywordNormalisation();
    void extensionNormalisation_data();
    void extensionNormalisation();

    void patternReadsNameFromKeyword();
    void patternWrittenKeySets_data();
    void patternWrittenKeySets();
    void patternSwitchesDerivedOnRead();
    void patternFileNamePartOffKeepsItsName();
    void enumerationWordsAreCaseSensitive();

    void fileNameConditionForms_data();
    void fileNameConditionForms();
    void secondCandidateWrittenFromSubFolders();
    void fromLegacyEntries();

    void mergeKeywords_data();
    void mergeKeywords();
    void mergeSubfolderModes();
    void mergeDateAndExtensions();

    void setOnlyName();
    void setLegacyCandidates();
    void setLegacyEntriesPrecedence();
    void setLevelPartsSpreadIntoPatterns();
    void setInvalidDateNotMigrated();
    void setUnmatchedSwitch_data();
    void setUnmatchedSwitch();
    void setFolderLayoutAndDateSwitches();
    void setNonObjectConditionsStillCount();
    void setDuplicateAndLookup();
    void setTests();

    void folderLayoutForms();
    void folderLayoutDeepTree();

    void roundTripIsStable_data();
    void roundTripIsStable();
};

void TestSortRuleModel::keywordNormalisation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full-width letters and ideographic space")
        << QStringLiteral("ＡＢＣ\u3000") << QStringLiteral("abc");
    QTest::newRow("blanks and case") << QStringLiteral("  News ") << QStringLiteral("news");
    QTest::newRow("full-width punctuation") << QStringLiteral("！～") << QStringLiteral("!~");
    QTest::newRow("no-break space trimmed") << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("x");
    QTest::newRow("kana stays") << QStringLiteral("ニュース") << QStringLiteral("ニュース");
    QTest::newRow("half-width katakana stays") << QStringLiteral("ﾆｭｰｽ") << QStringLiteral("ﾆｭｰｽ");
}

void TestSortRuleModel::keywordNormalisation()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeKeyword(input), expected);
    QVERIFY(isSameKeyword(input, expected));
    QVERIFY(isSameKeyword(QStringLiteral("ＤＲＡＭＡ"), QStringLiteral("drama")));
    QVERIFY(!isSameKeyword(QStringLiteral("にゅーす"), QStringLiteral("ニュース")));
}

void TestSortRuleModel::extensionNormalisation_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("no dot") << QStringLiteral(" MP4 ") << QStringLiteral(".mp4");
    QTest::newRow("dot kept") << QStringLiteral(".Ts") << QStringLiteral(".ts");
}

void TestSortRuleModel::extensionNormalisation()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(normalizeExtensionValue(input), expected);
}

void TestSortRuleModel::patternReadsNameFromKeyword()
{
    const SortRuleSetCondition c = SortRuleSetCondition::fromJson(obj(R"({
        "id": "p1", "parentFolderName": "Other",
        "fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "  x  "}})"));
    QCOMPARE(c.parentFolderName, QStringLiteral("x"));
    QCOMPARE(c.fileNameCondition.firstCandidate, QStringLiteral("x"));
    QVERIFY(c.fileNameTabEnabled);
    QVERIFY(c.fileNameCondition.enabled);

    const SortRuleSetCondition g = SortRuleSetCondition::fromJson(obj(R"({
        "fileNameCondition": {"fileNameSortMode": "FixedFolderGroup", "fixedFolderName": " G ", "matchTexts": ["a"]}})"));
    QCOMPARE(g.parentFolderName, QStringLiteral("G"));
    QCOMPARE(g.fileNameCondition.fixedFolderName, QStringLiteral("G"));
}

void TestSortRuleModel::patternWrittenKeySets_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("keys");
    const QStringList base{QStringLiteral("id"), QStringLiteral("parentFolderName")};
    QTest::newRow("file-name part only")
        << QByteArray(R"({"fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "k"}})")
        << sorted(base + QStringList{QStringLiteral("fileNameTabEnabled"), QStringLiteral("fileNameCondition")});
    QTest::newRow("extension part on, no rows")
        << QByteArray(R"({"fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "k"},
                          "extensionTabEnabled": true})")
        << sorted(base + QStringList{QStringLiteral("fileNameTabEnabled"), QStringLiteral("fileNameCondition"),
                                     QStringLiteral("extensionTabEnabled"), QStringLiteral("extensionMode"),
                                     QStringLiteral("extensionPerEntries")});
    QTest::newRow("date part off, date set")
        << QByteArray(R"({"fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "k"},
                          "dateTabEnabled": false, "dateCondition": {"date": "2024-03-31"}})")
        << sorted(base + QStringList{QStringLiteral("fileNameTabEnabled"), QStringLiteral("fileNameCondition")});
    QTest::newRow("unmatched on with folder")
        << QByteArray(R"({"fileNameTabEnabled": false, "useParentUnmatchedFolder": true,
                          "parentUnmatchedAction": "Exclude", "parentUnmatchedSubfolder": "rest"})")
        << sorted(base + QStringList{QStringLiteral("fileNameTabEnabled"), QStringLiteral("useParentUnmatchedFolder"),
                                     QStringLiteral("parentUnmatchedAction"), QStringLiteral("parentUnmatchedSubfolder")});
    QTest::newRow("unmatched off drops its data")
        << QByteArray(R"({"fileNameTabEnabled": false, "parentUnmatchedAction": "Exclude", "parentUnmatchedSubfolder": "rest"})")
        << sorted(base + QStringList{QStringLiteral("fileNameTabEnabled")});
}

void TestSortRuleModel::patternWrittenKeySets()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, keys);
    const QJsonObject written = SortRuleSetCondition::fromJson(QJsonDocument::fromJson(input).object()).toJson();
    QCOMPARE(keysOf(written), keys);
    if (written.contains(QStringLiteral("extensionPerEntries")))
        QCOMPARE(written.value(QStringLiteral("extensionPerEntries")).toArray().size(), 0);
    if (written.contains(QStringLiteral("fileNameCondition"))) {
        QCOMPARE(keysOf(written.value(QStringLiteral("fileNameCondition")).toObject()),
                 sorted({QStringLiteral("enabled"), QStringLiteral("fileNameSortMode"), QStringLiteral("firstCandidate"),
                         QStringLiteral("secondCandidate"), QStringLiteral("subFolderEnabled"), QStringLiteral("subFolders"),
                         QStringLiteral("extraCandidates"), QStringLiteral("matchTexts"), QStringLiteral("matchMode"),
                         QStringLiteral("fixedFolderName"), QStringLiteral("searchSameAsPattern"),
                         QStringLiteral("subfolderMode")}));
    }
}

void TestSortRuleModel::patternSwitchesDerivedOnRead()
{
    const SortRuleSetCondition ext = SortRuleSetCondition::fromJson(obj(R"({
        "extensionMode": "PerGroup", "extensionPerEntries": [{"extension": "ts", "folderName": "TS"}]})"));
    QVERIFY(ext.extensionTabEnabled);
    QCOMPARE(ext.extensionMode, ExtensionSortMode::PerGroup);

    const SortRuleSetCondition date = SortRuleSetCondition::fromJson(obj(R"({"dateCondition": {"date": "2024-03-31"}})"));
    QVERIFY(date.dateTabEnabled);
    QCOMPARE(date.dateCondition.date, QDate(2024, 3, 31));
    const SortRuleSetCondition dateOff =
        SortRuleSetCondition::fromJson(obj(R"({"dateTabEnabled": false, "dateCondition": {"date": "2024-03-31"}})"));
    QVERIFY(!dateOff.dateTabEnabled);

    // Written off, read back off with the default date.
    SortRuleSetCondition written = dateOff;
    const SortRuleSetCondition again = SortRuleSetCondition::fromJson(written.toJson());
    QVERIFY(!again.dateTabEnabled);
    QVERIFY(!again.dateCondition.date.isValid());
}

void TestSortRuleModel::patternFileNamePartOffKeepsItsName()
{
    SortRuleSetCondition c;
    c.id = QStringLiteral("p");
    c.parentFolderName = QStringLiteral("Videos");
    c.fileNameTabEnabled = false;
    c.fileNameCondition.firstCandidate = QStringLiteral("ignored");
    c.extensionTabEnabled = true;
    c.extensionPerEntries = {{QStringLiteral("mp4"), QStringLiteral("MP4")}};
    const QJsonObject json = c.toJson();
    QCOMPARE(json.value(QStringLiteral("fileNameTabEnabled")), QJsonValue(false));
    QVERIFY(!json.contains(QStringLiteral("fileNameCondition")));
    const SortRuleSetCondition back = SortRuleSetCondition::fromJson(json);
    QVERIFY(!back.fileNameTabEnabled);
    QCOMPARE(back.parentFolderName, QStringLiteral("Videos"));
    QVERIFY(!back.hasFileNameConditions());
    QVERIFY(back.hasExtensionConditions());
    QVERIFY(back.isConfigured());
}

void TestSortRuleModel::enumerationWordsAreCaseSensitive()
{
    const DateSortCondition d = DateSortCondition::fromJson(obj(R"({"compareType": "sameday", "fieldType": "createdtime",
        "timeDisplay": "AmPm", "date": "2024-3-31", "time": "07:05:09"})"));
    QCOMPARE(d.compareType, DateCompareType::After);
    QCOMPARE(d.fieldType, DateFieldType::ModifiedTime);
    QCOMPARE(d.timeDisplay, TimeDisplayMode::AmPm);
    QVERIFY(!d.date.isValid());
    QCOMPARE(d.time, QTime(7, 5, 9));
    QCOMPARE(d.toJson().value(QStringLiteral("date")).toString(), QString());

    const SortRuleSetCondition c = SortRuleSetCondition::fromJson(obj(R"({"extensionMode": "pergroup",
        "fileNameCondition": {"fileNameSortMode": "NormalCandidates", "subfolderMode": "  DICTIONARY "}})"));
    QCOMPARE(c.extensionMode, ExtensionSortMode::PerExtension);
    QCOMPARE(c.fileNameCondition.subfolderMode, SubfolderMode::Dictionary);
    QVERIFY(c.fileNameCondition.subFolderEnabled);
}

void TestSortRuleModel::fileNameConditionForms_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("sortMode");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("subFolders");
    QTest::addColumn<QStringList>("extras");
    QTest::addColumn<QStringList>("matchTexts");
    QTest::addColumn<int>("subfolderMode");
    QTest::addColumn<QStringList>("effective");

    QTest::newRow("current, subfolders from second and extras")
        << QByteArray(R"({"fileNameSortMode": "NormalCandidates", "firstCandidate": "k", "subFolders": [],
                          "secondCandidate": "A", "extraCandidates": ["B", " ", "A"]})")
        << 0 << QStringLiteral("k") << QStringLiteral("A") << L({"A", "B", "A"}) << L({"B", "A"}) << QStringList() << 1
        << L({"A", "B", "A"});
    QTest::newRow("current, subFolderEnabled true but mode none")
        << QByteArray(R"({"fileNameSortMode": "NormalCandidates", "firstCandidate": "k", "subFolderEnabled": true,
                          "subfolderMode": "none", "subFolders": ["s"]})")
        << 0 << QStringLiteral("k") << QStringLiteral("") << L({"s"}) << QStringList() << QStringList() << 0 << QStringList();
    QTest::newRow("current, subFolderEnabled true without mode reads fixed")
        << QByteArray(R"({"fileNameSortMode": "NormalCandidates", "firstCandidate": "k", "subFolderEnabled": true,
                          "subFolders": [" s ", ""]})")
        << 0 << QStringLiteral("k") << QStringLiteral("") << L({"s"}) << QStringList() << QStringList() << 1 << L({"s"});
    QTest::newRow("oldest, FixedText")
        << QByteArray(R"({"folderNameMode": "FixedText", "candidateTexts": ["a", "b"]})")
        << 1 << QStringLiteral("") << QStringLiteral("") << QStringList() << QStringList() << L({"a", "b"}) << 0 << QStringList();
    QTest::newRow("oldest, candidates")
        << QByteArray(R"({"candidateTexts": [" a ", "", "b"]})")
        << 0 << QStringLiteral("a") << QStringLiteral("b") << L({"b"}) << QStringList() << QStringList() << 1 << L({"b"});
    QTest::newRow("oldest, fixed folder name")
        << QByteArray(R"({"candidateTexts": ["a"], "fixedFolderName": "F"})")
        << 1 << QStringLiteral("") << QStringLiteral("") << QStringList() << QStringList() << L({"a"}) << 0 << QStringList();
}

void TestSortRuleModel::fileNameConditionForms()
{
    QFETCH(QByteArray, input);
    QFETCH(int, sortMode);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, subFolders);
    QFETCH(QStringList, extras);
    QFETCH(QStringList, matchTexts);
    QFETCH(int, subfolderMode);
    QFETCH(QStringList, effective);
    const FileNameCondition c = FileNameCondition::fromJson(QJsonDocument::fromJson(input).object());
    QCOMPARE(int(c.fileNameSortMode), sortMode);
    QCOMPARE(c.firstCandidate, first);
    QCOMPARE(c.secondCandidate, second);
    QCOMPARE(c.subFolders, subFolders);
    QCOMPARE(c.extraCandidates, extras);
    QCOMPARE(c.matchTexts, matchTexts);
    QCOMPARE(int(c.subfolderMode), subfolderMode);
    QCOMPARE(c.subFolderEnabled, subfolderMode != 0);
    QCOMPARE(c.effectiveSubFolders(), effective);
}

void TestSortRuleModel::secondCandidateWrittenFromSubFolders()
{
    FileNameCondition c;
    c.subFolders = {QStringLiteral("X"), QStringLiteral("Y")};
    c.secondCandidate = QStringLiteral("Z");
    QCOMPARE(c.toJson().value(QStringLiteral("secondCandidate")).toString(), QStringLiteral("X"));
    QVERIFY(!c.toJson().contains(QStringLiteral("dictionaryId")));
    c.dictionaryId = QStringLiteral("d");
    QCOMPARE(c.toJson().value(QStringLiteral("dictionaryId")).toString(), QStringLiteral("d"));
}

void TestSortRuleModel::fromLegacyEntries()
{
    const QList<FileNameCandidateEntry> entries{
        {QStringLiteral(" p "), FileNameCandidateRole::ParentFolder, true},
        {QString(), FileNameCandidateRole::SubFolder, true},
        {QStringLiteral("q"), FileNameCandidateRole::SubFolder, true}};
    FileNameCondition c = FileNameCondition::fromLegacyEntries(entries);
    QCOMPARE(c.firstCandidate, QStringLiteral("p"));
    QCOMPARE(c.subFolders, QStringList{QStringLiteral("q")});
    QCOMPARE(c.secondCandidate, QStringLiteral("q"));
    QCOMPARE(c.subfolderMode, SubfolderMode::Fixed);

    QList<FileNameCandidateEntry> firstOff = entries;
    firstOff[0].enabled = false;
    c = FileNameCondition::fromLegacyEntries(firstOff);
    QCOMPARE(c.firstCandidate, QString());
    QCOMPARE(c.subFolders, QStringList{QStringLiteral("q")});
}

void TestSortRuleModel::mergeKeywords_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("expected");
    QTest::newRow("untrimmed piece stays distinct") << QStringLiteral("a, b") << QStringLiteral("b,c") << QStringLiteral("a, b,b,c");
    QTest::newRow("repeats in other dropped, case kept") << QStringLiteral("a") << QStringLiteral("b,B,b") << QStringLiteral("a,b,B");
    QTest::newRow("empty pieces dropped") << QStringLiteral("a,,b") << QStringLiteral(" ,c,") << QStringLiteral("a,b,c");
}

void TestSortRuleModel::mergeKeywords()
{
    QFETCH(QString, target);
    QFETCH(QString, other);
    QFETCH(QString, expected);
    SortRuleSetCondition a;
    a.fileNameCondition.firstCandidate = target;
    SortRuleSetCondition b;
    b.fileNameCondition.firstCandidate = other;
    a.mergeWith(b);
    QCOMPARE(a.fileNameCondition.firstCandidate, expected);
}

void TestSortRuleModel::mergeSubfolderModes()
{
    SortRuleSetCondition dict;
    dict.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
    dict.fileNameCondition.dictionaryId = QStringLiteral("other-dict");
    dict.fileNameCondition.syncSubfolderModeFlags();

    SortRuleSetCondition fixed;
    fixed.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    fixed.fileNameCondition.dictionaryId = QStringLiteral("mine");
    fixed.fileNameCondition.subFolders = {QStringLiteral("s1")};
    fixed.fileNameCondition.syncSubfolderModeFlags();
    SortRuleSetCondition target = fixed;
    target.mergeWith(dict);
    QCOMPARE(target.fileNameCondition.subfolderMode, SubfolderMode::Fixed);
    QCOMPARE(target.fileNameCondition.dictionaryId, QStringLiteral("mine"));

    SortRuleSetCondition plain;
    plain.mergeWith(dict);
    QCOMPARE(plain.fileNameCondition.subfolderMode, SubfolderMode::Dictionary);
    QCOMPARE(plain.fileNameCondition.dictionaryId, QStringLiteral("other-dict"));
    QVERIFY(plain.fileNameCondition.subFolderEnabled);

    SortRuleSetCondition more = fixed;
    more.fileNameCondition.subFolders = {QStringLiteral("s1"), QStringLiteral("s2")};
    SortRuleSetCondition none;
    none.mergeWith(more);
    QCOMPARE(none.fileNameCondition.subfolderMode, SubfolderMode::Fixed);
    QCOMPARE(none.fileNameCondition.subFolders, (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    fixed.mergeWith(more);
    QCOMPARE(fixed.fileNameCondition.subFolders, (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));

    // Different forms: nothing from the file-name part.
    SortRuleSetCondition group;
    group.fileNameCondition.fileNameSortMode = FileNameSortMode::FixedFolderGroup;
    group.fileNameCondition.matchTexts = {QStringLiteral("x")};
    SortRuleSetCondition keyword;
    keyword.fileNameCondition.firstCandidate = QStringLiteral("k");
    keyword.mergeWith(group);
    QCOMPARE(keyword.fileNameCondition.firstCandidate, QStringLiteral("k"));
    QVERIFY(keyword.fileNameCondition.matchTexts.isEmpty());
}

void TestSortRuleModel::mergeDateAndExtensions()
{
    SortRuleSetCondition target;
    target.dateCondition.date = QDate(2020, 1, 1);
    target.extensionPerEntries = {{QStringLiteral(" MP4"), QStringLiteral("A")}};
    SortRuleSetCondition other;
    other.dateCondition.date = QDate(2024, 5, 1);
    other.dateCondition.compareType = DateCompareType::SameMonth;
    other.extensionTabEnabled = true;
    other.extensionPerEntries = {{QStringLiteral("mp4 "), QStringLiteral("B")}, {QStringLiteral("ts"), QStringLiteral("T")}};
    target.mergeWith(other);
    QCOMPARE(target.dateCondition, other.dateCondition);
    QVERIFY(target.extensionTabEnabled);
    QCOMPARE(target.extensionPerEntries.size(), 2);
    QCOMPARE(target.extensionPerEntries.at(0).folderName, QStringLiteral("A"));
    QCOMPARE(target.extensionPerEntries.at(1).extension, QStringLiteral("ts"));

    SortRuleSetCondition invalidDate;
    const DateSortCondition before = target.dateCondition;
    target.mergeWith(invalidDate);
    QCOMPARE(target.dateCondition, before);

    SortRuleSetCondition group;
    group.extensionTabEnabled = true;
    group.extensionMode = ExtensionSortMode::PerGroup;
    group.extensionGroupExtensions = {QStringLiteral("mkv")};
    SortRuleSetCondition perExt;
    perExt.mergeWith(group);
    QVERIFY(perExt.extensionTabEnabled);
    QVERIFY(perExt.extensionGroupExtensions.isEmpty());
}

void TestSortRuleModel::setOnlyName()
{
    const SortRuleSet s = SortRuleSet::fromJson(obj(R"({"name": "N"})"));
    QVERIFY(s.id.isEmpty());
    QVERIFY(s.conditions.isEmpty());
    QVERIFY(!s.fileNameTabEnabled && !s.extensionTabEnabled && !s.dateTabEnabled && !s.folderLayoutTabEnabled);
    QVERIFY(s.useGlobalUnmatchedFolder);
    QVERIFY(s.createdAt.isNull());
    const QJsonObject w = s.toJson();
    QCOMPARE(keysOf(w), sorted({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("notes"),
                                QStringLiteral("conditions"), QStringLiteral("useGlobalUnmatchedFolder"),
                                QStringLiteral("unmatchedAction"), QStringLiteral("createdAt"),
                                QStringLiteral("updatedAt")}));
    QCOMPARE(w.value(QStringLiteral("unmatchedAction")).toString(), QStringLiteral("SendToDefaultFolder"));
    QCOMPARE(w.value(QStringLiteral("createdAt")).toString(), QString());
}

void TestSortRuleModel::setLegacyCandidates()
{
    const SortRuleSet s = SortRuleSet::fromJson(obj(R"({"name": "L", "fileNameCandidates": ["News", "Sub"]})"));
    QVERIFY(s.fileNameTabEnabled);
    QCOMPARE(s.fileNameEntries.size(), 2);
    QCOMPARE(s.fileNameEntries.at(0).role, FileNameCandidateRole::ParentFolder);
    QCOMPARE(s.fileNameEntries.at(1).role, FileNameCandidateRole::SubFolder);
    QCOMPARE(s.conditions.size(), 1);
    const SortRuleSetCondition &c = s.conditions.first();
    QCOMPARE(c.id.size(), 36);
    QCOMPARE(c.parentFolderName, QStringLiteral("News"));
    QCOMPARE(c.fileNameCondition.effectiveSubFolders(), QStringList{QStringLiteral("Sub")});
    const QJsonObject w = s.toJson();
    QCOMPARE(w.value(QStringLiteral("conditions")).toArray().size(), 1);
    QVERIFY(!w.contains(QStringLiteral("fileNameTabEnabled")));
    QVERIFY(!w.contains(QStringLiteral("fileNameCondition")));
}

void TestSortRuleModel::setLegacyEntriesPrecedence()
{
    const SortRuleSet fromCandidates = SortRuleSet::fromJson(
        obj(R"({"fileNameEntries": [], "fileNameCandidates": ["A"]})"));
    QCOMPARE(fromCandidates.conditions.value(0).parentFolderName, QStringLiteral("A"));
    const SortRuleSet fromEntries = SortRuleSet::fromJson(obj(R"({"fileNameTabEnabled": true,
        "fileNameEntries": [{"text": "E", "role": "ParentFolder"}], "fileNameCandidates": ["A"]})"));
    QCOMPARE(fromEntries.conditions.value(0).parentFolderName, QStringLiteral("E"));
}

void TestSortRuleModel::setLevelPartsSpreadIntoPatterns()
{
    const SortRuleSet s = SortRuleSet::fromJson(obj(R"({
        "extensionTabEnabled": true,
        "extensionPerEntries": [{"extension": "mp4", "folderName": "M"}, {"extension": "ts", "folderName": "T"}],
        "conditions": [
            {"id": "a", "fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "a"}},
            {"id": "b", "fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "b"},
             "extensionTabEnabled": true, "extensionPerEntries": [{"extension": "mkv", "folderName": "K"}]}]})"));
    QCOMPARE(s.conditions.at(0).extensionPerEntries.size(), 2);
    QCOMPARE(s.conditions.at(1).extensionPerEntries.size(), 1);
    const QJsonObject w = s.toJson();
    QVERIFY(!w.contains(QStringLiteral("extensionTabEnabled")));
    QVERIFY(!w.contains(QStringLiteral("extensionPerEntries")));
}

void TestSortRuleModel::setInvalidDateNotMigrated()
{
    const SortRuleSet s = SortRuleSet::fromJson(obj(R"({"dateTabEnabled": true, "dateCondition": {"date": ""}})"));
    QVERIFY(s.conditions.isEmpty());
    const QJsonObject w = s.toJson();
    QCOMPARE(w.value(QStringLiteral("dateTabEnabled")), QJsonValue(true));
    QVERIFY(w.value(QStringLiteral("dateCondition")).isObject());
}

void TestSortRuleModel::setUnmatchedSwitch_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("on");
    QTest::newRow("exclude with blank folder") << QByteArray(R"({"unmatchedAction": "Exclude", "defaultUnmatchedSubfolder": "  "})") << false;
    QTest::newRow("exclude with folder") << QByteArray(R"({"unmatchedAction": "Exclude", "defaultUnmatchedSubfolder": "x"})") << true;
    QTest::newRow("no action") << QByteArray(R"({})") << true;
    QTest::newRow("lower-case exclude") << QByteArray(R"({"unmatchedAction": "exclude"})") << true;
    QTest::newRow("explicit off") << QByteArray(R"({"useGlobalUnmatchedFolder": false, "unmatchedAction": "Exclude"})") << false;
}

void TestSortRuleModel::setUnmatchedSwitch()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, on);
    const SortRuleSet s = SortRuleSet::fromJson(QJsonDocument::fromJson(input).object());
    QCOMPARE(s.useGlobalUnmatchedFolder, on);
    const QJsonObject w = s.toJson();
    QCOMPARE(w.value(QStringLiteral("useGlobalUnmatchedFolder")), QJsonValue(on));
    QCOMPARE(w.contains(QStringLiteral("unmatchedAction")), on);
    if (!on)
        QVERIFY(!w.contains(QStringLiteral("defaultUnmatchedSubfolder")));
}

void TestSortRuleModel::setFolderLayoutAndDateSwitches()
{
    const char *layout = R"({"layoutName": "L", "roots": [{"sourceType": "StaticText", "staticText": "x"}]})";
    SortRuleSet s = SortRuleSet::fromJson(obj(QByteArray(R"({"folderLayout": )") + layout + "}"));
    QVERIFY(s.folderLayoutTabEnabled);
    s = SortRuleSet::fromJson(obj(QByteArray(R"({"folderLayoutTabEnabled": false, "folderLayout": )") + layout + "}"));
    QVERIFY(!s.folderLayoutTabEnabled);
    QVERIFY(!s.toJson().contains(QStringLiteral("folderLayout")));

    s = SortRuleSet::fromJson(obj(R"({"dateCondition": {"enabled": true, "date": "2024-01-02"}})"));
    QVERIFY(s.dateTabEnabled);
    QCOMPARE(s.conditions.size(), 1);
    s = SortRuleSet::fromJson(obj(R"({"dateTabEnabled": false, "dateCondition": {"enabled": true, "date": "2024-01-02"}})"));
    QVERIFY(!s.dateTabEnabled);
    QVERIFY(s.conditions.isEmpty());
}

void TestSortRuleModel::setNonObjectConditionsStillCount()
{
    const SortRuleSet s = SortRuleSet::fromJson(obj(R"({"conditions": [1, "x", {"id": "c"}]})"));
    QCOMPARE(s.conditions.size(), 3);
    QVERIFY(s.hasFileNameConditions());
    QVERIFY(!s.hasExtensionConditions());
}

void TestSortRuleModel::setDuplicateAndLookup()
{
    SortRuleSet s;
    s.id = QStringLiteral("set");
    s.name = QStringLiteral("A");
    s.notes = QStringLiteral("n");
    SortRuleSetCondition c1;
    c1.id = QStringLiteral("Abc");
    SortRuleSetCondition c2;
    c2.id = QStringLiteral("def");
    s.conditions = {c1, c2};
    const SortRuleSet d = s.duplicateWithNewId();
    QVERIFY(d.id != s.id);
    QCOMPARE(d.id.size(), 36);
    QCOMPARE(d.name, QStringLiteral("A (複製)"));
    QVERIFY(d.createdAt.isValid());
    QCOMPARE(d.createdAt, d.updatedAt);
    QVERIFY(d.conditions.at(0).id != c1.id && d.conditions.at(1).id != c2.id);
    QCOMPARE(d.notes, s.notes);

    QVERIFY(s.conditionById(QStringLiteral("Abc")));
    QVERIFY(!s.conditionById(QStringLiteral("abc")));
    QVERIFY(!s.conditionById(QStringLiteral(" Abc")));
    s.conditionById(QStringLiteral("def"))->parentFolderName = QStringLiteral("changed");
    QCOMPARE(s.conditions.at(1).parentFolderName, QStringLiteral("changed"));
}

void TestSortRuleModel::setTests()
{
    SortRuleSet s;
    QVERIFY(!s.hasFileNameConditions());
    s.extensionTabEnabled = true;
    s.extensionMode = ExtensionSortMode::PerGroup;
    s.extensionGroupExtensions = {QStringLiteral("ts")};
    QVERIFY(s.hasExtensionConditions());
    s.conditions.append(SortRuleSetCondition());
    QVERIFY(s.hasFileNameConditions());
    QVERIFY(s.hasExtensionConditions()); // falls back to the set-level part
    QVERIFY(!s.hasDateConditions());
}

void TestSortRuleModel::folderLayoutForms()
{
    FolderLayoutRule empty = FolderLayoutRule::fromJson(QJsonObject());
    QVERIFY(empty.isEmpty());
    QCOMPARE(keysOf(empty.toJson()), sorted({QStringLiteral("layoutName"), QStringLiteral("layers"), QStringLiteral("roots")}));

    const FolderLayoutRule chain = FolderLayoutRule::fromJson(obj(R"({"layers": [
        {"sourceType": "ExtensionName"}, {"sourceType": "staticText", "staticText": "s", "enabled": "false"},
        {"sourceType": "DateParentFolder", "enabled": false}], "roots": []})"));
    QCOMPARE(chain.layers.size(), 3);
    QCOMPARE(chain.roots.size(), 1);
    QCOMPARE(chain.roots[0].sourceType, FolderLayerSourceType::ExtensionName);
    QCOMPARE(chain.roots[0].children.size(), 1);
    QCOMPARE(chain.roots[0].children[0].sourceType, FolderLayerSourceType::FileNameCandidate1);
    QVERIFY(chain.roots[0].children[0].enabled);
    QCOMPARE(chain.roots[0].children[0].children[0].sourceType, FolderLayerSourceType::DateParentFolder);
    QVERIFY(!chain.roots[0].children[0].children[0].enabled);
    QVERIFY(chain.roots[0].children[0].children[0].children.isEmpty());
    QCOMPARE(FolderLayoutRule::fromJson(chain.toJson()), chain);

    const FolderLayoutRule both = FolderLayoutRule::fromJson(obj(R"({"layers": [{"sourceType": "ExtensionName"}],
        "roots": [{"sourceType": "StaticText", "fileNameCandidateIndex": 3}, 5,
                  {"fileNameCandidateIndex": 2.5}, {"fileNameCandidateIndex": "2"}]})"));
    QCOMPARE(both.layers.size(), 1);
    QCOMPARE(both.roots.size(), 4);
    QCOMPARE(both.roots[0].fileNameCandidateIndex, 3);
    QCOMPARE(both.roots[1], FolderLayoutNode());
    QCOMPARE(both.roots[2].fileNameCandidateIndex, -1);
    QCOMPARE(both.roots[3].fileNameCandidateIndex, -1);
    QCOMPARE(both.toJson().value(QStringLiteral("roots")).toArray().at(1).toObject().value(QStringLiteral("sourceType")).toString(),
             QStringLiteral("FileNameCandidate1"));
}

void TestSortRuleModel::folderLayoutDeepTree()
{
    FolderLayoutNode node;
    node.staticText = QStringLiteral("leaf");
    for (int i = 0; i < 100; ++i) {
        FolderLayoutNode parent;
        parent.sourceType = FolderLayerSourceType::StaticText;
        parent.staticText = QString::number(i);
        parent.children.append(node);
        node = parent;
    }
    FolderLayoutRule rule;
    rule.roots.append(node);
    const QByteArray bytes = QJsonDocument(rule.toJson()).toJson();
    QCOMPARE(FolderLayoutRule::fromJson(QJsonDocument::fromJson(bytes).object()), rule);
}

// Documents for the stability property: hand-written legacy forms plus
// generated documents mixing every key with random types and values.
namespace {

QJsonValue randomText(QRandomGenerator &rng)
{
    static const QStringList words{QString(), QStringLiteral(" "), QStringLiteral("ニュース"), QStringLiteral(" News "),
                                   QStringLiteral("ＡＢＣ\u3000"), QStringLiteral("a,b"), QStringLiteral("mp4"),
                                   QStringLiteral(".TS"), QStringLiteral("x\ny"), QStringLiteral("d1"),
                                   QStringLiteral("2024-03-31"), QStringLiteral("12:30:00"),
                                   QStringLiteral("2024-01-02T03:04:05.006"), QStringLiteral("2024-01-02T03:04:05Z")};
    switch (rng.bounded(10)) {
    case 0: return QJsonValue(int(rng.bounded(5)));
    case 1: return QJsonValue(rng.bounded(2) == 0);
    default: return words.at(rng.bounded(words.size()));
    }
}

QJsonValue randomFlag(QRandomGenerator &rng)
{
    const int r = rng.bounded(5);
    return r == 4 ? QJsonValue(QStringLiteral("true")) : QJsonValue(r % 2 == 0);
}

QJsonValue randomWord(QRandomGenerator &rng, std::initializer_list<const char *> words)
{
    if (rng.bounded(6) == 0)
        return randomText(rng);
    return QString::fromUtf8(*(words.begin() + rng.bounded(int(words.size()))));
}

QJsonArray randomTexts(QRandomGenerator &rng)
{
    QJsonArray a;
    const int n = rng.bounded(4);
    for (int i = 0; i < n; ++i)
        a.append(randomText(rng));
    return a;
}

void maybe(QRandomGenerator &rng, QJsonObject &o, const QString &key, const QJsonValue &v)
{
    if (rng.bounded(3) != 0)
        o.insert(key, v);
}

QJsonObject randomFileNameCondition(QRandomGenerator &rng)
{
    QJsonObject o;
    maybe(rng, o, QStringLiteral("enabled"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("fileNameSortMode"), randomWord(rng, {"NormalCandidates", "FixedFolderGroup"}));
    maybe(rng, o, QStringLiteral("firstCandidate"), randomText(rng));
    maybe(rng, o, QStringLiteral("secondCandidate"), randomText(rng));
    maybe(rng, o, QStringLiteral("subFolderEnabled"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("subFolders"), randomTexts(rng));
    maybe(rng, o, QStringLiteral("extraCandidates"), randomTexts(rng));
    maybe(rng, o, QStringLiteral("matchTexts"), randomTexts(rng));
    maybe(rng, o, QStringLiteral("matchMode"), randomWord(rng, {"Or", "And", "and"}));
    maybe(rng, o, QStringLiteral("fixedFolderName"), randomText(rng));
    maybe(rng, o, QStringLiteral("searchSameAsPattern"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("subfolderMode"), randomWord(rng, {"none", "fixed", " Dictionary "}));
    maybe(rng, o, QStringLiteral("dictionaryId"), randomText(rng));
    maybe(rng, o, QStringLiteral("candidateTexts"), randomTexts(rng));
    maybe(rng, o, QStringLiteral("folderNameMode"), randomWord(rng, {"FixedText", "Candidate"}));
    return o;
}

QJsonObject randomDate(QRandomGenerator &rng)
{
    QJsonObject o;
    maybe(rng, o, QStringLiteral("enabled"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("parentFolderName"), randomText(rng));
    maybe(rng, o, QStringLiteral("date"), randomWord(rng, {"2024-03-31", "", "2024-02-30"}));
    maybe(rng, o, QStringLiteral("dateEnd"), randomWord(rng, {"2025-01-01", ""}));
    maybe(rng, o, QStringLiteral("time"), randomWord(rng, {"23:59:59", "25:00:00", ""}));
    maybe(rng, o, QStringLiteral("compareType"), randomWord(rng, {"After", "Before", "Between", "SameDay", "SameMonth", "SameYear"}));
    maybe(rng, o, QStringLiteral("fieldType"), randomWord(rng, {"ModifiedTime", "CreatedTime"}));
    maybe(rng, o, QStringLiteral("timeDisplay"), randomWord(rng, {"Hour24", "AmPm"}));
    return o;
}

void addParts(QRandomGenerator &rng, QJsonObject &o)
{
    maybe(rng, o, QStringLiteral("fileNameTabEnabled"), randomFlag(rng));
    if (rng.bounded(2))
        o.insert(QStringLiteral("fileNameCondition"), rng.bounded(8) ? QJsonValue(randomFileNameCondition(rng)) : QJsonValue(3));
    maybe(rng, o, QStringLiteral("extensionTabEnabled"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("extensionMode"), randomWord(rng, {"PerExtension", "PerGroup"}));
    QJsonArray rows;
    for (int i = rng.bounded(3); i > 0; --i) {
        QJsonObject row;
        maybe(rng, row, QStringLiteral("extension"), randomText(rng));
        maybe(rng, row, QStringLiteral("folderName"), randomText(rng));
        rows.append(rng.bounded(6) ? QJsonValue(row) : QJsonValue(7));
    }
    maybe(rng, o, QStringLiteral("extensionPerEntries"), rows);
    maybe(rng, o, QStringLiteral("extensionGroupName"), randomText(rng));
    maybe(rng, o, QStringLiteral("extensionGroupExtensions"), randomTexts(rng));
    maybe(rng, o, QStringLiteral("dateTabEnabled"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("dateCondition"), randomDate(rng));
}

QJsonObject randomPattern(QRandomGenerator &rng)
{
    QJsonObject o;
    maybe(rng, o, QStringLiteral("id"), randomText(rng));
    maybe(rng, o, QStringLiteral("parentFolderName"), randomText(rng));
    addParts(rng, o);
    maybe(rng, o, QStringLiteral("useParentUnmatchedFolder"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("parentUnmatchedAction"), randomWord(rng, {"Exclude", "SendToDefaultFolder"}));
    maybe(rng, o, QStringLiteral("parentUnmatchedSubfolder"), randomText(rng));
    return o;
}

QJsonObject randomLayoutNode(QRandomGenerator &rng, int depth)
{
    QJsonObject o;
    maybe(rng, o, QStringLiteral("sourceType"), randomWord(rng, {"StaticText", "ExtensionName", "FileNameCandidate2"}));
    maybe(rng, o, QStringLiteral("staticText"), randomText(rng));
    maybe(rng, o, QStringLiteral("enabled"), randomFlag(rng));
    o.insert(QStringLiteral("fileNameCandidateIndex"), rng.bounded(3) == 0 ? QJsonValue(1.5) : QJsonValue(int(rng.bounded(4)) - 1));
    if (depth < 3) {
        QJsonArray children;
        for (int i = rng.bounded(3); i > 0; --i)
            children.append(randomLayoutNode(rng, depth + 1));
        maybe(rng, o, QStringLiteral("children"), children);
    }
    return o;
}

QJsonObject randomRuleSet(QRandomGenerator &rng)
{
    QJsonObject o;
    maybe(rng, o, QStringLiteral("id"), randomText(rng));
    maybe(rng, o, QStringLiteral("name"), randomText(rng));
    maybe(rng, o, QStringLiteral("notes"), randomText(rng));
    if (rng.bounded(3)) {
        QJsonArray patterns;
        for (int i = rng.bounded(4); i > 0; --i)
            patterns.append(rng.bounded(10) ? QJsonValue(randomPattern(rng)) : QJsonValue(QStringLiteral("junk")));
        o.insert(QStringLiteral("conditions"), patterns);
    }
    addParts(rng, o);
    maybe(rng, o, QStringLiteral("fileNameCandidates"), randomTexts(rng));
    if (rng.bounded(4) == 0) {
        QJsonArray entries;
        for (int i = rng.bounded(3); i > 0; --i) {
            QJsonObject e;
            maybe(rng, e, QStringLiteral("text"), randomText(rng));
            maybe(rng, e, QStringLiteral("role"), randomWord(rng, {"ParentFolder", "SubFolder"}));
            maybe(rng, e, QStringLiteral("enabled"), randomFlag(rng));
            entries.append(e);
        }
        o.insert(QStringLiteral("fileNameEntries"), entries);
    }
    maybe(rng, o, QStringLiteral("folderLayoutTabEnabled"), randomFlag(rng));
    if (rng.bounded(2)) {
        QJsonObject layout;
        maybe(rng, layout, QStringLiteral("layoutName"), randomText(rng));
        QJsonArray layers, roots;
        for (int i = rng.bounded(3); i > 0; --i)
            layers.append(randomLayoutNode(rng, 3));
        for (int i = rng.bounded(3); i > 0; --i)
            roots.append(randomLayoutNode(rng, 0));
        maybe(rng, layout, QStringLiteral("layers"), layers);
        maybe(rng, layout, QStringLiteral("roots"), roots);
        o.insert(QStringLiteral("folderLayout"), layout);
    }
    maybe(rng, o, QStringLiteral("useGlobalUnmatchedFolder"), randomFlag(rng));
    maybe(rng, o, QStringLiteral("unmatchedAction"), randomWord(rng, {"Exclude", "SendToDefaultFolder", "exclude"}));
    maybe(rng, o, QStringLiteral("defaultUnmatchedSubfolder"), randomText(rng));
    maybe(rng, o, QStringLiteral("createdAt"), randomText(rng));
    maybe(rng, o, QStringLiteral("updatedAt"), randomText(rng));
    return o;
}

} // namespace

void TestSortRuleModel::roundTripIsStable_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::newRow("empty") << QJsonObject();
    QTest::newRow("legacy candidates") << obj(R"({"name": "L", "fileNameCandidates": ["News", " ", "Sub"]})");
    QTest::newRow("legacy entries, first disabled")
        << obj(R"({"fileNameEntries": [{"text": "a", "enabled": false}, {"text": "b", "role": "SubFolder"}], "fileNameTabEnabled": true})");
    QTest::newRow("legacy set-level group")
        << obj(R"({"fileNameTabEnabled": true, "fileNameCondition": {"candidateTexts": ["x", "y"], "folderNameMode": "FixedText", "fixedFolderName": " F "}})");
    QTest::newRow("legacy set-level extension and date only")
        << obj(R"({"extensionPerEntries": [{"extension": "ts", "folderName": "T"}], "dateCondition": {"enabled": true, "date": "2023-12-31", "time": "10:00:00"}})");
    QTest::newRow("legacy flat layout")
        << obj(R"({"folderLayout": {"layers": [{"sourceType": "ExtensionName"}, {"sourceType": "StaticText", "staticText": "s"}]}, "folderLayoutTabEnabled": true})");
    QTest::newRow("current form")
        << obj(R"({"id": "s", "name": "n", "notes": "a\nb", "conditions": [{"id": "c", "parentFolderName": " p ",
                   "fileNameTabEnabled": true, "fileNameCondition": {"fileNameSortMode": "NormalCandidates", "firstCandidate": "k",
                   "subfolderMode": "dictionary", "dictionaryId": " d1 "}, "useParentUnmatchedFolder": true,
                   "parentUnmatchedAction": "Exclude"}], "useGlobalUnmatchedFolder": false,
                   "createdAt": "2024-01-02T03:04:05.006", "updatedAt": "bad"})");
    QRandomGenerator rng(20240531);
    for (int i = 0; i < 600; ++i)
        QTest::newRow(qPrintable(QStringLiteral("generated %1").arg(i))) << randomRuleSet(rng);
}

void TestSortRuleModel::roundTripIsStable()
{
    QFETCH(QJsonObject, document);
    const QJsonObject once = SortRuleSet::fromJson(document).toJson();
    // Through the serialised text as well, as the rule file does.
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(once).toJson()).object();
    const QJsonObject twice = SortRuleSet::fromJson(reparsed).toJson();
    QCOMPARE(QJsonDocument(twice).toJson(QJsonDocument::Compact), QJsonDocument(once).toJson(QJsonDocument::Compact));
}

PELMORA_TEST_MAIN(TestSortRuleModel)
#include "tst_sortrulemodel.moc"
