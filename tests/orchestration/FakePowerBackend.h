#pragma once

#include "platform/SystemPowerBackend.h"

#include <QList>
#include <QString>

// A power backend that records the calls and answers as the test scripted:
// a queue of replies (ok by default when the queue is empty).
class FakePowerBackend : public SystemPowerBackend
{
public:
    struct Call
    {
        QString method;
        qint64 whenUsec = 0;
    };

    SystemPowerReply scheduleShutdown(qint64 whenUsecSinceEpoch) override
    {
        calls.append({QStringLiteral("ScheduleShutdown"), whenUsecSinceEpoch});
        return next();
    }
    SystemPowerReply cancelScheduledShutdown() override
    {
        calls.append({QStringLiteral("CancelScheduledShutdown"), 0});
        return next();
    }
    SystemPowerReply suspend() override
    {
        calls.append({QStringLiteral("Suspend"), 0});
        return next();
    }

    void failNext(const QString &name, const QString &message)
    {
        SystemPowerReply reply;
        reply.errorName = name;
        reply.errorMessage = message;
        replies.append(reply);
    }
    QStringList methods() const
    {
        QStringList out;
        for (const Call &call : calls)
            out.append(call.method);
        return out;
    }

    QList<Call> calls;
    QList<SystemPowerReply> replies;

private:
    SystemPowerReply next()
    {
        if (!replies.isEmpty())
            return replies.takeFirst();
        SystemPowerReply ok;
        ok.ok = true;
        return ok;
    }
};
