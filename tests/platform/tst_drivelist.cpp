#include "TestSupport.h"

#include "platform/DriveList.h"
#include "FakeVolumeActions.h"
#include "platform/MountTable.h"
#include "platform/UDisks2VolumeActions.h"

namespace {

// A desktop's mountinfo: the root volume, pseudo file systems, /boot and
// /boot/efi, a snap image, a USB stick, a partial bind mount, a CIFS share,
// an NFS export, an sshfs mount and a mount point listed twice.
const char *const DesktopMountInfo =
    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n"
    "25 22 0:5 / /dev rw,nosuid shared:8 - devtmpfs udev rw\n"
    "26 22 0:25 / /run rw,nosuid shared:13 - tmpfs tmpfs rw\n"
    "27 22 259:1 / /boot rw,relatime shared:30 - ext4 /dev/nvme0n1p1 rw\n"
    "28 27 259:3 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p3 rw\n"
    "29 22 7:0 / /snap/core/1234 ro shared:32 - squashfs /dev/loop0 ro\n"
    "30 22 8:17 / /media/user/USB\\040STICK rw shared:40 - vfat /dev/sdb1 rw\n"
    "31 22 259:2 /srv/data /mnt/bind rw shared:1 - ext4 /dev/nvme0n1p2 rw\n"
    "32 22 0:50 / /mnt/share rw shared:41 - cifs //nas/share rw\n"
    "33 22 0:51 / /mnt/nfs rw shared:42 - nfs4 nas:/export rw\n"
    "34 22 0:52 / /home/user/remote rw shared:43 - fuse.sshfs user@host: rw\n"
    "35 22 8:33 / /data rw shared:44 - xfs /dev/sdc1 rw\n"
    "36 35 8:49 / /data rw shared:45 - btrfs /dev/sdd1 rw\n"
    "37 22 0:60 / /tmp rw shared:46 - tmpfs tmpfs rw\n";

} // namespace

class TestDriveList : public QObject
{
    Q_OBJECT

private slots:
    void drivesFollowTableOrder()
    {
        const QList<DriveList::Drive> drives = DriveList::fromMounts(MountTable::parse(DesktopMountInfo));
        QStringList roots;
        for (const DriveList::Drive &d : drives)
            roots << d.rootPath;
        QCOMPARE(roots, (QStringList{QStringLiteral("/"), QStringLiteral("/media/user/USB STICK"),
                                     QStringLiteral("/mnt/share"), QStringLiteral("/mnt/nfs"),
                                     QStringLiteral("/home/user/remote"), QStringLiteral("/data")}));
        QCOMPARE(drives.at(0).devicePath, QStringLiteral("/dev/nvme0n1p2"));
        QVERIFY(!drives.at(0).isNetwork);
        QCOMPARE(drives.at(1).devicePath, QStringLiteral("/dev/sdb1"));
        QCOMPARE(drives.at(1).deviceNumber, QStringLiteral("8:17"));
        QVERIFY(drives.at(2).isNetwork);
        QVERIFY(drives.at(3).isNetwork);
        QVERIFY(drives.at(4).isNetwork);
        // The mount point listed twice shows its topmost mount.
        QCOMPARE(drives.at(5).devicePath, QStringLiteral("/dev/sdd1"));
        QCOMPARE(drives.at(5).fsType, QStringLiteral("btrfs"));
    }

    void rootIsAlwaysFirst()
    {
        // A container whose "/" is an overlay still has "/" as its first drive.
        const QByteArray table = "10 1 0:40 / / rw - overlay overlay rw\n"
                                 "11 10 8:1 /var/lib/x /etc/hosts rw - ext4 /dev/sda1 rw\n"
                                 "12 10 8:2 / /mnt/usb rw - ext4 /dev/sdb2 rw\n";
        const QList<DriveList::Drive> drives = DriveList::fromMounts(MountTable::parse(table));
        QCOMPARE(drives.size(), 2);
        QCOMPARE(drives.at(0).rootPath, QStringLiteral("/"));
        QCOMPARE(drives.at(1).rootPath, QStringLiteral("/mnt/usb"));
        // An empty table still names "/".
        QCOMPARE(DriveList::fromMounts({}).size(), 1);
        QVERIFY(!DriveList::drives().isEmpty());
    }

