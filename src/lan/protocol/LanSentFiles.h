#pragma once

#include <QString>

#include <sys/stat.h>

// The files this PC's LAN senders read whole, each with its stat taken right
// after its open (before its bytes were read, and the same after them). A
// peer that downloaded a file to move it asks afterwards to delete it here;
// that delete is then proven against the file actually sent, not only
// against the size and time the peer saw. The newest send of a path wins;
// the oldest entries go beyond a bound. Any thread.
class LanSentFiles
{
public:
    static constexpr int MaxEntries = 50000;

    static void note(const QString &localPath, const struct stat &atOpen);
    // The stat a whole send of localPath was read with, when one is known.
    static bool find(const QString &localPath, struct stat *atOpen);
    static void clearForTesting();
};
