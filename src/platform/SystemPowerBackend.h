#pragma once

#include <QString>

// The system's power services as this program uses them after a transfer:
// a delayed power-off that can be taken back, and sleep. Every request is a
// call to a system service, never a program looked up on PATH; a call that
// gets no answer in time fails.
struct SystemPowerReply
{
    bool ok = false;
    QString errorName;    // e.g. "org.freedesktop.DBus.Error.NoReply"; empty on success
    QString errorMessage; // the service's own explanation, may be empty
};

class SystemPowerBackend
{
public:
    virtual ~SystemPowerBackend() = default;

    // Powers the machine off at the given wall-clock time (microseconds since
    // the epoch) unless cancelScheduledShutdown comes first.
    virtual SystemPowerReply scheduleShutdown(qint64 whenUsecSinceEpoch) = 0;
    virtual SystemPowerReply cancelScheduledShutdown() = 0;
    // Suspends to RAM (never hibernates).
    virtual SystemPowerReply suspend() = 0;
};
