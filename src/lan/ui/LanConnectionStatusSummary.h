#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

// What the main window's LAN status button says: a status text and colour
// from the LAN switch and the known peers' availability, and the tooltip
// lines naming each peer. Peer names come from the peers and are made plain
// text here (control characters dropped, length capped); the tooltip is
// escaped by the caller. No widgets; GUI-free and re-entrant.
class LanConnectionStatusSummary
{
public:
    enum class Colour { Green, Amber, Red, Grey, LightGrey };

    QString statusText;
    Colour colour = Colour::LightGrey;
    QStringList peerLines;

    static LanConnectionStatusSummary compute(bool lanEnabled, const QList<LanPeerInfo> &peers);
    // The plain tooltip: the status text, the peer lines, the click hint.
    QString toolTipText() const;
    static QColor colourValue(Colour colour);
    // A peer-given name as plain text: control and direction characters
    // dropped, at most kMaxNameLength characters (an ellipsis marks a cut).
    static QString plainName(const QString &name);
    // A devices-menu entry for the peer: its display name (or device id when
    // the name is empty) as plain text with "&" doubled, so no mnemonic is made.
    static QString menuEntryText(const LanPeerInfo &peer);
    static QString availabilityWord(LanPeerAvailability availability);

    static constexpr int kMaxNameLength = 64;
};
