#pragma once

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Removes a tree by its bytes (QDir cannot remove names that are not UTF-8),
// never following a link.
inline void lanTestRemoveTree(int parentFd, const QByteArray &name)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            QList<QByteArray> names;
            while (const dirent *d = ::readdir(dir)) {
                const QByteArray n(d->d_name);
                if (n != "." && n != "..")
                    names.append(n);
            }
            for (const QByteArray &n : names) {
                if (::unlinkat(::dirfd(dir), n.constData(), 0) != 0)
                    lanTestRemoveTree(::dirfd(dir), n);
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}
