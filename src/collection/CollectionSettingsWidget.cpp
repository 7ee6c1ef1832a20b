#include "collection/CollectionSettingsWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

CollectionSettingsWidget::CollectionSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CollectionSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("LAN差分回収"), this);
    auto *groupLayout = new QVBoxLayout(group);
    m_notice = new QLabel(tr("LAN差分回収の設定は、回収機能と一緒に追加されます。このバージョンでは設定する項目はありません。"), group);
    m_notice->setWordWrap(true);
    m_notice->setProperty("role", QStringLiteral("secondary"));
    groupLayout->addWidget(m_notice);
    layout->addWidget(group);
    layout->addStretch(1);
}

void CollectionSettingsWidget::loadFromStore()
{
}

bool CollectionSettingsWidget::saveToStore()
{
    return true;
}
