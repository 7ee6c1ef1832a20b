#include "archive/ArchiveSettingsWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

ArchiveSettingsWidget::ArchiveSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ArchiveSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("アーカイブ"), this);
    auto *groupLayout = new QVBoxLayout(group);
    m_notice = new QLabel(tr("圧縮・展開に使うアーカイバーの設定は、アーカイブ機能と一緒に追加されます。このバージョンでは設定する項目はありません。"), group);
    m_notice->setWordWrap(true);
    m_notice->setProperty("role", QStringLiteral("secondary"));
    groupLayout->addWidget(m_notice);
    layout->addWidget(group);
    layout->addStretch(1);
}

void ArchiveSettingsWidget::applyToCatalog()
{
}
