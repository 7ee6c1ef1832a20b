#include "TestSupport.h"

#include "panels/FileOpenGuard.h"
#include "panels/FilePanelPathRules.h"
#include "panels/FilePanelTexts.h"
#include "panels/LocalItemDeletion.h"
#include "panels/PanelIconMetrics.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"

#include <QStandardPaths>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>

namespace {
CloudStorageRoot cloudRoot(const QString &id, const QString &path)
{
    CloudStorageRoot root;
    root.id = id;
    root.rootPath = path;
    root.exists = true;
    root.accessible = true;
    root.status = CloudStorageStatus::Available;
    return root;
}

// Writes a file whose name is given as raw bytes (possibly not UTF-8).
bool writeNativeFile(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}
} // namespace

// The widget-free rules of the file panel: path keys, icon metrics, texts,
// deletion and the launcher guard.
class TestFilePanelRules : public QObject
{
    Q_OBJECT
private slots:
    void comparePath_data();
    void comparePath();
    void affectedFolder();
    void iconMetrics_data();
    void iconMetrics();
    void copyLabel_data();
    void copyLabel();
    void byteAmounts_data();
    void byteAmounts();
    void propertiesTexts_data();
    void propertiesTexts();
    void localProperties();
    void deleteTexts();
    void deleteSparesLinkTargets();
    void deleteNamesThatAreNotUtf8();
    void cloudTouching();
    void cloudItemsGoToTrash();
    void refusedTrashKeepsEverything();
    void launcherGuard();
};

void TestFilePanelRules::comparePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("blank") << QStringLiteral("   ") << QString();
    QTest::newRow("trailing slash") << QStringLiteral("/data/Dir/") << QStringLiteral("/data/Dir");
    QTest::newRow("dots and blanks") << QStringLiteral("  /data/A/../B ") << QStringLiteral("/data/B");
    QTest::newRow("case kept") << QStringLiteral("/Data/TV") << QStringLiteral("/Data/TV");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("double slashes") << QStringLiteral("/a//b///c") << QStringLiteral("/a/b/c");
}

void TestFilePanelRules::comparePath()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(FilePanelPathRules::normalizedComparePath(path), key);
}

void TestFilePanelRules::affectedFolder()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/data/sub")));
    QVERIFY(PelmoraTest::writeFile(root + QStringLiteral("/data/x.txt"), "x"));
    const QString shown = root + QStringLiteral("/data");
    QVERIFY(FilePanelPathRules::affectsFolder(shown, shown + QStringLiteral("/")));
    QVERIFY(FilePanelPathRules::affectsFolder(shown, shown + QStringLiteral("/x.txt")));
    // A deleted entry still counts for its folder.
    QVERIFY(FilePanelPathRules::affectsFolder(shown, shown + QStringLiteral("/gone.txt")));
    // A folder inside counts for itself, not for the shown folder.
    QVERIFY(!FilePanelPathRules::affectsFolder(shown, shown + QStringLiteral("/sub")));
    QVERIFY(!FilePanelPathRules::affectsFolder(shown, root + QStringLiteral("/DATA")));
    QVERIFY(!FilePanelPathRules::affectsFolder(shown, QStringLiteral("  ")));
    QCOMPARE(FilePanelPathRules::parentFolder(QStringLiteral("/top")), QStringLiteral("/"));
    QCOMPARE(FilePanelPathRules::parentFolder(QStringLiteral("relative/x")), QString());
}

void TestFilePanelRules::iconMetrics_data()
{
    QTest::addColumn<int>("listIcon");
    QTest::addColumn<int>("rowHeight");
    QTest::addColumn<int>("listSpacing");
    QTest::addColumn<int>("gridIcon");
    QTest::addColumn<int>("iconSpacing");
    QTest::newRow("list 12, grid 24") << 12 << 25 << 1 << 24 << 6;
    QTest::newRow("list 16, grid 36") << 16 << 25 << 1 << 36 << 6;
    QTest::newRow("list 20, grid 48") << 20 << 28 << 2 << 48 << 8;
    QTest::newRow("list 48, grid 90") << 48 << 56 << 4 << 90 << 14;
    QTest::newRow("list 70, grid 128") << 70 << 78 << 6 << 128 << 14;
}

