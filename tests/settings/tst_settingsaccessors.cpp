#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "settings/SettingsAccessors.h"

#include <QThread>

#include <functional>

Q_DECLARE_METATYPE(std::function<QVariant()>)

class TestSettingsAccessors : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void defaults_data();
    void defaults();
    void storedValues_data();
    void storedValues();

    void panelLayoutMode_data();
    void panelLayoutMode();
    void savePanelLayoutModeWritesFile();

    void startupWindowSize_data();
    void startupWindowSize();
    void sanitizeSize_data();
    void sanitizeSize();

    void appFont_data();
    void appFont();

    void iconTheme_data();
    void iconTheme();
    void colorThemeSaver_data();
    void colorThemeSaver();
    void singleKeySaversPersist();

    void dragDropDefaultAction_data();
    void dragDropDefaultAction();
    void nameConflictPolicy_data();
    void nameConflictPolicy();
    void storedWordsRoundTrip();

    void readableFromWorkerThread();
};

void TestSettingsAccessors::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("accessors"));
    AppSettingsStore::reload();
}

// Each row: an accessor (returning its value as a variant) and the expected value
// when the store is empty.
void TestSettingsAccessors::defaults_data()
{
    using Reader = std::function<QVariant()>;
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("restoreLastSession") << Reader([] { return QVariant(SettingsAccessors::loadRestoreLastSessionEnabled()); }) << QVariant(false);
    QTest::newRow("showHiddenFiles") << Reader([] { return QVariant(SettingsAccessors::loadShowHiddenFilesEnabled()); }) << QVariant(false);
    QTest::newRow("language") << Reader([] { return QVariant(SettingsAccessors::loadLanguage()); }) << QVariant(QStringLiteral("ja"));
    QTest::newRow("panelLayoutMode") << Reader([] { return QVariant(int(SettingsAccessors::loadPanelLayoutMode())); }) << QVariant(0);
    QTest::newRow("colorTheme") << Reader([] { return QVariant(SettingsAccessors::loadStartupColorTheme()); }) << QVariant(QStringLiteral("light"));
    QTest::newRow("fontColor") << Reader([] { return QVariant(SettingsAccessors::loadAppFontColor()); }) << QVariant(QString());
    QTest::newRow("panelCount") << Reader([] { return QVariant(SettingsAccessors::loadStartupPanelCount()); }) << QVariant(1);
    QTest::newRow("pasteToReservation") << Reader([] { return QVariant(SettingsAccessors::loadPasteToReservationEnabled()); }) << QVariant(false);
    QTest::newRow("dragDropDefaultAction") << Reader([] { return QVariant(int(SettingsAccessors::loadDragDropDefaultAction())); }) << QVariant(0);
    QTest::newRow("nameConflictPolicy") << Reader([] { return QVariant(int(SettingsAccessors::loadNameConflictPolicy())); }) << QVariant(0);
    QTest::newRow("deleteConfirmation") << Reader([] { return QVariant(SettingsAccessors::loadDeleteConfirmationEnabled()); }) << QVariant(true);
    QTest::newRow("moveProgressPriority") << Reader([] { return QVariant(SettingsAccessors::loadMoveProgressPriority()); }) << QVariant(false);
    QTest::newRow("stallDetection") << Reader([] { return QVariant(SettingsAccessors::loadStallDetectionEnabled()); }) << QVariant(true);
    QTest::newRow("stallWarningSeconds") << Reader([] { return QVariant(SettingsAccessors::loadStallWarningSeconds()); }) << QVariant(180);
    QTest::newRow("forceShutdown") << Reader([] { return QVariant(SettingsAccessors::loadForceShutdownEnabled()); }) << QVariant(false);
}

void TestSettingsAccessors::defaults()
{
    QFETCH(std::function<QVariant()>, reader);
    QFETCH(QVariant, expected);
    QCOMPARE(reader(), expected);
}

