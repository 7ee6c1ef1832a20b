// The rule editor window's widget-free parts: the working copy and its
// unsaved mark, the sidebar's rows and filter, pattern name clashes with the
// four answers, and the duplicate-pattern groups and merge.
#include "TestSupport.h"

#include "ruleeditor/DuplicatePatternMerge.h"
#include "ruleeditor/PatternNameRules.h"
#include "ruleeditor/RuleSetTreeRows.h"
#include "ruleeditor/RuleSetWorkingCopy.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

SortRuleSetCondition pattern(const QString &id, const QString &name, const QString &keywords = {})
{
    SortRuleSetCondition p;
    p.id = id;
    p.parentFolderName = name;
    p.fileNameCondition.firstCandidate = keywords.isEmpty() ? name : keywords;
    return p;
}

SortRuleSet setOf(const QString &id, const QString &name, const QStringList &patternNames)
{
    SortRuleSet set;
    set.id = id;
    set.name = name;
    for (int i = 0; i < patternNames.size(); ++i)
        set.conditions.append(pattern(QStringLiteral("p%1").arg(i), patternNames.at(i)));
    return set;
}

QStringList namesOf(const QList<SortRuleSetCondition> &patterns)
{
    QStringList names;
    for (const auto &p : patterns)
        names.append(p.parentFolderName);
    return names;
}

QStringList idsOf(const QList<SortRuleSetCondition> &patterns)
{
    QStringList ids;
    for (const auto &p : patterns)
        ids.append(p.id);
    return ids;
}

} // namespace

class TestRuleEditorWorkingCopy : public QObject
{
    Q_OBJECT

private slots:
    void workingCopyStates();
    void windowTitle_data();
    void windowTitle();
    void treeRows_data();
    void treeRows();
    void uniqueName_data();
    void uniqueName();
    void clashAnswers_data();
    void clashAnswers();
    void moves_data();
    void moves();
    void duplicateGroups_data();
    void duplicateGroups();
    void mergedList_data();
    void mergedList();
    void previewEscapesNames();
};

void TestRuleEditorWorkingCopy::workingCopyStates()
{
    RuleSetWorkingCopy copy;
    QVERIFY(!copy.isDirty());
    const SortRuleSet stored = setOf(QStringLiteral("s1"), QStringLiteral("Drama"), {QStringLiteral("A")});
    copy.load(stored);
    QVERIFY(!copy.isDirty());
    copy.setName(QStringLiteral("Drama2"));
    QVERIFY(copy.isDirty());
    QCOMPARE(copy.baseline().name, QStringLiteral("Drama"));
    copy.discard();
    QVERIFY(!copy.isDirty());
    QCOMPARE(copy.workingCopy(), stored);

    copy.setPatterns({});
    QVERIFY(copy.isDirty());
    SortRuleSet saved = copy.workingCopy();
    saved.updatedAt = QDateTime::currentDateTimeUtc();
    copy.markSaved(saved);
    QVERIFY(!copy.isDirty());
    QCOMPARE(copy.baseline(), saved);

    copy.renameAsNew(QStringLiteral("s2"), QStringLiteral("Other"));
    QVERIFY(copy.isDirty());
    QCOMPARE(copy.baseline().id, QStringLiteral("s1"));
    QCOMPARE(copy.workingCopy().id, QStringLiteral("s2"));

    // A deleted set leaves nothing that a later save could store again.
    copy.clear();
    QVERIFY(!copy.isDirty());
    QVERIFY(copy.workingCopy().id.isEmpty());
    QVERIFY(copy.workingCopy().name.isEmpty());
    QVERIFY(copy.workingCopy().conditions.isEmpty());
    QCOMPARE(copy.label(QStringLiteral("(unnamed)")), QStringLiteral("(unnamed)"));
}

void TestRuleEditorWorkingCopy::windowTitle_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty clean") << QString() << false << QStringLiteral("T");
    QTest::newRow("blanks dirty") << QStringLiteral("   ") << true << QStringLiteral("T *");
    QTest::newRow("name clean") << QStringLiteral("Drama") << false << QStringLiteral("T - Drama");
    QTest::newRow("padded dirty") << QStringLiteral("  Drama ") << true << QStringLiteral("T - Drama *");
}

void TestRuleEditorWorkingCopy::windowTitle()
{
    QFETCH(QString, name);
    QFETCH(bool, dirty);
    QFETCH(QString, title);
    QCOMPARE(RuleSetWorkingCopy::windowTitle(QStringLiteral("T"), name, dirty), title);
}

