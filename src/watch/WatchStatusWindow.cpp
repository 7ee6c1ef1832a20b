#include "watch/WatchStatusWindow.h"

#include "app/UiLanguage.h"
#include "app/DialogSizeHelper.h"
#include "app/MessageBoxHelper.h"
#include "orchestration/TransferExecutionManager.h"
#include "watch/WatchCandidateState.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QString formatClock(qint64 epochMs)
{
    if (epochMs <= 0)
        return QStringLiteral("\u2014");
    return QDateTime::fromMSecsSinceEpoch(epochMs).toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QTableWidget *makeTable(const QStringList &headers, QWidget *parent)
{
    auto *table = new QTableWidget(0, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    return table;
}

void setCell(QTableWidget *table, int row, int column, const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    table->setItem(row, column, item);
}

} // namespace

WatchStatusWindow::WatchStatusWindow(WatchService *service, QWidget *hostWindow, QWidget *parent)
    : QMainWindow(parent), m_service(service), m_host(hostWindow)
{
    setObjectName(QStringLiteral("WatchStatusWindow"));
    setWindowTitle(tr("自動振り分け：録画整理"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    m_summary = new QLabel(central);
    m_summary->setObjectName(QStringLiteral("WatchStatusSummary"));
    m_summary->setWordWrap(true);
    layout->addWidget(m_summary);

    auto *row2 = new QHBoxLayout;
    m_pauseButton = new QPushButton(central);
    m_progressButton = new QPushButton(tr("進捗を表示"), central);
    m_reloadButton = new QPushButton(tr("再読み込み"), central);
    row2->addWidget(m_pauseButton);
    row2->addWidget(m_progressButton);
    row2->addWidget(m_reloadButton);
    row2->addStretch();
    layout->addLayout(row2);

    auto *row3 = new QHBoxLayout;
    row3->addWidget(new QLabel(tr("対象プロファイル:"), central));
    m_profileCombo = new QComboBox(central);
    m_profileCombo->setMinimumWidth(180);
    row3->addWidget(m_profileCombo, 1);
    m_scanButton = new QPushButton(tr("今すぐスキャン"), central);
    m_scanExistingButton = new QPushButton(tr("既存ファイルも対象にしてスキャン"), central);
    m_cancelButton = new QPushButton(tr("スキャンをキャンセル"), central);
    row3->addWidget(m_scanButton);
    row3->addWidget(m_scanExistingButton);
    row3->addWidget(m_cancelButton);
    layout->addLayout(row3);

    auto *row4 = new QHBoxLayout;
    m_confirmButton = new QPushButton(tr("確認後に実行（現在のモード）"), central);
    m_previewButton = new QPushButton(tr("Ready をプレビュー"), central);
    row4->addWidget(m_confirmButton);
    row4->addWidget(m_previewButton);
    row4->addStretch();
    layout->addLayout(row4);

    m_hint = new QLabel(central);
    m_hint->setObjectName(QStringLiteral("WatchStatusHint"));
    m_hint->setWordWrap(true);
    layout->addWidget(m_hint);

    layout->addWidget(new QLabel(tr("プロファイル状況"), central));
    m_profileTable = makeTable({tr("プロファイル"), tr("監視元"), tr("状態"), tr("最終スキャン"), tr("次回"), tr("検出"),
                                tr("安定待ち"), tr("Ready"), tr("処理中"), tr("完了"), tr("スキップ"), tr("失敗")},
                               central);
    m_profileTable->setObjectName(QStringLiteral("WatchProfileStatusTable"));
    m_profileTable->setMaximumHeight(160);
    layout->addWidget(m_profileTable, 0);
    layout->addWidget(new QLabel(tr("候補"), central));
    m_candidateTable = makeTable({tr("状態"), tr("プロファイル"), tr("ファイル"), tr("サイズ"), tr("更新日時"), tr("備考")},
                                 central);
    m_candidateTable->setObjectName(QStringLiteral("WatchCandidateTable"));
    layout->addWidget(m_candidateTable, 2);
    layout->addWidget(new QLabel(tr("履歴"), central));
    m_historyTable = makeTable({tr("日時"), tr("プロファイル"), tr("元フォルダ"), tr("振り分け先"), tr("ルール"), tr("成功"),
                                tr("スキップ"), tr("失敗"), tr("変化"), tr("削除")},
                               central);
    m_historyTable->setObjectName(QStringLiteral("WatchHistoryTable"));
    layout->addWidget(m_historyTable, 1);
    setCentralWidget(central);

    connect(m_pauseButton, &QPushButton::clicked, this, &WatchStatusWindow::onPauseToggled);
    connect(m_progressButton, &QPushButton::clicked, this, &WatchStatusWindow::onShowProgress);
    connect(m_reloadButton, &QPushButton::clicked, this, &WatchStatusWindow::reload);
    connect(m_scanButton, &QPushButton::clicked, this, &WatchStatusWindow::onScanNow);
    connect(m_scanExistingButton, &QPushButton::clicked, this, &WatchStatusWindow::onScanIncludeExisting);
    connect(m_cancelButton, &QPushButton::clicked, this, &WatchStatusWindow::onCancelScan);
    connect(m_confirmButton, &QPushButton::clicked, this, &WatchStatusWindow::onConfirmExecute);
    connect(m_previewButton, &QPushButton::clicked, this, &WatchStatusWindow::onPreviewReady);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(960, 640), QSize(640, 420));

    if (service) {
        connect(service, &WatchService::candidatesChanged, this, &WatchStatusWindow::reload);
        connect(service, &WatchService::historyChanged, this, &WatchStatusWindow::reload);
        connect(service, &WatchService::scanStatusChanged, this, &WatchStatusWindow::reload);
    }
    reload();
}

QString WatchStatusWindow::selectedProfileId() const
{
    if (m_profileCombo->count() == 0)
        return QString();
    return m_profileCombo->currentData().toString();
}

void WatchStatusWindow::refreshProfileCombo()
{
    const QString selected = selectedProfileId();
    m_profileCombo->clear();
    const QList<WatchProfile> profiles = WatchProfileStore::instance()->profiles();
    for (const WatchProfile &p : profiles) {
        if (!p.isConfigured())
            continue;
        m_profileCombo->addItem(QStringLiteral("%1 (%2)").arg(p.name, p.enabled ? tr("有効") : tr("無効")), p.id);
    }
    const int index = m_profileCombo->findData(selected, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_profileCombo->setCurrentIndex(index);
    else if (m_profileCombo->count() > 0)
        m_profileCombo->setCurrentIndex(0);
}

void WatchStatusWindow::reload()
{
    m_pauseButton->setText(WatchProfileStore::instance()->isPaused() ? tr("自動処理を再開") : tr("自動処理を一時停止"));
    refreshProfileCombo();
    const bool scanning = m_service && m_service->scanRunning();
    const bool held = m_service && m_service->existingScanAwaitingConfirm();
    m_cancelButton->setEnabled(scanning);
    m_confirmButton->setEnabled(held);
    m_confirmButton->setVisible(held);
    m_previewButton->setEnabled(true);
    m_summary->setText(m_service ? m_service->scanStatusSummaryText() : tr("監視サービス未接続"));
    m_hint->setText(held ? tr("既存ファイルスキャンの候補があります。安定判定後、プレビューまたは「確認後に実行」で処理してください。録画中・不安定なファイルは自動では移動しません。")
                         : tr("「今すぐスキャン」は通常監視と同じ候補ルールです。「既存ファイルも対象」は baseline を越えて候補追加しますが、録画中・0バイト・除外・処理済み（同一サイズ/更新日時）は対象外です。"));
    fillProfileTable();
    fillCandidateTable();
    fillHistoryTable();
}

void WatchStatusWindow::fillProfileTable()
{
    const QList<WatchScanStatusSnapshot> snapshots =
        m_service ? m_service->scanStatusSnapshots() : QList<WatchScanStatusSnapshot>();
    m_profileTable->clearContents();
    m_profileTable->setRowCount(int(snapshots.size()));
    for (int row = 0; row < snapshots.size(); ++row) {
        const WatchScanStatusSnapshot &s = snapshots.at(row);
        const QString kind = s.scanKind == WatchScanKind::IncludeExisting ? tr("既存も対象")
            : s.scanKind == WatchScanKind::Startup                        ? tr("起動時")
                                                                          : tr("通常");
        const QString state = s.folderNotAnswering ? tr("フォルダーの応答待ち")
            : s.scanning                           ? tr("スキャン中 (%1)").arg(kind)
            : s.queued                             ? tr("予約 (%1)").arg(kind)
                                                   : tr("待機");
        setCell(m_profileTable, row, 0, s.profileName);
        setCell(m_profileTable, row, 1, QDir::toNativeSeparators(s.watchFolder));
        setCell(m_profileTable, row, 2, state);
        setCell(m_profileTable, row, 3, formatClock(s.lastScanMs));
        setCell(m_profileTable, row, 4, formatClock(s.nextScanMs));
        setCell(m_profileTable, row, 5, QString::number(s.detectedCount));
        setCell(m_profileTable, row, 6, QString::number(s.waitingCount));
        setCell(m_profileTable, row, 7, QString::number(s.readyCount));
        setCell(m_profileTable, row, 8, QString::number(s.recordingCount + s.processingCount));
        setCell(m_profileTable, row, 9, QString::number(s.completedCount + s.previewCompletedCount));
        setCell(m_profileTable, row, 10, QString::number(s.skippedCount));
        setCell(m_profileTable, row, 11, QString::number(s.failedCount));
    }
}

void WatchStatusWindow::fillCandidateTable()
{
    static const char *const labels[] = {
        QT_TRANSLATE_NOOP("WatchStatusWindow", "候補"),       QT_TRANSLATE_NOOP("WatchStatusWindow", "録画中"),
        QT_TRANSLATE_NOOP("WatchStatusWindow", "安定待ち"),   QT_TRANSLATE_NOOP("WatchStatusWindow", "Ready"),
        QT_TRANSLATE_NOOP("WatchStatusWindow", "計画中"),     QT_TRANSLATE_NOOP("WatchStatusWindow", "処理中"),
        QT_TRANSLATE_NOOP("WatchStatusWindow", "完了"),       QT_TRANSLATE_NOOP("WatchStatusWindow", "ソース変化"),
        QT_TRANSLATE_NOOP("WatchStatusWindow", "失敗"),       QT_TRANSLATE_NOOP("WatchStatusWindow", "競合スキップ"),
        QT_TRANSLATE_NOOP("WatchStatusWindow", "無視"),       QT_TRANSLATE_NOOP("WatchStatusWindow", "プレビュー済")};
    const QList<WatchCandidate> candidates = m_service ? m_service->snapshotCandidates() : QList<WatchCandidate>();
    m_candidateTable->clearContents();
    m_candidateTable->setRowCount(int(candidates.size()));
    for (int row = 0; row < candidates.size(); ++row) {
        const WatchCandidate &c = candidates.at(row);
        const int state = int(c.state);
        const char *label = state >= 0 && state < int(std::size(labels)) ? labels[state] : labels[0];
        QString profileName = WatchProfileStore::instance()->profileById(c.profileId).name;
        if (profileName.isEmpty())
            profileName = c.profileId;
        setCell(m_candidateTable, row, 0, tr(label));
        setCell(m_candidateTable, row, 1, profileName);
        setCell(m_candidateTable, row, 2, QDir::toNativeSeparators(c.path));
        setCell(m_candidateTable, row, 3, c.size < 0 ? QStringLiteral("\u2014") : UiLanguage::dataSize(c.size, 1));
        setCell(m_candidateTable, row, 4,
                c.mtimeMs <= 0 ? QStringLiteral("\u2014")
                               : QDateTime::fromMSecsSinceEpoch(c.mtimeMs).toLocalTime().toString(
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        setCell(m_candidateTable, row, 5, c.lastError);
    }
}

void WatchStatusWindow::fillHistoryTable()
{
    const QList<WatchHistoryEntry> entries = WatchHistoryStore::load();
    m_historyTable->clearContents();
    m_historyTable->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const WatchHistoryEntry &e = entries.at(row);
        setCell(m_historyTable, row, 0, e.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        setCell(m_historyTable, row, 1, e.profileName);
        setCell(m_historyTable, row, 2, QDir::toNativeSeparators(e.watchFolder));
        setCell(m_historyTable, row, 3, QDir::toNativeSeparators(e.destinationFolder));
        setCell(m_historyTable, row, 4,
                (m_service ? m_service->ruleSetNames(e.ruleSetIds) : e.ruleSetIds).join(QLatin1Char(',')));
        setCell(m_historyTable, row, 5, QString::number(e.successCount));
        setCell(m_historyTable, row, 6, QString::number(e.skippedCount));
        setCell(m_historyTable, row, 7, QString::number(e.failedCount));
        setCell(m_historyTable, row, 8, QString::number(e.sourceChangedCount));
        setCell(m_historyTable, row, 9, QString::number(e.deletedSourceCount));
    }
}

void WatchStatusWindow::onPauseToggled()
{
    WatchProfileStore *store = WatchProfileStore::instance();
    store->setPaused(!store->isPaused());
    reload();
}

void WatchStatusWindow::onShowProgress()
{
    TransferExecutionManager::instance()->revealProgressWindowForUser();
}

void WatchStatusWindow::onScanNow()
{
    if (!m_service)
        return;
    const QString id = selectedProfileId();
    if (id.isEmpty()) {
        QMessageBox::information(this, tr("自動振り分け"), tr("プロファイルを選択してください。"), QMessageBox::Ok);
        return;
    }
    m_service->requestManualScan(id, WatchScanKind::Normal);
}

void WatchStatusWindow::onScanIncludeExisting()
{
    if (!m_service)
        return;
    const QString id = selectedProfileId();
    if (id.isEmpty()) {
        QMessageBox::information(this, tr("自動振り分け"), tr("プロファイルを選択してください。"), QMessageBox::Ok);
        return;
    }
    const WatchProfile profile = WatchProfileStore::instance()->profileById(id);
    if (profile.executionMode == WatchExecutionMode::CopyTest || profile.executionMode == WatchExecutionMode::Move) {
        const QMessageBox::StandardButton answer = MessageBoxHelper::question(
            this, tr("既存ファイルも対象にしてスキャン"),
            tr("この操作は既存ファイルを候補へ追加します。\n実行モードが「%1」でも、スキャン後は確認するまで自動実行しません。\n続けますか？")
                .arg(watchExecutionModeLabel(profile.executionMode)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    if (m_service)
        m_service->requestManualScan(id, WatchScanKind::IncludeExisting);
}

void WatchStatusWindow::onCancelScan()
{
    if (m_service)
        m_service->cancelCurrentScan();
}

void WatchStatusWindow::onConfirmExecute()
{
    if (m_service)
        m_service->confirmDeferredManualExecute();
}

void WatchStatusWindow::onPreviewReady()
{
    if (m_service)
        m_service->previewReadyCandidates();
}

void WatchStatusWindow::closeEvent(QCloseEvent *event)
{
    DialogSizeHelper::saveSize(QByteArrayLiteral("WatchStatusWindow"), size());
    QMainWindow::closeEvent(event);
}