// A stored value (of the JSON type written, or of a wrong type) and what the
// accessor returns for it, bounds applied.
void TestSettingsAccessors::storedValues_data()
{
    using Reader = std::function<QVariant()>;
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QVariant>("expected");

    const Reader restore([] { return QVariant(SettingsAccessors::loadRestoreLastSessionEnabled()); });
    const Reader hidden([] { return QVariant(SettingsAccessors::loadShowHiddenFilesEnabled()); });
    const Reader language([] { return QVariant(SettingsAccessors::loadLanguage()); });
    const Reader theme([] { return QVariant(SettingsAccessors::loadStartupColorTheme()); });
    const Reader panels([] { return QVariant(SettingsAccessors::loadStartupPanelCount()); });
    const Reader stall([] { return QVariant(SettingsAccessors::loadStallWarningSeconds()); });
    const Reader del([] { return QVariant(SettingsAccessors::loadDeleteConfirmationEnabled()); });
    const Reader movePriority([] { return QVariant(SettingsAccessors::loadMoveProgressPriority()); });
    const Reader paste([] { return QVariant(SettingsAccessors::loadPasteToReservationEnabled()); });
    const Reader stallOn([] { return QVariant(SettingsAccessors::loadStallDetectionEnabled()); });
    const Reader force([] { return QVariant(SettingsAccessors::loadForceShutdownEnabled()); });
    const Reader color([] { return QVariant(SettingsAccessors::loadAppFontColor()); });

    QTest::newRow("restore on") << "startup/restoreLastSession" << QVariant(true) << restore << QVariant(true);
    QTest::newRow("hidden on") << "view/showHiddenFiles" << QVariant(true) << hidden << QVariant(true);
    QTest::newRow("language read back unchecked") << "startup/language" << QVariant(QStringLiteral("xx")) << language << QVariant(QStringLiteral("xx"));
    QTest::newRow("theme read back unchecked") << "ui/colorTheme" << QVariant(QStringLiteral("Purple")) << theme << QVariant(QStringLiteral("Purple"));
    QTest::newRow("font colour") << "ui/fontColor" << QVariant(QStringLiteral("#ff0000")) << color << QVariant(QStringLiteral("#ff0000"));
    QTest::newRow("panel count 0 -> 1") << "startup/panelCount" << QVariant(0) << panels << QVariant(1);
    QTest::newRow("panel count 12 -> 8") << "startup/panelCount" << QVariant(12) << panels << QVariant(8);
    QTest::newRow("panel count 4") << "startup/panelCount" << QVariant(4) << panels << QVariant(4);
    QTest::newRow("panel count not a number -> 1") << "startup/panelCount" << QVariant(QStringLiteral("many")) << panels << QVariant(1);
    QTest::newRow("stall 30 -> 60") << "transfer/stallWarningSeconds" << QVariant(30) << stall << QVariant(60);
    QTest::newRow("stall 900 kept") << "transfer/stallWarningSeconds" << QVariant(900) << stall << QVariant(900);
    QTest::newRow("stall not a number -> 60") << "transfer/stallWarningSeconds" << QVariant(QStringLiteral("x")) << stall << QVariant(60);
    QTest::newRow("delete confirmation off") << "operation/deleteConfirmation" << QVariant(false) << del << QVariant(false);
    QTest::newRow("move progress priority on") << "operation/moveProgressPriority" << QVariant(true) << movePriority << QVariant(true);
    QTest::newRow("paste to reservation on") << "operation/pasteToReservation" << QVariant(true) << paste << QVariant(true);
    QTest::newRow("stall detection off") << "transfer/stallDetectionEnabled" << QVariant(false) << stallOn << QVariant(false);
    QTest::newRow("force shutdown on") << "transfer/forceShutdown" << QVariant(true) << force << QVariant(true);
}

void TestSettingsAccessors::storedValues()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(std::function<QVariant()>, reader);
    QFETCH(QVariant, expected);
    AppSettingsStore::setValue(key, stored);
    QCOMPARE(reader(), expected);
}

void TestSettingsAccessors::panelLayoutMode_data()
{
    QTest::addColumn<QVariant>("mode");   // invalid: key absent
    QTest::addColumn<QVariant>("legacy"); // invalid: key absent
    QTest::addColumn<int>("expected");
    QTest::newRow("7 clamps to vertical") << QVariant(7) << QVariant() << 2;
    QTest::newRow("-3 clamps to automatic") << QVariant(-3) << QVariant() << 0;
    QTest::newRow("1 is horizontal") << QVariant(1) << QVariant(QStringLiteral("vertical")) << 1;
    QTest::newRow("non-numeric is automatic") << QVariant(QStringLiteral("wide")) << QVariant() << 0;
    QTest::newRow("legacy capital Vertical") << QVariant() << QVariant(QStringLiteral("Vertical")) << 1;
    QTest::newRow("legacy vertical") << QVariant() << QVariant(QStringLiteral("vertical")) << 2;
    QTest::newRow("legacy horizontal") << QVariant() << QVariant(QStringLiteral("horizontal")) << 1;
    QTest::newRow("legacy empty") << QVariant() << QVariant(QString()) << 0;
    QTest::newRow("both absent") << QVariant() << QVariant() << 0;
}

