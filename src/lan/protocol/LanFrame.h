#pragma once

#include "lan/protocol/LanProtocol.h"

#include <QByteArray>
#include <QMetaType>
#include <QtGlobal>

// One message on a LAN connection: a 14-byte header and its payload.
struct LanFrame
{
    quint16 version = LanProtocol::FrameVersion;
    LanProtocol::MessageType type = static_cast<LanProtocol::MessageType>(0);
    quint16 flags = 0;
    QByteArray payload;

    static constexpr quint16 FlagEncrypted = 0x1;
    static constexpr quint16 FlagBinary = 0x2;
};

Q_DECLARE_METATYPE(LanFrame)
