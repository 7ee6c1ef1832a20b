#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "app/ApplicationBusyTest.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/LanTransferHistory.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "lan/ui/LanSendDialog.h"
#include "lan/ui/LanTransferUiController.h"
#include "lan/ui/RemoteFileModel.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/SystemPowerActions.h"
#include "orchestration/TransferExecutionManager.h"
#include "platform/NativePath.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferReservationStore.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLanJobsWaitMs = 60000;

int g_lanJobsPeerDirs = 0;
QString lanJobsPeerDir(const char *name)
{
    return PelmoraTest::sandboxRoot()
           + QStringLiteral("/lanjobswindow/%1-%2").arg(QLatin1String(name)).arg(++g_lanJobsPeerDirs);
}

bool lanJobsExists(const QString &path)
{
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

struct LanJobsSeenBox
{
    QString title;
    QString text;
};

// Answers every modal dialog of the LAN user interface (and the pairing
// prompt, which is not modal) the way a user would: the connect dialog with the test peer's address, the pairing
// dialog with "allow", the receive dialog with a folder and a duplicate
// rule, the send dialog with the test peer, and message boxes with the
// answer given for their title (else Yes, else OK). Records every box.
class LanJobsDriver : public QObject
{
public:
    LanJobsDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }

    quint16 connectPort = 0;
    QString receiveDirectory;
    QString receivePolicy = QStringLiteral("rename"); // ask, overwrite, skip, rename
    QString sendDeviceId;
    QHash<QString, QMessageBox::StandardButton> answers;
    QList<LanJobsSeenBox> boxes;
    int pairingDialogs = 0;
    int receiveDialogs = 0;

    bool sawBox(const QString &title, const QString &text) const
    {
        for (const LanJobsSeenBox &box : boxes) {
            if (box.title == title && box.text.contains(text))
                return true;
        }
        return false;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // The pairing prompt is a window beside the main window, not modal.
        if (!modal) {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<LanPairingDialog *>(widget) && widget->isVisible())
                    modal = widget;
            }
        }
        if (!modal || modal == m_last || !modal->isVisible())
            return;
        m_last = modal;
        if (auto *dialog = qobject_cast<LanConnectDialog *>(modal)) {
            dialog->setHost(QStringLiteral("127.0.0.1"));
            dialog->setPort(connectPort);
            dialog->accept();
        } else if (auto *dialog = qobject_cast<LanPairingDialog *>(modal)) {
            ++pairingDialogs;
            dialog->accept();
        } else if (auto *dialog = qobject_cast<LanReceiveConfirmDialog *>(modal)) {
            ++receiveDialogs;
            dialog->destinationEdit()->setText(receiveDirectory);
            QRadioButton *choice = receivePolicy == QLatin1String("ask")         ? dialog->askButton()
                                   : receivePolicy == QLatin1String("overwrite") ? dialog->overwriteButton()
                                   : receivePolicy == QLatin1String("skip")      ? dialog->skipButton()
                                                                                 : dialog->renameButton();
            choice->setChecked(true);
            dialog->accept();
        } else if (auto *dialog = qobject_cast<LanSendDialog *>(modal)) {
            QComboBox *combo = dialog->targetCombo();
            for (int i = 0; i < combo->count(); ++i) {
                if (combo->itemData(i).toString() == sendDeviceId)
                    combo->setCurrentIndex(i);
            }
            dialog->accept();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxes << LanJobsSeenBox{box->windowTitle(), box->text()};
            QAbstractButton *button = box->button(answers.value(box->windowTitle(), QMessageBox::Yes));
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
};

TransferProgressState lanJobsOtherTransferEnd(TransferDirection direction)
{
    TransferProgressState state;
    state.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    state.direction = direction;
    state.status = TransferSessionStatus::Success;
    state.totalFiles = 1;
    state.completedFiles = 1;
    return state;
}

class TestLanJobsWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pairThroughMenuAndSendFolder();
    void receivePeersSend_data();
    void receivePeersSend();
    void panelRoutesToAndFromThePeer();
    void dropOntoTheRemotePanelUploads();
    void refusals_data();
    void refusals();
    void uploadMoveKeepsWhatDidNotArrive();
    void anotherTransferEndingDuringEnumerationRemovesNothing();
    void downloadMoveDeletesOnlyWhatArrived();
    void reservedTransferSettlesOnce_data();
    void reservedTransferSettlesOnce();
    void queuedRunPostActionRunsOnceAtTheEnd();
    void closingDuringLanTransferHidesTheWindow();

private:
    std::unique_ptr<MainWindow> openWindow();
    bool startPeer(LanTestPeerProcess::ServicePeer &peer, const QStringList &arguments, const char *name);
    bool pairThroughMenu(MainWindow *window, LanTestPeerProcess::ServicePeer &peer);
    bool waitSettled(QSignalSpy &spy, int count);

    std::unique_ptr<LanJobsDriver> m_driver;
    int m_quits = 0;
};

} // namespace

