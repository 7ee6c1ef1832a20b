#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QList>
#include <QMutex>
#include <QString>

// The process-wide list of known LAN peers, in the order of loading and
// insertion, persisted in peers.json (LanSettings::peersFilePath). The GUI
// thread and the LAN worker use it at once: one mutex guards the list, and
// every reader gets a copy. Saves are serialised and write a copy taken at
// the moment of writing, so the last save always writes the latest list.
// Session-only peers never reach the file. Every address is held as
// LanPeerAddress::normalized gives it, also one that a file of an earlier
// run kept as ::ffff:a.b.c.d: it names the same PC as that PC's
// connections do now. No notifications: callers announce their own
// changes.
class PeerRegistry
{
public:
    static PeerRegistry *instance();

    // Empties the list, then fills it from peers.json (an object with
    // "peers", or a bare array). A damaged file is kept aside by JsonFileIO
    // and the registry starts empty.
    void load();
    // Writes the persistent peers; true when the file was committed.
    bool save() const;

    QList<LanPeerInfo> peers() const;
    // A copy of the first match, or a default record (empty id).
    LanPeerInfo peer(const QString &deviceId) const;
    bool contains(const QString &deviceId) const;
    // Appends an unknown peer, or merges into the known one (names and
    // address only when not blank, trusted never cleared, sessionOnly
    // never set on a known peer, ...). Saves unless the result is
    // session-only.
    void upsert(const LanPeerInfo &peer);
    // True when a peer was removed (even when the save then fails).
    bool remove(const QString &deviceId);
    void setAvailability(const QString &deviceId, LanPeerAvailability availability);
    void setLastKnownAddress(const QString &deviceId, const QString &address, quint16 port);
    void setAutoConnect(const QString &deviceId, bool autoConnect);
    // Drops every session-only peer; the file is not touched.
    void discardSessionOnly();

    // Replaces the list in memory without touching the file (tests of the
    // views that list peers).
    void setPeers(const QList<LanPeerInfo> &peers);

private:
    PeerRegistry() = default;
    int indexOfLocked(const QString &deviceId) const;

    mutable QMutex m_mutex;
    mutable QMutex m_saveMutex; // taken before m_mutex, never the other way
    QList<LanPeerInfo> m_peers;
};
