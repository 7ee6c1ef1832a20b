#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/FolderSegment.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionaryStore.h"

using namespace DistributionTest;

namespace {

DistributionKeywordRule keywordRule(const QString &keyword, const QString &target = QString())
{
    DistributionKeywordRule rule;
    rule.setName = QStringLiteral("Set");
    rule.keyword = keyword;
    rule.targetFolder = target;
    return rule;
}

DistributionKeywordRule fixedRule(const QString &keyword, const QStringList &subFolders,
                                  const QString &noMatch = QStringLiteral("該当なし"))
{
    DistributionKeywordRule rule = keywordRule(keyword);
    rule.subfolderMode = SubfolderMode::Fixed;
    rule.subFolderEnabled = true;
    rule.subFolders = subFolders;
    rule.noMatchFolder = noMatch;
    return rule;
}

DistributionKeywordRule groupRule(const QString &folder, const QStringList &texts, FileNameMatchMode mode)
{
    DistributionKeywordRule rule;
    rule.setName = QStringLiteral("Set");
    rule.isFixedGroup = true;
    rule.targetFolder = folder;
    rule.matchTexts = texts;
    rule.matchMode = mode;
    return rule;
}

DistributionKeywordRule dictionaryRule(const QString &keyword, const QString &dictionaryId)
{
    DistributionKeywordRule rule = keywordRule(keyword);
    rule.subfolderMode = SubfolderMode::Dictionary;
    rule.subFolderEnabled = true;
    rule.dictionaryId = dictionaryId;
    return rule;
}

QStringList L(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

} // namespace

class TestTargetMatching : public QObject
{
    Q_OBJECT
private slots:
    void sanitize_data();
    void sanitize();
    void safeBaseNames_data();
    void safeBaseNames();
    void rules_data();
    void rules();
    void dictionaryRules();
    void snapshotIsSearchedAlone();
};

void TestTargetMatching::sanitize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed, ideographic space") << "　 Drama \t" << "Drama";
    QTest::newRow("separators and colon") << "a/b\\c:d" << "a_b_c_d";
    QTest::newRow("other characters stay") << "a*b?<>|" << "a*b?<>|";
    QTest::newRow("blank") << "   " << "";
    QTest::newRow("dot") << "." << "_";
    QTest::newRow("dot dot") << " .. " << "__";
    QTest::newRow("three dots are a name") << "..." << "...";
    QTest::newRow("climbing path") << "../../etc" << ".._.._etc";
    QTest::newRow("absolute path") << "/etc/passwd" << "_etc_passwd";
}

void TestTargetMatching::sanitize()
{
    QFETCH(QString, text);
    QTEST(sanitizeFolderSegment(text), "expected");
}

void TestTargetMatching::safeBaseNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("relative") << "dir/sub/file.ts" << "file.ts";
    QTest::newRow("backslashes") << "dir\\file.ts" << "file.ts";
    QTest::newRow("climbing") << "a/../.." << "__";
    QTest::newRow("dot") << "." << "_";
    QTest::newRow("absolute") << "/etc/passwd" << "passwd";
    QTest::newRow("trailing slash") << "dir/" << "";
}

void TestTargetMatching::safeBaseNames()
{
    QFETCH(QString, path);
    QTEST(safeBaseName(path), "expected");
}

void TestTargetMatching::rules_data()
{
    QTest::addColumn<DistributionKeywordRule>("rule");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("segments");

    QTest::newRow("keyword any case") << keywordRule(QStringLiteral("ABC")) << "xxabcxx.ts" << 1 << L({"ABC"});
    QTest::newRow("full-width keyword is different")
        << keywordRule(QStringLiteral("ABC")) << "ＡＢＣ.ts" << 0 << QStringList();
    QTest::newRow("kana forms distinct") << keywordRule(QStringLiteral("ドラマ")) << "どらま.ts" << 0 << QStringList();
    QTest::newRow("target with slash stays one folder")
        << keywordRule(QStringLiteral("k"), QStringLiteral("Drama/2024")) << "k.ts" << 1 << L({"Drama_2024"});
    QTest::newRow("target dot dot is neutralised")
        << keywordRule(QStringLiteral("k"), QStringLiteral("..")) << "k.ts" << 1 << L({"__"});
    QTest::newRow("blank target and empty keyword")
        << keywordRule(QString(), QStringLiteral("   ")) << "anything.ts" << 0 << QStringList();
    QTest::newRow("group and both") << groupRule(QStringLiteral("G"), L({"foo", "bar"}), FileNameMatchMode::And)
                                    << "foo_bar.mp4" << 1 << L({"G"});
    QTest::newRow("group and one") << groupRule(QStringLiteral("G"), L({"foo", "bar"}), FileNameMatchMode::And)
                                   << "foo.mp4" << 0 << QStringList();
    QTest::newRow("group or one") << groupRule(QStringLiteral("G"), L({"foo", "bar"}), FileNameMatchMode::Or)
                                  << "foo.mp4" << 1 << L({"G"});
    QTest::newRow("group blank texts") << groupRule(QStringLiteral("G"), L({" ", ""}), FileNameMatchMode::Or)
                                       << "foo.mp4" << 0 << QStringList();
    QTest::newRow("group blank folder") << groupRule(QStringLiteral(" "), L({"foo"}), FileNameMatchMode::Or)
                                        << "foo.mp4" << 0 << QStringList();
    QTest::newRow("longest subfolder wins")
        << fixedRule(QStringLiteral("drama"), L({"Drama", "drama special", "Special"})) << "Drama Special 01.ts" << 2
        << L({"drama", "drama special"});
    QTest::newRow("equal length: greater code unit")
        << fixedRule(QStringLiteral("x"), L({"abc", "abd"})) << "x abd abc.ts" << 2 << L({"x", "abd"});
    QTest::newRow("upper vs lower: lower wins")
        << fixedRule(QStringLiteral("x"), L({"AB", "ab"})) << "x_ab.ts" << 2 << L({"x", "ab"});
    QTest::newRow("no subfolder hit") << fixedRule(QStringLiteral("x"), L({"abc"}), QStringLiteral("Other"))
                                      << "x.ts" << 3 << L({"x", "Other"});
    QTest::newRow("no-match folder cleans to empty")
        << fixedRule(QStringLiteral("x"), L({"abc"}), QStringLiteral("  ")) << "x.ts" << 3 << L({"x", "該当なし"});
    QTest::newRow("subfolder with colon") << fixedRule(QStringLiteral("x"), L({"A:B"})) << "x_a_b.ts" << 2
                                          << L({"x", "A_B"});
    QTest::newRow("subfolder dot dot never matched as parent")
        << fixedRule(QStringLiteral("x"), L({".."})) << "x__y.ts" << 2 << L({"x", "__"});
}