void TestLanJobsWindow::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lanjobswindow"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->load();
    lanTestUseLoopback();
    LanSettings::setIntroShown(true);
    m_driver = std::make_unique<LanJobsDriver>();
    m_quits = 0;
    SystemPowerActions::setQuitFunction([this] { ++m_quits; });
    TransferExecutionManager::setQuitFunctionForTesting([this] { ++m_quits; });
}

void TestLanJobsWindow::cleanup()
{
    m_driver.reset();
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    SystemPowerActions::setQuitFunction({});
    TransferExecutionManager::setQuitFunctionForTesting({});
}

std::unique_ptr<MainWindow> TestLanJobsWindow::openWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

bool TestLanJobsWindow::startPeer(LanTestPeerProcess::ServicePeer &peer, const QStringList &arguments,
                                  const char *name)
{
    return peer.start(QStringLiteral("tst_lanjobswindow"), lanJobsPeerDir(name), arguments);
}

// "LAN接続..." with the address typed in and the pairing allowed.
bool TestLanJobsWindow::pairThroughMenu(MainWindow *window, LanTestPeerProcess::ServicePeer &peer)
{
    m_driver->connectPort = peer.port;
    QSignalSpy paired(LanTransferManager::instance(), &LanTransferManager::pairingFinished);
    auto *action = window->findChild<QAction *>(QStringLiteral("network.peers"));
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    if (!QTest::qWaitFor([&paired] { return paired.size() == 1; }, kLanJobsWaitMs))
        return false;
    return paired.at(0).at(0).toBool() && !PeerRegistry::instance()->peer(peer.deviceId).deviceId.isEmpty();
}

bool TestLanJobsWindow::waitSettled(QSignalSpy &spy, int count)
{
    return QTest::qWaitFor([&spy, count] { return spy.size() >= count; }, kLanJobsWaitMs);
}

// A new user pairs through the menu and sends a folder to the peer, which
// takes it into its inbox: the files arrive byte for byte and the transfer
// leaves exactly one history record.
void TestLanJobsWindow::pairThroughMenuAndSendFolder()
{
    QTemporaryDir source;
    QTemporaryDir inbox;
    QVERIFY(source.isValid() && inbox.isValid());
    QVERIFY(lanTestWriteFile(source.filePath(QStringLiteral("album/a.ts")), QByteArray(200000, 'a')));
    QVERIFY(lanTestWriteFile(source.filePath(QStringLiteral("album/sub/b.txt")), "second"));
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--answer-offer"), QStringLiteral("accept:rename:%1").arg(inbox.path())},
                      "send"));
    auto window = openWindow();
    QVERIFY(window->lanTransferUiController());
    QVERIFY(pairThroughMenu(window.get(), peer));
    QCOMPARE(m_driver->pairingDialogs, 1);

    LanTransferUiController *controller = window->lanTransferUiController();
    QSignalSpy finished(LanTransferManager::instance(), &LanTransferManager::transferFinished);
    m_driver->sendDeviceId = peer.deviceId;
    window->onLanSendRequested({source.filePath(QStringLiteral("album"))});
    QVERIFY(waitSettled(finished, 1));
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QCOMPARE(lanTestReadFile(inbox.filePath(QStringLiteral("album/a.ts"))), QByteArray(200000, 'a'));
    QCOMPARE(lanTestReadFile(inbox.filePath(QStringLiteral("album/sub/b.txt"))), QByteArray("second"));
    QTRY_VERIFY(!controller->isBusy());
    const QList<LanTransferHistoryEntry> history = LanTransferHistory::load(LanTransferHistory::Capacity);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().peerDeviceId, peer.deviceId);
    QVERIFY(history.first().success);
    QCOMPARE(history.first().completedFiles, 2);
}

void TestLanJobsWindow::receivePeersSend_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<QMessageBox::StandardButton>("conflictAnswer");
    QTest::addColumn<QByteArray>("expected");  // what "album/b.txt" holds afterwards
    QTest::addColumn<bool>("renamedCopy");     // the peer's file landed beside it

    QTest::newRow("overwrite") << QStringLiteral("overwrite") << QMessageBox::No << QByteArray("from peer") << false;
    QTest::newRow("skip") << QStringLiteral("skip") << QMessageBox::No << QByteArray("mine") << false;
    QTest::newRow("rename") << QStringLiteral("rename") << QMessageBox::No << QByteArray("mine") << true;
    QTest::newRow("ask, answered overwrite") << QStringLiteral("ask") << QMessageBox::Yes << QByteArray("from peer")
                                             << false;
    QTest::newRow("ask, answered skip") << QStringLiteral("ask") << QMessageBox::No << QByteArray("mine") << false;
}

