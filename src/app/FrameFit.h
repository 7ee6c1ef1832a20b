#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window's frame goes so that it lies inside a screen's available
// area: moved in first, made smaller only along a side that cannot fit, and
// never below its least size. A frame larger than the area even at its least
// size keeps its top-left corner, and with it the title bar, on the area.
// Widget-free; DialogSizeHelper applies it to windows.
namespace FrameFit {

QRect fitted(const QRect &frame, const QRect &available, const QSize &leastFrame = QSize(0, 0));

// The frame's width on each side of the window inside it; none when the
// frame does not hold the window (no frame yet, or not a window's).
QMargins marginsAround(const QRect &client, const QRect &frame);

// The index of the area that holds the largest part of `frame`; -1 when the
// frame meets none of them.
qsizetype areaHoldingMost(const QRect &frame, const QList<QRect> &areas);

} // namespace FrameFit
