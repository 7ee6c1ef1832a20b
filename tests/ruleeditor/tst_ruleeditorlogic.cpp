// The rule editor's widget-free rules: broadcaster names, extension
// cleaning, the file-name editor's field and preview rules, the dictionary
// combo, and the dictionary window's test, duplicate report and entry input.
#include "TestSupport.h"

#include "ruleeditor/ExtensionConditionEditor.h"
#include "ruleeditor/FileNameCandidateListing.h"
#include "ruleeditor/FileNameConditionLogic.h"
#include "ruleeditor/SubfolderDictionaryEditing.h"

class TestRuleEditorLogic : public QObject
{
    Q_OBJECT

private slots:
    void extractStationName_data();
    void extractStationName();
    void cleanExtension_data();
    void cleanExtension();
    void fieldTexts_data();
    void fieldTexts();
    void previewChildren_data();
    void previewChildren();
    void previewHeight_data();
    void previewHeight();
    void dictionaryChoice_data();
    void dictionaryChoice();
    void dictionaryTest_data();
    void dictionaryTest();
    void duplicateLines_data();
    void duplicateLines();
    void entryInput_data();
    void entryInput();
    void moveAndFilter();
    void saveChecks_data();
    void saveChecks();
};

namespace {

SubfolderDictionaryEntry entry(const QString &id, const QString &folder, const QStringList &keywords)
{
    SubfolderDictionaryEntry e;
    e.id = id;
    e.folderName = folder;
    e.keywords = keywords;
    return e;
}

SubfolderDictionarySet dictionary(const QString &id, const QString &name, const QList<SubfolderDictionaryEntry> &entries)
{
    SubfolderDictionarySet set;
    set.id = id;
    set.name = name;
    set.entries = entries;
    return set;
}

} // namespace

void TestRuleEditorLogic::extractStationName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("station");
    QTest::newRow("square-bracket") << QStringLiteral("番組 [NHK総合] 2024-01-01.ts") << QStringLiteral("NHK総合");
    QTest::newRow("code-bracket-skipped") << QStringLiteral("ドラマ #01 [BS11][字].ts") << QStringLiteral("字");
    QTest::newRow("lenticular") << QStringLiteral("【ＢＳ日テレ】ドラマ.ts") << QStringLiteral("ＢＳ日テレ");
    QTest::newRow("mixed-kinds") << QStringLiteral("番組(テレ東】.ts") << QStringLiteral("テレ東");
    QTest::newRow("fullwidth-paren") << QStringLiteral("アニメ（ＭＸ）#3.mp4") << QStringLiteral("ＭＸ");
    QTest::newRow("bracket-date-time-res-skipped")
        << QStringLiteral("x [2024/01/01][21:00][1920x1080][GR27][TBS].ts") << QStringLiteral("TBS");
    QTest::newRow("blank-bracket-first") << QStringLiteral("[ ] 番組 [TBS].ts") << QString();
    QTest::newRow("token-first") << QStringLiteral("ニュース_2024-01-01_2100.ts") << QStringLiteral("ニュース");
    QTest::newRow("token-resolution-not-skipped") << QStringLiteral("20240101 2100 1920x1080.ts")
                                                  << QStringLiteral("1920x1080");
    QTest::newRow("only-codes") << QStringLiteral("2024-01-01 21-00 BS11.m2ts") << QString();
    QTest::newRow("only-dates-and-times") << QStringLiteral("20240101_2100_210000.ts") << QString();
    QTest::newRow("channel-codes") << QStringLiteral("GR27 ch5 Ch12 HD.ts") << QString();
    QTest::newRow("no-extension") << QStringLiteral("番組 [ABC]") << QStringLiteral("ABC");
    QTest::newRow("no-extension-token") << QStringLiteral("News-2024") << QStringLiteral("News");
    QTest::newRow("several-periods") << QStringLiteral("v1.2 show.ts") << QStringLiteral("v1.2");
    QTest::newRow("dot-file") << QStringLiteral(".hidden") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestRuleEditorLogic::extractStationName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, station);
    QCOMPARE(FileNameCandidateListing::extractStationName(fileName), station);
}

