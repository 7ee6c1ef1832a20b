#include "watch/WatchSettingsWidget.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

WatchSettingsWidget::WatchSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("WatchSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(tr("自動処理"), this);
    auto *groupLayout = new QVBoxLayout(group);
    m_notice = new QLabel(tr("フォルダ監視と自動振り分けの設定は、フォルダ監視機能と一緒に追加されます。このバージョンでは設定する項目はありません。"), group);
    m_notice->setWordWrap(true);
    m_notice->setProperty("role", QStringLiteral("secondary"));
    groupLayout->addWidget(m_notice);
    layout->addWidget(group);
    layout->addStretch(1);
}

bool WatchSettingsWidget::saveToStore()
{
    return true;
}
