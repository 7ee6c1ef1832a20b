#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

class LanSession;

// The incoming connections whose peer has proved nothing yet (no session
// keys on the link), bounded overall and per source address. When a bound
// is reached, the connection that has shown the least makes room, the
// oldest among equals. Above everything a stranger can show stands the
// address: a connection from an address where a peer proved its secret
// recently outranks any from elsewhere, however much those others sent,
// so strangers elsewhere only push each other out while a paired PC keeps
// its place at every step of its handshake. Among connections from the
// same kind of address, one that has not finished its greeting goes before
// one that greeted, and that before one whose proof is under way; a
// pairing that waits for its user goes last. Before a silent connection is
// dropped, what its peer has already sent is read, so a greeting waiting in
// the socket counts.
class LanStrangerTable
{
public:
    // What a connection has shown so far, least first.
    enum class Standing : int {
        Silent = 0,             // no complete greeting
        Greeted,                // a Hello was accepted
        Proving,                // the host's proof is sent and the client's awaited
        SilentFromKnownAddress, // the same three, from an address that proved a secret recently
        GreetedFromKnownAddress,
        ProvingFromKnownAddress,
        Pairing,                // a pairing runs
    };
    // How long, and for how many addresses, a proof is remembered.
    static constexpr qint64 KnownAddressMs = 30 * 60 * 1000;
    static constexpr int MaxKnownAddresses = 64;
    // Silent connections read before one is dropped, per admission.
    static constexpr int ReadsBeforeDropping = 4;

    using Drop = std::function<void(LanSession *session, const QString &reason)>;

    LanStrangerTable(int maxConnections, int maxPerAddress);

    // Takes `session` in; whatever has to make room for it goes first,
    // through `drop` with the reason "per-address-limit" or
    // "connection-limit".
    void admit(LanSession *session, qint64 nowMs, const Drop &drop);
    // Drops every connection admitted `deadlineMs` or longer ago, whatever
    // it received since, unless its pairing's prompt was shown (that
    // pairing has time limits of its own, from the prompt on): with the
    // reason "hello-deadline" when it has not greeted, else
    // "proof-deadline".
    void dropOverdue(qint64 deadlineMs, qint64 nowMs, const Drop &drop);
    // The connections still waiting to prove anything.
    int count(qint64 nowMs);
    bool isEmpty() const { return m_entries.isEmpty(); }

    // An address from which a peer proved its secret.
    void noteProven(const QString &address, qint64 nowMs);
    bool isKnownAddress(const QString &address, qint64 nowMs) const;
    Standing standingOf(const LanSession *session, const QString &address, qint64 nowMs) const;

private:
    struct Entry
    {
        QPointer<LanSession> session;
        QString address;
        qint64 admittedMs = 0;
    };
    void prune(qint64 nowMs);
    // The entry to drop among those `matches` accepts: the least standing,
    // the oldest among equals; -1 when none matches.
    int leastIndex(const std::function<bool(const Entry &)> &matches, qint64 nowMs) const;
    // Makes room among the entries `matches` accepts until fewer than
    // `limit` of them are left.
    void makeRoom(const std::function<bool(const Entry &)> &matches, int limit, const QString &reason, qint64 nowMs,
                  const Drop &drop);

    int m_maxConnections;
    int m_maxPerAddress;
    QList<Entry> m_entries; // oldest first
    QHash<QString, qint64> m_knownAddresses; // address -> time of the last proof
};
