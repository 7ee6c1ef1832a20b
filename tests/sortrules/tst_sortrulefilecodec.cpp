#include "TestSupport.h"

#include "sortrules/SortRuleFileCodec.h"

#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

SortRuleSet makeSet(const QString &id, const QString &name, const QString &notes)
{
    SortRuleSet s;
    s.id = id;
    s.name = name;
    s.notes = notes;
    SortRuleSetCondition c;
    c.id = id + QStringLiteral("-p");
    c.parentFolderName = QStringLiteral("ニュース");
    c.fileNameCondition.firstCandidate = QStringLiteral("ニュース");
    s.conditions.append(c);
    return s;
}

} // namespace

class TestSortRuleFileCodec : public QObject
{
    Q_OBJECT
private slots:
    void detectFormat_data();
    void detectFormat();
    void ensureFileExtension_data();
    void ensureFileExtension();
    void saveFilters();
    void csvEscapeAndSplit_data();
    void csvEscapeAndSplit();

    void roundTripEveryFormat_data();
    void roundTripEveryFormat();
    void readFailures_data();
    void readFailures();
    void jsonForms();
    void csvHeaderAndLines();
    void textBlocksAndFallback();
    void textFormCarriesHostileValuesExactly_data();
    void textFormCarriesHostileValuesExactly();
    void textFormVersionOneStillReads();
    void historySectionCountsOnlyAtTheTop();
    void writeUnknownSuffixCreatesNothing();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestSortRuleFileCodec::detectFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("format");
    QTest::newRow("upper-case JSON") << QStringLiteral("Rules.JSON") << int(SortRuleFileFormat::Json);
    QTest::newRow("csv") << QStringLiteral("a.csv") << int(SortRuleFileFormat::Csv);
    QTest::newRow("txt") << QStringLiteral("a.b.txt") << int(SortRuleFileFormat::Txt);
    QTest::newRow("bak") << QStringLiteral("rules.json.bak") << int(SortRuleFileFormat::Unknown);
    QTest::newRow("no suffix") << QStringLiteral("rules") << int(SortRuleFileFormat::Unknown);
}

void TestSortRuleFileCodec::detectFormat()
{
    QFETCH(QString, file);
    QFETCH(int, format);
    QCOMPARE(int(SortRuleFileCodec::detectFormat(file)), format);
}

void TestSortRuleFileCodec::ensureFileExtension_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no suffix") << QStringLiteral("/work/rules") << int(SortRuleFileFormat::Txt) << QStringLiteral("/work/rules.txt");
    QTest::newRow("other rule suffix swapped") << QStringLiteral("/work/rules.csv") << int(SortRuleFileFormat::Json) << QStringLiteral("/work/rules.json");
    QTest::newRow("suffix in other case kept") << QStringLiteral("/work/rules.CSV") << int(SortRuleFileFormat::Csv) << QStringLiteral("/work/rules.CSV");
    QTest::newRow("dot-only name") << QStringLiteral("/work/.json") << int(SortRuleFileFormat::Csv) << QStringLiteral("/work/.json.csv");
    QTest::newRow("dotted name stays whole")
        << QStringLiteral("/work/2024.05.01 rules") << int(SortRuleFileFormat::Json) << QStringLiteral("/work/2024.05.01 rules.json");
    QTest::newRow("unknown format appends json") << QStringLiteral("/work/a.b") << int(SortRuleFileFormat::Unknown) << QStringLiteral("/work/a.b.json");
    QTest::newRow("dotted folder untouched") << QStringLiteral("/work/v1.2/rules") << int(SortRuleFileFormat::Csv) << QStringLiteral("/work/v1.2/rules.csv");
}

void TestSortRuleFileCodec::ensureFileExtension()
{
    QFETCH(QString, input);
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(SortRuleFileCodec::ensureFileExtension(input, SortRuleFileFormat(format)), expected);
}

