#include "orchestration/TransferUiController.h"

#include "orchestration/TransferExecutionManager.h"

#include <QLocale>

namespace {

// Powers of 1024 with the units KB, MB and GB and one decimal, whatever the
// locale's own unit names are.
QString speedSizeText(qint64 bytes)
{
    static const char *const units[] = {"KB", "MB", "GB"};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(QLocale().toString(bytes));
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QLocale().toString(value, 'f', 1), QLatin1String(units[unit]));
}

} // namespace

TransferUiController::TransferUiController(QObject *parent)
    : QObject(parent)
{
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    connect(manager, &TransferExecutionManager::runningChanged, this, &TransferUiController::onRunningChanged);
    connect(manager, &TransferExecutionManager::progressUpdated, this, &TransferUiController::onProgressUpdated);
    connect(manager, &TransferExecutionManager::logMessage, this, &TransferUiController::logLine);
    connect(manager, &TransferExecutionManager::transferFinished, this, &TransferUiController::onTransferFinished);
}

bool TransferUiController::startTransfer(const QList<TransferTask> &tasks, TransferPostAction postAction,
                                         TransferReservationStore *store, bool fromReservations)
{
    if (tasks.isEmpty())
        return false;
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (manager->isRunning()) {
        emit statusMessage(tr("転送が既に実行中です。"), 3000);
        return false;
    }
    if (fromReservations) {
        emit reservationPlanningStatusCleared();
        emit logLine(tr("転送を開始しました。"));
    }
    manager->startTasks(tasks, postAction, store);
    emit statusMessage(tr("転送を開始しました。"), 4000);
    return true;
}

bool TransferUiController::isTransferRunning() const
{
    const TransferExecutionManager *manager = TransferExecutionManager::instance();
    return manager->isPlanning() || manager->isRunning();
}

void TransferUiController::revealProgressWindow()
{
    TransferExecutionManager::instance()->revealProgressWindowForUser();
}

void TransferUiController::onRunningChanged(bool running)
{
    emit reservationRunningChanged(running);
    if (!running && !m_activityText.isEmpty())
        m_activityText.clear();
    emit activityChanged();
}

void TransferUiController::onProgressUpdated(const ProgressInfo &info)
{
    QString speed;
    if (info.speedBytesPerSecond > 0)
        speed = QStringLiteral("・%1/s").arg(speedSizeText(qint64(info.speedBytesPerSecond)));
    const QString word = (info.state == 3 || info.state == 4) ? tr("移動中") : tr("コピー中");
    m_activityText = tr("%1 %2%%3").arg(word, QString::number(info.overallPercent), speed);
    if (!m_activityThrottle.isValid() || m_activityThrottle.elapsed() >= kActivityIntervalMs) {
        m_activityThrottle.restart();
        emit activityChanged();
    }
}

void TransferUiController::onTransferFinished(bool success, bool cancelled, const QString &message)
{
    emit statusMessage(message, 5000);
    emit logLine(message);
    emit reservationDetailRefreshRequested();
    emit transferCompleted(success, cancelled, message);
}