void TestSettingsAccessors::panelLayoutMode()
{
    QFETCH(QVariant, mode);
    QFETCH(QVariant, legacy);
    QFETCH(int, expected);
    if (mode.isValid())
        AppSettingsStore::setValue(QStringLiteral("ui/panelLayoutMode"), mode);
    if (legacy.isValid())
        AppSettingsStore::setValue(QStringLiteral("layout/panelOrientation"), legacy);
    QCOMPARE(int(SettingsAccessors::loadPanelLayoutMode()), expected);
    // The legacy key is only read, never touched.
    QCOMPARE(AppSettingsStore::contains(QStringLiteral("layout/panelOrientation")), legacy.isValid());
}

void TestSettingsAccessors::savePanelLayoutModeWritesFile()
{
    AppSettingsStore::setValue(QStringLiteral("layout/panelOrientation"), QStringLiteral("vertical"));
    SettingsAccessors::savePanelLayoutMode(PanelLayoutMode::Horizontal);
    AppSettingsStore::reload();
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/panelLayoutMode")).toInt(), 1);
    QCOMPARE(SettingsAccessors::loadPanelLayoutMode(), PanelLayoutMode::Horizontal);
}

void TestSettingsAccessors::startupWindowSize_data()
{
    QTest::addColumn<QString>("mode"); // empty: absent
    QTest::addColumn<QSize>("direct"); // invalid (-1,-1): absent
    QTest::addColumn<QSize>("saved");
    QTest::addColumn<QSize>("fallback");
    QTest::addColumn<QSize>("expected");
    const QSize none(-1, -1);
    QTest::newRow("small fallback, nothing stored") << QString() << none << none << QSize(640, 480) << QSize(800, 600);
    QTest::newRow("large fallback, nothing stored") << QString() << none << none << QSize(1400, 900) << QSize(1400, 900);
    QTest::newRow("small direct sizes raised") << QString() << QSize(500, 300) << none << QSize(1400, 900) << QSize(800, 600);
    QTest::newRow("direct used") << QStringLiteral("direct") << QSize(1024, 700) << QSize(1600, 1000) << QSize(900, 700) << QSize(1024, 700);
    QTest::newRow("saved used") << QStringLiteral("saved") << QSize(1024, 700) << QSize(1600, 1000) << QSize(900, 700) << QSize(1600, 1000);
    QTest::newRow("Saved with capital selects direct") << QStringLiteral("Saved") << QSize(1024, 700) << QSize(1600, 1000) << QSize(900, 700) << QSize(1024, 700);
    QTest::newRow("saved without sizes falls back") << QStringLiteral("saved") << QSize(1024, 700) << none << QSize(900, 700) << QSize(900, 700);
    QTest::newRow("no upper bound") << QString() << QSize(9000, 6000) << none << QSize(900, 700) << QSize(9000, 6000);
}

void TestSettingsAccessors::startupWindowSize()
{
    QFETCH(QString, mode);
    QFETCH(QSize, direct);
    QFETCH(QSize, saved);
    QFETCH(QSize, fallback);
    QFETCH(QSize, expected);
    if (!mode.isEmpty())
        AppSettingsStore::setValue(QStringLiteral("startup/windowSizeMode"), mode);
    if (direct.isValid()) {
        AppSettingsStore::setValue(QStringLiteral("startup/windowDirectWidth"), direct.width());
        AppSettingsStore::setValue(QStringLiteral("startup/windowDirectHeight"), direct.height());
    }
    if (saved.isValid()) {
        AppSettingsStore::setValue(QStringLiteral("startup/windowSavedWidth"), saved.width());
        AppSettingsStore::setValue(QStringLiteral("startup/windowSavedHeight"), saved.height());
    }
    QCOMPARE(SettingsAccessors::loadStartupWindowSize(fallback), expected);
}

void TestSettingsAccessors::sanitizeSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("fallback");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("negative width takes fallback") << QSize(-1, 900) << QSize(1200, 700) << QSize(1200, 700);
    QTest::newRow("too small raised") << QSize(700, 500) << QSize(1200, 700) << QSize(800, 600);
    QTest::newRow("kept") << QSize(1280, 720) << QSize(1200, 700) << QSize(1280, 720);
    QTest::newRow("small fallback raised") << QSize(-5, -5) << QSize(300, 200) << QSize(800, 600);
}

void TestSettingsAccessors::sanitizeSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, fallback);
    QFETCH(QSize, expected);
    QCOMPARE(SettingsAccessors::sanitizeSize(size, fallback), expected);
}

