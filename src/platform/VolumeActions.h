#pragma once

#include "platform/DriveList.h"

#include <QString>

#include <functional>

class QObject;

// What the system can do with a drive of the mount table: tell whether it can
// be ejected, eject it, and open the desktop's format utility for it. The
// program reaches the system layer through instance(); tests install a fake.
//
// Every action refuses the volume at "/", /boot and below, network mounts and
// anything whose device is not a /dev node; callers pass drives they looked
// up in the live mount table (DriveList::findDrive), never typed-in paths.
class VolumeActions
{
public:
    virtual ~VolumeActions();

    // Removable media, or a drive that can be ejected or powered off. Called on
    // the GUI thread when a menu opens, so implementations answer quickly.
    virtual bool isEjectable(const DriveList::Drive &drive) = 0;
    // Unmounts the volume and ejects (else powers off) its drive. Runs on a
    // worker thread; every call it makes has a bounded timeout.
    virtual bool eject(const DriveList::Drive &drive, QString *error) = 0;
    // True when a format utility is installed.
    virtual bool canFormat() = 0;
    // Opens the format utility for the drive's device, detached. onExit runs on
    // context's thread when the utility has ended, unless context is gone.
    // Returns false when the utility could not be started.
    virtual bool startFormat(const DriveList::Drive &drive, QObject *context,
                             std::function<void()> onExit) = 0;

    // The installed layer, else the system's (UDisks2 and gnome-disks).
    static VolumeActions *instance();
    // Installs a layer (not owned); nullptr restores the system's.
    static void setInstance(VolumeActions *actions);

    // The common refusal: false for "/", /boot, network mounts and devices that
    // are not /dev nodes.
    static bool isActionable(const DriveList::Drive &drive);
};
