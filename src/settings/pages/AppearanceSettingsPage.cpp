#include "settings/pages/AppearanceSettingsPage.h"

#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

using SettingsPageHelpers::settingsText;

namespace {
QSpinBox *makeSizeSpin(int minimum, int maximum, QWidget *parent)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(minimum, maximum);
    spin->setSuffix(QStringLiteral(" px"));
    return spin;
}

QHBoxLayout *bareRow(QWidget *owner)
{
    auto *row = new QHBoxLayout(owner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}
} // namespace

AppearanceSettingsPage::AppearanceSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);

    // アプリフォント
    auto *fontGroup = new QGroupBox(settingsText("アプリフォント"), this);
    auto *fontForm = new QFormLayout(fontGroup);
    m_font = new QFontComboBox(fontGroup);
    fontForm->addRow(settingsText("フォント種類"), m_font);
    m_fontSize = new QSpinBox(fontGroup);
    m_fontSize->setRange(SettingsAccessors::MinimumFontPointSize, SettingsAccessors::MaximumFontPointSize);
    fontForm->addRow(settingsText("フォントサイズ"), m_fontSize);
    auto *colorRow = new QWidget(fontGroup);
    auto *colorLayout = bareRow(colorRow);
    m_fontColorPreview = new QLabel(QStringLiteral("Aa 日本語 123"), colorRow);
    m_fontColorPreview->setAlignment(Qt::AlignCenter);
    m_fontColorPreview->setFrameShape(QFrame::StyledPanel);
    m_fontColorPreview->setFrameShadow(QFrame::Sunken);
    m_fontColorPreview->setMinimumWidth(100);
    auto *chooseColor = new QPushButton(settingsText("選択..."), colorRow);
    auto *defaultColor = new QPushButton(settingsText("デフォルト"), colorRow);
    colorLayout->addWidget(m_fontColorPreview);
    colorLayout->addWidget(chooseColor);
    colorLayout->addWidget(defaultColor);
    colorLayout->addStretch(1);
    fontForm->addRow(settingsText("フォントの色"), colorRow);
    layout->addWidget(fontGroup);

    // 外観
    auto *lookGroup = new QGroupBox(settingsText("外観"), this);
    auto *lookForm = new QFormLayout(lookGroup);
    m_theme = new QComboBox(lookGroup);
    m_theme->addItem(settingsText("ライト"), QStringLiteral("light"));
    m_theme->addItem(settingsText("ダーク"), QStringLiteral("dark"));
    m_theme->addItem(settingsText("ネイビー"), QStringLiteral("navy"));
    m_theme->addItem(settingsText("フォレスト"), QStringLiteral("forest"));
    m_theme->addItem(settingsText("セピア"), QStringLiteral("sepia"));
    lookForm->addRow(settingsText("テーマ"), m_theme);

    auto *iconRow = new QWidget(lookGroup);
    auto *iconLayout = bareRow(iconRow);
    m_iconTheme = new QComboBox(iconRow);
    m_iconTheme->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_iconTheme->setMinimumContentsLength(8);
    m_reloadIcons = new QPushButton(settingsText("再読み込み"), iconRow);
    m_reloadIcons->setToolTip(settingsText("アイコンフォルダの追加や削除を選択肢へ反映します。画像の差し替えは再起動後に反映されます。"));
    m_openIconFolder = new QPushButton(settingsText("フォルダを開く"), iconRow);
    m_openIconFolder->setToolTip(settingsText("現在選択しているアイコンセットの実行時フォルダを開きます。"));
    m_userIconSets = new QPushButton(settingsText("独自アイコンセット"), iconRow);
    iconLayout->addWidget(m_iconTheme, 1);
    iconLayout->addWidget(m_reloadIcons);
    iconLayout->addWidget(m_openIconFolder);
    iconLayout->addWidget(m_userIconSets);
    lookForm->addRow(settingsText("アイコン"), iconRow);
    lookForm->addRow(SettingsPageHelpers::makeNote(settingsText("アイコンの変更はPelmoraを再起動すると反映されます。"), lookGroup));

    m_restartNotice = new QWidget(lookGroup);
    auto *noticeLayout = bareRow(m_restartNotice);
    auto *noticeText = new QLabel(settingsText("アイコン設定を変更しました。変更内容はPelmoraの再起動後に反映されます。"), m_restartNotice);
    noticeText->setWordWrap(true);
    m_restartButton = new QPushButton(settingsText("今すぐ再起動"), m_restartNotice);
    noticeLayout->addWidget(noticeText, 1);
    noticeLayout->addWidget(m_restartButton, 0, Qt::AlignTop);
    lookForm->addRow(m_restartNotice);
    m_restartNotice->hide();
    layout->addWidget(lookGroup);

    // アイコン表示サイズ
    auto *sizeGroup = new QGroupBox(settingsText("アイコン表示サイズ"), this);
    auto *sizeForm = new QFormLayout(sizeGroup);
    m_mainIcon = makeSizeSpin(16, 64, sizeGroup);
    m_mainButton = makeSizeSpin(20, 80, sizeGroup);
    m_fileIcon = makeSizeSpin(16, 48, sizeGroup);
    m_fileButton = makeSizeSpin(20, 72, sizeGroup);
    m_sidebarIcon = makeSizeSpin(12, 48, sizeGroup);
    m_listIcon = makeSizeSpin(12, 48, sizeGroup);
    m_gridIcon = makeSizeSpin(24, 128, sizeGroup);
    sizeForm->addRow(settingsText("メインツールバー アイコン"), m_mainIcon);
    sizeForm->addRow(settingsText("メインツールバー ボタン"), m_mainButton);
    sizeForm->addRow(settingsText("ファイルパネル アイコン"), m_fileIcon);
    sizeForm->addRow(settingsText("ファイルパネル ボタン"), m_fileButton);
    sizeForm->addRow(settingsText("左サイドバー アイコン"), m_sidebarIcon);
    sizeForm->addRow(settingsText("パネル内 リスト/詳細"), m_listIcon);
    sizeForm->addRow(settingsText("パネル内 アイコン表示"), m_gridIcon);
    auto *resetSizes = new QPushButton(settingsText("デフォルトに戻す"), sizeGroup);
    sizeForm->addRow(resetSizes);
    sizeForm->addRow(SettingsPageHelpers::makeNote(
        settingsText("ボタンはアイコンより 4px 以上大きくなります。余白と間隔はサイズに合わせて自動調整されます。"), sizeGroup));
    layout->addWidget(sizeGroup);
    loadIconSizeSpins();

    layout->addWidget(new QLabel(settingsText("※ 適用ボタンまたは OK ボタンで反映されます。"), this));
    layout->addStretch(1);

    m_openingIconTheme = ThemeManager::canonicalIconThemeId(SettingsAccessors::loadStartupIconTheme());
    populateIconThemeCombo();

    connect(chooseColor, &QPushButton::clicked, this, &AppearanceSettingsPage::chooseFontColor);
    connect(defaultColor, &QPushButton::clicked, this, [this] { setFontColor(QString()); });
    connect(m_userIconSets, &QPushButton::clicked, this, &AppearanceSettingsPage::openUserIconSetsFolder);
    connect(m_openIconFolder, &QPushButton::clicked, this, &AppearanceSettingsPage::openSelectedIconSetFolder);
    connect(m_reloadIcons, &QPushButton::clicked, this, &AppearanceSettingsPage::reloadIconSets);
    connect(m_iconTheme, &QComboBox::currentIndexChanged, this, &AppearanceSettingsPage::onIconThemeSelected);
    connect(m_restartButton, &QPushButton::clicked, this, &AppearanceSettingsPage::restartRequested);
    for (QSpinBox *spin : iconSizeSpins())
        connect(spin, &QSpinBox::valueChanged, this, &AppearanceSettingsPage::applyIconSizePreview);
    connect(resetSizes, &QPushButton::clicked, this, &AppearanceSettingsPage::resetIconSizeSpins);
}

