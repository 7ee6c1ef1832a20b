#include "platform/VolumeActions.h"

#include "platform/UDisks2VolumeActions.h"

#include <atomic>

namespace {
std::atomic<VolumeActions *> g_installed{nullptr};
}

VolumeActions::~VolumeActions() = default;

VolumeActions *VolumeActions::instance()
{
    if (VolumeActions *installed = g_installed.load())
        return installed;
    static UDisks2VolumeActions system;
    return &system;
}

void VolumeActions::setInstance(VolumeActions *actions)
{
    g_installed.store(actions);
}

bool VolumeActions::isActionable(const DriveList::Drive &drive)
{
    if (drive.isNetwork || DriveList::isProtectedRoot(drive.rootPath))
        return false;
    if (!drive.devicePath.startsWith(QLatin1String("/dev/")) || drive.devicePath.contains(QLatin1String("/../")))
        return false;
    return true;
}
