#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameHistoryService.h"

#include <QDateTime>
#include <QDir>

namespace {

QString historyPath()
{
    return AppDataPaths::batchRenameHistoryFilePath();
}

QString logsPath()
{
    return PelmoraTest::sandboxRoot().isEmpty() ? QString()
                                                : AppDataPaths::documentsBasePath() + u"/Pelmora_リネームログ"_qs;
}

QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(PelmoraTest::readFile(path)).object();
}

QStringList brokenCopies()
{
    return QDir(AppDataPaths::documentsBasePath())
        .entryList({u"Pelmora_リネーム履歴.json.broken-*"_qs}, QDir::Files | QDir::Hidden);
}

} // namespace

class TestBatchRenameHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultsWithoutAFile();
    void recentListsPutTheNewestFirst_data();
    void recentListsPutTheNewestFirst();
    void limitOfThirty();
    void savedAndLoadedBack();
    void wrongTypesReadAsDefaults_data();
    void wrongTypesReadAsDefaults();
    void brokenFileIsKeptAside_data();
    void brokenFileIsKeptAside();
    void switchesSaveOnlyOnChange();
    void emptyRunWritesNoLog();
    void renameLogListsEveryPair();
    void renameLogNeverReplacesAnEarlierOne();
    void settingsDirPathIsTheDataDirectory();
};

void TestBatchRenameHistory::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
}

void TestBatchRenameHistory::defaultsWithoutAFile()
{
    BatchRenameHistoryService history;
    QVERIFY(history.searchTerms().isEmpty());
    QVERIFY(history.insertTexts().isEmpty());
    QVERIFY(history.showExtensionInEditPanel());
    QVERIFY(history.showSidebar());
    QVERIFY(!QFile::exists(historyPath()));
    QCOMPARE(QFileInfo(historyPath()).fileName(), u"Pelmora_リネーム履歴.json"_qs);
}

void TestBatchRenameHistory::recentListsPutTheNewestFirst_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("repeat moves to the front") << QStringList{u"a"_qs, u"b"_qs, u"a"_qs} << QStringList{u"a"_qs, u"b"_qs};
    QTest::newRow("case-sensitive") << QStringList{u"a"_qs, u"A"_qs} << QStringList{u"A"_qs, u"a"_qs};
    QTest::newRow("empty text ignored") << QStringList{u"a"_qs, u""_qs} << QStringList{u"a"_qs};
    QTest::newRow("kept untrimmed") << QStringList{u" 第"_qs, u"第"_qs} << QStringList{u"第"_qs, u" 第"_qs};
}

void TestBatchRenameHistory::recentListsPutTheNewestFirst()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, expected);
    {
        BatchRenameHistoryService history;
        for (const QString &text : added) {
            history.addSearchTerm(text);
            history.addInsertText(text + u"!"_qs);
        }
        QCOMPARE(history.searchTerms(), expected);
        QStringList inserts;
        for (const QString &text : expected)
            inserts.append(text + u"!"_qs);
        if (added.contains(QString()))
            inserts.prepend(u"!"_qs); // "" + "!" is a text of its own
        QCOMPARE(history.insertTexts(), inserts);
    }
    BatchRenameHistoryService reloaded;
    QCOMPARE(reloaded.searchTerms(), expected);
}

void TestBatchRenameHistory::limitOfThirty()
{
    {
        BatchRenameHistoryService history;
        for (int i = 1; i <= 31; ++i)
            history.addSearchTerm(QString::number(i));
        QCOMPARE(history.searchTerms().size(), 30);
        QCOMPARE(history.searchTerms().first(), u"31"_qs);
        QCOMPARE(history.searchTerms().last(), u"2"_qs);
    }
    // A file holding more loads all of it; the next addition cuts the list.
    QJsonArray forty;
    for (int i = 0; i < 40; ++i)
        forty.append(QStringLiteral("term%1").arg(i));
    QVERIFY(PelmoraTest::writeFile(historyPath(), QJsonDocument(QJsonObject{{u"search"_qs, forty}}).toJson()));
    BatchRenameHistoryService history;
    QCOMPARE(history.searchTerms().size(), 40);
    history.addSearchTerm(u"new"_qs);
    QCOMPARE(history.searchTerms().size(), 30);
    QCOMPARE(history.searchTerms().at(1), u"term0"_qs);
    QCOMPARE(readObject(historyPath()).value(u"search"_qs).toArray().size(), 30);
}