void TestSortRuleFileCodec::saveFilters()
{
    const QString all = SortRuleFileCodec::allFormatsFilter();
    QCOMPARE(all, QStringLiteral("JSON ファイル (*.json);;CSV ファイル (*.csv);;テキストファイル (*.txt);;すべての対応形式 (*.json *.csv *.txt)"));
    const QString combined = all.section(QStringLiteral(";;"), 3);
    QCOMPARE(SortRuleFileCodec::formatFromSaveFilter(combined), SortRuleFileFormat::Csv);
    QCOMPARE(SortRuleFileCodec::formatFromSaveFilter(QStringLiteral("テキストファイル (*.txt)")), SortRuleFileFormat::Txt);
    QCOMPARE(SortRuleFileCodec::formatFromSaveFilter(QString()), SortRuleFileFormat::Json);
    QCOMPARE(SortRuleFileCodec::formatFilter(SortRuleFileFormat::Unknown), QString());

    // Under the all-formats entry the extension the user typed is kept.
    QCOMPARE(SortRuleFileCodec::ensureFileExtension(QStringLiteral("/w/rules.txt"), combined), QStringLiteral("/w/rules.txt"));
    QCOMPARE(SortRuleFileCodec::ensureFileExtension(QStringLiteral("/w/rules.JSON"), combined), QStringLiteral("/w/rules.JSON"));
    QCOMPARE(SortRuleFileCodec::ensureFileExtension(QStringLiteral("/w/2024.05.01 rules"), combined),
             QStringLiteral("/w/2024.05.01 rules.json"));
    QCOMPARE(SortRuleFileCodec::ensureFileExtension(QStringLiteral("/w/rules.txt"), SortRuleFileCodec::formatFilter(SortRuleFileFormat::Csv)),
             QStringLiteral("/w/rules.csv"));
}

void TestSortRuleFileCodec::csvEscapeAndSplit_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("quote starts mid-field") << QStringLiteral("a\"b,c\"d") << QStringList{QStringLiteral("ab,cd")};
    QTest::newRow("doubled quote") << QStringLiteral("\"x\"\"y\"") << QStringList{QStringLiteral("x\"y")};
    QTest::newRow("empty between commas") << QStringLiteral("a,,b")
                                          << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("trailing comma") << QStringLiteral("a,") << QStringList{QStringLiteral("a"), QString()};
    QTest::newRow("fields not trimmed") << QStringLiteral(" a , b") << QStringList{QStringLiteral(" a "), QStringLiteral(" b")};
}

void TestSortRuleFileCodec::csvEscapeAndSplit()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(SortRuleFileCodec::parseCsvLine(line), fields);
    QCOMPARE(SortRuleFileCodec::csvEscape(QString()), QString());
    QCOMPARE(SortRuleFileCodec::csvEscape(QStringLiteral("a,b")), QStringLiteral("\"a,b\""));
    QCOMPARE(SortRuleFileCodec::csvEscape(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    QCOMPARE(SortRuleFileCodec::csvEscape(QStringLiteral("plain")), QStringLiteral("plain"));
}

void TestSortRuleFileCodec::roundTripEveryFormat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("carriesHistory");
    QTest::newRow("json") << QStringLiteral("r.json") << true;
    QTest::newRow("csv") << QStringLiteral("r.csv") << false;
    QTest::newRow("txt") << QStringLiteral("r.txt") << true;
}

void TestSortRuleFileCodec::roundTripEveryFormat()
{
    QFETCH(QString, file);
    QFETCH(bool, carriesHistory);
    const QList<SortRuleSet> sets{
        makeSet(QStringLiteral("a"), QStringLiteral("name, with \"quotes\""), QStringLiteral("line one\nline two, \"x\"\r\nthree")),
        makeSet(QStringLiteral("b"), QStringLiteral("plain"), QString()),
        makeSet(QStringLiteral("c"), QStringLiteral("複数行\nの名前"), QStringLiteral("json={\"name\":\"injected\"}")),
        makeSet(QStringLiteral("d"), QStringLiteral("d"), QStringLiteral("first\njson={\"name\":\"injected\"}\njson=\n# x"))};
    const QStringList history{QStringLiteral(".mp4"), QStringLiteral(".ts")};
    QVERIFY(SortRuleFileCodec::writeToFile(path(file), sets, history));
    SortRuleFilePayload payload;
    QVERIFY2(SortRuleFileCodec::readFromFile(path(file), payload), qPrintable(payload.errorMessage));
    QCOMPARE(payload.ruleSets.size(), sets.size());
    for (int i = 0; i < sets.size(); ++i) {
        QCOMPARE(payload.ruleSets[i].name, sets[i].name);
        QCOMPARE(payload.ruleSets[i].notes, sets[i].notes);
        QCOMPARE(payload.ruleSets[i].toJson(), sets[i].toJson());
    }
    QCOMPARE(payload.extensionHistory, carriesHistory ? history : QStringList());
    QVERIFY(payload.errorMessage.isEmpty());
}

