#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

// How a device introduces itself in the greeting of a LAN session. Read from
// a peer, every text is untrusted.
struct LanDeviceInfo
{
    QString deviceId;
    QString deviceName;
    QString appVersion;
    quint16 protocolVersion = 1;
    QString platform;
    quint16 listenPort = 45820;

    // This PC: its id, name and port from LanSettings, the application's
    // version, the current protocol version and the platform word "linux".
    static LanDeviceInfo local();

    QJsonObject toJson() const;
    // Never fails; a missing "protocolVersion" reads as 2, a missing
    // "listenPort" as 45820; integers keep their low 16 bits.
    static LanDeviceInfo fromJson(const QJsonObject &object);
};

Q_DECLARE_METATYPE(LanDeviceInfo)
