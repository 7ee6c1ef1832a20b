#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/IconSizeSettings.h"
#include "cloud/CloudStorageDetector.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "panels/DriveSidebar.h"
#include "panels/SidebarItemRole.h"
#include "FakeVolumeActions.h"
#include "FixtureCloudEvidenceSource.h"

#include <QAbstractButton>
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <memory>
#include <thread>

Q_DECLARE_METATYPE(LanPeerAvailability)

namespace {

struct SeenBox
{
    QString title;
    QString text;
};

// Answers every modal message box that comes up while it lives with `button`
// (or the box's first button) and records it.
class SidebarBoxAnswerer : public QObject
{
public:
    explicit SidebarBoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QList<SeenBox> boxes;

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_last)
            return;
        m_last = box;
        boxes << SeenBox{box->windowTitle(), box->text()};
        QAbstractButton *button = box->button(m_button);
        if (!button)
            button = box->buttons().value(0);
        if (button)
            button->click();
        else
            box->reject();
    }
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QPointer<QMessageBox> m_last;
};

// The fake volume layer whose eject can be held by the test.
class HeldVolumeActions : public FakeVolumeActions
{
public:
    bool eject(const DriveList::Drive &drive, QString *error) override
    {
        if (holding)
            gate.acquire();
        return FakeVolumeActions::eject(drive, error);
    }
    std::atomic<bool> holding{false};
    QSemaphore gate;
};

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

QString mountLine(int id, const QString &device, const QString &mountPoint, const QString &fsType,
                  const QString &source)
{
    return QStringLiteral("%1 1 %2 / %3 rw,relatime - %4 %5 rw\n").arg(id).arg(device, mountPoint, fsType, source);
}

QStringList childTexts(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

QStringList childPaths(const QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->data(0, SidebarPathRole).toString();
    return out;
}

QTreeWidgetItem *findItem(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

QTreeWidgetItem *findByPath(QTreeWidget *tree, const QString &path)
{
    QTreeWidgetItemIterator it(tree);
    for (; *it; ++it) {
        if ((*it)->data(0, SidebarPathRole).toString() == path)
            return *it;
    }
    return nullptr;
}

QStringList menuEntries(const QMenu *menu)
{
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else
            out << action->text() + (action->isEnabled() ? QString() : QStringLiteral("(off)"));
    }
    return out;
}

QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

LanPeerInfo peer(const QString &id, const QString &name, LanPeerAvailability availability,
                 const QString &version = QStringLiteral("1.10.0"), quint16 protocol = 2)
{
    LanPeerInfo p;
    p.deviceId = id;
    p.displayName = name;
    p.availability = availability;
    p.appVersion = version;
    p.protocolVersion = protocol;
    return p;
}

void publishPeers(const QList<LanPeerInfo> &peers)
{
    PeerRegistry::instance()->setPeers(peers);
    emit LanTransferManager::instance()->peersChanged();
}

void setLanEnabled(bool enabled)
{
    LanSettings::setEnabled(enabled);
    emit LanTransferManager::instance()->enabledChanged(enabled);
}

// Runs the zero-delay first build without giving the 50 ms pass a chance.
bool runFirstTurn(DriveSidebar &sidebar)
{
    for (int i = 0; i < 20 && sidebar.tree()->topLevelItemCount() == 0; ++i)
        QCoreApplication::processEvents();
    return sidebar.tree()->topLevelItemCount() > 0;
}

// Waits until the newest cloud detection and its announcement are applied, so
// the cloud items stay put.
bool settleCloud(DriveSidebar &sidebar)
{
    if (!QTest::qWaitFor([&sidebar] {
            return sidebar.lastAppliedDetectionGeneration() == sidebar.cloudDetectionGeneration();
        }))
        return false;
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return true;
}

class TestDriveSidebar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstBuildThenNetworkDrives();
    void olderDetectionIsDropped();
    void overtakenDetectionShowsNoOlderList();
    void cloudDriveLeavesItsGroup();
    void activation();
    void lanRepeatGuard_data();
    void lanRepeatGuard();
    void quickAccessFolders();
    void driveNamesAndSystemDrive();
    void iconMetrics();
    void lanGroup();
    void lanPresentation_data();
    void lanPresentation();
    void peerTextStaysPlain();
    void menusPerItemKind();
    void eject();
    void ejectShowsSeconds();
    void format_data();
    void format();
    void openCloudRootInFileManager();
    void layoutAudit_data();
    void layoutAudit();
    void ejectDialogLayout();

private:
    QString mountPoint(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
    void useMounts(bool withNetwork);
    void useCloudRoots(const QStringList &roots);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<FixtureCloudEvidenceSource> m_cloud;
    // While m_gated, scans on other threads wait at m_gate; while
    // guiGated, scans on the GUI thread wait at guiGate. A scan held tells
    // so on its gate's entered semaphore first.
    struct ScanGates
    {
        QSemaphore entered;
        std::atomic<bool> guiGated{false};
        QSemaphore guiGate;
        QSemaphore guiEntered;
    };
    std::shared_ptr<ScanGates> m_gates = std::make_shared<ScanGates>();
    QSemaphore *m_gate = nullptr;
    std::shared_ptr<QSemaphore> m_gateHolder;
    std::atomic<bool> m_gated{false};
    HeldVolumeActions *m_volumes = nullptr;
    qint64 m_now = 1000000;
};

} // namespace

void TestDriveSidebar::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *name : {"usb", "share", "cloudvol", "media2"})
        QVERIFY(QDir(m_dir->path()).mkdir(QString::fromLatin1(name)));
    m_cloud = std::make_shared<FixtureCloudEvidenceSource>();
    m_gateHolder = std::make_shared<QSemaphore>();
    m_gate = m_gateHolder.get();
    std::shared_ptr<QSemaphore> gate = m_gateHolder;
    std::shared_ptr<ScanGates> gates = m_gates;
    std::atomic<bool> *gated = &m_gated;
    m_cloud->setScanGate([gate, gates, gated] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            if (gates->guiGated.load()) {
                gates->guiEntered.release();
                gates->guiGate.acquire();
            }
        } else if (gated->load()) {
            gates->entered.release();
            gate->acquire();
        }
    });
    CloudStorageDetector::instance()->setEvidenceSource(m_cloud);
    DriveSidebar::setClockForTesting([this] { return m_now; });
}

