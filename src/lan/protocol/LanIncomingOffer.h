#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// A transfer offer from a peer as the user sees it before answering. Every
// text in it comes from the peer and is untrusted.
struct LanIncomingOffer
{
    QString connectionId;
    QString requestId;
    QString peerDeviceId;
    QString peerDeviceName;
    QString peerAppVersion;
    quint16 peerProtocolVersion = 1;
    QString peerPlatform;
    quint16 peerPort = 45820;
    int itemCount = 0;
    int fileCount = 0;
    qint64 totalBytes = 0;
    QStringList names;
};

Q_DECLARE_METATYPE(LanIncomingOffer)
