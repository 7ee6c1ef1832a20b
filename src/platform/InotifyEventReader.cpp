#include "platform/InotifyEventReader.h"

#include <cerrno>

#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

void InotifyEventReader::readPending(int fd, const std::function<void(const inotify_event &event)> &each)
{
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t offset = 0; offset + ssize_t(sizeof(struct inotify_event)) <= got;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += ssize_t(sizeof(struct inotify_event)) + event->len;
            each(*event);
        }
    }
}