void TestFilePanelRules::iconMetrics()
{
    QFETCH(int, listIcon);
    QFETCH(int, rowHeight);
    QFETCH(int, listSpacing);
    QFETCH(int, gridIcon);
    QFETCH(int, iconSpacing);
    QCOMPARE(PanelIconMetrics::rowMinHeight(listIcon), rowHeight);
    QCOMPARE(PanelIconMetrics::listSpacing(listIcon), listSpacing);
    QCOMPARE(PanelIconMetrics::iconSpacing(gridIcon), iconSpacing);
    QVERIFY(PanelIconMetrics::rowStyleSheet(listIcon).contains(QStringLiteral("min-height: %1px;").arg(rowHeight)));
}

void TestFilePanelRules::copyLabel_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("shownLength");
    QTest::addColumn<bool>("ellipsis");
    QTest::newRow("short") << 10 << 10 << false;
    QTest::newRow("exactly 50") << 50 << 50 << false;
    QTest::newRow("51") << 51 << 50 << true;
    QTest::newRow("60") << 60 << 50 << true;
}

void TestFilePanelRules::copyLabel()
{
    QFETCH(int, length);
    QFETCH(int, shownLength);
    QFETCH(bool, ellipsis);
    QString name;
    for (int i = 0; i < length; ++i)
        name += QChar(u'あ' + i % 40);
    const QString label = FilePanelTexts::truncateCopyLabel(name, 50);
    QCOMPARE(label.size(), shownLength);
    QCOMPARE(label.endsWith(QStringLiteral("...")), ellipsis);
    if (ellipsis)
        QCOMPARE(label.left(47), name.left(47));
    else
        QCOMPARE(label, name);
}

void TestFilePanelRules::byteAmounts_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0.00 バイト (0 バイト)");
    QTest::newRow("512") << qint64(512) << QStringLiteral("512.00 バイト (512 バイト)");
    QTest::newRow("1536") << qint64(1536) << QStringLiteral("1.50 KB (1536 バイト)");
    QTest::newRow("5 MB") << qint64(5) * 1024 * 1024 << QStringLiteral("5.00 MB (5242880 バイト)");
    QTest::newRow("3 PB stays in TB") << qint64(3) * 1024 * 1024 * 1024 * 1024 * 1024
                                      << QStringLiteral("3072.00 TB (3377699720527872 バイト)");
}

void TestFilePanelRules::byteAmounts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FilePanelTexts::formatByteAmount(bytes), text);
}

void TestFilePanelRules::propertiesTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    RemoteFileEntry share;
    share.name = QStringLiteral("録画");
    share.shareId = QStringLiteral("rec");
    share.type = RemoteEntryType::Share;
    QTest::newRow("share entry") << FilePanelTexts::remoteProperties(share, QStringLiteral("PC1"), QString())
                                 << QStringLiteral("名前: 録画\n種類: 共有フォルダ\nデバイス: PC1\n共有: rec\n場所: 録画");

    RemoteFileEntry file;
    file.name = QStringLiteral("a.ts");
    file.relativePath = QStringLiteral("a.ts");
    file.size = 1536;
    QTest::newRow("file at share root")
        << FilePanelTexts::remoteProperties(file, QStringLiteral("PC1"), QStringLiteral("tv"))
        << QStringLiteral("名前: a.ts\n種類: ファイル\nデバイス: PC1\n共有: tv\n場所: a.ts\nサイズ: 1536 バイト");

    RemoteFileEntry folder;
    folder.name = QStringLiteral("b");
    folder.relativePath = QStringLiteral("x/b");
    folder.type = RemoteEntryType::Directory;
    folder.modifiedTime = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()).toMSecsSinceEpoch();
    const QString local = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc())
                              .toLocalTime()
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QTest::newRow("folder with time")
        << FilePanelTexts::remoteProperties(folder, QStringLiteral("PC1"), QStringLiteral("tv"))
        << QStringLiteral("名前: b\n種類: フォルダ\nデバイス: PC1\n共有: tv\n場所: x\\b\n更新日時: ") + local;

    QTest::newRow("unreadable drive")
        << FilePanelTexts::formatDriveProperties(QStringLiteral("/nonexistent-drive-xyz"))
        << QStringLiteral("パス: /nonexistent-drive-xyz\n情報が取得できません。");

    FilePanelTexts::DriveFacts drive;
    drive.valid = true;
    drive.fileSystemType = QStringLiteral("ext4");
    drive.totalBytes = 4096;
    drive.availableBytes = 1024;
    QTest::newRow("drive, no name") << FilePanelTexts::driveProperties(QStringLiteral("/mnt/d"), drive)
                                    << QStringLiteral("ドライブ: ローカル ディスク (/mnt/d)\nファイルシステム: ext4\n"
                                                      "総容量: 4.00 KB (4096 バイト)\n使用領域: 3.00 KB (3072 バイト)\n"
                                                      "空き領域: 1.00 KB (1024 バイト)");
}

