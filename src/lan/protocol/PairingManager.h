#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// Throttles repeated pairing and authentication failures per key (five
// failures inside one minute refuse the key for thirty seconds; a device's
// authentication failures count per source address, so strangers claiming
// a paired PC's id elsewhere never lock that PC out) and lets
// only one pairing run at a time between the same two devices. A stranger
// cannot use that slot to keep this PC's user from pairing: a pairing the
// user started takes the slot over from one a peer asked for (unless the
// user already accepted that one), an address whose pairing was abandoned
// or refused here waits a while before it may ask again, and only one
// pairing a peer asked for reaches the user at a time, with a pause after
// a prompt the user refused or let go unanswered that grows while such
// prompts follow one another (a pairing the user starts never waits for
// it). In memory, on the LAN clock; a window that holds nothing any more
// (its minute over, no block, no pause) is forgotten, and each table is
// bounded, so ids and addresses that strangers make up cost nothing
// lasting. Every operation takes the manager's own lock, so any thread may
// call it.
class PairingManager
{
public:
    struct AttemptWindow
    {
        qint64 windowStartMs = 0;
        qint32 failures = 0;
        qint64 blockedUntilMs = 0;
        // An attempt from this key was abandoned or refused by the user:
        // refused until then (only the address keys of a host use it).
        qint64 cooldownUntilMs = 0;
    };

    // Who asked for a pairing: the remote peer (this PC is the host) or this
    // PC's user.
    enum class Claimant { Peer, User };

    static constexpr qint64 WindowMs = 60000;
    static constexpr int FailureLimit = 5;
    static constexpr qint64 BlockMs = 30000;
    // The pause of an address after its pairing here was abandoned (time-out,
    // lost connection, taken over) or refused by this PC's user.
    static constexpr qint64 AbandonCooldownMs = 15000;
    // The pause after a peer's prompt that ended without this PC's user
    // accepting it (refused, lapsed, or gone with its connection) before the
    // next peer's pairing may reach the user: PromptGapMs after the first,
    // doubled after each further one up to PromptGapMaxMs. It starts again
    // from PromptGapMs after the user accepts one, or when the prompt that
    // ended was asked for PromptCalmMs or more after the last pause ended.
    static constexpr qint64 PromptGapMs = 3000;
    static constexpr qint64 PromptGapMaxMs = 60000;
    static constexpr qint64 PromptCalmMs = 60000;
    // Windows kept per table at most; past it the stalest go.
    static constexpr int MaxWindows = 4096;

    static PairingManager *instance();

    static bool unifiedPersistentTrust(bool localChoice, bool remoteChoice);

    bool allowPairAttempt(const QString &key, QString *error);
    // Authentication windows: the device id a peer claims, at the address
    // the claim came from (the remote address of the connection).
    bool allowAuthAttempt(const QString &deviceId, const QString &address, QString *error);
    void recordPairFailure(const QString &key);
    void recordAuthFailure(const QString &deviceId, const QString &address);
    void recordPairSuccess(const QString &key);
    void recordAuthSuccess(const QString &deviceId, const QString &address);

    bool tryBeginActivePairing(const QString &localId, const QString &remoteId, QString *error);
    void endActivePairing(const QString &localId, const QString &remoteId);
    bool hasActivePairing(const QString &localId, const QString &remoteId) const;
    // Windows held in each table (for the tests of their bounds).
    int pairWindowCount() const;
    int authWindowCount() const;

    // The slot of the pair with a claim of its own: a non-zero token, or 0
    // when refused. A User claim takes over a slot held by a Peer claim
    // that this PC's user has not accepted; that claim's token then no
    // longer holds anything.
    quint64 claimActivePairing(const QString &localId, const QString &remoteId, Claimant claimant);
    bool holdsActivePairing(quint64 token) const;
    // This PC's user accepted the pairing of the claim: no longer taken over.
    void markActivePairingAccepted(quint64 token);
    void releaseActivePairing(quint64 token);

    // An address (pairing key) whose attempt was abandoned or refused here
    // waits AbandonCooldownMs; allowPairAttempt refuses it meanwhile.
    void recordPairAbandoned(const QString &key);

    // The one pairing a peer asked for that may reach this PC's user. False
    // while another holds it or during the pause after a prompt that ended
    // without the user accepting it. `promptShown` and `userAccepted` say
    // how the holder ended.
    bool tryBeginPeerPairing(quint64 token);
    void endPeerPairing(quint64 token, bool promptShown, bool userAccepted);
    // The end of the current pause (0 before the first) and its length.
    qint64 peerPromptQuietUntilMs() const;
    qint64 peerPromptGapMs() const;
    // Tests: no pause and no streak, as at start.
    void resetPeerPromptPauseForTesting();

private:
    PairingManager() = default;

    static QString pairSessionKey(const QString &a, const QString &b);
    struct Slot
    {
        quint64 token = 0;
        Claimant claimant = Claimant::Peer;
        bool accepted = false;
    };

    static QString authKey(const QString &deviceId, const QString &address);
    // The window of `key`, created when absent; the table is pruned first
    // when it is full.
    static AttemptWindow &windowOf(QHash<QString, AttemptWindow> *table, const QString &key);
    static bool allow(AttemptWindow *window, const QString &label, QString *error);
    static void recordFailure(AttemptWindow *window);

    mutable QMutex m_mutex;
    QHash<QString, AttemptWindow> m_pairWindows;
    QHash<QString, AttemptWindow> m_authWindows;
    QHash<QString, Slot> m_activePairings; // by pair key
    quint64 m_lastToken = 0;
    quint64 m_peerPairingToken = 0; // the peer's pairing that may reach the user
    qint64 m_peerPairingBeganMs = 0; // when the holder took it
    qint64 m_peerPairingQuietUntilMs = 0;
    qint64 m_peerPromptGapMs = 0; // the last pause's length; 0: none since a reset
};
