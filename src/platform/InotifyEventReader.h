#pragma once

#include <functional>

struct inotify_event;

// Reads every event pending on a non-blocking inotify descriptor and hands
// each one in turn to `each`, a lost-events marker (IN_Q_OVERFLOW) included.
class InotifyEventReader
{
public:
    static void readPending(int fd, const std::function<void(const inotify_event &event)> &each);
};