void TestRuleEditorLogic::cleanExtension_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("plain") << QStringLiteral("mp4") << QStringLiteral(".mp4");
    QTest::newRow("dotted") << QStringLiteral(".ts") << QStringLiteral(".ts");
    QTest::newRow("capitals-blanks") << QStringLiteral("  M2TS ") << QStringLiteral(".m2ts");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
    QTest::newRow("dot-alone") << QStringLiteral(".") << QStringLiteral(".");
    QTest::newRow("wildcard") << QStringLiteral("*") << QStringLiteral(".*");
    QTest::newRow("inner-blank") << QStringLiteral("a b") << QStringLiteral(".a b");
    QTest::newRow("double-dot") << QStringLiteral("tar.GZ") << QStringLiteral(".tar.gz");
}

void TestRuleEditorLogic::cleanExtension()
{
    QFETCH(QString, input);
    QFETCH(QString, cleaned);
    QCOMPARE(ExtensionConditionEditor::cleanExtension(input), cleaned);
}

void TestRuleEditorLogic::fieldTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("hierarchy-two") << QStringLiteral("sub") << QStringLiteral("シーズン1/本編")
                                   << QStringList{QStringLiteral("シーズン1"), QStringLiteral("本編")};
    QTest::newRow("hierarchy-double-slash") << QStringLiteral("sub") << QStringLiteral("a//b") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("hierarchy-untrimmed") << QStringLiteral("sub") << QStringLiteral(" a / b") << QStringList{QStringLiteral(" a "), QStringLiteral(" b")};
    QTest::newRow("hierarchy-empty") << QStringLiteral("sub") << QString() << QStringList{};
    QTest::newRow("match-texts") << QStringLiteral("match") << QStringLiteral(" a \n\n b\n   \nc") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("hint-keyword") << QStringLiteral("hint-keyword") << QStringLiteral(" abc ") << QStringList{QStringLiteral(" abc ")};
    QTest::newRow("hint-fixed") << QStringLiteral("hint-fixed") << QStringLiteral("\n\n x \ny") << QStringList{QStringLiteral(" x ")};
    QTest::newRow("hint-fixed-none") << QStringLiteral("hint-fixed") << QStringLiteral("\n\n") << QStringList{QString()};
    QTest::newRow("append-empty") << QStringLiteral("append") << QStringLiteral("  ") << QStringList{QStringLiteral("new")};
    QTest::newRow("append-existing") << QStringLiteral("append") << QStringLiteral(" a ") << QStringList{QStringLiteral("a,new")};
}

void TestRuleEditorLogic::fieldTexts()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    if (kind == QLatin1String("sub"))
        QCOMPARE(FileNameConditionLogic::subFoldersFromText(text), expected);
    else if (kind == QLatin1String("match"))
        QCOMPARE(FileNameConditionLogic::matchTextsFromText(text), expected);
    else if (kind == QLatin1String("hint-keyword"))
        QCOMPARE(FileNameConditionLogic::filterHint(true, text, QStringLiteral("ignored")), expected.value(0));
    else if (kind == QLatin1String("hint-fixed"))
        QCOMPARE(FileNameConditionLogic::filterHint(false, QStringLiteral("ignored"), text), expected.value(0));
    else
        QCOMPARE(FileNameConditionLogic::appendRegistered(text, QStringLiteral("new"), QStringLiteral(",")),
                 expected.value(0));
}

void TestRuleEditorLogic::previewChildren_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hierarchy");
    QTest::addColumn<QStringList>("children");
    QTest::newRow("none") << int(SubfolderMode::None) << QStringLiteral("a/b") << QStringList{};
    QTest::newRow("fixed-two") << int(SubfolderMode::Fixed) << QStringLiteral("シーズン1/本編")
                               << QStringList{QStringLiteral("シーズン1"), QStringLiteral("本編")};
    QTest::newRow("fixed-trimmed-parts") << int(SubfolderMode::Fixed) << QStringLiteral(" a / /b ")
                                         << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("fixed-empty") << int(SubfolderMode::Fixed) << QStringLiteral("  ")
                                 << QStringList{QStringLiteral("(サブフォルダ名未指定)")};
    QTest::newRow("dictionary") << int(SubfolderMode::Dictionary) << QString()
                                << QStringList{QStringLiteral("[辞書によって自動決定]")};
}

void TestRuleEditorLogic::previewChildren()
{
    QFETCH(int, mode);
    QFETCH(QString, hierarchy);
    QFETCH(QStringList, children);
    QCOMPARE(FileNameConditionLogic::previewChildren(SubfolderMode(mode), hierarchy), children);
    QCOMPARE(FileNameConditionLogic::previewRoot(QStringLiteral("  ")), QStringLiteral("(親フォルダ名未指定)"));
    QCOMPARE(FileNameConditionLogic::previewRoot(QStringLiteral(" x ")), QStringLiteral("x"));
}

