#include "update/UpdateSettingsWidget.h"

#include "app/AppSettingsStore.h"
#include "update/UpdateConfig.h"
#include "update/UpdateSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

UpdateSettingsWidget::UpdateSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdateSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("更新"), this);
    auto *form = new QFormLayout(group);
    form->addRow(tr("現在のバージョン:"), new QLabel(UpdateConfig::applicationVersion(), group));
    m_checkOnStartup = new QCheckBox(tr("起動時に更新を確認する"), group);
    m_checkOnStartup->setChecked(UpdateSettings::checkOnStartup());
    form->addRow(m_checkOnStartup);

    m_interval = new QComboBox(group);
    m_interval->addItem(tr("毎回"), UpdateSettings::checkIntervalId(UpdateCheckInterval::Always));
    m_interval->addItem(tr("1日1回"), UpdateSettings::checkIntervalId(UpdateCheckInterval::Daily));
    m_interval->addItem(tr("7日ごと"), UpdateSettings::checkIntervalId(UpdateCheckInterval::Weekly));
    const int interval = m_interval->findData(UpdateSettings::checkIntervalId(UpdateSettings::checkInterval()));
    m_interval->setCurrentIndex(interval >= 0 ? interval : 1);
    form->addRow(tr("確認頻度:"), m_interval);

    m_action = new QComboBox(group);
    m_action->addItem(tr("自動/手動を選択"), UpdateSettings::preferredActionId(UpdatePreferredAction::Ask));
    m_action->addItem(tr("自動更新を優先"), UpdateSettings::preferredActionId(UpdatePreferredAction::PreferAuto));
    m_action->addItem(tr("通知のみ"), UpdateSettings::preferredActionId(UpdatePreferredAction::Notify));
    const int action = m_action->findData(UpdateSettings::preferredActionId(UpdateSettings::preferredAction()));
    m_action->setCurrentIndex(action >= 0 ? action : 0);
    form->addRow(tr("更新時:"), m_action);

    m_prerelease = new QCheckBox(tr("プレリリース版も確認する"), group);
    m_prerelease->setChecked(UpdateSettings::includePrerelease());
    form->addRow(m_prerelease);
    m_lastCheck = new QLabel(group);
    form->addRow(tr("最終確認:"), m_lastCheck);
    m_checkNow = new QPushButton(tr("今すぐ更新を確認"), group);
    form->addRow(m_checkNow);
    layout->addWidget(group);

    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    if (!UpdateConfig::autoUpdateCompiledIn())
        m_note->setText(tr("このビルドでは自動更新が無効です。更新の通知と手動更新を利用できます。"));
    layout->addWidget(m_note);
    layout->addStretch(1);

    reloadLastCheck();
    connect(m_checkNow, &QPushButton::clicked, this, &UpdateSettingsWidget::onCheckNow);
}

void UpdateSettingsWidget::reloadLastCheck()
{
    const QDateTime last = UpdateSettings::lastCheckUtc();
    m_lastCheck->setText(last.isValid() ? last.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) : tr("未確認"));
}

void UpdateSettingsWidget::saveToStore()
{
    UpdateSettings::setCheckOnStartup(m_checkOnStartup->isChecked());
    UpdateSettings::setCheckInterval(UpdateSettings::checkIntervalFromId(m_interval->currentData().toString()));
    UpdateSettings::setPreferredAction(UpdateSettings::preferredActionFromId(m_action->currentData().toString()));
    UpdateSettings::setIncludePrerelease(m_prerelease->isChecked());
    AppSettingsStore::save();
}

void UpdateSettingsWidget::setCheckNowAvailable(bool available)
{
    m_checkNow->setEnabled(available);
    if (!available)
        m_note->setText(tr("更新の確認は、アップデート機能と一緒に追加されます。このバージョンでは更新を確認しません。"));
}

void UpdateSettingsWidget::onCheckNow()
{
    saveToStore();
    m_note->setText(tr("確認中です"));
    emit checkNowRequested();
}
