#include "update/UpdateSettingsWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

UpdateSettingsWidget::UpdateSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UpdateSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("更新"), this);
    auto *groupLayout = new QVBoxLayout(group);
    m_notice = new QLabel(tr("更新の確認と適用の設定は、アップデート機能と一緒に追加されます。このバージョンでは更新を確認しません。"), group);
    m_notice->setWordWrap(true);
    m_notice->setProperty("role", QStringLiteral("secondary"));
    groupLayout->addWidget(m_notice);
    layout->addWidget(group);
    layout->addStretch(1);
}

void UpdateSettingsWidget::reloadLastCheck()
{
}

void UpdateSettingsWidget::saveToStore()
{
}
