#include "platform/NativeStat.h"

#include "platform/NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

qint64 toMs(qint64 seconds, qint64 nanoseconds)
{
    return seconds * 1000 + nanoseconds / 1000000;
}

// For kernels or sandboxes without statx: one plain stat gives everything
// but the birth time.
NativeStat fromStat(int dirFd, const char *path, unsigned fields, bool followLinks)
{
    NativeStat result;
    struct stat st;
    if (fstatat(dirFd, path, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        result.error = errno;
        return result;
    }
    result.ok = true;
    result.regularFile = S_ISREG(st.st_mode);
    result.directory = S_ISDIR(st.st_mode);
    result.device = quint64(st.st_dev);
    if (fields & NativeStat::Size)
        result.size = qint64(st.st_size);
    if (fields & NativeStat::ModifiedTime) {
        result.hasModifiedTime = true;
        result.modifiedMs = toMs(qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec));
    }
    if (fields & NativeStat::Access) {
        result.hasAccess = true;
        result.mode = unsigned(st.st_mode);
        result.uid = unsigned(st.st_uid);
        result.gid = unsigned(st.st_gid);
    }
    return result;
}

} // namespace

NativeStat NativeStat::query(int dirFd, const char *path, unsigned fields, bool followLinks)
{
    unsigned mask = 0;
    if (fields & Type)
        mask |= STATX_TYPE;
    if (fields & Size)
        mask |= STATX_SIZE;
    if (fields & ModifiedTime)
        mask |= STATX_MTIME;
    if (fields & BirthTime)
        mask |= STATX_BTIME;
    if (fields & Access)
        mask |= STATX_MODE | STATX_UID | STATX_GID;

    struct statx stx;
    const int flags = ((fields & HeldAttributes) ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT)
                      | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statx(dirFd, path, flags, mask, &stx) != 0) {
        if (errno == ENOSYS || errno == EPERM)
            return fromStat(dirFd, path, fields, followLinks);
        NativeStat failed;
        failed.error = errno;
        return failed;
    }

    NativeStat result;
    result.ok = true;
    // The device is in every answer, whatever the mask asked for.
    result.device = quint64(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    if (stx.stx_mask & STATX_TYPE) {
        result.regularFile = S_ISREG(stx.stx_mode);
        result.directory = S_ISDIR(stx.stx_mode);
    }
    if ((fields & Size) && (stx.stx_mask & STATX_SIZE))
        result.size = qint64(stx.stx_size);
    if ((fields & ModifiedTime) && (stx.stx_mask & STATX_MTIME)) {
        result.hasModifiedTime = true;
        result.modifiedMs = toMs(qint64(stx.stx_mtime.tv_sec), qint64(stx.stx_mtime.tv_nsec));
    }
    if ((fields & BirthTime) && (stx.stx_mask & STATX_BTIME)) {
        result.hasBirthTime = true;
        result.birthMs = toMs(qint64(stx.stx_btime.tv_sec), qint64(stx.stx_btime.tv_nsec));
    }
    if ((fields & Access) && (stx.stx_mask & STATX_MODE) && (stx.stx_mask & STATX_UID) && (stx.stx_mask & STATX_GID)) {
        result.hasAccess = true;
        result.mode = unsigned(stx.stx_mode);
        result.uid = unsigned(stx.stx_uid);
        result.gid = unsigned(stx.stx_gid);
    }
    return result;
}

NativeStat NativeStat::query(const QString &path, unsigned fields, bool followLinks)
{
    if (path.isEmpty())
        return NativeStat();
    return query(AT_FDCWD, NativePath::encode(path).constData(), fields, followLinks);
}
