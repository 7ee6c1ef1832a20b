#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "marquee/MarqueeAppearancePreview.h"
#include "marquee/MarqueeSettings.h"
#include "settings/SettingsDialog.h"
#include "settings/pages/MarqueeColorSwatch.h"
#include "settings/pages/MarqueeSettingsSection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

// The marquee section of the settings dialog's display page, driven through
// the real dialog.
class TestMarqueeSettingsSection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void marqueeRoundTripThroughControls();
    void marqueeEnablingByBoardSwitch();
    void marqueeEnablingByBackgroundMode_data();
    void marqueeEnablingByBackgroundMode();
    void marqueeFontRangeFollowsTextMode();
    void marqueeRestoreDefaultsKeepsBoardChoices();
    void marqueeUserImageChoice();
    void marqueePreviewRedrawsOnlyOnVisibleChange();
};

void TestMarqueeSettingsSection::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("marqueesection"));
    AppSettingsStore::reload();
}

void TestMarqueeSettingsSection::marqueeRoundTripThroughControls()
{
    MarqueeConfig config;
    config.enabled = true;
    config.lineCount = 1;
    config.scrollSpeed = 2;
    config.alwaysOnTop = false;
    config.widthPreset = 3;
    config.customWidth = 950;
    config.saveGeometry = false;
    config.edge = 1;
    config.hasSavedGeometry = true;
    config.posX = 12;
    config.posY = 34;
    config.width = 950;
    config.height = 70;
    config.screenName = QStringLiteral("HDMI-2");
    config.showBorder = true;
    config.borderThickness = 6;
    config.roundedCorners = false;
    config.cornerRadius = 7;
    config.textMode = 1;
    config.fontScalePercent = 60;
    config.textColor = QColor(10, 20, 30);
    config.backgroundColor = QColor(40, 50, 60);
    config.borderColor = QColor(70, 80, 90);
    config.heightMode = 1;
    config.backgroundMode = 2;
    config.backgroundSource = 1;
    config.builtInBackgroundId = QStringLiteral("city_night");
    config.backgroundImagePath = QStringLiteral("/pictures/own.png");
    config.imageFit = 3;
    config.backgroundOpacityPercent = 45;
    config.highlightNumbers = false;
    config.numberColor = QColor(1, 1, 1);
    config.highlightFolderNames = true;
    config.folderNameColor = QColor(2, 2, 2);
    config.warningColor = QColor(3, 3, 3);
    MarqueeSettings::save(config);

    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    QCOMPARE(section->imageCombo()->currentData().toString(), QStringLiteral("city_night"));
    QCOMPARE(section->imageLabel()->text(), QStringLiteral("own.png"));
    QCOMPARE(section->fontScaleSpin()->minimum(), 50);
    QVERIFY(section->marqueeConfigFromUi() == config);
    QVERIFY(dialog.saveAllSettings());
    QVERIFY(AppSettingsStore::reload());
    QVERIFY(MarqueeSettings::load() == config);
}

void TestMarqueeSettingsSection::marqueeEnablingByBoardSwitch()
{
    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    QVERIFY(section->enabledCheck()->isChecked());
    QVERIFY(!section->customWidthSpin()->isEnabled()); // "標準"
    section->widthCombo()->setCurrentIndex(section->widthCombo()->findData(3));
    QVERIFY(section->customWidthSpin()->isEnabled());
    const int redraws = section->preview()->redrawRequests();
    section->enabledCheck()->setChecked(false);
    QCOMPARE(section->preview()->redrawRequests(), redraws);
    for (QWidget *w : QList<QWidget *>{section->lineCountCombo(), section->speedCombo(), section->widthCombo(),
                                      section->customWidthSpin(), section->alwaysOnTopCheck(), section->saveGeometryCheck(),
                                      section->resetGeometryButton(), section->textModeCombo(), section->fontCombo(),
                                      section->borderCheck(), section->roundedCheck(), section->fontScaleSpin(),
                                      section->textColorButton(), section->backgroundModeCombo(), section->defaultsButton(),
                                      section->heightModeCombo(), section->placementCombo(), section->applyPlacementButton(),
                                      section->backgroundColorButton(), section->opacitySlider(), section->cornerRadiusSpin()})
        QVERIFY2(!w->isEnabled(), w->metaObject()->className());
    for (QCheckBox *check : section->highlightChecks())
        QVERIFY(!check->isEnabled());
    for (QPushButton *button : section->highlightButtons())
        QVERIFY(!button->isEnabled());
    QVERIFY(section->testButton()->isEnabled());
    section->enabledCheck()->setChecked(true);
    QVERIFY(section->customWidthSpin()->isEnabled());
    QVERIFY(!section->borderThicknessSpin()->isEnabled()); // border off by default
    section->borderCheck()->setChecked(true);
    QVERIFY(section->borderThicknessSpin()->isEnabled());
    QVERIFY(section->borderColorButton()->isEnabled());
    QVERIFY(!section->highlightButtons().at(3)->isEnabled()); // folders off by default
    section->highlightChecks().at(3)->setChecked(true);
    QVERIFY(section->highlightButtons().at(3)->isEnabled());
}

void TestMarqueeSettingsSection::marqueeEnablingByBackgroundMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("colourButton");
    QTest::addColumn<bool>("imageControls");
    QTest::addColumn<bool>("opacity");
    QTest::newRow("solid") << 0 << true << false << true;
    QTest::newRow("transparent") << 1 << false << false << false;
    QTest::newRow("image") << 2 << false << true << true;
}

