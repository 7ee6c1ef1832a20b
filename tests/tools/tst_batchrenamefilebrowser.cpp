#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "cloud/CloudStorageDetector.h"
#include "platform/DriveList.h"
#include "FixtureCloudEvidenceSource.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameFileBrowser.h"
#include "tools/BatchRenameFileTable.h"
#include "transfer/engine/FileEndpointId.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <unistd.h>

namespace {

bool makeRawFile(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString browserMountLine(int id, const QString &device, const QString &mountPoint, const QString &fsType,
                         const QString &source)
{
    return QStringLiteral("%1 1 %2 / %3 rw,relatime - %4 %5 rw\n").arg(id).arg(device, mountPoint, fsType, source);
}

QTreeWidgetItem *topItem(QTreeWidget *tree, const QString &label)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == label)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

QStringList childPaths(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->data(0, BatchRenameFileBrowser::PathRole).toString();
    return out;
}

// Clicks the entry with the given text of the next popup menu.
void clickNextMenuEntry(const QString &text)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, text] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->stop();
        timer->deleteLater();
        for (QAction *action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        menu->close();
    });
    timer->start();
}

} // namespace

class TestBatchRenameFileBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void expandImportPaths_data();
    void expandImportPaths();
    void deviceTree_data();
    void deviceTree();
    void driveLabels();
    void mimeDataPaths();
    void tableDrop();
    void folderViewLoadsSelection();
    void refusedCloudRootStaysOnDevices();

private:
    QString m_root;
    QString m_sjisName;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FixtureCloudEvidenceSource> m_cloud;
};

void TestBatchRenameFileBrowser::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_root = m_dir->path();
    QDir root(m_root);
    for (const char *folder : {"folder", "folder/sub", "onlysub", "onlysub/inner", "usb", "share", "cloudvol",
                               "clouddir"})
        QVERIFY(root.mkpath(QString::fromLatin1(folder)));
    for (const char *file : {"folder/b.ts", "folder/a.ts", "folder/.hidden.ts", "folder/sub/inner.ts", "single.ts"})
        QVERIFY(PelmoraTest::writeFile(root.filePath(QString::fromLatin1(file)), "x"));
    // "第1話.ts" in Shift_JIS: not valid UTF-8, which Qt's listing would drop.
    m_sjisName = NativePath::decode(QByteArray("\x91\xe6\x31\x98\x62.ts"));
    QVERIFY(NativePath::hasEscapedBytes(m_sjisName));
    QVERIFY(makeRawFile(m_root + QStringLiteral("/folder/") + m_sjisName));

    // Links to files count as files; dangling links and pipes do not.
    QVERIFY(root.mkdir(QStringLiteral("links")));
    QVERIFY(PelmoraTest::writeFile(root.filePath(QStringLiteral("links/d.ts")), "d"));
    QVERIFY(::symlink("../single.ts", NativePath::encode(root.filePath(QStringLiteral("links/a_link.ts"))).constData()) == 0);
    QVERIFY(::symlink("../missing.ts", NativePath::encode(root.filePath(QStringLiteral("links/b_dangling.ts"))).constData()) == 0);
    QVERIFY(::symlink("../folder", NativePath::encode(root.filePath(QStringLiteral("links/e_folder"))).constData()) == 0);
    QVERIFY(::mkfifo(NativePath::encode(root.filePath(QStringLiteral("links/c_pipe"))).constData(), 0644) == 0);

    m_cloud = std::make_shared<FixtureCloudEvidenceSource>();
    CloudStorageDetector::instance()->setEvidenceSource(m_cloud);
}

void TestBatchRenameFileBrowser::cleanupTestCase()
{
    DriveList::setMountInfoForTesting(QByteArray());
    CloudStorageDetector::instance()->setEvidenceSource(std::make_shared<FixtureCloudEvidenceSource>());
}

