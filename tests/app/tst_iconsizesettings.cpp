#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"

class TestIconSizeSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void emptyStoreKeepsDefaults();
    void storedValues_data();
    void storedValues();
    void setCurrentPersistsAndSignalsOnChange();
    void resetToDefaults();
    void sanitize();
    void derivedMetrics();

private:
    QDateTime settingsFileTime() const
    {
        return QFileInfo(AppDataPaths::appSettingsFilePath()).lastModified();
    }
};

void TestIconSizeSettings::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("iconsizes"));
    AppSettingsStore::reload();
    IconSizeSettings::instance()->setCurrent(IconSizeSettings::defaults(), false);
}

void TestIconSizeSettings::emptyStoreKeepsDefaults()
{
    QSignalSpy changed(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged);
    IconSizeSettings::instance()->load();
    QCOMPARE(IconSizeSettings::instance()->current(), (IconSizeConfig{32, 36, 26, 36, 20, 20, 36}));
    QCOMPARE(changed.count(), 0);
}

void TestIconSizeSettings::storedValues_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("otherKey");
    QTest::addColumn<QVariant>("otherStored");
    QTest::addColumn<IconSizeConfig>("expected");

    QTest::newRow("button raised to icon plus 4")
        << QStringLiteral("ui/iconSizes/mainToolbar/icon") << QVariant(64)
        << QStringLiteral("ui/iconSizes/mainToolbar/button") << QVariant(40)
        << IconSizeConfig{64, 68, 26, 36, 20, 20, 36};
    QTest::newRow("grid above its bound")
        << QStringLiteral("ui/iconSizes/fileItems/grid") << QVariant(500) << QString() << QVariant()
        << IconSizeConfig{32, 36, 26, 36, 20, 20, 128};
    QTest::newRow("grid not a number")
        << QStringLiteral("ui/iconSizes/fileItems/grid") << QVariant(QStringLiteral("big")) << QString() << QVariant()
        << IconSizeConfig{32, 36, 26, 36, 20, 20, 24};
    QTest::newRow("sidebar below its bound")
        << QStringLiteral("ui/iconSizes/sidebar/icon") << QVariant(3) << QStringLiteral("ui/iconSizes/fileItems/list")
        << QVariant(30) << IconSizeConfig{32, 36, 26, 36, 12, 30, 36};
}

void TestIconSizeSettings::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, otherKey);
    QFETCH(QVariant, otherStored);
    QFETCH(IconSizeConfig, expected);
    AppSettingsStore::setValue(key, stored);
    if (!otherKey.isEmpty())
        AppSettingsStore::setValue(otherKey, otherStored);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(AppSettingsStore::reload());

    QSignalSpy changed(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged);
    IconSizeSettings::instance()->load();
    QCOMPARE(IconSizeSettings::instance()->current(), expected);
    QCOMPARE(changed.count(), 1);
    // Loading writes nothing back.
    QCOMPARE(AppSettingsStore::value(key), stored);
}

void TestIconSizeSettings::setCurrentPersistsAndSignalsOnChange()
{
    IconSizeSettings *sizes = IconSizeSettings::instance();
    QSignalSpy changed(sizes, &IconSizeSettings::sizesChanged);
    IconSizeConfig bigger = IconSizeSettings::defaults();
    bigger.sidebarIcon = 40;
    sizes->setCurrent(bigger, false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).value<IconSizeConfig>(), bigger);
    QVERIFY(!QFileInfo::exists(AppDataPaths::appSettingsFilePath())
            || !AppSettingsStore::contains(QStringLiteral("ui/iconSizes/sidebar/icon")));

    // Equal after sanitising, persisted: file rewritten, no signal.
    IconSizeConfig same = bigger;
    same.mainToolbarButton = 10; // raised back to 36
    sizes->setCurrent(same, true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/iconSizes/sidebar/icon")).toInt(), 40);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/iconSizes/mainToolbar/button")).toInt(), 36);
}

void TestIconSizeSettings::resetToDefaults()
{
    IconSizeSettings *sizes = IconSizeSettings::instance();
    QSignalSpy changed(sizes, &IconSizeSettings::sizesChanged);
    sizes->resetToDefaults(false);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!QFileInfo::exists(AppDataPaths::appSettingsFilePath())
            || !AppSettingsStore::contains(QStringLiteral("ui/iconSizes/sidebar/icon")));

    IconSizeConfig other = IconSizeSettings::defaults();
    other.fileGridIcon = 64;
    sizes->setCurrent(other, false);
    sizes->resetToDefaults(true);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(sizes->current(), IconSizeSettings::defaults());
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/iconSizes/fileItems/grid")).toInt(), 36);
}

void TestIconSizeSettings::sanitize()
{
    IconSizeConfig c{10, 10, 10, 10, 1, 100, 5};
    const IconSizeConfig s = IconSizeSettings::sanitize(c);
    QCOMPARE(s, (IconSizeConfig{16, 20, 16, 20, 12, 48, 24}));
    QCOMPARE(IconSizeSettings::sanitize(IconSizeConfig{64, 200, 48, 200, 20, 20, 36}),
             (IconSizeConfig{64, 80, 48, 72, 20, 20, 36}));
}

void TestIconSizeSettings::derivedMetrics()
{
    QCOMPARE(IconSizeSettings::paddingFor(32, 36), 2);
    QCOMPARE(IconSizeSettings::paddingFor(26, 36), 4);
    QCOMPARE(IconSizeSettings::paddingFor(36, 36), 1);
    QCOMPARE(IconSizeSettings::paddingFor(40, 36), 1);
    QCOMPARE(IconSizeSettings::spacingForButton(20), 2);
    QCOMPARE(IconSizeSettings::spacingForButton(36), 4);
    QCOMPARE(IconSizeSettings::spacingForButton(80), 8);
    QCOMPARE(IconSizeSettings::sidebarRowHeight(12), 24);
    QCOMPARE(IconSizeSettings::sidebarRowHeight(20), 28);
    QCOMPARE(IconSizeSettings::sidebarRowHeight(48), 56);
    QCOMPARE(IconSizeSettings::fileGridCell(24), QSize(88, 68));
    QCOMPARE(IconSizeSettings::fileGridCell(36), QSize(120, 100));
    QCOMPARE(IconSizeSettings::fileGridCell(48), QSize(160, 133));
    QCOMPARE(IconSizeSettings::fileGridCell(128), QSize(426, 356));
}

PELMORA_TEST_MAIN(TestIconSizeSettings)
#include "tst_iconsizesettings.moc"
