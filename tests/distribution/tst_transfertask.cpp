#include "TestSupport.h"

#include "platform/NetworkFileSystemCache.h"
#include "reservations/TransferTask.h"

class TestTransferTask : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { NetworkFileSystemCache::setMountInfoPathForTesting(QString()); }

    void defaults();
    void fileName_data();
    void fileName();
    void operationType_data();
    void operationType();
    void jsonRoundTripAndBadInput();

    void mountInfoParsing();
    void networkTypes_data();
    void networkTypes();
    void uncAndEmptyPaths_data();
    void uncAndEmptyPaths();
    void destinationOnNetworkMountIsCachedPerFolder();
};

void TestTransferTask::defaults()
{
    const TransferTask task;
    QCOMPARE(task.status, QStringLiteral("Pending"));
    QCOMPARE(task.size, 0);
    QCOMPARE(task.conflictPolicy, int(TransferConflictPolicy::Skip));
    QVERIFY(task.modifiedTime.isNull());
    QVERIFY(!task.networkDestination);
    QVERIFY(!task.isMove());
}

void TestTransferTask::fileName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "/rec/show.ts" << "show.ts";
    QTest::newRow("folder") << "/rec/folder" << "folder";
    QTest::newRow("trailing slash") << "/rec/folder/" << "folder";
    QTest::newRow("backslashes") << "D:\\rec\\show.ts" << "show.ts";
    QTest::newRow("bare name") << "show.ts" << "show.ts";
}

void TestTransferTask::fileName()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    TransferTask task;
    task.sourcePath = source;
    QCOMPARE(task.fileName(), expected);
}

void TestTransferTask::operationType_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("move") << 1 << "Move";
    QTest::newRow("copy") << 0 << "Copy";
    QTest::newRow("unknown 2") << 2 << "Copy";
    QTest::newRow("negative") << -1 << "Copy";
}

void TestTransferTask::operationType()
{
    QFETCH(int, operation);
    QFETCH(QString, expected);
    QCOMPARE(operationTypeFromTransferOperation(operation), expected);
}

void TestTransferTask::jsonRoundTripAndBadInput()
{
    TransferTask task;
    task.sourcePath = QStringLiteral("/src/番組 01.ts");
    task.destinationPath = QStringLiteral("/dst/ドラマ/番組 01.ts");
    task.operationType = QStringLiteral("Move");
    task.size = (qint64(1) << 53) + 7;  // beyond what a JSON double holds exactly
    task.modifiedTime = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56, 789));
    task.ruleName = QStringLiteral("ドラマ");
    task.networkDestination = true;
    task.status = QStringLiteral("Done");
    task.conflictPolicy = int(TransferConflictPolicy::AutoRename);

    const QJsonObject json = task.toJson();
    QCOMPARE(QJsonDocument(json).object().keys().size(), 9);
    const TransferTask back = TransferTask::fromJson(QJsonDocument::fromJson(QJsonDocument(json).toJson()).object());
    QCOMPARE(back, task);

    // Missing and mistyped keys read as defaults; nothing throws or crashes.
    QJsonObject bad;
    bad.insert(QStringLiteral("size"), QStringLiteral("lots"));
    bad.insert(QStringLiteral("conflictPolicy"), 42);
    bad.insert(QStringLiteral("modifiedTime"), QStringLiteral("not a time"));
    bad.insert(QStringLiteral("status"), 5);
    const TransferTask fallback = TransferTask::fromJson(bad);
    QCOMPARE(fallback.size, 0);
    QCOMPARE(fallback.conflictPolicy, int(TransferConflictPolicy::Skip));
    QVERIFY(!fallback.modifiedTime.isValid());
    QCOMPARE(fallback.status, QStringLiteral("Pending"));
    QCOMPARE(TransferTask::fromJson(QJsonObject()), TransferTask());
}

static const QByteArray kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "30 22 0:40 / /mnt/nas rw,relatime shared:5 - cifs //nas/share rw,vers=3.0\n"
    "31 30 0:41 / /mnt/nas/local\\040disk rw - ext4 /dev/sdb1 rw\n"
    "32 22 0:42 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "33 22 0:43 / /home/u/remote rw - fuse.sshfs u@host: rw\n"
    "34 22 0:44 / /mnt/stack rw - ext4 /dev/sdc1 rw\n"
    "35 22 0:45 / /mnt/stack rw - smb3 //x/y rw\n"
    "garbage line without separator\n";

