#pragma once

#include "platform/VolumeActions.h"

#include <QDBusConnection>
#include <QString>

// The Linux volume layer: UDisks2 over the system bus for the removable test
// and eject (unmount the file system, then Drive.Eject, else Drive.PowerOff),
// and "gnome-disks --block-device DEV --format-device" for formatting. The
// device travels as a D-Bus value or a process argument, never through a
// shell. Tests give it a private bus.
class UDisks2VolumeActions : public VolumeActions
{
public:
    UDisks2VolumeActions();
    // Talks to UDisks2 on the named connection (a private bus in tests).
    explicit UDisks2VolumeActions(const QString &connectionName);

    bool isEjectable(const DriveList::Drive &drive) override;
    bool eject(const DriveList::Drive &drive, QString *error) override;
    bool canFormat() override;
    bool startFormat(const DriveList::Drive &drive, QObject *context, std::function<void()> onExit) override;

    // Timeouts of the quick property reads and of the slow operations.
    static constexpr int QueryTimeoutMs = 2000;
    static constexpr int OperationTimeoutMs = 60000;

    // The format utility's program (empty when not installed) and arguments.
    static QString formatProgram();
    static QStringList formatArguments(const QString &devicePath);

private:
    QDBusConnection connection() const;
    QString blockObjectFor(const QString &devicePath, QString *error) const;
    QString driveObjectFor(const QString &blockObject) const;
    QVariant property(const QString &object, const QString &interface, const QString &name) const;

    QString m_connectionName; // empty: the system bus
};
