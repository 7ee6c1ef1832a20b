#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

namespace {

SubfolderDictionaryEntry entry(const QString &id, const QString &folder, const QStringList &keywords)
{
    SubfolderDictionaryEntry e;
    e.id = id;
    e.folderName = folder;
    e.keywords = keywords;
    return e;
}

SubfolderDictionarySet entriesDictionary(const QString &id, const QList<SubfolderDictionaryEntry> &entries)
{
    SubfolderDictionarySet s;
    s.id = id;
    s.name = QStringLiteral("dict ") + id;
    s.entries = entries;
    return s;
}

QString dictionaryFile()
{
    return AppDataPaths::subfolderDictionariesFilePath();
}

} // namespace

class TestSubfolderDictionary : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void normalizeEntry();
    void createSet();
    void readsFileWithMissingIds();

    void match_data();
    void match();
    void matchUnknownAndEmptySets();

    void folderNameTest_data();
    void folderNameTest();

    void fileRoundTripAndVersion();
    void replaceAllThenLoadRestores();
    void brokenFileIsKeptAndNotOverwritten_data();
    void brokenFileIsKeptAndNotOverwritten();
    void failedSaveKeepsDirty();
    void readersGetCopiesWhileReplaced();
    void loadUnlessDirtyKeepsUnsavedEdits();
};

void TestSubfolderDictionary::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
    AppSettingsStore::reload();
    SubfolderDictionaryStore::instance().load();
}

void TestSubfolderDictionary::normalizeEntry()
{
    SubfolderDictionaryEntry e = entry(QStringLiteral("x"), QStringLiteral("\u3000Folder "),
                                       {QStringLiteral(" ABC "), QStringLiteral("abc"), QString(), QStringLiteral("Abc2"),
                                        QStringLiteral("ＡＢＣ")});
    e.normalize();
    QCOMPARE(e.folderName, QStringLiteral("Folder"));
    QCOMPARE(e.keywords, (QStringList{QStringLiteral("ABC"), QStringLiteral("Abc2"), QStringLiteral("ＡＢＣ")}));
    QCOMPARE(e.id, QStringLiteral("x"));
}

void TestSubfolderDictionary::createSet()
{
    const SubfolderDictionarySet s = SubfolderDictionarySet::create(QStringLiteral("  Name "));
    QCOMPARE(s.name, QStringLiteral("Name"));
    QCOMPARE(s.id.size(), 36);
    QVERIFY(!s.id.startsWith(QLatin1Char('{')));
    QVERIFY(s.entries.isEmpty());
    const SubfolderDictionaryEntry e = SubfolderDictionaryEntry::create(QStringLiteral(" F "), {QStringLiteral("a"), QStringLiteral("A")});
    QCOMPARE(e.folderName, QStringLiteral("F"));
    QCOMPARE(e.keywords, QStringList{QStringLiteral("a")});
}

void TestSubfolderDictionary::readsFileWithMissingIds()
{
    QVERIFY(PelmoraTest::writeFile(dictionaryFile(), R"({"dictionaries": [
        {"name": " A ", "entries": [{"folderName": " X ", "keywords": ["k", "K"]}, 42]}]})"));
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QVERIFY(store.load());
    const QList<SubfolderDictionarySet> sets = store.sets();
    QCOMPARE(sets.size(), 1);
    QCOMPARE(sets[0].name, QStringLiteral("A"));
    QCOMPARE(sets[0].id.size(), 36);
    QCOMPARE(sets[0].entries.size(), 2);
    QCOMPARE(sets[0].entries[0].folderName, QStringLiteral("X"));
    QCOMPARE(sets[0].entries[0].keywords, QStringList{QStringLiteral("k")});
    QCOMPARE(sets[0].entries[1].folderName, QString());
    QVERIFY(sets[0].entries[1].keywords.isEmpty());
    // Every read gives a missing id a new one.
    QVERIFY(SubfolderDictionaryStore::peekSavedSets().first().id != sets[0].id);
}

