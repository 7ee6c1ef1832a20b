#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"
#include "LayoutAudit.h"
#include "ModalBoxAnswerer.h"
#include "RenameDialogAnswerer.h"

#include "app/AppSettingsStore.h"
#include "dialogs/FolderSortReservationDialog.h"
#include "orchestration/DistributionDestinationHistory.h"
#include "sortrules/SortRuleRepository.h"
#include "sortrules/SortRuleSetSelectionWidget.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/RenameDialog.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/FileEndpointOps.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanProtocol.h"
#include "transfer/TransferItemType.h"
#include "lan/service/LanNetworkWorker.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QUuid>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include <signal.h>

namespace {

constexpr int kFprWait = 20000;

// True when every thread of the process is stopped (state "T" in /proc).
bool fprProcessStopped(qint64 pid)
{
    QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        QFile stat(tasks.filePath(id + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'T')
            return false;
    }
    return true;
}

RemoteFileModel *fprModel(FilePanel &panel)
{
    return panel.findChild<RemoteFileModel *>();
}

QStringList fprRows(FilePanel &panel)
{
    RemoteFileModel *model = fprModel(panel);
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->entryAt(row).name;
    names.sort();
    return names;
}

QModelIndex fprIndexOf(FilePanel &panel, const QString &name)
{
    RemoteFileModel *model = fprModel(panel);
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->entryAt(row).name == name)
            return model->index(row, 0);
    }
    return {};
}

bool fprActivate(FilePanel &panel, const QString &name)
{
    const QModelIndex index = fprIndexOf(panel, name);
    if (!index.isValid())
        return false;
    return QMetaObject::invokeMethod(&panel, "onItemActivated", Q_ARG(QModelIndex, index));
}

void fprSelect(FilePanel &panel, const QString &name)
{
    QAbstractItemView *view = panel.currentItemView();
    view->selectionModel()->select(fprIndexOf(panel, name),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The worker's count of requests that wait for an answer, read on its thread.
int fprOutstandingRequests()
{
    LanNetworkWorker *worker = LanTransferManager::instance()->workerForTesting();
    int count = -1;
    if (worker)
        QMetaObject::invokeMethod(worker, [worker, &count] { count = worker->outstandingRequestCount(); },
                                  Qt::BlockingQueuedConnection);
    return count;
}

bool fprReady(FilePanel &panel)
{
    return fprModel(panel)->status() == RemoteFileModel::Ready;
}

// The test peer with one read-write share "Rec" over a small tree, paired
// with this process over 127.0.0.1; each side has its own data folder.
struct FprPeerFixture
{
    QTemporaryDir root;
    QString share;
    QString dataDir;
    QString shareId;
    // The peer's port stays the fixture's while a restart has the peer down:
    // released, another socket could take it before the peer comes back.
    const LanTestHeldPort heldPort;
    std::unique_ptr<LanTestPeerProcess::ServicePeer> peer = std::make_unique<LanTestPeerProcess::ServicePeer>();

    bool start(const char *name)
    {
        if (!root.isValid() || heldPort.port() == 0)
            return false;
        share = root.filePath(QStringLiteral("share"));
        if (!lanTestWriteFile(share + QStringLiteral("/a.ts"), QByteArray("aaa"))
            || !lanTestWriteFile(share + QStringLiteral("/Shows/note.txt"), QByteArray("note"))
            || !lanTestWriteFile(share + QStringLiteral("/Shows/s1/e1.ts"), QByteArray("e1"))
            || !QDir().mkpath(share + QStringLiteral("/Empty")))
            return false;
        dataDir = lanTestFreshDir("filepanelremote", name);
        if (!peer->start(QStringLiteral("tst_filepanelremote"), dataDir,
                         {QStringLiteral("--lan-port"), QString::number(heldPort.port()), QStringLiteral("--share"),
                          QStringLiteral("Rec:%1").arg(share), QStringLiteral("--stdin-control")}))
            return false;
        shareId = peer->first("share").value(QStringLiteral("shareId")).toString();
        return lanTestPairManager(peer->port, kFprWait) && !shareId.isEmpty();
    }

    // Kills the peer and starts it again on the same port and data folder,
    // with extra arguments.
    bool restart(const QStringList &extra)
    {
        peer.reset();
        peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
        return peer->start(QStringLiteral("tst_filepanelremote"), dataDir,
                           QStringList{QStringLiteral("--lan-port"), QString::number(heldPort.port())} + extra);
    }

    QString peerName() const
    {
        const QString name = lanPeerDisplayName(PeerRegistry::instance()->peer(peer->deviceId));
        return name.isEmpty() ? peer->deviceId : name;
    }
};

bool fprOpenShareList(FilePanel &panel, const QString &deviceId)
{
    panel.openLanPeer(deviceId);
    return QTest::qWaitFor([&panel] { return fprReady(panel); }, kFprWait);
}

bool fprOpenFolder(FilePanel &panel, const QString &name)
{
    if (!fprActivate(panel, name))
        return false;
    return QTest::qWaitFor([&panel] { return fprReady(panel); }, kFprWait);
}

} // namespace

class TestFilePanelRemote : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void walksSharesFoldersAndHistory();
    void twoPanelsHoldTheSessionApart();
    void staleAndUnsafeAnswersDropped();
    void statusRows_data();
    void statusRows();
    void fileCommandsChangeTheShare();
    void peerDeathAnswersEveryRequest();
    void silentPeerRequestTimesOut();
    void panelAddedBesideAPeerFolder();
    void dropsBetweenLanAndThisPcHandedOn();
    void distributionAndMenuEntries();
    void layoutOfRemotePanel();
};