void TestSortRuleFileCodec::readFailures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown suffix") << QStringLiteral("rules.json.bak") << QByteArray("{}")
                                    << QStringLiteral("対応していない拡張子です（json / csv / txt）。");
    QTest::newRow("missing file") << QStringLiteral("missing.json") << QByteArray() << QStringLiteral("ファイルを開けませんでした。");
    QTest::newRow("json root array") << QStringLiteral("arr.json") << QByteArray("[]") << QStringLiteral("JSON の形式が正しくありません。");
    QTest::newRow("json garbage") << QStringLiteral("bad.json") << QByteArray("{nope") << QStringLiteral("JSON の形式が正しくありません。");
    QTest::newRow("csv empty") << QStringLiteral("e.csv") << QByteArray("\xEF\xBB\xBF") << QStringLiteral("CSV が空です。");
    QTest::newRow("csv header spelled otherwise") << QStringLiteral("h.csv") << QByteArray("id,ruleJSON\n1,{}\n")
                                                  << QStringLiteral("CSV に ruleJson 列がありません。");
    QTest::newRow("csv header with blank") << QStringLiteral("b.csv") << QByteArray("id, ruleJson\n") << QStringLiteral("CSV に ruleJson 列がありません。");
    QTest::newRow("csv header only") << QStringLiteral("o.csv") << QByteArray("id,ruleJson\n") << QStringLiteral("読み込める条件セットがありません。");
    QTest::newRow("csv short and blank lines") << QStringLiteral("s.csv") << QByteArray("id,name,ruleJson\n  \nx,y\n")
                                               << QStringLiteral("読み込める条件セットがありません。");
    QTest::newRow("txt without sets") << QStringLiteral("t.txt") << QByteArray("# nothing\nhello\n")
                                      << QStringLiteral("TXT から条件セットを読み込めませんでした。");
}

void TestSortRuleFileCodec::readFailures()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    if (file != QLatin1String("missing.json"))
        QVERIFY(PelmoraTest::writeFile(path(file), content));
    SortRuleFilePayload payload;
    payload.ruleSets.append(SortRuleSet());
    QVERIFY(!SortRuleFileCodec::readFromFile(path(file), payload));
    QCOMPARE(payload.errorMessage, message);
    QVERIFY(payload.ruleSets.isEmpty());
}

void TestSortRuleFileCodec::jsonForms()
{
    SortRuleFilePayload payload;
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("empty.json")), "{}"));
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("empty.json")), payload));
    QVERIFY(payload.ruleSets.isEmpty() && payload.extensionHistory.isEmpty());

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("single.json")), R"({"name": "solo", "extensionHistory": ["", 3, ".ts"]})"));
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("single.json")), payload));
    QCOMPARE(payload.ruleSets.size(), 1);
    QCOMPARE(payload.ruleSets[0].name, QStringLiteral("solo"));
    QCOMPARE(payload.extensionHistory, QStringList{QStringLiteral(".ts")});

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("list.json")),
                                   R"({"name": "root", "ruleSets": [1, {"name": "one"}, "x"], "lastCandidateSourceFolder": "/x"})"));
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("list.json")), payload));
    QCOMPARE(payload.ruleSets.size(), 1);
    QCOMPARE(payload.ruleSets[0].name, QStringLiteral("one"));

    QVERIFY(SortRuleFileCodec::writeToFile(path(QStringLiteral("w.json")), {makeSet(QStringLiteral("a"), QStringLiteral("n"), QString())}, {}));
    const QByteArray bytes = PelmoraTest::readFile(path(QStringLiteral("w.json")));
    QVERIFY(bytes.contains("\n    \"extensionHistory\""));
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(root.keys(), (QStringList{QStringLiteral("extensionHistory"), QStringLiteral("ruleSets")}));
}

