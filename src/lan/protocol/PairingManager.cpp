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
    if (window->blockedUntilMs > now || window->cooldownUntilMs > now) {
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
    if (claimActivePairing(localId, remoteId, Claimant::Peer) != 0)
        return true;
    if (error)
        *error = QCoreApplication::translate("QObject", "ペアリング処理中です。");
    return false;
}

void PairingManager::endActivePairing(const QString &localId, const QString &remoteId)
{
    QMutexLocker locker(&m_mutex);
    const auto it = m_activePairings.constFind(pairSessionKey(localId, remoteId));
    if (it == m_activePairings.cend())
        return;
    if (it->token == m_peerPairingToken)
        m_peerPairingToken = 0;
    m_activePairings.erase(it);
}

bool PairingManager::hasActivePairing(const QString &localId, const QString &remoteId) const
{
    QMutexLocker locker(&m_mutex);
    return m_activePairings.contains(pairSessionKey(localId, remoteId));
}

quint64 PairingManager::claimActivePairing(const QString &localId, const QString &remoteId, Claimant claimant)
{
    QMutexLocker locker(&m_mutex);
    if (localId.isEmpty() || remoteId.isEmpty())
        return 0;
    const QString key = pairSessionKey(localId, remoteId);
    const auto it = m_activePairings.find(key);
    if (it != m_activePairings.end()) {
        // Only this PC's user outranks a claim, and only a peer's claim the
        // user has not accepted: a stranger announcing another PC's id
        // cannot keep the user from pairing with that PC.
        const bool takeOver = claimant == Claimant::User && it->claimant == Claimant::Peer && !it->accepted;
        if (!takeOver)
            return 0;
        if (it->token == m_peerPairingToken)
            m_peerPairingToken = 0;
        m_activePairings.erase(it);
    }
    Slot slot;
    slot.token = ++m_lastToken;
    slot.claimant = claimant;
    m_activePairings.insert(key, slot);
    return slot.token;
}

bool PairingManager::holdsActivePairing(quint64 token) const
{
    QMutexLocker locker(&m_mutex);
    if (token == 0)
        return false;
    for (const Slot &slot : m_activePairings) {
        if (slot.token == token)
            return true;
    }
    return false;
}

void PairingManager::markActivePairingAccepted(quint64 token)
{
    QMutexLocker locker(&m_mutex);
    for (Slot &slot : m_activePairings) {
        if (slot.token == token && token != 0)
            slot.accepted = true;
    }
}

void PairingManager::releaseActivePairing(quint64 token)
{
    QMutexLocker locker(&m_mutex);
    if (token == 0)
        return;
    for (auto it = m_activePairings.begin(); it != m_activePairings.end(); ++it) {
        if (it->token == token) {
            m_activePairings.erase(it);
            return;
        }
    }
}

void PairingManager::recordPairAbandoned(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    if (key.isEmpty())
        return;
    m_pairWindows[key].cooldownUntilMs = LanClock::nowMs() + AbandonCooldownMs;
}

bool PairingManager::tryBeginPeerPairing(quint64 token)
{
    QMutexLocker locker(&m_mutex);
    if (token == 0)
        return false;
    if (m_peerPairingToken == token)
        return true;
    const qint64 now = LanClock::nowMs();
    if (m_peerPairingToken != 0 || now < m_peerPairingQuietUntilMs)
        return false;
    m_peerPairingToken = token;
    m_peerPairingBeganMs = now;
    return true;
}

void PairingManager::endPeerPairing(quint64 token, bool promptShown, bool userAccepted)
{
    QMutexLocker locker(&m_mutex);
    if (token == 0 || m_peerPairingToken != token)
        return;
    m_peerPairingToken = 0;
    if (!promptShown)
        return;
    if (userAccepted) {
        m_peerPromptGapMs = 0;
        return;
    }
    // Prompts the user does not want never come faster than a person
    // answers them, and ever more slowly while they keep coming; once peers
    // have let the user be for a while the pause is short again, so a real
    // PC asking after a stranger's prompt soon gets through.
    const bool calm = m_peerPairingBeganMs - m_peerPairingQuietUntilMs >= PromptCalmMs;
    if (m_peerPromptGapMs == 0 || calm)
        m_peerPromptGapMs = PromptGapMs;
    else
        m_peerPromptGapMs = qMin(m_peerPromptGapMs * 2, PromptGapMaxMs);
    m_peerPairingQuietUntilMs = LanClock::nowMs() + m_peerPromptGapMs;
}

qint64 PairingManager::peerPromptQuietUntilMs() const
{
    QMutexLocker locker(&m_mutex);
    return m_peerPairingQuietUntilMs;
}

qint64 PairingManager::peerPromptGapMs() const
{
    QMutexLocker locker(&m_mutex);
    return m_peerPromptGapMs;
}

void PairingManager::resetPeerPromptPauseForTesting()
{
    QMutexLocker locker(&m_mutex);
    m_peerPairingQuietUntilMs = 0;
    m_peerPromptGapMs = 0;
}