void TestFilePanelRemote::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("filepanelremote"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->load();
}

void TestFilePanelRemote::cleanup()
{
    FilePanel::setContextMenuHookForTesting({});
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

// Shares, folders, up, back, forward, refresh and the history, in the icon
// view the panel was in; leaving gives the panel its title and the session back.
void TestFilePanelRemote::walksSharesFoldersAndHistory()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("walk"));
    LanTransferManager *manager = LanTransferManager::instance();

    FilePanel panel;
    panel.setPanelTitle(QStringLiteral("Sub 2"));
    panel.setViewMode(FilePanel::Icons);
    QSignalSpy paths(&panel, &FilePanel::currentPathChanged);
    QVERIFY(fprOpenShareList(panel, fixture.peer->deviceId));
    QVERIFY(panel.isRemoteMode());
    QCOMPARE(panel.panelTitle(), QStringLiteral("[LAN] %1").arg(fixture.peerName()));
    QCOMPARE(manager->browseHolderCount(fixture.peer->deviceId), 1);
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("Rec")});
    QCOMPARE(panel.currentPath(), FileEndpointId::lan(fixture.peer->deviceId, QStringLiteral("_shares"), QString()).toString());
    // The peer shows in the view of the current mode, which the commands read.
    auto *stack = panel.findChild<QStackedWidget *>();
    QCOMPARE(stack->currentWidget(), panel.currentItemView());
    QCOMPARE(panel.currentItemView()->model(), fprModel(panel));
    QVERIFY(!panel.isPcView());
    QCOMPARE(panel.itemCount(), 1);
    QVERIFY(!panel.canGoBack());

    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));
    QCOMPARE(panel.remoteShareId(), fixture.shareId);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("Empty"), QStringLiteral("Shows"), QStringLiteral("a.ts")}));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Shows")));
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("s1")));
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("e1.ts")});
    QCOMPARE(panel.currentPath(), FileEndpointId::lan(fixture.peer->deviceId, fixture.shareId, QStringLiteral("Shows/s1")).toString());
    QCOMPARE(paths.last().at(0).toString(), panel.currentPath());

    // Up adds an entry; back and forward walk the entries without adding.
    panel.goUp();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));
    panel.goBack();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("e1.ts")});
    QVERIFY(panel.canGoForward());
    panel.goBack();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    panel.goBack();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("Empty"), QStringLiteral("Shows"), QStringLiteral("a.ts")}));
    panel.goBack();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("Rec")});
    QVERIFY(!panel.canGoBack());
    panel.goForward();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(panel.remoteShareId(), fixture.shareId);
    panel.goForward();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));
    QVERIFY(panel.canGoForward());

    // A new place after going back drops the entries ahead.
    QVERIFY(fprOpenFolder(panel, QStringLiteral("s1")));
    QVERIFY(!panel.canGoForward());

    // Refresh lists the place again, without a history entry.
    QVERIFY(lanTestWriteFile(fixture.share + QStringLiteral("/Shows/s1/e2.ts"), QByteArray("e2")));
    panel.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(fprRows(panel).contains(QStringLiteral("e2.ts")), kFprWait);
    panel.goBack();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));

    // Up from the share's root shows the share list.
    panel.goUp();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    panel.goUp();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel) && panel.remoteShareId().isEmpty(), kFprWait);
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("Rec")});

    // Leaving: the title comes back and the session is let go.
    panel.navigateToPc();
    QVERIFY(!panel.isRemoteMode());
    QVERIFY(panel.isPcView());
    QCOMPARE(panel.panelTitle(), QStringLiteral("Sub 2"));
    QCOMPARE(manager->browseHolderCount(fixture.peer->deviceId), 0);
    QCOMPARE(panel.currentItemView(), stack->currentWidget());
}

