#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueePlacement.h"

#include <QRect>
#include <QSize>

// Where the board goes and how large it is, as plain functions of the
// settings, a work area and the device pixel ratio (which enlarges the dots
// from 1.75 on, so the automatic height grows with them and no line is cut).
// Stored positions and sizes are outside input: everything is computed in
// 64 bits and clamped, so even absurd stored values land inside the area.
namespace MarqueeBoardGeometry {

constexpr int kMinimumWidth = 300;
constexpr int kMaximumPresetWidth = 1600;
constexpr int kAreaMargin = 8;

int lineMinimumHeight(const MarqueeConfig &config);
int presetWidth(const MarqueeConfig &config);
bool automaticHeight(const MarqueeConfig &config);
int effectiveHeight(const MarqueeConfig &config, double devicePixelRatio = 1.0);
// The lowest height a fitted board may have.
int heightFloor(const MarqueeConfig &config, double devicePixelRatio = 1.0);

// Moves and shrinks a rectangle into the area (width at least 300, height
// at least floor); the left and top edges win when it is larger. An empty
// area leaves it as it is.
QRect fitIntoArea(qint64 left, qint64 top, qint64 width, qint64 height, const QRect &area, int floor);
// Fitting as the window applies it: the height becomes the automatic height
// (top kept) in automatic mode, or keeps its own in manual mode.
QRect applyFit(const QRect &rect, const QRect &area, const MarqueeConfig &config, double devicePixelRatio = 1.0);

QRect defaultRect(const MarqueeConfig &config, const QRect &area, double devicePixelRatio = 1.0);
QRect savedRect(const MarqueeConfig &config, const QRect &area, double devicePixelRatio = 1.0);
// The rectangle of a named placement (values outside 0..14: bottom centre)
// for a board of the current size, already fitted.
QRect placementRect(const MarqueeConfig &config, int placement, const QSize &current, const QRect &area,
                    double devicePixelRatio = 1.0);

} // namespace MarqueeBoardGeometry