void TestTransferTask::mountInfoParsing()
{
    const QList<NetworkFileSystemCache::MountEntry> mounts = NetworkFileSystemCache::parseMountInfo(kMountInfo);
    QCOMPARE(mounts.size(), 7);
    QCOMPARE(mounts.at(2).mountPoint, QStringLiteral("/mnt/nas/local disk"));
    QCOMPARE(NetworkFileSystemCache::fileSystemTypeOf(mounts, QStringLiteral("/mnt/nas/rec")), QStringLiteral("cifs"));
    QCOMPARE(NetworkFileSystemCache::fileSystemTypeOf(mounts, QStringLiteral("/mnt/nas/local disk/x")),
             QStringLiteral("ext4"));
    QCOMPARE(NetworkFileSystemCache::fileSystemTypeOf(mounts, QStringLiteral("/mnt/nasty")), QStringLiteral("ext4"));
    QCOMPARE(NetworkFileSystemCache::fileSystemTypeOf(mounts, QStringLiteral("/mnt/stack/a")), QStringLiteral("smb3"));
    QCOMPARE(NetworkFileSystemCache::fileSystemTypeOf(mounts, QStringLiteral("/home/u/remote/b")),
             QStringLiteral("fuse.sshfs"));
}

void TestTransferTask::networkTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("network");
    for (const char *type : {"cifs", "smb3", "smbfs", "nfs", "nfs4", "fuse.sshfs", "CIFS"})
        QTest::newRow(type) << QString::fromLatin1(type) << true;
    for (const char *type : {"ext4", "btrfs", "tmpfs", "fuse.rclone", "vfat", ""})
        QTest::newRow(*type ? type : "empty") << QString::fromLatin1(type) << false;
}

void TestTransferTask::networkTypes()
{
    QFETCH(QString, type);
    QFETCH(bool, network);
    QCOMPARE(NetworkFileSystemCache::isNetworkFileSystemType(type), network);
}

void TestTransferTask::uncAndEmptyPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("network");
    QTest::newRow("backslash unc") << "\\\\server\\share\\a.ts" << true;
    QTest::newRow("slash unc") << "//server/share/a.ts" << true;
    QTest::newRow("blanks before unc") << "  //server/share/a.ts" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
}

void TestTransferTask::uncAndEmptyPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, network);
    QCOMPARE(isNetworkDestinationPath(path), network);
}

void TestTransferTask::destinationOnNetworkMountIsCachedPerFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir(root).mkpath(QStringLiteral("share/rec")));
    QVERIFY(QDir(root).mkpath(QStringLiteral("local")));
    const QString mountInfo = root + QStringLiteral("/mountinfo");
    const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n2 1 0:9 / " + (root + QStringLiteral("/share")).toUtf8()
                             + " rw - cifs //nas/s rw\n";
    QVERIFY(PelmoraTest::writeFile(mountInfo, table));
    NetworkFileSystemCache::setMountInfoPathForTesting(mountInfo);

    QVERIFY(isNetworkDestinationPath(root + QStringLiteral("/share/rec/a.ts")));
    // A folder that does not exist yet is judged by its nearest existing parent.
    QVERIFY(isNetworkDestinationPath(root + QStringLiteral("/share/new/deeper/a.ts")));
    QVERIFY(!isNetworkDestinationPath(root + QStringLiteral("/local/a.ts")));

    // The answer for a folder is remembered: rewriting the table does not
    // change it until the cache is refreshed.
    QVERIFY(PelmoraTest::writeFile(mountInfo, "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"));
    QVERIFY(isNetworkDestinationPath(root + QStringLiteral("/share/rec/b.ts")));
    NetworkFileSystemCache::clear();
    QVERIFY(!isNetworkDestinationPath(root + QStringLiteral("/share/rec/b.ts")));

    // An unreadable mount table answers "local", never fails.
    NetworkFileSystemCache::setMountInfoPathForTesting(root + QStringLiteral("/missing"));
    QVERIFY(!isNetworkDestinationPath(root + QStringLiteral("/share/rec/a.ts")));
}

PELMORA_TEST_MAIN(TestTransferTask)
#include "tst_transfertask.moc"
