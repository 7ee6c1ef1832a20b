#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"
#include "marquee/MarqueeSettings.h"
#include "settings/SettingsSaveSequence.h"

class TestSettingsSaveSequence : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void runsEveryStepInOrder();
    void stops_data();
    void stops();
    void storesWhatItIsGiven();
    void conflictWords_data();
    void conflictWords();
};

namespace {
// Hooks that log their step and whether the settings file already held the
// first page's keys at that moment.
struct Recorder
{
    QStringList steps;
    QString failAt;

    SettingsSaveSequence::Hooks hooks()
    {
        SettingsSaveSequence::Hooks h;
        h.commitShortcuts = [this] { return record(QStringLiteral("shortcuts")); };
        h.applyCloudStorage = [this] { record(QStringLiteral("cloud")); };
        h.saveWatch = [this] { return record(QStringLiteral("watch")); };
        h.saveUpdate = [this] { record(QStringLiteral("update")); };
        h.applyArchive = [this] { record(QStringLiteral("archive")); };
        h.applyNetwork = [this] { record(QStringLiteral("network")); };
        h.restartLan = [this] { record(QStringLiteral("lan")); };
        h.saveCollection = [this] { return record(QStringLiteral("collection")); };
        return h;
    }

    bool record(const QString &step)
    {
        steps << step;
        return step != failAt;
    }
};

QByteArray settingsFile()
{
    return PelmoraTest::readFile(AppDataPaths::appSettingsFilePath());
}
} // namespace

void TestSettingsSaveSequence::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("savesequence"));
    AppSettingsStore::reload();
}

void TestSettingsSaveSequence::runsEveryStepInOrder()
{
    Recorder recorder;
    int stoppedAt = -1;
    QVERIFY(SettingsSaveSequence::run(SettingsFormValues(), recorder.hooks(), &stoppedAt));
    QCOMPARE(stoppedAt, 0);
    QCOMPARE(recorder.steps, (QStringList{QStringLiteral("shortcuts"), QStringLiteral("cloud"), QStringLiteral("watch"),
                                          QStringLiteral("update"), QStringLiteral("archive"), QStringLiteral("network"),
                                          QStringLiteral("lan"), QStringLiteral("collection")}));
    // Empty hooks count as done.
    QVERIFY(SettingsSaveSequence::run(SettingsFormValues(), SettingsSaveSequence::Hooks()));
}

// Each row: the step that refuses, the steps that ran, and which keys the
// settings file holds afterwards.
void TestSettingsSaveSequence::stops_data()
{
    QTest::addColumn<QString>("failAt");
    QTest::addColumn<int>("stopStep");
    QTest::addColumn<int>("stepsRun");
    QTest::addColumn<bool>("languageInFile");
    QTest::addColumn<bool>("quickActionsInFile");
    QTest::addColumn<bool>("marqueeInFile");
    QTest::newRow("shortcut conflict") << QStringLiteral("shortcuts") << 1 << 1 << false << false << false;
    QTest::newRow("watch profile") << QStringLiteral("watch") << 12 << 3 << true << false << false;
    QTest::newRow("collection profile") << QStringLiteral("collection") << 18 << 8 << true << true << false;
}

void TestSettingsSaveSequence::stops()
{
    QFETCH(QString, failAt);
    QFETCH(int, stopStep);
    QFETCH(int, stepsRun);
    QFETCH(bool, languageInFile);
    QFETCH(bool, quickActionsInFile);
    QFETCH(bool, marqueeInFile);
    Recorder recorder;
    recorder.failAt = failAt;
    SettingsFormValues values;
    values.language = QStringLiteral("en");
    int stoppedAt = -1;
    QVERIFY(!SettingsSaveSequence::run(values, recorder.hooks(), &stoppedAt));
    QCOMPARE(stoppedAt, stopStep);
    QCOMPARE(recorder.steps.size(), stepsRun);
    const QByteArray file = settingsFile();
    QCOMPARE(file.contains("\"startup/language\": \"en\""), languageInFile);
    QCOMPARE(file.contains("ui/quickActionVisibility"), quickActionsInFile);
    QCOMPARE(file.contains("ui/marqueeEnabled"), marqueeInFile); // waits in memory for the next save
    if (stopStep == 1)
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("startup/language")));
}

