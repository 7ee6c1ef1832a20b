#pragma once

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

// Finds and deletes the partial files one run left below its destination
// folders after it was killed: only regular files whose names carry that
// run's own partial suffix, never through a link, and each folder once. A
// replace backup whose destination is missing goes back under its name on
// the way (it is the only copy of the user's file). Every call touches the
// folders it is given: a caller whose folders lie on a share runs it on that
// share's own thread.
class OwnedPartialWalk
{
public:
    // roots: canonical folders (canonicalDirectory) of the run's destinations.
    OwnedPartialWalk(const QString &executionId, const QStringList &roots);

    // A partial file the run named itself: removed when it lies in one of
    // the roots.
    void handleListed(const QString &listed);
    // Every entry below root, dot files included; with below false the
    // entries of root alone (a folder the run wrote files into).
    // A share mounted below a root is never entered: its mount point is
    // kept in shareFolders() for a search on the share's own thread.
    void walk(const QString &root, bool below = true);
    int removed() const { return m_removed; }
    QStringList shareFolders() const { return m_shareFolders; }

    // The canonical path of an existing folder (links resolved), or empty;
    // empty for a relative path too.
    static QString canonicalDirectory(const QString &path);
    // True for a UUID in canonical text form (lower-case 8-4-4-4-12, no
    // braces): the only run ids whose suffix is safe to search for.
    static bool isCanonicalRunId(const QString &id);
    // Puts a replace backup back under its destination's name when that is
    // missing and no transfer holds the destination.
    static void restoreBackup(const QString &backup);

private:
    bool markVisited(quint64 device, quint64 inode);
    bool markHandled(const QString &path);

    QString m_id;
    QStringList m_roots;
    QString m_backupSuffix;
    QSet<QString> m_handled;
    QSet<QPair<quint64, quint64>> m_visited;
    QStringList m_shareFolders;
    int m_removed = 0;
};
