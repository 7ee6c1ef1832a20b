#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/JsonFileIO.h"

#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QThread>

#include <atomic>
#include <csignal>
#include <sys/resource.h>

namespace {
QString settingsFile()
{
    return AppDataPaths::appSettingsFilePath();
}

QProcessEnvironment environmentWithout(const char *name)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(name));
    return env;
}

// Child modes. Each runs in a fresh process, so the store initialises anew.
int settingsHelper(const QStringList &args)
{
    const QString mode = args.value(0);
    if (mode == QLatin1String("save-loop")) {
        // Rewrites the whole store forever; every save carries one generation
        // number in all its keys, so a torn file would show mixed numbers.
        const QString filler(2000, QLatin1Char('x'));
        for (int generation = 1;; ++generation) {
            for (int k = 0; k < 400; ++k)
                AppSettingsStore::setValue(QStringLiteral("k/%1").arg(k),
                                           QStringLiteral("%1:%2").arg(generation).arg(filler));
            if (!AppSettingsStore::save())
                return 4;
            fprintf(stdout, "saved %d\n", generation);
            fflush(stdout);
        }
    }
    if (mode == QLatin1String("full-disk")) {
        // A file-size limit makes the disk "full" for this process.
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        AppSettingsStore::setValue(QStringLiteral("big"), QString(100000, QLatin1Char('y')));
        return AppSettingsStore::save() ? 0 : 7;
    }
    if (mode == QLatin1String("init")) {
        AppSettingsStore::ensureInitialized();
        QTextStream out(stdout);
        out << "value=" << AppSettingsStore::value(QStringLiteral("legacy/key"), QStringLiteral("<none>")).toString() << "\n";
        out << "size=" << AppSettingsStore::value(QStringLiteral("windowSize/Legacy")).toSize().width() << "\n";
        out << "marker=" << (QFileInfo::exists(AppSettingsStore::markerFilePath()) ? 1 : 0) << "\n";
        out << "file=" << (QFileInfo::exists(settingsFile()) ? 1 : 0) << "\n";
        return 0;
    }
    return 99;
}
} // namespace

class TestAppSettingsStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void missingKeyAndJsonNull();
    void removeWithPrefix_data();
    void removeWithPrefix();
    void valuesLiveInMemoryUntilSaved();
    void taggedValuesRoundTrip_data();
    void taggedValuesRoundTrip();
    void brokenFileIsKeptAsideAndReplacedOnSave();
    void failedSaveKeepsOldFileAndMemory();
    void saveCreatesTheSettingsFolder();
    void concurrentReadersWritersAndSavers();
    void killedDuringSaveLeavesOldOrNewFile();
    void fullDiskMakesSaveFail();
    void legacyImport();
    void legacyImportSkippedWhenFileExistsOrIsolated();
    void legacyMarkerOnlyAfterSuccessfulSave();
};

void TestAppSettingsStore::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("store"));
    AppSettingsStore::reload();
}

void TestAppSettingsStore::missingKeyAndJsonNull()
{
    QVERIFY(PelmoraTest::writeFile(settingsFile(), "{\"ui/nothing\": null, \"ui/n\": 5}"));
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("never/set"), 42).toInt(), 42);
    const QVariant nullValue = AppSettingsStore::value(QStringLiteral("ui/nothing"), 42);
    QVERIFY(nullValue.isNull());
    QCOMPARE(nullValue.toInt(), 0);
    QCOMPARE(nullValue.toBool(), false);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/n")).toInt(), 5);
}

void TestAppSettingsStore::removeWithPrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("ui/") << QStringLiteral("ui/") << QStringList{QStringLiteral("uiOther"), QStringLiteral("UI/logHeight"), QStringLiteral("view/x")};
    QTest::newRow("empty prefix") << QString() << QStringList{};
    QTest::newRow("no match") << QStringLiteral("zzz") << QStringList{QStringLiteral("UI/logHeight"), QStringLiteral("ui/logExpanded"), QStringLiteral("ui/logHeight"), QStringLiteral("uiOther"), QStringLiteral("view/x")};
}

void TestAppSettingsStore::removeWithPrefix()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, kept);
    for (const char *k : {"ui/logHeight", "ui/logExpanded", "uiOther", "UI/logHeight", "view/x"})
        AppSettingsStore::setValue(QString::fromLatin1(k), 1);
    AppSettingsStore::removeWithPrefix(prefix);
    QStringList present;
    for (const char *k : {"UI/logHeight", "ui/logExpanded", "ui/logHeight", "uiOther", "view/x"})
        if (AppSettingsStore::contains(QString::fromLatin1(k)))
            present.append(QString::fromLatin1(k));
    present.sort();
    kept.sort();
    QCOMPARE(present, kept);
}

void TestAppSettingsStore::valuesLiveInMemoryUntilSaved()
{
    AppSettingsStore::setValue(QStringLiteral("ui/logHeight"), 120);
    QVERIFY(AppSettingsStore::save());
    AppSettingsStore::setValue(QStringLiteral("ui/logHeight"), 300);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/logHeight")).toInt(), 300);
    QVERIFY(AppSettingsStore::reload()); // as after a restart without save
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/logHeight")).toInt(), 120);
}

