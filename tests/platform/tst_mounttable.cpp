#include "TestSupport.h"

#include "platform/MountTable.h"

// A drive named in the system's table of file systems but not mounted
// leaves the empty folder it mounts on: a path there awaits its drive. What
// the table says is read as the system writes it (comments, blanks and tabs,
// a blank in a name written \040), and a mount point counts as mounted only
// when the mount table lists exactly that point.
class TestMountTable : public QObject
{
    Q_OBJECT
private slots:
    void awaitsConfiguredMount_data();
    void awaitsConfiguredMount();
};

void TestMountTable::awaitsConfiguredMount_data()
{
    QTest::addColumn<QByteArray>("fstab");
    QTest::addColumn<QStringList>("mounted");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("awaits");

    const QByteArray table = "# /etc/fstab\n"
                             "UUID=1111 /               ext4    errors=remount-ro 0 1\n"
                             "UUID=2222\t/mnt/rec\text4\tdefaults,nofail\t0\t2\n"
                             "UUID=3333 none swap sw 0 0\n"
                             "LABEL=TV /media/TV\\040Disk ntfs3 nofail 0 0\n"
                             "#UUID=4444 /mnt/old ext4 defaults 0 2\n"
                             "\n"
                             "broken-line\n";
    const QStringList rootOnly{QStringLiteral("/")};
    QTest::newRow("the drive's folder, unplugged") << table << rootOnly << QStringLiteral("/mnt/rec") << true;
    QTest::newRow("a folder below it, unplugged") << table << rootOnly << QStringLiteral("/mnt/rec/inbox") << true;
    QTest::newRow("plugged in") << table << QStringList{QStringLiteral("/"), QStringLiteral("/mnt/rec")}
                                << QStringLiteral("/mnt/rec/inbox") << false;
    QTest::newRow("only a drive below it mounted")
        << table << QStringList{QStringLiteral("/"), QStringLiteral("/mnt/rec/inner")} << QStringLiteral("/mnt/rec/inbox")
        << true;
    QTest::newRow("a blank in the name, unplugged") << table << rootOnly << QStringLiteral("/media/TV Disk/rec") << true;
    QTest::newRow("a name that only begins alike") << table << rootOnly << QStringLiteral("/mnt/recordings") << false;
    QTest::newRow("a commented-out line") << table << rootOnly << QStringLiteral("/mnt/old/inbox") << false;
    QTest::newRow("on the root") << table << rootOnly << QStringLiteral("/home/user/rec") << false;
    QTest::newRow("no table") << QByteArray() << rootOnly << QStringLiteral("/mnt/rec") << false;
}

void TestMountTable::awaitsConfiguredMount()
{
    QFETCH(QByteArray, fstab);
    QFETCH(QStringList, mounted);
    QFETCH(QString, path);
    QFETCH(bool, awaits);
    QList<MountTable::Mount> mounts;
    for (const QString &point : mounted) {
        MountTable::Mount mount;
        mount.mountPoint = point;
        mounts.append(mount);
    }
    QCOMPARE(MountTable::awaitsConfiguredMount(fstab, mounts, path), awaits);
}

PELMORA_TEST_MAIN(TestMountTable)
#include "tst_mounttable.moc"