QList<QSpinBox *> AppearanceSettingsPage::iconSizeSpins() const
{
    return {m_mainIcon, m_mainButton, m_fileIcon, m_fileButton, m_sidebarIcon, m_listIcon, m_gridIcon};
}

void AppearanceSettingsPage::load(const QFont &baseFont)
{
    SettingsPageHelpers::selectByData(m_theme, SettingsAccessors::loadStartupColorTheme());
    m_fontColor = normalizedFontColor(SettingsAccessors::loadAppFontColor());
    updateFontColorPreview();
    populateIconThemeCombo();
    {
        const QSignalBlocker block(m_iconTheme);
        const QString stored = ThemeManager::canonicalIconThemeId(SettingsAccessors::loadStartupIconTheme());
        const int index = m_iconTheme->findData(stored);
        if (index >= 0)
            m_iconTheme->setCurrentIndex(index);
        else if (m_iconTheme->count() > 0 && m_iconTheme->currentIndex() < 0)
            m_iconTheme->setCurrentIndex(0);
        m_iconTheme->setToolTip(m_iconTheme->currentData(Qt::ToolTipRole).toString());
    }
    updateIconRestartNotice();
    const QFont font = SettingsAccessors::loadAppFont(baseFont);
    m_font->setCurrentFont(font);
    m_fontSize->setValue(font.pointSize() > 0 ? font.pointSize() : SettingsAccessors::FallbackFontPointSize);
}

