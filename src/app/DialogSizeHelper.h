#pragma once

#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The shared sizing of dialogs and auxiliary windows: open at the size the
// user left (or a default), never below what the content needs, never above
// 90 % of the screen's available area, wholly inside that area; remember the
// size under "windowSize/<objectName>". Per-widget state lives in dynamic
// properties of the widget.
namespace DialogSizeHelper {

inline constexpr double ScreenFraction = 0.9;
inline constexpr int FallbackMinWidth = 320;
inline constexpr int FallbackMinHeight = 240;
inline constexpr int LeastClientSide = 80;

QRect availableGeometryFor(const QWidget *widget);
QSize clampSize(const QSize &size, const QWidget *widget, double fraction = ScreenFraction);
QSize ensureMinimum(const QSize &size, const QSize &minimum);
QSize boundedMinimumSize(const QSize &size, const QWidget *widget, double fraction = ScreenFraction);
// The available area of the screen that holds the largest part of `frame`
// (a window not shown yet has no screen of its own); that of
// availableGeometryFor(widget) when no screen meets the frame.
QRect availableGeometryAround(const QRect &frame, const QWidget *widget);
// Where the window's frame, `margins` around its geometry, goes to lie
// inside `available` (FrameFit): moved in first, made smaller only where it
// cannot fit, never below its minimum size.
QRect fittedFrame(const QWidget *widget, const QRect &available, const QMargins &margins);
// Puts the window's frame at fittedFrame(). Its position is that of its
// frame.
void fitFrameInside(QWidget *widget, const QRect &available, const QMargins &margins);
// fitFrameInside for the frame the window has now, in the available area of
// its screen.
void keepInsideAvailableGeometry(QWidget *widget);
void ensureContentFitsOnce(QWidget *widget);
// ensureContentFitsOnce now, for a window applyRestoredOrDefault sized (it
// runs by itself at the event loop's next turn): a window about to be shown
// takes its final size before it is placed and mapped, not once shown. Does
// nothing for other windows.
void settleContentSize(QWidget *widget);
void centerOnParent(QWidget *widget, QWidget *parent);

QString windowSizeKey(const QByteArray &name);
// The stored size, or QSize(-1, -1) when there is none or it is no size.
QSize loadSavedSize(const QByteArray &name);
void saveSize(const QByteArray &name, const QSize &size);

void applyRestoredOrDefault(QWidget *widget, const QSize &defaultSize, const QSize &desiredMinimum);

} // namespace DialogSizeHelper
