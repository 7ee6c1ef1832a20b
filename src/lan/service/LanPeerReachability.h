#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QSet>
#include <QString>

// Whether each paired PC could be reached when this PC last tried, so that
// the user's log tells an outage once: one line naming the PC when one that
// was reachable (or not tried yet) cannot be reached at the address the user
// knows, one when it can be reached again, and nothing for the background
// retries in between (those leave diagnostic lines only). Only PCs in the
// peer registry are kept, so the table is never larger than that list. Used
// on the LAN thread alone.
class LanPeerReachability
{
public:
    // A connect to `host`:`port` for device `deviceId` failed. Returns the
    // line for the user's log when this starts an outage, else an empty
    // text. A connect to another address than the device's known one (a
    // candidate address being checked) says nothing about the device.
    QString noteConnectFailed(const QString &deviceId, const QString &host, quint16 port);
    // A connect to `host`:`port` for device `deviceId` succeeded; the same
    // address rule. Returns the line when this ends an outage.
    QString noteConnected(const QString &deviceId, const QString &host, quint16 port);
    // A session proved that it spoke with device `deviceId`, wherever it
    // connected to. Returns the line when this ends an outage.
    QString noteProven(const QString &deviceId);

    bool isUnreachable(const QString &deviceId) const { return m_unreachable.contains(deviceId); }

    // The PC as the user's log names it: its display name, or the address
    // the user knows it by when it has none.
    static QString logName(const LanPeerInfo &peer);

private:
    QString noteReached(const LanPeerInfo &peer, const QString &deviceId);

    QSet<QString> m_unreachable; // device ids
};
