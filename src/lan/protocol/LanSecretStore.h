#pragma once

#include <QByteArray>
#include <QString>

// The shared secret of each paired peer. A persistent secret is sealed with
// LanCrypto::protectData (the per-user master key) and kept, Base64-coded,
// as one member of secrets.dpapi.json (compact JSON, owner-only 0600, in the
// owner-only network folder); a session-only secret lives in memory for this
// run and never reaches the disk. A peer's secret is held in exactly one of
// the two places after a successful save.
//
// The LAN worker (pairings) and the GUI (peer edits) change the file at
// once: one lock serialises every read-change-write of the file, so no
// change is lost, and a second lock guards the in-memory map. Nothing here
// logs; no secret is ever written in the clear.
class LanSecretStore
{
public:
    static bool loadSecret(const QString &deviceId, QByteArray *secret);
    // A persistent save replaces the session copy only once the file is
    // committed: a failed write leaves the earlier secret where it was.
    static bool saveSecret(const QString &deviceId, const QByteArray &secret, bool persistent);
    // True unless rewriting the file failed.
    static bool removeSecret(const QString &deviceId);
    // The file holds a value for the peer (neither decoded nor opened).
    static bool hasPersistentSecret(const QString &deviceId);
    static void clearSessionSecrets();
};