void TestSettingsAccessors::appFont_data()
{
    QTest::addColumn<QVariant>("family");
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<int>("basePointSize"); // -1: a base font sized in pixels
    QTest::addColumn<QString>("expectedFamily");
    QTest::addColumn<int>("expectedSize");
    QTest::newRow("nothing stored") << QVariant() << QVariant() << 12 << QStringLiteral("BaseFamily") << 12;
    QTest::newRow("size 30 clamps to 24") << QVariant() << QVariant(30) << 12 << QStringLiteral("BaseFamily") << 24;
    QTest::newRow("size 2 clamps to 8") << QVariant() << QVariant(2) << 12 << QStringLiteral("BaseFamily") << 8;
    QTest::newRow("size text reads as 8") << QVariant() << QVariant(QStringLiteral("big")) << 12 << QStringLiteral("BaseFamily") << 8;
    QTest::newRow("blank family keeps base") << QVariant(QStringLiteral("   ")) << QVariant(11) << 12 << QStringLiteral("BaseFamily") << 11;
    QTest::newRow("family trimmed") << QVariant(QStringLiteral("  Other Sans ")) << QVariant() << 12 << QStringLiteral("Other Sans") << 12;
    QTest::newRow("pixel base gives 10") << QVariant() << QVariant() << -1 << QStringLiteral("BaseFamily") << 10;
}

void TestSettingsAccessors::appFont()
{
    QFETCH(QVariant, family);
    QFETCH(QVariant, size);
    QFETCH(int, basePointSize);
    QFETCH(QString, expectedFamily);
    QFETCH(int, expectedSize);
    if (family.isValid())
        AppSettingsStore::setValue(QStringLiteral("ui/fontFamily"), family);
    if (size.isValid())
        AppSettingsStore::setValue(QStringLiteral("ui/fontSize"), size);
    QFont base(QStringLiteral("BaseFamily"));
    if (basePointSize > 0)
        base.setPointSize(basePointSize);
    else
        base.setPixelSize(15);
    base.setBold(true);
    const QFont font = SettingsAccessors::loadAppFont(base);
    QCOMPARE(font.family(), expectedFamily);
    QCOMPARE(font.pointSize(), expectedSize);
    QVERIFY(font.bold()); // the rest of the base font is kept
}

void TestSettingsAccessors::iconTheme_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QString>("read");
    QTest::newRow("absent") << QVariant() << QStringLiteral("default");
    QTest::newRow("legacy padded Original") << QVariant(QStringLiteral(" Original ")) << QStringLiteral("custom1");
    QTest::newRow("legacy DARK") << QVariant(QStringLiteral("DARK")) << QStringLiteral("custom1");
    QTest::newRow("two words") << QVariant(QStringLiteral("my set")) << QStringLiteral("default");
    QTest::newRow("dotted name") << QVariant(QStringLiteral("../evil")) << QStringLiteral("default");
    QTest::newRow("blank") << QVariant(QString()) << QStringLiteral("default");
    QTest::newRow("plain id lower-cased") << QVariant(QStringLiteral("Alpha-2")) << QStringLiteral("alpha-2");
}

void TestSettingsAccessors::iconTheme()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, read);
    if (stored.isValid())
        AppSettingsStore::setValue(QStringLiteral("startup/iconTheme"), stored);
    QCOMPARE(SettingsAccessors::loadStartupIconTheme(), read);
    if (stored.isValid()) {
        SettingsAccessors::saveStartupIconTheme(stored.toString());
        QVERIFY(AppSettingsStore::reload());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("startup/iconTheme")).toString(), read);
    }
}

void TestSettingsAccessors::colorThemeSaver_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    QTest::newRow("padded Dark") << QStringLiteral("  Dark ") << QStringLiteral("dark");
    QTest::newRow("navy") << QStringLiteral("navy") << QStringLiteral("navy");
    QTest::newRow("FOREST") << QStringLiteral("FOREST") << QStringLiteral("forest");
    QTest::newRow("sepia") << QStringLiteral("sepia") << QStringLiteral("sepia");
    QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("light");
    QTest::newRow("unknown") << QStringLiteral("purple") << QStringLiteral("light");
    QTest::newRow("empty") << QString() << QStringLiteral("light");
}

void TestSettingsAccessors::colorThemeSaver()
{
    QFETCH(QString, given);
    QFETCH(QString, stored);
    SettingsAccessors::saveStartupColorTheme(given);
    AppSettingsStore::reload();
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/colorTheme")).toString(), stored);
}

void TestSettingsAccessors::singleKeySaversPersist()
{
    SettingsAccessors::saveAppFontColor(QStringLiteral("  #123456 "));
    SettingsAccessors::savePasteToReservationEnabled(true);
    AppSettingsStore::reload();
    QCOMPARE(SettingsAccessors::loadAppFontColor(), QStringLiteral("#123456"));
    QVERIFY(SettingsAccessors::loadPasteToReservationEnabled());
}