// The peer sends a folder once paired; the receive dialog is answered with
// a folder and each duplicate rule, the name question with yes or no.
void TestLanJobsWindow::receivePeersSend()
{
    QFETCH(QString, policy);
    QFETCH(QMessageBox::StandardButton, conflictAnswer);
    QFETCH(QByteArray, expected);
    QFETCH(bool, renamedCopy);

    QTemporaryDir peerSource;
    QTemporaryDir here;
    QVERIFY(peerSource.isValid() && here.isValid());
    QVERIFY(lanTestWriteFile(peerSource.filePath(QStringLiteral("album/b.txt")), "from peer"));
    QVERIFY(lanTestWriteFile(peerSource.filePath(QStringLiteral("album/new.txt")), "new"));
    QVERIFY(lanTestWriteFile(here.filePath(QStringLiteral("album/b.txt")), "mine"));
    m_driver->receiveDirectory = here.path();
    m_driver->receivePolicy = policy;
    m_driver->answers.insert(QStringLiteral("同名ファイル"), conflictAnswer);

    auto window = openWindow();
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer,
                      {QStringLiteral("--do"),
                       QStringLiteral("push:%1:%2").arg(LanSettings::deviceId(), peerSource.filePath(QStringLiteral("album")))},
                      "receive"));
    QSignalSpy finished(LanTransferManager::instance(), &LanTransferManager::transferFinished);
    QVERIFY(pairThroughMenu(window.get(), peer));
    QVERIFY(waitSettled(finished, 1));
    QCOMPARE(m_driver->receiveDialogs, 1);
    QCOMPARE(lanTestReadFile(here.filePath(QStringLiteral("album/b.txt"))), expected);
    QCOMPARE(lanTestReadFile(here.filePath(QStringLiteral("album/new.txt"))), QByteArray("new"));
    QCOMPARE(m_driver->sawBox(QStringLiteral("同名ファイル"), QStringLiteral("album/b.txt")), policy == QLatin1String("ask"));
    int files = 0;
    for (const QString &name : QDir(here.filePath(QStringLiteral("album"))).entryList(QDir::Files))
        files += name.contains(QLatin1String("pelmora-partial")) ? 100 : 1;
    QCOMPARE(files, renamedCopy ? 3 : 2);
    QCOMPARE(LanTransferHistory::load(LanTransferHistory::Capacity).size(), 1);
    QCOMPARE(LanSettings::lastReceiveDirectory(), here.path());
}