void TestMarqueeSettingsSection::marqueeEnablingByBackgroundMode()
{
    QFETCH(int, mode);
    QFETCH(bool, colourButton);
    QFETCH(bool, imageControls);
    QFETCH(bool, opacity);
    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    section->backgroundModeCombo()->setCurrentIndex(section->backgroundModeCombo()->findData(mode));
    QCOMPARE(section->backgroundColorButton()->isEnabled(), colourButton);
    QCOMPARE(section->imageCombo()->isEnabled(), imageControls);
    QCOMPARE(section->browseButton()->isEnabled(), imageControls);
    QCOMPARE(section->imageFitCombo()->isEnabled(), imageControls);
    QCOMPARE(section->opacitySlider()->isEnabled(), opacity);
    QCOMPARE(section->opacityLabel()->isEnabled(), opacity);
    QCOMPARE(section->marqueeConfigFromUi().backgroundMode, mode);
}

void TestMarqueeSettingsSection::marqueeFontRangeFollowsTextMode()
{
    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    section->textModeCombo()->setCurrentIndex(section->textModeCombo()->findData(1));
    QCOMPARE(section->fontScaleSpin()->minimum(), 50);
    section->fontScaleSpin()->setValue(55);
    QCOMPARE(section->marqueeConfigFromUi().fontScalePercent, 55);
    section->textModeCombo()->setCurrentIndex(section->textModeCombo()->findData(0));
    QCOMPARE(section->fontScaleSpin()->value(), 90);
    QCOMPARE(section->marqueeConfigFromUi().fontScalePercent, 90);
}

void TestMarqueeSettingsSection::marqueeRestoreDefaultsKeepsBoardChoices()
{
    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    section->speedCombo()->setCurrentIndex(2);
    section->lineCountCombo()->setCurrentIndex(2);
    section->highlightChecks().at(3)->setChecked(true);
    section->borderCheck()->setChecked(true);
    setMarqueeColorSwatch(section->textSwatch(), QColor(1, 2, 3));
    section->defaultsButton()->click();
    QCOMPARE(section->speedCombo()->currentData().toInt(), 2);
    QCOMPARE(section->lineCountCombo()->currentData().toInt(), 3);
    QVERIFY(!section->highlightChecks().at(3)->isChecked());
    QVERIFY(!section->borderCheck()->isChecked());
    QCOMPARE(marqueeColorFromSwatch(section->textSwatch(), QColor()), QColor(200, 255, 80));
    QCOMPARE(section->imageCombo()->currentData().toString(), QStringLiteral("__custom__"));
    QCOMPARE(section->imageLabel()->text(), QStringLiteral("未選択"));

    section->placementCombo()->setCurrentIndex(5);
    section->widthCombo()->setCurrentIndex(3);
    section->resetGeometryButton()->click();
    QCOMPARE(section->widthCombo()->currentData().toInt(), 1);
    QCOMPARE(section->customWidthSpin()->value(), 800);
    QCOMPARE(section->placementCombo()->currentData().toInt(), 0);
    QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/marqueeHasSavedGeometry")).toBool(), false);
}

void TestMarqueeSettingsSection::marqueeUserImageChoice()
{
    SettingsDialog dialog;
    MarqueeSettingsSection *section = dialog.marqueeSection();
    int asked = 0;
    QString answer;
    section->setImageChooser([&](const QString &) {
        ++asked;
        return answer;
    });
    section->backgroundModeCombo()->setCurrentIndex(2);
    section->imageCombo()->setCurrentIndex(section->imageCombo()->findData(QStringLiteral("mountain_sunset")));
    QCOMPARE(asked, 0);
    QCOMPARE(section->marqueeConfigFromUi().backgroundSource, 1);
    // No image known: choosing "ユーザー画像..." asks at once; cancelling keeps the choice.
    section->imageCombo()->setCurrentIndex(section->imageCombo()->findData(QStringLiteral("__custom__")));
    QCOMPARE(asked, 1);
    QCOMPARE(section->marqueeConfigFromUi().backgroundSource, 0);
    QVERIFY(section->marqueeConfigFromUi().backgroundImagePath.isEmpty());
    answer = QStringLiteral("/pictures/board.png");
    section->browseButton()->click();
    QCOMPARE(asked, 2);
    QCOMPARE(section->imageLabel()->text(), QStringLiteral("board.png"));
    QCOMPARE(section->imageLabel()->toolTip(), answer);
    section->imageCombo()->setCurrentIndex(0);
    section->imageCombo()->setCurrentIndex(section->imageCombo()->findData(QStringLiteral("__custom__")));
    QCOMPARE(asked, 2); // a known image is not asked for again
    QCOMPARE(section->marqueeConfigFromUi().backgroundImagePath, answer);
}

void TestMarqueeSettingsSection::marqueePreviewRedrawsOnlyOnVisibleChange()
{
    MarqueeAppearancePreview preview;
    MarqueeConfig config;
    preview.setConfig(config);
    const int first = preview.redrawRequests();
    config.lineCount = 3; // not drawn by the sample
    config.alwaysOnTop = false;
    preview.setConfig(config);
    QCOMPARE(preview.redrawRequests(), first);
    config.warningColor = QColor(1, 2, 3);
    preview.setConfig(config);
    QCOMPARE(preview.redrawRequests(), first + 1);
    preview.resize(360, 84);
    preview.rebuild();
    QVERIFY(!preview.lineSlot(0).pixmap.isNull());
    QVERIFY(!preview.lineSlot(1).pixmap.isNull());
}

PELMORA_TEST_MAIN(TestMarqueeSettingsSection)
#include "tst_marqueesettingssection.moc"
