#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "marquee/MarqueeBackgrounds.h"
#include "marquee/MarqueeController.h"
#include "marquee/MarqueeSettings.h"

#include <QCoreApplication>

class TestMarqueeSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void emptyStoreLoadsDefaults();
    void loadRules_data();
    void loadRules();
    void colours_data();
    void colours();
    void saveWritesLimitsAndColourNames();
    void roundTrip();
    void clearGeometry_data();
    void clearGeometry();
    void autoBoardHeight_data();
    void autoBoardHeight();
    void enabledFollowsStoreAtOnce();

    void builtInIds();
    void comboLabels_data();
    void comboLabels();
    void normaliseSelection_data();
    void normaliseSelection();
    void resolvePath();

    void controllerResetGeometry();
};

namespace {
QString mk(const char *name)
{
    return QStringLiteral("ui/marquee") + QLatin1String(name);
}
} // namespace

void TestMarqueeSettings::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("marquee"));
    AppSettingsStore::reload();
}

void TestMarqueeSettings::emptyStoreLoadsDefaults()
{
    const MarqueeConfig loaded = MarqueeSettings::load();
    QVERIFY(loaded == MarqueeConfig());
    QCOMPARE(loaded.height, 88);
    QVERIFY(!loaded.hasSavedGeometry);
    QCOMPARE(loaded.textColor.name(), QStringLiteral("#c8ff50"));
    QCOMPARE(loaded.warningColor.name(), QStringLiteral("#ff5046"));
}

// Each row: stored key/value pairs and one field read back.
void TestMarqueeSettings::loadRules_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    auto row = [](const char *name, QVariantMap stored, const char *field, QVariant expected) {
        QTest::newRow(name) << stored << QString::fromLatin1(field) << expected;
    };
    row("lines 5 → 3", {{mk("LineCount"), 5}}, "lineCount", 3);
    row("lines 5: default height 120", {{mk("LineCount"), 5}}, "height", 120);
    row("lines 0 → 1", {{mk("LineCount"), 0}}, "lineCount", 1);
    row("lines 0: default height 52", {{mk("LineCount"), 0}}, "height", 52);
    row("stored height kept", {{mk("LineCount"), 1}, {mk("Height"), 999}}, "height", 999);
    row("speed 7 → 2", {{mk("ScrollSpeed"), 7}}, "scrollSpeed", 2);
    row("speed -3 → 0", {{mk("ScrollSpeed"), -3}}, "scrollSpeed", 0);
    row("speed not a number → 0", {{mk("ScrollSpeed"), QStringLiteral("fast")}}, "scrollSpeed", 0);
    row("edge 5 → 0", {{mk("Edge"), 5}}, "edge", 0);
    row("width preset 5 → 3", {{mk("WidthPreset"), 5}}, "widthPreset", 3);
    row("custom width 100 → 300", {{mk("CustomWidth"), 100}}, "customWidth", 300);
    row("custom width 5000 → 1600", {{mk("CustomWidth"), 5000}}, "customWidth", 1600);
    row("border 0 kept", {{mk("BorderThickness"), 0}}, "borderThickness", 0);
    row("border 30 → 10", {{mk("BorderThickness"), 30}}, "borderThickness", 10);
    row("radius -4 → 0", {{mk("CornerRadius"), -4}}, "cornerRadius", 0);
    row("radius 99 → 40", {{mk("CornerRadius"), 99}}, "cornerRadius", 40);
    row("opacity 150 → 100", {{mk("BackgroundOpacityPercent"), 150}}, "backgroundOpacityPercent", 100);
    row("font 60 dots → 90", {{mk("FontScalePercent"), 60}}, "fontScalePercent", 90);
    row("font 60 normal kept", {{mk("FontScalePercent"), 60}, {mk("TextMode"), 1}}, "fontScalePercent", 60);
    row("font 250 → 200", {{mk("FontScalePercent"), 250}}, "fontScalePercent", 200);
    row("text mode 2 → 0", {{mk("TextMode"), 2}}, "textMode", 0);
    row("height mode 1 kept", {{mk("HeightMode"), 1}}, "heightMode", 1);
    row("background mode 9 → 2", {{mk("BackgroundMode"), 9}}, "backgroundMode", 2);
    row("image fit 7 → 3", {{mk("ImageFit"), 7}}, "imageFit", 3);
    row("unknown built-in id dropped", {{mk("BuiltInBackgroundId"), QStringLiteral("City_Night")}}, "builtInBackgroundId", QString());
    row("built-in source without id → user", {{mk("BackgroundSource"), 1}, {mk("BuiltInBackgroundId"), QStringLiteral("nope")}}, "backgroundSource", 0);
    row("built-in source with id kept", {{mk("BackgroundSource"), 1}, {mk("BuiltInBackgroundId"), QStringLiteral("city_night")}}, "backgroundSource", 1);
}