void TestDriveSidebar::init()
{
    useMounts(true);
    useCloudRoots({});
    m_volumes = new HeldVolumeActions;
    VolumeActions::setInstance(m_volumes);
    setLanEnabled(false);
    PeerRegistry::instance()->setPeers({});
}

void TestDriveSidebar::cleanup()
{
    if (m_gated.exchange(false))
        m_gate->release(100);
    // Detections still running finish before the next test changes the source.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    VolumeActions::setInstance(nullptr);
    delete m_volumes;
    m_volumes = nullptr;
    while (m_gate->tryAcquire()) {
    }
    while (m_gates->entered.tryAcquire()) {
    }
    while (m_gates->guiEntered.tryAcquire()) {
    }
    while (m_gates->guiGate.tryAcquire()) {
    }
}

void TestDriveSidebar::cleanupTestCase()
{
    DriveList::setMountInfoForTesting(QByteArray());
    DriveSidebar::setClockForTesting({});
    CloudStorageDetector::instance()->setEvidenceSource(std::make_shared<FixtureCloudEvidenceSource>());
}

void TestDriveSidebar::useMounts(bool withNetwork)
{
    QString table = mountLine(20, QStringLiteral("8:1"), QStringLiteral("/"), QStringLiteral("ext4"),
                              QStringLiteral("/dev/sda1"));
    table += mountLine(21, QStringLiteral("8:2"), QStringLiteral("/boot"), QStringLiteral("ext4"),
                       QStringLiteral("/dev/sda2"));
    table += mountLine(22, QStringLiteral("0:22"), QStringLiteral("/proc"), QStringLiteral("proc"),
                       QStringLiteral("proc"));
    table += mountLine(30, QStringLiteral("8:17"), mountPoint(QStringLiteral("usb")), QStringLiteral("vfat"),
                       QStringLiteral("/dev/sdb1"));
    table += mountLine(31, QStringLiteral("8:33"), mountPoint(QStringLiteral("cloudvol")), QStringLiteral("ext4"),
                       QStringLiteral("/dev/sdc1"));
    // Mounted, but its mount point cannot be reached.
    table += mountLine(32, QStringLiteral("8:49"), mountPoint(QStringLiteral("gonevol")), QStringLiteral("ext4"),
                       QStringLiteral("/dev/sdd1"));
    if (withNetwork) {
        table += mountLine(40, QStringLiteral("0:50"), mountPoint(QStringLiteral("share")), QStringLiteral("cifs"),
                           QStringLiteral("//server/share"));
    }
    DriveList::setMountInfoForTesting(table.toUtf8());
}

void TestDriveSidebar::useCloudRoots(const QStringList &roots)
{
    QList<CloudSyncRootRecord> records;
    int n = 0;
    for (const QString &root : roots) {
        CloudSyncRootRecord record;
        record.id = QStringLiteral("Dropbox!fixture%1").arg(++n);
        record.providerName = QStringLiteral("Dropbox");
        record.displayName = QStringLiteral("Dropbox %1").arg(n);
        record.rootPath = root;
        records << record;
    }
    m_cloud->setSyncRoots(records);
}

void TestDriveSidebar::firstBuildThenNetworkDrives()
{
    // First test of the process: no detection has finished yet.
    QVERIFY(!CloudStorageDetector::instance()->hasCachedResult());
    m_gated = true;
    DriveSidebar sidebar;
    QTreeWidget *tree = sidebar.findChild<QTreeWidget *>(QStringLiteral("DriveTreeView"));
    QCOMPARE(tree, sidebar.tree());
    QCOMPARE(tree->topLevelItemCount(), 0);
    // What the first build showed, looked at on the turn right after it,
    // before any timer: the network pass may be due as soon as the build
    // ends, however long the build took.
    QStringList networkAtFirst;
    Qt::ItemFlags placeholderFlags;
    QMetaObject::invokeMethod(
        &sidebar,
        [&] {
            const QTreeWidgetItem *group = findItem(sidebar.tree(), QStringLiteral("ネットワークドライブ"));
            networkAtFirst = childTexts(group);
            if (group && group->childCount() > 0)
                placeholderFlags = group->child(0)->flags();
        },
        Qt::QueuedConnection);

    QVERIFY(runFirstTurn(sidebar));
    QTRY_VERIFY(!networkAtFirst.isEmpty());
    QTreeWidgetItem *quick = tree->topLevelItem(0);
    QCOMPARE(quick->text(0), QStringLiteral("クイックアクセス"));
    QCOMPARE(quick->flags(), Qt::ItemIsEnabled);
    QVERIFY(quick->isExpanded());
    QCOMPARE(childTexts(quick), (QStringList{QStringLiteral("PC"), QStringLiteral("Downloads"),
                                             QStringLiteral("Documents"), QStringLiteral("Pictures"),
                                             QStringLiteral("Music"), QStringLiteral("Videos")}));
    QTreeWidgetItem *pc = quick->child(0);
    QVERIFY(pc->isExpanded());
    QCOMPARE(childTexts(pc), (QStringList{QStringLiteral("ローカルドライブ"), QStringLiteral("ネットワークドライブ"),
                                          QStringLiteral("クラウドストレージ")}));
    QTreeWidgetItem *local = pc->child(0);
    QTreeWidgetItem *network = pc->child(1);
    QTreeWidgetItem *cloud = pc->child(2);
    QVERIFY(local->isExpanded());
    // "/" first, /boot and pseudo file systems left out.
    QCOMPARE(childPaths(local), (QStringList{QStringLiteral("/"), mountPoint(QStringLiteral("usb")),
                                             mountPoint(QStringLiteral("cloudvol")),
                                             mountPoint(QStringLiteral("gonevol"))}));
    QCOMPARE(networkAtFirst, QStringList{QStringLiteral("読み込み中...")});
    QCOMPARE(placeholderFlags, Qt::ItemFlags(Qt::NoItemFlags));
    QCOMPARE(childTexts(cloud), QStringList{QStringLiteral("読み込み中...")});

    // The network drives follow shortly after.
    QTRY_COMPARE(childPaths(network), QStringList{mountPoint(QStringLiteral("share"))});
    QVERIFY(network->isExpanded());
    QTreeWidgetItem *share = network->child(0);
    QVERIFY(share->data(0, SidebarDriveItemRole).toBool());
    QVERIFY(share->data(0, SidebarNetworkDriveRole).toBool());
    QCOMPARE(share->toolTip(0), mountPoint(QStringLiteral("share")));

    // The held detection ends: the category gets its placeholder.
    m_gated = false;
    m_gate->release(10);
    QTRY_COMPARE(childTexts(cloud), QStringList{QStringLiteral("登録されたクラウドストレージはありません")});
    QVERIFY(CloudStorageDetector::instance()->hasCachedResult());

    // Without network mounts the placeholder says so.
    useMounts(false);
    sidebar.refreshDrives();
    network = findItem(tree, QStringLiteral("ネットワークドライブ"));
    QCOMPARE(childTexts(network), QStringList{QStringLiteral("利用可能なネットワークドライブなし")});
}

