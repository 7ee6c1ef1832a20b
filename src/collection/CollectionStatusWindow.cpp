#include "collection/CollectionStatusWindow.h"

#include "app/UiLanguage.h"
#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionService.h"
#include "collection/CollectionStateStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int kCollectionStatusHistoryLimit = 50;

QString collectionStatusTime(const QDateTime &time)
{
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : CollectionStatusWindow::tr("なし");
}
} // namespace

CollectionStatusWindow::CollectionStatusWindow(QWidget *host, QWidget *parent)
    : QMainWindow(parent)
    , m_host(host)
{
    setObjectName(QStringLiteral("CollectionStatusWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A top-level window of its own, but it does not outlive its host.
    if (host)
        connect(host, &QObject::destroyed, this, &QObject::deleteLater);
    buildUi();
    retranslate();
    CollectionService *service = CollectionService::instance();
    connect(service, &CollectionService::statusChanged, this, &CollectionStatusWindow::reload);
    connect(service, &CollectionService::scanFinished, this, [this] { fillPlan(); });
    connect(service, &CollectionService::progress, this, [this](const TransferProgressState &state) {
        if (CollectionService::instance()->isRunning() && !state.phaseText.isEmpty())
            m_status->setText(state.phaseText);
    });
    resize(900, 620);
}

void CollectionStatusWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *top = new QSplitter(Qt::Horizontal, central);

    auto *left = new QWidget(top);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_profilesTitle = new QLabel(left);
    m_profiles = new QListWidget(left);
    m_profiles->setObjectName(QStringLiteral("CollectionStatusProfiles"));
    leftLayout->addWidget(m_profilesTitle);
    leftLayout->addWidget(m_profiles, 1);

    auto *right = new QWidget(top);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_status = new QLabel(right);
    m_status->setObjectName(QStringLiteral("CollectionStatusText"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_planTitle = new QLabel(right);
    m_plan = new QTreeWidget(right);
    m_plan->setObjectName(QStringLiteral("CollectionStatusPlan"));
    m_plan->setRootIsDecorated(false);
    m_plan->setColumnCount(5);
    rightLayout->addWidget(m_status);
    rightLayout->addWidget(m_planTitle);
    rightLayout->addWidget(m_plan, 1);
    top->addWidget(left);
    top->addWidget(right);
    top->setStretchFactor(0, 1);
    top->setStretchFactor(1, 3);

    m_historyTitle = new QLabel(central);
    m_history = new QTreeWidget(central);
    m_history->setObjectName(QStringLiteral("CollectionStatusHistory"));
    m_history->setRootIsDecorated(false);
    m_history->setColumnCount(5);

    auto *buttons = new QHBoxLayout();
    m_scan = new QPushButton(central);
    m_scan->setObjectName(QStringLiteral("CollectionStatusScan"));
    m_execute = new QPushButton(central);
    m_execute->setObjectName(QStringLiteral("CollectionStatusExecute"));
    m_cancel = new QPushButton(central);
    m_cancel->setObjectName(QStringLiteral("CollectionStatusCancel"));
    m_retry = new QPushButton(central);
    m_retry->setObjectName(QStringLiteral("CollectionStatusRetry"));
    m_close = new QPushButton(central);
    buttons->addWidget(m_scan);
    buttons->addWidget(m_execute);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_retry);
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    layout->addWidget(top, 3);
    layout->addWidget(m_historyTitle);
    layout->addWidget(m_history, 2);
    layout->addLayout(buttons);
    setCentralWidget(central);

    connect(m_profiles, &QListWidget::currentRowChanged, this, [this] {
        refreshStatus();
        fillPlan();
    });
    connect(m_scan, &QPushButton::clicked, this, &CollectionStatusWindow::onScan);
    connect(m_execute, &QPushButton::clicked, this, &CollectionStatusWindow::onExecute);
    connect(m_cancel, &QPushButton::clicked, this, &CollectionStatusWindow::onCancel);
    connect(m_retry, &QPushButton::clicked, this, &CollectionStatusWindow::onRetry);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

void CollectionStatusWindow::retranslate()
{
    setWindowTitle(tr("LAN差分回収の状態"));
    m_profilesTitle->setText(tr("回収設定"));
    m_planTitle->setText(tr("前回のスキャン結果"));
    m_historyTitle->setText(tr("履歴（最新50件）"));
    m_plan->setHeaderLabels({tr("ファイル"), tr("状態"), tr("処理"), tr("保存先"), tr("サイズ")});
    m_history->setHeaderLabels({tr("日時"), tr("回収設定"), tr("モード"), tr("件数"), tr("結果")});
    m_scan->setText(tr("スキャン"));
    m_execute->setText(tr("実行"));
    m_cancel->setText(tr("キャンセル"));
    m_retry->setText(tr("削除を再試行"));
    m_close->setText(tr("閉じる"));
}

void CollectionStatusWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        reload();
    }
    QMainWindow::changeEvent(event);
}

QString CollectionStatusWindow::selectedProfileId() const
{
    const QListWidgetItem *item = m_profiles->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void CollectionStatusWindow::selectProfile(const QString &profileId)
{
    for (int row = 0; row < m_profiles->count(); ++row) {
        if (m_profiles->item(row)->data(Qt::UserRole).toString() == profileId)
            m_profiles->setCurrentRow(row);
    }
}

void CollectionStatusWindow::reload()
{
    CollectionProfileStore *store = CollectionProfileStore::instance();
    const bool loaded = store->ensureLoaded();
    const QString selected = selectedProfileId();
    const QSignalBlocker blocker(m_profiles);
    m_profiles->clear();
    for (const CollectionProfile &profile : store->profiles()) {
        auto *item = new QListWidgetItem(profile.name, m_profiles);
        item->setData(Qt::UserRole, profile.id);
    }
    int row = 0;
    for (int i = 0; i < m_profiles->count(); ++i) {
        if (m_profiles->item(i)->data(Qt::UserRole).toString() == selected)
            row = i;
    }
    if (m_profiles->count() > 0)
        m_profiles->setCurrentRow(row);
    refreshStatus();
    if (!loaded)
        m_status->setText(tr("回収設定を読み込めませんでした。"));
    fillPlan();
    fillHistory();
}

void CollectionStatusWindow::refreshStatus()
{
    const CollectionService *service = CollectionService::instance();
    const QString id = selectedProfileId();
    const CollectionProfile profile = CollectionProfileStore::instance()->profileById(id);
    const bool running = service->isRunning();
    QString text;
    if (profile.id.isEmpty()) {
        text = tr("回収設定がありません。設定画面の「LAN差分回収」で追加してください。");
    } else {
        const int pending = int(CollectionStateStore::pendingDeletesForProfile(profile.id).size());
        const QString state = running ? (service->runningProfileId() == profile.id ? tr("実行中") : tr("他の回収を実行中"))
                                      : tr("待機中");
        text = tr("状態: %1 ／ モード: %2 ／ 削除保留: %3 件\n前回のスキャン: %4 ／ 前回の成功: %5")
                   .arg(state, collectionModeLabel(profile.mode))
                   .arg(pending)
                   .arg(collectionStatusTime(profile.lastSuccessfulScan), collectionStatusTime(profile.lastSuccessfulRun));
        m_retry->setEnabled(!running && pending > 0);
    }
    m_status->setText(text);
    const CollectionScanResult plan = service->lastPlan();
    m_scan->setEnabled(!running && !profile.id.isEmpty());
    m_execute->setEnabled(service->canExecuteLastPlan() && plan.profileId == profile.id
                          && profile.mode != CollectionMode::Preview);
    m_cancel->setEnabled(running);
    if (profile.id.isEmpty())
        m_retry->setEnabled(false);
}

void CollectionStatusWindow::fillPlan()
{
    m_plan->clear();
    const CollectionScanResult plan = CollectionService::instance()->lastPlan();
    if (!plan.valid || plan.profileId != selectedProfileId())
        return;
    QList<QTreeWidgetItem *> rows;
    for (const CollectionPlanItem &item : plan.items) {
        QString action = collectionPlannedActionLabel(item.plannedAction);
        if (!item.note.isEmpty())
            action += QStringLiteral(" (") + item.note + QLatin1Char(')');
        auto *row = new QTreeWidgetItem({item.remoteRelativePath, collectionCompareStatusLabel(item.compareStatus),
                                         action, item.destinationRelativePath,
                                         UiLanguage::dataSize(std::max<qint64>(0, item.remoteSize))});
        rows.append(row);
    }
    m_plan->addTopLevelItems(rows);
    for (int column = 0; column < 3; ++column)
        m_plan->resizeColumnToContents(column);
}

void CollectionStatusWindow::fillHistory()
{
    m_history->clear();
    QList<QTreeWidgetItem *> rows;
    for (const CollectionHistoryEntry &entry : CollectionHistoryStore::load(kCollectionStatusHistoryLimit)) {
        const QString counts = tr("新規 %1 ／ コピー %2 ／ 移動 %3 ／ 失敗 %4")
                                   .arg(entry.remoteOnly)
                                   .arg(entry.copied)
                                   .arg(entry.moved)
                                   .arg(entry.failed);
        rows.append(new QTreeWidgetItem({collectionStatusTime(entry.timestamp), entry.profileName,
                                         collectionModeLabel(entry.mode), counts, entry.message}));
    }
    m_history->addTopLevelItems(rows);
    for (int column = 0; column < 4; ++column)
        m_history->resizeColumnToContents(column);
}

void CollectionStatusWindow::onScan()
{
    const QString id = selectedProfileId();
    if (!id.isEmpty())
        CollectionService::instance()->startScan(id, false);
}

void CollectionStatusWindow::onExecute()
{
    CollectionService::instance()->executeLastPlan();
}

void CollectionStatusWindow::onCancel()
{
    CollectionService::instance()->cancel();
}

void CollectionStatusWindow::onRetry()
{
    const QString id = selectedProfileId();
    if (!id.isEmpty())
        CollectionService::instance()->retryPendingDeletes(id);
}