void TestAppSettingsStore::taggedValuesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("size") << QVariant(QSize(1280, 720));
    QTest::newRow("invalid size") << QVariant(QSize());
    QTest::newRow("point") << QVariant(QPoint(-20, 33));
    QTest::newRow("rect") << QVariant(QRect(10, -5, 300, 200));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xfe geometry", 13));
    QTest::newRow("string") << QVariant(QStringLiteral("日本語"));
    QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")});
    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("map that looks tagged") << QVariant(QVariantMap{{QStringLiteral("$type"), QStringLiteral("size")}, {QStringLiteral("width"), QStringLiteral("wide")}});
}

void TestAppSettingsStore::taggedValuesRoundTrip()
{
    QFETCH(QVariant, value);
    AppSettingsStore::setValue(QStringLiteral("windowSize/Test"), value);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(AppSettingsStore::reload());
    const QVariant back = AppSettingsStore::value(QStringLiteral("windowSize/Test"));
    if (value.typeId() == QMetaType::QStringList)
        QCOMPARE(back.toStringList(), value.toStringList());
    else
        QCOMPARE(back, value);
}

void TestAppSettingsStore::brokenFileIsKeptAsideAndReplacedOnSave()
{
    const QByteArray broken("[\"not\", \"an object\"]");
    QVERIFY(PelmoraTest::writeFile(settingsFile(), broken));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("kept as")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("settings file could not be used")));
    QVERIFY(!AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("a"), 1).toInt(), 1);
    const QStringList copies = QDir(QFileInfo(settingsFile()).absolutePath())
                                   .entryList({QStringLiteral("Pelmora_設定.json.broken-*")});
    QCOMPARE(copies.size(), 1);
    AppSettingsStore::setValue(QStringLiteral("a"), 2);
    QVERIFY(AppSettingsStore::save());
    const auto loaded = JsonFileIO::load(settingsFile());
    QVERIFY(loaded.ok());
    QCOMPARE(loaded.object().value(QStringLiteral("a")).toInt(), 2);
    QCOMPARE(PelmoraTest::readFile(QFileInfo(settingsFile()).absolutePath() + QLatin1Char('/') + copies.first()), broken);
}

void TestAppSettingsStore::failedSaveKeepsOldFileAndMemory()
{
    // A folder standing where the file should be makes every write fail,
    // even for root.
    QVERIFY(QDir().mkpath(settingsFile() + QStringLiteral("/blocker")));
    AppSettingsStore::setValue(QStringLiteral("kept"), QStringLiteral("in memory"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("save failed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("save failed")));
    QVERIFY(!AppSettingsStore::save());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("kept")).toString(), QStringLiteral("in memory"));
    QVERIFY(QFileInfo(settingsFile() + QStringLiteral("/blocker")).isDir());
}

void TestAppSettingsStore::saveCreatesTheSettingsFolder()
{
    const QString root = PelmoraTest::sandboxRoot() + QStringLiteral("/not/yet/there");
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(root));
    AppSettingsStore::setValue(QStringLiteral("x"), 1);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/Pelmora_設定.json")));
}

void TestAppSettingsStore::concurrentReadersWritersAndSavers()
{
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    QList<QThread *> threads;
    for (int t = 0; t < 6; ++t) {
        threads.append(QThread::create([t, &stop, &badReads] {
            for (int i = 0; i < 2000 && !stop; ++i) {
                const QString key = QStringLiteral("t%1/k%2").arg(t).arg(i % 50);
                AppSettingsStore::setValue(key, i);
                const QVariant v = AppSettingsStore::value(key);
                if (!v.isValid())
                    ++badReads;
            }
        }));
    }
    threads.append(QThread::create([&stop] {
        for (int i = 0; i < 30 && !stop; ++i)
            AppSettingsStore::save();
    }));
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        QVERIFY(t->wait(60000));
        delete t;
    }
    QCOMPARE(badReads.load(), 0);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(JsonFileIO::load(settingsFile()).ok());
}

void TestAppSettingsStore::killedDuringSaveLeavesOldOrNewFile()
{
    for (int round = 0; round < 5; ++round) {
        std::unique_ptr<QProcess> child(PelmoraTest::startHelper({QStringLiteral("save-loop")}));
        QVERIFY(child->waitForStarted(10000));
        // Let it complete a few saves, then kill it wherever it is.
        int saves = 0;
        while (saves < 2 + round) {
            QVERIFY2(child->waitForReadyRead(30000), "child made no progress");
            saves += int(child->readAll().count("saved"));
        }
        child->kill();
        QVERIFY(child->waitForFinished(10000));

        const auto loaded = JsonFileIO::load(settingsFile());
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        const QJsonObject o = loaded.object();
        QCOMPARE(o.size(), 400);
        const QString generation = o.value(QStringLiteral("k/0")).toString().section(QLatin1Char(':'), 0, 0);
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            QCOMPARE(it.value().toString().section(QLatin1Char(':'), 0, 0), generation);
    }
}

