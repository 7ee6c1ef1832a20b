#pragma once

#include "transfer/engine/TransferConflictDecision.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QCoreApplication>
#include <QString>

// Decides where each file of a transfer is written and keeps two transfers
// of this process (local or LAN) from writing one destination. Files are
// written under a partial name and renamed onto the destination only when
// complete. All functions are static; the only state is the claim set.
class TransferConflictResolver
{
    Q_DECLARE_TR_FUNCTIONS(TransferConflictResolver)
public:
    static constexpr int kMaxAutoRenameNumber = 9999;
    static constexpr int kMaxNameLength = 255;

    // Holds one claimed destination path for as long as it lives.
    class DestinationClaim
    {
    public:
        DestinationClaim() = default;
        ~DestinationClaim() { release(); }
        DestinationClaim(const DestinationClaim &) = delete;
        DestinationClaim &operator=(const DestinationClaim &) = delete;

        // Claims path; without allowExisting only when nothing is there yet.
        bool tryAcquire(const QString &path, bool allowExisting);
        // The same for a path already cleaned (QDir::cleanPath): no second cleaning.
        bool tryAcquireCleaned(const QString &cleanPath, bool allowExisting);
        void release();
        QString path() const { return m_path; }
        bool isActive() const { return m_active; }

    private:
        bool acquireKey(const QString &key, const QString &path, bool allowExisting);
        QString m_path;
        QString m_key; // folded key held in the set while active
        bool m_active = false;
    };

    // knownAbsent: the caller created the destination's folder in this run,
    // so nothing can be at path but what another transfer claims; the
    // existence tests are skipped (the commit still never replaces).
    // decideOnly: the decision changes nothing on disk (no parent folder is
    // made, no orphaned backup restored). A caller that writes through
    // folders it holds open (the share host) uses it, because a path-based
    // change could follow a link that replaced a folder meanwhile.
    static TransferConflictDecision resolveFileDestination(const QString &path, TransferConflictPolicy policy,
                                                           DestinationClaim *claim, bool knownAbsent = false,
                                                           bool decideOnly = false);
    // A free name beside path; makes the parent folder unless decideOnly.
    static QString uniqueSiblingPath(const QString &path, QString *error = nullptr, bool decideOnly = false);
    // The one builder of partial names: the destination followed by
    // ".pelmora-partial" and "." + execution id when there is one. A name
    // that would pass NAME_MAX bytes is cut on a character boundary and
    // tagged with a digest of the full name; it still ends in the owned
    // suffix, so isOwnedPartialPath (the one rule that recognises a run's
    // partial files) holds for it.
    static QString partialFilePath(const QString &destination, const QString &executionId);
    // The same in two steps, for a walk that names many partial files of
    // one run: the run's suffix once, then each name from it.
    static QString partialSuffix(const QString &executionId);
    static QString partialFilePathWithSuffix(const QString &destination, const QString &suffix);
    static bool isOwnedPartialPath(const QString &path, const QString &executionId);
    // Any partial file of this engine, with or without an execution id.
    static bool isPartialPath(const QString &path);
    // The destination followed by ".pelmora-replace-bak", bounded like a partial name.
    static QString backupPath(const QString &destination);
    // Puts a replace backup back under its name when the destination is
    // missing (a replace interrupted between its two renames). True when a
    // backup was restored.
    static bool restoreOrphanedBackup(const QString &destination);
    // With mayReplace false (the destination was free when the conflict was
    // decided) an entry that appeared there meanwhile is kept and the commit fails.
    static bool commitPartialReplace(const QString &partial, const QString &destination, QString *error = nullptr,
                                     bool mayReplace = true);
    // The engine's commit of a partial file it has just written and closed
    // itself: no tests beforehand, the rename's own answer is diagnosed.
    // Same outcomes as commitPartialReplace.
    // With a folder descriptor, both names are taken in that folder (the
    // paths' last parts); the full paths serve the messages.
    static bool commitOwnPartial(const QString &partial, const QString &destination, QString *error,
                                 bool mayReplace, int folderFd = -100 /* AT_FDCWD */);
    // The same with both names already encoded, relative to folderFd (or
    // full paths with AT_FDCWD); partial and destination name them in texts.
    static bool commitOwnPartialAt(int folderFd, const QByteArray &from, const QByteArray &to, const QString &partial,
                                   const QString &destination, QString *error, bool mayReplace);
    static bool copyFileViaPartial(const QString &source, const QString &destination, QString *error = nullptr);
    static QString foldedPathKey(const QString &path);

    // For tests and diagnostics: whether a path is claimed right now.
    static bool isClaimed(const QString &path);

private:
    // restoreOrphanedBackup for a destination already known to be missing.
    static bool restoreOrphanedBackupOfMissing(const QString &destination);
    static bool acquireClaim(DestinationClaim *claim, const QString &path, bool allowExisting);
};