// The routes of panel paste and drop between this PC and the peer's share:
// an upload copy and move into the share, a download copy and move out of
// it, and a copy and a move inside the peer.
void TestLanJobsWindow::panelRoutesToAndFromThePeer()
{
    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    QVERIFY(QDir().mkpath(share.filePath(QStringLiteral("in"))));
    QVERIFY(QDir().mkpath(share.filePath(QStringLiteral("moved"))));
    QVERIFY(QDir().mkpath(local.filePath(QStringLiteral("down"))));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("one.ts")), "one"));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("album/a.ts")), QByteArray(100000, 'x')));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("album/sub/b.ts")), "bee"));

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "routes"));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    QVERIFY(!shareId.isEmpty());
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    LanTransferUiController *controller = window->lanTransferUiController();
    LanTransferManager *manager = LanTransferManager::instance();
    const auto lan = [&](const QString &path) { return FileEndpointId::lan(peer.deviceId, shareId, path).toString(); };
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    QSignalSpy cleaned(controller, &LanTransferUiController::moveCleanupFinished);
    QSignalSpy remoteRefresh(controller, &LanTransferUiController::remoteDirectoryRefreshRequested);
    QStringList logLines;
    connect(controller, &LanTransferUiController::logLine, this, [&logLines](const QString &line) { logLines << line; });

    // Paste a file into the share's root.
    window->onFileTransferRequested({local.filePath(QStringLiteral("one.ts"))}, lan(QString()),
                                    TransferOperation::Copy, nullptr, false);
    QVERIFY(m_driver->sawBox(QStringLiteral("LANコピー"), QStringLiteral("へ1項目をコピーしますか？")));
    QVERIFY(waitSettled(finished, 1));
    QVERIFY(finished.at(0).at(0).toBool());
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("one.ts"))), QByteArray("one"));
    QVERIFY(lanJobsExists(local.filePath(QStringLiteral("one.ts"))));
    QVERIFY(!remoteRefresh.isEmpty());

    // Drop a folder as a move into "in".
    window->onFileTransferRequested({local.filePath(QStringLiteral("album"))}, lan(QStringLiteral("in")),
                                    TransferOperation::Move, nullptr, false);
    QVERIFY(waitSettled(finished, 2));
    QVERIFY(finished.at(1).at(0).toBool());
    QVERIFY(waitSettled(cleaned, 1));
    QCOMPARE(cleaned.at(0).at(1).toInt(), 0);
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("in/album/sub/b.ts"))), QByteArray("bee"));
    QVERIFY(!lanJobsExists(local.filePath(QStringLiteral("album"))));

    // Paste out of the share: a copy, then a move of the folder.
    window->onFileTransferRequested({lan(QStringLiteral("one.ts"))}, local.filePath(QStringLiteral("down")),
                                    TransferOperation::Copy, nullptr, false);
    QVERIFY(m_driver->sawBox(QStringLiteral("LANコピー"), QStringLiteral("から")));
    QVERIFY(waitSettled(finished, 3));
    QVERIFY2(finished.at(2).at(0).toBool(), qPrintable(finished.at(2).at(2).toString()));
    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("down/one.ts"))), QByteArray("one"));
    QVERIFY(lanJobsExists(share.filePath(QStringLiteral("one.ts"))));

    window->onFileTransferRequested({lan(QStringLiteral("in/album"))}, local.filePath(QStringLiteral("down")),
                                    TransferOperation::Move, nullptr, false);
    QVERIFY(waitSettled(finished, 4));
    QVERIFY2(finished.at(3).at(0).toBool(), qPrintable(finished.at(3).at(2).toString()));
    QVERIFY(waitSettled(cleaned, 2));
    QVERIFY2(cleaned.at(1).at(0).toInt() == 2, qPrintable(logLines.join(QLatin1Char('\n'))));
    QCOMPARE(cleaned.at(1).at(1).toInt(), 0);
    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("down/album/a.ts"))), QByteArray(100000, 'x'));
    QVERIFY(!lanJobsExists(share.filePath(QStringLiteral("in/album"))));
    QVERIFY(lanJobsExists(share.filePath(QStringLiteral("in"))));

    // Inside the peer: a copy, then a move, carried out by the peer.
    QObject holder;
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(peer.deviceId, &holder);
    QVERIFY(QTest::qWaitFor([&] { return !ready.isEmpty(); }, kLanJobsWaitMs));
    window->onFileTransferRequested({lan(QStringLiteral("one.ts"))}, lan(QStringLiteral("in")),
                                    TransferOperation::Copy, nullptr, false);
    QVERIFY(m_driver->sawBox(QStringLiteral("LANコピー"), QStringLiteral("上で\n1項目をコピーしますか？")));
    QTRY_COMPARE_WITH_TIMEOUT(lanTestReadFile(share.filePath(QStringLiteral("in/one.ts"))), QByteArray("one"),
                              kLanJobsWaitMs);
    window->onFileTransferRequested({lan(QStringLiteral("in/one.ts"))}, lan(QStringLiteral("moved")),
                                    TransferOperation::Move, nullptr, false);
    QVERIFY(m_driver->sawBox(QStringLiteral("LAN移動"), QStringLiteral("上で\n1項目を移動しますか？")));
    QTRY_COMPARE_WITH_TIMEOUT(lanTestReadFile(share.filePath(QStringLiteral("moved/one.ts"))), QByteArray("one"),
                              kLanJobsWaitMs);
    QTRY_VERIFY(!lanJobsExists(share.filePath(QStringLiteral("in/one.ts"))));

    QCOMPARE(finished.size(), 4);
    QCOMPARE(LanTransferHistory::load(LanTransferHistory::Capacity).size(), 4);
}

// The pairing opens the peer in the active panel; a drop of local files onto
// the open share goes through the panel and the main window to an upload.
void TestLanJobsWindow::dropOntoTheRemotePanelUploads()
{
    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("dropped.ts")), "dropped"));
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "drop"));
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    FilePanel *panel = window->panelManager()->activePanel();
    QVERIFY(panel);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isRemoteMode(), kLanJobsWaitMs);
    QCOMPARE(panel->remoteDeviceId(), peer.deviceId);
    auto *model = panel->findChild<RemoteFileModel *>();
    QVERIFY(model);
    const auto rowOf = [model](const QString &name) {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->entryAt(row).name == name)
                return model->index(row, 0);
        }
        return QModelIndex();
    };
    QTRY_VERIFY_WITH_TIMEOUT(model->status() == RemoteFileModel::Ready && rowOf(QStringLiteral("Rec")).isValid(),
                             kLanJobsWaitMs);
    QVERIFY(QMetaObject::invokeMethod(panel, "onItemActivated", Q_ARG(QModelIndex, rowOf(QStringLiteral("Rec")))));
    QTRY_VERIFY_WITH_TIMEOUT(model->status() == RemoteFileModel::Ready && !model->shareId().isEmpty(), kLanJobsWaitMs);

    QSignalSpy finished(LanTransferManager::instance(), &LanTransferManager::transferFinished);
    QVERIFY(QMetaObject::invokeMethod(panel, "onExternalDrop",
                                      Q_ARG(QStringList, {local.filePath(QStringLiteral("dropped.ts"))}),
                                      Q_ARG(QString, QString()), Q_ARG(Qt::KeyboardModifiers, Qt::NoModifier)));
    QVERIFY(waitSettled(finished, 1));
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(m_driver->sawBox(QStringLiteral("LANコピー"), QStringLiteral("へ1項目をコピーしますか？")));
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("dropped.ts"))), QByteArray("dropped"));
    QVERIFY(lanJobsExists(local.filePath(QStringLiteral("dropped.ts"))));
    // The panel shows the new file after the refresh the job asked for.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("dropped.ts")).isValid(), kLanJobsWaitMs);
}

