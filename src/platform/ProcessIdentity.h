#pragma once

#include <QByteArray>
#include <QtGlobal>

// A process named so that a later process given the same id is not taken
// for it: the id, the kernel's start time of the process (clock ticks after
// boot, /proc/<pid>/stat) and a short hash of the boot id. The token is
// plain ASCII without "/" or "-" ("<pid>.<start>.<boot>"), fit for a file
// name.
class ProcessIdentity
{
public:
    static QByteArray currentToken();

    enum class State {
        Running, // that very process still runs
        Gone,    // no process has that id, or another one has it now
        Unknown  // not a token, or the process cannot be looked at
    };
    static State stateOf(const QByteArray &token);
};
