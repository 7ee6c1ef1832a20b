#include "TestSupport.h"

#include "app/JsonTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFuture>
#include <QtConcurrent>

#include <atomic>

class TestJsonTranslator : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void japaneseNeedsNoTable_data();
    void japaneseNeedsNoTable();
    void builtInEnglishTable();
    void lookupOrder_data();
    void lookupOrder();
    void countForms_data();
    void countForms();
    void builtInEnglishCounts_data();
    void builtInEnglishCounts();
    void overrideFileReplacesTableWhole();
    void failedLoadsLeaveTranslatorEmpty_data();
    void failedLoadsLeaveTranslatorEmpty();
    void invalidCodesReadAsJapanese_data();
    void invalidCodesReadAsJapanese();
    void switchWhileWorkersTranslate();

private:
    QString translationsDir() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    }
    void writeOverride(const QString &code, const QByteArray &bytes)
    {
        QDir().mkpath(translationsDir());
        QVERIFY(PelmoraTest::writeFile(translationsDir() + QLatin1Char('/') + code + QStringLiteral(".json"), bytes));
    }
};

void TestJsonTranslator::init()
{
    QDir(translationsDir()).removeRecursively();
}

void TestJsonTranslator::cleanup()
{
    QDir(translationsDir()).removeRecursively();
}

void TestJsonTranslator::japaneseNeedsNoTable_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("ja") << QStringLiteral("ja");
    QTest::newRow("empty") << QString();
}

void TestJsonTranslator::japaneseNeedsNoTable()
{
    QFETCH(QString, code);
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QVERIFY(!translator.isEmpty());
    QVERIFY(translator.loadLanguage(code));
    QVERIFY(translator.isEmpty());
    QVERIFY(translator.translate("SettingsDialog", "一般").isNull());
}

void TestJsonTranslator::builtInEnglishTable()
{
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCOMPARE(translator.translate("SettingsDialog", "一般"), QStringLiteral("General"));
    QCOMPARE(translator.translate("SettingsDialog", "ID: %1\n%2"), QStringLiteral("ID: %1\n%2"));
    QCOMPARE(translator.translate("MessageBoxHelper", "はい (Y)"), QStringLiteral("Yes (Y)"));
    QCOMPARE(translator.translate("MainWindow", "パネルの表示/非表示"), QStringLiteral("Show/Hide Panels"));
    QCOMPARE(translator.translate("FilePanelToolbar", "表示"), QStringLiteral("View"));
    QCOMPARE(translator.translate("SomeDialog", "表示"), QStringLiteral("Show"));

    // Installed, it answers the framework's translation call.
    QCoreApplication::installTranslator(&translator);
    QCOMPARE(QCoreApplication::translate("SettingsDialog", "一般"), QStringLiteral("General"));
    QCoreApplication::removeTranslator(&translator);
}

void TestJsonTranslator::lookupOrder_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("expectNull");

    QTest::newRow("own context wins") << QByteArray("FilePanelToolbar") << QByteArray("表示")
                                      << QStringLiteral("View") << false;
    QTest::newRow("first context by name lends its text")
        << QByteArray("Unlisted") << QByteArray("表示") << QStringLiteral("Show") << false;
    QTest::newRow("empty translation stays in its context")
        << QByteArray("A") << QByteArray("空") << QString() << false;
    QTest::newRow("empty translation never lent") << QByteArray("Z") << QByteArray("空")
                                                  << QStringLiteral("from B") << false;
    QTest::newRow("number translation means none") << QByteArray("A") << QByteArray("数")
                                                   << QString() << true;
    QTest::newRow("source only in B") << QByteArray("Other") << QByteArray("Bだけ")
                                      << QStringLiteral("only B") << false;
    QTest::newRow("root member A/B") << QByteArray("A") << QByteArray("B") << QStringLiteral("root ab")
                                     << false;
    QTest::newRow("context-free entry") << QByteArray("Any") << QByteArray("自由")
                                        << QStringLiteral("free") << false;
    QTest::newRow("slash in source") << QByteArray("MainWindow") << QByteArray("パネルの表示/非表示")
                                     << QStringLiteral("Show/Hide Panels") << false;
    QTest::newRow("unknown") << QByteArray("A") << QByteArray("無い") << QString() << true;
}

void TestJsonTranslator::lookupOrder()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, expected);
    QFETCH(bool, expectNull);

    writeOverride(QStringLiteral("xx"), R"({
        "FilePanelToolbar": {"表示": "View"},
        "CloudStorageSettingsWidget": {"表示": "Show"},
        "A": {"空": "", "数": 5},
        "B": {"空": "from B", "数": "number from B", "Bだけ": "only B"},
        "A/B": "root ab",
        "自由": "free",
        "MainWindow": {"パネルの表示/非表示": "Show/Hide Panels"}
    })");
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("xx")));
    const QString result = translator.translate(context.constData(), source.constData());
    QCOMPARE(result.isNull(), expectNull);
    QCOMPARE(result, expected);
}