void TestMarqueeSettings::loadRules()
{
    QFETCH(QVariantMap, stored);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        AppSettingsStore::setValue(it.key(), it.value());
    const MarqueeConfig c = MarqueeSettings::load();
    const QVariantMap fields{
        {QStringLiteral("lineCount"), c.lineCount}, {QStringLiteral("height"), c.height},
        {QStringLiteral("scrollSpeed"), c.scrollSpeed}, {QStringLiteral("edge"), c.edge},
        {QStringLiteral("widthPreset"), c.widthPreset}, {QStringLiteral("customWidth"), c.customWidth},
        {QStringLiteral("borderThickness"), c.borderThickness}, {QStringLiteral("cornerRadius"), c.cornerRadius},
        {QStringLiteral("backgroundOpacityPercent"), c.backgroundOpacityPercent},
        {QStringLiteral("fontScalePercent"), c.fontScalePercent}, {QStringLiteral("textMode"), c.textMode},
        {QStringLiteral("heightMode"), c.heightMode}, {QStringLiteral("backgroundMode"), c.backgroundMode},
        {QStringLiteral("imageFit"), c.imageFit}, {QStringLiteral("builtInBackgroundId"), c.builtInBackgroundId},
        {QStringLiteral("backgroundSource"), c.backgroundSource},
    };
    QVERIFY2(fields.contains(field), qPrintable(field));
    QCOMPARE(fields.value(field), expected);
}

void TestMarqueeSettings::colours_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("alpha dropped") << QVariant(QStringLiteral("#80ff0000")) << QStringLiteral("#ff0000");
    QTest::newRow("named colour") << QVariant(QStringLiteral("blue")) << QStringLiteral("#0000ff");
    QTest::newRow("no colour name") << QVariant(QStringLiteral("not a colour")) << QStringLiteral("#c8ff50");
    QTest::newRow("empty") << QVariant(QString()) << QStringLiteral("#c8ff50");
    QTest::newRow("number") << QVariant(42) << QStringLiteral("#c8ff50");
}

void TestMarqueeSettings::colours()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, loaded);
    AppSettingsStore::setValue(mk("TextColor"), stored);
    const MarqueeConfig config = MarqueeSettings::load();
    QCOMPARE(config.textColor.name(), loaded);
    QCOMPARE(config.textColor.alpha(), 255);
    MarqueeSettings::save(config);
    QCOMPARE(AppSettingsStore::value(mk("TextColor")).toString(), loaded);
}

void TestMarqueeSettings::saveWritesLimitsAndColourNames()
{
    MarqueeConfig config;
    config.lineCount = 9;
    config.customWidth = 20;
    config.borderThickness = 44;
    config.cornerRadius = -1;
    config.fontScalePercent = 10;
    config.backgroundOpacityPercent = 300;
    config.builtInBackgroundId = QStringLiteral("CITY_NIGHT");
    config.borderColor = QColor(); // invalid: written as its default
    config.numberColor = QColor(1, 2, 3, 4);
    MarqueeSettings::save(config);
    QCOMPARE(AppSettingsStore::value(mk("LineCount")).toInt(), 3);
    QCOMPARE(AppSettingsStore::value(mk("CustomWidth")).toInt(), 300);
    QCOMPARE(AppSettingsStore::value(mk("BorderThickness")).toInt(), 10);
    QCOMPARE(AppSettingsStore::value(mk("CornerRadius")).toInt(), 0);
    QCOMPARE(AppSettingsStore::value(mk("FontScalePercent")).toInt(), 90);
    QCOMPARE(AppSettingsStore::value(mk("BackgroundOpacityPercent")).toInt(), 100);
    QCOMPARE(AppSettingsStore::value(mk("BuiltInBackgroundId")).toString(), QString());
    QCOMPARE(AppSettingsStore::value(mk("BorderColor")).toString(), QStringLiteral("#505050"));
    QCOMPARE(AppSettingsStore::value(mk("NumberColor")).toString(), QStringLiteral("#010203"));
    // Nothing reaches the file until somebody saves the store.
    QVERIFY(!PelmoraTest::readFile(AppDataPaths::appSettingsFilePath()).contains("marqueeLineCount"));
}