void TestSettingsSaveSequence::storesWhatItIsGiven()
{
    SettingsFormValues values;
    values.restoreLastSession = true;
    values.showHiddenFiles = true;
    values.language = QStringLiteral("en");
    values.panelLayoutMode = PanelLayoutMode::Vertical;
    values.savedWindowSize = true;
    values.directWidth = 1000;
    values.directHeight = 700;
    values.savedWidth = 1600;
    values.savedHeight = 900;
    values.iconTheme = QStringLiteral("custom2");
    values.iconSizes.sidebarIcon = 30;
    values.colorTheme = QStringLiteral("dark");
    values.fontColor = QStringLiteral("#112233");
    values.panelCount = 4;
    values.fontFamily = QStringLiteral("Noto Sans");
    values.fontSize = 13;
    values.dragDropDefaultAction = QStringLiteral("ask");
    values.nameConflictPolicy = QStringLiteral("skip");
    values.deleteConfirmation = false;
    values.pasteToReservation = true;
    values.moveProgressPriority = true;
    values.stallDetectionEnabled = false;
    values.stallWarningSeconds = 300;
    values.forceShutdown = true;
    values.autoShowCrossVolume = false;
    values.defaultPostAction = 4;
    values.defaultConflictPolicy = QStringLiteral(" Rename ");
    values.toolbarVisible = false;
    values.quickActionVisibility = {{QStringLiteral("log"), true}, {QStringLiteral("tools"), true}};
    values.marquee.lineCount = 1;
    QVERIFY(SettingsSaveSequence::run(values, {}));
    QVERIFY(AppSettingsStore::reload());
    const QVariantMap expected{
        {QStringLiteral("startup/restoreLastSession"), true},
        {QStringLiteral("view/showHiddenFiles"), true},
        {QStringLiteral("startup/language"), QStringLiteral("en")},
        {QStringLiteral("ui/panelLayoutMode"), 2},
        {QStringLiteral("startup/windowSizeMode"), QStringLiteral("saved")},
        {QStringLiteral("startup/windowDirectWidth"), 1000},
        {QStringLiteral("startup/windowDirectHeight"), 700},
        {QStringLiteral("startup/windowSavedWidth"), 1600},
        {QStringLiteral("startup/windowSavedHeight"), 900},
        {QStringLiteral("startup/iconTheme"), QStringLiteral("custom2")},
        {QStringLiteral("ui/colorTheme"), QStringLiteral("dark")},
        {QStringLiteral("ui/fontColor"), QStringLiteral("#112233")},
        {QStringLiteral("startup/panelCount"), 4},
        {QStringLiteral("ui/fontFamily"), QStringLiteral("Noto Sans")},
        {QStringLiteral("ui/fontSize"), 13},
        {QStringLiteral("operation/dragDropDefaultAction"), QStringLiteral("ask")},
        {QStringLiteral("operation/nameConflictPolicy"), QStringLiteral("skip")},
        {QStringLiteral("operation/deleteConfirmation"), false},
        {QStringLiteral("operation/pasteToReservation"), true},
        {QStringLiteral("operation/moveProgressPriority"), true},
        {QStringLiteral("transfer/stallDetectionEnabled"), false},
        {QStringLiteral("transfer/stallWarningSeconds"), 300},
        {QStringLiteral("transfer/forceShutdown"), true},
        {QStringLiteral("transfer/autoShowProgressCrossVolume"), false},
        {QStringLiteral("transfer/autoShowProgressLan"), true},
        {QStringLiteral("transfer/defaultPostAction"), QStringLiteral("closeWindow")},
        {QStringLiteral("transfer/defaultConflictPolicy"), QStringLiteral("autoRename")},
        {QStringLiteral("ui/toolbarVisible"), false},
        {QStringLiteral("ui/marqueeLineCount"), 1},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(AppSettingsStore::value(it.key()) == it.value(), qPrintable(it.key()));
    const QVariantMap quick = AppSettingsStore::value(QStringLiteral("ui/quickActionVisibility")).toMap();
    QCOMPARE(quick, (QVariantMap{{QStringLiteral("log"), true}}));
    QCOMPARE(IconSizeSettings::instance()->current().sidebarIcon, 30);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/iconSizes/sidebar/icon")).toInt(), 30);
    IconSizeSettings::instance()->resetToDefaults(true);
}

void TestSettingsSaveSequence::conflictWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("policy");
    QTest::newRow("autoRename") << QStringLiteral("autoRename") << 1;
    QTest::newRow("rename") << QStringLiteral("rename") << 1;
    QTest::newRow("auto_rename padded") << QStringLiteral(" AUTO_RENAME ") << 1;
    QTest::newRow("auto-rename") << QStringLiteral("auto-rename") << 1;
    QTest::newRow("overwrite") << QStringLiteral("Overwrite") << 2;
    QTest::newRow("ask-overwrite is not overwrite") << QStringLiteral("ask-overwrite") << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestSettingsSaveSequence::conflictWords()
{
    QFETCH(QString, word);
    QFETCH(int, policy);
    QCOMPARE(int(SettingsSaveSequence::conflictPolicyFromWord(word)), policy);
}

PELMORA_TEST_MAIN(TestSettingsSaveSequence)
#include "tst_settingssavesequence.moc"
