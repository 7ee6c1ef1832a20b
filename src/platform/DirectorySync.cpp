#include "platform/DirectorySync.h"

#include "platform/NativePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool DirectorySync::sync(const QString &directory, QString *error)
{
    auto fail = [&](const char *what, int err) {
        if (error)
            *error = QStringLiteral("%1 %2: %3")
                         .arg(QString::fromLatin1(what), NativePath::displayText(directory),
                              QString::fromLocal8Bit(std::strerror(err)));
        return false;
    };
    if (directory.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty folder path");
        return false;
    }
    const QByteArray encoded = NativePath::encode(directory);
    int fd = -1;
    do {
        fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail("cannot open folder", errno);
    int rc = 0;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL && err != ENOTSUP && err != EROFS)
        return fail("cannot sync folder", err);
    if (error)
        error->clear();
    return true;
}
