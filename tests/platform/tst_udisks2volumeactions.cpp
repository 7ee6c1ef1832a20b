#include "TestSupport.h"

#include "platform/DriveList.h"
#include "platform/UDisks2VolumeActions.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString BlockPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/sdb1");
const QString DrivePath = QStringLiteral("/org/freedesktop/UDisks2/drives/USB_Stick");

// What the fake service was asked, and how it answers.
struct FakeUDisksState
{
    QStringList calls;
    QString knownDevice = QStringLiteral("/dev/sdb1");
    bool unmountFails = false;
    bool ejectFails = false;
    bool powerOffFails = false;
    bool removable = true;
    bool ejectable = true;
};

FakeUDisksState g_state;

void fail(const QDBusMessage &message, const QString &text)
{
    message.setDelayedReply(true);
    QDBusConnection(QStringLiteral("fake-udisks-service"))
        .send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"), text));
}

class FakeUDisksManager : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Manager")
public:
    explicit FakeUDisksManager(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
public slots:
    QList<QDBusObjectPath> ResolveDevice(const QVariantMap &devspec, const QVariantMap &)
    {
        const QString path = devspec.value(QStringLiteral("path")).toString();
        g_state.calls << QStringLiteral("ResolveDevice ") + path;
        if (path == g_state.knownDevice)
            return {QDBusObjectPath(BlockPath)};
        return {};
    }
};

class FakeUDisksBlock : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Block")
    Q_PROPERTY(QDBusObjectPath Drive READ drive)
public:
    explicit FakeUDisksBlock(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    QDBusObjectPath drive() const { return QDBusObjectPath(DrivePath); }
};

class FakeUDisksFilesystem : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Filesystem")
public:
    explicit FakeUDisksFilesystem(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
public slots:
    void Unmount(const QVariantMap &, const QDBusMessage &message)
    {
        g_state.calls << QStringLiteral("Unmount");
        if (g_state.unmountFails)
            fail(message, QStringLiteral("target is busy"));
    }
};

class FakeUDisksDrive : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UDisks2.Drive")
    Q_PROPERTY(bool Removable READ removable)
    Q_PROPERTY(bool MediaRemovable READ mediaRemovable)
    Q_PROPERTY(bool Ejectable READ ejectable)
public:
    explicit FakeUDisksDrive(QObject *parent)
        : QDBusAbstractAdaptor(parent)
    {
    }
    bool removable() const { return g_state.removable; }
    bool mediaRemovable() const { return false; }
    bool ejectable() const { return g_state.ejectable; }
public slots:
    void Eject(const QVariantMap &, const QDBusMessage &message)
    {
        g_state.calls << QStringLiteral("Eject");
        if (g_state.ejectFails)
            fail(message, QStringLiteral("not ejectable"));
    }
    void PowerOff(const QVariantMap &, const QDBusMessage &message)
    {
        g_state.calls << QStringLiteral("PowerOff");
        if (g_state.powerOffFails)
            fail(message, QStringLiteral("cannot power off"));
    }
};

} // namespace