void TestFilePanelRules::propertiesTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TestFilePanelRules::localProperties()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.txt"));
    QVERIFY(PelmoraTest::writeFile(path, "hello"));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    FilePanelTexts::LocalItemFacts facts = FilePanelTexts::localItemFacts(path);
    // Running as root reads every file as writable; the text follows the facts.
    facts.writable = false;
    const QString text = FilePanelTexts::localProperties(facts);
    QVERIFY2(text.startsWith(QStringLiteral("名前: ro.txt\n種類: ファイル\n場所: ") + path
                             + QStringLiteral("\nサイズ: 5 バイト\n更新日時: ")),
             qPrintable(text));
    QVERIFY(text.endsWith(QStringLiteral("\n権限: 読み取り可 / 書き込み不可")));

    const QString folderText = FilePanelTexts::localProperties(FilePanelTexts::localItemFacts(dir.path()));
    QVERIFY(folderText.contains(QStringLiteral("\n種類: フォルダ\n")));
    QVERIFY(folderText.contains(QStringLiteral("\nサイズ: -\n更新日時: 2")));
}

void TestFilePanelRules::deleteTexts()
{
    QStringList failed;
    for (int i = 1; i <= 7; ++i)
        failed << QStringLiteral("/x/f%1").arg(i);
    const QString report = FilePanelTexts::deleteFailureReport(failed, false);
    QCOMPARE(report, QStringLiteral("一部の項目を削除できませんでした。\n\n/x/f1\n/x/f2\n/x/f3\n/x/f4\n/x/f5"));
    QVERIFY(FilePanelTexts::deleteFailureReport(failed.mid(0, 1), true)
                .endsWith(QStringLiteral("\n\nゴミ箱へ移せなかったため、クラウド上の項目は削除していません。")));
    QCOMPARE(FilePanelTexts::deleteQuestion(3, false), QStringLiteral("3 件の項目を削除します。よろしいですか？"));
    QVERIFY(FilePanelTexts::deleteQuestion(1, true).contains(QStringLiteral("ゴミ箱へ移せない場合は削除しません。")));
    QCOMPARE(FilePanelTexts::remoteDeleteQuestion(QStringLiteral("PC1"), 2),
             QStringLiteral("PC1 上の\n2件の項目を削除します。よろしいですか？"));
}

