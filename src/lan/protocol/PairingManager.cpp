#include "lan/protocol/PairingManager.h"

#include "lan/protocol/LanClock.h"

#include <QCoreApplication>
#include <QMutexLocker>

PairingManager *PairingManager::instance()
{
    static PairingManager manager;
    return &manager;
}

bool PairingManager::unifiedPersistentTrust(bool localChoice, bool remoteChoice)
{
    return localChoice && remoteChoice;
}

QString PairingManager::pairSessionKey(const QString &a, const QString &b)
{
    return a < b ? a + QLatin1Char('|') + b : b + QLatin1Char('|') + a;
}

bool PairingManager::allow(AttemptWindow *window, const QString &label, QString *error)
{
    const qint64 now = LanClock::nowMs();
    bool allowed = false;
    if (window->blockedUntilMs > now) {
        allowed = false;
    } else if (now - window->windowStartMs > WindowMs) {
        window->windowStartMs = now;
        window->failures = 0;
        allowed = true;
    } else if (window->failures < FailureLimit) {
        allowed = true;
    } else {
        window->blockedUntilMs = now + BlockMs;
        allowed = false;
    }
    if (!allowed && error) {
        *error = QCoreApplication::translate("QObject",
                                             "短時間に%1が失敗したため、しばらく待ってから再試行してください。")
                     .arg(label);
    }
    return allowed;
}

void PairingManager::recordFailure(AttemptWindow *window)
{
    const qint64 now = LanClock::nowMs();
    if (now - window->windowStartMs > WindowMs) {
        window->windowStartMs = now;
        window->failures = 1;
        return;
    }
    ++window->failures;
    if (window->failures >= FailureLimit)
        window->blockedUntilMs = now + BlockMs;
}

void PairingManager::recordSuccess(AttemptWindow *window)
{
    *window = AttemptWindow();
}

bool PairingManager::allowPairAttempt(const QString &key, QString *error)
{
    QMutexLocker locker(&m_mutex);
    return allow(&m_pairWindows[key], QCoreApplication::translate("QObject", "ペアリング"), error);
}

bool PairingManager::allowAuthAttempt(const QString &deviceId, QString *error)
{
    QMutexLocker locker(&m_mutex);
    return allow(&m_authWindows[deviceId], QCoreApplication::translate("QObject", "認証"), error);
}

void PairingManager::recordPairFailure(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    recordFailure(&m_pairWindows[key]);
}

void PairingManager::recordAuthFailure(const QString &deviceId)
{
    QMutexLocker locker(&m_mutex);
    recordFailure(&m_authWindows[deviceId]);
}

void PairingManager::recordPairSuccess(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    recordSuccess(&m_pairWindows[key]);
}

void PairingManager::recordAuthSuccess(const QString &deviceId)
{
    QMutexLocker locker(&m_mutex);
    recordSuccess(&m_authWindows[deviceId]);
}

bool PairingManager::tryBeginActivePairing(const QString &localId, const QString &remoteId, QString *error)
{
    QMutexLocker locker(&m_mutex);
    const QString key = pairSessionKey(localId, remoteId);
    if (localId.isEmpty() || remoteId.isEmpty() || m_activePairings.contains(key)) {
        if (error)
            *error = QCoreApplication::translate("QObject", "ペアリング処理中です。");
        return false;
    }
    m_activePairings.insert(key);
    return true;
}

void PairingManager::endActivePairing(const QString &localId, const QString &remoteId)
{
    QMutexLocker locker(&m_mutex);
    m_activePairings.remove(pairSessionKey(localId, remoteId));
}

bool PairingManager::hasActivePairing(const QString &localId, const QString &remoteId) const
{
    QMutexLocker locker(&m_mutex);
    return m_activePairings.contains(pairSessionKey(localId, remoteId));
}
