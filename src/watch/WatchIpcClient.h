#pragma once

#include "watch/WatchEvent.h"

// The helper's side of the local socket: offers one event to the running
// instance and says whether it answered "ok". Blocking and bounded (400 ms
// to connect, 800 ms to write, 800 ms for the answer, 400 ms to see the
// close). Talks only to a server running under this user's id.
class WatchIpcClient
{
public:
    static bool notifyRunningInstance(const WatchEvent &event);
};