void TestDriveSidebar::olderDetectionIsDropped()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTRY_COMPARE(sidebar.lastAppliedDetectionGeneration(), 1);

    m_gated = true;
    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    sidebar.refreshDrives();
    sidebar.refreshDrives();
    QCOMPARE(sidebar.cloudDetectionGeneration(), 3);
    m_gated = false;
    m_gate->release(10);
    QTRY_COMPARE(sidebar.lastAppliedDetectionGeneration(), 3);
    QTRY_COMPARE(sidebar.droppedDetectionCount(), 1);
    QTreeWidgetItem *cloud = findItem(sidebar.tree(), QStringLiteral("クラウドストレージ"));
    QTRY_COMPARE(childPaths(cloud), QStringList{mountPoint(QStringLiteral("cloudvol"))});
}

void TestDriveSidebar::overtakenDetectionShowsNoOlderList()
{
    // The newest build's detection ends while a detection started after it
    // elsewhere (on the GUI thread, as the PC view runs one) still scans;
    // that one announces its list before the sidebar hears of its own. The
    // sidebar's detection is overtaken: dropped whole, and neither its list
    // nor the one stored before it comes back over the announced one.
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTRY_COMPARE(sidebar.lastAppliedDetectionGeneration(), 1);

    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    m_gated = true;
    sidebar.refreshDrives();
    QTreeWidgetItem *cloud = findItem(sidebar.tree(), QStringLiteral("クラウドストレージ"));
    QCOMPARE(childTexts(cloud), QStringList{QStringLiteral("登録されたクラウドストレージはありません")});
    QVERIFY(m_gates->entered.tryAcquire(1, 60000));
    const int dropped = sidebar.droppedDetectionCount();

    // Lets the sidebar's detection end and be reported, then the GUI
    // thread's one, which is held meanwhile.
    m_gates->guiGated = true;
    std::shared_ptr<ScanGates> gates = m_gates;
    QSemaphore *gate = m_gate;
    std::atomic<bool> *gated = &m_gated;
    std::atomic<bool> reported{false};
    std::thread releaser([gates, gate, gated, &reported] {
        (void)gates->guiEntered.tryAcquire(1, 60000);
        gated->store(false);
        gate->release(10);
        reported = QThreadPool::globalInstance()->waitForDone(60000);
        gates->guiGated = false;
        gates->guiGate.release(10);
    });
    const QList<CloudStorageRoot> announced = CloudStorageDetector::instance()->detect();
    releaser.join();
    QVERIFY(reported.load());
    QCOMPARE(announced.size(), 1);
    QCOMPARE(childPaths(cloud), QStringList{mountPoint(QStringLiteral("cloudvol"))});

    QTRY_COMPARE(sidebar.droppedDetectionCount(), dropped + 1);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(childPaths(cloud), QStringList{mountPoint(QStringLiteral("cloudvol"))});
    QCOMPARE(sidebar.lastAppliedDetectionGeneration(), 1);
}