void AppearanceSettingsPage::fill(SettingsFormValues &values) const
{
    values.iconTheme = m_iconTheme->currentData().toString();
    values.iconSizes = iconSizeConfigFromUi();
    values.colorTheme = m_theme->currentData().toString();
    values.fontColor = m_fontColor;
    values.fontFamily = m_font->currentFont().family();
    values.fontSize = m_fontSize->value();
}

QString AppearanceSettingsPage::normalizedFontColor(const QString &stored)
{
    // Only a colour that parses is kept, and always as #rrggbb; anything else
    // means the theme's own colour.
    const QString text = stored.trimmed();
    if (text.isEmpty())
        return {};
    const QColor color = QColor::fromString(text);
    return color.isValid() ? color.name(QColor::HexRgb) : QString();
}

void AppearanceSettingsPage::setFontColor(const QString &color)
{
    m_fontColor = normalizedFontColor(color);
    updateFontColorPreview();
}

void AppearanceSettingsPage::updateFontColorPreview()
{
    if (m_fontColor.isEmpty()) {
        m_fontColorPreview->setText(settingsText("テーマ既定"));
        m_fontColorPreview->setStyleSheet(QString());
        return;
    }
    m_fontColorPreview->setText(m_fontColor);
    m_fontColorPreview->setStyleSheet(QStringLiteral("color: %1; background-color: palette(base);").arg(m_fontColor));
}

void AppearanceSettingsPage::chooseFontColor()
{
    const QColor start = m_fontColor.isEmpty() ? QColor(Qt::white) : QColor::fromString(m_fontColor);
    const QColor chosen = QColorDialog::getColor(start, window(), settingsText("フォントの色を選択"));
    if (chosen.isValid())
        setFontColor(chosen.name(QColor::HexRgb));
}

QString AppearanceSettingsPage::translatedIconSetLabel(const IconSetInfo &info)
{
    const QString name = info.displayName.trimmed();
    return name.isEmpty() ? info.id : name;
}

QString AppearanceSettingsPage::selectedIconThemeId() const
{
    return m_iconTheme->currentData().toString();
}

void AppearanceSettingsPage::populateIconThemeCombo()
{
    ThemeManager *themes = ThemeManager::instance();
    // (The canonical form of an empty id is "default", so test before.)
    const QString selected = selectedIconThemeId();
    const QString keep = selected.isEmpty() ? SettingsAccessors::loadStartupIconTheme()
                                            : ThemeManager::canonicalIconThemeId(selected);

    const bool wasBlocked = m_iconTheme->blockSignals(true);
    m_iconTheme->clear();
    const QList<IconSetInfo> sets = themes->availableIconSets();
    for (const IconSetInfo &set : sets) {
        m_iconTheme->addItem(translatedIconSetLabel(set), set.id);
        const QString directory = set.directory.isEmpty() ? themes->iconSetDirectory(set.id) : set.directory;
        m_iconTheme->setItemData(m_iconTheme->count() - 1,
                                 settingsText("ID: %1\n%2").arg(set.id, QDir::toNativeSeparators(directory)), Qt::ToolTipRole);
    }
    int index = m_iconTheme->findData(keep);
    const bool keptFound = index >= 0;
    if (index < 0)
        index = m_iconTheme->findData(QStringLiteral("default"));
    if (index < 0 && m_iconTheme->count() > 0)
        index = 0;
    m_iconTheme->setCurrentIndex(index);

    // The set that was chosen has gone: the replacement is what will load.
    if (!keep.isEmpty() && !keptFound && !themes->iconsRoot().isEmpty()) {
        const QString now = selectedIconThemeId();
        if (!now.isEmpty())
            SettingsAccessors::saveStartupIconTheme(now);
    }
    m_iconTheme->setToolTip(m_iconTheme->currentData(Qt::ToolTipRole).toString());
    m_reloadIcons->setEnabled(true);
    m_openIconFolder->setEnabled(!themes->iconsRoot().isEmpty());
    updateIconRestartNotice();
    m_iconTheme->blockSignals(wasBlocked);
}