void TestBatchRenameHistory::savedAndLoadedBack()
{
    {
        BatchRenameHistoryService history;
        history.addSearchTerm(u"【字】"_qs);
        history.addInsertText(u"第"_qs);
        history.setShowExtensionInEditPanel(false);
        history.setShowSidebar(false);
    }
    const QByteArray bytes = PelmoraTest::readFile(historyPath());
    QVERIFY(bytes.contains("\n    \"")); // written indented
    const QJsonObject object = readObject(historyPath());
    QCOMPARE(object.value(u"search"_qs).toArray(), QJsonArray{u"【字】"_qs});
    QCOMPARE(object.value(u"insert"_qs).toArray(), QJsonArray{u"第"_qs});
    QCOMPARE(object.value(u"showExtensionInEditPanel"_qs), QJsonValue(false));
    QCOMPARE(object.value(u"showSidebar"_qs), QJsonValue(false));
    BatchRenameHistoryService history;
    QCOMPARE(history.searchTerms(), QStringList{u"【字】"_qs});
    QCOMPARE(history.insertTexts(), QStringList{u"第"_qs});
    QVERIFY(!history.showExtensionInEditPanel());
    QVERIFY(!history.showSidebar());
}

void TestBatchRenameHistory::wrongTypesReadAsDefaults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("search");
    QTest::addColumn<bool>("showExtension");
    QTest::addColumn<bool>("showSidebar");

    QTest::newRow("mixed elements") << QByteArray(R"({"search": ["x", "", 5, "y", null, {"a": 1}]})")
                                    << QStringList{u"x"_qs, u"y"_qs} << true << true;
    QTest::newRow("search is a string") << QByteArray(R"({"search": "x", "showSidebar": false})") << QStringList()
                                        << true << false;
    QTest::newRow("switches are texts") << QByteArray(R"({"showExtensionInEditPanel": "false", "showSidebar": 0})")
                                        << QStringList() << true << true;
    QTest::newRow("duplicates stay") << QByteArray(R"({"search": ["a", "a"], "showExtensionInEditPanel": false})")
                                     << QStringList{u"a"_qs, u"a"_qs} << false << true;
    QTest::newRow("empty object") << QByteArray("{}") << QStringList() << true << true;
}

void TestBatchRenameHistory::wrongTypesReadAsDefaults()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, search);
    QFETCH(bool, showExtension);
    QFETCH(bool, showSidebar);
    QVERIFY(PelmoraTest::writeFile(historyPath(), content));
    BatchRenameHistoryService history;
    QCOMPARE(history.searchTerms(), search);
    QVERIFY(history.insertTexts().isEmpty());
    QCOMPARE(history.showExtensionInEditPanel(), showExtension);
    QCOMPARE(history.showSidebar(), showSidebar);
    QVERIFY(brokenCopies().isEmpty());
}

void TestBatchRenameHistory::brokenFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("top level is an array") << QByteArray(R"(["x", "y"])");
    QTest::newRow("cut short") << QByteArray(R"({"search": ["x", )");
    QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10);
    QTest::newRow("a number") << QByteArray("42");
}

void TestBatchRenameHistory::brokenFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    QVERIFY(PelmoraTest::writeFile(historyPath(), content));
    BatchRenameHistoryService history;
    QVERIFY(history.searchTerms().isEmpty());
    QVERIFY(history.showExtensionInEditPanel());
    QVERIFY(history.showSidebar());
    const QStringList copies = brokenCopies();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(PelmoraTest::readFile(AppDataPaths::documentsBasePath() + QLatin1Char('/') + copies.first()), content);

    // The next save replaces the broken file with a good one; the copy stays.
    history.addSearchTerm(u"x"_qs);
    QCOMPARE(readObject(historyPath()).value(u"search"_qs).toArray(), QJsonArray{u"x"_qs});
    QCOMPARE(brokenCopies().size(), 1);
}

void TestBatchRenameHistory::switchesSaveOnlyOnChange()
{
    BatchRenameHistoryService history;
    history.setShowSidebar(true);
    history.setShowExtensionInEditPanel(true);
    QVERIFY(!QFile::exists(historyPath()));
    history.setShowSidebar(false);
    QVERIFY(QFile::exists(historyPath()));
    QVERIFY(QFile::remove(historyPath()));
    history.setShowSidebar(false);
    QVERIFY(!QFile::exists(historyPath()));
    // An empty text changes nothing but the file is written all the same.
    history.addSearchTerm(QString());
    QVERIFY(QFile::exists(historyPath()));
}