void TestMarqueeSettings::roundTrip()
{
    MarqueeConfig config;
    config.enabled = false;
    config.lineCount = 3;
    config.scrollSpeed = 2;
    config.edge = 1;
    config.widthPreset = 3;
    config.customWidth = 1234;
    config.hasSavedGeometry = true;
    config.posX = -40;
    config.posY = 700;
    config.width = 640;
    config.height = 99;
    config.screenName = QStringLiteral("HDMI-1");
    config.showBorder = true;
    config.borderThickness = 4;
    config.textMode = 1;
    config.fontScalePercent = 55;
    config.fontFamily = QStringLiteral("DejaVu Sans");
    config.backgroundMode = 2;
    config.backgroundSource = 1;
    config.builtInBackgroundId = QStringLiteral("mountain_sunset");
    config.backgroundImagePath = QStringLiteral("/tmp/bg.png");
    config.imageFit = 2;
    config.backgroundOpacityPercent = 35;
    config.highlightFolderNames = true;
    config.folderNameColor = QColor(1, 2, 3);
    MarqueeSettings::save(config);
    QVERIFY(AppSettingsStore::save());
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(MarqueeSettings::load() == config);
}

void TestMarqueeSettings::clearGeometry_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("customWidth");
    QTest::addColumn<int>("width");
    QTest::newRow("standard") << 1 << 800 << 800;
    QTest::newRow("narrow") << 0 << 800 << 480;
    QTest::newRow("wide") << 2 << 800 << 1100;
    QTest::newRow("custom unset") << 3 << 0 << 800;
    QTest::newRow("custom too wide") << 3 << 9000 << 1600;
}

void TestMarqueeSettings::clearGeometry()
{
    QFETCH(int, preset);
    QFETCH(int, customWidth);
    QFETCH(int, width);
    MarqueeConfig config;
    config.widthPreset = preset;
    config.customWidth = customWidth;
    config.hasSavedGeometry = true;
    config.posX = 10;
    config.screenName = QStringLiteral("DP-2");
    MarqueeSettings::clearGeometry(&config);
    QCOMPARE(config.width, width);
    QCOMPARE(config.height, 116);
    QVERIFY(!config.hasSavedGeometry);
    QCOMPARE(config.posX, 0);
    QVERIFY(config.screenName.isEmpty());
    QCOMPARE(AppSettingsStore::value(mk("Width")).toInt(), width);
    QCOMPARE(AppSettingsStore::value(mk("Height")).toInt(), 116);
    QCOMPARE(AppSettingsStore::value(mk("HasSavedGeometry")).toBool(), false);
    QCOMPARE(AppSettingsStore::value(mk("ScreenName"), QStringLiteral("x")).toString(), QString());
    MarqueeSettings::clearGeometry(nullptr); // ignored
}

void TestMarqueeSettings::autoBoardHeight_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("textMode");
    QTest::addColumn<int>("scale");
    QTest::addColumn<bool>("border");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<int>("height");
    QTest::newRow("defaults") << 2 << 0 << 100 << false << 2 << 116;
    QTest::newRow("normal font raised to minimum") << 2 << 1 << 100 << false << 2 << 70;
    QTest::newRow("one line dots") << 1 << 0 << 100 << false << 2 << 64;
    QTest::newRow("border counts twice") << 2 << 0 << 100 << true << 5 << 126;
    QTest::newRow("large dots get a wider pitch") << 3 << 0 << 150 << false << 2 << 16 + 8 + 3 * (5 + 1 + 1) * 18;
    QTest::newRow("scale capped at 200") << 1 << 1 << 500 << false << 2 << 16 + 44;
}

void TestMarqueeSettings::autoBoardHeight()
{
    QFETCH(int, lines);
    QFETCH(int, textMode);
    QFETCH(int, scale);
    QFETCH(bool, border);
    QFETCH(int, thickness);
    QFETCH(int, height);
    MarqueeConfig config;
    config.lineCount = lines;
    config.textMode = textMode;
    config.fontScalePercent = scale;
    config.showBorder = border;
    config.borderThickness = thickness;
    QCOMPARE(marqueeAutoBoardHeight(config), height);
}

void TestMarqueeSettings::enabledFollowsStoreAtOnce()
{
    QVERIFY(MarqueeSettings::enabled());
    AppSettingsStore::setValue(mk("Enabled"), false);
    QVERIFY(!MarqueeSettings::enabled());
    AppSettingsStore::setValue(mk("LineCount"), 3);
    QCOMPARE(MarqueeSettings::lineCount(), 3);
}

