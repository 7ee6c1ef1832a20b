#include "TestSupport.h"

#include "platform/MountTable.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "transfer/engine/VolumeUtils.h"

#include <QTemporaryDir>

namespace {

QString makeVolumeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("data"))
{
    PelmoraTest::writeFile(path, bytes);
    return path;
}

} // namespace

class TestVolumeUtils : public QObject
{
    Q_OBJECT
private slots:
    void mountTableParsesAndPicksDeepestMount();
    void networkPathIdentity();
    void localVolumes();
    void formatByteSize_data();
    void formatByteSize();
    void byteSizeSkipsHiddenAndLinks();
    void renamePathRefusals_data();
    void renamePathRefusals();
    void renameReplacesFileAtomically();
    void renameNeverDeletesAFolderForAFolder();
    void renameFileOntoFolderWithOverwrite();
    void deleteRemovesLinksNotTargets();
    void crossDeviceRenameIsReported();
};

void TestVolumeUtils::mountTableParsesAndPicksDeepestMount()
{
    const QByteArray info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /mnt/my\\040disk rw - tmpfs tmpfs rw\n"
        "31 22 0:41 / /mnt/my\\040disk/inner rw - fuse.rclone remote: rw\n"
        "garbage line\n"
        "32 30 0:42 / /mnt/my\\040disk rw - tmpfs again rw\n";
    const QList<MountTable::Mount> table = MountTable::parse(info);
    QCOMPARE(table.size(), 4);
    QCOMPARE(table.at(1).mountPoint, u"/mnt/my disk"_qs);
    QCOMPARE(table.at(2).fsType, u"fuse.rclone"_qs);

    MountTable::Mount m;
    QVERIFY(MountTable::mountFor(table, u"/mnt/my disk/inner/a/b.ts"_qs, &m));
    QCOMPARE(m.device, u"0:41"_qs);
    // A mount stacked over the same point wins.
    QVERIFY(MountTable::mountFor(table, u"/mnt/my disk/x"_qs, &m));
    QCOMPARE(m.device, u"0:42"_qs);
    // "/mnt/my diskette" is not below "/mnt/my disk".
    QVERIFY(MountTable::mountFor(table, u"/mnt/my diskette"_qs, &m));
    QCOMPARE(m.device, u"8:1"_qs);
}

void TestVolumeUtils::networkPathIdentity()
{
    QCOMPARE(VolumeUtils::volumeRoot(u"//nas/video/a.ts"_qs), u"//nas"_qs);
    QVERIFY(VolumeUtils::sameVolume(u"//nas/video/a.ts"_qs, u"//nas/music/b.mp3"_qs));
    QCOMPARE(VolumeUtils::uncShareIdentity(u"//NAS/Video/a.ts"_qs), u"//nas/video"_qs);
    QCOMPARE(VolumeUtils::compareVolumes(u"//nas/video/a.ts"_qs, u"//nas/music/b.mp3"_qs), 1);
    QCOMPARE(VolumeUtils::volumeRoot(u"//nas"_qs), u"//nas"_qs);
    QCOMPARE(VolumeUtils::uncShareIdentity(u"//nas"_qs), QString());
    QCOMPARE(VolumeUtils::compareVolumes(QString(), u"/tmp"_qs), 2);
}

void TestVolumeUtils::localVolumes()
{
    QTemporaryDir dir;
    const QString a = makeVolumeFile(dir.filePath(u"a.ts"_qs));
    // A destination that does not exist yet is judged by its nearest folder.
    QCOMPARE(VolumeUtils::compareVolumes(a, dir.filePath(u"new/sub/b.ts"_qs)), 0);
    QVERIFY(VolumeUtils::sameVolume(a, dir.filePath(u"new/b.ts"_qs)));
    QVERIFY(!VolumeUtils::volumeIdentity(a).isEmpty());
    if (VolumeUtils::volumeRoot(u"/proc/self"_qs) == u"/proc"_qs)
        QCOMPARE(VolumeUtils::compareVolumes(a, u"/proc/self/status"_qs), 1);
}