// Two panels on one peer: one leaves and the other keeps browsing; switching
// a panel to another device and destroying it let go of its hold.
void TestFilePanelRemote::twoPanelsHoldTheSessionApart()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("two"));
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = fixture.peer->deviceId;

    FilePanel first;
    auto second = std::make_unique<FilePanel>();
    QVERIFY(fprOpenShareList(first, device));
    QVERIFY(fprOpenShareList(*second, device));
    QCOMPARE(manager->browseHolderCount(device), 2);
    // Re-opening the peer shown keeps place and history.
    QVERIFY(fprOpenFolder(first, QStringLiteral("Rec")));
    first.openLanPeer(device);
    QCOMPARE(first.remoteShareId(), fixture.shareId);
    QVERIFY(first.canGoBack());
    QCOMPARE(manager->browseHolderCount(device), 2);

    first.navigateToPc();
    QCOMPARE(manager->browseHolderCount(device), 1);
    QVERIFY(fprOpenFolder(*second, QStringLiteral("Rec")));
    QVERIFY(fprOpenFolder(*second, QStringLiteral("Shows")));
    QCOMPARE(fprRows(*second), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));
    second->refresh();
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(*second), kFprWait);
    QCOMPARE(fprRows(*second), (QStringList{QStringLiteral("note.txt"), QStringLiteral("s1")}));

    // Switching to another device lets go of this one.
    first.openLanPeer(device);
    QCOMPARE(manager->browseHolderCount(device), 2);
    first.openLanPeer(QStringLiteral("unknown-device"));
    QCOMPARE(manager->browseHolderCount(device), 1);
    QCOMPARE(first.panelTitle(), QStringLiteral("[LAN] unknown-device"));
    QCOMPARE(first.remoteDeviceId(), QStringLiteral("unknown-device"));
    // A device named with markup shows as plain text in the title.
    first.openLanPeer(QStringLiteral("<b>x</b>\u202E"));
    auto *title = first.findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
    QVERIFY(title);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(first.panelTitle(), QStringLiteral("[LAN] <b>x</b>"));
    // Opening a local folder ends the browsing too, even the folder shown before.
    QTemporaryDir local;
    first.navigateTo(local.path());
    QVERIFY(!first.isRemoteMode());
    QCOMPARE(first.currentPath(), local.path());
    QCOMPARE(first.currentItemView()->model()->rowCount(first.currentItemView()->rootIndex()), 0);
    QCOMPARE(manager->browseHolderCount(QStringLiteral("unknown-device")), 0);
    QCOMPARE(manager->browseHolderCount(QStringLiteral("<b>x</b>\u202E")), 0);

    second.reset();
    QCOMPARE(manager->browseHolderCount(device), 0);
}