void TestDriveSidebar::cloudDriveLeavesItsGroup()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTRY_COMPARE(sidebar.lastAppliedDetectionGeneration(), 1);
    QTreeWidget *tree = sidebar.tree();

    // The share and a local volume turn out to be cloud roots, found by a
    // detection that ends after the build.
    m_gated = true;
    useCloudRoots({mountPoint(QStringLiteral("share")), mountPoint(QStringLiteral("cloudvol"))});
    sidebar.refreshDrives();
    QTreeWidgetItem *network = findItem(tree, QStringLiteral("ネットワークドライブ"));
    QTreeWidgetItem *local = findItem(tree, QStringLiteral("ローカルドライブ"));
    QCOMPARE(childPaths(network), QStringList{mountPoint(QStringLiteral("share"))});
    QVERIFY(childPaths(local).contains(mountPoint(QStringLiteral("cloudvol"))));

    m_gated = false;
    m_gate->release(10);
    // The tree is built again as each answer comes in; the groups settle together only once all have.
    QTRY_COMPARE(childTexts(network), QStringList{QStringLiteral("利用可能なネットワークドライブなし")});
    QTRY_COMPARE(childPaths(local), (QStringList{QStringLiteral("/"), mountPoint(QStringLiteral("usb")),
                                                 mountPoint(QStringLiteral("gonevol"))}));
    QTreeWidgetItem *cloud = findItem(tree, QStringLiteral("クラウドストレージ"));
    QTRY_COMPARE(childPaths(cloud), (QStringList{mountPoint(QStringLiteral("share")), mountPoint(QStringLiteral("cloudvol"))}));
    QVERIFY(cloud->isExpanded());
    QTreeWidgetItem *root = cloud->child(0);
    QVERIFY(root->data(0, SidebarCloudItemRole).toBool());
    QVERIFY(!root->data(0, SidebarDriveItemRole).toBool());
    QCOMPARE(root->data(0, SidebarCloudStatusRole).toInt(), int(CloudStorageStatus::Available));
    QCOMPARE(root->data(0, SidebarCloudProviderRole).toInt(), int(CloudProviderType::Dropbox));

    // The next full build keeps them out of the drive groups at once.
    QVERIFY(settleCloud(sidebar));
    sidebar.refreshDrives();
    QVERIFY(settleCloud(sidebar));
    network = findItem(tree, QStringLiteral("ネットワークドライブ"));
    QCOMPARE(childTexts(network), QStringList{QStringLiteral("利用可能なネットワークドライブなし")});

    // Activating an available root opens it.
    QSignalSpy selected(&sidebar, &DriveSidebar::driveSelected);
    cloud = findItem(tree, QStringLiteral("クラウドストレージ"));
    sidebar.onItemActivated(cloud->child(0), 0);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), mountPoint(QStringLiteral("share")));

    // An unavailable root explains itself instead.
    cloud->child(0)->setData(0, SidebarCloudStatusRole, int(CloudStorageStatus::Unavailable));
    SidebarBoxAnswerer boxes;
    sidebar.onItemActivated(cloud->child(0), 0);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.boxes.at(0).text.contains(QStringLiteral("現在利用できません")));
}

void TestDriveSidebar::activation()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidget *tree = sidebar.tree();
    QSignalSpy selected(&sidebar, &DriveSidebar::driveSelected);
    QSignalSpy lan(&sidebar, &DriveSidebar::lanDeviceSelected);

    sidebar.onItemActivated(findItem(tree, QStringLiteral("PC")), 0);
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("::pelmora:pc"));

    sidebar.onItemActivated(findItem(tree, QStringLiteral("ローカルドライブ")), 0);
    sidebar.onItemActivated(findItem(tree, QStringLiteral("クイックアクセス")), 0);
    sidebar.onItemActivated(findItem(tree, QStringLiteral("読み込み中...")), 0);
    sidebar.onItemActivated(nullptr, 0);
    QCOMPARE(selected.count(), 1);

    QTreeWidgetItem *usb = findByPath(tree, mountPoint(QStringLiteral("usb")));
    QVERIFY(usb);
    // A click reaches the sidebar as itemClicked.
    emit tree->itemClicked(usb, 0);
    QCOMPARE(selected.count(), 2);
    QCOMPARE(selected.at(1).at(0).toString(), mountPoint(QStringLiteral("usb")));
    QCOMPARE(lan.count(), 0);
}

void TestDriveSidebar::lanRepeatGuard_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<int>("emitted");
    QTest::newRow("same device 399 ms apart") << QStringList{QStringLiteral("a"), QStringLiteral("a")}
                                              << QList<int>{0, 399} << 1;
    QTest::newRow("same device 400 ms apart") << QStringList{QStringLiteral("a"), QStringLiteral("a")}
                                              << QList<int>{0, 400} << 2;
    QTest::newRow("different devices at once") << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                                               << QList<int>{0, 0} << 2;
    // A refused repeat does not restart the guard.
    QTest::newRow("counted from the last emission")
        << QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a")} << QList<int>{0, 300, 100} << 2;
    QTest::newRow("empty id") << QStringList{QString()} << QList<int>{0} << 0;
}

void TestDriveSidebar::lanRepeatGuard()
{
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, gaps);
    QFETCH(int, emitted);
    DriveSidebar sidebar;
    QSignalSpy lan(&sidebar, &DriveSidebar::lanDeviceSelected);
    m_now += 100000;
    for (int i = 0; i < ids.size(); ++i) {
        m_now += gaps.at(i);
        sidebar.activateLanDevice(ids.at(i));
    }
    QCOMPARE(lan.count(), emitted);
}

void TestDriveSidebar::quickAccessFolders()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(!downloads.isEmpty() && !documents.isEmpty());
    QDir(downloads).removeRecursively();
    QVERIFY(QDir().mkpath(documents));

    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidgetItem *down = findItem(sidebar.tree(), QStringLiteral("Downloads"));
    QTreeWidgetItem *docs = findItem(sidebar.tree(), QStringLiteral("Documents"));
    QCOMPARE(down->data(0, SidebarPathRole).toString(), QDir::homePath());
    QCOMPARE(docs->data(0, SidebarPathRole).toString(), documents);
    QVERIFY(!docs->data(0, SidebarDriveItemRole).toBool());
    QCOMPARE(docs->toolTip(0), documents);

    QSignalSpy selected(&sidebar, &DriveSidebar::driveSelected);
    sidebar.onItemActivated(down, 0);
    QCOMPARE(selected.at(0).at(0).toString(), QDir::homePath());
}

void TestDriveSidebar::driveNamesAndSystemDrive()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidgetItem *usb = findByPath(sidebar.tree(), mountPoint(QStringLiteral("usb")));
    QCOMPARE(usb->text(0), sidebar.displayNameForDrive(mountPoint(QStringLiteral("usb")), false));
    QVERIFY(usb->text(0).endsWith(QStringLiteral("(%1)").arg(mountPoint(QStringLiteral("usb")))));
    QCOMPARE(usb->toolTip(0), mountPoint(QStringLiteral("usb")));
    QTreeWidgetItem *gone = findByPath(sidebar.tree(), mountPoint(QStringLiteral("gonevol")));
    QCOMPARE(gone->toolTip(0), mountPoint(QStringLiteral("gonevol")) + QStringLiteral("\n準備未完了"));
    QVERIFY(sidebar.isSystemDrive(QStringLiteral("/")));
    QVERIFY(!sidebar.isSystemDrive(mountPoint(QStringLiteral("usb"))));
    QVERIFY(!sidebar.isSystemDrive(QString()));
    QVERIFY(sidebar.isNetworkDrive(mountPoint(QStringLiteral("share"))));
    QVERIFY(!sidebar.isNetworkDrive(mountPoint(QStringLiteral("usb"))));
    QVERIFY(!sidebar.isNetworkDrive(QStringLiteral("/nowhere")));
}

