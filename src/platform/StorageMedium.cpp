#include "platform/StorageMedium.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The first byte of a small sysfs file, or 0 when it cannot be read.
char storageMediumFirstByte(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char c = 0;
    if (::read(fd, &c, 1) != 1)
        c = 0;
    ::close(fd);
    return c;
}

} // namespace

bool StorageMedium::isRotational(quint64 device)
{
    const unsigned int major = ::gnu_dev_major(dev_t(device));
    const unsigned int minor = ::gnu_dev_minor(dev_t(device));
    // Major 0: no block device (memory, network, some volume managers'
    // anonymous devices).
    if (major == 0)
        return false;
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u", major, minor);
    // A virtio disk always calls itself rotational: the flag says nothing of
    // the host's medium and cache behind it, so it is not taken as a
    // spinning disk.
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) && std::strstr(resolved, "/virtio"))
        return false;
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/queue/rotational", major, minor);
    char c = storageMediumFirstByte(path);
    if (c == 0) {
        // A partition: the disk holding it has the queue.
        std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/../queue/rotational", major, minor);
        c = storageMediumFirstByte(path);
    }
    return c == '1';
}
