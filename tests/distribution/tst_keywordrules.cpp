#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/SortRuleSetAdapter.h"
#include "distribution/SubfolderDictionaryStore.h"

using namespace DistributionTest;

class TestKeywordRules : public QObject
{
    Q_OBJECT
private slots:
    void keywordPatterns_data();
    void keywordPatterns();
    void patternsWithoutFileNamePartGiveNoRule();
    void fixedGroupIgnoresSubfolderSettings();
    void setWithoutPatternsUsesSetLevelPart();
    void globalNoMatchFolder_data();
    void globalNoMatchFolder();
    void dictionaryUsageAndBrokenPatterns();
};

void TestKeywordRules::keywordPatterns_data()
{
    QTest::addColumn<SortRuleSetCondition>("pattern");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("targetFolder");
    QTest::addColumn<bool>("subFolderEnabled");
    QTest::addColumn<QStringList>("subFolders");
    QTest::addColumn<QString>("noMatchFolder");

    QTest::newRow("blanks around keyword, no parent")
        << keywordPattern(QStringLiteral("  映画　")) << "映画" << "映画" << false << QStringList() << "該当なし";
    QTest::newRow("parent folder name")
        << keywordPattern(QStringLiteral("映画"), QStringLiteral(" Movies ")) << "映画" << "Movies" << false
        << QStringList() << "該当なし";
    QTest::newRow("comma list stays one keyword")
        << keywordPattern(QStringLiteral("abc, def")) << "abc, def" << "abc, def" << false << QStringList()
        << "該当なし";

    SortRuleSetCondition fixed = fixedSubfolderPattern(
        QStringLiteral("ドラマ"), {QStringLiteral("Aki"), QStringLiteral("aki"), QStringLiteral("  ")});
    fixed.fileNameCondition.secondCandidate = QStringLiteral("Fuyu");
    fixed.fileNameCondition.extraCandidates = {QStringLiteral("Aki"), QStringLiteral(" Natsu ")};
    fixed.fileNameCondition.subFolderEnabled = false;  // the switch itself is not consulted
    QTest::newRow("fixed subfolders merged and de-duplicated")
        << fixed << "ドラマ" << "ドラマ" << true << QStringList{QStringLiteral("Aki"), QStringLiteral("Fuyu"), QStringLiteral("Natsu")} << "該当なし";

    SortRuleSetCondition blankFixed = fixedSubfolderPattern(QStringLiteral("k"), {QStringLiteral(" ")});
    blankFixed.fileNameCondition.secondCandidate = QStringLiteral("  ");
    QTest::newRow("fixed subfolders all blank") << blankFixed << "k" << "k" << false << QStringList() << "該当なし";

    QTest::newRow("dictionary mode")
        << dictionaryPattern(QStringLiteral("k"), QStringLiteral("whatever")) << "k" << "k" << true << QStringList()
        << "該当なし";

    SortRuleSetCondition unmatched = keywordPattern(QStringLiteral("k"));
    unmatched.useParentUnmatchedFolder = true;
    unmatched.parentUnmatchedSubfolder = QStringLiteral("  ");
    QTest::newRow("blank pattern unmatched folder") << unmatched << "k" << "k" << false << QStringList() << "該当なし";
    unmatched.parentUnmatchedSubfolder = QStringLiteral(" その他 ");
    QTest::newRow("pattern unmatched folder") << unmatched << "k" << "k" << false << QStringList() << "その他";
}

void TestKeywordRules::keywordPatterns()
{
    QFETCH(SortRuleSetCondition, pattern);
    const QList<DistributionKeywordRule> rules =
        SortRuleSetAdapter::keywordRulesFromSet(ruleSet(QStringLiteral("S"), {pattern}));
    QCOMPARE(rules.size(), 1);
    const DistributionKeywordRule &rule = rules.first();
    QCOMPARE(rule.setName, QStringLiteral("S"));
    QTEST(rule.keyword, "keyword");
    QTEST(rule.targetFolder, "targetFolder");
    QTEST(rule.subFolderEnabled, "subFolderEnabled");
    QTEST(rule.subFolders, "subFolders");
    QTEST(rule.noMatchFolder, "noMatchFolder");
    QVERIFY(!rule.isFixedGroup);
    QCOMPARE(rule.subfolderMode, pattern.fileNameCondition.subfolderMode);
}

void TestKeywordRules::patternsWithoutFileNamePartGiveNoRule()
{
    SortRuleSetCondition dateOnly = withDate(keywordPattern(QStringLiteral("abc")), DateCompareType::SameDay,
                                             QDate(2024, 1, 1));
    dateOnly.fileNameTabEnabled = false;
    const SortRuleSet set = ruleSet(QStringLiteral("S"), {dateOnly, extensionPattern({QStringLiteral("ts")}),
                                                          keywordPattern(QStringLiteral("x"))});
    const QList<DistributionKeywordRule> rules = SortRuleSetAdapter::keywordRulesFromSet(set);
    QCOMPARE(rules.size(), 1);
    QCOMPARE(rules.first().keyword, QStringLiteral("x"));
    QVERIFY(SortRuleSetAdapter::keywordRulesFromSet(ruleSet(QStringLiteral("S"), {dateOnly})).isEmpty());
}

