#pragma once

#include "settings/PanelLayoutMode.h"

#include <QList>
#include <QSize>

#include <optional>

// The arithmetic of the main window's central area, kept apart from the
// widgets so it can be checked without a window: the bounds of the log
// height and sidebar width the user drags, the fallback size of the panel
// area, the wrap of panel switching and the cycle of layout modes.
// Fractions are computed in floating point and truncated to pixels.
namespace MainWindowLayoutRules {

constexpr int MinimumLogHeight = 80;
constexpr int MinimumSidebarWidth = 140;
constexpr int DefaultLogHeight = 140;

// max(80, trunc(0.4 × centre height)).
int logHeightCap(int centreHeight);
// max(140, trunc(0.4 × window width)).
int sidebarWidthCap(int windowWidth);

// The log height to remember after the centre splitter moved; none when the
// splitter has fewer than two parts.
std::optional<int> trackedLogHeight(const QList<int> &sizes, int centreHeight);
// The sidebar width to remember after the sidebar splitter moved; none when
// the sidebar was dragged to nothing (the remembered width stays).
std::optional<int> trackedSidebarWidth(const QList<int> &sizes, int windowWidth);

// The most the log may take of the centre: 40 % of it, and never so much
// that the panel area falls below its least height (panelMinimum), but at
// least 80.
int logHeightLimit(int centreHeight, int panelMinimum);
// Splitter sizes when the log is expanded with a stored height (0 or less
// means the default 140), within logHeightLimit.
QList<int> expandedLogSizes(int storedLogHeight, int centreHeight, int panelMinimum = 0);
// Splitter sizes when a resize leaves the log above its limit; empty when it fits.
QList<int> cappedLogSizes(const QList<int> &sizes, int centreHeight, int panelMinimum = 0);
// Splitter sizes when the sidebar is shown again.
QList<int> sidebarSizesOnShow(int rememberedWidth, int windowWidth, int splitterWidth);

// Size for the panel layout before the panel area has one of its own.
QSize fallbackPanelAreaSize(const QSize &windowSize, int sidebarWidth, int logHeight);

// Room a panel needs beside the docks to keep its address bar and its
// navigation buttons.
constexpr int PanelAreaRoomWidth = 420;
// The docked tool panel's width when the panel area is narrower than that
// room: the dock gives way first, down to its least width; otherwise its
// width as it is.
int toolDockWidthLeavingPanelRoom(int dockWidth, int dockMinimum, int panelAreaWidth);

// Index of the panel delta steps away, wrapping; current is used as is.
int adjacentPanelIndex(int count, int current, int delta);

PanelLayoutMode nextLayoutMode(PanelLayoutMode mode);

} // namespace MainWindowLayoutRules