void TestLanJobsWindow::refusals_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString local = QStringLiteral("/tmp/lanjobs-refusal/a.ts");
    const QString lanA = FileEndpointId::lan(QStringLiteral("dev-a"), QStringLiteral("s"), QStringLiteral("x.ts")).toString();
    const QString lanADir = FileEndpointId::lan(QStringLiteral("dev-a"), QStringLiteral("s"), QStringLiteral("in")).toString();
    const QString lanBDir = FileEndpointId::lan(QStringLiteral("dev-b"), QStringLiteral("s"), QStringLiteral("in")).toString();
    const QString busyText = QStringLiteral("別のLAN転送が実行中です。完了後にやり直してください。");
    const QString mixedText = QStringLiteral("混在したコピー元は扱えません。");
    const QString otherText = QStringLiteral("異なる相手PC同士のコピーは今回未対応です。");

    QTest::newRow("upload while busy") << QStringList{local} << lanADir << true << QStringLiteral("LAN転送") << busyText;
    QTest::newRow("download while busy") << QStringList{lanA} << QStringLiteral("/tmp") << true
                                         << QStringLiteral("LAN転送") << busyText;
    QTest::newRow("upload of mixed sources") << QStringList{local, lanA} << lanADir << false << QStringLiteral("LAN")
                                             << mixedText;
    QTest::newRow("download of mixed sources") << QStringList{lanA, local} << QStringLiteral("/tmp") << false
                                               << QStringLiteral("LAN") << mixedText;
    QTest::newRow("to another peer") << QStringList{lanA} << lanBDir << false << QStringLiteral("LAN") << otherText;
    QTest::newRow("to another peer, second source local") << QStringList{lanA, local} << lanBDir << false
                                                          << QStringLiteral("LAN") << otherText;
}

// Refused routes say why and start nothing.
void TestLanJobsWindow::refusals()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, target);
    QFETCH(bool, busy);
    QFETCH(QString, title);
    QFETCH(QString, text);

    auto window = openWindow();
    LanTransferUiController *controller = window->lanTransferUiController();
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    if (busy) {
        // A send to a port nobody listens on keeps the service busy until
        // the connection fails.
        TransferRequest request;
        request.targetDeviceId = QStringLiteral("nobody");
        QVERIFY(manager->submitTransferRequestToAddress(request, QStringLiteral("127.0.0.1"), lanTestFreePort()));
        QVERIFY(controller->isTransferBusy());
    }
    window->onFileTransferRequested(sources, target, TransferOperation::Copy, nullptr, false);
    QCOMPARE(m_driver->boxes.size(), 1);
    QCOMPARE(m_driver->boxes.first().title, title);
    QCOMPARE(m_driver->boxes.first().text, text);
    QVERIFY(controller->jobRequestId().isEmpty());
    QVERIFY(controller->activityText().isEmpty() || busy);
    if (busy)
        QVERIFY(waitSettled(finished, 1));
    QTRY_VERIFY(!manager->isTransferBusy());
    QCOMPARE(finished.size(), busy ? 1 : 0);

    // A copy between two local folders is no LAN job at all.
    QVERIFY(!controller->tryStartEndpointTransfer({QStringLiteral("/tmp/a")}, QStringLiteral("/tmp/b"), false));
    QCOMPARE(m_driver->boxes.size(), 1);
}