void TestRuleEditorLogic::previewHeight_data()
{
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("needed");
    QTest::newRow("root-only") << 1 << 16 << 36;
    QTest::newRow("root-and-three") << 4 << 16 << 108;
    QTest::newRow("many") << 10 << 16 << 252;
}

void TestRuleEditorLogic::previewHeight()
{
    QFETCH(int, nodes);
    QFETCH(int, lineHeight);
    QFETCH(int, needed);
    QCOMPARE(FileNameConditionLogic::previewNeededHeight(nodes, lineHeight), needed);
}

void TestRuleEditorLogic::dictionaryChoice_data()
{
    QTest::addColumn<bool>("haveSets");
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("idAfter");
    const QString broken = QStringLiteral("参照中の辞書が存在しません。辞書を再選択してください。");
    QTest::newRow("no-sets-no-id") << false << QString() << QStringList{QStringLiteral("（辞書なし）")} << 0
                                   << QStringLiteral("サブフォルダ辞書が登録されていません") << QString();
    QTest::newRow("no-sets-stale-id") << false << QStringLiteral("gone")
                                      << QStringList{QStringLiteral("⚠ 削除された辞書")} << 0 << broken
                                      << QStringLiteral("gone");
    QTest::newRow("known-id") << true << QStringLiteral("d2") << QStringList{QStringLiteral("Anime"), QStringLiteral("Drama")} << 1 << QString()
                              << QStringLiteral("d2");
    QTest::newRow("stale-id") << true << QStringLiteral("gone")
                              << QStringList{QStringLiteral("⚠ 削除された辞書"), QStringLiteral("Anime"), QStringLiteral("Drama")} << 0 << broken
                              << QStringLiteral("gone");
    QTest::newRow("empty-id-takes-first") << true << QString() << QStringList{QStringLiteral("Anime"), QStringLiteral("Drama")} << 0 << QString()
                                          << QStringLiteral("d1");
}

void TestRuleEditorLogic::dictionaryChoice()
{
    QFETCH(bool, haveSets);
    QFETCH(QString, storedId);
    QFETCH(QStringList, rows);
    QFETCH(int, selected);
    QFETCH(QString, warning);
    QFETCH(QString, idAfter);
    QList<SubfolderDictionarySet> sets;
    if (haveSets)
        sets = {dictionary(QStringLiteral("d1"), QStringLiteral("Anime"), {}), dictionary(QStringLiteral("d2"), QStringLiteral("Drama"), {})};
    const FileNameConditionLogic::DictionaryChoice choice = FileNameConditionLogic::dictionaryChoice(sets, storedId);
    QStringList texts;
    for (const auto &row : choice.rows)
        texts << row.text;
    QCOMPARE(texts, rows);
    QCOMPARE(choice.selected, selected);
    QCOMPARE(choice.warning, warning);
    QCOMPARE(choice.dictionaryId, idAfter);
    if (!storedId.isEmpty() && !choice.warning.isEmpty())
        QCOMPARE(choice.rows.first().id, storedId);  // the stale row keeps the id
}

void TestRuleEditorLogic::dictionaryTest_data()
{
    QTest::addColumn<QString>("setId");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("no-set-selected") << QString() << QStringLiteral("x") << QStringLiteral("結果: （辞書セット未選択）");
    QTest::newRow("set-missing") << QStringLiteral("nope") << QStringLiteral("x") << QStringLiteral("結果: （辞書なし）");
    QTest::newRow("no-hit") << QStringLiteral("d") << QStringLiteral("nothing.ts") << QStringLiteral("結果: （一致なし）");
    QTest::newRow("longest-wins") << QStringLiteral("d") << QStringLiteral("無職転生 II #01 [BS11].ts")
                                  << QStringLiteral("結果: BS11 folder（キーワード: BS11）");
    QTest::newRow("tie-earlier-entry") << QStringLiteral("d") << QStringLiteral("abcd xyzw")
                                       << QStringLiteral("結果: First（キーワード: abcd）");
    QTest::newRow("tie-earlier-keyword") << QStringLiteral("d") << QStringLiteral("qq pp")
                                         << QStringLiteral("結果: Third（キーワード: pp）");
    QTest::newRow("case-ignored-keyword-as-written") << QStringLiteral("d") << QStringLiteral("[bs] x")
                                                     << QStringLiteral("結果: BS folder（キーワード: BS）");
    QTest::newRow("not-trimmed") << QStringLiteral("d") << QStringLiteral(" lead") << QStringLiteral("結果: Lead（キーワード:  lead）");
}