void TestKeywordRules::fixedGroupIgnoresSubfolderSettings()
{
    SortRuleSetCondition group = groupPattern(QStringLiteral(" News "), {QStringLiteral(" a "), QString()},
                                              FileNameMatchMode::And);
    group.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
    group.fileNameCondition.dictionaryId = QStringLiteral("d1");
    const QList<DistributionKeywordRule> rules =
        SortRuleSetAdapter::keywordRulesFromSet(ruleSet(QStringLiteral("S"), {group}));
    QCOMPARE(rules.size(), 1);
    QVERIFY(rules.first().isFixedGroup);
    QCOMPARE(rules.first().targetFolder, QStringLiteral("News"));
    QCOMPARE(rules.first().matchTexts, (QStringList{QStringLiteral(" a "), QString()}));
    QCOMPARE(rules.first().matchMode, FileNameMatchMode::And);
    QCOMPARE(rules.first().subfolderMode, SubfolderMode::None);
    QVERIFY(rules.first().dictionaryId.isEmpty());
    QVERIFY(rules.first().keyword.isEmpty());
}

void TestKeywordRules::setWithoutPatternsUsesSetLevelPart()
{
    SortRuleSet set;
    set.name = QStringLiteral("Legacy");
    set.fileNameTabEnabled = true;
    set.fileNameCondition.firstCandidate = QStringLiteral(" アニメ ");
    QList<DistributionKeywordRule> rules = SortRuleSetAdapter::keywordRulesFromSet(set);
    QCOMPARE(rules.size(), 1);
    QCOMPARE(rules.first().keyword, QStringLiteral("アニメ"));
    QCOMPARE(rules.first().targetFolder, QStringLiteral("アニメ"));
    QCOMPARE(rules.first().noMatchFolder, QStringLiteral("該当なし"));

    set.fileNameTabEnabled = false;
    QVERIFY(SortRuleSetAdapter::keywordRulesFromSet(set).isEmpty());
}

void TestKeywordRules::globalNoMatchFolder_data()
{
    QTest::addColumn<QList<SortRuleSet>>("sets");
    QTest::addColumn<QString>("expected");
    SortRuleSet blank = ruleSet(QStringLiteral("blank"), {});
    blank.defaultUnmatchedSubfolder = QStringLiteral("   ");
    SortRuleSet off = ruleSet(QStringLiteral("off"), {});
    off.useGlobalUnmatchedFolder = false;
    off.defaultUnmatchedSubfolder = QStringLiteral("Off");
    SortRuleSet named = ruleSet(QStringLiteral("named"), {});
    named.defaultUnmatchedSubfolder = QStringLiteral(" その他 ");
    QTest::newRow("empty list") << QList<SortRuleSet>() << "該当なし_全体";
    QTest::newRow("blank names") << QList<SortRuleSet>{blank} << "該当なし_全体";
    QTest::newRow("switch off passed over") << QList<SortRuleSet>{off, blank, named} << "その他";
}

void TestKeywordRules::globalNoMatchFolder()
{
    QFETCH(QList<SortRuleSet>, sets);
    QTEST(SortRuleSetAdapter::globalNoMatchFolderFromSets(sets), "expected");
}

void TestKeywordRules::dictionaryUsageAndBrokenPatterns()
{
    SubfolderDictionaryStore::instance().replaceAll({dictionary(QStringLiteral("live"), {})});

    SortRuleSetCondition emptyId = dictionaryPattern(QStringLiteral("a"), QString());
    SortRuleSetCondition live = dictionaryPattern(QStringLiteral("b"), QStringLiteral("live"));
    live.fileNameTabEnabled = false;  // still counted
    SortRuleSetCondition deleted = dictionaryPattern(QStringLiteral("c"), QStringLiteral("gone"));
    deleted.parentFolderName = QStringLiteral("  ");
    SortRuleSetCondition deletedNamed = dictionaryPattern(QStringLiteral("d"), QStringLiteral("gone"));
    deletedNamed.parentFolderName = QStringLiteral(" 映画 ");
    const SortRuleSet set = ruleSet(QStringLiteral("S"), {emptyId, live, deleted, deletedNamed});

    SortRuleSet legacy;
    legacy.fileNameCondition.subfolderMode = SubfolderMode::Dictionary;
    legacy.fileNameCondition.dictionaryId = QStringLiteral("live");

    QCOMPARE(SortRuleSetAdapter::countDictionaryUsage({set, legacy}, QStringLiteral("live")), 2);
    QCOMPARE(SortRuleSetAdapter::countDictionaryUsage({set}, QStringLiteral("gone")), 2);
    QCOMPARE(SortRuleSetAdapter::countDictionaryUsage({set}, QString()), 0);
    QCOMPARE(SortRuleSetAdapter::countDictionaryUsage({set}, QStringLiteral("LIVE")), 0);

    QCOMPARE(SortRuleSetAdapter::brokenDictionaryPatternNames(set),
             (QStringList{QStringLiteral("(名称未設定パターン)"), QStringLiteral("映画")}));
    legacy.fileNameCondition.dictionaryId = QStringLiteral("gone");
    legacy.fileNameCondition.firstCandidate = QStringLiteral("旧");
    QCOMPARE(SortRuleSetAdapter::brokenDictionaryPatternNames(legacy), QStringList{QStringLiteral("旧")});
    SubfolderDictionaryStore::instance().replaceAll({});
}

PELMORA_TEST_MAIN(TestKeywordRules)
#include "tst_keywordrules.moc"
