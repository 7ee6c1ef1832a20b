#include "platform/NativeDirectoryReader.h"

#include "platform/NativePath.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

NativeDirectoryReader::Status fromStat(const struct stat &st)
{
    NativeDirectoryReader::Status s;
    s.ok = true;
    s.directory = S_ISDIR(st.st_mode);
    s.regularFile = S_ISREG(st.st_mode);
    s.size = static_cast<qint64>(st.st_size);
    s.modifiedMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    s.mode = static_cast<unsigned int>(st.st_mode);
    s.device = static_cast<quint64>(st.st_dev);
    s.inode = static_cast<quint64>(st.st_ino);
    return s;
}

NativeDirectoryReader::Kind readerKindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return NativeDirectoryReader::Kind::Regular;
    if (S_ISDIR(mode))
        return NativeDirectoryReader::Kind::Directory;
    if (S_ISLNK(mode))
        return NativeDirectoryReader::Kind::Link;
    return NativeDirectoryReader::Kind::Other;
}

} // namespace

NativeDirectoryReader::NativeDirectoryReader(const QString &folder, bool followLastLink)
{
    const QByteArray bytes = NativePath::encode(folder);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLastLink)
        flags |= O_NOFOLLOW;
    m_fd = ::open(bytes.constData(), flags);
    if (m_fd < 0)
        return;
    m_dir = reinterpret_cast<struct __dirstream *>(::fdopendir(m_fd));
    if (!m_dir) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NativeDirectoryReader::~NativeDirectoryReader()
{
    if (m_dir)
        ::closedir(reinterpret_cast<DIR *>(m_dir)); // closes m_fd too
}

bool NativeDirectoryReader::next(Entry &entry)
{
    RawEntry raw;
    if (!nextRaw(raw))
        return false;
    entry.name = QByteArray(raw.name, raw.length);
    entry.kind = raw.kind;
    return true;
}

bool NativeDirectoryReader::nextRaw(RawEntry &entry)
{
    if (!m_dir)
        return false;
    for (;;) {
        const struct dirent *d = ::readdir(reinterpret_cast<DIR *>(m_dir));
        if (!d)
            return false;
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        entry.name = n;
        entry.length = qsizetype(std::strlen(n));
        switch (d->d_type) {
        case DT_REG:
            entry.kind = Kind::Regular;
            break;
        case DT_DIR:
            entry.kind = Kind::Directory;
            break;
        case DT_LNK:
            entry.kind = Kind::Link;
            break;
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(m_fd, n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // vanished meanwhile
            entry.kind = readerKindOfMode(st.st_mode);
            break;
        }
        default:
            entry.kind = Kind::Other;
            break;
        }
        return true;
    }
}

NativeDirectoryReader::Status NativeDirectoryReader::status(const QByteArray &name, bool followLinks) const
{
    return status(name.constData(), followLinks);
}

NativeDirectoryReader::Status NativeDirectoryReader::status(const char *name, bool followLinks) const
{
    struct stat st;
    if (m_fd < 0 || ::fstatat(m_fd, name, &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return fromStat(st);
}

NativeDirectoryReader::Status NativeDirectoryReader::statusOf(const QString &path, bool followLinks)
{
    const QByteArray bytes = NativePath::encode(path);
    struct stat st;
    const int rc = followLinks ? ::stat(bytes.constData(), &st) : ::lstat(bytes.constData(), &st);
    if (rc != 0)
        return {};
    return fromStat(st);
}

NativeDirectoryReader::Status NativeDirectoryReader::sizeAndTime(const QByteArray &name) const
{
    return sizeAndTime(name.constData());
}

NativeDirectoryReader::Status NativeDirectoryReader::sizeAndTime(const char *name) const
{
    struct statx stx;
    if (m_fd < 0
        || ::statx(m_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                   STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME, &stx)
               != 0)
        return {};
    Status s;
    s.ok = true;
    s.mode = stx.stx_mode;
    s.directory = S_ISDIR(stx.stx_mode);
    s.regularFile = S_ISREG(stx.stx_mode);
    s.size = static_cast<qint64>(stx.stx_size);
    s.modifiedMs = static_cast<qint64>(stx.stx_mtime.tv_sec) * 1000 + stx.stx_mtime.tv_nsec / 1000000;
    return s;
}

bool NativeDirectoryReader::isReadable(const QByteArray &name, const Status &status) const
{
    if ((status.mode & (S_IRUSR | S_IRGRP | S_IROTH)) == (S_IRUSR | S_IRGRP | S_IROTH))
        return true;
    return m_fd >= 0 && ::faccessat(m_fd, name.constData(), R_OK, AT_EACCESS) == 0;
}