// An upload move into the share under "skip": a file the peer already has,
// a file changed after it was enumerated, a file added after the
// enumeration and a link all stay at the source; the rest goes.
void TestLanJobsWindow::uploadMoveKeepsWhatDidNotArrive()
{
    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    const QString album = local.filePath(QStringLiteral("album"));
    QVERIFY(lanTestWriteFile(album + QStringLiteral("/exists.ts"), "mine"));
    QVERIFY(lanTestWriteFile(album + QStringLiteral("/changed.ts"), QByteArray(50000, 'c')));
    QVERIFY(lanTestWriteFile(album + QStringLiteral("/plain.ts"), "plain"));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("outside.txt")), "outside"));
    QVERIFY(::symlink("../outside.txt", NativePath::encode(album + QStringLiteral("/link")).constData()) == 0);
    QVERIFY(lanTestWriteFile(share.filePath(QStringLiteral("in/album/exists.ts")), "peer's"));

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "movesafety"));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    LanTransferUiController *controller = window->lanTransferUiController();
    LanTransferManager *manager = LanTransferManager::instance();

    // Once the transfer is under way (after the enumeration), one file
    // changes and one is added.
    bool touched = false;
    QMetaObject::Connection hook = connect(manager, &LanTransferManager::progressUpdated, this,
                                           [&](const TransferProgressState &) {
                                               if (touched)
                                                   return;
                                               touched = true;
                                               lanTestWriteFile(album + QStringLiteral("/changed.ts"),
                                                                QByteArray(50001, 'C'));
                                               lanTestWriteFile(album + QStringLiteral("/added.ts"), "added");
                                           });
    QSignalSpy cleaned(controller, &LanTransferUiController::moveCleanupFinished);
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    QVERIFY(controller->startReservedEndpointTransfer({FileEndpointId::local(album)},
                                                      FileEndpointId::lan(peer.deviceId, shareId, QStringLiteral("in")),
                                                      true, TransferConflictPolicy::Skip));
    QVERIFY(waitSettled(finished, 1));
    disconnect(hook);
    QVERIFY(touched);
    QVERIFY(waitSettled(cleaned, 1));

    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("in/album/exists.ts"))), QByteArray("peer's"));
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("in/album/plain.ts"))), QByteArray("plain"));
    QVERIFY(!lanJobsExists(album + QStringLiteral("/plain.ts")));
    QCOMPARE(lanTestReadFile(album + QStringLiteral("/exists.ts")), QByteArray("mine"));
    QCOMPARE(lanTestReadFile(album + QStringLiteral("/changed.ts")), QByteArray(50001, 'C'));
    QCOMPARE(lanTestReadFile(album + QStringLiteral("/added.ts")), QByteArray("added"));
    QVERIFY(lanJobsExists(album + QStringLiteral("/link")));
    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("outside.txt"))), QByteArray("outside"));
}

// While an upload move is still enumerating, another transfer (a peer's
// send to this PC, a collection download) ends: it is not the move's end,
// so nothing is removed; cancelling the enumeration removes nothing either.
void TestLanJobsWindow::anotherTransferEndingDuringEnumerationRemovesNothing()
{
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QString album = local.filePath(QStringLiteral("album"));
    for (int i = 0; i < 50; ++i)
        QVERIFY(lanTestWriteFile(album + QStringLiteral("/f%1.ts").arg(i), "data"));
    auto window = openWindow();
    LanTransferUiController *controller = window->lanTransferUiController();
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy cleaned(controller, &LanTransferUiController::moveCleanupFinished);
    QSignalSpy remoteRefresh(controller, &LanTransferUiController::remoteDirectoryRefreshRequested);

    controller->startUploadToShare({album}, FileEndpointId::lan(QStringLiteral("dev"), QStringLiteral("s"), QString()),
                                   true);
    emit manager->transferFinished(true, false, QStringLiteral("other"),
                                   lanJobsOtherTransferEnd(TransferDirection::Receive));
    emit manager->transferFinished(true, false, QStringLiteral("other"),
                                   lanJobsOtherTransferEnd(TransferDirection::Send));
    QVERIFY(cleaned.isEmpty());
    QVERIFY(remoteRefresh.isEmpty());
    QCOMPARE(QDir(album).entryList(QDir::Files).size(), 50);
    // The other transfers are recorded all the same.
    QCOMPARE(LanTransferHistory::load(LanTransferHistory::Capacity).size(), 2);

    controller->cancelCurrent();
    QTRY_VERIFY(m_driver->sawBox(QStringLiteral("LAN転送"), QStringLiteral("列挙がキャンセルされました。")));
    QTRY_VERIFY(controller->activityText().isEmpty());
    QVERIFY(cleaned.isEmpty());
    QCOMPARE(QDir(album).entryList(QDir::Files).size(), 50);
}

