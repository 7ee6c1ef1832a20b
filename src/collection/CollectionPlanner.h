#pragma once

#include "collection/CollectionLocalFile.h"
#include "collection/CollectionProfile.h"
#include "collection/CollectionScanResult.h"
#include "lan/protocol/RemoteFileEntry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Decides what a collection run does with every file of the peer's folder:
// compares the remote listing with the files under the local destination
// root and returns the plan. Pure functions of their arguments: nothing
// touches the network or the disk, and calls may run on any thread.
//
// Beyond the plain comparison the plan is made safe to execute:
// - a remote entry whose path is not a safe relative path ("..", ".",
//   empty segments, ":", a leading "/", names the LAN refuses) is
//   ignored with a note and never reaches a local path;
// - every local path of an item lies inside the local root, or the item is
//   ignored with a note;
// - of several downloads that would land on one local path, only the first
//   (in remote order) stays; the others become "conflict" with action skip.
//   Paths are compared through PathKey and, because the local root may be a
//   case-insensitive file system (an NTFS, exFAT or SMB mount), also
//   without regard to letter case. Under the overwrite policy a download is
//   also a conflict when an existing local file other than the one it was
//   compared with sits at its destination.
class CollectionPlanner
{
public:
    static CollectionScanResult plan(const CollectionProfile &profile, const QList<RemoteFileEntry> &remoteFiles,
                                     const QList<CollectionLocalFile> &localFiles,
                                     const QSet<QString> &pendingDeletePaths, bool sourceWritable);

    // Trimmed, "\" to "/", leading and trailing "/" removed; nothing else.
    static QString normalizeRelativePath(const QString &path);
    static bool isPendingDeletePath(const QString &path, const QSet<QString> &pendingDeletePaths);
    static QString stripRootPrefix(const QString &path, const QString &root);
    static bool extensionMatches(const QString &fileName, const QStringList &includeExtensions);
    static bool nameExcluded(const QString &fileName, const QStringList &excludePatterns);
    static void applyDefaultDestinations(CollectionScanResult *result, const CollectionProfile &profile);

    // True when a remote path may be collected: relative, no "." or ".."
    // segment, no empty segment, nothing the LAN path rules refuse.
    static bool isSafeRemotePath(const QString &path);

    // Resolves every download's local path from its destination inside the
    // local root, ignores items that would leave it, marks conflicts and
    // recounts. plan() ends with it unless the profile applies sort rules;
    // then the caller fills the sort destinations and calls it itself.
    static void secureDestinations(CollectionScanResult *result, const CollectionProfile &profile,
                                   const QList<CollectionLocalFile> &localFiles);
    // Recounts every counter from the items (localFiles excepted).
    static void recount(CollectionScanResult *result);
};
