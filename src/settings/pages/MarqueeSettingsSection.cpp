#include "settings/pages/MarqueeSettingsSection.h"

#include "app/SafeFileDialog.h"
#include "marquee/MarqueeAppearancePreview.h"
#include "marquee/MarqueeBackgrounds.h"
#include "marquee/MarqueeController.h"
#include "marquee/MarqueeSettings.h"
#include "settings/pages/MarqueeColorSwatch.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using SettingsPageHelpers::settingsText;

namespace {
const QString kCustomImage = QStringLiteral("__custom__");

QComboBox *intCombo(QWidget *parent, const QList<QPair<int, const char *>> &items)
{
    auto *combo = new QComboBox(parent);
    for (const auto &item : items)
        combo->addItem(settingsText(item.second), item.first);
    return combo;
}

void selectIntData(QComboBox *combo, int value, int fallbackIndex = 0)
{
    SettingsPageHelpers::selectByData(combo, value, fallbackIndex);
}

int intData(const QComboBox *combo)
{
    return combo ? combo->currentData().toInt() : 0;
}

struct HighlightRow
{
    const char *label;
    const char *title;
};
constexpr HighlightRow kHighlights[] = {
    {QT_TRANSLATE_NOOP("SettingsDialog", "数字・速度・容量を強調する"), QT_TRANSLATE_NOOP("SettingsDialog", "数字の色を選択")},
    {QT_TRANSLATE_NOOP("SettingsDialog", "PC名を強調する"), QT_TRANSLATE_NOOP("SettingsDialog", "PC名の色を選択")},
    {QT_TRANSLATE_NOOP("SettingsDialog", "ファイル名を強調する"), QT_TRANSLATE_NOOP("SettingsDialog", "ファイル名の色を選択")},
    {QT_TRANSLATE_NOOP("SettingsDialog", "フォルダ・保存先を強調する"), QT_TRANSLATE_NOOP("SettingsDialog", "フォルダの色を選択")},
    {QT_TRANSLATE_NOOP("SettingsDialog", "警告・エラーを強調する"), QT_TRANSLATE_NOOP("SettingsDialog", "警告の色を選択")},
};

QList<QColor> defaultHighlightColors()
{
    const MarqueeConfig d;
    return {d.numberColor, d.pcNameColor, d.fileNameColor, d.folderNameColor, d.warningColor};
}
} // namespace

