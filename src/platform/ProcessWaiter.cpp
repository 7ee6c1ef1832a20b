#include "platform/ProcessWaiter.h"

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}
} // namespace

bool ProcessWaiter::isRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const pid_t p = static_cast<pid_t>(pid & 0xffffffff);
    if (p <= 0)
        return false;
    return ::kill(p, 0) == 0 || errno == EPERM;
}

ProcessWaiter::Outcome ProcessWaiter::waitForExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0)
        return Outcome::Invalid;
    // The low 32 bits name the process, as the caller's id did on Windows.
    const pid_t p = static_cast<pid_t>(pid & 0xffffffff);
    if (p <= 0)
        return Outcome::Invalid;

    const int fd = openPidFd(p);
    if (fd >= 0) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            pollfd pfd{fd, POLLIN, 0};
            const int remaining = int(qMax<qint64>(0, deadline.remainingTime()));
            const int rc = ::poll(&pfd, 1, remaining);
            if (rc > 0) {
                ::close(fd);
                return Outcome::Ended;
            }
            if (rc == 0) {
                ::close(fd);
                return Outcome::TimedOut;
            }
            if (errno != EINTR) {
                ::close(fd);
                break; // fall back to polling
            }
        }
    } else if (errno == ESRCH) {
        return Outcome::NotRunning;
    }

    if (!isRunning(p))
        return Outcome::NotRunning;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning(p))
            return Outcome::Ended;
        QThread::msleep(50);
    }
    return isRunning(p) ? Outcome::TimedOut : Outcome::Ended;
}