// Answers with an older request id, for another device or after leaving are
// dropped; entries a peer names unsafely never show.
void TestFilePanelRemote::staleAndUnsafeAnswersDropped()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("stale"));
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = fixture.peer->deviceId;
    QSignalSpy listings(manager, &LanTransferManager::directoryListReceived);

    FilePanel panel;
    QVERIFY(fprOpenShareList(panel, device));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));
    QTRY_VERIFY(!listings.isEmpty());
    const LanDirectoryListResult first = listings.last().at(0).value<LanDirectoryListResult>();
    QCOMPARE(first.deviceId, device);

    // A newer request is under way: the answer to the older one changes nothing.
    panel.refresh();
    QCOMPARE(fprModel(panel)->status(), RemoteFileModel::Loading);
    LanDirectoryListResult stale = first;
    RemoteFileEntry planted;
    planted.name = QStringLiteral("planted.ts");
    planted.relativePath = QStringLiteral("planted.ts");
    stale.entries = {planted};
    emit manager->directoryListReceived(stale);
    QCOMPARE(fprModel(panel)->status(), RemoteFileModel::Loading);
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QVERIFY(!fprRows(panel).contains(QStringLiteral("planted.ts")));
    QTRY_COMPARE(listings.size(), 3); // the first answer, the stale one, the current one
    const LanDirectoryListResult current = listings.last().at(0).value<LanDirectoryListResult>();

    // The current id from another device.
    LanDirectoryListResult other = current;
    other.deviceId = QStringLiteral("another-device");
    other.entries = {planted};
    emit manager->directoryListReceived(other);
    QVERIFY(!fprRows(panel).contains(QStringLiteral("planted.ts")));

    // The current id and device, with entries named to reach elsewhere.
    LanDirectoryListResult unsafe = current;
    const auto entry = [](const QString &name, const QString &path) {
        RemoteFileEntry e;
        e.name = name;
        e.relativePath = path;
        return e;
    };
    unsafe.entries = {entry(QStringLiteral("ok.ts"), QStringLiteral("ok.ts")),
                      entry(QStringLiteral("../x"), QStringLiteral("../x")),
                      entry(QStringLiteral("/abs"), QStringLiteral("abs")),
                      entry(QStringLiteral("a:b"), QStringLiteral("a:b")),
                      entry(QStringLiteral(".."), QStringLiteral("..")),
                      entry(QStringLiteral("."), QString()),
                      entry(QStringLiteral("a\\b"), QStringLiteral("a/b")),
                      entry(QStringLiteral("elsewhere.ts"), QStringLiteral("Shows/elsewhere.ts"))};
    for (int i = 0; i < 7; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[LAN\\] listing entry dropped from ")));
    emit manager->directoryListReceived(unsafe);
    QCOMPARE(fprRows(panel), QStringList{QStringLiteral("ok.ts")});

    // After leaving, nothing changes the panel any more.
    panel.navigateToPc();
    emit manager->directoryListReceived(current);
    QVERIFY(!panel.isRemoteMode());
    QVERIFY(panel.isPcView());
}

void TestFilePanelRemote::statusRows_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text"); // empty: any text

    QTest::newRow("peer killed") << QStringLiteral("kill") << int(RemoteFileModel::Offline) << QString();
    QTest::newRow("peer stopped") << QStringLiteral("stop") << int(RemoteFileModel::NoResponse)
                                  << QStringLiteral("接続先から応答がありません。右クリックから再試行できます。");
    QTest::newRow("peer forgot the trust") << QStringLiteral("forget") << int(RemoteFileModel::AuthFailed) << QString();
    QTest::newRow("peer refuses the share") << QStringLiteral("unshare") << int(RemoteFileModel::Failed)
                                            << QStringLiteral("共有フォルダが見つかりません。");
}

// The state a panel shows when the peer goes away, hangs, no longer
// trusts this PC or stops offering the share.
void TestFilePanelRemote::statusRows()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(QString, text);

    FprPeerFixture fixture;
    QVERIFY(fixture.start("status"));
    FilePanel panel;
    panel.setRemoteListingTimeoutForTesting(1500);
    QVERIFY(fprOpenShareList(panel, fixture.peer->deviceId));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));
    const qint64 pid = fixture.peer->process.processId();

    if (how == QLatin1String("kill")) {
        fixture.peer->process.kill();
        QVERIFY(fixture.peer->process.waitForFinished(10000));
    } else if (how == QLatin1String("stop")) {
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        // Every thread of the peer has stopped before the panel asks again.
        QTRY_VERIFY_WITH_TIMEOUT(fprProcessStopped(pid), kFprWait);
        panel.refresh();
    } else if (how == QLatin1String("forget")) {
        QVERIFY(fixture.restart({QStringLiteral("--forget"), LanSettings::deviceId()}));
        // The state that tells the session broke reconnects on a double click.
        QTRY_VERIFY_WITH_TIMEOUT(fprModel(panel)->status() >= RemoteFileModel::Offline, kFprWait);
        QVERIFY(QMetaObject::invokeMethod(&panel, "onViewBackgroundActivated"));
    } else {
        fixture.peer->process.write(QStringLiteral("unshare %1\n").arg(fixture.shareId).toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.peer->first("unshared").isEmpty(), kFprWait);
        QVERIFY(fixture.peer->first("unshared").value(QStringLiteral("ok")).toBool());
        panel.refresh();
    }
    QTRY_COMPARE_WITH_TIMEOUT(int(fprModel(panel)->status()), status, kFprWait);
    // The state is the panel's, shown in place of rows.
    QCOMPARE(fprModel(panel)->rowCount(), 0);
    if (!text.isEmpty())
        QCOMPARE(fprModel(panel)->statusText(), text);
    QVERIFY(!fprModel(panel)->statusText().isEmpty());
    QCOMPARE(fprModel(panel)->placeholderText(), fprModel(panel)->statusText());
    if (how == QLatin1String("stop"))
        ::kill(pid_t(pid), SIGCONT);
}

