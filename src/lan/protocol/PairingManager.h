#pragma once

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QtGlobal>

// Throttles repeated pairing and authentication failures per key (five
// failures inside one minute refuse the key for thirty seconds) and lets
// only one pairing run at a time between the same two devices. In memory for
// the life of the process, on the LAN clock; every operation takes the
// manager's own lock, so any thread may call it.
class PairingManager
{
public:
    struct AttemptWindow
    {
        qint64 windowStartMs = 0;
        qint32 failures = 0;
        qint64 blockedUntilMs = 0;
    };

    static constexpr qint64 WindowMs = 60000;
    static constexpr int FailureLimit = 5;
    static constexpr qint64 BlockMs = 30000;

    static PairingManager *instance();

    static bool unifiedPersistentTrust(bool localChoice, bool remoteChoice);

    bool allowPairAttempt(const QString &key, QString *error);
    bool allowAuthAttempt(const QString &deviceId, QString *error);
    void recordPairFailure(const QString &key);
    void recordAuthFailure(const QString &deviceId);
    void recordPairSuccess(const QString &key);
    void recordAuthSuccess(const QString &deviceId);

    bool tryBeginActivePairing(const QString &localId, const QString &remoteId, QString *error);
    void endActivePairing(const QString &localId, const QString &remoteId);
    bool hasActivePairing(const QString &localId, const QString &remoteId) const;

private:
    PairingManager() = default;

    static QString pairSessionKey(const QString &a, const QString &b);
    static bool allow(AttemptWindow *window, const QString &label, QString *error);
    static void recordFailure(AttemptWindow *window);
    static void recordSuccess(AttemptWindow *window);

    mutable QMutex m_mutex;
    QHash<QString, AttemptWindow> m_pairWindows;
    QHash<QString, AttemptWindow> m_authWindows;
    QSet<QString> m_activePairings;
};
