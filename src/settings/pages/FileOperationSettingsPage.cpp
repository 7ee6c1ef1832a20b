#include "settings/pages/FileOperationSettingsPage.h"

#include "settings/SettingsAccessors.h"
#include "settings/SettingsFormValues.h"
#include "settings/pages/SettingsPageHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using SettingsPageHelpers::settingsText;

FileOperationSettingsPage::FileOperationSettingsPage(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(settingsText("ファイル操作"), this);
    auto *form = new QFormLayout(group);
    m_dragDrop = new QComboBox(group);
    m_dragDrop->addItem(settingsText("コピー"), QStringLiteral("copy"));
    m_dragDrop->addItem(settingsText("移動"), QStringLiteral("move"));
    m_dragDrop->addItem(settingsText("都度確認"), QStringLiteral("ask"));
    // A form label with a buddy reads "&" as a shortcut mark: doubled, it shows.
    form->addRow(settingsText("ドラッグ&ドロップ既定").replace(QLatin1Char('&'), QStringLiteral("&&")), m_dragDrop);
    m_nameConflict = new QComboBox(group);
    m_nameConflict->addItem(settingsText("上書き確認"), QStringLiteral("ask-overwrite"));
    m_nameConflict->addItem(settingsText("自動リネーム"), QStringLiteral("auto-rename"));
    m_nameConflict->addItem(settingsText("スキップ"), QStringLiteral("skip"));
    form->addRow(settingsText("同名ファイル時"), m_nameConflict);
    m_deleteConfirmation = new QCheckBox(settingsText("削除前に確認ダイアログを表示"), group);
    form->addRow(QString(), m_deleteConfirmation);
    layout->addWidget(group);
    layout->addWidget(new QLabel(settingsText("※ 適用ボタンまたは OK ボタンで反映されます。"), this));
    layout->addStretch(1);
}

void FileOperationSettingsPage::load()
{
    SettingsPageHelpers::selectByData(
        m_dragDrop, SettingsAccessors::dragDropDefaultActionId(SettingsAccessors::loadDragDropDefaultAction()));
    switch (SettingsAccessors::loadNameConflictPolicy()) {
    case NameConflictPolicy::AutoRename:
        m_nameConflict->setCurrentIndex(1);
        break;
    case NameConflictPolicy::Skip:
        m_nameConflict->setCurrentIndex(2);
        break;
    default:
        m_nameConflict->setCurrentIndex(0);
        break;
    }
    m_deleteConfirmation->setChecked(SettingsAccessors::loadDeleteConfirmationEnabled());
}

void FileOperationSettingsPage::fill(SettingsFormValues &values) const
{
    values.dragDropDefaultAction = m_dragDrop->currentData().toString();
    values.nameConflictPolicy = m_nameConflict->currentData().toString();
    values.deleteConfirmation = m_deleteConfirmation->isChecked();
}
