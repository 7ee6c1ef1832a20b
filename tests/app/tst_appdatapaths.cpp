#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "platform/PerUserSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

// Every location is worked out afresh from PELMORA_DATA_DIR, the standard
// folders and the stored "paths/dataDirectory".
class TestAppDataPaths : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void isolatedRootMovesDocumentsAndDataDirectory();
    void blankIsolatedRootCountsAsUnset();
    void defaultsWithoutStoredValue();
    void storedValueIsTrimmed();
    void setDataDirectory_data();
    void setDataDirectory();
    void newDataDirectoryTakesEffectAtOnce();
    void createdLocationsExist();

private:
    QByteArray m_savedDataDir;
    void clearStored();
};

void TestAppDataPaths::init()
{
    m_savedDataDir = qgetenv("PELMORA_DATA_DIR");
    clearStored();
}

void TestAppDataPaths::cleanup()
{
    qputenv("PELMORA_DATA_DIR", m_savedDataDir);
    clearStored();
}

void TestAppDataPaths::clearStored()
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Pelmora"),
                QStringLiteral("Pelmora"));
    s.remove(QStringLiteral("paths/dataDirectory"));
    s.sync();
}

void TestAppDataPaths::isolatedRootMovesDocumentsAndDataDirectory()
{
    const QString root = PelmoraTest::sandboxRoot() + QStringLiteral("/iso");
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(QStringLiteral("  ") + root + QStringLiteral("/ ")));
    // A stored value is ignored while the isolated root is set.
    QVERIFY(PerUserSettings::setValue(QStringLiteral("paths/dataDirectory"), QStringLiteral("/elsewhere")));
    QCOMPARE(AppDataPaths::documentsBasePath(), root);
    QCOMPARE(AppDataPaths::dataDirectory(), root + QStringLiteral("/Pelmora"));
    QCOMPARE(AppDataPaths::appSettingsFilePath(), root + QStringLiteral("/Pelmora_設定.json"));
    QCOMPARE(AppDataPaths::sortRulesFilePath(), root + QStringLiteral("/Pelmora_振り分けルール.json"));
    QCOMPARE(AppDataPaths::subfolderDictionariesFilePath(), root + QStringLiteral("/Pelmora_サブフォルダ辞書.json"));
    QCOMPARE(AppDataPaths::batchRenameHistoryFilePath(), root + QStringLiteral("/Pelmora_リネーム履歴.json"));
    QCOMPARE(AppDataPaths::activeTransferRecoveryFilePath(), root + QStringLiteral("/Pelmora/recovery/active_transfer.json"));
    QCOMPARE(AppDataPaths::watchStateFilePath(), root + QStringLiteral("/Pelmora/watch_state.json"));
    QCOMPARE(AppDataPaths::collectionHistoryFilePath(), root + QStringLiteral("/Pelmora/collection_history.json"));
    // The local logs folder is not moved by the isolated root.
    QVERIFY(!AppDataPaths::localLogsDirectory().startsWith(root));
}

void TestAppDataPaths::blankIsolatedRootCountsAsUnset()
{
    qputenv("PELMORA_DATA_DIR", "   ");
    QCOMPARE(AppDataPaths::isolatedDataRoot(), QString());
    QCOMPARE(AppDataPaths::documentsBasePath(),
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

void TestAppDataPaths::defaultsWithoutStoredValue()
{
    qunsetenv("PELMORA_DATA_DIR");
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(docs.startsWith(PelmoraTest::sandboxRoot()));
    QCOMPARE(AppDataPaths::dataDirectory(), docs + QStringLiteral("/Pelmora"));
    // The settings file lies next to, not inside, the data directory.
    QCOMPARE(AppDataPaths::appSettingsFilePath(), docs + QStringLiteral("/Pelmora_設定.json"));
}

void TestAppDataPaths::storedValueIsTrimmed()
{
    qunsetenv("PELMORA_DATA_DIR");
    const QString dir = PelmoraTest::sandboxRoot() + QStringLiteral("/stored");
    QVERIFY(PerUserSettings::setValue(QStringLiteral("paths/dataDirectory"), QStringLiteral("  ") + dir + QStringLiteral("  ")));
    QCOMPARE(AppDataPaths::dataDirectory(), dir);
    QCOMPARE(AppDataPaths::watchInboxDirectory(), dir + QStringLiteral("/watch_inbox"));
}

void TestAppDataPaths::setDataDirectory_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("stored"); // relative to the sandbox, "" for nothing stored

    QTest::newRow("empty") << QString() << false << QString();
    QTest::newRow("blanks") << QStringLiteral("   ") << false << QString();
    QTest::newRow("below a file") << QStringLiteral("@/afile/sub") << false << QString();
    QTest::newRow("absolute with blanks") << QStringLiteral(" @/chosen ") << true << QStringLiteral("/chosen");
    QTest::newRow("relative becomes absolute") << QStringLiteral("relative/dir") << true << QStringLiteral("/cwd/relative/dir");
}

void TestAppDataPaths::setDataDirectory()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, stored);

    const QString sb = PelmoraTest::sandboxRoot();
    QVERIFY(PelmoraTest::writeFile(sb + QStringLiteral("/afile"), "x"));
    QDir().mkpath(sb + QStringLiteral("/cwd"));
    const QString oldCwd = QDir::currentPath();
    QDir::setCurrent(sb + QStringLiteral("/cwd"));
    const bool result = AppDataPaths::setDataDirectory(QString(input).replace(QLatin1Char('@'), sb));
    QDir::setCurrent(oldCwd);

    QCOMPARE(result, ok);
    const QString value = PerUserSettings::value(QStringLiteral("paths/dataDirectory")).toString();
    QCOMPARE(value, stored.isEmpty() ? QString() : sb + stored);
    if (ok)
        QVERIFY(QFileInfo(value).isDir());
}

void TestAppDataPaths::newDataDirectoryTakesEffectAtOnce()
{
    qunsetenv("PELMORA_DATA_DIR");
    const QString settingsBefore = AppDataPaths::appSettingsFilePath();
    const QString rulesBefore = AppDataPaths::sortRulesFilePath();
    const QString dir = PelmoraTest::sandboxRoot() + QStringLiteral("/moved");
    QVERIFY(AppDataPaths::setDataDirectory(dir));
    QCOMPARE(AppDataPaths::watchStateFilePath(), dir + QStringLiteral("/watch_state.json"));
    QCOMPARE(AppDataPaths::appSettingsFilePath(), settingsBefore);
    QCOMPARE(AppDataPaths::sortRulesFilePath(), rulesBefore);
}

void TestAppDataPaths::createdLocationsExist()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("created"));
    QVERIFY(QFileInfo(AppDataPaths::batchRenameLogsDirectory()).isDir());
    QVERIFY(QFileInfo(AppDataPaths::localLogsDirectory()).isDir());
    QVERIFY(QFileInfo(AppDataPaths::watchInboxDirectory()).isDir());
    QVERIFY(!QFileInfo::exists(AppDataPaths::recoveryDirectory()));
    QVERIFY(AppDataPaths::ensureDataDirectoryExists());
    QVERIFY(QFileInfo(AppDataPaths::dataDirectory()).isDir());
}

PELMORA_TEST_MAIN(TestAppDataPaths)
#include "tst_appdatapaths.moc"