void TestVolumeUtils::formatByteSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << qint64(-5) << u"-5 B"_qs;
    QTest::newRow("1023") << qint64(1023) << u"1023 B"_qs;
    QTest::newRow("1536") << qint64(1536) << u"1 KB"_qs;
    QTest::newRow("1048575") << qint64(1048575) << u"1023 KB"_qs;
    QTest::newRow("1073741823") << qint64(1073741823) << u"1023 MB"_qs;
    QTest::newRow("5 GiB") << (qint64(5) << 30) << u"5 GB"_qs;
}

void TestVolumeUtils::formatByteSize()
{
    QFETCH(qint64, bytes);
    QTEST(TransferCommon::formatByteSize(bytes), "text");
}

void TestVolumeUtils::byteSizeSkipsHiddenAndLinks()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(u"tree"_qs);
    makeVolumeFile(root + u"/.hidden"_qs, QByteArray(100, 'h'));
    QCOMPARE(TransferCommon::byteSizeForPath(root), 0);
    makeVolumeFile(root + u"/a.ts"_qs, QByteArray(10, 'a'));
    makeVolumeFile(root + u"/sub/b.ts"_qs, QByteArray(20, 'b'));
    makeVolumeFile(root + u"/.hid/c.ts"_qs, QByteArray(40, 'c'));
    makeVolumeFile(dir.filePath(u"outside/big.ts"_qs), QByteArray(1000, 'x'));
    QVERIFY(QFile::link(dir.filePath(u"outside"_qs), root + u"/linkdir"_qs));
    QCOMPARE(TransferCommon::byteSizeForPath(root), 30);
    QCOMPARE(TransferCommon::byteSizeForPath(root + u"/a.ts"_qs), 10);
    QCOMPARE(TransferCommon::byteSizeForPath(dir.filePath(u"missing"_qs)), 0);
}

void TestVolumeUtils::renamePathRefusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QString>("message");
    QTest::newRow("same path") << u"rec"_qs << u"rec/"_qs << false << u"同一パスには移動できません: %1"_qs;
    QTest::newRow("into itself") << u"rec"_qs << u"rec/sub"_qs << false << u"フォルダを自身の配下へ移動できません: %1"_qs;
    QTest::newRow("exists") << u"rec"_qs << u"other"_qs << false << u"既に存在するため移動できません: %2"_qs;
    QTest::newRow("file exists") << u"rec/a.ts"_qs << u"other/b.ts"_qs << false << u"既に存在するため移動できません: %2"_qs;
}

void TestVolumeUtils::renamePathRefusals()
{
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(bool, overwrite);
    QFETCH(QString, message);
    QTemporaryDir dir;
    makeVolumeFile(dir.filePath(u"rec/a.ts"_qs));
    makeVolumeFile(dir.filePath(u"other/b.ts"_qs));
    const QString src = dir.filePath(source);
    const QString dst = dir.filePath(destination);
    QString error;
    QVERIFY(!TransferCommon::renamePath(src, dst, overwrite, &error));
    QCOMPARE(error, message.replace(u"%1"_qs, src).replace(u"%2"_qs, dst));
    QVERIFY(QFile::exists(dir.filePath(u"rec/a.ts"_qs)));
    QVERIFY(QFile::exists(dir.filePath(u"other/b.ts"_qs)));
    // A name that merely starts like the folder is not inside it.
    QVERIFY(TransferCommon::renamePath(dir.filePath(u"rec"_qs), dir.filePath(u"record"_qs), false, &error));
}

void TestVolumeUtils::renameReplacesFileAtomically()
{
    QTemporaryDir dir;
    const QString a = makeVolumeFile(dir.filePath(u"a.ts"_qs), "new");
    const QString b = makeVolumeFile(dir.filePath(u"b.ts"_qs), "old");
    QString error = u"untouched"_qs;
    QVERIFY(TransferCommon::renamePath(a, b, true, &error));
    QCOMPARE(error, u"untouched"_qs);
    QCOMPARE(PelmoraTest::readFile(b), QByteArray("new"));
    QVERIFY(!QFile::exists(a));
    QVERIFY(!QFile::exists(TransferConflictResolver::backupPath(b)));
    // A parent folder that does not exist yet is created.
    QVERIFY(TransferCommon::renamePath(b, dir.filePath(u"x/y/b.ts"_qs), false, &error));
}