void AppearanceSettingsPage::onIconThemeSelected(int)
{
    m_iconTheme->setToolTip(m_iconTheme->currentData(Qt::ToolTipRole).toString());
    saveSelectedIconTheme();
    updateIconRestartNotice();
}

void AppearanceSettingsPage::saveSelectedIconTheme()
{
    const QString id = selectedIconThemeId();
    if (!id.isEmpty())
        SettingsAccessors::saveStartupIconTheme(id);
}

void AppearanceSettingsPage::updateIconRestartNotice()
{
    const bool changed = ThemeManager::canonicalIconThemeId(selectedIconThemeId()) != m_openingIconTheme;
    m_restartNotice->setVisible(m_reloaded || changed);
}

void AppearanceSettingsPage::reloadIconSets()
{
    m_reloaded = true;
    populateIconThemeCombo();
    updateIconRestartNotice();
}

void AppearanceSettingsPage::openSelectedIconSetFolder()
{
    ThemeManager *themes = ThemeManager::instance();
    const QString root = themes->iconsRoot();
    const QString id = selectedIconThemeId();
    const QString folder = (!root.isEmpty() && !id.isEmpty()) ? themes->iconSetDirectory(id) : root;
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        return;
    }
    QMessageBox::warning(window(), settingsText("アイコン"),
                         settingsText("アイコンセットのフォルダが見つかりません。\n読み込み先: %1").arg(QDir::toNativeSeparators(root)),
                         QMessageBox::Ok);
}

void AppearanceSettingsPage::openUserIconSetsFolder()
{
    const QString folder = ThemeManager::userIconSetsRoot();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

IconSizeConfig AppearanceSettingsPage::iconSizeConfigFromUi() const
{
    IconSizeConfig config;
    config.mainToolbarIcon = m_mainIcon->value();
    config.mainToolbarButton = m_mainButton->value();
    config.fileToolbarIcon = m_fileIcon->value();
    config.fileToolbarButton = m_fileButton->value();
    config.sidebarIcon = m_sidebarIcon->value();
    config.fileListIcon = m_listIcon->value();
    config.fileGridIcon = m_gridIcon->value();
    return IconSizeSettings::sanitize(config);
}

void AppearanceSettingsPage::loadIconSizeSpins()
{
    const IconSizeConfig config = IconSizeSettings::sanitize(IconSizeSettings::instance()->current());
    const QList<QSpinBox *> spins = iconSizeSpins();
    const int values[] = {config.mainToolbarIcon, config.mainToolbarButton, config.fileToolbarIcon,
                          config.fileToolbarButton, config.sidebarIcon, config.fileListIcon, config.fileGridIcon};
    for (int i = 0; i < spins.size(); ++i) {
        const QSignalBlocker block(spins.at(i));
        spins.at(i)->setValue(values[i]);
    }
}

void AppearanceSettingsPage::applyIconSizePreview()
{
    const IconSizeConfig config = iconSizeConfigFromUi();
    {
        const QSignalBlocker blockMain(m_mainButton);
        const QSignalBlocker blockFile(m_fileButton);
        m_mainButton->setValue(config.mainToolbarButton);
        m_fileButton->setValue(config.fileToolbarButton);
    }
    IconSizeSettings::instance()->setCurrent(config, false);
}

void AppearanceSettingsPage::resetIconSizeSpins()
{
    IconSizeSettings::instance()->resetToDefaults(false);
    loadIconSizeSpins();
}