// New folder, new file, rename and delete in a remote panel change the
// peer's share on disk, and the panel lists the change.
void TestFilePanelRemote::fileCommandsChangeTheShare()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("ops"));
    FilePanel panel;
    QVERIFY(fprOpenShareList(panel, fixture.peer->deviceId));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));

    PelmoraTest::answerRenameDialog(QStringLiteral("新規フォルダ"));
    QVERIFY(QMetaObject::invokeMethod(&panel, "createNewFolder"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fixture.share + QStringLiteral("/新規フォルダ")).isDir(), kFprWait);
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel) && fprRows(panel).contains(QStringLiteral("新規フォルダ")), kFprWait);

    // The dialog keeps the extension apart: the base name is typed.
    PelmoraTest::answerRenameDialog(QStringLiteral("memo"));
    QVERIFY(QMetaObject::invokeMethod(&panel, "createNewFile"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fixture.share + QStringLiteral("/memo.txt")).isFile(), kFprWait);
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel) && fprRows(panel).contains(QStringLiteral("memo.txt")), kFprWait);

    fprSelect(panel, QStringLiteral("memo.txt"));
    PelmoraTest::answerRenameDialog(QStringLiteral("renamed"));
    QVERIFY(QMetaObject::invokeMethod(&panel, "renameSelectedItem"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(fixture.share + QStringLiteral("/renamed.txt")).isFile(), kFprWait);
    QVERIFY(!QFileInfo::exists(fixture.share + QStringLiteral("/memo.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel) && fprRows(panel).contains(QStringLiteral("renamed.txt")), kFprWait);

    {
        PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);
        fprSelect(panel, QStringLiteral("renamed.txt"));
        panel.deleteSelectedItems();
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(fixture.share + QStringLiteral("/renamed.txt")), kFprWait);
    }
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel) && !fprRows(panel).contains(QStringLiteral("renamed.txt")), kFprWait);
    QVERIFY(fprRows(panel).contains(QStringLiteral("a.ts")));
}

