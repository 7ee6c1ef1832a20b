#pragma once

#include "lan/protocol/LanShare.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

// The process-wide list of this PC's shares, kept in shares.json
// (LanSettings::sharesFilePath, written through JsonFileIO). It turns a share
// id and a relative path from a peer into a local path that stays inside the
// shared folder, also on disk: no component below the share's folder may be
// a symbolic link, not even for a path that does not exist yet. It also
// keeps the set of shares an incoming transfer writes into, and refuses to
// change or remove those.
//
// The GUI, the LAN worker and pool threads call it at once: one recursive
// mutex guards the list and the busy set for each whole operation, so a
// slot of `sharesChanged` on the same thread may read the registry again.
class LanShareRegistry : public QObject
{
    Q_OBJECT
public:
    static LanShareRegistry *instance();

    // Replaces the list by the file's content (incomplete entries dropped;
    // a damaged file is kept aside and gives an empty list). No signal.
    void load();
    // Writes the list; false when the file could not be committed.
    bool save() const;

    QList<LanShare> shares() const;
    // The share with that id (letter case ignored), or an empty record.
    LanShare share(const QString &id) const;
    // Exact comparison with the registry's own spelling of the id.
    bool isShareBusy(const QString &id) const;
    // The path is the share's folder or lies below it, with no link below
    // the folder and its existing part resolving inside.
    bool pathStaysInShare(const QString &shareId, const QString &localPath) const;
    // The local path of a peer's relative path, or empty with a wire code
    // ("share_not_found", "path_unsafe") or the path rule's reason.
    QString resolvePath(const QString &shareId, const QString &relativePath, QString *error = nullptr) const;

    // Marks the share (by the registry's own spelling of the id when it
    // knows the share) as written into by an incoming transfer.
    void beginTransfer(const QString &shareId);
    void endTransfer(const QString &shareId);

    bool upsert(const LanShare &share, QString *error = nullptr);
    bool remove(const QString &id, QString *error = nullptr);

signals:
    void sharesChanged();

private:
    LanShareRegistry() = default;
    int indexOfLocked(const QString &id) const;
    QString ownSpellingLocked(const QString &id) const;

    mutable QRecursiveMutex m_mutex;
    QList<LanShare> m_shares;
    QSet<QString> m_busy;
};