void TestDriveSidebar::iconMetrics()
{
    DriveSidebar sidebar;
    const int s = IconSizeSettings::instance()->current().sidebarIcon;
    QCOMPARE(sidebar.tree()->iconSize(), QSize(s, s));
    QVERIFY(sidebar.tree()->styleSheet().contains(
        QStringLiteral("min-height: %1px").arg(qMax(IconSizeSettings::sidebarRowHeight(s), 28))));
}

void TestDriveSidebar::lanGroup()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidget *tree = sidebar.tree();
    QCOMPARE(tree->topLevelItemCount(), 1);

    setLanEnabled(true);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QTreeWidgetItem *group = tree->topLevelItem(1);
    QCOMPARE(group->text(0), QStringLiteral("LANデバイス"));
    QVERIFY(group->isExpanded());
    QCOMPARE(childTexts(group), QStringList{QStringLiteral("信頼済み端末がありません")});

    publishPeers({peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Ready),
                  peer(QStringLiteral("dev-b"), QStringLiteral("Beta"), LanPeerAvailability::Lost),
                  peer(QString(), QStringLiteral("No id"), LanPeerAvailability::Ready)});
    QCOMPARE(childTexts(group), (QStringList{QStringLiteral("● Alpha"), QStringLiteral("○ Beta  切断")}));
    QTreeWidgetItem *alpha = group->child(0);
    QTreeWidgetItem *beta = group->child(1);
    QCOMPARE(beta->data(0, SidebarLanDeviceIdRole).toString(), QStringLiteral("dev-b"));

    // The user selects Beta and collapses the group; a change keeps both.
    tree->setCurrentItem(beta);
    group->setExpanded(false);
    publishPeers({peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Connecting),
                  peer(QStringLiteral("dev-b"), QStringLiteral("Beta"), LanPeerAvailability::Ready),
                  peer(QStringLiteral("dev-c"), QString(), LanPeerAvailability::Paired)});
    QCOMPARE(group->child(0), alpha); // updated in place
    QCOMPARE(childTexts(group), (QStringList{QStringLiteral("◐ Alpha  接続中"), QStringLiteral("● Beta"),
                                             QStringLiteral("○ dev-c")}));
    QCOMPARE(tree->currentItem(), beta);
    QVERIFY(!group->isExpanded());

    // Activating a device.
    QSignalSpy lan(&sidebar, &DriveSidebar::lanDeviceSelected);
    m_now += 100000;
    sidebar.onItemActivated(beta, 0);
    QCOMPARE(lan.count(), 1);
    QCOMPARE(lan.at(0).at(0).toString(), QStringLiteral("dev-b"));

    // Beta leaves: no LAN item is current any more.
    publishPeers({peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Ready),
                  peer(QStringLiteral("dev-c"), QString(), LanPeerAvailability::Paired)});
    QCOMPARE(childTexts(group), (QStringList{QStringLiteral("● Alpha"), QStringLiteral("○ dev-c")}));
    QVERIFY(!tree->currentItem() || tree->currentItem()->data(0, SidebarLanDeviceIdRole).toString().isEmpty());

    // A full build expands the group again, in registry order.
    sidebar.refreshDrives();
    group = tree->topLevelItem(1);
    QVERIFY(group->isExpanded());
    QCOMPARE(childTexts(group), (QStringList{QStringLiteral("● Alpha"), QStringLiteral("○ dev-c")}));

    // The last peer leaves: the placeholder comes back.
    publishPeers({});
    QCOMPARE(childTexts(group), QStringList{QStringLiteral("信頼済み端末がありません")});

    // Switched off: the group goes; on again: a new expanded group.
    setLanEnabled(false);
    QCOMPARE(tree->topLevelItemCount(), 1);
    publishPeers({peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Ready)});
    QCOMPARE(tree->topLevelItemCount(), 1);
    setLanEnabled(true);
    QCOMPARE(tree->topLevelItemCount(), 2);
    QVERIFY(tree->topLevelItem(1)->isExpanded());
    QCOMPARE(childTexts(tree->topLevelItem(1)), QStringList{QStringLiteral("● Alpha")});
    setLanEnabled(false);
}

void TestDriveSidebar::lanPresentation_data()
{
    QTest::addColumn<LanPeerAvailability>("availability");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stateLine");

    const auto S = [](const char *s) { return QString::fromUtf8(s); };
    QTest::newRow("connected") << LanPeerAvailability::Ready << S("Alpha") << S("1.10.0") << S("● Alpha")
                               << S("接続済み  Protocol 2  Pelmora 1.10.0");
    QTest::newRow("connected without version") << LanPeerAvailability::Ready << S("Alpha") << QString()
                                               << S("● Alpha") << S("接続済み  Protocol 2  Pelmora -");
    QTest::newRow("disconnected") << LanPeerAvailability::Lost << S("Alpha") << S("1") << S("○ Alpha  切断")
                                  << S("切断");
    QTest::newRow("re-pairing") << LanPeerAvailability::RepairNeeded << S("Alpha") << S("1")
                                << S("! Alpha  再ペアリングが必要") << S("再ペアリングが必要");
    QTest::newRow("connecting") << LanPeerAvailability::Connecting << S("Alpha") << S("1") << S("◐ Alpha  接続中")
                                << S("接続中");
    QTest::newRow("reconnecting") << LanPeerAvailability::Reconnecting << S("Alpha") << S("1")
                                  << S("◐ Alpha  再接続中") << S("再接続中");
    QTest::newRow("failed") << LanPeerAvailability::ProbeFailed << S("Alpha") << S("1") << S("! Alpha  接続失敗")
                            << S("接続失敗");
    QTest::newRow("paired") << LanPeerAvailability::Paired << S("Alpha") << S("1") << S("○ Alpha")
                            << S("ペアリング済み / 未接続");
    QTest::newRow("unknown value") << LanPeerAvailability(7) << S("Alpha") << S("1") << S("○ Alpha")
                                   << S("ペアリング済み / 未接続");
    QTest::newRow("no name shows the id") << LanPeerAvailability::Paired << S("   ") << S("1") << S("○ dev-1")
                                          << S("ペアリング済み / 未接続");
    QTest::newRow("forged state line") << LanPeerAvailability::Ready << S("Alpha\n接続失敗") << S("1\r\n2")
                                       << S("● Alpha 接続失敗") << S("接続済み  Protocol 2  Pelmora 1 2");
}

