#pragma once

#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/SourceValidation.h"
#include "transfer/engine/TransferItemResult.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

// Compares what was planned for a source file with what is on disk now and
// names the reason when the file must be skipped.
class SourceMetadataGuard
{
    Q_DECLARE_TR_FUNCTIONS(SourceMetadataGuard)
public:
    // Times within this distance count as equal (coarse file-system clocks).
    static constexpr qint64 kMtimeToleranceMs = 2000;

    static SourceMetadataSnapshot fromPlanned(qint64 size, qint64 mtimeMs, bool hasMtime);
    static SourceMetadataSnapshot fromPlanned(qint64 size, const QDateTime &mtime);
    static SourceMetadataSnapshot fromFileInfo(const QFileInfo &info);
    static SourceMetadataSnapshot fromLocalPath(const QString &path);
    // What one stat(2) or lstat(2) answer says (a folder has no size).
    static SourceMetadataSnapshot fromStat(const struct stat &st);
    // The same snapshot by one lstat(2) where that tells all (anything but a
    // link, which is followed as fromLocalPath does); *isRealFolder tells
    // whether a real folder is there (not a link to one).
    static SourceMetadataSnapshot fromLocalEntry(const QString &path, bool *isRealFolder);
    // What the last look at a source before a move deletes it found.
    enum class AtRemoval {
        Unchanged, // the very file the copy read, as it read it
        Changed,   // another size, time or change time, or another file at the path
        Missing,   // nothing at the path any more
        Unknown,   // the look failed: nothing can be said about the source
    };
    // Whether two stats name the same file with the same content stamp:
    // device, inode, type, size, modification and change time to the
    // nanosecond. The change time moves with every write, truncation or
    // rename of the inode and cannot be put back by the writer, so a change
    // whose modification time was restored still shows.
    static bool sameFileAsRead(const struct stat &a, const struct stat &b);
    // Where the copy of a source's bytes lies, for the compare below: the
    // entry `name` in the open folder `folder` (AT_FDCWD: name is a path).
    // No name: no copy at hand.
    struct CopyAt
    {
        int folder = AT_FDCWD;
        QByteArray name;
        static CopyAt path(const QString &path);
    };
    // What the compare reads of each file at most: both ends and blocks
    // spread evenly between them; a file no larger than all of them is
    // compared whole.
    static constexpr qint64 kCompareEndBytes = qint64(1) << 20;
    static constexpr int kCompareSpreadBlocks = 32;
    static constexpr qint64 kCompareBlockBytes = qint64(64) << 10;
    // The one proof a source passes right before a move deletes it, and
    // right before its copy replaces a file at the destination: the file at
    // path is still the one whose bytes were copied. seen is what the copy
    // read (the open source's stat before its bytes, equal to the one after
    // them, or the lstat of a link). The look asks the file system's server,
    // never attributes held from a lookup; on a share it also opens the file
    // afresh and asks about the open file, which reaches past a share's own
    // cache of attributes (sshfs answers a path from a cache of its own for
    // 20 s, but every open fetches the file's attributes anew). Where the
    // share shows no change time of its own (sftp has none: sshfs shows the
    // modification time in its place), a rewrite in place whose time was
    // put back leaves every attribute as it was: there the source's bytes
    // are also compared with the copy's (sameBytesWhereEditsLand), read
    // afresh from the server, and any difference counts as a change; with
    // a copy that cannot be read nothing is proven, and so with none at
    // hand on a share whose protocol has no change time (ShareCallGuard::
    // ChangeTimes::None).
    // *current: what the look saw.
    static AtRemoval lookBeforeRemoval(const QString &path, const struct stat &seen, const CopyAt &copy,
                                       SourceMetadataSnapshot *current);
    // The same for the entry name in the open folder dirFd; share: the
    // mount point of the share holding the folder (ShareCallGuard::shareOf),
    // empty on a local file system.
    static AtRemoval lookBeforeRemovalAt(int dirFd, const QByteArray &name, const QString &share,
                                         const struct stat &seen, const CopyAt &copy, SourceMetadataSnapshot *current);
    // Whether the open files hold the same bytes where an edit in place
    // lands: their first and last kCompareEndBytes and kCompareSpreadBlocks
    // blocks spread evenly between (the whole file when it is no larger),
    // read past the page cache the kernel keeps of a share's file. Both
    // must be size bytes long. Unknown when a read fails.
    static AtRemoval sameBytesWhereEditsLand(int sourceFd, int copyFd, qint64 size);
    // The proof for a source an interrupted run read but left no record of:
    // on a local file system the kernel sets a file's change time from this
    // machine's clock at every write, truncation, rename or new link, and
    // no writer can put it back, so a regular file whose change time lies
    // before that run began (sinceMs, epoch ms) holds what that run read.
    // On a share the times come from the server's clock and may not change
    // at all (sftp has none): Unknown. So too on a local file system that
    // keeps no change time of its own (FAT, exFAT), and when sinceMs lies
    // after the clock now (noted by a clock that was ahead, it proves
    // nothing). *current: what the look saw.
    static AtRemoval lookUnchangedSince(const QString &path, qint64 sinceMs, SourceMetadataSnapshot *current);
    static SourceValidation validateFile(const SourceMetadataSnapshot &expected, const QFileInfo &info);
    // The same test of a path read by stat(2) through NativePath (names that
    // are not valid UTF-8 included), or of a snapshot already taken.
    static SourceValidation validatePath(const SourceMetadataSnapshot &expected, const QString &path);
    static SourceValidation validateSnapshot(const SourceMetadataSnapshot &expected,
                                             const SourceMetadataSnapshot &current);
    static bool timestampsMatch(qint64 a, qint64 b, qint64 toleranceMs);
    static TransferItemResult itemResultFor(TransferSkipReason reason);
    static QString skipReasonId(TransferSkipReason reason);
    static TransferSkipReason skipReasonFromId(const QString &text);
    static QString userMessage(TransferSkipReason reason);
    static QString logLine(const QString &fileName, const SourceMetadataSnapshot &planned,
                           const SourceMetadataSnapshot &current, TransferSkipReason reason);

private:
    // sameBytesWhereEditsLand against the copy, opened here; Unknown when
    // there is none, or it is not a regular file of that size.
    static AtRemoval sameBytesAsCopy(int sourceFd, const CopyAt &copy, qint64 size);
};