void TestSettingsAccessors::dragDropDefaultAction_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<DragDropDefaultAction>("expected");
    QTest::newRow("move") << QVariant(QStringLiteral("move")) << DragDropDefaultAction::Move;
    QTest::newRow("MOVE") << QVariant(QStringLiteral("MOVE")) << DragDropDefaultAction::Move;
    QTest::newRow("Ask") << QVariant(QStringLiteral("Ask")) << DragDropDefaultAction::Ask;
    QTest::newRow("copy") << QVariant(QStringLiteral("copy")) << DragDropDefaultAction::Copy;
    QTest::newRow("leading blank") << QVariant(QStringLiteral(" move")) << DragDropDefaultAction::Copy;
    QTest::newRow("misspelt") << QVariant(QStringLiteral("mvoe")) << DragDropDefaultAction::Copy;
    QTest::newRow("blank") << QVariant(QString()) << DragDropDefaultAction::Copy;
    QTest::newRow("number") << QVariant(1) << DragDropDefaultAction::Copy;
}

void TestSettingsAccessors::dragDropDefaultAction()
{
    QFETCH(QVariant, stored);
    QFETCH(DragDropDefaultAction, expected);
    AppSettingsStore::setValue(QStringLiteral("operation/dragDropDefaultAction"), stored);
    QCOMPARE(SettingsAccessors::loadDragDropDefaultAction(), expected);
}

void TestSettingsAccessors::nameConflictPolicy_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<NameConflictPolicy>("expected");
    QTest::newRow("auto-rename") << QVariant(QStringLiteral("auto-rename")) << NameConflictPolicy::AutoRename;
    QTest::newRow("Auto-Rename") << QVariant(QStringLiteral("Auto-Rename")) << NameConflictPolicy::AutoRename;
    QTest::newRow("SKIP") << QVariant(QStringLiteral("SKIP")) << NameConflictPolicy::Skip;
    QTest::newRow("ask-overwrite") << QVariant(QStringLiteral("ask-overwrite")) << NameConflictPolicy::AskOverwrite;
    QTest::newRow("autorename without dash") << QVariant(QStringLiteral("autorename")) << NameConflictPolicy::AskOverwrite;
    QTest::newRow("trailing blank") << QVariant(QStringLiteral("skip ")) << NameConflictPolicy::AskOverwrite;
    QTest::newRow("blank") << QVariant(QString()) << NameConflictPolicy::AskOverwrite;
}

void TestSettingsAccessors::nameConflictPolicy()
{
    QFETCH(QVariant, stored);
    QFETCH(NameConflictPolicy, expected);
    AppSettingsStore::setValue(QStringLiteral("operation/nameConflictPolicy"), stored);
    QCOMPARE(SettingsAccessors::loadNameConflictPolicy(), expected);
}

void TestSettingsAccessors::storedWordsRoundTrip()
{
    for (auto action : {DragDropDefaultAction::Copy, DragDropDefaultAction::Move, DragDropDefaultAction::Ask}) {
        AppSettingsStore::setValue(QStringLiteral("operation/dragDropDefaultAction"), SettingsAccessors::dragDropDefaultActionId(action));
        QCOMPARE(SettingsAccessors::loadDragDropDefaultAction(), action);
    }
    for (auto policy : {NameConflictPolicy::AskOverwrite, NameConflictPolicy::AutoRename, NameConflictPolicy::Skip}) {
        AppSettingsStore::setValue(QStringLiteral("operation/nameConflictPolicy"), SettingsAccessors::nameConflictPolicyId(policy));
        QCOMPARE(SettingsAccessors::loadNameConflictPolicy(), policy);
    }
}

void TestSettingsAccessors::readableFromWorkerThread()
{
    AppSettingsStore::setValue(QStringLiteral("operation/moveProgressPriority"), true);
    bool seen = false;
    QThread *worker = QThread::create([&seen] {
        for (int i = 0; i < 1000; ++i)
            seen = SettingsAccessors::loadMoveProgressPriority();
    });
    worker->start();
    for (int i = 0; i < 200; ++i)
        AppSettingsStore::setValue(QStringLiteral("operation/deleteConfirmation"), i % 2 == 0);
    QVERIFY(worker->wait(30000));
    delete worker;
    QVERIFY(seen);
}

PELMORA_TEST_MAIN(TestSettingsAccessors)
#include "tst_settingsaccessors.moc"