void TestAppSettingsStore::fullDiskMakesSaveFail()
{
    AppSettingsStore::setValue(QStringLiteral("old"), QStringLiteral("value"));
    QVERIFY(AppSettingsStore::save());
    const QByteArray before = PelmoraTest::readFile(settingsFile());
    const auto r = PelmoraTest::runHelper({QStringLiteral("full-disk")});
    QVERIFY(r.started);
    QCOMPARE(r.exitStatus, QProcess::NormalExit);
    QCOMPARE(r.exitCode, 7);
    QCOMPARE(PelmoraTest::readFile(settingsFile()), before);
}

void TestAppSettingsStore::legacyImport()
{
    // Legacy settings live in the per-user store; an import runs only
    // without PELMORA_DATA_DIR, so the children run without it.
    const QProcessEnvironment env = environmentWithout("PELMORA_DATA_DIR");
    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("Pelmora"));
    legacy.clear();
    legacy.setValue(QStringLiteral("legacy/key"), QStringLiteral("from registry"));
    legacy.setValue(QStringLiteral("windowSize/Legacy"), QSize(640, 480));
    legacy.sync();

    qunsetenv("PELMORA_DATA_DIR");
    QFile::remove(settingsFile());
    QFile::remove(AppSettingsStore::markerFilePath());
    const QString file = settingsFile();
    const QString marker = AppSettingsStore::markerFilePath();

    auto first = PelmoraTest::runHelper({QStringLiteral("init")}, 60000, env);
    QCOMPARE(first.exitCode, 0);
    QVERIFY2(first.standardOutput.contains("value=from registry"), first.standardOutput.constData());
    QVERIFY(first.standardOutput.contains("size=640"));
    QVERIFY(first.standardOutput.contains("marker=1"));
    QVERIFY(QFileInfo::exists(file));
    QVERIFY(QFileInfo::exists(marker));

    // A second start does not import again.
    legacy.setValue(QStringLiteral("legacy/key"), QStringLiteral("changed later"));
    legacy.sync();
    auto second = PelmoraTest::runHelper({QStringLiteral("init")}, 60000, env);
    QVERIFY(second.standardOutput.contains("value=from registry"));

    legacy.clear();
    legacy.sync();
    QFile::remove(file);
    QFile::remove(marker);
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(PelmoraTest::sandboxRoot() + QStringLiteral("/data")));
}

void TestAppSettingsStore::legacyImportSkippedWhenFileExistsOrIsolated()
{
    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("Pelmora"));
    legacy.clear();
    legacy.setValue(QStringLiteral("legacy/key"), QStringLiteral("from registry"));
    legacy.sync();

    // Isolated run: neither import nor marker.
    auto isolated = PelmoraTest::runHelper({QStringLiteral("init")});
    QVERIFY(isolated.standardOutput.contains("value=<none>"));
    QVERIFY(isolated.standardOutput.contains("marker=0"));

    // A settings file that exists already: only the marker is written.
    const QProcessEnvironment env = environmentWithout("PELMORA_DATA_DIR");
    qunsetenv("PELMORA_DATA_DIR");
    QVERIFY(PelmoraTest::writeFile(settingsFile(), "{\"own\": 1}"));
    QFile::remove(AppSettingsStore::markerFilePath());
    auto existing = PelmoraTest::runHelper({QStringLiteral("init")}, 60000, env);
    QVERIFY(existing.standardOutput.contains("value=<none>"));
    QVERIFY(existing.standardOutput.contains("marker=1"));
    QFile::remove(settingsFile());
    QFile::remove(AppSettingsStore::markerFilePath());
    legacy.clear();
    legacy.sync();
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(PelmoraTest::sandboxRoot() + QStringLiteral("/data")));
}

void TestAppSettingsStore::legacyMarkerOnlyAfterSuccessfulSave()
{
    QSettings legacy(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"), QStringLiteral("Pelmora"));
    legacy.clear();
    legacy.setValue(QStringLiteral("legacy/key"), QStringLiteral("from registry"));
    legacy.sync();
    const QProcessEnvironment env = environmentWithout("PELMORA_DATA_DIR");
    qunsetenv("PELMORA_DATA_DIR");
    const QString file = settingsFile();
    QFile::remove(AppSettingsStore::markerFilePath());
    // The settings file cannot be written: it is a dangling link into a
    // "folder" that is really a file, so the import's save fails.
    const QString blocked = PelmoraTest::sandboxRoot() + QStringLiteral("/blocked-target");
    QVERIFY(PelmoraTest::writeFile(blocked, "a file, not a folder"));
    QVERIFY(QFile::link(blocked + QStringLiteral("/nowhere"), file));
    auto run = PelmoraTest::runHelper({QStringLiteral("init")}, 60000, env);
    QFile::remove(file);
    QVERIFY2(run.standardOutput.contains("marker=0"), run.standardOutput.constData());
    QVERIFY(!QFileInfo::exists(AppSettingsStore::markerFilePath()));
    legacy.clear();
    legacy.sync();
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(PelmoraTest::sandboxRoot() + QStringLiteral("/data")));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestAppSettingsStore, settingsHelper)
#include "tst_appsettingsstore.moc"
