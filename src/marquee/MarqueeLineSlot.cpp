#include "marquee/MarqueeLineSlot.h"

#include <QPainter>

#include <algorithm>

void MarqueeLineSlot::stand()
{
    scrolling = false;
    offsetX = 0;
    waitingToRestart = false;
    restartAtMs = 0;
}

void MarqueeLineSlot::enterFromRight(int contentWidth)
{
    scrolling = true;
    offsetX = contentWidth;
    waitingToRestart = false;
    restartAtMs = 0;
}

double marqueeScrollPixelsPerSecond(int scrollSpeed)
{
    return scrollSpeed == 0 ? 30.0 : (scrollSpeed == 2 ? 90.0 : 60.0);
}

double marqueeTickSeconds(qint64 now, qint64 previous)
{
    return std::clamp((now - previous) / 1000.0, 0.016, 0.12);
}

bool marqueeAdvanceLine(MarqueeLineSlot &slot, double seconds, double pixelsPerSecond, qint64 now, int contentWidth)
{
    const int w = slot.pixmap.width();
    if (slot.pixmap.isNull() || w <= 0 || !slot.scrolling)
        return false;
    if (!slot.waitingToRestart) {
        slot.offsetX -= seconds * pixelsPerSecond;
        if (slot.offsetX + w < 0) {
            slot.waitingToRestart = true;
            slot.restartAtMs = now + 800;
        }
        return true;
    }
    if (now >= slot.restartAtMs) {
        slot.waitingToRestart = false;
        slot.offsetX = contentWidth > 0 ? contentWidth : 1;
        return true;
    }
    return false;
}

void marqueeDrawLine(QPainter &painter, const QRect &content, int index, const MarqueeLineSlot &slot, int slotHeight,
                     int spacing)
{
    if (slot.pixmap.isNull() || slot.waitingToRestart)
        return;
    const int diff = slotHeight - slot.pixmap.height();
    const int y = content.top() + index * (slotHeight + spacing) + (diff >= 2 ? diff / 2 : 0);
    painter.drawPixmap(content.left() + int(slot.offsetX), y, slot.pixmap);
}
