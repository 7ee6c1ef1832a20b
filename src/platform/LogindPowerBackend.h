#pragma once

#include "platform/SystemPowerBackend.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

// Power requests to systemd-logind over D-Bus (org.freedesktop.login1.Manager
// on the system bus): ScheduleShutdown("poweroff", when), CancelScheduledShutdown
// and Suspend. The calls are made without an interactive authorisation prompt:
// a run that ends unattended must fail rather than wait for a password. A call
// unanswered after callTimeoutMs fails with the bus's NoReply error.
class LogindPowerBackend : public SystemPowerBackend
{
public:
    static constexpr int kDefaultCallTimeoutMs = 5000;
    static QString serviceName() { return QStringLiteral("org.freedesktop.login1"); }
    static QString objectPath() { return QStringLiteral("/org/freedesktop/login1"); }
    static QString interfaceName() { return QStringLiteral("org.freedesktop.login1.Manager"); }

    // The system bus, reached at each call (the backend may outlive the
    // application object, a bus connection must not).
    LogindPowerBackend();
    // A given bus and service (tests use a private bus).
    LogindPowerBackend(const QDBusConnection &connection, const QString &service,
                       int callTimeoutMs = kDefaultCallTimeoutMs);

    SystemPowerReply scheduleShutdown(qint64 whenUsecSinceEpoch) override;
    SystemPowerReply cancelScheduledShutdown() override;
    SystemPowerReply suspend() override;

private:
    SystemPowerReply call(const QString &method, const QList<QVariant> &arguments);

    std::optional<QDBusConnection> m_connection;
    QString m_service;
    int m_timeoutMs;
};