void TestJsonTranslator::countForms_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected"); // after the framework put the count in

    QTest::newRow("one") << QByteArray("C") << QByteArray("%n件") << 1 << QStringLiteral("1 thing");
    QTest::newRow("several") << QByteArray("C") << QByteArray("%n件") << 3 << QStringLiteral("3 things");
    QTest::newRow("zero takes the other form") << QByteArray("C") << QByteArray("%n件") << 0
                                               << QStringLiteral("0 things");
    QTest::newRow("no count: the other form, %n kept") << QByteArray("C") << QByteArray("%n件") << -1
                                                       << QStringLiteral("%n things");
    QTest::newRow("lent to a context without the row") << QByteArray("D") << QByteArray("%n件") << 1
                                                       << QStringLiteral("1 thing");
    QTest::newRow("no form for one: the other serves") << QByteArray("C") << QByteArray("%n個") << 1
                                                       << QStringLiteral("1 pieces");
    QTest::newRow("forms that are not text: the source") << QByteArray("C") << QByteArray("%n本") << 1
                                                         << QStringLiteral("1本");
    QTest::newRow("plain row serves every count") << QByteArray("C") << QByteArray("%n枚") << 1
                                                  << QStringLiteral("1 sheet(s)");
}

void TestJsonTranslator::countForms()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(int, n);
    QFETCH(QString, expected);

    writeOverride(QStringLiteral("xx"), R"json({
        "C": {"%n件": {"one": "%n thing", "other": "%n things"}, "%n個": {"other": "%n pieces"},
              "%n本": {"one": 1, "other": [2]}, "%n枚": "%n sheet(s)"}
    })json");
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("xx")));
    QCoreApplication::installTranslator(&translator);
    const QString result = QCoreApplication::translate(context.constData(), source.constData(), nullptr, n);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(result, expected);
}

// The English table's texts that carry a count read right for one and for
// more (the Japanese source texts are the same for any count).
void TestJsonTranslator::builtInEnglishCounts_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    const QByteArray dup("DuplicateSearchWindow");
    const QByteArray folders("FolderDuplicateSearchWindow");
    const QByteArray trash("%nファイル\n%1\n\nをゴミ箱へ移動しますか？");
    QTest::newRow("trash question, one file")
        << dup << trash << 1 << QStringLiteral("Move 1 file\n%1\n\nto the trash?");
    QTest::newRow("trash question, three files")
        << dup << trash << 3 << QStringLiteral("Move 3 files\n%1\n\nto the trash?");
    const QByteArray noCopy("\n\n※ %n組のグループでは、すべてのファイルが削除候補です（残るコピーはありません）。");
    QTest::newRow("groups without a copy, one") << dup << noCopy << 1
        << QStringLiteral("\n\nNote: in 1 group every file is a delete candidate (no copy will remain outside the trash).");
    QTest::newRow("groups without a copy, two") << dup << noCopy << 2
        << QStringLiteral("\n\nNote: in 2 groups every file is a delete candidate (no copy will remain outside the trash).");
    QTest::newRow("candidate summary, one") << dup << QByteArray("削除候補: %nファイル / %1") << 1
                                            << QStringLiteral("Delete candidates: 1 file / %1");
    QTest::newRow("candidate summary, none") << dup << QByteArray("削除候補: %nファイル / %1") << 0
                                             << QStringLiteral("Delete candidates: 0 files / %1");
    QTest::newRow("scan progress, one") << dup << QByteArray("%1 (%n 件)") << 1 << QStringLiteral("%1 (1 item)");
    QTest::newRow("folder trash button, one") << folders << QByteArray("削除候補をゴミ箱へ（%n件）") << 1
                                              << QStringLiteral("Trash 1 candidate");
    QTest::newRow("folder trash button, two") << folders << QByteArray("削除候補をゴミ箱へ（%n件）") << 2
                                              << QStringLiteral("Trash 2 candidates");
    QTest::newRow("folders scanned, one") << folders << QByteArray("走査: %n フォルダ / 重複グループ: %1") << 1
                                          << QStringLiteral("Scanned: 1 folder / Duplicate groups: %1");
    QTest::newRow("group row, one place") << folders << QByteArray("%1  [%2件 / %n箇所]  %3") << 1
                                          << QStringLiteral("%1  [%2 items / 1 location]  %3");
    QTest::newRow("folder row, one file") << folders << QByteArray("%1%2  （ファイル %n 件）") << 1
                                          << QStringLiteral("%1%2  (1 file)");
    QTest::newRow("folder row, no files") << folders << QByteArray("%1%2  （ファイル %n 件）") << 0
                                          << QStringLiteral("%1%2  (0 files)");
    const QByteArray status("%n項目 | %1選択");
    QTest::newRow("status bar, one item") << QByteArray("MainWindow") << status << 1
                                          << QStringLiteral("1 item | %1 selected");
    QTest::newRow("status bar, three items") << QByteArray("MainWindow") << status << 3
                                             << QStringLiteral("3 items | %1 selected");
    QTest::newRow("peer's clipboard, one item") << QByteArray("FileClipboard") << QByteArray("%n 項目") << 1
                                                << QStringLiteral("1 item");
    QTest::newRow("peer's items copied, one") << QByteArray("FilePanel") << QByteArray("コピー: %n 項目\n%1") << 1
                                              << QStringLiteral("Copy: 1 item\n%1");
    QTest::newRow("peer's items cut, two") << QByteArray("FilePanel") << QByteArray("切り取り: %n 項目\n%1") << 2
                                           << QStringLiteral("Cut: 2 items\n%1");
}