void TestSortRuleFileCodec::csvHeaderAndLines()
{
    SortRuleSet s = makeSet(QStringLiteral("id1"), QStringLiteral("n"), QString());
    s.folderLayoutTabEnabled = true;
    QVERIFY(SortRuleFileCodec::writeToFile(path(QStringLiteral("h.csv")), {s}, {QStringLiteral(".ts")}));
    const QList<QByteArray> lines = PelmoraTest::readFile(path(QStringLiteral("h.csv"))).split('\n');
    QCOMPARE(lines.at(0), QByteArray("id,name,notes,fileNameTabEnabled,extensionTabEnabled,dateTabEnabled,folderLayoutTabEnabled,ruleJson"));
    QVERIFY(lines.at(1).startsWith("id1,n,,false,false,false,true,\"{"));
    QVERIFY(!PelmoraTest::readFile(path(QStringLiteral("h.csv"))).startsWith("\xEF\xBB\xBF"));

    // A byte-order mark and CR LF line ends written by other programs are accepted.
    QByteArray foreign = "\xEF\xBB\xBFruleJson,x\r\n" + SortRuleFileCodec::csvEscape(QStringLiteral("{\"name\":\"w\"}")).toUtf8() + ",1\r\n";
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("f.csv")), foreign));
    SortRuleFilePayload payload;
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("f.csv")), payload));
    QCOMPARE(payload.ruleSets.size(), 1);
    QCOMPARE(payload.ruleSets[0].name, QStringLiteral("w"));
}

void TestSortRuleFileCodec::textBlocksAndFallback()
{
    const QByteArray multi = "# Pelmora sort rules\n--- rule ---\nid=x\njson=\n{\"name\":\n\"spread\"}\n"
                             "--- rule ---\njson=\n{\"name\": \"nested\", \"folderLayout\": {\n}\n\"id\": \"q\"}\n";
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("m.txt")), multi));
    SortRuleFilePayload payload;
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("m.txt")), payload));
    QCOMPARE(payload.ruleSets.size(), 1); // the nested block ends early and is dropped
    QCOMPARE(payload.ruleSets[0].name, QStringLiteral("spread"));

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("j.txt")),
                                   R"({"ruleSets": [{"name": "from json"}], "extensionHistory": [".mkv"]})"));
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("j.txt")), payload));
    QCOMPARE(payload.ruleSets.size(), 1);
    QCOMPARE(payload.extensionHistory, QStringList{QStringLiteral(".mkv")});
}

void TestSortRuleFileCodec::textFormCarriesHostileValuesExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QStringList>("history");

    const QString smuggled = QStringLiteral("--- rule ---\njson={\"id\":\"evil\",\"name\":\"evil\"}\n"
                                            "[extensionHistory]\n.evil\n");
    QTest::newRow("notes hold a block, a json line and a history section")
        << QStringLiteral("ニュース") << QStringLiteral("note\n") + smuggled + QStringLiteral("tail") << QStringList{QStringLiteral(".ts")};
    QTest::newRow("notes open with a json line") << QStringLiteral("n") << QStringLiteral("json={\"name\":\"evil\"}")
                                                 << QStringList();
    QTest::newRow("name holds a block") << QStringLiteral("name\n") + smuggled << QString() << QStringList{QStringLiteral(".mp4")};
    QTest::newRow("carriage returns only") << QStringLiteral("n")
                                           << QStringLiteral("a\r--- rule ---\rjson={\"name\":\"evil\"}\r[extensionHistory]\r.evil")
                                           << QStringList{QStringLiteral(".ts")};
    QTest::newRow("unicode line separators") << QStringLiteral("n")
                                             << QStringLiteral("a\u2028--- rule ---\u2029json={\"name\":\"evil\"}\u0085x")
                                             << QStringList{QStringLiteral(".ts")};
    QTest::newRow("history entry holds a block")
        << QStringLiteral("n") << QString()
        << QStringList{QStringLiteral(".ts\n--- rule ---\njson={\"id\":\"evil\",\"name\":\"evil\"}"), QStringLiteral(".mkv")};
    QTest::newRow("history entries look like markers")
        << QStringLiteral("n") << QString()
        << QStringList{QStringLiteral("--- rule ---"), QStringLiteral("json={\"name\":\"evil\"}"), QStringLiteral("[extensionHistory]"),
                       QStringLiteral("# comment"), QStringLiteral(" .ts ")};
    QTest::newRow("escape-like text stays as written")
        << QStringLiteral("C:\\new\\raw\\u0041") << QStringLiteral("\\n is not a line break\\") << QStringList{QStringLiteral("\\r")};
}

