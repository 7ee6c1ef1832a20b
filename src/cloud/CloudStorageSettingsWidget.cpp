#include "cloud/CloudStorageSettingsWidget.h"

#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"

#include <QCheckBox>
#include <QDir>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrent>

CloudStorageSettingsWidget::CloudStorageSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CloudStorageSettingsWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    const QString hint = CloudStoragePaths::setupHint();
    m_intro = new QLabel(CloudStoragePaths::settingsIntroText(), this);
    m_intro->setWordWrap(true);
    m_intro->setToolTip(hint);
    layout->addWidget(m_intro);

    auto *buttons = new QHBoxLayout;
    m_searchButton = new QPushButton(tr("クラウドストレージを検索"), this);
    m_searchButton->setObjectName(QStringLiteral("CloudStorageSearchButton"));
    m_searchButton->setToolTip(hint);
    m_rescanButton = new QPushButton(tr("再検索"), this);
    m_rescanButton->setObjectName(QStringLiteral("CloudStorageRescanButton"));
    m_rescanButton->setToolTip(hint);
    buttons->addWidget(m_searchButton);
    buttons->addWidget(m_rescanButton);
    buttons->addStretch();
    layout->addLayout(buttons);

    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("表示"), tr("場所"), tr("状態")});
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_list->setToolTip(tr("チェックを外すと、左サイドバーから隠れます。ファイルや同期設定は変わりません。"));
    layout->addWidget(m_list, 1);

    m_sidebarVisible = new QCheckBox(tr("利用可能なクラウドストレージを左サイドバーに表示する"), this);
    m_sidebarVisible->setObjectName(QStringLiteral("CloudStorageSidebarVisible"));
    m_sidebarVisible->setChecked(CloudStoragePreferences::sidebarVisible());
    m_sidebarVisible->setToolTip(hint);
    layout->addWidget(m_sidebarVisible);

    connect(m_searchButton, &QPushButton::clicked, this, &CloudStorageSettingsWidget::startSearch);
    connect(m_rescanButton, &QPushButton::clicked, this, &CloudStorageSettingsWidget::startSearch);
    reloadFromStore();
}

void CloudStorageSettingsWidget::startSearch()
{
    if (m_searching)
        return;
    m_searching = true;
    m_searchButton->setEnabled(false);
    m_rescanButton->setEnabled(false);
    m_status->setText(tr("検索中..."));

    // The watcher belongs to the page: when the page goes away during a
    // search, the detection still ends on its pool thread but its result is
    // neither remembered nor shown.
    auto *watcher = new QFutureWatcher<QList<CloudStorageRoot>>(this);
    connect(watcher, &QFutureWatcher<QList<CloudStorageRoot>>::finished, this, [this, watcher]() {
        const QList<CloudStorageRoot> detected = watcher->result();
        watcher->deleteLater();
        CloudStoragePreferences::rememberDetected(detected);
        m_searching = false;
        m_searchButton->setEnabled(true);
        m_rescanButton->setEnabled(true);
        showCatalog(detected, true);
    });
    watcher->setFuture(QtConcurrent::run([]() { return CloudStorageDetector::instance()->detect(); }));
}

void CloudStorageSettingsWidget::showCatalog(const QList<CloudStorageRoot> &detected, bool afterSearch)
{
    QHash<QString, Qt::CheckState> previous;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        // Keyed by token: a remembered row and the same root detected anew
        // carry different id forms (see CloudStoragePreferences).
        previous.insert(CloudStoragePreferences::tokenForId(item->data(0, Qt::UserRole).toString()), item->checkState(0));
    }
    m_list->clear();

    const QList<CloudStorageRoot> roots = CloudStoragePreferences::catalog(detected, afterSearch);
    for (const CloudStorageRoot &root : roots) {
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, root.displayName.isEmpty() ? root.providerName : root.displayName);
        item->setText(1, root.rootPath.trimmed().isEmpty() ? tr("（パス不明）") : QDir::toNativeSeparators(root.rootPath));
        item->setText(2, CloudStoragePaths::statusLabel(root.status));
        const QString tooltip = CloudStoragePaths::itemTooltip(root);
        for (int column = 0; column < 3; ++column)
            item->setToolTip(column, tooltip);
        item->setData(0, Qt::UserRole, root.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        const auto kept = previous.constFind(CloudStoragePreferences::tokenForId(root.id));
        if (kept != previous.constEnd())
            item->setCheckState(0, *kept);
        else
            item->setCheckState(0, CloudStoragePreferences::rootVisible(root.id) ? Qt::Checked : Qt::Unchecked);
    }

    if (afterSearch && detected.isEmpty())
        m_status->setText(CloudStoragePaths::searchEmptyMessage());
    else if (m_list->topLevelItemCount() == 0)
        m_status->setText(tr("まだ検索結果がありません。「クラウドストレージを検索」を押してください。"));
    else
        m_status->setText(tr("検出されたクラウドストレージ: %1").arg(m_list->topLevelItemCount()));
}

void CloudStorageSettingsWidget::reloadFromStore()
{
    showCatalog({}, false);
}

void CloudStorageSettingsWidget::applyToStore()
{
    QList<CloudStoragePreferences::VisibilityChoice> choices;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        choices.append({item->data(0, Qt::UserRole).toString(), item->checkState(0) == Qt::Checked});
    }
    CloudStoragePreferences::saveVisibility(m_sidebarVisible->isChecked(), choices);
}