void TestFilePanelRules::deleteSparesLinkTargets()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/inner")));
    QVERIFY(PelmoraTest::writeFile(target + QStringLiteral("/keep.txt"), "k"));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("file.txt")), "f"));
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("dirlink"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("file.txt")), dir.filePath(QStringLiteral("filelink"))));
    // A folder that holds a link to the target: the folder goes, the target stays.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("holder"))));
    QVERIFY(QFile::link(target, dir.filePath(QStringLiteral("holder/inside"))));

    const LocalItemDeletion::Result result = LocalItemDeletion::deletePaths(
        {dir.filePath(QStringLiteral("dirlink")), dir.filePath(QStringLiteral("filelink")),
         dir.filePath(QStringLiteral("holder"))},
        {});
    QVERIFY(result.failedPaths.isEmpty());
    QVERIFY(!NativeFileStatus::exists(dir.filePath(QStringLiteral("dirlink"))));
    QVERIFY(!NativeFileStatus::exists(dir.filePath(QStringLiteral("filelink"))));
    QVERIFY(!NativeFileStatus::exists(dir.filePath(QStringLiteral("holder"))));
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/keep.txt")));
    QVERIFY(QFileInfo::exists(target + QStringLiteral("/inner")));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("file.txt"))), QByteArray("f"));
}

void TestFilePanelRules::deleteNamesThatAreNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray folder = NativePath::encode(dir.filePath(QStringLiteral("rec")));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("rec"))));
    // A Shift_JIS name (番組.ts) and a name of 255 bytes.
    QVERIFY(writeNativeFile(folder + "/\x94\xd4\x91\x67.ts", "x"));
    QVERIFY(writeNativeFile(folder + "/" + QByteArray(255, 'n'), "y"));
    const QString lone = NativePath::decode(folder + "/\xff.ts");
    QVERIFY(writeNativeFile(NativePath::encode(lone), "z"));

    QVERIFY(LocalItemDeletion::removePermanently(lone));
    QVERIFY(!NativeFileStatus::exists(lone));
    QVERIFY(LocalItemDeletion::removePermanently(dir.filePath(QStringLiteral("rec"))));
    QVERIFY(!NativeFileStatus::exists(dir.filePath(QStringLiteral("rec"))));
    QVERIFY(!LocalItemDeletion::removePermanently(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!LocalItemDeletion::removePermanently(QStringLiteral("/")));
    QVERIFY(!LocalItemDeletion::removePermanently(QStringLiteral("relative/path")));
    // A path that would clean to its parent is refused, not followed upwards.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("up/child"))));
    QVERIFY(!LocalItemDeletion::removePermanently(dir.filePath(QStringLiteral("up/child/.."))));
    QVERIFY(!LocalItemDeletion::removePermanently(dir.filePath(QStringLiteral("up//child"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("up/child"))));
    QVERIFY(LocalItemDeletion::removePermanently(dir.filePath(QStringLiteral("up/"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("up"))));
}

void TestFilePanelRules::cloudTouching()
{
    const QList<CloudStorageRoot> roots = {cloudRoot(QStringLiteral("D"), QStringLiteral("/home/u/stuff/Dropbox"))};
    QVERIFY(LocalItemDeletion::touchesCloud(QStringLiteral("/home/u/stuff/Dropbox"), roots));
    QVERIFY(LocalItemDeletion::touchesCloud(QStringLiteral("/home/u/stuff/Dropbox/a.txt"), roots));
    // A folder holding a root counts as cloud.
    QVERIFY(LocalItemDeletion::touchesCloud(QStringLiteral("/home/u/stuff"), roots));
    QVERIFY(LocalItemDeletion::touchesCloud(QStringLiteral("/home"), roots));
    QVERIFY(!LocalItemDeletion::touchesCloud(QStringLiteral("/home/u/stuff/Dropbox2"), roots));
    QVERIFY(!LocalItemDeletion::touchesCloud(QStringLiteral("/home/u/other"), roots));
    QVERIFY(LocalItemDeletion::anyTouchesCloud({QStringLiteral("/x"), QStringLiteral("/home/u")}, roots));
    QVERIFY(!LocalItemDeletion::anyTouchesCloud({QStringLiteral("/x")}, roots));
}

void TestFilePanelRules::cloudItemsGoToTrash()
{
    QDir(trashFolder()).removeRecursively();
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/cloudXXXXXX"));
    const QString cloud = dir.filePath(QStringLiteral("Dropbox"));
    QVERIFY(QDir().mkpath(cloud));
    QVERIFY(PelmoraTest::writeFile(cloud + QStringLiteral("/clip.ts"), "data"));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("plain.ts")), "plain"));
    const QList<CloudStorageRoot> roots = {cloudRoot(QStringLiteral("D"), cloud)};

    const LocalItemDeletion::Result result = LocalItemDeletion::deletePaths(
        {cloud + QStringLiteral("/clip.ts"), dir.filePath(QStringLiteral("plain.ts"))}, roots);
    QVERIFY(result.failedPaths.isEmpty());
    QVERIFY(!QFileInfo::exists(cloud + QStringLiteral("/clip.ts")));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("plain.ts"))));
    const QStringList trashed = QDir(trashFolder() + QStringLiteral("/files")).entryList(QDir::Files);
    // Only the cloud item is in the trash: the other one was deleted for good.
    QCOMPARE(trashed, QStringList{QStringLiteral("clip.ts")});
}