void TestBatchRenameFileBrowser::expandImportPaths_data()
{
    QTest::addColumn<QStringList>("input");    // "%R" stands for the temporary root
    QTest::addColumn<QStringList>("expected"); // "%S" for the Shift_JIS name

    const QString lan = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("share1"),
                                            QStringLiteral("Videos/a.ts"))
                            .toString();
    QTest::newRow("folder: direct files by name, no hidden, no sub-folders")
        << QStringList{QStringLiteral("%R/folder")}
        << QStringList{QStringLiteral("%R/folder/a.ts"), QStringLiteral("%R/folder/b.ts"),
                       QStringLiteral("%R/folder/%S")};
    QTest::newRow("file itself") << QStringList{QStringLiteral("%R/single.ts")}
                                 << QStringList{QStringLiteral("%R/single.ts")};
    QTest::newRow("hidden file named directly") << QStringList{QStringLiteral("%R/folder/.hidden.ts")}
                                                << QStringList{QStringLiteral("%R/folder/.hidden.ts")};
    QTest::newRow("Shift_JIS file named directly") << QStringList{QStringLiteral("%R/folder/%S")}
                                                   << QStringList{QStringLiteral("%R/folder/%S")};
    QTest::newRow("lan text passes unchanged") << QStringList{lan} << QStringList{lan};
    QTest::newRow("order kept, nothing deduplicated")
        << QStringList{QStringLiteral("%R/single.ts"), lan, QStringLiteral("%R/folder"), QStringLiteral("%R/single.ts")}
        << QStringList{QStringLiteral("%R/single.ts"), lan, QStringLiteral("%R/folder/a.ts"),
                       QStringLiteral("%R/folder/b.ts"), QStringLiteral("%R/folder/%S"),
                       QStringLiteral("%R/single.ts")};
    QTest::newRow("missing and empty skipped")
        << QStringList{QStringLiteral("%R/missing.ts"), QString(), QStringLiteral("%R/single.ts")}
        << QStringList{QStringLiteral("%R/single.ts")};
    QTest::newRow("folder of sub-folders only") << QStringList{QStringLiteral("%R/onlysub")} << QStringList{};
    QTest::newRow("links to files, not dangling links, pipes or folder links")
        << QStringList{QStringLiteral("%R/links")}
        << QStringList{QStringLiteral("%R/links/a_link.ts"), QStringLiteral("%R/links/d.ts")};
    QTest::newRow("a link to a folder is a folder") << QStringList{QStringLiteral("%R/links/e_folder")}
        << QStringList{QStringLiteral("%R/links/e_folder/a.ts"), QStringLiteral("%R/links/e_folder/b.ts"),
                       QStringLiteral("%R/links/e_folder/%S")};
    QTest::newRow("unclean path is cleaned") << QStringList{QStringLiteral("%R/folder/../single.ts")}
                                             << QStringList{QStringLiteral("%R/single.ts")};
}

void TestBatchRenameFileBrowser::expandImportPaths()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    for (QString &path : input)
        path.replace(QStringLiteral("%R"), m_root).replace(QStringLiteral("%S"), m_sjisName);
    for (QString &path : expected)
        path.replace(QStringLiteral("%R"), m_root).replace(QStringLiteral("%S"), m_sjisName);
    QCOMPARE(BatchRenameFileBrowser::expandImportPaths(input), expected);
}