void TestVolumeUtils::renameNeverDeletesAFolderForAFolder()
{
    QTemporaryDir dir;
    makeVolumeFile(dir.filePath(u"src/new.ts"_qs));
    const QString kept = makeVolumeFile(dir.filePath(u"dst/keep.ts"_qs));
    QString error;
    QVERIFY(!TransferCommon::renamePath(dir.filePath(u"src"_qs), dir.filePath(u"dst"_qs), true, &error));
    QVERIFY(QFile::exists(kept));
    QVERIFY(QFile::exists(dir.filePath(u"src/new.ts"_qs)));
}

void TestVolumeUtils::renameFileOntoFolderWithOverwrite()
{
    QTemporaryDir dir;
    const QString a = makeVolumeFile(dir.filePath(u"a.ts"_qs), "file");
    makeVolumeFile(dir.filePath(u"target/inner.ts"_qs));
    QString error;
    QVERIFY(!TransferCommon::renamePath(a, dir.filePath(u"target"_qs), false, &error));
    QVERIFY(TransferCommon::renamePath(a, dir.filePath(u"target"_qs), true, &error));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(u"target"_qs)), QByteArray("file"));
}

void TestVolumeUtils::deleteRemovesLinksNotTargets()
{
    QTemporaryDir dir;
    const QString precious = makeVolumeFile(dir.filePath(u"real/precious.ts"_qs));
    const QString link = dir.filePath(u"folder/link"_qs);
    QDir().mkpath(dir.filePath(u"folder"_qs));
    QVERIFY(QFile::link(dir.filePath(u"real"_qs), link));
    QVERIFY(TransferCommon::deletePath(link));
    QVERIFY(!TransferCommon::entryExists(link));
    QVERIFY(QFile::exists(precious));

    QVERIFY(QFile::link(dir.filePath(u"real"_qs), link));
    QVERIFY(TransferCommon::deletePath(dir.filePath(u"folder"_qs)));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"folder"_qs)));
    QVERIFY(QFile::exists(precious));

    const QString broken = dir.filePath(u"broken"_qs);
    QVERIFY(QFile::link(dir.filePath(u"nowhere"_qs), broken));
    QVERIFY(TransferCommon::removeExistingDestination(broken));
    QVERIFY(!TransferCommon::entryExists(broken));
    QVERIFY(TransferCommon::deletePath(dir.filePath(u"nothing"_qs)));
}

void TestVolumeUtils::crossDeviceRenameIsReported()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(u"tmpfs"_qs);
    QDir().mkpath(mountPoint);
    if (QProcess::execute(u"mount"_qs, {u"-t"_qs, u"tmpfs"_qs, u"-o"_qs, u"size=8m"_qs, u"tmpfs"_qs, mountPoint}) != 0)
        QSKIP("a tmpfs cannot be mounted here (needs root); cross-device rename not tested");
    auto unmount = qScopeGuard([&] { QProcess::execute(u"umount"_qs, {mountPoint}); });
    const QString a = makeVolumeFile(dir.filePath(u"a.ts"_qs));
    QCOMPARE(VolumeUtils::compareVolumes(a, mountPoint + u"/a.ts"_qs), 1);
    QVERIFY(!VolumeUtils::sameVolume(a, mountPoint + u"/a.ts"_qs));
    bool crossDevice = false;
    QString error;
    QVERIFY(!TransferCommon::renamePath(a, mountPoint + u"/a.ts"_qs, false, &error, &crossDevice));
    QVERIFY(crossDevice);
    QVERIFY(QFile::exists(a));
}

PELMORA_TEST_MAIN(TestVolumeUtils)
#include "tst_volumeutils.moc"
