#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "settings/QuickActionConfig.h"
#include "settings/QuickActionIds.h"

class TestQuickActionConfig : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void idsAndGroups();
    void nothingStored();
    void storedForms_data();
    void storedForms();
    void saveConfigurationRoundTrip();
    void toolbarFlag();
};

static QStringList actionWords(const char *spaceSeparated)
{
    return QString::fromUtf8(spaceSeparated).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void TestQuickActionConfig::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("quickactions"));
    AppSettingsStore::reload();
}

void TestQuickActionConfig::idsAndGroups()
{
    const QStringList all = QuickActionIds::allIds();
    QCOMPARE(all, actionWords("sidebar add-panel search clipboard transfer-reservation paste-mode sort-rule-settings "
                        "subfolder-dictionary batch-rename lan-collection log settings"));
    QStringList fromGroups;
    const QList<QuickActionIds::SettingGroup> groups = QuickActionIds::settingGroups();
    QCOMPARE(groups.size(), 5);
    QCOMPARE(groups.at(0).title, QStringLiteral("パネル"));
    QCOMPARE(groups.at(1).title, QStringLiteral("ファイル / パネル"));
    QCOMPARE(groups.at(4).ids, actionWords("batch-rename lan-collection log settings"));
    for (const auto &group : groups)
        fromGroups += group.ids;
    QCOMPARE(fromGroups, all);
    QCOMPARE(QuickActionIds::label(QStringLiteral("paste-mode")), QStringLiteral("貼付モード切替"));
    QCOMPARE(QuickActionIds::label(QStringLiteral("paste-normal")), QStringLiteral("paste-normal"));
    QVERIFY(!QuickActionIds::isAvailable(QStringLiteral("Sidebar")));
}

void TestQuickActionConfig::nothingStored()
{
    QVERIFY(QuickActionConfig::toolbarVisible());
    QVERIFY(!QuickActionConfig::hasUserVisibility());
    const QStringList shown = actionWords("sidebar add-panel search paste-mode sort-rule-settings subfolder-dictionary lan-collection");
    for (const QString &id : QuickActionIds::allIds())
        QCOMPARE(QuickActionConfig::isVisible(id), shown.contains(id));
    QCOMPARE(QuickActionConfig::visibilityMap(), QuickActionConfig::defaultVisibility());
    QVERIFY(!QuickActionConfig::isVisible(QStringLiteral("paste-normal")));
}

// Stored object (as JSON text) and the ids that must then be shown.
void TestQuickActionConfig::storedForms_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("userVisibility");
    QTest::addColumn<QString>("shown");
    const char *defaults = "sidebar add-panel search paste-mode sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("only sidebar hidden") << QByteArray(R"({"sidebar": false})") << true
                                         << "add-panel search paste-mode sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("older tools off, sort-rules on") << QByteArray(R"({"tools": false, "sort-rules": true})") << true
                                                    << "sidebar add-panel paste-mode sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("older tools on") << QByteArray(R"({"tools": true})") << true
                                    << "sidebar add-panel search clipboard transfer-reservation paste-mode sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("paste-reservation shows paste-mode") << QByteArray(R"({"sidebar": true, "paste-normal": false, "paste-reservation": true})") << true << defaults;
    QTest::newRow("paste-mode wins over paste-normal") << QByteArray(R"({"paste-mode": false, "paste-normal": true})") << true
                                                       << "sidebar add-panel search sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("paste-normal false alone hides paste-mode") << QByteArray(R"({"paste-normal": false})") << true
                                                               << "sidebar add-panel search sort-rule-settings subfolder-dictionary lan-collection";
    QTest::newRow("empty object is none") << QByteArray("{}") << false << defaults;
    QTest::newRow("non-boolean member hides") << QByteArray(R"({"search": "yes", "settings": true})") << true
                                              << "sidebar add-panel paste-mode sort-rule-settings subfolder-dictionary lan-collection settings";
    QTest::newRow("mixed form reads current ids") << QByteArray(R"({"sidebar": false, "tools": true})") << true
                                                  << "add-panel search paste-mode sort-rule-settings subfolder-dictionary lan-collection";
}

void TestQuickActionConfig::storedForms()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, userVisibility);
    QFETCH(QString, shown);
    AppSettingsStore::setValue(QStringLiteral("ui/quickActionVisibility"), QJsonDocument::fromJson(stored).object().toVariantMap());
    QVERIFY(AppSettingsStore::save());
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(QuickActionConfig::hasUserVisibility(), userVisibility);
    const QStringList expected = shown.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QHash<QString, bool> map = QuickActionConfig::visibilityMap();
    QCOMPARE(map.size(), 12);
    for (const QString &id : QuickActionIds::allIds()) {
        QVERIFY2(QuickActionConfig::isVisible(id) == expected.contains(id), qPrintable(id));
        QCOMPARE(map.value(id), expected.contains(id));
    }
}

void TestQuickActionConfig::saveConfigurationRoundTrip()
{
    QHash<QString, bool> map = QuickActionConfig::defaultVisibility();
    map.insert(QStringLiteral("log"), true);
    map.insert(QStringLiteral("sidebar"), false);
    map.insert(QStringLiteral("tools"), true);
    QuickActionConfig::saveConfiguration(map, false);
    QVERIFY(AppSettingsStore::reload());
    const QVariantMap stored = AppSettingsStore::value(QStringLiteral("ui/quickActionVisibility")).toMap();
    QCOMPARE(stored.size(), 12);
    QVERIFY(!stored.contains(QStringLiteral("tools")));
    map.remove(QStringLiteral("tools"));
    QCOMPARE(QuickActionConfig::visibilityMap(), map);
    QVERIFY(!QuickActionConfig::toolbarVisible());
}

void TestQuickActionConfig::toolbarFlag()
{
    QuickActionConfig::setToolbarVisible(false);
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(!QuickActionConfig::toolbarVisible());
    QuickActionConfig::setToolbarVisible(true);
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(QuickActionConfig::toolbarVisible());
}

PELMORA_TEST_MAIN(TestQuickActionConfig)
#include "tst_quickactionconfig.moc"
