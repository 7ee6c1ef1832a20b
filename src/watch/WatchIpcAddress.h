#pragma once

#include <QString>

// Where the running instance listens for recorder events: the Unix socket
// "Pelmora-Watch-Local-<digest>" in the user's runtime folder, the digest
// naming the data directory, so a helper reaches the instance whose inbox it
// has just written. Empty when there is no usable runtime folder or the path
// is too long for a socket; the inbox alone then carries events.
class WatchIpcAddress
{
public:
    static QString socketPath();
    // "Pelmora-Watch-Local-" and 16 hex digits of the data directory's digest.
    static QString socketName();
};
