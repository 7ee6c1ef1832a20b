#pragma once

#include "marquee/MarqueeRichLine.h"

#include <QString>

// Kinds of board messages; each has a default priority.
enum class MarqueeMessageType : int {
    Idle = 0,
    Info = 1,
    Progress = 2,
    Success = 3,
    Warning = 4,
    Error = 5,
    Connection = 6,
};

// Default priority of a kind; any value outside the enumeration gives 40.
int marqueeDefaultPriority(MarqueeMessageType type);

// One message for the board. A message with the key of a queued entry
// replaces that entry; a message without a key is never queued.
struct MarqueeMessage
{
    QString key;
    QString line1;
    QString line2;
    QString line3;
    MarqueeRichLine richLine1;
    MarqueeRichLine richLine2;
    MarqueeRichLine richLine3;
    MarqueeMessageType type = MarqueeMessageType::Info;
    int priority = 40;
    int durationMs = 7000; // life after the last upsert; 0 or less: never expires
    bool sticky = false;
    // Identity of the scrolling content: a change of it alone is a new
    // message; the board keeps a scroll going while it stays the same.
    QString scrollIdentity;
};
