#include "platform/SocketDirectRead.h"

#include <cerrno>
#include <sys/socket.h>

qint64 readSocketNow(qintptr socketDescriptor, char *into, qint64 maxBytes)
{
    if (socketDescriptor < 0 || maxBytes <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::recv(int(socketDescriptor), into, size_t(maxBytes), MSG_DONTWAIT);
        if (got >= 0)
            return qint64(got);
        if (errno != EINTR)
            return 0;
    }
}