void TestMarqueeSettings::builtInIds()
{
    QCOMPARE(marqueeBuiltInBackgroundIds(),
             (QStringList{QStringLiteral("motherboard_green"), QStringLiteral("motherboard_blue"),
                          QStringLiteral("mountain_sunset"), QStringLiteral("city_night")}));
    for (const QString &bad : {QStringLiteral("City_Night"), QStringLiteral(" city_night"), QString()}) {
        QVERIFY(!marqueeIsBuiltInBackgroundId(bad));
        QVERIFY(marqueeNormalizeBuiltInBackgroundId(bad).isEmpty());
    }
    QCOMPARE(marqueeBuiltInBackgroundFileName(QStringLiteral("city_night")), QStringLiteral("city_night.png"));
    QCOMPARE(marqueeBuiltInBackgroundAbsolutePath(QStringLiteral("motherboard_blue")),
             QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/assets/marquee_backgrounds/motherboard_blue.png")));
    QVERIFY(marqueeBuiltInBackgroundAbsolutePath(QStringLiteral("x")).isEmpty());
}

void TestMarqueeSettings::comboLabels_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::newRow("green") << QStringLiteral("motherboard_green") << QStringLiteral("標準：基板・グリーン");
    QTest::newRow("blue") << QStringLiteral("motherboard_blue") << QStringLiteral("標準：基板・ブルー");
    QTest::newRow("sunset") << QStringLiteral("mountain_sunset") << QStringLiteral("標準：夕暮れの山岳湖");
    QTest::newRow("night") << QStringLiteral("city_night") << QStringLiteral("標準：月夜の都市");
    QTest::newRow("unknown") << QStringLiteral("sunrise") << QString();
}

void TestMarqueeSettings::comboLabels()
{
    QFETCH(QString, id);
    QFETCH(QString, label);
    QCOMPARE(marqueeBuiltInBackgroundComboLabel(id), label);
}

void TestMarqueeSettings::normaliseSelection_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("expectedSource");
    QTest::addColumn<QString>("expectedId");
    QTest::newRow("built-in unknown id") << 1 << QStringLiteral("nope") << 0 << QString();
    QTest::newRow("built-in valid id") << 1 << QStringLiteral("city_night") << 1 << QStringLiteral("city_night");
    QTest::newRow("user keeps source") << 0 << QStringLiteral("city_night") << 0 << QStringLiteral("city_night");
    QTest::newRow("user drops bad id") << 0 << QStringLiteral("x") << 0 << QString();
}

void TestMarqueeSettings::normaliseSelection()
{
    QFETCH(int, source);
    QFETCH(QString, id);
    QFETCH(int, expectedSource);
    QFETCH(QString, expectedId);
    MarqueeConfig config;
    config.backgroundSource = source;
    config.builtInBackgroundId = id;
    marqueeNormalizeBackgroundSelection(&config);
    QCOMPARE(config.backgroundSource, expectedSource);
    QCOMPARE(config.builtInBackgroundId, expectedId);
    marqueeNormalizeBackgroundSelection(nullptr);
}

void TestMarqueeSettings::resolvePath()
{
    MarqueeConfig config;
    config.backgroundSource = 0;
    config.backgroundImagePath = QStringLiteral("  /pictures/board.png  ");
    for (int mode : {0, 1})
        QVERIFY((config.backgroundMode = mode, marqueeResolveBackgroundImagePath(config).isEmpty()));
    config.backgroundMode = 2;
    QCOMPARE(marqueeResolveBackgroundImagePath(config), QStringLiteral("/pictures/board.png"));
    config.backgroundSource = 1;
    config.builtInBackgroundId = QStringLiteral("city_night");
    QVERIFY(marqueeResolveBackgroundImagePath(config).endsWith(QStringLiteral("/assets/marquee_backgrounds/city_night.png")));
}

void TestMarqueeSettings::controllerResetGeometry()
{
    AppSettingsStore::setValue(mk("WidthPreset"), 3);
    AppSettingsStore::setValue(mk("HeightMode"), 1);
    AppSettingsStore::setValue(mk("HasSavedGeometry"), true);
    AppSettingsStore::setValue(mk("ScreenName"), QStringLiteral("DP-1"));
    MarqueeController *controller = MarqueeController::instance();
    controller->applySettings();
    QCOMPARE(controller->config().widthPreset, 3);
    QSignalSpy changed(controller, &MarqueeController::configChanged);
    controller->resetGeometry();
    QCOMPARE(changed.count(), 1);
    const MarqueeConfig stored = MarqueeSettings::load();
    QCOMPARE(stored.widthPreset, 1);
    QCOMPARE(stored.customWidth, 800);
    QCOMPARE(stored.heightMode, 0);
    QVERIFY(!stored.hasSavedGeometry);
    QCOMPARE(stored.width, 800);
    QVERIFY(stored.screenName.isEmpty());
}

PELMORA_TEST_MAIN(TestMarqueeSettings)
#include "tst_marqueesettings.moc"