    void findDrive()
    {
        const QList<DriveList::Drive> drives = DriveList::fromMounts(MountTable::parse(DesktopMountInfo));
        DriveList::Drive d;
        QVERIFY(DriveList::findDrive(drives, QStringLiteral("/data/"), &d));
        QCOMPARE(d.devicePath, QStringLiteral("/dev/sdd1"));
        QVERIFY(!DriveList::findDrive(drives, QStringLiteral("/data/sub"), &d));
        QVERIFY(!DriveList::findDrive(drives, QStringLiteral("/boot"), &d));
        QVERIFY(!DriveList::findDrive(drives, QString(), &d));
    }

    void actionableDrives_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("actionable");
        QTest::newRow("usb stick") << "/media/user/USB" << "/dev/sdb1" << false << true;
        QTest::newRow("root volume") << "/" << "/dev/nvme0n1p2" << false << false;
        QTest::newRow("boot") << "/boot" << "/dev/nvme0n1p1" << false << false;
        QTest::newRow("under boot") << "/boot/efi" << "/dev/nvme0n1p3" << false << false;
        QTest::newRow("network share") << "/mnt/share" << "//nas/share" << true << false;
        QTest::newRow("not a device node") << "/mnt/x" << "tmpfs" << false << false;
        QTest::newRow("device path climbing out") << "/mnt/x" << "/dev/../etc/passwd" << false << false;
        QTest::newRow("empty root") << "" << "/dev/sdb1" << false << false;
    }
    void actionableDrives()
    {
        QFETCH(QString, root);
        QFETCH(QString, device);
        QFETCH(bool, network);
        QFETCH(bool, actionable);
        DriveList::Drive d;
        d.rootPath = root;
        d.devicePath = device;
        d.isNetwork = network;
        QCOMPARE(VolumeActions::isActionable(d), actionable);

        FakeVolumeActions fake;
        fake.setEjectable(root, true);
        QCOMPARE(fake.isEjectable(d), actionable);
        QString error;
        QCOMPARE(fake.eject(d, &error), actionable);
        bool exited = false;
        QObject context;
        QCOMPARE(fake.startFormat(d, &context, [&] { exited = true; }), actionable);
        fake.finishFormat();
        QCOMPARE(exited, actionable);
        // The system layer refuses the same drives before any bus call.
        if (!actionable) {
            UDisks2VolumeActions system(QStringLiteral("no-such-connection"));
            QVERIFY(!system.eject(d, &error));
            QVERIFY(error.startsWith(QLatin1String("refused")));
            QVERIFY(!system.startFormat(d, &context, [] {}));
        }
    }

    void formatArgumentsKeepTheDeviceOneArgument()
    {
        QCOMPARE(UDisks2VolumeActions::formatArguments(QStringLiteral("/dev/sdb1")),
                 (QStringList{QStringLiteral("--block-device"), QStringLiteral("/dev/sdb1"),
                              QStringLiteral("--format-device")}));
        QCOMPARE(UDisks2VolumeActions::formatArguments(QStringLiteral("/dev/disk/by-label/a b;rm")).size(), 3);
    }

    void installedLayerIsUsed()
    {
        FakeVolumeActions fake;
        VolumeActions *system = VolumeActions::instance();
        VolumeActions::setInstance(&fake);
        QCOMPARE(VolumeActions::instance(), static_cast<VolumeActions *>(&fake));
        VolumeActions::setInstance(nullptr);
        QCOMPARE(VolumeActions::instance(), system);
    }
};

PELMORA_TEST_MAIN(TestDriveList)
#include "tst_drivelist.moc"
