#include "mainwindow/MainWindowLayoutRules.h"

#include <algorithm>

#include <QtGlobal>

namespace MainWindowLayoutRules {

int logHeightCap(int centreHeight)
{
    return qMax(MinimumLogHeight, int(0.4 * double(centreHeight)));
}

int sidebarWidthCap(int windowWidth)
{
    return qMax(MinimumSidebarWidth, int(0.4 * double(windowWidth)));
}

std::optional<int> trackedLogHeight(const QList<int> &sizes, int centreHeight)
{
    if (sizes.size() < 2)
        return std::nullopt;
    return qMax(MinimumLogHeight, qMin(sizes.at(1), logHeightCap(centreHeight)));
}

std::optional<int> trackedSidebarWidth(const QList<int> &sizes, int windowWidth)
{
    if (sizes.size() < 2 || sizes.at(0) <= 0)
        return std::nullopt;
    return qMax(MinimumSidebarWidth, qMin(sizes.at(0), sidebarWidthCap(windowWidth)));
}

int logHeightLimit(int centreHeight, int panelMinimum)
{
    const int cap = logHeightCap(centreHeight);
    if (panelMinimum <= 0)
        return cap;
    return qMax(MinimumLogHeight, qMin(cap, centreHeight - panelMinimum));
}

QList<int> expandedLogSizes(int storedLogHeight, int centreHeight, int panelMinimum)
{
    const int h = storedLogHeight > 0 ? storedLogHeight : DefaultLogHeight;
    const int g = qMax(MinimumLogHeight, qMin(h, logHeightLimit(centreHeight, panelMinimum)));
    return {centreHeight - g, g};
}

QList<int> cappedLogSizes(const QList<int> &sizes, int centreHeight, int panelMinimum)
{
    if (sizes.size() < 2)
        return {};
    const int cap = logHeightLimit(centreHeight, panelMinimum);
    if (sizes.at(1) <= cap)
        return {};
    return {centreHeight - cap, cap};
}

QList<int> sidebarSizesOnShow(int rememberedWidth, int windowWidth, int splitterWidth)
{
    const int first = qMax(MinimumSidebarWidth,
                           qMin(rememberedWidth, qMax(MinimumSidebarWidth, int(double(windowWidth) * 0.4))));
    return {first, qMax(100, splitterWidth - first)};
}

QSize fallbackPanelAreaSize(const QSize &windowSize, int sidebarWidth, int logHeight)
{
    return {qMax(300, windowSize.width() - sidebarWidth), qMax(200, windowSize.height() - logHeight)};
}

int adjacentPanelIndex(int count, int current, int delta)
{
    if (count <= 0)
        return -1;
    const int raw = (count + current + delta) % count;
    return raw < 0 ? raw + count : raw;
}

PanelLayoutMode nextLayoutMode(PanelLayoutMode mode)
{
    return PanelLayoutMode((int(mode) + 1) % 3);
}

int toolDockWidthLeavingPanelRoom(int dockWidth, int dockMinimum, int panelAreaWidth)
{
    if (panelAreaWidth >= PanelAreaRoomWidth)
        return dockWidth;
    return std::max(dockMinimum, dockWidth - (PanelAreaRoomWidth - panelAreaWidth));
}

} // namespace MainWindowLayoutRules