void TestRuleEditorWorkingCopy::treeRows_data()
{
    QTest::addColumn<int>("editing"); // -1 none, 0 stored s2 edited, 1 new unsaved, 2 empty id
    QTest::addColumn<bool>("dirty");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("rows"); // u"id:name:count"_s

    QTest::newRow("plain") << -1 << false << QString()
                           << QStringList{u"s1:News:2"_s, u"s2:Drama:1"_s};
    QTest::newRow("edited clean shows working copy") << 0 << false << QString()
                                                     << QStringList{u"s1:News:2"_s, u"s2:Drama edited:3"_s};
    QTest::newRow("edited dirty marked") << 0 << true << QString()
                                         << QStringList{u"s1:News:2"_s, u"s2:Drama edited *:3"_s};
    QTest::newRow("never saved listed last") << 1 << true << QString()
                                             << QStringList{u"s1:News:2"_s, u"s2:Drama:1"_s, u"s9:Fresh *:0"_s};
    QTest::newRow("empty id not listed") << 2 << true << QString()
                                         << QStringList{u"s1:News:2"_s, u"s2:Drama:1"_s};
    QTest::newRow("filter any case") << -1 << false << QStringLiteral("NEW")
                                     << QStringList{u"s1:News:2"_s};
    QTest::newRow("filter blanks shows all") << -1 << false << QStringLiteral("   ")
                                             << QStringList{u"s1:News:2"_s, u"s2:Drama:1"_s};
    QTest::newRow("filter pattern name hides") << -1 << false << QStringLiteral("Weather")
                                               << QStringList{};
    QTest::newRow("filter reads working name") << 0 << true << QStringLiteral("edited")
                                               << QStringList{u"s2:Drama edited *:3"_s};
}

void TestRuleEditorWorkingCopy::treeRows()
{
    QFETCH(int, editing);
    QFETCH(bool, dirty);
    QFETCH(QString, filter);
    QFETCH(QStringList, rows);

    const QList<SortRuleSet> stored{
        setOf(QStringLiteral("s1"), QStringLiteral("News"), {QStringLiteral("Weather"), QString()}),
        setOf(QStringLiteral("s2"), QStringLiteral("Drama"), {QStringLiteral("A")})};
    SortRuleSet working;
    if (editing == 0)
        working = setOf(QStringLiteral("s2"), QStringLiteral("Drama edited"), {u"A"_s, u"B"_s, u"C"_s});
    else if (editing == 1)
        working = setOf(QStringLiteral("s9"), QStringLiteral("Fresh"), {});
    else if (editing == 2)
        working = setOf(QString(), QStringLiteral("Nameless"), {});

    const auto built = RuleSetTreeRows::build(stored, editing < 0 ? nullptr : &working, dirty, filter);
    QStringList got;
    for (const auto &row : built) {
        got.append(QStringLiteral("%1:%2:%3").arg(row.setId, row.name).arg(row.patternCount));
        QCOMPARE(row.patterns.size(), row.patternCount);
    }
    QCOMPARE(got, rows);
}

void TestRuleEditorWorkingCopy::uniqueName_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free") << QStringList{u"News"_s} << QStringLiteral("Drama") << QStringLiteral("Drama");
    QTest::newRow("case and counter") << QStringList{u"Drama"_s, u"drama (2)"_s} << QStringLiteral("Drama")
                                      << QStringLiteral("Drama (3)");
    QTest::newRow("full width") << QStringList{QStringLiteral("ＤＲＡＭＡ")} << QStringLiteral("drama")
                                << QStringLiteral("drama (2)");
    QTest::newRow("blanks") << QStringList{QStringLiteral("\u3000Drama ")} << QStringLiteral("Drama")
                            << QStringLiteral("Drama (2)");
    QTest::newRow("empty set") << QStringList{} << QStringLiteral("X") << QStringLiteral("X");
}

void TestRuleEditorWorkingCopy::uniqueName()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(PatternNameRules::getUniquePatternName(setOf(u"s"_s, u"S"_s, existing), base), expected);
}

