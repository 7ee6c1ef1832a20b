#include "update/UpdateWorkLock.h"

#include "platform/NativePath.h"
#include "update/UpdatePaths.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

UpdateWorkLock::~UpdateWorkLock()
{
    release();
}

QString UpdateWorkLock::lockFilePath()
{
    return QDir(UpdatePaths::workRoot()).filePath(QStringLiteral("update.lock"));
}

UpdateWorkLock::Outcome UpdateWorkLock::acquire()
{
    if (m_fd >= 0)
        return Outcome::Acquired;
    if (!UpdatePaths::prepareWorkDirectory(UpdatePaths::workRoot()))
        return Outcome::Failed;
    const int fd = ::open(NativePath::encode(lockFilePath()).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Outcome::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    m_fd = fd;
    return Outcome::Acquired;
}

void UpdateWorkLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