void TestFilePanelRules::refusedTrashKeepsEverything()
{
    QDir(trashFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(trashFolder()).absolutePath()));
    // A plain file where the trash folder belongs: every trash move fails.
    QVERIFY(PelmoraTest::writeFile(trashFolder(), "not a folder"));
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/cloudXXXXXX"));
    const QString holder = dir.filePath(QStringLiteral("stuff"));
    const QString cloud = holder + QStringLiteral("/Dropbox");
    QVERIFY(QDir().mkpath(cloud));
    QVERIFY(PelmoraTest::writeFile(cloud + QStringLiteral("/clip.ts"), "data"));
    QVERIFY(PelmoraTest::writeFile(holder + QStringLiteral("/own.ts"), "own"));
    const QList<CloudStorageRoot> roots = {cloudRoot(QStringLiteral("D"), cloud)};

    const LocalItemDeletion::Result result =
        LocalItemDeletion::deletePaths({cloud + QStringLiteral("/clip.ts"), holder}, roots);
    QCOMPARE(result.failedPaths, QStringList({cloud + QStringLiteral("/clip.ts"), holder}));
    QVERIFY(result.cloudFailure);
    QCOMPARE(PelmoraTest::readFile(cloud + QStringLiteral("/clip.ts")), QByteArray("data"));
    QCOMPARE(PelmoraTest::readFile(holder + QStringLiteral("/own.ts")), QByteArray("own"));
    QFile::remove(trashFolder());
}

void TestFilePanelRules::launcherGuard()
{
    QTemporaryDir dir;
    const QString launcher = dir.filePath(QStringLiteral("app.desktop"));
    QVERIFY(PelmoraTest::writeFile(launcher, "[Desktop Entry]\nType=Application\nExec=touch /tmp/x\n"));
    const QString upper = dir.filePath(QStringLiteral("APP.DESKTOP"));
    QVERIFY(PelmoraTest::writeFile(upper, "x"));
    const QString disguised = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(PelmoraTest::writeFile(disguised, "# comment\n\n[Desktop Entry]\nExec=x\n"));
    const QString text = dir.filePath(QStringLiteral("plain.txt"));
    QVERIFY(PelmoraTest::writeFile(text, "Desktop Entry\n"));
    QVERIFY(QFile::link(launcher, dir.filePath(QStringLiteral("link-to-launcher"))));

    QVERIFY(FileOpenGuard::isDesktopLauncher(launcher));
    QVERIFY(FileOpenGuard::isDesktopLauncher(upper));
    QVERIFY(FileOpenGuard::isDesktopLauncher(disguised));
    QVERIFY(FileOpenGuard::isDesktopLauncher(dir.filePath(QStringLiteral("link-to-launcher"))));
    QVERIFY(!FileOpenGuard::isDesktopLauncher(text));
    QVERIFY(FileOpenGuard::mayOpen(text));
    QVERIFY(!FileOpenGuard::isDesktopLauncher(dir.filePath(QStringLiteral("missing.txt"))));
}

PELMORA_TEST_MAIN(TestFilePanelRules)
#include "tst_filepanelrules.moc"
