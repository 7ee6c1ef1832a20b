#include "TestSupport.h"

#include "platform/StorageMedium.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Walks run on several threads except on a spinning disk: the answer must
// follow the kernel's rotational flag of the disk, and never call a file
// system without a disk (or an unknown device) a spinning one.
class TestStorageMedium : public QObject
{
    Q_OBJECT
private slots:
    void devicesWithoutADisk_data()
    {
        QTest::addColumn<quint64>("device");
        QTest::newRow("memory file system (major 0)") << quint64(::makedev(0, 42));
        QTest::newRow("a device the kernel does not know") << quint64(::makedev(4000, 4000));
    }
    void devicesWithoutADisk()
    {
        QFETCH(quint64, device);
        QVERIFY(!StorageMedium::isRotational(device));
    }

    // Every block device of this machine, read from sysfs by hand: a
    // partition answers as its disk; a virtio disk's flag is not believed.
    void blockDevicesOfThisMachine()
    {
        const QDir blocks(QStringLiteral("/sys/dev/block"));
        const QStringList devices = blocks.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        if (devices.isEmpty())
            QSKIP("no block devices visible");
        for (const QString &name : devices) {
            const QStringList parts = name.split(QLatin1Char(':'));
            QCOMPARE(parts.size(), 2);
            const quint64 device = ::makedev(parts.at(0).toUInt(), parts.at(1).toUInt());
            const QString target = QFileInfo(blocks.filePath(name)).canonicalFilePath();
            QFile own(target + QStringLiteral("/queue/rotational"));
            QFile disk(target + QStringLiteral("/../queue/rotational"));
            QByteArray flag;
            if (own.open(QIODevice::ReadOnly))
                flag = own.readAll().trimmed();
            else if (disk.open(QIODevice::ReadOnly))
                flag = disk.readAll().trimmed();
            const bool expected = flag == "1" && !target.contains(QStringLiteral("/virtio"));
            QVERIFY2(StorageMedium::isRotational(device) == expected, qPrintable(name + QLatin1Char(' ') + target));
        }
    }
};

PELMORA_TEST_MAIN(TestStorageMedium)
#include "tst_storagemedium.moc"