void TestBatchRenameHistory::emptyRunWritesNoLog()
{
    BatchRenameHistoryService history;
    QCOMPARE(history.saveRenameLog({}), QString());
    QVERIFY(!QFileInfo::exists(logsPath()));
}

void TestBatchRenameHistory::renameLogListsEveryPair()
{
    BatchRenameHistoryService history;
    const QString sjis = NativePath::decode(QByteArrayLiteral("/rec/\x83\x65\x83\x58\x83\x67.ts"));
    const QList<QPair<QString, QString>> pairs{{u"/rec/第1話.ts"_qs, u"/rec/第01話.ts"_qs},
                                               {sjis, u"/rec/テスト.ts"_qs}};
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QString path = history.saveRenameLog(pairs);
    QVERIFY(!path.isEmpty());
    QCOMPARE(QFileInfo(path).absolutePath(), logsPath());
    QVERIFY(QFileInfo(path).fileName().contains(
        QRegularExpression(u"^rename_\\d{8}_\\d{6}_\\d{3}\\.json$"_qs)));
    const QJsonObject log = readObject(path);
    QCOMPARE(log.value(u"count"_qs).toInt(), 2);
    const QString stamp = log.value(u"timestamp"_qs).toString();
    QVERIFY(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"_qs).match(stamp).hasMatch());
    QVERIFY(QDateTime::fromString(stamp, Qt::ISODate) >= before.addMSecs(-before.time().msec()));
    const QJsonArray entries = log.value(u"entries"_qs).toArray();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toObject().value(u"before"_qs).toString(), u"/rec/第1話.ts"_qs);
    QCOMPARE(entries.at(0).toObject().value(u"after"_qs).toString(), u"/rec/第01話.ts"_qs);
    QVERIFY(!entries.at(0).toObject().contains(u"beforeBase64"_qs));
    // A name that is not UTF-8: readable text, and its exact bytes.
    const QJsonObject second = entries.at(1).toObject();
    QCOMPARE(second.value(u"before"_qs).toString(), NativePath::displayText(sjis));
    QCOMPARE(QByteArray::fromBase64(second.value(u"beforeBase64"_qs).toString().toLatin1()), NativePath::encode(sjis));
    QVERIFY(!second.contains(u"afterBase64"_qs));
    // Nothing but the log is left in the folder.
    QCOMPARE(QDir(logsPath()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

void TestBatchRenameHistory::renameLogNeverReplacesAnEarlierOne()
{
    BatchRenameHistoryService history;
    // Occupy the names of the coming moments, as an earlier run within the
    // same millisecond (or another window) would.
    QDir().mkpath(logsPath());
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int ms = 0; ms < 2000; ++ms) {
        const QString name = u"rename_"_qs + now.addMSecs(ms).toString(u"yyyyMMdd_HHmmss_zzz"_qs) + u".json"_qs;
        QVERIFY(PelmoraTest::writeFile(logsPath() + QLatin1Char('/') + name, "earlier"));
        taken.append(name);
    }
    QStringList written;
    for (int i = 0; i < 3; ++i) {
        const QString path = history.saveRenameLog({{QStringLiteral("/a%1").arg(i), QStringLiteral("/b%1").arg(i)}});
        QVERIFY(!path.isEmpty());
        QVERIFY2(!taken.contains(QFileInfo(path).fileName()), qPrintable(path));
        QVERIFY(!written.contains(path));
        written.append(path);
        QCOMPARE(readObject(path).value(u"entries"_qs).toArray().at(0).toObject().value(u"after"_qs).toString(),
                 QStringLiteral("/b%1").arg(i));
    }
    for (const QString &name : std::as_const(taken))
        QCOMPARE(PelmoraTest::readFile(logsPath() + QLatin1Char('/') + name), QByteArray("earlier"));
}

void TestBatchRenameHistory::settingsDirPathIsTheDataDirectory()
{
    const QString path = BatchRenameHistoryService::settingsDirPath();
    QCOMPARE(path, AppDataPaths::dataDirectory());
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(!historyPath().startsWith(path + QLatin1Char('/')));
}

PELMORA_TEST_MAIN(TestBatchRenameHistory)
#include "tst_batchrenamehistory.moc"