void TestRuleEditorWorkingCopy::clashAnswers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("selectedName"); // name of the pattern whose id is sent
    QTest::addColumn<bool>("selectsExistingId");

    using A = PatternNameRules::ClashAnswer;
    const QStringList base{u"News"_s, u"Drama"_s, u"Anime"_s};
    struct Spelling { const char *tag; QString text; };
    const Spelling spellings[] = {{"case", QStringLiteral("drama")},
                                  {"full width", QStringLiteral("ＤＲＡＭＡ")},
                                  {"blanks", QStringLiteral("\u3000Drama ")}};
    for (const auto &s : spellings) {
        const QString typed = s.text.trimmed();
        QTest::addRow("%s / do not add", s.tag) << s.text << int(A::DoNotAdd) << base << QString() << false;
        QTest::addRow("%s / other name", s.tag)
            << s.text << int(A::SaveUnderOtherName) << (base + QStringList{typed + u" (2)"_s}) << typed + u" (2)"_s << false;
        QTest::addRow("%s / overwrite", s.tag)
            << s.text << int(A::Overwrite) << QStringList{u"News"_s, typed, u"Anime"_s} << typed << true;
        QTest::addRow("%s / merge", s.tag) << s.text << int(A::Merge) << base << QStringLiteral("Drama") << true;
    }
}

void TestRuleEditorWorkingCopy::clashAnswers()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(QStringList, names);
    QFETCH(QString, selectedName);
    QFETCH(bool, selectsExistingId);

    SortRuleSet set = setOf(u"s"_s, u"S"_s, {u"News"_s, u"Drama"_s, u"Anime"_s});
    const QString clashId = PatternNameRules::findClashingPatternId(set, typed.trimmed());
    QCOMPARE(clashId, QStringLiteral("p1"));
    const SortRuleSetCondition candidate = PatternNameRules::newPattern(typed);
    QCOMPARE(candidate.parentFolderName, typed.trimmed());
    QCOMPARE(candidate.fileNameCondition.firstCandidate, typed.trimmed());

    const QString sent = PatternNameRules::applyCandidate(set, candidate, clashId,
                                                          PatternNameRules::ClashAnswer(answer), true);
    QCOMPARE(namesOf(set.conditions), names);
    if (selectedName.isEmpty()) {
        QVERIFY(sent.isEmpty());
        return;
    }
    const SortRuleSetCondition *selected = set.conditionById(sent);
    QVERIFY(selected);
    QCOMPARE(selected->parentFolderName, selectedName);
    QCOMPARE(sent == QStringLiteral("p1"), selectsExistingId);
    if (PatternNameRules::ClashAnswer(answer) == PatternNameRules::ClashAnswer::SaveUnderOtherName)
        QCOMPARE(selected->fileNameCondition.firstCandidate, selectedName);
    // Positions of the untouched patterns never move.
    QCOMPARE(set.conditions.at(0).id, QStringLiteral("p0"));
    QCOMPARE(set.conditions.at(2).id, QStringLiteral("p2"));
}

void TestRuleEditorWorkingCopy::moves_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QStringList>("ids"); // empty: nothing changed
    QTest::newRow("first up") << 3 << 0 << -1 << QStringList{};
    QTest::newRow("last down") << 3 << 2 << 1 << QStringList{};
    QTest::newRow("single up") << 1 << 0 << -1 << QStringList{};
    QTest::newRow("single down") << 1 << 0 << 1 << QStringList{};
    QTest::newRow("middle up") << 3 << 1 << -1 << QStringList{u"p1"_s, u"p0"_s, u"p2"_s};
    QTest::newRow("middle down") << 3 << 1 << 1 << QStringList{u"p0"_s, u"p2"_s, u"p1"_s};
    QTest::newRow("unknown id") << 3 << 7 << 1 << QStringList{};
}

void TestRuleEditorWorkingCopy::moves()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(int, delta);
    QFETCH(QStringList, ids);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QStringLiteral("n%1").arg(i));
    SortRuleSet set = setOf(u"s"_s, u"S"_s, names);
    const SortRuleSet before = set;
    const bool moved = PatternNameRules::movePattern(set, QStringLiteral("p%1").arg(index), delta);
    QCOMPARE(moved, !ids.isEmpty());
    QCOMPARE(idsOf(set.conditions), ids.isEmpty() ? idsOf(before.conditions) : ids);
}

void TestRuleEditorWorkingCopy::duplicateGroups_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("groups"); // u"keyword:i,j,..."_s
    QTest::newRow("none") << QStringList{} << QStringList{};
    QTest::newRow("single") << QStringList{u"News"_s} << QStringList{};
    QTest::newRow("one group of four")
        << QStringList{u"News"_s, u"Sports"_s, u"NEWS"_s, QStringLiteral("ｎｅｗｓ"), u"Weather"_s, u" news "_s}
        << QStringList{u"news:0,2,3,5"_s};
    QTest::newRow("two groups") << QStringList{u"a"_s, u"b"_s, u"A"_s, QStringLiteral("Ｂ")} << QStringList{u"a:0,2"_s, u"b:1,3"_s};
    QTest::newRow("kana stay distinct")
        << QStringList{QStringLiteral("ニュース"), QStringLiteral("ﾆｭｰｽ"), QStringLiteral("にゅーす")} << QStringList{};
    QTest::newRow("blank names") << QStringList{u""_s, u"  "_s, QStringLiteral("\u3000")} << QStringList{u":0,1,2"_s};
}

