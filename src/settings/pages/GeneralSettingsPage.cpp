#include "settings/pages/GeneralSettingsPage.h"

#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

using SettingsPageHelpers::settingsText;

GeneralSettingsPage::GeneralSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);

    auto *startup = new QGroupBox(settingsText("起動設定"), this);
    auto *startupForm = new QFormLayout(startup);
    m_restore = new QCheckBox(settingsText("前回終了時のフォルダー状態を復元する"), startup);
    startupForm->addRow(m_restore);
    layout->addWidget(startup);

    auto *view = new QGroupBox(settingsText("表示設定"), this);
    auto *viewForm = new QFormLayout(view);
    m_hiddenFiles = new QCheckBox(settingsText("隠しファイル・フォルダーを表示する"), view);
    viewForm->addRow(m_hiddenFiles);
    layout->addWidget(view);

    auto *language = new QGroupBox(settingsText("言語設定"), this);
    auto *languageForm = new QFormLayout(language);
    m_language = new QComboBox(language);
    m_language->addItem(settingsText("日本語"), QStringLiteral("ja"));
    m_language->addItem(settingsText("英語"), QStringLiteral("en"));
    languageForm->addRow(settingsText("言語"), m_language);
    layout->addWidget(language);
    layout->addStretch(1);
}

void GeneralSettingsPage::load()
{
    m_restore->setChecked(SettingsAccessors::loadRestoreLastSessionEnabled());
    m_hiddenFiles->setChecked(SettingsAccessors::loadShowHiddenFilesEnabled());
    SettingsPageHelpers::selectByData(m_language, SettingsAccessors::loadLanguage());
}

void GeneralSettingsPage::fill(SettingsFormValues &values) const
{
    values.restoreLastSession = m_restore->isChecked();
    values.showHiddenFiles = m_hiddenFiles->isChecked();
    values.language = m_language->currentData().toString();
}