void TestBatchRenameFileBrowser::deviceTree_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::addColumn<QStringList>("cloudRoots"); // names under the root
    QTest::addColumn<bool>("cloudVisible");
    QTest::addColumn<QStringList>("local");      // names under the root, after "/"
    QTest::addColumn<QStringList>("network");    // empty: the placeholder
    QTest::addColumn<QStringList>("cloud");      // "-": no cloud header; empty: the placeholder

    QTest::newRow("local drives only") << false << QStringList{} << true
                                       << QStringList{QStringLiteral("usb"), QStringLiteral("cloudvol")}
                                       << QStringList{} << QStringList{};
    QTest::newRow("network mount") << true << QStringList{} << true
                                   << QStringList{QStringLiteral("usb"), QStringLiteral("cloudvol")}
                                   << QStringList{QStringLiteral("share")} << QStringList{};
    QTest::newRow("cloud root") << false << QStringList{QStringLiteral("clouddir")} << true
                                << QStringList{QStringLiteral("usb"), QStringLiteral("cloudvol")} << QStringList{}
                                << QStringList{QStringLiteral("clouddir")};
    QTest::newRow("a drive that is a cloud root is not a drive")
        << true << QStringList{QStringLiteral("cloudvol")} << true << QStringList{QStringLiteral("usb")}
        << QStringList{QStringLiteral("share")} << QStringList{QStringLiteral("cloudvol")};
    QTest::newRow("cloud category off") << false << QStringList{QStringLiteral("cloudvol")} << false
                                        << QStringList{QStringLiteral("usb")} << QStringList{}
                                        << QStringList{QStringLiteral("-")};
}

void TestBatchRenameFileBrowser::deviceTree()
{
    QFETCH(bool, withNetwork);
    QFETCH(QStringList, cloudRoots);
    QFETCH(bool, cloudVisible);
    QFETCH(QStringList, local);
    QFETCH(QStringList, network);
    QFETCH(QStringList, cloud);

    QString table = browserMountLine(20, QStringLiteral("8:1"), QStringLiteral("/"), QStringLiteral("ext4"),
                                     QStringLiteral("/dev/sda1"));
    table += browserMountLine(22, QStringLiteral("0:22"), QStringLiteral("/proc"), QStringLiteral("proc"),
                              QStringLiteral("proc"));
    table += browserMountLine(30, QStringLiteral("8:17"), m_root + QStringLiteral("/usb"), QStringLiteral("vfat"),
                              QStringLiteral("/dev/sdb1"));
    table += browserMountLine(31, QStringLiteral("8:33"), m_root + QStringLiteral("/cloudvol"),
                              QStringLiteral("ext4"), QStringLiteral("/dev/sdc1"));
    if (withNetwork)
        table += browserMountLine(40, QStringLiteral("0:50"), m_root + QStringLiteral("/share"),
                                  QStringLiteral("cifs"), QStringLiteral("//server/share"));
    DriveList::setMountInfoForTesting(table.toUtf8());

    QList<CloudSyncRootRecord> records;
    int n = 0;
    for (const QString &name : std::as_const(cloudRoots)) {
        CloudSyncRootRecord record;
        record.id = QStringLiteral("Dropbox!browser%1").arg(++n);
        record.providerName = QStringLiteral("Dropbox");
        record.displayName = QStringLiteral("Dropbox %1").arg(n);
        record.rootPath = m_root + QLatin1Char('/') + name;
        records << record;
    }
    m_cloud->setSyncRoots(records);
    AppSettingsStore::setValue(QStringLiteral("cloud/sidebarVisible"), cloudVisible);

    BatchRenameFileBrowser browser;
    QTreeWidget *tree = browser.deviceTree();
    QCOMPARE(tree->objectName(), QStringLiteral("BrDeviceTree"));
    QVERIFY(!browser.folderViewShown());

    QTreeWidgetItem *localHeader = topItem(tree, QStringLiteral("ローカルドライブ"));
    QTreeWidgetItem *networkHeader = topItem(tree, QStringLiteral("ネットワークドライブ"));
    QVERIFY(localHeader && networkHeader);
    QCOMPARE(localHeader->flags(), Qt::ItemIsEnabled);
    QVERIFY(localHeader->isExpanded());
    QVERIFY(networkHeader->isExpanded());

    QStringList expectedLocal{QStringLiteral("/")};
    for (const QString &name : std::as_const(local))
        expectedLocal << m_root + QLatin1Char('/') + name;
    QCOMPARE(childPaths(localHeader), expectedLocal);

    if (network.isEmpty()) {
        QCOMPARE(networkHeader->childCount(), 1);
        QCOMPARE(networkHeader->child(0)->text(0), QStringLiteral("（なし）"));
        QCOMPARE(networkHeader->child(0)->flags(), Qt::NoItemFlags);
    } else {
        QStringList expected;
        for (const QString &name : std::as_const(network))
            expected << m_root + QLatin1Char('/') + name;
        QCOMPARE(childPaths(networkHeader), expected);
        QCOMPARE(networkHeader->child(0)->text(0), m_root + QStringLiteral("/share")); // no label: mount point
        QVERIFY(BatchRenameFileBrowser::isNetworkDrive(m_root + QStringLiteral("/share")));
    }
    QVERIFY(!BatchRenameFileBrowser::isNetworkDrive(m_root + QStringLiteral("/usb")));

    QTreeWidgetItem *cloudHeader = topItem(tree, QStringLiteral("クラウドストレージ"));
    if (cloud == QStringList{QStringLiteral("-")}) {
        QVERIFY(!cloudHeader);
        return;
    }
    QVERIFY(cloudHeader);
    if (cloud.isEmpty()) {
        QCOMPARE(cloudHeader->childCount(), 1);
        QCOMPARE(cloudHeader->child(0)->text(0), QStringLiteral("登録されたクラウドストレージはありません"));
        QCOMPARE(cloudHeader->child(0)->flags(), Qt::NoItemFlags);
        QVERIFY(!cloudHeader->isExpanded());
        return;
    }
    QStringList expected;
    for (const QString &name : std::as_const(cloud))
        expected << m_root + QLatin1Char('/') + name;
    QCOMPARE(childPaths(cloudHeader), expected);
    QVERIFY(cloudHeader->child(0)->data(0, BatchRenameFileBrowser::CloudRole).toBool());
    QVERIFY(cloudHeader->isExpanded());

    // Opening a cloud root that is available shows its folder.
    browser.show();
    emit tree->itemActivated(cloudHeader->child(0), 0);
    QVERIFY(browser.folderViewShown());
}

