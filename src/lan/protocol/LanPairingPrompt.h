#pragma once

#include <QMetaType>
#include <QString>

// A pairing request shown to the user with its six-digit code; the decision
// goes back to the session of `connectionId`. Every text but the code comes
// from the peer and is untrusted.
struct LanPairingPrompt
{
    QString connectionId;
    QString deviceId;
    QString deviceName;
    QString appVersion;
    quint16 protocolVersion = 1;
    QString platform;
    quint16 port = 45820;
    QString code;
    QString address;
};

Q_DECLARE_METATYPE(LanPairingPrompt)
