#include "platform/LogindPowerBackend.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QVariant>

#include <algorithm>

LogindPowerBackend::LogindPowerBackend()
    : m_service(serviceName())
    , m_timeoutMs(kDefaultCallTimeoutMs)
{
}

LogindPowerBackend::LogindPowerBackend(const QDBusConnection &connection, const QString &service, int callTimeoutMs)
    : m_connection(connection)
    , m_service(service)
    , m_timeoutMs(callTimeoutMs > 0 ? callTimeoutMs : kDefaultCallTimeoutMs)
{
}

SystemPowerReply LogindPowerBackend::call(const QString &method, const QList<QVariant> &arguments)
{
    SystemPowerReply reply;
    const QDBusConnection connection = m_connection ? *m_connection : QDBusConnection::systemBus();
    if (!connection.isConnected()) {
        const QDBusError error = connection.lastError();
        reply.errorName = error.isValid() ? error.name() : QStringLiteral("org.freedesktop.DBus.Error.Disconnected");
        reply.errorMessage = error.message();
        return reply;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(m_service, objectPath(), interfaceName(), method);
    message.setArguments(arguments);
    message.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage answer = connection.call(message, QDBus::Block, m_timeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        reply.errorName = answer.errorName();
        reply.errorMessage = answer.errorMessage();
        return reply;
    }
    if (answer.type() != QDBusMessage::ReplyMessage) {
        reply.errorName = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
        return reply;
    }
    // CancelScheduledShutdown answers whether a shutdown was pending; either
    // way none is pending afterwards.
    reply.ok = true;
    return reply;
}

SystemPowerReply LogindPowerBackend::scheduleShutdown(qint64 whenUsecSinceEpoch)
{
    return call(QStringLiteral("ScheduleShutdown"),
                {QStringLiteral("poweroff"), QVariant::fromValue<qulonglong>(qulonglong(std::max<qint64>(0, whenUsecSinceEpoch)))});
}

SystemPowerReply LogindPowerBackend::cancelScheduledShutdown()
{
    return call(QStringLiteral("CancelScheduledShutdown"), {});
}

SystemPowerReply LogindPowerBackend::suspend()
{
    return call(QStringLiteral("Suspend"), {QVariant(false)});
}