MarqueeSettingsSection::MarqueeSettingsSection(QWidget *parent)
    : QGroupBox(settingsText("電光掲示板"), parent)
{
    m_chooseImage = [this](const QString &start) {
        return SafeFileDialog::getOpenFileName(window(), settingsText("背景画像を選択"), start,
                                               settingsText("画像 (*.png *.jpg *.jpeg *.bmp *.webp);;すべてのファイル (*.*)"));
    };

    auto *form = new QFormLayout(this);
    m_enabled = new QCheckBox(settingsText("最小化時に電光掲示板を表示"), this);
    form->addRow(m_enabled);
    m_alwaysOnTop = new QCheckBox(settingsText("常に手前に表示"), this);
    form->addRow(m_alwaysOnTop);
    m_speed = intCombo(this, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "遅い")},
                              {1, QT_TRANSLATE_NOOP("SettingsDialog", "標準")},
                              {2, QT_TRANSLATE_NOOP("SettingsDialog", "速い")}});
    form->addRow(settingsText("文字が流れる速さ"), m_speed);
    m_test = new QPushButton(settingsText("電光掲示板をテスト表示"), this);
    form->addRow(m_test);

    // 外観
    auto *look = new QGroupBox(settingsText("外観"), this);
    auto *lookForm = new QFormLayout(look);
    m_textMode = intCombo(look, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "ドット文字")},
                                 {1, QT_TRANSLATE_NOOP("SettingsDialog", "通常フォント")}});
    lookForm->addRow(settingsText("表示モード"), m_textMode);
    m_font = new QComboBox(look);
    m_font->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_font->setMinimumContentsLength(12);
    m_font->addItem(settingsText("自動"), QString());
    const QStringList families = QFontDatabase::families();
    for (const QString &family : families)
        m_font->addItem(family, family);
    lookForm->addRow(settingsText("フォント"), m_font);
    m_fontScale = new QSpinBox(look);
    m_fontScale->setRange(90, 200);
    m_fontScale->setSuffix(QStringLiteral(" %"));
    lookForm->addRow(settingsText("文字サイズ"), m_fontScale);
    m_textSwatch = makeMarqueeColorSwatch(look);
    m_textColorButton = new QPushButton(settingsText("選択..."), look);
    lookForm->addRow(settingsText("文字色"), makeMarqueeColorRow(m_textSwatch, m_textColorButton));
    m_backgroundMode = intCombo(look, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "単色")},
                                       {1, QT_TRANSLATE_NOOP("SettingsDialog", "透明")},
                                       {2, QT_TRANSLATE_NOOP("SettingsDialog", "画像")}});
    lookForm->addRow(settingsText("背景モード"), m_backgroundMode);
    m_backgroundSwatch = makeMarqueeColorSwatch(look);
    m_backgroundColorButton = new QPushButton(settingsText("選択..."), look);
    lookForm->addRow(settingsText("背景色"), makeMarqueeColorRow(m_backgroundSwatch, m_backgroundColorButton));

    auto *imageBox = new QWidget(look);
    auto *imageLayout = new QVBoxLayout(imageBox);
    imageLayout->setContentsMargins(0, 0, 0, 0);
    auto *imageLine = new QHBoxLayout();
    m_image = new QComboBox(imageBox);
    const QStringList ids = marqueeBuiltInBackgroundIds();
    for (const QString &id : ids)
        m_image->addItem(marqueeBuiltInBackgroundComboLabel(id), id);
    m_image->insertSeparator(m_image->count());
    m_image->addItem(settingsText("ユーザー画像..."), kCustomImage);
    m_browse = new QPushButton(settingsText("参照..."), imageBox);
    imageLine->addWidget(m_image, 1);
    imageLine->addWidget(m_browse);
    imageLayout->addLayout(imageLine);
    m_imageLabel = new QLabel(settingsText("未選択"), imageBox);
    m_imageLabel->setProperty("role", QStringLiteral("secondary"));
    imageLayout->addWidget(m_imageLabel);
    lookForm->addRow(settingsText("背景画像"), imageBox);
    m_imageFit = intCombo(look, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "ストレッチ")},
                                 {1, QT_TRANSLATE_NOOP("SettingsDialog", "中央")},
                                 {2, QT_TRANSLATE_NOOP("SettingsDialog", "収める")},
                                 {3, QT_TRANSLATE_NOOP("SettingsDialog", "タイル")}});
    lookForm->addRow(settingsText("画像の表示方法"), m_imageFit);
    auto *opacityLine = new QWidget(look);
    auto *opacityLayout = new QHBoxLayout(opacityLine);
    opacityLayout->setContentsMargins(0, 0, 0, 0);
    m_opacity = new QSlider(Qt::Horizontal, opacityLine);
    m_opacity->setRange(0, 100);
    m_opacity->setValue(100);
    m_opacityLabel = new QLabel(QStringLiteral("100%"), opacityLine);
    m_opacityLabel->setMinimumWidth(40);
    opacityLayout->addWidget(m_opacity, 1);
    opacityLayout->addWidget(m_opacityLabel);
    lookForm->addRow(settingsText("背景の濃さ"), opacityLine);
    m_border = new QCheckBox(settingsText("枠線を表示する"), look);
    lookForm->addRow(m_border);
    m_borderThickness = new QSpinBox(look);
    m_borderThickness->setRange(1, 10);
    lookForm->addRow(settingsText("枠線の太さ"), m_borderThickness);
    m_borderSwatch = makeMarqueeColorSwatch(look);
    m_borderColorButton = new QPushButton(settingsText("選択..."), look);
    lookForm->addRow(settingsText("枠線の色"), makeMarqueeColorRow(m_borderSwatch, m_borderColorButton));
    m_rounded = new QCheckBox(settingsText("角を丸くする"), look);
    lookForm->addRow(m_rounded);
    m_cornerRadius = new QSpinBox(look);
    m_cornerRadius->setRange(0, 40);
    lookForm->addRow(settingsText("角丸の大きさ"), m_cornerRadius);
    m_defaults = new QPushButton(settingsText("デフォルトに戻す"), look);
    lookForm->addRow(m_defaults);
    m_preview = new MarqueeAppearancePreview(look);
    lookForm->addRow(settingsText("プレビュー"), m_preview);
    lookForm->addRow(SettingsPageHelpers::makeNote(
        settingsText("ドット文字は駅の電光掲示板風です。狭い画面では通常フォントの方が読みやすいことがあります。"), look));
    form->addRow(look);

    // 強調表示
    auto *highlight = new QGroupBox(settingsText("強調表示"), this);
    auto *highlightForm = new QFormLayout(highlight);
    for (const HighlightRow &row : kHighlights) {
        auto *check = new QCheckBox(settingsText(row.label), highlight);
        auto *swatch = makeMarqueeColorSwatch(highlight);
        auto *button = new QPushButton(settingsText("選択..."), highlight);
        highlightForm->addRow(makeMarqueeHighlightRow(check, swatch, button));
        m_highlightChecks.append(check);
        m_highlightSwatches.append(swatch);
        m_highlightButtons.append(button);
    }
    highlightForm->addRow(SettingsPageHelpers::makeNote(
        settingsText("転送速度・件数・PC名・ファイル名など、意味の分かる部分だけ色を変えます。プレビューで確認できます。"), highlight));
    form->addRow(highlight);

    // サイズ
    auto *size = new QGroupBox(settingsText("サイズ"), this);
    auto *sizeForm = new QFormLayout(size);
    m_heightMode = intCombo(size, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "自動")},
                                   {1, QT_TRANSLATE_NOOP("SettingsDialog", "手動")}});
    sizeForm->addRow(settingsText("高さモード"), m_heightMode);
    m_lineCount = intCombo(size, {{1, QT_TRANSLATE_NOOP("SettingsDialog", "1行")},
                                  {2, QT_TRANSLATE_NOOP("SettingsDialog", "2行")},
                                  {3, QT_TRANSLATE_NOOP("SettingsDialog", "3行")}});
    sizeForm->addRow(settingsText("行数"), m_lineCount);
    auto *widthLine = new QWidget(size);
    auto *widthLayout = new QHBoxLayout(widthLine);
    widthLayout->setContentsMargins(0, 0, 0, 0);
    m_width = intCombo(widthLine, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "小")},
                                   {1, QT_TRANSLATE_NOOP("SettingsDialog", "標準")},
                                   {2, QT_TRANSLATE_NOOP("SettingsDialog", "大")},
                                   {3, QT_TRANSLATE_NOOP("SettingsDialog", "カスタム")}});
    m_customWidth = new QSpinBox(widthLine);
    m_customWidth->setRange(300, 1600);
    m_customWidth->setSuffix(QStringLiteral(" px"));
    widthLayout->addWidget(m_width, 1);
    widthLayout->addWidget(m_customWidth);
    sizeForm->addRow(settingsText("横幅"), widthLine);
    m_saveGeometry = new QCheckBox(settingsText("位置・サイズを保存"), size);
    sizeForm->addRow(m_saveGeometry);
    form->addRow(size);

    // 配置
    auto *placement = new QGroupBox(settingsText("配置"), this);
    auto *placementForm = new QFormLayout(placement);
    m_placement = intCombo(placement, {{0, QT_TRANSLATE_NOOP("SettingsDialog", "下中央")},
                                       {1, QT_TRANSLATE_NOOP("SettingsDialog", "画面中央")},
                                       {2, QT_TRANSLATE_NOOP("SettingsDialog", "上中央")},
                                       {3, QT_TRANSLATE_NOOP("SettingsDialog", "左中央")},
                                       {4, QT_TRANSLATE_NOOP("SettingsDialog", "右中央")},
                                       {5, QT_TRANSLATE_NOOP("SettingsDialog", "左上")},
                                       {6, QT_TRANSLATE_NOOP("SettingsDialog", "右上")},
                                       {7, QT_TRANSLATE_NOOP("SettingsDialog", "左下")},
                                       {8, QT_TRANSLATE_NOOP("SettingsDialog", "右下")},
                                       {9, QT_TRANSLATE_NOOP("SettingsDialog", "左半分")},
                                       {10, QT_TRANSLATE_NOOP("SettingsDialog", "右半分")},
                                       {11, QT_TRANSLATE_NOOP("SettingsDialog", "上半分")},
                                       {12, QT_TRANSLATE_NOOP("SettingsDialog", "下半分")},
                                       {13, QT_TRANSLATE_NOOP("SettingsDialog", "上1/3")},
                                       {14, QT_TRANSLATE_NOOP("SettingsDialog", "下1/3")}});
    placementForm->addRow(settingsText("位置合わせ"), m_placement);
    auto *placementButtons = new QWidget(placement);
    auto *placementLayout = new QHBoxLayout(placementButtons);
    placementLayout->setContentsMargins(0, 0, 0, 0);
    m_applyPlacement = new QPushButton(settingsText("位置を適用"), placementButtons);
    m_resetGeometry = new QPushButton(settingsText("位置とサイズを初期状態に戻す"), placementButtons);
    placementLayout->addWidget(m_applyPlacement);
    placementLayout->addWidget(m_resetGeometry);
    placementLayout->addStretch(1);
    placementForm->addRow(placementButtons);
    form->addRow(placement);

    form->addRow(SettingsPageHelpers::makeNote(
        settingsText("掲示板はドラッグして移動できます。端をドラッグするとサイズを変更できます。クリックすると Pelmora へ戻ります。"), this));
}

