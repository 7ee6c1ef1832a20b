#include "platform/DualStackListenSocket.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kDualStackListenBacklog = 50; // QTcpServer's own
} // namespace

qintptr openDualStackListenSocket(const QHostAddress &address, quint16 port, QString *error)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    sockaddr_in6 bound {};
    bound.sin6_family = AF_INET6;
    bound.sin6_port = htons(port);
    const Q_IPV6ADDR raw = address.toIPv6Address();
    std::memcpy(&bound.sin6_addr, raw.c, sizeof bound.sin6_addr);
    const int off = 0;
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&bound), sizeof bound) != 0
        || ::listen(fd, kDualStackListenBacklog) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}