// A download move under "skip": the file this PC already had is skipped and
// stays on the peer; a file the peer changed after it was sent is kept by
// the peer's own check and reported as a failed delete; the rest goes, and
// the source folder stays because it is not empty.
void TestLanJobsWindow::downloadMoveDeletesOnlyWhatArrived()
{
    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    QVERIFY(lanTestWriteFile(share.filePath(QStringLiteral("tv/album/a.ts")), QByteArray(300000, 'a')));
    QVERIFY(lanTestWriteFile(share.filePath(QStringLiteral("tv/album/b.ts")), "theirs"));
    QVERIFY(lanTestWriteFile(share.filePath(QStringLiteral("tv/album/c.ts")), "ccc"));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("album/b.ts")), "mine"));

    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "downloadmove"));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    LanTransferUiController *controller = window->lanTransferUiController();
    LanTransferManager *manager = LanTransferManager::instance();

    // Once this PC has committed a.ts, the peer's a.ts changes.
    bool touched = false;
    QMetaObject::Connection hook = connect(manager, &LanTransferManager::progressUpdated, this,
                                           [&](const TransferProgressState &) {
                                               if (touched || !lanJobsExists(local.filePath(QStringLiteral("album/a.ts"))))
                                                   return;
                                               touched = true;
                                               lanTestWriteFile(share.filePath(QStringLiteral("tv/album/a.ts")),
                                                                QByteArray(300001, 'A'));
                                           });
    QSignalSpy cleaned(controller, &LanTransferUiController::moveCleanupFinished);
    QSignalSpy finished(manager, &LanTransferManager::transferFinished);
    QVERIFY(controller->startReservedEndpointTransfer(
        {FileEndpointId::lan(peer.deviceId, shareId, QStringLiteral("tv/album"))}, FileEndpointId::local(local.path()),
        true, TransferConflictPolicy::Skip));
    QVERIFY(waitSettled(finished, 1));
    disconnect(hook);
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QVERIFY(touched);
    QVERIFY(waitSettled(cleaned, 1));
    QCOMPARE(cleaned.at(0).at(0).toInt(), 1);
    QCOMPARE(cleaned.at(0).at(1).toInt(), 1);

    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("album/b.ts"))), QByteArray("mine"));
    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("album/c.ts"))), QByteArray("ccc"));
    QCOMPARE(lanTestReadFile(local.filePath(QStringLiteral("album/a.ts"))), QByteArray(300000, 'a'));
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("tv/album/b.ts"))), QByteArray("theirs"));
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("tv/album/a.ts"))), QByteArray(300001, 'A'));
    QVERIFY(!lanJobsExists(share.filePath(QStringLiteral("tv/album/c.ts"))));
    QVERIFY(lanJobsExists(share.filePath(QStringLiteral("tv/album"))));
}

void TestLanJobsWindow::reservedTransferSettlesOnce_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message");

    QTest::newRow("success") << QStringLiteral("success") << true << false << QString();
    QTest::newRow("refused by the service") << QStringLiteral("refusal") << false << false
                                            << QStringLiteral("送信先に接続できません。");
    QTest::newRow("enumeration failure") << QStringLiteral("enumeration") << false << false
                                         << QStringLiteral("送信できないパスです");
    QTest::newRow("cancel during enumeration") << QStringLiteral("cancel") << false << true
                                               << QStringLiteral("予約の実行をキャンセルしました。");
}

// A reserved upload through the real queue runner reports its end exactly
// once, however it ends, and the run ends once.
void TestLanJobsWindow::reservedTransferSettlesOnce()
{
    QFETCH(QString, situation);
    QFETCH(bool, success);
    QFETCH(bool, cancelled);
    QFETCH(QString, message);

    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    const QString album = local.filePath(QStringLiteral("album"));
    QVERIFY(lanTestWriteFile(album + QStringLiteral("/a.ts"), "aaa"));
    if (situation == QLatin1String("enumeration")) {
        // A name that is not UTF-8 cannot travel as JSON text.
        QVERIFY(lanTestWriteFile(album + QLatin1Char('/') + NativePath::decode(QByteArray("bad\xff.ts")), "x"));
    }
    LanTestPeerProcess::ServicePeer peer;
    auto window = openWindow();
    QString deviceId = QStringLiteral("not-paired");
    QString shareId = QStringLiteral("s");
    if (situation == QLatin1String("success")) {
        QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "reserved"));
        shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
        QVERIFY(pairThroughMenu(window.get(), peer));
        deviceId = peer.deviceId;
    }
    LanTransferUiController *controller = window->lanTransferUiController();
    ReservationQueueRunner *runner = window->reservationQueueRunner();
    QVERIFY(runner);
    QSignalSpy settled(controller, &LanTransferUiController::reservedTransferSettled);
    QSignalSpy runFinished(runner, &ReservationQueueRunner::finished);

    TransferReservationItem item;
    item.sourcePaths = {album};
    item.sourceEndpointIds = {FileEndpointId::local(album).toString()};
    item.destinationEndpointId = FileEndpointId::lan(deviceId, shareId, QString()).toString();
    runner->start({item}, TransferPostAction::None, window->ruleRepository(), window->reservationStore(), window.get());
    if (situation == QLatin1String("cancel")) {
        QVERIFY(runner->isRunning());
        QVERIFY(controller->isReservedTransferPending());
        runner->cancel();
    }
    QVERIFY(waitSettled(runFinished, 1));
    QVERIFY(waitSettled(settled, 1));
    QCOMPARE(settled.at(0).at(0).toBool(), success);
    QCOMPARE(settled.at(0).at(1).toBool(), cancelled);
    QVERIFY2(settled.at(0).at(2).toString().contains(message), qPrintable(settled.at(0).at(2).toString()));
    QCOMPARE(runFinished.at(0).at(0).toBool(), success);
    // Whatever else arrives (the box, the cancelled enumeration), no
    // second report.
    QTRY_VERIFY(controller->activityText().isEmpty());
    QTRY_VERIFY(!controller->isBusy());
    QCOMPARE(settled.size(), 1);
    QCOMPARE(runFinished.size(), 1);
    if (success)
        QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("album/a.ts"))), QByteArray("aaa"));
}

