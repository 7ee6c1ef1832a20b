#include "lan/transfer/LanSendSource.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LanSendSource::OpenResult LanSendSource::open(const QString &localPath, bool expected, qint64 plannedSize,
                                              qint64 plannedModifiedMs)
{
    m_fd.reset();
    m_atOpen = {};
    m_path = localPath;
    m_expected = expected;
    m_plannedSize = plannedSize;
    m_plannedModifiedMs = plannedModifiedMs;
    if (expected) {
        const TransferSkipReason reason = recheck();
        if (reason == TransferSkipReason::SourceMissing)
            return OpenResult::SourceMissing;
        if (reason != TransferSkipReason::None)
            return OpenResult::SourceChanged;
    }
    // O_NONBLOCK: a FIFO swapped in after the check must not hang the
    // worker thread; O_NOFOLLOW: nor may a link be read instead.
    const int fd = ::open(NativePath::encode(localPath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (expected || err == ENOENT || err == ELOOP)
            return OpenResult::SourceMissing;
        return OpenResult::Unreadable;
    }
    BeneathOpen::Fd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return OpenResult::SourceMissing;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (expected && qint64(st.st_size) != plannedSize)
        return OpenResult::SourceChanged;
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    m_atOpen = st;
    m_fd = std::move(owned);
    return OpenResult::Opened;
}

bool LanSendSource::unchangedSinceOpen() const
{
    struct stat now {};
    return m_fd.isOpen() && ::fstat(m_fd.get(), &now) == 0 && SourceMetadataGuard::sameFileAsRead(m_atOpen, now);
}

QByteArray LanSendSource::read(qint64 max, bool *ok)
{
    if (ok)
        *ok = false;
    if (!m_fd.isOpen() || max <= 0)
        return QByteArray();
    QByteArray buffer(max, Qt::Uninitialized);
    qint64 filled = 0;
    if (!readTo(buffer.data(), max, &filled))
        return QByteArray();
    buffer.truncate(filled);
    if (ok)
        *ok = true;
    return buffer;
}

bool LanSendSource::readTo(char *out, qint64 max, qint64 *got)
{
    *got = 0;
    if (!m_fd.isOpen() || !out || max <= 0)
        return false;
    while (*got < max) {
        const ssize_t n = ::read(m_fd.get(), out + *got, size_t(max - *got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

TransferSkipReason LanSendSource::recheck(SourceMetadataSnapshot *current) const
{
    if (!m_expected)
        return TransferSkipReason::None;
    // lstat: a source replaced by a link is gone as a source, whatever the
    // link points at.
    const NativeStat st =
        NativeStat::query(m_path, NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime, false);
    SourceMetadataSnapshot seen;
    seen.exists = st.ok;
    seen.isFile = st.ok && st.regularFile;
    seen.hasSize = seen.isFile;
    seen.size = seen.isFile ? st.size : 0;
    seen.hasMtime = st.ok && st.hasModifiedTime;
    seen.mtimeMsUtc = st.modifiedMs;
    if (current)
        *current = seen;
    if (!seen.isFile)
        return TransferSkipReason::SourceMissing;
    return SourceMetadataGuard::validateSnapshot(
               SourceMetadataGuard::fromPlanned(m_plannedSize, m_plannedModifiedMs, true), seen)
        .reason;
}