void TestTargetMatching::rules()
{
    QFETCH(DistributionKeywordRule, rule);
    QFETCH(QString, fileName);
    const TargetPathMatch match = SortDistributionEngine::findTargetPath(fileName, rule, nullptr);
    QTEST(int(match.kind), "kind");
    QTEST(match.segments, "segments");
}

void TestTargetMatching::dictionaryRules()
{
    const QList<SubfolderDictionarySet> dictionaries{
        dictionary(QStringLiteral("d1"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}},
                                          {QStringLiteral("TokyoBay"), {QStringLiteral("tokyo bay")}},
                                          {QStringLiteral("  "), {QStringLiteral("blank")}},
                                          {QStringLiteral(".."), {QStringLiteral("up")}}})};
    SubfolderDictionaryStore::instance().replaceAll(dictionaries);

    TargetPathMatch match =
        SortDistributionEngine::findTargetPath(QStringLiteral("news Tokyo Bay.ts"), dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), nullptr);
    QCOMPARE(int(match.kind), int(TargetMatchKind::Subfolder));
    QCOMPARE(match.segments, L({"news", "TokyoBay"}));

    // A dictionary folder name of ".." becomes a harmless name.
    match = SortDistributionEngine::findTargetPath(QStringLiteral("news up.ts"),
                                                   dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), nullptr);
    QCOMPARE(match.segments, L({"news", "__"}));

    // Exists but no keyword: silent.
    match = SortDistributionEngine::findTargetPath(QStringLiteral("news osaka.ts"),
                                                   dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), nullptr);
    QVERIFY(!match.claimed());

    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary missing: file=news.ts dictionaryId=gone");
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("news.ts"),
                                                    dictionaryRule(QStringLiteral("news"), QStringLiteral("gone")), nullptr)
                 .claimed());
    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary id empty: file=news.ts rule=Set");
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("news.ts"), dictionaryRule(QStringLiteral("news"), QString()),
                                                    nullptr)
                 .claimed());
    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary folder empty: file=news blank.ts dictionary=d1-name");
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("news blank.ts"),
                                                    dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), nullptr)
                 .claimed());
    // Keyword missing: the dictionary is never consulted, nothing logged.
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("tokyo.ts"),
                                                    dictionaryRule(QStringLiteral("news"), QStringLiteral("gone")), nullptr)
                 .claimed());
    SubfolderDictionaryStore::instance().replaceAll({});
}

void TestTargetMatching::snapshotIsSearchedAlone()
{
    SubfolderDictionaryStore::instance().replaceAll(
        {dictionary(QStringLiteral("d1"), {{QStringLiteral("Live"), {QStringLiteral("tokyo")}}})});
    const QList<SubfolderDictionarySet> snapshot{
        dictionary(QStringLiteral("d2"), {{QStringLiteral("Snap"), {QStringLiteral("tokyo")}}})};

    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary missing: file=news tokyo.ts dictionaryId=d1");
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("news tokyo.ts"),
                                                    dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), &snapshot)
                 .claimed());
    const TargetPathMatch match = SortDistributionEngine::findTargetPath(
        QStringLiteral("news tokyo.ts"), dictionaryRule(QStringLiteral("news"), QStringLiteral("d2")), &snapshot);
    QCOMPARE(match.segments, L({"news", "Snap"}));

    // A non-null but empty snapshot finds no dictionary at all.
    const QList<SubfolderDictionarySet> empty;
    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary missing: file=news tokyo.ts dictionaryId=d1");
    QVERIFY(!SortDistributionEngine::findTargetPath(QStringLiteral("news tokyo.ts"),
                                                    dictionaryRule(QStringLiteral("news"), QStringLiteral("d1")), &empty)
                 .claimed());
    SubfolderDictionaryStore::instance().replaceAll({});
}

PELMORA_TEST_MAIN(TestTargetMatching)
#include "tst_targetmatching.moc"