void TestBatchRenameFileBrowser::driveLabels()
{
    // No volume label of its own: the mount point says where the drive is.
    QCOMPARE(BatchRenameFileBrowser::displayNameForDrive(m_root + QStringLiteral("/usb")),
             m_root + QStringLiteral("/usb"));
    QCOMPARE(BatchRenameFileBrowser::displayNameForDrive(QStringLiteral("/no/such/mount")),
             QStringLiteral("/no/such/mount"));
}

void TestBatchRenameFileBrowser::mimeDataPaths()
{
    const QString sjisPath = m_root + QStringLiteral("/folder/") + m_sjisName;
    QMimeData files;
    files.setUrls({NativeFileUrl::fromPath(sjisPath), QUrl(QStringLiteral("https://example.com/a.ts")),
                   NativeFileUrl::fromPath(m_root + QStringLiteral("/folder")), NativeFileUrl::fromPath(sjisPath)});
    QCOMPARE(BatchRenameFileTable::pathsFromMimeData(&files),
             (QStringList{sjisPath, m_root + QStringLiteral("/folder"), sjisPath}));

    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.ts"));
    QVERIFY(BatchRenameFileTable::pathsFromMimeData(&text).isEmpty());
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.ts"))});
    QVERIFY(BatchRenameFileTable::pathsFromMimeData(&web).isEmpty());
    QVERIFY(BatchRenameFileTable::pathsFromMimeData(nullptr).isEmpty());
}

