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
