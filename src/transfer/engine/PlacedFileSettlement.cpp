#include "transfer/engine/PlacedFileSettlement.h"

#include "platform/FileSystemIdentity.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/SourceMetadataGuard.h"
#include "transfer/engine/TransferCommon.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Whether the share or disk that held path when the record was made is
// there now: a share noted then is mounted at its mount point, and the
// deepest folder of path that exists lies on the file system recorded (a
// bare mount point folder, another disk in its place or a folder that cannot
// be looked at say no; a folder removed from that file system says yes).
bool withinReach(const QString &path, const QString &share, const QString &fileSystem)
{
    if (!share.isEmpty() && ShareCallGuard::fileSystemAt(share).isEmpty())
        return false;
    if (fileSystem.isEmpty())
        return true;
    QString folder = PathText::parentPathOrDot(path);
    while (folder.startsWith(QLatin1Char('/'))) {
        struct stat st;
        if (::stat(NativePath::encode(folder).constData(), &st) == 0)
            return S_ISDIR(st.st_mode) && FileSystemIdentity::of(folder, st.st_dev) == fileSystem;
        if (errno != ENOENT || folder == QLatin1String("/"))
            return false;
        folder = PathText::parentPathOrDot(folder);
    }
    return false;
}

// The file at the record's final name, asked of the server itself where it
// lies on a share (an open fetches its attributes anew; a lookup may be
// answered from a cache after the share's daemon died). False with errno
// set when it cannot be looked at.
bool lookAtPlacedFile(const PlacedFileRecord &record, struct stat *st)
{
    const QByteArray encoded = NativePath::encode(record.destination);
    if (record.destinationShare.isEmpty() && ShareCallGuard::shareOf(record.destination).isEmpty())
        return ::lstat(encoded.constData(), st) == 0;
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A link or anything else put there is looked at without opening.
        return errno == ELOOP && ::lstat(encoded.constData(), st) == 0;
    }
    const bool looked = TransferCommon::fstatAskingServer(fd, st);
    const int lookErrno = errno;
    ::close(fd);
    errno = lookErrno;
    return looked;
}

} // namespace

bool PlacedFileSettlement::dropPlacedFile(const PlacedFileRecord &record)
{
    if (!record.placedFileIsThere())
        return false;
    return ::unlink(NativePath::encode(record.destination).constData()) == 0;
}

PlacedFileSettlement::SourceNow PlacedFileSettlement::lookAtSource(const PlacedFileRecord &record,
                                                                   SourceMetadataSnapshot *current)
{
    *current = SourceMetadataSnapshot();
    const QByteArray encoded = NativePath::encode(record.source);
    struct statx now = {};
    if (::statx(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &now) != 0)
        return errno == ENOENT || errno == ENOTDIR ? SourceNow::Missing : SourceNow::Unknown;
    struct stat st = {};
    st.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
    st.st_ino = ino_t(now.stx_ino);
    st.st_mode = mode_t(now.stx_mode);
    const bool born = (now.stx_mask & STATX_BTIME) != 0;
    if (!record.isSameSource(st, born ? now.stx_btime.tv_sec : 0, born ? now.stx_btime.tv_nsec : 0))
        return SourceNow::Another;
    // The same file, looked at as a move's last look does; its device
    // number may be another since a remount.
    struct stat seen = record.sourceStat();
    seen.st_dev = st.st_dev;
    switch (SourceMetadataGuard::lookBeforeRemoval(record.source, seen,
                                                   SourceMetadataGuard::CopyAt::path(record.destination), current)) {
    case SourceMetadataGuard::AtRemoval::Unchanged:
        return SourceNow::Unchanged;
    case SourceMetadataGuard::AtRemoval::Changed:
        return SourceNow::Changed;
    case SourceMetadataGuard::AtRemoval::Missing:
        return SourceNow::Missing;
    case SourceMetadataGuard::AtRemoval::Unknown:
        break;
    }
    return SourceNow::Unknown;
}

PlacedFileSettlement::Outcome PlacedFileSettlement::settle(const PlacedFileRecord &record, QString *logLine)
{
    const QString name = PathText::fileName(record.source);
    const auto say = [&](const QString &line) {
        if (logLine)
            *logLine = line;
    };
    const auto outOfReach = [&](const QString &path) {
        say(QStringLiteral("[Recovery] the disk or share of a recorded file is not there yet, waiting for it "
                           "file=%1 path=%2")
                .arg(name, NativePath::displayText(path)));
        return Outcome::OutOfReach;
    };
    if (!withinReach(record.destination, record.destinationShare, record.fileSystem))
        return outOfReach(record.destination);
    if (!withinReach(record.source, record.sourceShare, record.sourceFileSystem))
        return outOfReach(record.source);
    struct stat placed;
    if (!lookAtPlacedFile(record, &placed)) {
        if (errno != ENOENT && errno != ENOTDIR)
            return outOfReach(record.destination);
        say(QStringLiteral("[Recovery] the interrupted run's copy is not in place, nothing settled file=%1").arg(name));
        return Outcome::NotPlaced;
    }
    if (!record.isPlacedFile(placed)) {
        say(QStringLiteral("[Recovery] another file holds the interrupted run's final name, nothing settled file=%1")
                .arg(name));
        return Outcome::NotPlaced;
    }
    SourceMetadataSnapshot current;
    switch (lookAtSource(record, &current)) {
    case SourceNow::Unchanged:
        if (!record.move) {
            say(QStringLiteral("[Recovery] copy finished by the interrupted run counted done file=%1").arg(name));
            return Outcome::CopyDone;
        }
        if (!TransferCommon::deletePath(record.source)) {
            say(QStringLiteral("[Recovery] source of a finished move could not be removed, both kept file=%1").arg(name));
            return Outcome::Undecided;
        }
        say(QStringLiteral("[Recovery] move finished by the interrupted run completed, its source removed file=%1")
                .arg(name));
        return Outcome::MoveFinished;
    case SourceNow::Missing:
        // Taken away (or moved already): the copy is the one left, and whole.
        say(QStringLiteral("[Recovery] source of the interrupted run's copy is gone, its copy kept file=%1").arg(name));
        return record.move ? Outcome::MoveFinished : Outcome::CopyDone;
    case SourceNow::Another:
        say(QStringLiteral("[Recovery] another file has the source's name now (a later recording): it is filed as "
                           "its own, the interrupted run's copy kept file=%1 copy=%2")
                .arg(name, NativePath::displayText(record.destination)));
        return Outcome::AnotherFile;
    case SourceNow::Changed:
        if (!dropPlacedFile(record)) {
            say(QStringLiteral("[Recovery] source changed but the interrupted run's copy could not be removed, both "
                               "kept file=%1")
                    .arg(name));
            return Outcome::Undecided;
        }
        say(QStringLiteral("[Recovery] source changed since the interrupted run read it: kept whole, that run's "
                           "copy removed file=%1 readSize=%2 currentSize=%3")
                .arg(name, QString::number(record.sourceSize), QString::number(current.size)));
        return Outcome::CopyDropped;
    case SourceNow::Unknown:
        break;
    }
    return outOfReach(record.source);
}