void TestBatchRenameFileBrowser::tableDrop()
{
    QStringList received;
    bool replaceFlag = true;
    BatchRenameFileTable table([&](const QStringList &paths, bool replace) {
        received = paths;
        replaceFlag = replace;
    });
    table.resize(300, 200);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QPoint inside = table.viewport()->rect().center();

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/a.ts"))});
    QDragEnterEvent refused(inside, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData files;
    files.setUrls({NativeFileUrl::fromPath(m_root + QStringLiteral("/single.ts")),
                   NativeFileUrl::fromPath(m_root + QStringLiteral("/folder"))});
    QDragEnterEvent enter(inside, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    QCOMPARE(received, (QStringList{m_root + QStringLiteral("/single.ts"), m_root + QStringLiteral("/folder")}));
    QVERIFY(!replaceFlag);
}

void TestBatchRenameFileBrowser::folderViewLoadsSelection()
{
    BatchRenameFileBrowser browser;
    browser.resize(300, 400);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    browser.navigateToFolder(m_root + QStringLiteral("/folder"));
    QVERIFY(browser.folderViewShown());
    QTreeView *view = browser.folderView();
    QCOMPARE(view->objectName(), QStringLiteral("BrBrowserTree"));
    const QModelIndex root = view->rootIndex();
    // Folders first, then files by name; no hidden entry; the Shift_JIS name is listed.
    QCOMPARE(view->model()->rowCount(root), 4);
    QCOMPARE(view->model()->index(0, 0, root).data().toString(), QStringLiteral("sub"));
    QCOMPARE(view->model()->columnCount(root), 1);
    QVERIFY(!view->model()->index(1, 0, root).data(Qt::DecorationRole).isValid());

    view->selectionModel()->select(view->model()->index(1, 0, root),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(view->model()->index(3, 0, root),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QStringList selected = browser.pathsFromFolderSelection();
    selected.sort();
    QStringList expected{m_root + QStringLiteral("/folder/a.ts"), m_root + QStringLiteral("/folder/") + m_sjisName};
    expected.sort();
    QCOMPARE(selected, expected);

    // Right-click on an unselected row: only that row is loaded.
    QSignalSpy load(&browser, &BatchRenameFileBrowser::loadRequested);
    const QModelIndex b = view->model()->index(2, 0, root);
    clickNextMenuEntry(QStringLiteral("追加読み込み"));
    emit view->customContextMenuRequested(view->visualRect(b).center());
    QTRY_COMPARE(load.count(), 1);
    QCOMPARE(load.first().at(0).toStringList(), QStringList{m_root + QStringLiteral("/folder/b.ts")});
    QCOMPARE(load.first().at(1).toBool(), false);

    // A path that does not exist opens nothing.
    browser.showDeviceList();
    browser.navigateToFolder(m_root + QStringLiteral("/nothing"));
    QVERIFY(!browser.folderViewShown());
}

void TestBatchRenameFileBrowser::refusedCloudRootStaysOnDevices()
{
    BatchRenameFileBrowser browser;
    browser.show();
    // A cloud root whose client is not running: the activation refuses it.
    auto *item = new QTreeWidgetItem(QStringList{QStringLiteral("Dropbox")});
    item->setData(0, BatchRenameFileBrowser::PathRole, m_root + QStringLiteral("/clouddir"));
    item->setData(0, BatchRenameFileBrowser::CloudRole, true);
    item->setData(0, BatchRenameFileBrowser::CloudStatusRole, int(CloudStorageStatus::Unavailable));
    item->setData(0, BatchRenameFileBrowser::CloudProviderRole, int(CloudProviderType::Dropbox));
    browser.deviceTree()->addTopLevelItem(item);

    QString title;
    QString text;
    auto *timer = new QTimer(&browser);
    timer->setInterval(5);
    connect(timer, &QTimer::timeout, timer, [&, timer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    timer->start();
    emit browser.deviceTree()->itemActivated(item, 0);
    QCOMPARE(title, QStringLiteral("Dropbox"));
    QVERIFY(!text.isEmpty());
    QVERIFY(!browser.folderViewShown());

    // The context menu's "フォルダを開く" opens it all the same.
    clickNextMenuEntry(QStringLiteral("フォルダを開く"));
    emit browser.deviceTree()->customContextMenuRequested(browser.deviceTree()->visualItemRect(item).center());
    QTRY_VERIFY(browser.folderViewShown());
}

PELMORA_TEST_MAIN(TestBatchRenameFileBrowser)
#include "tst_batchrenamefilebrowser.moc"