// A queued run of two uploads with "exit" as its post action: the LAN
// transfers hold theirs back, the run applies it once, at its end.
void TestLanJobsWindow::queuedRunPostActionRunsOnceAtTheEnd()
{
    QTemporaryDir local;
    QTemporaryDir share;
    QVERIFY(local.isValid() && share.isValid());
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("one.ts")), "one"));
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("two.ts")), "two"));
    persistDefaultTransferPostAction(TransferPostAction::ExitApp);
    LanTestPeerProcess::ServicePeer peer;
    QVERIFY(startPeer(peer, {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share.path())}, "postaction"));
    const QString shareId = peer.first("share").value(QStringLiteral("shareId")).toString();
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    ReservationQueueRunner *runner = window->reservationQueueRunner();
    QSignalSpy runFinished(runner, &ReservationQueueRunner::finished);
    QSignalSpy finished(LanTransferManager::instance(), &LanTransferManager::transferFinished);
    for (const QString &name : {QStringLiteral("one.ts"), QStringLiteral("two.ts")}) {
        TransferReservationItem item;
        item.sourcePaths = {local.filePath(name)};
        item.sourceEndpointIds = {FileEndpointId::local(local.filePath(name)).toString()};
        item.destinationEndpointId = FileEndpointId::lan(peer.deviceId, shareId, QString()).toString();
        window->reservationStore()->addItem(item);
    }
    // "実行" of the reservation panel.
    window->onExecuteTransferReservations(TransferPostAction::ExitApp);
    QVERIFY(runner->isRunning());
    QVERIFY(waitSettled(runFinished, 1));
    QVERIFY(runFinished.at(0).at(0).toBool());
    QCOMPARE(finished.size(), 2);
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("one.ts"))), QByteArray("one"));
    QCOMPARE(lanTestReadFile(share.filePath(QStringLiteral("two.ts"))), QByteArray("two"));
    QCOMPARE(m_quits, 1);
}

// Closing the main window while a LAN transfer runs hides it; neither the
// close nor an update exit nor a restart ends the program until it is over.
void TestLanJobsWindow::closingDuringLanTransferHidesTheWindow()
{
    QTemporaryDir local;
    QVERIFY(local.isValid());
    QVERIFY(lanTestWriteFile(local.filePath(QStringLiteral("album/a.ts")), "aaa"));
    LanTestPeerProcess::ServicePeer peer;
    // The peer never answers the offer: the transfer waits for it.
    QVERIFY(startPeer(peer, {QStringLiteral("--answer-offer"), QStringLiteral("none")}, "close"));
    auto window = openWindow();
    QVERIFY(pairThroughMenu(window.get(), peer));
    LanTransferUiController *controller = window->lanTransferUiController();
    QSignalSpy finished(LanTransferManager::instance(), &LanTransferManager::transferFinished);
    controller->enumerateAndSend({local.filePath(QStringLiteral("album"))}, peer.deviceId, QString(), 0);
    QTRY_VERIFY(controller->isTransferBusy());
    QTRY_VERIFY(window->activityLabel()->text() != QStringLiteral("準備完了"));

    QVERIFY(!window->close());
    QVERIFY(!window->isVisible());
    QVERIFY(window->isApplicationBusy());
    QVERIFY(ApplicationBusyTest::isBusy());
    QString reason;
    QVERIFY(!window->prepareToExitForUpdate(&reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(controller->progressWindow());
    QCOMPARE(m_quits, 0);

    controller->cancelCurrent();
    QVERIFY(waitSettled(finished, 1));
    QTRY_VERIFY(!controller->isBusy());
    QVERIFY(!window->isApplicationBusy());
    QCOMPARE(m_quits, 0);
}

static int lanJobsWindowHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanJobsWindow, lanJobsWindowHelper)
#include "tst_lanjobswindow.moc"
