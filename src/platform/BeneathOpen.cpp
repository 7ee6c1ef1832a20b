#include "platform/BeneathOpen.h"

#include "platform/NativePath.h"

#include <QStringList>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_beneathUseOpenat2{true};

void beneathSetError(int *errorNumber, int value)
{
    if (errorNumber)
        *errorNumber = value;
}

bool beneathValidName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QChar(0));
}

int beneathOpenat2(int dirFd, const QByteArray &path)
{
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd;
    do {
        fd = int(::syscall(SYS_openat2, dirFd, path.constData(), &how, sizeof(how)));
    } while (fd < 0 && errno == EAGAIN);
    return fd;
#else
    errno = ENOSYS;
    return -1;
#endif
}

int beneathOpenChild(int dirFd, const QByteArray &name)
{
    int fd;
    do {
        fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

void BeneathOpen::Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool BeneathOpen::kernelHasOpenat2()
{
    static const bool has = [] {
        const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return false;
        const int fd = beneathOpenat2(root, QByteArray("."));
        const bool ok = fd >= 0 || errno != ENOSYS;
        if (fd >= 0)
            ::close(fd);
        ::close(root);
        return ok;
    }();
    return has;
}

void BeneathOpen::setUseOpenat2ForTesting(bool use)
{
    g_beneathUseOpenat2.store(use);
}

BeneathOpen::Fd BeneathOpen::openFolderAt(int rootFd, const QString &relative, int *errorNumber)
{
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (!beneathValidName(name)) {
            beneathSetError(errorNumber, EXDEV);
            return Fd();
        }
    }
    if (names.isEmpty()) {
        const int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            beneathSetError(errorNumber, errno);
        return Fd(fd);
    }
    if (g_beneathUseOpenat2.load() && kernelHasOpenat2()) {
        const int fd = beneathOpenat2(rootFd, NativePath::encode(names.join(QLatin1Char('/'))));
        if (fd < 0)
            beneathSetError(errorNumber, errno);
        return Fd(fd);
    }
    Fd current(::fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (!current.isOpen()) {
        beneathSetError(errorNumber, errno);
        return Fd();
    }
    for (const QString &name : names) {
        Fd next(beneathOpenChild(current.get(), NativePath::encode(name)));
        if (!next.isOpen()) {
            beneathSetError(errorNumber, errno);
            return Fd();
        }
        current = std::move(next);
    }
    return current;
}

BeneathOpen::Fd BeneathOpen::openFolder(const QString &root, const QString &relative, int *errorNumber)
{
    Fd rootFd(::open(NativePath::encode(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd.isOpen()) {
        beneathSetError(errorNumber, errno);
        return Fd();
    }
    return openFolderAt(rootFd.get(), relative, errorNumber);
}

BeneathOpen::Fd BeneathOpen::makeFolder(const QString &root, const QString &relative, int *errorNumber,
                                        bool *created)
{
    if (created)
        *created = false;
    Fd current(::open(NativePath::encode(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.isOpen()) {
        beneathSetError(errorNumber, errno);
        return Fd();
    }
    const QStringList names = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (!beneathValidName(name)) {
            beneathSetError(errorNumber, EXDEV);
            return Fd();
        }
        const QByteArray encoded = NativePath::encode(name);
        bool made = false;
        if (::mkdirat(current.get(), encoded.constData(), 0777) == 0)
            made = true;
        else if (errno != EEXIST) {
            beneathSetError(errorNumber, errno);
            return Fd();
        }
        Fd next(beneathOpenChild(current.get(), encoded));
        if (!next.isOpen()) {
            beneathSetError(errorNumber, errno);
            return Fd();
        }
        if (created)
            *created = made;
        current = std::move(next);
    }
    return current;
}