void TestSubfolderDictionary::match_data()
{
    QTest::addColumn<QList<SubfolderDictionaryEntry>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("entryId");
    QTest::addColumn<QString>("keyword");

    QTest::newRow("case-insensitive substring")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QStringLiteral("abc")})}
        << QStringLiteral("XXABCYY") << true << QStringLiteral("e1") << QStringLiteral("abc");
    QTest::newRow("full-width keyword does not hit ASCII")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QStringLiteral("ＡＢＣ")})}
        << QStringLiteral("ABC") << false << QString() << QString();
    QTest::newRow("full-width text matches full-width keyword in other case")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QStringLiteral("ＡＢＣ")})}
        << QStringLiteral("録画ａｂｃ.ts") << true << QStringLiteral("e1") << QStringLiteral("ＡＢＣ");
    QTest::newRow("longest keyword wins over earlier entry")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("N"), {QStringLiteral("ニュース")}),
                                           entry(QStringLiteral("e2"), QStringLiteral("S"), {QStringLiteral("ニュース特集")})}
        << QStringLiteral("ニュース特集_20240101.ts") << true << QStringLiteral("e2") << QStringLiteral("ニュース特集");
    QTest::newRow("equal length: earlier entry wins")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("D"), {QStringLiteral("ドラマ")}),
                                           entry(QStringLiteral("e2"), QStringLiteral("A"), {QStringLiteral("アニメ")})}
        << QStringLiteral("アニメとドラマ") << true << QStringLiteral("e1") << QStringLiteral("ドラマ");
    QTest::newRow("equal length in one entry: earlier keyword wins")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QStringLiteral("ab"), QStringLiteral("cd")})}
        << QStringLiteral("abcd") << true << QStringLiteral("e1") << QStringLiteral("ab");
    QTest::newRow("hiragana does not hit katakana")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QStringLiteral("にゅーす")})}
        << QStringLiteral("ニュース") << false << QString() << QString();
    QTest::newRow("empty keyword skipped")
        << QList<SubfolderDictionaryEntry>{entry(QStringLiteral("e1"), QStringLiteral("F"), {QString()})}
        << QStringLiteral("anything") << false << QString() << QString();
}

void TestSubfolderDictionary::match()
{
    QFETCH(QList<SubfolderDictionaryEntry>, entries);
    QFETCH(QString, text);
    QFETCH(bool, matched);
    QFETCH(QString, entryId);
    QFETCH(QString, keyword);
    const QList<SubfolderDictionarySet> sets{entriesDictionary(QStringLiteral("other"), {}), entriesDictionary(QStringLiteral("d"), entries)};
    SubfolderDictionaryStore::instance().replaceAll(sets);
    for (const DictionaryMatchResult &r : {SubfolderDictionaryStore::matchInSets(sets, QStringLiteral("d"), text),
                                           SubfolderDictionaryStore::instance().match(QStringLiteral("d"), text)}) {
        QCOMPARE(r.matched, matched);
        QCOMPARE(r.entryId, entryId);
        QCOMPARE(r.keyword, keyword);
        QCOMPARE(r.setId, QStringLiteral("d"));
        QCOMPARE(r.setName, QStringLiteral("dict d"));
        if (matched)
            QVERIFY(!r.folderName.isEmpty());
    }
}

void TestSubfolderDictionary::matchUnknownAndEmptySets()
{
    SubfolderDictionaryStore::instance().replaceAll({entriesDictionary(QStringLiteral("d"), {})});
    DictionaryMatchResult r = SubfolderDictionaryStore::instance().match(QStringLiteral("D"), QStringLiteral("x"));
    QVERIFY(!r.matched);
    QVERIFY(r.setId.isEmpty() && r.setName.isEmpty() && r.folderName.isEmpty());
    r = SubfolderDictionaryStore::instance().match(QStringLiteral("d"), QStringLiteral("x"));
    QVERIFY(!r.matched);
    QCOMPARE(r.setId, QStringLiteral("d"));
    QVERIFY(!SubfolderDictionaryStore::instance().setById(QStringLiteral("D")).has_value());
    QVERIFY(SubfolderDictionaryStore::instance().setById(QStringLiteral("d")).has_value());
}

