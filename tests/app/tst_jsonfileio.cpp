#include "TestSupport.h"

#include "app/JsonFileIO.h"

#include <QDir>
#include <QTemporaryDir>

class TestJsonFileIO : public QObject
{
    Q_OBJECT
private slots:
    void saveCreatesParentFoldersAndRoundTrips();
    void loadStatuses_data();
    void loadStatuses();
    void parserSeesTheWholeFile_data();
    void parserSeesTheWholeFile();
    void brokenCopiesNeverOverwriteEachOther();
    void filesWeOnlyReadAreLeftAlone();
    void saveOntoAFolderFailsAndReportsWhy();
    void commitHookSeesOldThenNewFile();
};

namespace {
// What the commit hook saw of the target file at each stage.
QList<QPair<int, QByteArray>> g_seenAtCommit;

void recordCommitStage(const QString &path, JsonFileIO::CommitStage stage)
{
    QFile file(path);
    g_seenAtCommit.append({int(stage), file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
}
} // namespace

void TestJsonFileIO::saveCreatesParentFoldersAndRoundTrips()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c/state.json"));
    QJsonObject o{{QStringLiteral("名前"), QStringLiteral("値")}, {QStringLiteral("n"), 3}};
    QString error;
    QVERIFY2(JsonFileIO::save(path, o, &error), qPrintable(error));
    const auto loaded = JsonFileIO::load(path);
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.object(), o);
    // No temporary file is left beside the saved one.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("a/b/c"))).entryList(QDir::Files),
             QStringList{QStringLiteral("state.json")});
}

void TestJsonFileIO::loadStatuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("root");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("copyKept");

    const int object = int(JsonFileIO::Root::Object);
    const int array = int(JsonFileIO::Root::Array);
    QTest::newRow("object") << QByteArray("{\"a\":1}") << object << qint64(0) << int(JsonFileIO::LoadStatus::Ok) << false;
    QTest::newRow("array wanted") << QByteArray("[1,2]") << array << qint64(0) << int(JsonFileIO::LoadStatus::Ok) << false;
    QTest::newRow("array where object wanted") << QByteArray("[1,2]") << object << qint64(0) << int(JsonFileIO::LoadStatus::WrongRoot) << true;
    QTest::newRow("truncated") << QByteArray("{\"a\": [1, 2") << object << qint64(0) << int(JsonFileIO::LoadStatus::ParseError) << true;
    QTest::newRow("empty file") << QByteArray() << object << qint64(0) << int(JsonFileIO::LoadStatus::ParseError) << true;
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe", 3) << object << qint64(0) << int(JsonFileIO::LoadStatus::ParseError) << true;
    QTest::newRow("over the cap") << QByteArray("{\"a\":\"0123456789\"}") << object << qint64(8) << int(JsonFileIO::LoadStatus::TooLarge) << false;
}

void TestJsonFileIO::loadStatuses()
{
    QFETCH(QByteArray, content);
    QFETCH(int, root);
    QFETCH(qint64, cap);
    QFETCH(int, status);
    QFETCH(bool, copyKept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(PelmoraTest::writeFile(path, content));
    if (copyKept)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept as")));
    const auto r = JsonFileIO::load(path, JsonFileIO::Root(root), cap > 0 ? cap : JsonFileIO::DefaultMaxBytes);
    QCOMPARE(int(r.status), status);
    QCOMPARE(r.ok(), status == int(JsonFileIO::LoadStatus::Ok));
    QCOMPARE(!r.preservedCopyPath.isEmpty(), copyKept);
    if (copyKept) {
        QCOMPARE(PelmoraTest::readFile(r.preservedCopyPath), content);
        QVERIFY(r.failedOnExistingFile());
    }
    // The original is never touched by a load.
    QCOMPARE(PelmoraTest::readFile(path), content);
}

// The streamed load hands the parser exactly the file's bytes, small files
// and large ones (read into room of their own) alike, and keeps the cap.
void TestJsonFileIO::parserSeesTheWholeFile_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<int>("status");
    const qint64 mib = 1024 * 1024;
    QTest::newRow("small") << qint64(100) << JsonFileIO::DefaultMaxBytes << int(JsonFileIO::LoadStatus::Ok);
    QTest::newRow("just under the large read") << 4 * mib - 1 << JsonFileIO::DefaultMaxBytes
                                               << int(JsonFileIO::LoadStatus::Ok);
    QTest::newRow("large, odd size") << 9 * mib + 12345 << JsonFileIO::DefaultMaxBytes
                                     << int(JsonFileIO::LoadStatus::Ok);
    QTest::newRow("large, exactly the cap") << 6 * mib << 6 * mib << int(JsonFileIO::LoadStatus::Ok);
    QTest::newRow("large, one byte over the cap") << 6 * mib + 1 << 6 * mib << int(JsonFileIO::LoadStatus::TooLarge);
}

