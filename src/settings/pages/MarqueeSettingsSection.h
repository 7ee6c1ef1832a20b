#pragma once

#include "marquee/MarqueeConfig.h"

#include <QGroupBox>

#include <functional>

class MarqueeAppearancePreview;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;

// The group "電光掲示板" of the display page: whether the board is used, its
// lines, speed, size and placement, its look and the colour highlighting, with
// a live preview. It stores nothing itself: the dialog's save step stores
// marqueeConfigFromUi(). The test display, the placement and the geometry
// reset act on the running board at once.
class MarqueeSettingsSection : public QGroupBox
{
    Q_OBJECT
public:
    explicit MarqueeSettingsSection(QWidget *parent = nullptr);

    // Fills the controls from the stored configuration, sets the enabling and
    // connects the handlers (once, after the dialog's pages exist).
    void load();

    void applyMarqueeAppearanceToUi(const MarqueeConfig &config);
    MarqueeConfig marqueeConfigFromUi() const;
    void refreshMarqueePreview();
    void updateMarqueeControlStates();

    void restoreDefaults();
    void resetGeometry();
    void applyPlacement();
    void showTestDisplay();

    // The user-image picker; replaceable so tests need no modal dialog.
    using ImageChooser = std::function<QString(const QString &startPath)>;
    void setImageChooser(ImageChooser chooser) { m_chooseImage = std::move(chooser); }

    QString userImagePath() const { return m_userImagePath; }

    // The controls, for the dialog and tests.
    QCheckBox *enabledCheck() const { return m_enabled; }
    QCheckBox *alwaysOnTopCheck() const { return m_alwaysOnTop; }
    QComboBox *speedCombo() const { return m_speed; }
    QPushButton *testButton() const { return m_test; }
    QComboBox *textModeCombo() const { return m_textMode; }
    QComboBox *fontCombo() const { return m_font; }
    QSpinBox *fontScaleSpin() const { return m_fontScale; }
    QComboBox *backgroundModeCombo() const { return m_backgroundMode; }
    QComboBox *imageCombo() const { return m_image; }
    QPushButton *browseButton() const { return m_browse; }
    QLabel *imageLabel() const { return m_imageLabel; }
    QComboBox *imageFitCombo() const { return m_imageFit; }
    QSlider *opacitySlider() const { return m_opacity; }
    QLabel *opacityLabel() const { return m_opacityLabel; }
    QCheckBox *borderCheck() const { return m_border; }
    QSpinBox *borderThicknessSpin() const { return m_borderThickness; }
    QCheckBox *roundedCheck() const { return m_rounded; }
    QSpinBox *cornerRadiusSpin() const { return m_cornerRadius; }
    QPushButton *defaultsButton() const { return m_defaults; }
    MarqueeAppearancePreview *preview() const { return m_preview; }
    QComboBox *heightModeCombo() const { return m_heightMode; }
    QComboBox *lineCountCombo() const { return m_lineCount; }
    QComboBox *widthCombo() const { return m_width; }
    QSpinBox *customWidthSpin() const { return m_customWidth; }
    QCheckBox *saveGeometryCheck() const { return m_saveGeometry; }
    QComboBox *placementCombo() const { return m_placement; }
    QPushButton *applyPlacementButton() const { return m_applyPlacement; }
    QPushButton *resetGeometryButton() const { return m_resetGeometry; }
    QLabel *textSwatch() const { return m_textSwatch; }
    QLabel *backgroundSwatch() const { return m_backgroundSwatch; }
    QLabel *borderSwatch() const { return m_borderSwatch; }
    QPushButton *textColorButton() const { return m_textColorButton; }
    QPushButton *backgroundColorButton() const { return m_backgroundColorButton; }
    QPushButton *borderColorButton() const { return m_borderColorButton; }
    QList<QCheckBox *> highlightChecks() const { return m_highlightChecks; }
    QList<QLabel *> highlightSwatches() const { return m_highlightSwatches; }
    QList<QPushButton *> highlightButtons() const { return m_highlightButtons; }

private:
    void updateBoardDependentControls(bool enabled);
    void updateCustomWidthEnabled();
    void chooseColor(QLabel *swatch, const QString &title);
    void chooseUserImage();
    void onImageSelected();
    void showUserImagePath();
    void connectHandlers();

    QCheckBox *m_enabled = nullptr;
    QCheckBox *m_alwaysOnTop = nullptr;
    QComboBox *m_speed = nullptr;
    QPushButton *m_test = nullptr;
    QComboBox *m_textMode = nullptr;
    QComboBox *m_font = nullptr;
    QSpinBox *m_fontScale = nullptr;
    QLabel *m_textSwatch = nullptr;
    QPushButton *m_textColorButton = nullptr;
    QComboBox *m_backgroundMode = nullptr;
    QLabel *m_backgroundSwatch = nullptr;
    QPushButton *m_backgroundColorButton = nullptr;
    QComboBox *m_image = nullptr;
    QPushButton *m_browse = nullptr;
    QLabel *m_imageLabel = nullptr;
    QComboBox *m_imageFit = nullptr;
    QSlider *m_opacity = nullptr;
    QLabel *m_opacityLabel = nullptr;
    QCheckBox *m_border = nullptr;
    QSpinBox *m_borderThickness = nullptr;
    QLabel *m_borderSwatch = nullptr;
    QPushButton *m_borderColorButton = nullptr;
    QCheckBox *m_rounded = nullptr;
    QSpinBox *m_cornerRadius = nullptr;
    QPushButton *m_defaults = nullptr;
    MarqueeAppearancePreview *m_preview = nullptr;
    QList<QCheckBox *> m_highlightChecks;
    QList<QLabel *> m_highlightSwatches;
    QList<QPushButton *> m_highlightButtons;
    QComboBox *m_heightMode = nullptr;
    QComboBox *m_lineCount = nullptr;
    QComboBox *m_width = nullptr;
    QSpinBox *m_customWidth = nullptr;
    QCheckBox *m_saveGeometry = nullptr;
    QComboBox *m_placement = nullptr;
    QPushButton *m_applyPlacement = nullptr;
    QPushButton *m_resetGeometry = nullptr;

    QString m_userImagePath;
    ImageChooser m_chooseImage;
    bool m_connected = false;
};