// The peer dies while a copy, a listing, a download, an enumeration and the
// panel's own delete wait for it: each caller hears "disconnected" within
// the link's time-out, the panel shows the error and takes the next command.
void TestFilePanelRemote::peerDeathAnswersEveryRequest()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("death"));
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = fixture.peer->deviceId;
    FilePanel panel;
    QVERIFY(fprOpenShareList(panel, device));
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));

    // Stopped, the peer takes every request and answers none.
    const qint64 pid = fixture.peer->process.processId();
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fprProcessStopped(pid), kFprWait);

    QSignalSpy ops(FileEndpointOps::instance(), &FileEndpointOps::finished);
    QSignalSpy listings(manager, &LanTransferManager::directoryListReceived);
    QSignalSpy enumerations(manager, &LanTransferManager::enumerateFilesReceived);
    QSignalSpy transfers(manager, &LanTransferManager::transferFinished);
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Yes);

    fprSelect(panel, QStringLiteral("a.ts"));
    panel.deleteSelectedItems();
    QTRY_VERIFY_WITH_TIMEOUT(!answerer.boxes.isEmpty(), kFprWait); // the confirmation
    const qsizetype boxesBefore = answerer.boxes.size();
    const QString copyId = FileEndpointOps::instance()->copyItems(
        {FileEndpointId::lan(device, fixture.shareId, QStringLiteral("a.ts"))},
        FileEndpointId::lan(device, fixture.shareId, QStringLiteral("Empty")), TransferConflictPolicy::Skip);
    manager->requestDirectoryList(device, QStringLiteral("list-1"), fixture.shareId, QStringLiteral("Shows"));
    manager->requestEnumerateFiles(device, QJsonObject{{QStringLiteral("requestId"), QStringLiteral("enum-1")},
                                                       {QStringLiteral("shareId"), fixture.shareId},
                                                       {QStringLiteral("relativePath"), QString()}});
    TransferRequest download;
    download.requestId = QUuid::createUuid();
    TransferItem wanted;
    wanted.relativePath = QStringLiteral("a.ts");
    wanted.type = TransferItemType::File;
    download.items = {wanted};
    download.destinationHint = fixture.root.filePath(QStringLiteral("pulled"));
    download.extra.insert(QStringLiteral("shareId"), fixture.shareId);
    QVERIFY(QDir().mkpath(download.destinationHint));
    QVERIFY(manager->submitDownloadRequest(download, device));
    // Every request is on its way before the peer dies.
    QTRY_VERIFY_WITH_TIMEOUT(fprOutstandingRequests() >= 4, kFprWait);

    QElapsedTimer clock;
    clock.start();
    fixture.peer->process.kill();
    QVERIFY(fixture.peer->process.waitForFinished(kFprWait));

    const int limit = int(LanConnection::WatchdogTimeoutMs) + 2000;
    const auto opAnswered = [&ops](const QString &id) {
        for (const auto &args : ops)
            if (args.at(0).toString() == id)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opAnswered(copyId), limit);
    QTRY_VERIFY_WITH_TIMEOUT(!listings.isEmpty() && !enumerations.isEmpty() && !transfers.isEmpty(), limit);
    QVERIFY2(clock.elapsed() <= limit, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(fprOutstandingRequests(), 0);
    for (const auto &args : ops) {
        QVERIFY(!args.at(1).toBool());
        QCOMPARE(args.at(2).toString(), QStringLiteral("disconnected"));
    }
    const auto listing = listings.at(0).at(0).value<LanDirectoryListResult>();
    QCOMPARE(listing.requestId, QStringLiteral("list-1"));
    QCOMPARE(listing.errorCode, QStringLiteral("disconnected"));
    const auto enumeration = enumerations.last().at(0).value<LanEnumerateFilesResult>();
    QCOMPARE(enumeration.requestId, QStringLiteral("enum-1"));
    QVERIFY(enumeration.complete);
    QCOMPARE(enumeration.errorCode, QStringLiteral("disconnected"));
    QVERIFY(!transfers.at(0).at(0).toBool());
    QVERIFY(!transfers.at(0).at(2).toString().isEmpty());

    // The panel told its user and is no longer waiting.
    QTRY_VERIFY_WITH_TIMEOUT(answerer.boxes.size() > boxesBefore, kFprWait);
    QCOMPARE(answerer.boxes.last().text, LanProtocol::userErrorMessage(QStringLiteral("disconnected")));
    QTRY_VERIFY_WITH_TIMEOUT(fprModel(panel)->status() >= RemoteFileModel::Offline, kFprWait);
    QVERIFY(!fprModel(panel)->statusText().isEmpty());
    // The next command is taken: a folder of this PC opens.
    const QString local = fixture.root.filePath(QStringLiteral("pulled"));
    QVERIFY(lanTestWriteFile(local + QStringLiteral("/here.ts"), QByteArray("h")));
    panel.navigateTo(local);
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isRemoteMode() && panel.itemCount() >= 1, kFprWait);
}

// A peer that keeps its link but never answers: the request is answered
// "timeout" at its deadline, and the peer goes on afterwards.
void TestFilePanelRemote::silentPeerRequestTimesOut()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("silent"));
    LanTransferManager *manager = LanTransferManager::instance();
    QObject holder;
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(fixture.peer->deviceId, &holder);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), kFprWait);

    LanNetworkWorker::setRequestDeadlineMsForTesting(1500);
    const qint64 pid = fixture.peer->process.processId();
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    QTRY_VERIFY_WITH_TIMEOUT(fprProcessStopped(pid), kFprWait);
    QSignalSpy listings(manager, &LanTransferManager::directoryListReceived);
    manager->requestDirectoryList(fixture.peer->deviceId, QStringLiteral("quiet-1"), fixture.shareId, QString());
    QTRY_VERIFY_WITH_TIMEOUT(!listings.isEmpty(), kFprWait);
    LanNetworkWorker::setRequestDeadlineMsForTesting(0);
    ::kill(pid_t(pid), SIGCONT);
    const auto listing = listings.at(0).at(0).value<LanDirectoryListResult>();
    QCOMPARE(listing.requestId, QStringLiteral("quiet-1"));
    QVERIFY(!listing.ok);
    QCOMPARE(listing.errorCode, QStringLiteral("timeout"));
    manager->closeBrowseSession(fixture.peer->deviceId, &holder);
}