void TestSubfolderDictionary::folderNameTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("blanks only") << QStringLiteral("   ") << QStringLiteral("フォルダ名を入力してください。");
    QTest::newRow("period then blank") << QStringLiteral("abc. ") << QStringLiteral("フォルダ名の末尾にピリオドや空白は使えません。");
    QTest::newRow("blanks around letters") << QStringLiteral("  abc  ") << QString();
    QTest::newRow("colon")
        << QStringLiteral("a:b") << QStringLiteral("フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("slash") << QStringLiteral("a/b") << QStringLiteral("フォルダ名に使用できない文字が含まれています: \\ / : * ? \" < > |");
    QTest::newRow("japanese") << QStringLiteral("ニュース") << QString();
}

void TestSubfolderDictionary::folderNameTest()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QString error = QStringLiteral("untouched");
    QCOMPARE(SubfolderDictionaryStore::isValidFolderName(name, &error), message.isEmpty());
    QCOMPARE(error, message.isEmpty() ? QStringLiteral("untouched") : message);
    QCOMPARE(SubfolderDictionaryStore::isValidFolderName(name), message.isEmpty());
}

void TestSubfolderDictionary::fileRoundTripAndVersion()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QVERIFY(store.save());
    QJsonObject root = QJsonDocument::fromJson(PelmoraTest::readFile(dictionaryFile())).object();
    QCOMPARE(root.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(root.value(QStringLiteral("dictionaries")).toArray().size(), 0);

    const QList<SubfolderDictionarySet> sets{
        entriesDictionary(QStringLiteral("d1"), {entry(QStringLiteral("e"), QStringLiteral("フォルダ"), {QStringLiteral("鍵")})})};
    store.replaceAll(sets);
    QVERIFY(store.isDirty());
    QVERIFY(store.save());
    QVERIFY(!store.isDirty());
    const QByteArray bytes = PelmoraTest::readFile(dictionaryFile());
    QVERIFY(bytes.contains("フォルダ")); // written as is, not escaped
    QVERIFY(bytes.contains("    \"dictionaries\""));
    QCOMPARE(SubfolderDictionaryStore::peekSavedSets(), sets);

    root = QJsonDocument::fromJson(bytes).object();
    root.insert(QStringLiteral("version"), 2);
    QVERIFY(PelmoraTest::writeFile(dictionaryFile(), QJsonDocument(root).toJson()));
    QVERIFY(store.load());
    QCOMPARE(store.sets(), sets);
    root.remove(QStringLiteral("version"));
    QVERIFY(PelmoraTest::writeFile(dictionaryFile(), QJsonDocument(root).toJson()));
    QVERIFY(store.load());
    QCOMPARE(store.sets(), sets);
}

void TestSubfolderDictionary::replaceAllThenLoadRestores()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    const QList<SubfolderDictionarySet> saved{entriesDictionary(QStringLiteral("d1"), {})};
    store.replaceAll(saved);
    QVERIFY(store.save());
    QSignalSpy spy(&store, &SubfolderDictionaryStore::dictionariesChanged);
    store.replaceAll({entriesDictionary(QStringLiteral("d2"), {})});
    store.replaceAll(store.sets()); // same list still announces
    QCOMPARE(spy.count(), 2);
    QVERIFY(store.isDirty());
    QVERIFY(store.load());
    QCOMPARE(store.sets(), saved);
    QVERIFY(!store.isDirty());
    QCOMPARE(spy.count(), 2);
}

void TestSubfolderDictionary::brokenFileIsKeptAndNotOverwritten_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("array at the top") << QByteArray("[1, 2]");
    QTest::newRow("not JSON") << QByteArray("{\"dictionaries\": [");
    QTest::newRow("empty file") << QByteArray();
}