void TestDriveSidebar::lanPresentation()
{
    QFETCH(LanPeerAvailability, availability);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, text);
    QFETCH(QString, stateLine);
    const DriveSidebar::LanPeerPresentation p =
        DriveSidebar::lanPeerPresentation(peer(QStringLiteral("dev-1"), name, availability, version));
    QCOMPARE(p.text, text);
    QCOMPARE(p.stateLine, stateLine);
    QCOMPARE(p.tooltip.count(QLatin1Char('\n')), 1);
    QVERIFY(p.tooltip.endsWith(QLatin1Char('\n') + stateLine));
}

void TestDriveSidebar::peerTextStaysPlain()
{
    const QString evil = QStringLiteral("<b>Evil</b>\nline2\u2028<img src=x>\u202e\t");
    QCOMPARE(DriveSidebar::sanitizePeerText(evil, 64), QStringLiteral("<b>Evil</b> line2 <img src=x>"));
    const QString longName(300, QLatin1Char('x'));
    const QString capped = DriveSidebar::sanitizePeerText(longName, 64);
    QCOMPARE(capped.size(), 64);
    QVERIFY(capped.endsWith(QChar(0x2026)));

    setLanEnabled(true);
    publishPeers({peer(QStringLiteral("dev-x"), evil, LanPeerAvailability::Ready, QStringLiteral("<i>9</i>"))});
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidgetItem *item = sidebar.tree()->topLevelItem(1)->child(0);
    QCOMPARE(item->text(0), QStringLiteral("● <b>Evil</b> line2 <img src=x>"));
    QVERIFY(!item->text(0).contains(QLatin1Char('\n')));
    // The tooltip renders the peer's text literally.
    QTextDocument document;
    document.setHtml(item->toolTip(0));
    const QString shown = document.toPlainText();
    QVERIFY2(shown.contains(QStringLiteral("<b>Evil</b> line2 <img src=x>")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Pelmora <i>9</i>")), qPrintable(shown));
    setLanEnabled(false);
    publishPeers({});
}

void TestDriveSidebar::menusPerItemKind()
{
    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    CloudStorageDetector::instance()->detect();
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QTreeWidget *tree = sidebar.tree();
    QTRY_VERIFY(findByPath(tree, mountPoint(QStringLiteral("share"))));

    auto entries = [&](QTreeWidgetItem *item) {
        std::unique_ptr<QMenu> menu(sidebar.createContextMenu(item));
        return menu ? menuEntries(menu.get()) : QStringList{QStringLiteral("none")};
    };
    const QStringList none{QStringLiteral("none")};
    QCOMPARE(entries(nullptr), none);
    QCOMPARE(entries(findItem(tree, QStringLiteral("PC"))), none);
    QCOMPARE(entries(findItem(tree, QStringLiteral("ローカルドライブ"))), none);
    QCOMPARE(entries(findItem(tree, QStringLiteral("クイックアクセス"))), none);
    QCOMPARE(entries(findByPath(tree, mountPoint(QStringLiteral("usb")))),
             (QStringList{QStringLiteral("開く"), QStringLiteral("-"), QStringLiteral("取り外し"),
                          QStringLiteral("フォーマット...")}));
    QCOMPARE(entries(findByPath(tree, mountPoint(QStringLiteral("share")))),
             (QStringList{QStringLiteral("開く"), QStringLiteral("-"), QStringLiteral("取り外し(off)"),
                          QStringLiteral("フォーマット...(off)")}));
    QCOMPARE(entries(findByPath(tree, QStringLiteral("/"))),
             (QStringList{QStringLiteral("開く"), QStringLiteral("-"), QStringLiteral("取り外し(off)"),
                          QStringLiteral("フォーマット...(off)")}));
    QCOMPARE(entries(findItem(tree, QStringLiteral("Documents"))), QStringList{QStringLiteral("開く")});
    const QStringList cloudMenu{QStringLiteral("開く"), QStringLiteral("更新"), QStringLiteral("ファイルマネージャーで開く"),
                                QStringLiteral("状態を確認")};
    QVERIFY(settleCloud(sidebar));
    QTreeWidgetItem *cloud = findItem(tree, QStringLiteral("クラウドストレージ"));
    QCOMPARE(childPaths(cloud), QStringList{mountPoint(QStringLiteral("cloudvol"))});
    QCOMPARE(entries(cloud->child(0)), cloudMenu);
    // A drive item that the cached result names as a cloud root gets the cloud menu.
    auto *stray = new QTreeWidgetItem(findItem(tree, QStringLiteral("ローカルドライブ")));
    stray->setData(0, SidebarPathRole, mountPoint(QStringLiteral("cloudvol")));
    stray->setData(0, SidebarDriveItemRole, true);
    QCOMPARE(entries(stray), cloudMenu);

    setLanEnabled(true);
    publishPeers({peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Ready)});
    QCOMPARE(entries(tree->topLevelItem(1)->child(0)), none);
    setLanEnabled(false);
    publishPeers({});

    // "開く" acts once the menu has closed.
    QSignalSpy selected(&sidebar, &DriveSidebar::driveSelected);
    std::unique_ptr<QMenu> menu(sidebar.createContextMenu(findByPath(tree, mountPoint(QStringLiteral("usb")))));
    menuAction(menu.get(), QStringLiteral("開く"))->trigger();
    QCOMPARE(selected.count(), 0);
    QTRY_COMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toString(), mountPoint(QStringLiteral("usb")));

    // The status box shows the stored state.
    SidebarBoxAnswerer boxes;
    menu.reset(sidebar.createContextMenu(cloud->child(0)));
    menuAction(menu.get(), QStringLiteral("状態を確認"))->trigger();
    QTRY_COMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, cloud->child(0)->text(0));
    QVERIFY(boxes.boxes.at(0).text.contains(QStringLiteral("利用可能")));

    // "更新" rebuilds the whole tree.
    const int generation = sidebar.cloudDetectionGeneration();
    menu.reset(sidebar.createContextMenu(cloud->child(0)));
    menuAction(menu.get(), QStringLiteral("更新"))->trigger();
    QTRY_COMPARE(sidebar.cloudDetectionGeneration(), generation + 1);
}