void TestRuleEditorLogic::dictionaryTest()
{
    QFETCH(QString, setId);
    QFETCH(QString, text);
    QFETCH(QString, result);
    const QList<SubfolderDictionarySet> sets = {dictionary(
        QStringLiteral("d"), QStringLiteral("Test"),
        {entry(QStringLiteral("1"), QStringLiteral("BS folder"), {QStringLiteral("BS")}), entry(QStringLiteral("2"), QStringLiteral("BS11 folder"), {QStringLiteral("BS11")}), entry(QStringLiteral("3"), QStringLiteral("First"), {QStringLiteral("abcd")}),
         entry(QStringLiteral("4"), QStringLiteral("Second"), {QStringLiteral("xyzw")}), entry(QStringLiteral("5"), QStringLiteral("Third"), {QStringLiteral("pp"), QStringLiteral("qq")}), entry(QStringLiteral("6"), QStringLiteral("Lead"), {QStringLiteral(" lead"), QStringLiteral("")})})};
    QCOMPARE(SubfolderDictionaryEditing::testResultText(sets, setId, text), result);
}

void TestRuleEditorLogic::duplicateLines_data()
{
    QTest::addColumn<QList<SubfolderDictionaryEntry>>("entries");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("1"), QStringLiteral("A"), {QStringLiteral("a")}), entry(QStringLiteral("2"), QStringLiteral("B"), {QStringLiteral("b")})}
                          << QStringList{};
    QTest::newRow("same-entry-not-compared") << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("1"), QStringLiteral("A"), {QStringLiteral("a"), QStringLiteral("A")})}
                                             << QStringList{};
    QTest::newRow("case-ignored") << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("1"), QStringLiteral("A"), {QStringLiteral("News")}), entry(QStringLiteral("2"), QStringLiteral("B"), {QStringLiteral("NEWS")})}
                                  << QStringList{QStringLiteral("「News」: A / B")};
    QTest::newRow("three-entries-three-lines")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("1"), QStringLiteral("A"), {QStringLiteral("k")}), entry(QStringLiteral("2"), QStringLiteral("B"), {QStringLiteral("k")}), entry(QStringLiteral("3"), QStringLiteral("C"), {QStringLiteral("K")})}
        << QStringList{QStringLiteral("「k」: A / B"), QStringLiteral("「k」: A / C"), QStringLiteral("「k」: B / C")};
}

void TestRuleEditorLogic::duplicateLines()
{
    QFETCH(QList<SubfolderDictionaryEntry>, entries);
    QFETCH(QStringList, lines);
    QCOMPARE(SubfolderDictionaryEditing::duplicateKeywordLines(dictionary(QStringLiteral("d"), QStringLiteral("D"), entries)), lines);
}