// Adding a panel while the active one shows a peer's folder: no error box,
// the new panel opens the same peer.
void TestFilePanelRemote::panelAddedBesideAPeerFolder()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("addpanel"));
    FilePanelManager panels;
    panels.initializeDefaultPanels();
    FilePanel *main = panels.mainPanel();
    QVERIFY(fprOpenShareList(*main, fixture.peer->deviceId));
    QVERIFY(fprOpenFolder(*main, QStringLiteral("Rec")));
    // The location the user reads names the peer and the share, no ids.
    QCOMPARE(main->locationText(), QStringLiteral("[LAN] %1 > Rec").arg(fixture.peerName()));
    QVERIFY(!main->locationText().contains(QStringLiteral("lan:")));
    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    FilePanel *added = panels.addSubPanel();
    QVERIFY(added);
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(*added), kFprWait);
    QVERIFY(answerer.boxes.isEmpty());
    QVERIFY(added->isRemoteMode());
    QCOMPARE(added->remoteDeviceId(), fixture.peer->deviceId);
    QCOMPARE(fprRows(*added), QStringList{QStringLiteral("Rec")});
}

// A drop between a LAN device and this PC is handed on as a copy or move
// request with the endpoint texts as they are (the LAN jobs take it); the
// panel itself never copies anything locally.
void TestFilePanelRemote::dropsBetweenLanAndThisPcHandedOn()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("drop"));
    QTemporaryDir local;
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("f.ts")), QByteArray("f")));

    FilePanel remote;
    QVERIFY(fprOpenShareList(remote, fixture.peer->deviceId));
    QVERIFY(fprOpenFolder(remote, QStringLiteral("Rec")));
    FilePanel here;
    here.navigateTo(local.path());
    QSignalSpy remoteCopies(&remote, &FilePanel::copyRequested);
    QSignalSpy hereCopies(&here, &FilePanel::copyRequested);
    QSignalSpy hereMoves(&here, &FilePanel::fileTransferRequested);
    const QString lanItem = FileEndpointId::lan(fixture.peer->deviceId, fixture.shareId, QStringLiteral("a.ts")).toString();

    PelmoraTest::ModalBoxAnswerer answerer(QMessageBox::Ok);
    QVERIFY(QMetaObject::invokeMethod(&remote, "onExternalDrop", Q_ARG(QStringList, {local.filePath(QStringLiteral("f.ts"))}),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers, Qt::NoModifier)));
    QVERIFY(QMetaObject::invokeMethod(&here, "onExternalDrop", Q_ARG(QStringList, {lanItem}),
                                      Q_ARG(QString, local.path()), Q_ARG(Qt::KeyboardModifiers, Qt::ShiftModifier)));
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(remoteCopies.size(), 1);
    QCOMPARE(remoteCopies.at(0).at(0).toStringList(), QStringList{local.filePath(QStringLiteral("f.ts"))});
    QVERIFY(FileEndpointId::isLanEncoded(remoteCopies.at(0).at(1).toString()));
    QCOMPARE(hereCopies.size(), 0);
    QCOMPARE(hereMoves.size(), 1);
    QCOMPARE(hereMoves.at(0).at(0).toStringList(), QStringList{lanItem});
    QCOMPARE(hereMoves.at(0).at(2).value<TransferOperation>(), TransferOperation::Move);
    QVERIFY(QFileInfo::exists(local.filePath(QStringLiteral("f.ts"))));
    QVERIFY(!QFileInfo::exists(local.filePath(QStringLiteral("a.ts"))));
}