class TestUDisks2VolumeActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_config.open());
        m_config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        m_config.close();
        m_daemon.start(daemon, QStringList{QStringLiteral("--config-file=") + m_config.fileName(),
                                           QStringLiteral("--print-address=1"), QStringLiteral("--nofork")});
        QVERIFY(m_daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(address.startsWith(QLatin1String("unix:")));

        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("fake-udisks-service"));
        QVERIFY(service.isConnected());
        new FakeUDisksManager(&m_manager);
        new FakeUDisksBlock(&m_block);
        new FakeUDisksFilesystem(&m_block);
        new FakeUDisksDrive(&m_drive);
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/UDisks2/Manager"), &m_manager,
                                       QDBusConnection::ExportAdaptors));
        QVERIFY(service.registerObject(BlockPath, &m_block, QDBusConnection::ExportAdaptors));
        QVERIFY(service.registerObject(DrivePath, &m_drive, QDBusConnection::ExportAdaptors));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.UDisks2")));
        QVERIFY(QDBusConnection::connectToBus(address, QStringLiteral("fake-udisks-client")).isConnected());
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-udisks-service"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(5000);
        }
    }

    void init() { g_state = FakeUDisksState(); }

    void eject_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("unmountFails");
        QTest::addColumn<bool>("ejectFails");
        QTest::addColumn<bool>("powerOffFails");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("calls");
        const QString resolve = QStringLiteral("ResolveDevice /dev/sdb1");
        QTest::newRow("ejected") << "/dev/sdb1" << false << false << false << true
                                 << QStringList{resolve, QStringLiteral("Unmount"), QStringLiteral("Eject")};
        QTest::newRow("eject refused, powered off")
            << "/dev/sdb1" << false << true << false << true
            << QStringList{resolve, QStringLiteral("Unmount"), QStringLiteral("Eject"), QStringLiteral("PowerOff")};
        QTest::newRow("neither") << "/dev/sdb1" << false << true << true << false
                                 << QStringList{resolve, QStringLiteral("Unmount"), QStringLiteral("Eject"),
                                                QStringLiteral("PowerOff")};
        QTest::newRow("busy volume") << "/dev/sdb1" << true << false << false << false
                                     << QStringList{resolve, QStringLiteral("Unmount")};
        QTest::newRow("unknown device") << "/dev/sdz9" << false << false << false << false
                                        << QStringList{QStringLiteral("ResolveDevice /dev/sdz9")};
    }
    void eject()
    {
        QFETCH(QString, device);
        QFETCH(bool, unmountFails);
        QFETCH(bool, ejectFails);
        QFETCH(bool, powerOffFails);
        QFETCH(bool, result);
        QFETCH(QStringList, calls);
        g_state.unmountFails = unmountFails;
        g_state.ejectFails = ejectFails;
        g_state.powerOffFails = powerOffFails;
        DriveList::Drive drive;
        drive.rootPath = QStringLiteral("/media/user/USB");
        drive.devicePath = device;
        // The layer blocks on the bus: it runs on a worker, as the panel runs it.
        QFutureWatcher<bool> watcher;
        QSignalSpy done(&watcher, &QFutureWatcher<bool>::finished);
        watcher.setFuture(QtConcurrent::run([drive] {
            UDisks2VolumeActions actions(QStringLiteral("fake-udisks-client"));
            QString error;
            return actions.eject(drive, &error);
        }));
        QVERIFY(done.wait(20000));
        QCOMPARE(watcher.result(), result);
        QCOMPARE(g_state.calls, calls);
    }

    void ejectable_data()
    {
        QTest::addColumn<bool>("removable");
        QTest::addColumn<bool>("ejectable");
        QTest::addColumn<bool>("result");
        QTest::newRow("usb stick") << true << false << true;
        QTest::newRow("optical drive") << false << true << true;
        QTest::newRow("fixed disk") << false << false << false;
    }
    void ejectable()
    {
        QFETCH(bool, removable);
        QFETCH(bool, ejectable);
        QFETCH(bool, result);
        g_state.removable = removable;
        g_state.ejectable = ejectable;
        DriveList::Drive drive;
        drive.rootPath = QStringLiteral("/media/user/USB");
        drive.devicePath = QStringLiteral("/dev/sdb1");
        QFutureWatcher<bool> watcher;
        QSignalSpy done(&watcher, &QFutureWatcher<bool>::finished);
        watcher.setFuture(QtConcurrent::run([drive] {
            UDisks2VolumeActions actions(QStringLiteral("fake-udisks-client"));
            return actions.isEjectable(drive);
        }));
        QVERIFY(done.wait(20000));
        QCOMPARE(watcher.result(), result);
    }

    void protectedVolumesNeverReachTheBus()
    {
        UDisks2VolumeActions actions(QStringLiteral("fake-udisks-client"));
        for (const QString &root : {QStringLiteral("/"), QStringLiteral("/boot"), QStringLiteral("/boot/efi")}) {
            DriveList::Drive drive;
            drive.rootPath = root;
            drive.devicePath = QStringLiteral("/dev/sdb1");
            QString error;
            QVERIFY(!actions.eject(drive, &error));
            QVERIFY(!actions.isEjectable(drive));
        }
        QVERIFY(g_state.calls.isEmpty());
    }

private:
    QTemporaryFile m_config;
    QProcess m_daemon;
    QObject m_manager;
    QObject m_block;
    QObject m_drive;
};

PELMORA_TEST_MAIN(TestUDisks2VolumeActions)
#include "tst_udisks2volumeactions.moc"
