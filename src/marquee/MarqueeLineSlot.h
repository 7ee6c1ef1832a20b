#pragma once

#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;

// One rendered board line and where it stands in its scroll: standing at the
// left, running in from the right, or waiting 800 ms off the left edge
// before it comes in again. Shared by the board and the settings preview.
struct MarqueeLineSlot
{
    QString cacheKey; // span key the pixmap was built from (the board only)
    QPixmap pixmap;
    double offsetX = 0;
    bool scrolling = false;
    bool waitingToRestart = false;
    qint64 restartAtMs = 0;

    void stand();
    void enterFromRight(int contentWidth);
};

// Pixels per second for a speed setting (0 slow, 2 fast, else normal).
double marqueeScrollPixelsPerSecond(int scrollSpeed);
// The step of one tick, from the time since the previous one (16..120 ms).
double marqueeTickSeconds(qint64 now, qint64 previous);
// Moves one scrolling line by a step; true when it moved or came in again.
bool marqueeAdvanceLine(MarqueeLineSlot &slot, double seconds, double pixelsPerSecond, qint64 now,
                        int contentWidth);
// Draws line `index` into its slot of the content rectangle, centred in the
// slot when it is two or more pixels shorter.
void marqueeDrawLine(QPainter &painter, const QRect &content, int index, const MarqueeLineSlot &slot, int slotHeight,
                     int spacing);