void TestRuleEditorLogic::entryInput_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("keywords");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("storedFolder");
    QTest::addColumn<QStringList>("storedKeywords");
    QTest::addColumn<QString>("error");
    QTest::newRow("normalised") << QStringLiteral("  Anime ") << QStringLiteral(" a\n\nA\nb ") << true
                                << QStringLiteral("Anime") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QString();
    QTest::newRow("empty-folder") << QStringLiteral("  ") << QStringLiteral("a") << false << QString()
                                  << QStringList{} << QStringLiteral("フォルダ名を入力してください。");
    QTest::newRow("trailing-period") << QStringLiteral("abc.") << QStringLiteral("a") << false << QString()
                                     << QStringList{} << QStringLiteral("フォルダ名の末尾にピリオドや空白は使えません。");
    QTest::newRow("colon") << QStringLiteral("a:b") << QStringLiteral("a") << false << QString() << QStringList{}
                           << QStringLiteral("フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("a") << false << QString() << QStringList{}
                           << QStringLiteral("フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("no-keyword") << QStringLiteral("Anime") << QStringLiteral(" \n \n") << false << QString()
                                << QStringList{} << QStringLiteral("キーワードを1つ以上入力してください。");
}

void TestRuleEditorLogic::entryInput()
{
    QFETCH(QString, folder);
    QFETCH(QString, keywords);
    QFETCH(bool, accepted);
    QFETCH(QString, storedFolder);
    QFETCH(QStringList, storedKeywords);
    QFETCH(QString, error);
    const SubfolderDictionaryEntry before = entry(QStringLiteral("id1"), QStringLiteral("Old"), {QStringLiteral("old")});
    SubfolderDictionaryEntry e = before;
    QString why;
    QCOMPARE(SubfolderDictionaryEditing::applyEntryInput(&e, folder, keywords, &why), accepted);
    QCOMPARE(why, error);
    if (accepted) {
        QCOMPARE(e.id, QStringLiteral("id1"));
        QCOMPARE(e.folderName, storedFolder);
        QCOMPARE(e.keywords, storedKeywords);
    } else {
        QCOMPARE(e, before);  // a refusal leaves the entry as it was
    }
}

void TestRuleEditorLogic::moveAndFilter()
{
    SubfolderDictionarySet set = dictionary(
        QStringLiteral("d"), QStringLiteral("D"), {entry(QStringLiteral("1"), QStringLiteral("News"), {QStringLiteral("ニュース")}), entry(QStringLiteral("2"), QStringLiteral("Anime"), {QStringLiteral("bs11")}), entry(QStringLiteral("3"), QStringLiteral("Drama"), {QStringLiteral("x")})});
    QCOMPARE(SubfolderDictionaryEditing::visibleEntries(set, QStringLiteral(" Bs ")), QList<int>{1});
    QCOMPARE(SubfolderDictionaryEditing::visibleEntries(set, QStringLiteral("a")), (QList<int>{1, 2}));
    QCOMPARE(SubfolderDictionaryEditing::visibleEntries(set, QString()), (QList<int>{0, 1, 2}));
    QVERIFY(!SubfolderDictionaryEditing::moveEntry(&set, QStringLiteral("1"), -1));
    QVERIFY(!SubfolderDictionaryEditing::moveEntry(&set, QStringLiteral("3"), +1));
    QVERIFY(!SubfolderDictionaryEditing::moveEntry(&set, QStringLiteral("nope"), +1));
    QVERIFY(SubfolderDictionaryEditing::moveEntry(&set, QStringLiteral("3"), -1));
    QCOMPARE(set.entries.at(1).id, QStringLiteral("3"));
    QVERIFY(SubfolderDictionaryEditing::nameTaken({set}, QStringLiteral("d")));
    QVERIFY(!SubfolderDictionaryEditing::nameTaken({set}, QStringLiteral("D"), QStringLiteral("d")));
}

void TestRuleEditorLogic::saveChecks_data()
{
    QTest::addColumn<SubfolderDictionarySet>("set");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    QTest::newRow("fine") << dictionary(QStringLiteral("d"), QStringLiteral(" Name "), {entry(QStringLiteral("1"), QStringLiteral(" A "), {QStringLiteral(" a "), QStringLiteral("A")})}) << true << QString();
    QTest::newRow("empty-name") << dictionary(QStringLiteral("d"), QStringLiteral("  "), {}) << false << QStringLiteral("空の辞書セット名があります。");
    QTest::newRow("bad-folder") << dictionary(QStringLiteral("d"), QStringLiteral("N"), {entry(QStringLiteral("1"), QStringLiteral("a*b"), {QStringLiteral("a")})}) << false
                                << QStringLiteral("辞書「N」: フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("no-keyword") << dictionary(QStringLiteral("d"), QStringLiteral("N"), {entry(QStringLiteral("1"), QStringLiteral("F"), {QStringLiteral(" "), QStringLiteral("")})}) << false
                                << QStringLiteral("辞書「N」のフォルダ「F」に有効なキーワードがありません。");
}

void TestRuleEditorLogic::saveChecks()
{
    QFETCH(SubfolderDictionarySet, set);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QString why;
    QCOMPARE(SubfolderDictionaryEditing::prepareSetForSave(&set, &why), ok);
    QCOMPARE(why, error);
    if (ok) {
        QCOMPARE(set.name, QStringLiteral("Name"));
        QCOMPARE(set.entries.first().folderName, QStringLiteral("A"));
        QCOMPARE(set.entries.first().keywords, QStringList{QStringLiteral("a")});
    }
}

PELMORA_TEST_MAIN(TestRuleEditorLogic)
#include "tst_ruleeditorlogic.moc"
