#pragma once

// Helpers shared by the share host's operations (LanRemoteFs*.cpp): error
// codes, entry stats and writes through folders held open. Not for other
// modules.

#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferConflictPolicy.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

struct stat;

struct LanRemoteEntryStat
{
    bool exists = false;
    bool link = false;
    bool directory = false;
    bool regular = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    quint64 device = 0;
    quint64 inode = 0;
};

bool lanRemoteFail(QString *error, const char *code);
const char *lanRemoteWalkCode(int errorNumber, const char *otherwise);
LanRemoteEntryStat lanRemoteStatAt(int dirFd, const QByteArray &name);
LanRemoteEntryStat lanRemoteStatPath(const QString &path);
QString lanRemoteShareRoot(const QString &shareId);
bool lanRemoteRemoveTreeAt(int parentFd, const QByteArray &name);
bool lanRemoteListableName(const QString &name);
bool lanRemoteReadable(int dirFd, const QByteArray &name);
bool lanRemoteWritable(int dirFd, const QByteArray &name);
bool lanRemoteCancelled(const std::atomic_bool *cancel);
// The source a peer's copy reads, for the proof asked of it right before
// its copy replaces a file at the destination and right before a move
// removes it.
struct LanRemoteSource
{
    int folder = -1;      // the open folder holding it
    QByteArray name;      // its name there
    QString share;        // the share that folder lies on (its mount point), or empty
};

// What a write through a partial file ended in.
struct LanRemoteWritten
{
    // The source changed while it was read or before the commit (or the
    // plan's check refused it): nothing was committed, the partial is gone.
    bool changed = false;
    // The commit took the place of a file at the destination.
    bool replaced = false;
    // The committed file, so that only this very file is ever taken back.
    quint64 device = 0;
    quint64 inode = 0;
};

// Writes an open regular file into an open folder under the last name of
// finalPath: first as a partial file in that folder, synced, then renamed
// onto the name (replacing only with mayReplace). atOpen is the source's
// stat taken right after its open, before any byte was read. Nothing is
// committed (written->changed) when the open source no longer gives that
// stat once its bytes were read, when stillValid (when given) says no, or
// when a file would be replaced and the source fails the proof right
// before. A proof that cannot be had fails with "operation_failed".
bool lanRemoteWriteViaPartial(int in, const struct stat &atOpen, const LanRemoteSource &source,
                              int destinationFolder, const QString &finalPath, bool mayReplace,
                              const std::function<bool()> &stillValid, LanRemoteWritten *written, QString *error);

// What the last look right before a peer's move removes a source decided.
enum class LanRemoteRemoval {
    Removed,     // the very file read: removed
    Gone,        // taken away by someone else meanwhile: nothing to remove
    KeptChanged, // another file or another stamp: kept
    KeptUnknown, // the look failed: kept
    Failed,      // proven, but the unlink failed
};
// Removes a moved source only when it is still the file whose bytes were
// copied (seen: its stat at open; copy: where that copy lies, compared
// with the source where its share shows no change time of its own).
LanRemoteRemoval lanRemoteRemoveSourceIfUnchanged(const LanRemoteSource &source, const struct stat &seen,
                                                  const SourceMetadataGuard::CopyAt &copy);
// Takes back a committed copy of a source that was kept, unless it
// replaced a file (then it is the only whole file left of that name) or
// another file has taken its name since.
void lanRemoteTakeBackCopy(int folder, const QByteArray &name, const LanRemoteWritten &written);

// Test seams (LanRemoteFs::set...ForTesting).
void lanRemoteRunBeforeCommit(const QString &destination);
void lanRemoteRunBeforeSourceLook(const QByteArray &sourceName);