void TestJsonTranslator::builtInEnglishCounts()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(int, n);
    QFETCH(QString, expected);

    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCoreApplication::installTranslator(&translator);
    const QString english = QCoreApplication::translate(context.constData(), source.constData(), nullptr, n);
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(english, expected);
    // Japanese: the source text with the count put in.
    QCOMPARE(QCoreApplication::translate(context.constData(), source.constData(), nullptr, n),
             QString::fromUtf8(source).replace(QStringLiteral("%n"), QString::number(n)));
}

void TestJsonTranslator::overrideFileReplacesTableWhole()
{
    writeOverride(QStringLiteral("en"), R"({"SettingsDialog": {"詳細": "Details"}})");
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCOMPARE(translator.translate("SettingsDialog", "詳細"), QStringLiteral("Details"));
    QVERIFY(translator.translate("SettingsDialog", "一般").isNull());
}

void TestJsonTranslator::failedLoadsLeaveTranslatorEmpty_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("fileBytes"); // empty: no file
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<QString>("warning");

    QTest::newRow("missing language") << QStringLiteral("fr") << QByteArray() << false
                                      << QStringLiteral("Failed to open language file:");
    QTest::newRow("capital JA is not ja") << QStringLiteral("JA") << QByteArray() << false
                                          << QStringLiteral("Failed to open language file:");
    QTest::newRow("broken JSON") << QStringLiteral("xx") << QByteArray("{ not json") << false
                                 << QStringLiteral("Failed to parse JSON for language:");
    QTest::newRow("empty object") << QStringLiteral("xx") << QByteArray("{}") << true << QString();
    QTest::newRow("array root") << QStringLiteral("xx") << QByteArray("[1,2]") << true << QString();
}

void TestJsonTranslator::failedLoadsLeaveTranslatorEmpty()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, fileBytes);
    QFETCH(bool, expectedResult);
    QFETCH(QString, warning);
    if (!fileBytes.isEmpty())
        writeOverride(code, fileBytes);

    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));
    QCOMPARE(translator.loadLanguage(code), expectedResult);
    QVERIFY(translator.isEmpty());
    QVERIFY(translator.translate("SettingsDialog", "一般").isNull());
}

void TestJsonTranslator::invalidCodesReadAsJapanese_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("relative path") << QStringLiteral("../../etc/passwd");
    QTest::newRow("absolute path") << QStringLiteral("/tmp/table");
    QTest::newRow("resource escape") << QStringLiteral("en/../en");
    QTest::newRow("blank inside") << QStringLiteral("e n");
}

void TestJsonTranslator::invalidCodesReadAsJapanese()
{
    QFETCH(QString, code);
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("invalid language code")));
    QVERIFY(translator.loadLanguage(code));
    QVERIFY(translator.isEmpty());
    QVERIFY(JsonTranslator::isValidLanguageCode(QStringLiteral("pt_BR")));
    QVERIFY(JsonTranslator::isValidLanguageCode(QStringLiteral("zh-Hant")));
}

void TestJsonTranslator::switchWhileWorkersTranslate()
{
    // Workers translate while the GUI thread switches languages: each answer
    // is either the English text or no translation, never anything else.
    JsonTranslator translator;
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    auto worker = [&] {
        while (!stop.load()) {
            const QString text = translator.translate("SettingsDialog", "一般");
            if (!text.isNull() && text != QLatin1String("General"))
                wrong.fetch_add(1);
        }
    };
    QFuture<void> a = QtConcurrent::run(worker);
    QFuture<void> b = QtConcurrent::run(worker);
    for (int i = 0; i < 40; ++i) {
        QVERIFY(translator.loadLanguage(QStringLiteral("en")));
        QVERIFY(translator.loadLanguage(QStringLiteral("ja")));
    }
    stop = true;
    a.waitForFinished();
    b.waitForFinished();
    QCOMPARE(wrong.load(), 0);
}

PELMORA_TEST_MAIN(TestJsonTranslator)
#include "tst_jsontranslator.moc"