void TestSubfolderDictionary::brokenFileIsKeptAndNotOverwritten()
{
    QFETCH(QByteArray, content);
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QVERIFY(PelmoraTest::writeFile(dictionaryFile(), content));
    QVERIFY(!store.load());
    QVERIFY(store.sets().isEmpty());
    QVERIFY(store.loadFailed());
    QVERIFY(!store.loadErrorMessage().isEmpty());
    QVERIFY(SubfolderDictionaryStore::peekSavedSets().isEmpty());

    QString error;
    QVERIFY(!store.save(&error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(PelmoraTest::readFile(dictionaryFile()), content);

    // Once the user knows, a save goes ahead; the broken file was kept aside.
    const QStringList copies = QDir(QFileInfo(dictionaryFile()).absolutePath())
                                   .entryList({QFileInfo(dictionaryFile()).fileName() + QStringLiteral(".broken-*")});
    QVERIFY(!copies.isEmpty());
    store.acknowledgeLoadFailure();
    QVERIFY(store.save());
    QVERIFY(store.load());
}

void TestSubfolderDictionary::failedSaveKeepsDirty()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    // The file's place is taken by a folder: nothing can be written there.
    QVERIFY(QDir().mkpath(dictionaryFile()));
    store.replaceAll({entriesDictionary(QStringLiteral("d"), {})});
    QString error;
    QVERIFY(!store.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(store.isDirty());
    QCOMPARE(store.sets().size(), 1);
    QVERIFY(QDir(dictionaryFile()).removeRecursively());
}

void TestSubfolderDictionary::readersGetCopiesWhileReplaced()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    QList<SubfolderDictionaryEntry> many;
    for (int i = 0; i < 50; ++i)
        many.append(entry(QString::number(i), QStringLiteral("F%1").arg(i), {QStringLiteral("key%1").arg(i)}));
    const QList<SubfolderDictionarySet> a{entriesDictionary(QStringLiteral("d"), many)};
    const QList<SubfolderDictionarySet> b{entriesDictionary(QStringLiteral("d"), many.mid(0, 10))};
    // The store holds the dictionary before the reader starts, so every read
    // must see one whole list or the other, never an empty or torn one.
    store.replaceAll(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    QThread *reader = QThread::create([&]() {
        while (!stop.load()) {
            const DictionaryMatchResult r = store.match(QStringLiteral("d"), QStringLiteral("xxkey7yy"));
            if (!r.matched || r.folderName != QStringLiteral("F7"))
                ++bad;
            const auto set = store.setById(QStringLiteral("d"));
            if (!set || (set->entries.size() != 50 && set->entries.size() != 10))
                ++bad;
            ++reads;
        }
    });
    reader->start();
    // Replace only once the reader is really reading, so the two overlap.
    while (reads.load() == 0)
        QThread::yieldCurrentThread();
    for (int i = 0; i < 2000; ++i)
        store.replaceAll(i % 2 ? a : b);
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(bad.load(), 0);
    QVERIFY(reads.load() > 0);
}

void TestSubfolderDictionary::loadUnlessDirtyKeepsUnsavedEdits()
{
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.replaceAll({entriesDictionary(QStringLiteral("saved"), {})});
    QVERIFY(store.save());

    // Unsaved edits stay, and stay dirty.
    const QList<SubfolderDictionarySet> edited{entriesDictionary(QStringLiteral("edited"), {})};
    store.replaceAll(edited);
    QVERIFY(store.loadUnlessDirty());
    QCOMPARE(store.sets(), edited);
    QVERIFY(store.isDirty());
    store.ensureLoaded();
    QCOMPARE(store.sets(), edited);

    // A clean store takes the file as it is now.
    QVERIFY(store.save());
    QJsonObject root;
    root.insert(QStringLiteral("dictionaries"), QJsonArray{entriesDictionary(QStringLiteral("other"), {}).toJson()});
    QVERIFY(PelmoraTest::writeFile(dictionaryFile(), QJsonDocument(root).toJson()));
    QVERIFY(store.loadUnlessDirty());
    QCOMPARE(store.sets().size(), 1);
    QCOMPARE(store.sets().first().id, QStringLiteral("other"));
    QVERIFY(!store.isDirty());
}

PELMORA_TEST_MAIN(TestSubfolderDictionary)
#include "tst_subfolderdictionary.moc"