// Distribution reads the remote listing; the context menu's reconnect and
// distribution entries work in remote mode.
void TestFilePanelRemote::distributionAndMenuEntries()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("menu"));
    FilePanel panel;
    panel.resize(640, 400);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QVERIFY(fprOpenShareList(panel, fixture.peer->deviceId));
    QVERIFY(!panel.canSortCurrentFolder());
    QVERIFY(!panel.canSortSelectedFolders());
    QVERIFY(fprOpenFolder(panel, QStringLiteral("Rec")));
    QVERIFY(panel.canSortCurrentFolder());
    QVERIFY(!panel.canSortSelectedFolders());
    fprSelect(panel, QStringLiteral("a.ts"));
    QVERIFY(!panel.canSortSelectedFolders());
    fprSelect(panel, QStringLiteral("Shows"));
    QVERIFY(panel.canSortSelectedFolders());

    QStringList texts;
    QAction *reconnect = nullptr;
    bool distributeEnabled = false;
    FilePanel::setContextMenuHookForTesting([&](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            texts << action->text();
            if (action->text() == QStringLiteral("再接続"))
                reconnect = action;
            if (action->text() == QStringLiteral("選択フォルダ内のファイルを振り分ける"))
                distributeEnabled = action->isEnabled();
        }
        if (reconnect)
            reconnect->trigger();
    });
    QAbstractItemView *view = panel.currentItemView();
    emit view->customContextMenuRequested(view->visualRect(fprIndexOf(panel, QStringLiteral("Shows"))).center());
    QVERIFY2(reconnect, qPrintable(texts.join(QLatin1Char('|'))));
    QVERIFY(distributeEnabled);
    // Reconnecting lists the shown folder again once the session is ready.
    QTRY_VERIFY_WITH_TIMEOUT(fprReady(panel), kFprWait);
    QCOMPARE(panel.remoteShareId(), fixture.shareId);
    QCOMPARE(fprRows(panel), (QStringList{QStringLiteral("Empty"), QStringLiteral("Shows"), QStringLiteral("a.ts")}));

    // The distribution entry raises one reservation of the selected folder of
    // the peer's share, sent as an endpoint only.
    QTemporaryDir out;
    SortRuleRepository rules;
    SortRuleSet drama;
    drama.name = QStringLiteral("Drama");
    QVERIFY(rules.upsert(drama));
    persistDistributionDestinationEndpoint(FileEndpointId::local(out.path()), TransferOperation::Copy);
    QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
    bool moveEnabled = false;
    auto *answer = new QTimer(&panel);
    answer->setInterval(10);
    connect(answer, &QTimer::timeout, &panel, [answer, &moveEnabled] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<FolderSortReservationDialog *>(w);
            if (!dialog || !dialog->isVisible())
                continue;
            answer->stop();
            for (QRadioButton *radio : dialog->findChildren<QRadioButton *>()) {
                if (radio->text() == QStringLiteral("移動"))
                    moveEnabled = radio->isEnabled();
            }
            dialog->findChild<SortRuleSetSelectionWidget *>()->setAllChecked(true);
            if (dialog->tryAccept())
                dialog->accept();
            else
                dialog->reject();
            return;
        }
    });
    answer->start();
    reconnect = nullptr;
    FilePanel::setContextMenuHookForTesting([](QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("選択フォルダ内のファイルを振り分ける"))
                action->trigger();
        }
    });
    emit view->customContextMenuRequested(view->visualRect(fprIndexOf(panel, QStringLiteral("Shows"))).center());
    QCOMPARE(raised.size(), 1);
    QVERIFY(moveEnabled); // the share is writable
    const auto item = raised.at(0).at(0).value<TransferReservationItem>();
    QCOMPARE(item.kind, ReservationKind::SortDistribution);
    QVERIFY(item.sourcePaths.isEmpty());
    QCOMPARE(item.sourceEndpointIds,
             QStringList{FileEndpointId::lan(fixture.peer->deviceId, fixture.shareId, QStringLiteral("Shows")).toString()});
    QCOMPARE(item.sourceDisplay, QStringLiteral("%1 / Rec / Shows").arg(fixture.peerName()));
    QCOMPARE(item.destinationEndpointId, FileEndpointId::local(out.path()).toString());
    QCOMPARE(item.selectedRuleSetIds, QStringList{drama.id});
}

// Offscreen grabs of the remote panel: the share list, a folder and a
// status row, in Japanese and English.
void TestFilePanelRemote::layoutOfRemotePanel()
{
    FprPeerFixture fixture;
    QVERIFY(fixture.start("layout"));
    const QString device = fixture.peer->deviceId;
    for (const QString &state : {QStringLiteral("shares"), QStringLiteral("folder"), QStringLiteral("status")}) {
        const QStringList problems = PelmoraTest::auditInLanguages(
            [&]() -> std::unique_ptr<QWidget> {
                auto panel = std::make_unique<FilePanel>();
                panel->resize(720, 420);
                if (state == QLatin1String("status")) {
                    panel->openLanPeer(QStringLiteral("unreachable-device"));
                } else {
                    fprOpenShareList(*panel, device);
                    if (state == QLatin1String("folder"))
                        fprOpenFolder(*panel, QStringLiteral("Rec"));
                }
                return panel;
            },
            // The toolbar elides a long title by design.
            {QStringLiteral("PanelTitleLabel")}, {QStringLiteral("ja"), QStringLiteral("en")},
            QStringLiteral("filepanelremote-%1").arg(state));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
}

static int filePanelRemoteHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestFilePanelRemote, filePanelRemoteHelper)
#include "tst_filepanelremote.moc"
