#include "settings/pages/DisplaySettingsPage.h"

#include "settings/QuickActionConfig.h"
#include "settings/QuickActionIds.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/MarqueeSettingsSection.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using SettingsPageHelpers::settingsText;

DisplaySettingsPage::DisplaySettingsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QGroupBox(settingsText("ツールバー"), this);
    auto *toolbarLayout = new QVBoxLayout(toolbar);
    m_toolbarVisible = new QCheckBox(settingsText("ツールバーを表示"), toolbar);
    m_toolbarVisible->setChecked(QuickActionConfig::toolbarVisible());
    toolbarLayout->addWidget(m_toolbarVisible);

    const QHash<QString, bool> visibility = QuickActionConfig::visibilityMap();
    const QHash<QString, bool> defaults = QuickActionConfig::defaultVisibility();
    const QList<QuickActionIds::SettingGroup> groups = QuickActionIds::settingGroups();
    for (const QuickActionIds::SettingGroup &group : groups) {
        auto *box = new QGroupBox(group.title, toolbar);
        auto *boxLayout = new QVBoxLayout(box);
        for (const QString &id : group.ids) {
            auto *check = new QCheckBox(QuickActionIds::label(id), box);
            check->setChecked(visibility.value(id, defaults.value(id)));
            m_quickActionChecks.insert(id, check);
            boxLayout->addWidget(check);
        }
        m_quickActionGroups.append(box);
        toolbarLayout->addWidget(box);
    }
    connect(m_toolbarVisible, &QCheckBox::toggled, this, &DisplaySettingsPage::updateToolbarDependentControls);
    updateToolbarDependentControls();
    layout->addWidget(toolbar);

    m_marquee = new MarqueeSettingsSection(this);
    layout->addWidget(m_marquee);
    layout->addWidget(new QLabel(settingsText("※ 非表示にした機能もメニューから利用できます。"), this));
    layout->addStretch(1);
}

void DisplaySettingsPage::updateToolbarDependentControls()
{
    const bool enabled = m_toolbarVisible && m_toolbarVisible->isChecked();
    for (QCheckBox *check : std::as_const(m_quickActionChecks))
        check->setEnabled(enabled);
    for (QGroupBox *box : std::as_const(m_quickActionGroups))
        box->setEnabled(enabled);
}

void DisplaySettingsPage::fill(SettingsFormValues &values) const
{
    values.toolbarVisible = m_toolbarVisible->isChecked();
    values.quickActionVisibility.clear();
    for (auto it = m_quickActionChecks.cbegin(); it != m_quickActionChecks.cend(); ++it)
        values.quickActionVisibility.insert(it.key(), it.value()->isChecked());
    values.marquee = m_marquee->marqueeConfigFromUi();
}
