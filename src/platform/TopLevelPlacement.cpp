#include "platform/TopLevelPlacement.h"

#include <QGuiApplication>
#include <QString>

#include <atomic>

namespace {
std::atomic<int> g_topLevelPlacementOverride{-1};
}

bool TopLevelPlacement::selfPlacementHonoured()
{
    const int forced = g_topLevelPlacementOverride.load();
    if (forced >= 0)
        return forced == 1;
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

void TopLevelPlacement::setSelfPlacementOverrideForTesting(int value)
{
    g_topLevelPlacementOverride.store(value < 0 ? -1 : (value ? 1 : 0));
}