void TestJsonFileIO::parserSeesTheWholeFile()
{
    QFETCH(qint64, size);
    QFETCH(qint64, cap);
    QFETCH(int, status);
    QByteArray content(qsizetype(size), 'x');
    for (qsizetype i = 0; i < content.size(); i += 4093)
        content[i] = char('a' + i % 26); // no two pages alike
    content[content.size() - 1] = 'Z';
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.json"));
    QVERIFY(PelmoraTest::writeFile(path, content));
    bool same = false;
    int calls = 0;
    const auto r = JsonFileIO::loadWith(
        path,
        [&](const QByteArray &bytes, QString *) {
            ++calls;
            same = bytes == content;
            return JsonFileIO::LoadStatus::Ok;
        },
        cap);
    QCOMPARE(int(r.status), status);
    QCOMPARE(calls, status == int(JsonFileIO::LoadStatus::Ok) ? 1 : 0);
    if (calls)
        QVERIFY(same);
}

void TestJsonFileIO::brokenCopiesNeverOverwriteEachOther()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.json"));
    QVERIFY(PelmoraTest::writeFile(path, "first"));
    const QString a = JsonFileIO::preserveBrokenFile(path);
    QVERIFY(PelmoraTest::writeFile(path, "second"));
    const QString b = JsonFileIO::preserveBrokenFile(path);
    QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
    QCOMPARE(PelmoraTest::readFile(a), QByteArray("first"));
    QCOMPARE(PelmoraTest::readFile(b), QByteArray("second"));
    QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("f.json.broken-")));
}

void TestJsonFileIO::filesWeOnlyReadAreLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("import.json"));
    QVERIFY(PelmoraTest::writeFile(path, "{ not json"));
    const auto r = JsonFileIO::load(path, JsonFileIO::Root::Object, JsonFileIO::DefaultMaxBytes,
                                    JsonFileIO::BrokenCopy::Skip);
    QCOMPARE(r.status, JsonFileIO::LoadStatus::ParseError);
    QVERIFY(r.preservedCopyPath.isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("import.json")});
}

void TestJsonFileIO::saveOntoAFolderFailsAndReportsWhy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("taken"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/child")));
    QString error;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("save failed")));
    QVERIFY(!JsonFileIO::save(path, QJsonObject{{QStringLiteral("a"), 1}}, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(path + QStringLiteral("/child")).isDir());
}

void TestJsonFileIO::commitHookSeesOldThenNewFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    QVERIFY(JsonFileIO::save(path, QJsonObject{{QStringLiteral("v"), 1}}));
    g_seenAtCommit.clear();
    JsonFileIO::setCommitHookForTesting(&recordCommitStage);
    const bool saved = JsonFileIO::save(path, QJsonDocument(QJsonObject{{QStringLiteral("v"), 2}}), nullptr,
                                        QJsonDocument::Compact);
    JsonFileIO::setCommitHookForTesting(nullptr);
    QVERIFY(saved);
    QCOMPARE(g_seenAtCommit.size(), 2);
    QCOMPARE(g_seenAtCommit.at(0).first, int(JsonFileIO::CommitStage::BeforeCommit));
    QCOMPARE(QJsonDocument::fromJson(g_seenAtCommit.at(0).second).object().value(QStringLiteral("v")).toInt(), 1);
    QCOMPARE(g_seenAtCommit.at(1).first, int(JsonFileIO::CommitStage::AfterCommit));
    QCOMPARE(g_seenAtCommit.at(1).second, QByteArray("{\"v\":2}"));
    // Without a hook nothing is called.
    QVERIFY(JsonFileIO::save(path, QJsonObject{{QStringLiteral("v"), 3}}));
    QCOMPARE(g_seenAtCommit.size(), 2);
}

PELMORA_TEST_MAIN(TestJsonFileIO)
#include "tst_jsonfileio.moc"
