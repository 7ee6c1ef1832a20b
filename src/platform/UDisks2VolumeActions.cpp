#include "platform/UDisks2VolumeActions.h"

#include "platform/ProcessWaiter.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString ManagerInterface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString DriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

QString replyError(const QDBusMessage &reply)
{
    return reply.errorName() + QLatin1String(": ") + reply.errorMessage();
}

} // namespace

UDisks2VolumeActions::UDisks2VolumeActions() = default;

UDisks2VolumeActions::UDisks2VolumeActions(const QString &connectionName)
    : m_connectionName(connectionName)
{
}

QDBusConnection UDisks2VolumeActions::connection() const
{
    if (m_connectionName.isEmpty())
        return QDBusConnection::systemBus();
    return QDBusConnection(m_connectionName);
}

QString UDisks2VolumeActions::blockObjectFor(const QString &devicePath, QString *error) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface,
                                                       QStringLiteral("ResolveDevice"));
    QVariantMap spec;
    spec.insert(QStringLiteral("path"), devicePath);
    call << spec << QVariantMap();
    const QDBusMessage reply = connection().call(call, QDBus::Block, QueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = replyError(reply);
        return {};
    }
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    QList<QDBusObjectPath> paths;
    arg >> paths;
    if (paths.isEmpty()) {
        if (error)
            *error = QStringLiteral("no UDisks2 block device for %1").arg(devicePath);
        return {};
    }
    return paths.constFirst().path();
}

QVariant UDisks2VolumeActions::property(const QString &object, const QString &interface, const QString &name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, object, PropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = connection().call(call, QDBus::Block, QueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString UDisks2VolumeActions::driveObjectFor(const QString &blockObject) const
{
    const QVariant value = property(blockObject, BlockInterface, QStringLiteral("Drive"));
    const QString path = value.value<QDBusObjectPath>().path();
    return path == QLatin1String("/") ? QString() : path;
}

bool UDisks2VolumeActions::isEjectable(const DriveList::Drive &drive)
{
    if (!isActionable(drive))
        return false;
    const QString block = blockObjectFor(drive.devicePath, nullptr);
    if (block.isEmpty())
        return false;
    const QString driveObject = driveObjectFor(block);
    if (driveObject.isEmpty())
        return false;
    for (const char *name : {"Removable", "MediaRemovable", "Ejectable"}) {
        if (property(driveObject, DriveInterface, QString::fromLatin1(name)).toBool())
            return true;
    }
    return false;
}

bool UDisks2VolumeActions::eject(const DriveList::Drive &drive, QString *error)
{
    if (!isActionable(drive)) {
        if (error)
            *error = QStringLiteral("refused: %1 is not an ejectable volume").arg(drive.rootPath);
        return false;
    }
    const QString block = blockObjectFor(drive.devicePath, error);
    if (block.isEmpty())
        return false;

    QDBusMessage unmount = QDBusMessage::createMethodCall(Service, block, FilesystemInterface,
                                                          QStringLiteral("Unmount"));
    unmount << QVariantMap();
    const QDBusMessage unmounted = connection().call(unmount, QDBus::Block, OperationTimeoutMs);
    if (unmounted.type() != QDBusMessage::ReplyMessage) {
        if (error)
            *error = replyError(unmounted);
        return false;
    }

    const QString driveObject = driveObjectFor(block);
    if (driveObject.isEmpty()) {
        if (error)
            *error = QStringLiteral("no drive behind %1").arg(drive.devicePath);
        return false;
    }
    QString lastError;
    for (const char *method : {"Eject", "PowerOff"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(Service, driveObject, DriveInterface,
                                                           QString::fromLatin1(method));
        call << QVariantMap();
        const QDBusMessage reply = connection().call(call, QDBus::Block, OperationTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        lastError = replyError(reply);
    }
    if (error)
        *error = lastError;
    return false;
}

QString UDisks2VolumeActions::formatProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("gnome-disks"));
}

QStringList UDisks2VolumeActions::formatArguments(const QString &devicePath)
{
    return {QStringLiteral("--block-device"), devicePath, QStringLiteral("--format-device")};
}

bool UDisks2VolumeActions::canFormat()
{
    return !formatProgram().isEmpty();
}

bool UDisks2VolumeActions::startFormat(const DriveList::Drive &drive, QObject *context, std::function<void()> onExit)
{
    if (!isActionable(drive))
        return false;
    const QString program = formatProgram();
    if (program.isEmpty())
        return false;
    qint64 pid = 0;
    if (!QProcess::startDetached(program, formatArguments(drive.devicePath), QString(), &pid) || pid <= 0)
        return false;
    // The utility is detached, so its end is watched by process id on a
    // thread of its own (it may stay open for a long time).
    QThread *waiter = QThread::create([pid] {
        while (ProcessWaiter::waitForExit(pid, 1000) == ProcessWaiter::Outcome::TimedOut) {
        }
    });
    QPointer<QObject> guard(context);
    QObject::connect(waiter, &QThread::finished, waiter, &QObject::deleteLater);
    if (context) {
        QObject::connect(waiter, &QThread::finished, context, [guard, onExit] {
            if (guard && onExit)
                onExit();
        });
    }
    waiter->start();
    return true;
}