void TestDriveSidebar::eject()
{
    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    CloudStorageDetector::instance()->detect();
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    const QString usb = mountPoint(QStringLiteral("usb"));

    {
        SidebarBoxAnswerer boxes;
        QVERIFY(sidebar.requestDriveEject(usb));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("取り外し"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("デバイス %1 は安全に取り外すことができます。").arg(usb));
        QCOMPARE(m_volumes->ejected(), QStringList{usb});
    }
    {
        m_volumes->setEjectResult(false);
        SidebarBoxAnswerer boxes;
        QVERIFY(sidebar.requestDriveEject(usb));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("取り外しエラー"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("デバイスを取り外せませんでした。"));
    }
    {
        SidebarBoxAnswerer boxes;
        QVERIFY(!sidebar.requestDriveEject(mountPoint(QStringLiteral("cloudvol"))));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("取り外し"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("クラウドストレージは取り外せません。"));
    }
    // "/", /boot, network mounts and paths outside the mount table never
    // reach the volume layer.
    for (const QString &refused : {QStringLiteral("/"), QStringLiteral("/boot"), mountPoint(QStringLiteral("share")),
                                   mountPoint(QStringLiteral("usb/inner")), QStringLiteral("/dev/sdb1; rm -rf ~")}) {
        SidebarBoxAnswerer boxes;
        QVERIFY(!sidebar.requestDriveEject(refused));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("取り外しエラー"));
    }
    QCOMPARE(m_volumes->ejected(), (QStringList{usb, usb}));
    QVERIFY(!sidebar.requestDriveEject(QString()));
}

void TestDriveSidebar::ejectShowsSeconds()
{
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    m_volumes->holding = true;

    // The label counts: it starts at 0 s and shows a growing number of
    // seconds. The eject is held until two counted labels were seen; how
    // many seconds each one shows depends on how busy the machine is.
    const QString waiting = QStringLiteral("デバイスを取り外しています。しばらくお待ちください...\n経過時間: ");
    const QString unknownRest = QStringLiteral("秒 (残り時間の予測は困難です)");
    QStringList labels;
    QTimer watch;
    HeldVolumeActions *volumes = m_volumes;
    connect(&watch, &QTimer::timeout, this, [&labels, volumes] {
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        const QString label = dialog->labelText();
        if (labels.isEmpty() || labels.last() != label)
            labels << label;
        if (labels.size() >= 3 && volumes->holding.exchange(false))
            volumes->gate.release();
    });
    watch.start(20);
    SidebarBoxAnswerer boxes;
    QVERIFY(sidebar.requestDriveEject(mountPoint(QStringLiteral("usb"))));
    watch.stop();
    const QString seen = labels.join(QLatin1Char('|'));
    QVERIFY2(labels.size() >= 3, qPrintable(seen));
    QCOMPARE(labels.at(0), waiting + QStringLiteral("0秒"));
    qint64 previous = 0;
    for (qsizetype i = 1; i < labels.size(); ++i) {
        const QString &label = labels.at(i);
        QVERIFY2(label.startsWith(waiting) && label.endsWith(unknownRest), qPrintable(seen));
        bool number = false;
        const qint64 seconds = label.mid(waiting.size(), label.size() - waiting.size() - unknownRest.size()).toLongLong(&number);
        QVERIFY2(number && seconds > previous, qPrintable(seen));
        previous = seconds;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("取り外し"));
    QVERIFY(!qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()));

    QCOMPARE(DriveSidebar::ejectProgressLabel(999), waiting + QStringLiteral("0秒"));
    QCOMPARE(DriveSidebar::ejectProgressLabel(1000), waiting + QStringLiteral("1") + unknownRest);
    QCOMPARE(DriveSidebar::ejectProgressLabel(2500), waiting + QStringLiteral("2") + unknownRest);
}

