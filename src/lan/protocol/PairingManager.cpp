#include "lan/protocol/PairingManager.h"

#include "lan/protocol/LanClock.h"

#include <QCoreApplication>
#include <QList>
#include <QMutexLocker>

#include <algorithm>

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

QString PairingManager::authKey(const QString &deviceId, const QString &address)
{
    // A line feed cannot be part of an address, so no id/address pair can
    // spell another.
    return deviceId + QLatin1Char('\n') + address;
}

PairingManager::AttemptWindow &PairingManager::windowOf(QHash<QString, AttemptWindow> *table, const QString &key)
{
    const auto found = table->find(key);
    if (found != table->end())
        return found.value();
    if (table->size() >= MaxWindows) {
        const qint64 now = LanClock::nowMs();
        // A window whose minute is over and that neither blocks nor pauses
        // acts exactly as a fresh one: forgetting it changes nothing.
        table->removeIf([now](const QHash<QString, AttemptWindow>::iterator &it) {
            const AttemptWindow &w = it.value();
            return now - w.windowStartMs > WindowMs && w.blockedUntilMs <= now && w.cooldownUntilMs <= now;
        });
        // Still mostly live windows: those whose latest event is oldest give
        // way, a quarter of the table at once, so a flood of new keys pays
        // for a sweep only now and then.
        const qsizetype keep = MaxWindows * 3 / 4;
        if (table->size() > keep) {
            const auto lastEvent = [](const AttemptWindow &w) {
                return std::max({ w.windowStartMs, w.blockedUntilMs, w.cooldownUntilMs });
            };
            QList<qint64> events;
            events.reserve(table->size());
            for (auto it = table->cbegin(); it != table->cend(); ++it)
                events.append(lastEvent(it.value()));
            qsizetype excess = table->size() - keep;
            const auto cut = events.begin() + (excess - 1);
            std::nth_element(events.begin(), cut, events.end());
            const qint64 threshold = *cut;
            for (auto it = table->begin(); it != table->end() && excess > 0;) {
                if (lastEvent(it.value()) <= threshold) {
                    it = table->erase(it);
                    --excess;
                } else {
                    ++it;
                }
            }
        }
    }
    return (*table)[key];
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

bool PairingManager::allowPairAttempt(const QString &key, QString *error)
{
    QMutexLocker locker(&m_mutex);
    return allow(&windowOf(&m_pairWindows, key), QCoreApplication::translate("QObject", "ペアリング"), error);
}

bool PairingManager::allowAuthAttempt(const QString &deviceId, const QString &address, QString *error)
{
    QMutexLocker locker(&m_mutex);
    return allow(&windowOf(&m_authWindows, authKey(deviceId, address)), QCoreApplication::translate("QObject", "認証"),
                 error);
}

void PairingManager::recordPairFailure(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    recordFailure(&windowOf(&m_pairWindows, key));
}

void PairingManager::recordAuthFailure(const QString &deviceId, const QString &address)
{
    QMutexLocker locker(&m_mutex);
    recordFailure(&windowOf(&m_authWindows, authKey(deviceId, address)));
}

void PairingManager::recordPairSuccess(const QString &key)
{
    QMutexLocker locker(&m_mutex);
    // A cleared window is a fresh one: nothing to keep.
    m_pairWindows.remove(key);
}

void PairingManager::recordAuthSuccess(const QString &deviceId, const QString &address)
{
    QMutexLocker locker(&m_mutex);
    m_authWindows.remove(authKey(deviceId, address));
}

int PairingManager::pairWindowCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_pairWindows.size());
}

int PairingManager::authWindowCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_authWindows.size());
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
    windowOf(&m_pairWindows, key).cooldownUntilMs = LanClock::nowMs() + AbandonCooldownMs;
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