void MarqueeSettingsSection::load()
{
    const MarqueeConfig config = MarqueeSettings::load();
    m_enabled->setChecked(config.enabled);
    selectIntData(m_lineCount, config.lineCount, 1);
    selectIntData(m_speed, config.scrollSpeed, 1);
    selectIntData(m_width, config.widthPreset, 1);
    m_customWidth->setValue(config.customWidth);
    m_alwaysOnTop->setChecked(config.alwaysOnTop);
    m_saveGeometry->setChecked(config.saveGeometry);
    applyMarqueeAppearanceToUi(config);
    selectIntData(m_textMode, config.textMode);
    selectIntData(m_heightMode, config.heightMode);

    updateBoardDependentControls(config.enabled);
    updateMarqueeControlStates();
    connectHandlers();
    refreshMarqueePreview();
}

void MarqueeSettingsSection::connectHandlers()
{
    if (m_connected)
        return;
    m_connected = true;
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool checked) {
        updateBoardDependentControls(checked);
        updateMarqueeControlStates();
    });
    connect(m_width, &QComboBox::currentIndexChanged, this, &MarqueeSettingsSection::updateCustomWidthEnabled);
    const auto statesAndPreview = [this] {
        updateMarqueeControlStates();
        refreshMarqueePreview();
    };
    for (QCheckBox *check : QList<QCheckBox *>{m_border, m_rounded} + m_highlightChecks)
        connect(check, &QCheckBox::toggled, this, statesAndPreview);
    connect(m_textMode, &QComboBox::currentIndexChanged, this, statesAndPreview);
    connect(m_backgroundMode, &QComboBox::currentIndexChanged, this, statesAndPreview);
    for (QComboBox *combo : {m_font, m_imageFit, m_speed, m_heightMode, m_lineCount})
        connect(combo, &QComboBox::currentIndexChanged, this, &MarqueeSettingsSection::refreshMarqueePreview);
    for (QSpinBox *spin : {m_borderThickness, m_cornerRadius, m_fontScale})
        connect(spin, &QSpinBox::valueChanged, this, &MarqueeSettingsSection::refreshMarqueePreview);
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        m_opacityLabel->setText(QStringLiteral("%1%").arg(value));
        refreshMarqueePreview();
    });
    connect(m_textColorButton, &QPushButton::clicked, this, [this] { chooseColor(m_textSwatch, settingsText("文字色を選択")); });
    connect(m_backgroundColorButton, &QPushButton::clicked, this,
            [this] { chooseColor(m_backgroundSwatch, settingsText("背景色を選択")); });
    connect(m_borderColorButton, &QPushButton::clicked, this, [this] { chooseColor(m_borderSwatch, settingsText("枠線の色を選択")); });
    for (int i = 0; i < m_highlightButtons.size(); ++i) {
        QLabel *swatch = m_highlightSwatches.at(i);
        const char *title = kHighlights[i].title;
        connect(m_highlightButtons.at(i), &QPushButton::clicked, this, [this, swatch, title] { chooseColor(swatch, settingsText(title)); });
    }
    connect(m_browse, &QPushButton::clicked, this, &MarqueeSettingsSection::chooseUserImage);
    connect(m_image, &QComboBox::currentIndexChanged, this, &MarqueeSettingsSection::onImageSelected);
    connect(m_defaults, &QPushButton::clicked, this, &MarqueeSettingsSection::restoreDefaults);
    connect(m_applyPlacement, &QPushButton::clicked, this, &MarqueeSettingsSection::applyPlacement);
    connect(m_resetGeometry, &QPushButton::clicked, this, &MarqueeSettingsSection::resetGeometry);
    connect(m_test, &QPushButton::clicked, this, &MarqueeSettingsSection::showTestDisplay);
}