void TestDriveSidebar::format_data()
{
    QTest::addColumn<QString>("drive");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("utility");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("lastText");
    QTest::addColumn<QStringList>("formatted");

    const QString q = QStringLiteral("フォーマット");
    QTest::newRow("opened") << QStringLiteral("usb") << int(QMessageBox::Yes) << true << true << QStringList{q}
                            << QString() << QStringList{QStringLiteral("/dev/sdb1")};
    QTest::newRow("answered no") << QStringLiteral("usb") << int(QMessageBox::No) << true << false << QStringList{q}
                                 << QString() << QStringList();
    QTest::newRow("no utility") << QStringLiteral("usb") << int(QMessageBox::Yes) << false << false
                                << QStringList{q, QStringLiteral("フォーマットエラー")}
                                << QStringLiteral("フォーマット画面を開けませんでした。") << QStringList();
    QTest::newRow("system drive") << QStringLiteral("/") << int(QMessageBox::Yes) << true << false
                                  << QStringList{QStringLiteral("フォーマット不可")}
                                  << QStringLiteral("システムドライブはフォーマットできません。") << QStringList();
    QTest::newRow("boot") << QStringLiteral("/boot") << int(QMessageBox::Yes) << true << false
                          << QStringList{QStringLiteral("フォーマット不可")}
                          << QStringLiteral("システムドライブはフォーマットできません。") << QStringList();
    QTest::newRow("cloud root") << QStringLiteral("cloudvol") << int(QMessageBox::Yes) << true << false
                                << QStringList{QStringLiteral("フォーマット不可")}
                                << QStringLiteral("クラウドストレージはフォーマットできません。") << QStringList();
    QTest::newRow("network share") << QStringLiteral("share") << int(QMessageBox::Yes) << true << false
                                   << QStringList{QStringLiteral("フォーマットエラー")}
                                   << QStringLiteral("フォーマット可能なドライブを特定できませんでした。")
                                   << QStringList();
    QTest::newRow("not a drive") << QStringLiteral("usb/inner") << int(QMessageBox::Yes) << true << false
                                 << QStringList{QStringLiteral("フォーマットエラー")}
                                 << QStringLiteral("フォーマット可能なドライブを特定できませんでした。")
                                 << QStringList();
}

void TestDriveSidebar::format()
{
    QFETCH(QString, drive);
    QFETCH(int, answer);
    QFETCH(bool, utility);
    QFETCH(bool, result);
    QFETCH(QStringList, titles);
    QFETCH(QString, lastText);
    QFETCH(QStringList, formatted);

    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    CloudStorageDetector::instance()->detect();
    m_volumes->setFormatAvailable(utility);
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    const QString path = drive.startsWith(QLatin1Char('/')) ? drive : mountPoint(drive);
    SidebarBoxAnswerer boxes{QMessageBox::StandardButton(answer)};
    QCOMPARE(sidebar.requestDriveFormat(path), result);
    QStringList seen;
    for (const SeenBox &box : std::as_const(boxes.boxes))
        seen << box.title;
    QCOMPARE(seen, titles);
    if (!lastText.isEmpty())
        QCOMPARE(boxes.boxes.last().text, lastText);
    else
        QCOMPARE(boxes.boxes.last().text, QStringLiteral("%1 のフォーマット画面を開きます。続行しますか？").arg(path));
    QCOMPARE(m_volumes->formatted(), formatted);
}

void TestDriveSidebar::openCloudRootInFileManager()
{
    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    CloudStorageDetector::instance()->detect();
    DriveSidebar sidebar;
    QVERIFY(runFirstTurn(sidebar));
    QVERIFY(settleCloud(sidebar));
    QTreeWidgetItem *cloud = findItem(sidebar.tree(), QStringLiteral("クラウドストレージ"));
    QCOMPARE(cloud->childCount(), 1);
    QTreeWidgetItem *root = cloud->child(0);
    UrlRecorder recorder;
    auto run = [&] {
        std::unique_ptr<QMenu> menu(sidebar.createContextMenu(root));
        menuAction(menu.get(), QStringLiteral("ファイルマネージャーで開く"))->trigger();
    };

    run();
    QTRY_COMPARE(recorder.opened.size(), 1);
    QCOMPARE(recorder.opened.at(0).toLocalFile(), mountPoint(QStringLiteral("cloudvol")));

    // A root whose folder is gone is explained, not handed to the desktop.
    {
        root->setData(0, SidebarPathRole, mountPoint(QStringLiteral("gone")));
        SidebarBoxAnswerer boxes;
        run();
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.at(0).text.contains(QStringLiteral("状態を確認できません")));
    }
    // An unavailable root shows the activation message.
    {
        root->setData(0, SidebarPathRole, mountPoint(QStringLiteral("cloudvol")));
        root->setData(0, SidebarCloudStatusRole, int(CloudStorageStatus::Unavailable));
        SidebarBoxAnswerer boxes;
        run();
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY(boxes.boxes.at(0).text.contains(QStringLiteral("現在利用できません")));
    }
    QCOMPARE(recorder.opened.size(), 1);
}

void TestDriveSidebar::layoutAudit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("lan");
    QTest::newRow("180 wide") << 180 << false;
    QTest::newRow("320 wide with LAN devices") << 320 << true;
    QTest::newRow("180 wide with LAN devices") << 180 << true;
}

void TestDriveSidebar::layoutAudit()
{
    QFETCH(int, width);
    QFETCH(bool, lan);
    useCloudRoots({mountPoint(QStringLiteral("cloudvol"))});
    CloudStorageDetector::instance()->detect();
    setLanEnabled(lan);
    PeerRegistry::instance()->setPeers(
        {peer(QStringLiteral("dev-a"), QStringLiteral("Alpha"), LanPeerAvailability::Ready),
         peer(QStringLiteral("dev-b"), QStringLiteral("Beta"), LanPeerAvailability::Lost)});
    const QStringList problems = PelmoraTest::auditInLanguages([width]() -> std::unique_ptr<QWidget> {
        auto sidebar = std::make_unique<DriveSidebar>();
        sidebar->resize(width, 600);
        runFirstTurn(*sidebar);
        sidebar->refreshDrives();
        return sidebar;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    setLanEnabled(false);
    PeerRegistry::instance()->setPeers({});
}

void TestDriveSidebar::ejectDialogLayout()
{
    const QStringList problems = PelmoraTest::auditInLanguages([]() -> std::unique_ptr<QWidget> {
        std::unique_ptr<QProgressDialog> dialog = DriveSidebar::createEjectProgressDialog(nullptr);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setLabelText(DriveSidebar::ejectProgressLabel(12000));
        dialog->adjustSize();
        return dialog;
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

PELMORA_TEST_MAIN(TestDriveSidebar)
#include "tst_drivesidebar.moc"
