#include "settings/pages/PanelSettingsPage.h"

#include "app/AppSettingsStore.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using SettingsPageHelpers::settingsText;

PanelSettingsPage::PanelSettingsPage(const QSize &referenceSize, std::function<QSize()> currentWindowSize,
                                     QWidget *parent)
    : QWidget(parent)
    , m_referenceSize(referenceSize)
    , m_currentWindowSize(std::move(currentWindowSize))
    , m_savedSize(referenceSize)
{
    auto *layout = new QVBoxLayout(this);

    auto *arrangement = new QGroupBox(settingsText("パネル配置"), this);
    auto *arrangementForm = new QFormLayout(arrangement);
    m_automatic = new QRadioButton(settingsText("自動"), arrangement);
    m_horizontal = new QRadioButton(settingsText("横並び"), arrangement);
    m_vertical = new QRadioButton(settingsText("縦並び"), arrangement);
    auto *layoutGroup = new QButtonGroup(this);
    layoutGroup->addButton(m_automatic);
    layoutGroup->addButton(m_horizontal);
    layoutGroup->addButton(m_vertical);
    arrangementForm->addRow(m_automatic);
    arrangementForm->addRow(m_horizontal);
    arrangementForm->addRow(m_vertical);
    arrangementForm->addRow(SettingsPageHelpers::makeNote(
        settingsText("自動：パネル数とウィンドウサイズに応じて見やすい配置へ自動的に切り替えます。"), arrangement));
    layout->addWidget(arrangement);

    auto *sizeGroup = new QGroupBox(settingsText("起動時ウィンドウサイズ（初回・代替）"), this);
    auto *sizeLayout = new QVBoxLayout(sizeGroup);
    sizeLayout->addWidget(SettingsPageHelpers::makeNote(
        settingsText("メインウィンドウは通常、前回終了時のサイズと位置を自動的に復元します。 以下は保存データがない初回起動時などの代替サイズです。"),
        sizeGroup));
    m_direct = new QRadioButton(settingsText("指定サイズで起動"), sizeGroup);
    sizeLayout->addWidget(m_direct);
    auto *spinRow = new QHBoxLayout();
    m_width = new QSpinBox(sizeGroup);
    m_width->setRange(800, 7680);
    m_height = new QSpinBox(sizeGroup);
    m_height->setRange(600, 4320);
    spinRow->addWidget(new QLabel(settingsText("幅"), sizeGroup));
    spinRow->addWidget(m_width);
    spinRow->addSpacing(8);
    spinRow->addWidget(new QLabel(settingsText("高さ"), sizeGroup));
    spinRow->addWidget(m_height);
    spinRow->addStretch(1);
    sizeLayout->addLayout(spinRow);
    m_saved = new QRadioButton(settingsText("保存済みサイズで起動"), sizeGroup);
    sizeLayout->addWidget(m_saved);
    auto *savedRow = new QHBoxLayout();
    m_savedLabel = new QLabel(sizeGroup);
    m_saveCurrent = new QPushButton(settingsText("現在のサイズを保存"), sizeGroup);
    savedRow->addWidget(m_savedLabel, 1);
    savedRow->addWidget(m_saveCurrent);
    sizeLayout->addLayout(savedRow);
    auto *sizeModeGroup = new QButtonGroup(this);
    sizeModeGroup->addButton(m_direct);
    sizeModeGroup->addButton(m_saved);
    layout->addWidget(sizeGroup);

    auto *startup = new QGroupBox(settingsText("起動時表示"), this);
    auto *startupForm = new QFormLayout(startup);
    m_panelCount = new QSpinBox(startup);
    m_panelCount->setRange(SettingsAccessors::MinimumPanelCount, SettingsAccessors::MaximumPanelCount);
    startupForm->addRow(settingsText("パネル枚数"), m_panelCount);
    layout->addWidget(startup);

    layout->addWidget(new QLabel(settingsText("※ パネル方向は次回のパネル追加時に反映されます。"), this));
    layout->addStretch(1);

    connect(m_direct, &QRadioButton::toggled, this, [this](bool checked) {
        m_width->setEnabled(checked);
        m_height->setEnabled(checked);
    });
    connect(m_saveCurrent, &QPushButton::clicked, this, &PanelSettingsPage::takeCurrentSize);
    updateSavedSizeLabel();
}

QSize PanelSettingsPage::readSize(const char *widthKey, const char *heightKey) const
{
    const int width = AppSettingsStore::value(QString::fromLatin1(widthKey), m_referenceSize.width()).toInt();
    const int height = AppSettingsStore::value(QString::fromLatin1(heightKey), m_referenceSize.height()).toInt();
    return SettingsAccessors::sanitizeSize(QSize(width, height), m_referenceSize);
}

void PanelSettingsPage::load()
{
    switch (SettingsAccessors::loadPanelLayoutMode()) {
    case PanelLayoutMode::Automatic:
        m_automatic->setChecked(true);
        break;
    case PanelLayoutMode::Vertical:
        m_vertical->setChecked(true);
        break;
    default:
        m_horizontal->setChecked(true);
        break;
    }
    const QSize direct = readSize("startup/windowDirectWidth", "startup/windowDirectHeight");
    m_width->setValue(direct.width());
    m_height->setValue(direct.height());
    const bool saved = AppSettingsStore::value(QStringLiteral("startup/windowSizeMode"), QStringLiteral("direct"))
                           .toString()
                       == QLatin1String("saved");
    (saved ? m_saved : m_direct)->setChecked(true);
    m_savedSize = readSize("startup/windowSavedWidth", "startup/windowSavedHeight");
    updateSavedSizeLabel();
    m_panelCount->setValue(SettingsAccessors::loadStartupPanelCount());
    m_width->setEnabled(m_direct->isChecked());
    m_height->setEnabled(m_direct->isChecked());
}

void PanelSettingsPage::fill(SettingsFormValues &values) const
{
    values.panelLayoutMode = selectedPanelLayoutMode();
    values.savedWindowSize = m_saved->isChecked();
    values.directWidth = m_width->value();
    values.directHeight = m_height->value();
    values.savedWidth = m_savedSize.width();
    values.savedHeight = m_savedSize.height();
    values.panelCount = m_panelCount->value();
}

PanelLayoutMode PanelSettingsPage::selectedPanelLayoutMode() const
{
    if (m_automatic->isChecked())
        return PanelLayoutMode::Automatic;
    return m_vertical->isChecked() ? PanelLayoutMode::Vertical : PanelLayoutMode::Horizontal;
}

void PanelSettingsPage::takeCurrentSize()
{
    const QSize size = m_currentWindowSize ? m_currentWindowSize() : QSize();
    if (size.isValid())
        m_savedSize = QSize(std::max(size.width(), SettingsAccessors::MinimumWindowWidth),
                            std::max(size.height(), SettingsAccessors::MinimumWindowHeight));
    else
        m_savedSize = QSize(1400, 860);
    updateSavedSizeLabel();
    m_saved->setChecked(true);
}

void PanelSettingsPage::updateSavedSizeLabel()
{
    m_savedLabel->setText(settingsText("保存済み: %1 x %2").arg(m_savedSize.width()).arg(m_savedSize.height()));
}