void MarqueeSettingsSection::updateBoardDependentControls(bool enabled)
{
    for (QWidget *widget : QList<QWidget *>{m_lineCount, m_speed, m_width, m_alwaysOnTop, m_saveGeometry, m_resetGeometry})
        widget->setEnabled(enabled);
    updateCustomWidthEnabled();
}

void MarqueeSettingsSection::updateCustomWidthEnabled()
{
    m_customWidth->setEnabled(m_enabled->isChecked() && intData(m_width) == 3);
}

void MarqueeSettingsSection::applyMarqueeAppearanceToUi(const MarqueeConfig &config)
{
    const MarqueeConfig d;
    selectIntData(m_textMode, config.textMode);
    int fontIndex = m_font->findData(config.fontFamily);
    if (fontIndex < 0 && !config.fontFamily.isEmpty())
        fontIndex = m_font->findText(config.fontFamily, Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_font->setCurrentIndex(std::max(fontIndex, 0));
    m_border->setChecked(config.showBorder);
    m_borderThickness->setValue(std::clamp(config.borderThickness, 1, 10));
    setMarqueeColorSwatch(m_borderSwatch, config.borderColor.isValid() ? config.borderColor : d.borderColor);
    m_rounded->setChecked(config.roundedCorners);
    m_cornerRadius->setValue(std::clamp(config.cornerRadius, 0, 40));
    const int minimumScale = config.textMode == 1 ? 50 : 90;
    m_fontScale->setRange(minimumScale, 200);
    m_fontScale->setValue(std::clamp(config.fontScalePercent, minimumScale, 200));
    setMarqueeColorSwatch(m_textSwatch, config.textColor.isValid() ? config.textColor : d.textColor);
    setMarqueeColorSwatch(m_backgroundSwatch, config.backgroundColor.isValid() ? config.backgroundColor : d.backgroundColor);
    selectIntData(m_backgroundMode, config.backgroundMode);
    m_userImagePath = config.backgroundImagePath;
    showUserImagePath();
    {
        const QSignalBlocker block(m_image);
        int index = -1;
        if (config.backgroundSource == 1)
            index = m_image->findData(config.builtInBackgroundId);
        if (index < 0)
            index = m_image->findData(kCustomImage);
        m_image->setCurrentIndex(std::max(index, 0));
    }
    selectIntData(m_imageFit, config.imageFit);
    m_opacity->setValue(std::clamp(config.backgroundOpacityPercent, 0, 100));
    m_opacityLabel->setText(QStringLiteral("%1%").arg(m_opacity->value()));
    const bool flags[] = {config.highlightNumbers, config.highlightPcNames, config.highlightFileNames,
                          config.highlightFolderNames, config.highlightWarnings};
    const QColor colors[] = {config.numberColor, config.pcNameColor, config.fileNameColor, config.folderNameColor,
                             config.warningColor};
    const QList<QColor> defaults = defaultHighlightColors();
    for (int i = 0; i < m_highlightChecks.size(); ++i) {
        m_highlightChecks.at(i)->setChecked(flags[i]);
        setMarqueeColorSwatch(m_highlightSwatches.at(i), colors[i].isValid() ? colors[i] : defaults.at(i));
    }
    selectIntData(m_heightMode, config.heightMode);
}

MarqueeConfig MarqueeSettingsSection::marqueeConfigFromUi() const
{
    const MarqueeConfig d;
    MarqueeConfig c = MarqueeSettings::load();
    c.enabled = m_enabled->isChecked();
    c.alwaysOnTop = m_alwaysOnTop->isChecked();
    c.saveGeometry = m_saveGeometry->isChecked();
    c.showBorder = m_border->isChecked();
    c.roundedCorners = m_rounded->isChecked();
    c.highlightNumbers = m_highlightChecks.at(0)->isChecked();
    c.highlightPcNames = m_highlightChecks.at(1)->isChecked();
    c.highlightFileNames = m_highlightChecks.at(2)->isChecked();
    c.highlightFolderNames = m_highlightChecks.at(3)->isChecked();
    c.highlightWarnings = m_highlightChecks.at(4)->isChecked();

    c.lineCount = intData(m_lineCount);
    const int speed = intData(m_speed);
    c.scrollSpeed = speed < 1 ? 0 : (speed == 1 ? 1 : 2);
    const int width = intData(m_width);
    c.widthPreset = width < 1 ? 0 : (width > 2 ? 3 : width);
    c.customWidth = m_customWidth->value();

    c.borderThickness = std::clamp(m_borderThickness->value(), 0, 10);
    c.cornerRadius = std::clamp(m_cornerRadius->value(), 0, 40);
    c.borderColor = marqueeColorFromSwatch(m_borderSwatch, d.borderColor);
    c.textColor = marqueeColorFromSwatch(m_textSwatch, d.textColor);
    c.backgroundColor = marqueeColorFromSwatch(m_backgroundSwatch, d.backgroundColor);

    c.textMode = intData(m_textMode) == 1 ? 1 : 0;
    c.fontFamily = m_font->currentData().toString();
    c.heightMode = intData(m_heightMode) == 1 ? 1 : 0;
    const int mode = intData(m_backgroundMode);
    c.backgroundMode = mode == 1 ? 1 : (mode < 1 ? 0 : 2);
    c.backgroundImagePath = m_userImagePath;
    const QString image = m_image->currentData().toString();
    if (marqueeIsBuiltInBackgroundId(image)) {
        c.backgroundSource = 1;
        c.builtInBackgroundId = image;
    } else {
        c.backgroundSource = 0;
        c.builtInBackgroundId.clear();
    }
    marqueeNormalizeBackgroundSelection(&c);
    const int fit = intData(m_imageFit);
    c.imageFit = fit < 1 ? 0 : (fit > 2 ? 3 : fit);
    c.backgroundOpacityPercent = std::clamp(m_opacity->value(), 0, 100);

    const QList<QColor> defaults = defaultHighlightColors();
    QColor *targets[] = {&c.numberColor, &c.pcNameColor, &c.fileNameColor, &c.folderNameColor, &c.warningColor};
    for (int i = 0; i < 5; ++i) {
        QColor color = marqueeColorFromSwatch(m_highlightSwatches.at(i), defaults.at(i));
        if (!color.isValid())
            color = defaults.at(i);
        color.setAlpha(255);
        *targets[i] = color;
    }
    c.fontScalePercent = std::clamp(m_fontScale->value(), c.textMode == 1 ? 50 : 90, 200);
    return c;
}

void MarqueeSettingsSection::refreshMarqueePreview()
{
    if (m_preview)
        m_preview->setConfig(marqueeConfigFromUi());
}

void MarqueeSettingsSection::updateMarqueeControlStates()
{
    const bool e = m_enabled->isChecked();
    const int mode = m_backgroundMode ? intData(m_backgroundMode) : 0;
    for (QWidget *widget : QList<QWidget *>{m_textMode, m_font, m_border, m_rounded, m_fontScale, m_textColorButton,
                                            m_backgroundMode, m_defaults, m_heightMode, m_placement, m_applyPlacement})
        widget->setEnabled(e);
    for (QCheckBox *check : std::as_const(m_highlightChecks))
        check->setEnabled(e);
    m_borderThickness->setEnabled(e && m_border->isChecked());
    m_borderColorButton->setEnabled(e && m_border->isChecked());
    m_cornerRadius->setEnabled(e && m_rounded->isChecked());
    m_backgroundColorButton->setEnabled(e && mode == 0);
    for (QWidget *widget : QList<QWidget *>{m_image, m_browse, m_imageFit})
        widget->setEnabled(e && mode == 2);
    m_opacity->setEnabled(e && mode != 1);
    m_opacityLabel->setEnabled(e && mode != 1);
    for (int i = 0; i < m_highlightButtons.size(); ++i)
        m_highlightButtons.at(i)->setEnabled(e && m_highlightChecks.at(i)->isChecked());

    const int minimum = intData(m_textMode) == 1 ? 50 : 90;
    m_fontScale->setRange(minimum, 200); // raises a value below the new minimum
}

void MarqueeSettingsSection::chooseColor(QLabel *swatch, const QString &title)
{
    const QColor start = marqueeColorFromSwatch(swatch, QColor(Qt::white));
    const QColor chosen = QColorDialog::getColor(start, window(), title);
    if (!chosen.isValid())
        return;
    setMarqueeColorSwatch(swatch, chosen);
    refreshMarqueePreview();
}

void MarqueeSettingsSection::showUserImagePath()
{
    if (m_userImagePath.isEmpty()) {
        m_imageLabel->setText(settingsText("未選択"));
        m_imageLabel->setToolTip(QString());
    } else {
        m_imageLabel->setText(QFileInfo(m_userImagePath).fileName());
        m_imageLabel->setToolTip(m_userImagePath);
    }
}

void MarqueeSettingsSection::chooseUserImage()
{
    const QString path = m_chooseImage ? m_chooseImage(m_userImagePath) : QString();
    if (path.isEmpty())
        return;
    m_userImagePath = path;
    showUserImagePath();
    {
        const QSignalBlocker block(m_image);
        const int index = m_image->findData(kCustomImage);
        if (index >= 0)
            m_image->setCurrentIndex(index);
    }
    refreshMarqueePreview();
}

void MarqueeSettingsSection::onImageSelected()
{
    const QString data = m_image->currentData().toString();
    if (data == kCustomImage) {
        if (!m_userImagePath.isEmpty())
            refreshMarqueePreview();
        else
            chooseUserImage();
        return;
    }
    if (marqueeIsBuiltInBackgroundId(data))
        refreshMarqueePreview();
}

void MarqueeSettingsSection::restoreDefaults()
{
    applyMarqueeAppearanceToUi(MarqueeConfig());
    refreshMarqueePreview();
}

void MarqueeSettingsSection::resetGeometry()
{
    selectIntData(m_width, 1, 1);
    m_customWidth->setValue(800);
    selectIntData(m_heightMode, 0);
    selectIntData(m_placement, 0);
    MarqueeController::instance()->resetGeometry();
}

void MarqueeSettingsSection::applyPlacement()
{
    MarqueeController::instance()->applyPlacement(std::clamp(intData(m_placement), 0, 14));
}

void MarqueeSettingsSection::showTestDisplay()
{
    MarqueeController::instance()->showTestPreview(marqueeConfigFromUi());
}