void TestSortRuleFileCodec::textFormCarriesHostileValuesExactly()
{
    QFETCH(QString, name);
    QFETCH(QString, notes);
    QFETCH(QStringList, history);
    const QList<SortRuleSet> sets{makeSet(QStringLiteral("a"), name, notes), makeSet(QStringLiteral("b"), QStringLiteral("second"), notes)};
    const QString file = path(QStringLiteral("hostile.txt"));
    QVERIFY(SortRuleFileCodec::writeToFile(file, sets, history));

    SortRuleFilePayload payload;
    QVERIFY2(SortRuleFileCodec::readFromFile(file, payload), qPrintable(payload.errorMessage));
    QCOMPARE(payload.ruleSets.size(), sets.size());
    for (int i = 0; i < sets.size(); ++i)
        QCOMPARE(payload.ruleSets[i].toJson(), sets[i].toJson());
    QCOMPARE(payload.extensionHistory, history);

    // Every value sits on its own line: nothing but the writer's own lines
    // starts a block, a section or a json= line.
    const QStringList lines = QString::fromUtf8(PelmoraTest::readFile(file)).split(QLatin1Char('\n'));
    QCOMPARE(lines.count(QStringLiteral("--- rule ---")), sets.size());
    QCOMPARE(lines.count(QStringLiteral("[extensionHistory]")), history.isEmpty() ? 0 : 1);
    int jsonLines = 0;
    for (const QString &line : lines)
        jsonLines += line.trimmed().startsWith(QLatin1String("json=")) ? 1 : 0;
    QCOMPARE(jsonLines, sets.size());
}

void TestSortRuleFileCodec::textFormVersionOneStillReads()
{
    // Written by the first version of the text form: values as they were.
    const QByteArray old = "# Pelmora sort rules\n# version=1\n\n[extensionHistory]\n.ts\n.MP4\n\n"
                           "--- rule ---\nid=a\nname=A\nnotes=C:\\new\njson={\"id\":\"a\",\"name\":\"A\"}\n\n"
                           "--- rule ---\nid=b\nname=B\nnotes=\njson={\"id\":\"b\",\"name\":\"B\"}\n\n";
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("old.txt")), old));
    SortRuleFilePayload payload;
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("old.txt")), payload));
    QCOMPARE(payload.ruleSets.size(), 2);
    QCOMPARE(payload.ruleSets[0].name, QStringLiteral("A"));
    QCOMPARE(payload.ruleSets[1].id, QStringLiteral("b"));
    QCOMPARE(payload.extensionHistory, (QStringList{QStringLiteral(".ts"), QStringLiteral(".MP4")}));
}

void TestSortRuleFileCodec::historySectionCountsOnlyAtTheTop()
{
    // An old file whose notes spread a history section into a rule block.
    const QByteArray old = "# Pelmora sort rules\n# version=1\n\n[extensionHistory]\n.ts\n\n"
                           "--- rule ---\nid=a\nname=A\nnotes=first\n[extensionHistory]\n.evil\n# version=7\n"
                           "json={\"id\":\"a\",\"name\":\"A\"}\n\n"
                           "[extensionHistory]\n.late\n";
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("inside.txt")), old));
    SortRuleFilePayload payload;
    QVERIFY(SortRuleFileCodec::readFromFile(path(QStringLiteral("inside.txt")), payload));
    QCOMPARE(payload.ruleSets.size(), 1);
    QCOMPARE(payload.extensionHistory, QStringList{QStringLiteral(".ts")});
}

void TestSortRuleFileCodec::writeUnknownSuffixCreatesNothing()
{
    QVERIFY(!SortRuleFileCodec::writeToFile(path(QStringLiteral("rules.dat")), {SortRuleSet()}, {}));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("rules.dat"))));
}

PELMORA_TEST_MAIN(TestSortRuleFileCodec)
#include "tst_sortrulefilecodec.moc"
