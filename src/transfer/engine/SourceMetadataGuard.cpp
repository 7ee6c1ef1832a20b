#include "transfer/engine/SourceMetadataGuard.h"

#include "platform/NativePath.h"
#include "platform/OwnChangeTime.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"

#include <QDateTime>
#include <QList>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

SourceMetadataSnapshot SourceMetadataGuard::fromPlanned(qint64 size, qint64 mtimeMs, bool hasMtime)
{
    SourceMetadataSnapshot s;
    s.exists = true;
    s.isFile = true;
    s.hasSize = true;
    s.size = size;
    s.hasMtime = hasMtime;
    s.mtimeMsUtc = hasMtime ? mtimeMs : 0;
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromPlanned(qint64 size, const QDateTime &mtime)
{
    return fromPlanned(size, mtime.isValid() ? mtime.toMSecsSinceEpoch() : 0, mtime.isValid());
}

SourceMetadataSnapshot SourceMetadataGuard::fromFileInfo(const QFileInfo &info)
{
    // By the path's own bytes: QFileInfo would look up another name when the
    // path is not valid UTF-8.
    return fromLocalPath(info.filePath());
}

SourceMetadataSnapshot SourceMetadataGuard::fromStat(const struct stat &st)
{
    SourceMetadataSnapshot s;
    s.exists = true;
    s.hasSize = true;
    s.isFile = S_ISREG(st.st_mode);
    s.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    s.hasMtime = true;
    s.mtimeMsUtc = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    s.hasChangeTime = true;
    s.changeTimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromLocalPath(const QString &path)
{
    SourceMetadataSnapshot s;
    if (path.isEmpty())
        return s;
    const QByteArray encoded = NativePath::encode(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0)
        return fromStat(st);
    // An entry stat cannot follow (a cloud placeholder or a broken link)
    // still exists, without size or time.
    bool isDirectory = false;
    if (TransferEnvironment::cloudEntryAttributes(path, &isDirectory)) {
        s.exists = true;
        s.isFile = !isDirectory;
    }
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromLocalEntry(const QString &path, bool *isRealFolder)
{
    *isRealFolder = false;
    const QByteArray encoded = NativePath::encode(path);
    struct stat st;
    if (path.isEmpty() || encoded.isEmpty() || !TransferCommon::lstatOnce(path, &st) || S_ISLNK(st.st_mode))
        return fromLocalPath(path);
    *isRealFolder = S_ISDIR(st.st_mode);
    return fromStat(st);
}

bool SourceMetadataGuard::sameFileAsRead(const struct stat &a, const struct stat &b)
{
    const auto sameTime = [](const struct timespec &x, const struct timespec &y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT)
        && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

SourceMetadataGuard::CopyAt SourceMetadataGuard::CopyAt::path(const QString &path)
{
    CopyAt copy;
    copy.name = NativePath::encode(path);
    return copy;
}

SourceMetadataGuard::AtRemoval SourceMetadataGuard::lookBeforeRemoval(const QString &path, const struct stat &seen,
                                                                      const CopyAt &copy,
                                                                      SourceMetadataSnapshot *current)
{
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty()) {
        *current = SourceMetadataSnapshot();
        return AtRemoval::Unknown;
    }
    return lookBeforeRemovalAt(AT_FDCWD, encoded, ShareCallGuard::shareOf(path), seen, copy, current);
}

SourceMetadataGuard::AtRemoval SourceMetadataGuard::lookUnchangedSince(const QString &path, qint64 sinceMs,
                                                                       SourceMetadataSnapshot *current)
{
    *current = SourceMetadataSnapshot();
    const QByteArray encoded = NativePath::encode(path);
    if (encoded.isEmpty() || sinceMs <= 0 || !ShareCallGuard::shareOf(path).isEmpty())
        return AtRemoval::Unknown;
    struct stat now;
    if (::lstat(encoded.constData(), &now) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AtRemoval::Missing : AtRemoval::Unknown;
    *current = fromStat(now);
    if (!S_ISREG(now.st_mode))
        return AtRemoval::Unknown;
    // A start noted by a clock that was ahead then proves nothing: a change
    // made since may lie before it. Nor does a file system whose change
    // time is made up from the modification time (FAT, exFAT), which a
    // rewrite can put back.
    if (sinceMs > QDateTime::currentMSecsSinceEpoch() || !OwnChangeTime::keptFor(encoded))
        return AtRemoval::Unknown;
    const qint64 changedMs = qint64(now.st_ctim.tv_sec) * 1000 + now.st_ctim.tv_nsec / 1000000;
    return changedMs < sinceMs ? AtRemoval::Unchanged : AtRemoval::Changed;
}

namespace {

bool later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

// Whether the change time the share shows of a file would have shown a
// write whose modification time was put back. A FUSE daemon may pass the
// real one on or make one up: one that lies after the modification time
// is real (a made-up one equals it, or is nothing); one that does not may
// be either.
bool changeTimeShowsEdits(const QString &share, const struct stat &now)
{
    switch (ShareCallGuard::changeTimesAt(share)) {
    case ShareCallGuard::ChangeTimes::Servers:
        return true;
    case ShareCallGuard::ChangeTimes::None:
        return false;
    case ShareCallGuard::ChangeTimes::Daemons:
        break;
    }
    return later(now.st_ctim, now.st_mtim);
}

// Reads exactly length bytes at offset; false on a failure or an early end.
bool readAt(int fd, char *into, qint64 length, qint64 offset)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

SourceMetadataGuard::AtRemoval SourceMetadataGuard::sameBytesWhereEditsLand(int sourceFd, int copyFd, qint64 size)
{
    // The ranges, in order and apart: the whole file when it is small.
    QList<std::pair<qint64, qint64>> ranges;
    const qint64 sampled = 2 * kCompareEndBytes + kCompareSpreadBlocks * kCompareBlockBytes;
    if (size <= sampled) {
        ranges.append({0, size});
    } else {
        ranges.append({0, kCompareEndBytes});
        const qint64 middle = size - 2 * kCompareEndBytes;
        for (int i = 0; i < kCompareSpreadBlocks; ++i) {
            // Each block centred in its share of the middle.
            const qint64 centre = kCompareEndBytes + middle * (2 * i + 1) / (2 * kCompareSpreadBlocks);
            ranges.append({centre - kCompareBlockBytes / 2, kCompareBlockBytes});
        }
        ranges.append({size - kCompareEndBytes, kCompareEndBytes});
    }
    // What the kernel keeps of either file is dropped first: a share's
    // pages may be older than the file on the server (an open drops them
    // only where the daemon does not ask to keep them).
    ::posix_fadvise(sourceFd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(copyFd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray source(int(qMin(size, kCompareEndBytes)), Qt::Uninitialized);
    QByteArray copy(source.size(), Qt::Uninitialized);
    for (const auto &[offset, length] : std::as_const(ranges)) {
        for (qint64 at = offset; at < offset + length; at += source.size()) {
            const qint64 piece = qMin<qint64>(source.size(), offset + length - at);
            if (!readAt(sourceFd, source.data(), piece, at) || !readAt(copyFd, copy.data(), piece, at))
                return AtRemoval::Unknown;
            if (std::memcmp(source.constData(), copy.constData(), size_t(piece)) != 0)
                return AtRemoval::Changed;
        }
    }
    return AtRemoval::Unchanged;
}

SourceMetadataGuard::AtRemoval SourceMetadataGuard::lookBeforeRemovalAt(int dirFd, const QByteArray &name,
                                                                        const QString &share, const struct stat &seen,
                                                                        const CopyAt &copy,
                                                                        SourceMetadataSnapshot *current)
{
    *current = SourceMetadataSnapshot();
    struct stat now;
    if (!share.isEmpty() && S_ISREG(seen.st_mode)) {
        // A share may answer a path's attributes from a cache of its own,
        // whatever the kernel asks; an open is served by the server itself,
        // and the open file's attributes with it. O_NOFOLLOW leaves a link
        // put in the file's place to the look below; O_NONBLOCK and
        // O_NOCTTY keep an open of anything else put there from waiting or
        // taking a terminal.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            const bool looked = TransferCommon::fstatAskingServer(fd, &now);
            const int lookErrno = errno;
            if (!looked) {
                ::close(fd);
                errno = lookErrno;
                return AtRemoval::Unknown;
            }
            *current = fromStat(now);
            AtRemoval look = sameFileAsRead(now, seen) ? AtRemoval::Unchanged : AtRemoval::Changed;
            // With no copy here (a peer holds it), a share whose protocol has
            // no change time leaves the file unproven; one whose daemon may
            // pass a real one on is taken by its attributes, as before.
            if (look == AtRemoval::Unchanged && !changeTimeShowsEdits(share, now)
                && (!copy.name.isEmpty() || ShareCallGuard::changeTimesAt(share) == ShareCallGuard::ChangeTimes::None))
                look = sameBytesAsCopy(fd, copy, qint64(now.st_size));
            ::close(fd);
            return look;
        }
        if (errno == ENOENT || errno == ENOTDIR)
            return AtRemoval::Missing;
        // Only a link in its place is looked at further: anything else
        // that cannot be opened now leaves the file unproven.
        if (errno != ELOOP)
            return AtRemoval::Unknown;
    }
    if (!TransferCommon::lstatAskingServerAt(dirFd, name.constData(), &now))
        return errno == ENOENT || errno == ENOTDIR ? AtRemoval::Missing : AtRemoval::Unknown;
    *current = fromStat(now);
    return sameFileAsRead(now, seen) ? AtRemoval::Unchanged : AtRemoval::Changed;
}

SourceMetadataGuard::AtRemoval SourceMetadataGuard::sameBytesAsCopy(int sourceFd, const CopyAt &copy, qint64 size)
{
    if (copy.name.isEmpty())
        return AtRemoval::Unknown;
    const int copyFd =
        ::openat(copy.folder, copy.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (copyFd < 0)
        return AtRemoval::Unknown;
    struct stat made;
    const AtRemoval same = ::fstat(copyFd, &made) == 0 && S_ISREG(made.st_mode) && qint64(made.st_size) == size
                               ? sameBytesWhereEditsLand(sourceFd, copyFd, size)
                               : AtRemoval::Unknown;
    ::close(copyFd);
    return same;
}

SourceValidation SourceMetadataGuard::validateFile(const SourceMetadataSnapshot &expected, const QFileInfo &info)
{
    return validatePath(expected, info.filePath());
}

SourceValidation SourceMetadataGuard::validatePath(const SourceMetadataSnapshot &expected, const QString &path)
{
    return validateSnapshot(expected, fromLocalPath(path));
}

SourceValidation SourceMetadataGuard::validateSnapshot(const SourceMetadataSnapshot &expected,
                                                       const SourceMetadataSnapshot &current)
{
    SourceValidation v;
    v.current = current;
    if (!v.current.exists) {
        v.reason = TransferSkipReason::SourceMissing;
        return v;
    }
    if (!v.current.isFile) {
        v.reason = TransferSkipReason::SourceMissing;
        return v;
    }
    if (expected.hasSize && v.current.size != expected.size) {
        v.reason = TransferSkipReason::SourceChanged;
        return v;
    }
    if (expected.hasMtime && v.current.hasMtime
        && !timestampsMatch(expected.mtimeMsUtc, v.current.mtimeMsUtc, kMtimeToleranceMs)) {
        v.reason = TransferSkipReason::SourceChanged;
        return v;
    }
    return v;
}

bool SourceMetadataGuard::timestampsMatch(qint64 a, qint64 b, qint64 toleranceMs)
{
    const qint64 tolerance = toleranceMs < 0 ? 0 : toleranceMs;
    // In unsigned arithmetic the distance of any two times is exact; a
    // signed difference would overflow for times a peer may send.
    const quint64 diff = a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
    return diff <= quint64(tolerance);
}

TransferItemResult SourceMetadataGuard::itemResultFor(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return TransferItemResult::SourceChanged;
    case TransferSkipReason::SourceMissing:
        return TransferItemResult::SourceMissing;
    case TransferSkipReason::DestinationExists:
        return TransferItemResult::DestinationExists;
    default:
        return TransferItemResult::Done;
    }
}

QString SourceMetadataGuard::skipReasonId(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return QStringLiteral("source_changed");
    case TransferSkipReason::SourceMissing:
        return QStringLiteral("source_missing");
    case TransferSkipReason::DestinationExists:
        return QStringLiteral("destination_exists");
    default:
        return QString();
    }
}

TransferSkipReason SourceMetadataGuard::skipReasonFromId(const QString &text)
{
    if (text == QLatin1String("source_changed") || text == QLatin1String("SourceChanged"))
        return TransferSkipReason::SourceChanged;
    if (text == QLatin1String("source_missing") || text == QLatin1String("SourceMissing"))
        return TransferSkipReason::SourceMissing;
    if (text == QLatin1String("destination_exists") || text == QLatin1String("DestinationExists")
        || text == QLatin1String("skipped_conflict"))
        return TransferSkipReason::DestinationExists;
    return TransferSkipReason::None;
}

QString SourceMetadataGuard::userMessage(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return tr("転送準備後にファイルが変更されたためスキップしました。");
    case TransferSkipReason::SourceMissing:
        return tr("転送準備後にファイルが見つからなくなったためスキップしました。");
    case TransferSkipReason::DestinationExists:
        return tr("同名ファイルが存在するためスキップ");
    default:
        return QString();
    }
}

QString SourceMetadataGuard::logLine(const QString &fileName, const SourceMetadataSnapshot &planned,
                                     const SourceMetadataSnapshot &current, TransferSkipReason reason)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("(unknown)") : fileName;
    if (reason == TransferSkipReason::DestinationExists)
        return QStringLiteral("[Transfer] skip destination exists file=%1").arg(name);
    if (reason == TransferSkipReason::SourceMissing)
        return QStringLiteral("[Transfer] skip missing source file=%1 plannedSize=%2")
            .arg(name, QString::number(planned.size));
    const QString line =
        QStringLiteral("[Transfer] skip changed source file=%1 plannedSize=%2 currentSize=%3 plannedMtime=%4 currentMtime=%5")
            .arg(name, QString::number(planned.size), QString::number(current.size),
                 QString::number(planned.mtimeMsUtc), QString::number(current.mtimeMsUtc));
    // A change whose modification time was put back shows only here.
    if (!planned.hasChangeTime || !current.hasChangeTime)
        return line;
    return line + QStringLiteral(" readChangeTimeNs=%1 currentChangeTimeNs=%2")
                      .arg(QString::number(planned.changeTimeNs), QString::number(current.changeTimeNs));
}
