#include "platform/UdpBroadcastOption.h"

#include <sys/socket.h>

bool enableUdpBroadcast(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return false;
    const int on = 1;
    return ::setsockopt(int(socketDescriptor), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == 0;
}