void TestRuleEditorWorkingCopy::duplicateGroups()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, groups);
    const auto found = DuplicatePatternMerge::detect(setOf(u"s"_s, u"S"_s, names).conditions);
    QStringList got;
    for (const auto &g : found) {
        QStringList indices;
        for (int i : g.indices)
            indices.append(QString::number(i));
        got.append(g.keyword + u':' + indices.join(u','));
    }
    QCOMPARE(got, groups);
}

void TestRuleEditorWorkingCopy::mergedList_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("bases");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("keywordsOfFirstMerged");
    QTest::newRow("chosen middle base")
        << QStringList{u"x"_s, u"Dup"_s, u"y"_s, u"DUP"_s, u"dup"_s} << QList<int>{3} << QStringList{u"p0"_s, u"p2"_s, u"p3"_s}
        << QStringList{u"DUP"_s, u"Dup"_s, u"dup"_s};
    QTest::newRow("first base keeps place")
        << QStringList{u"Dup"_s, u"x"_s, u"dup"_s} << QList<int>{0} << QStringList{u"p0"_s, u"p1"_s} << QStringList{u"Dup"_s, u"dup"_s};
    QTest::newRow("no base leaves group")
        << QStringList{u"Dup"_s, u"dup"_s} << QList<int>{-1} << QStringList{u"p0"_s, u"p1"_s} << QStringList{};
    QTest::newRow("two groups")
        << QStringList{u"a"_s, u"b"_s, u"A"_s, QStringLiteral("Ｂ")} << QList<int>{2, 1} << QStringList{u"p1"_s, u"p2"_s}
        << QStringList{u"A"_s, u"a"_s};
}

void TestRuleEditorWorkingCopy::mergedList()
{
    QFETCH(QStringList, names);
    QFETCH(QList<int>, bases);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, keywordsOfFirstMerged);
    SortRuleSet set = setOf(u"s"_s, u"S"_s, names);
    for (auto &p : set.conditions)
        p.fileNameCondition.enabled = true;
    const auto groups = DuplicatePatternMerge::detect(set.conditions);
    const auto result = DuplicatePatternMerge::mergedList(set.conditions, groups, bases);
    QCOMPARE(idsOf(result), ids);
    if (!keywordsOfFirstMerged.isEmpty()) {
        const int base = bases.first() >= 0 ? bases.first() : 0;
        const SortRuleSetCondition *merged = nullptr;
        for (const auto &p : result)
            if (p.id == set.conditions.at(base).id)
                merged = &p;
        QVERIFY(merged);
        QCOMPARE(merged->parentFolderName, set.conditions.at(base).parentFolderName);
        QStringList keywords = merged->fileNameCondition.firstCandidate.split(u',');
        keywords.sort();
        keywordsOfFirstMerged.sort();
        QCOMPARE(keywords, keywordsOfFirstMerged);
        // The preview of the same choice shows the same merged pattern.
        QCOMPARE(DuplicatePatternMerge::mergedGroup(set.conditions, groups.first(), base), *merged);
    }
}

void TestRuleEditorWorkingCopy::previewEscapesNames()
{
    SortRuleSetCondition p = pattern(u"p0"_s, QStringLiteral("<b>A&B</b>"), QStringLiteral("x<y,&z"));
    p.fileNameCondition.subFolderEnabled = true;
    p.fileNameCondition.subFolders = {QStringLiteral("<i>s</i>")};
    p.extensionTabEnabled = true;
    p.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("<ts>"), QString()}};
    const DuplicatePatternMerge::PreviewLabels labels{u"N:%1|"_s, u"K:%1|"_s, u"S|"_s, u"none|"_s, u"E:"_s, u"D|"_s};
    const QString html = DuplicatePatternMerge::previewHtml(p, labels);
    QCOMPARE(html, QStringLiteral("N:&lt;b&gt;A&amp;B&lt;/b&gt;|K:x&lt;y,&amp;z|S| &nbsp;└─ &lt;i&gt;s&lt;/i&gt;<br>"
                                  "E:&lt;ts&gt;<br>"));
}

PELMORA_TEST_MAIN(TestRuleEditorWorkingCopy)
#include "tst_ruleeditorworkingcopy.moc"
