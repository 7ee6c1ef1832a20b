#include "X11Fixture.h"

#include "../lan/LanTestWire.h"

#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PairingManager.h"
#include "lan/service/LanNetworkWorker.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanTransferUiController.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

// A stranger's pairing prompt on a real X server with a window manager: a
// peer on 127.0.0.1 asks the program to pair, and while its prompt is on
// screen the user opens the main window's menu and reaches ツール → LAN接続…
// with real clicks. When the stranger's connection ends the prompt closes
// by itself and the log says so once.
namespace {

constexpr int kX11PairingWaitMs = 30000;

enum X11StrangerEnd { StrangerLeaves, StrangerRefuses };

// A stranger speaking the pairing protocol frame by frame over a plain socket.
class X11PairingStranger
{
public:
    QTcpSocket socket;
    LanTestWire::RawPeer peer{&socket};

    // The program drops a peer that stays silent: the stranger keeps its
    // connection alive as a real peer does, until it leaves.
    X11PairingStranger()
    {
        QObject::connect(&m_heartbeat, &QTimer::timeout, &socket, [this] {
            if (socket.state() == QAbstractSocket::ConnectedState)
                peer.sendPlain(LanProtocol::Heartbeat, QJsonObject{{QStringLiteral("ts"), 0}});
        });
        m_heartbeat.start(2000);
    }

    // Hello, PairRequest and the nonce's reveal: true once the program
    // answered with its challenge, so its prompt is on the way.
    bool askToPair(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(kX11PairingWaitMs))
            return false;
        peer.sendPlain(LanProtocol::Hello,
                       QJsonObject{{QStringLiteral("deviceId"), QStringLiteral("x11-stranger")},
                                   {QStringLiteral("deviceName"), QStringLiteral("stranger")},
                                   {QStringLiteral("appVersion"), QStringLiteral("1.10.0")},
                                   {QStringLiteral("protocolVersion"), int(LanProtocol::ProtocolVersion)},
                                   {QStringLiteral("platform"), QStringLiteral("linux")},
                                   {QStringLiteral("listenPort"), 45820}});
        if (nextType() != LanProtocol::HelloAck)
            return false;
        QByteArray privateKey;
        QByteArray publicKey;
        LanCrypto::x25519Generate(&privateKey, &publicKey);
        const QByteArray nonce = LanCrypto::randomBytes(32);
        peer.sendPlain(LanProtocol::PairRequest,
                       QJsonObject{{QStringLiteral("pub"), QString::fromLatin1(publicKey.toBase64())},
                                   {QStringLiteral("commit"), QString::fromLatin1(LanSessionCrypto::pairCommitment(
                                                                  publicKey, nonce).toBase64())}});
        if (nextType() != LanProtocol::PairResponse)
            return false;
        peer.sendPlain(LanProtocol::PairRequest,
                       QJsonObject{{QStringLiteral("stage"), QStringLiteral("reveal")},
                                   {QStringLiteral("nonce"), QString::fromLatin1(nonce.toBase64())}});
        return true;
    }
    void refuse()
    {
        peer.sendPlain(LanProtocol::PairConfirm, QJsonObject{{QStringLiteral("accepted"), false}});
    }

private:
    QTimer m_heartbeat;
    quint16 nextType()
    {
        if (!peer.waitForFrames(m_seen + 1, kX11PairingWaitMs))
            return 0;
        quint16 type = 0;
        peer.json(m_seen++, &type);
        return type;
    }
    int m_seen = 0;
};

// The sessions of the LAN worker, counted on its own thread.
int x11LanSessionCount()
{
    LanNetworkWorker *worker = LanTransferManager::instance()->workerForTesting();
    if (!worker)
        return 0;
    int count = 0;
    QMetaObject::invokeMethod(
        worker, [worker] { return worker->sessionCount(); }, Qt::BlockingQueuedConnection, &count);
    return count;
}

// The LAN switched on for this process on a free port of 127.0.0.1; true
// once the program listens there (a port taken meanwhile is tried again).
bool x11ListenOnLoopback()
{
    LanTransferManager *manager = LanTransferManager::instance();
    for (int attempt = 0; attempt < 5; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        LanSettings::RuntimeOverrides overrides;
        overrides.port = probe.serverPort();
        overrides.enabled = true;
        overrides.listenAddress = QStringLiteral("127.0.0.1");
        probe.close();
        LanSettings::setRuntimeOverrides(overrides);
        manager->applySettingsAndRestart();
        if (QTest::qWaitFor([&] { return manager->isListening() && manager->listenPort() == overrides.port; },
                            kX11PairingWaitMs / 5))
            return true;
    }
    return false;
}

// The test class sits with the helper types its lambdas capture.
class TestX11PairingPrompt : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Each row is a new stranger from the same address: no pause from
        // the one before.
        PairingManager::instance()->resetPeerPromptPauseForTesting();
        PairingManager::instance()->recordPairSuccess(QStringLiteral("addr:127.0.0.1"));
        LanTransferUiController::setIntroSuppressedForTesting(true);
    }
    void cleanup()
    {
        X11Script::closeEverythingOpen();
        LanTransferManager::instance()->shutdown();
        LanSettings::setRuntimeOverrides({});
    }

    void promptLeavesWindowUsable_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("end");
        QTest::newRow("stranger leaves, ja") << "ja" << int(StrangerLeaves);
        QTest::newRow("stranger refuses, en") << "en" << int(StrangerRefuses);
    }

    void promptLeavesWindowUsable()
    {
        QFETCH(QString, language);
        QFETCH(int, end);
        x11StoreStartSettings(language);
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        QVERIFY(x11ListenOnLoopback());
        LanTransferManager *manager = LanTransferManager::instance();
        LanTransferUiController *ui = window->lanTransferUiController();
        QVERIFY(ui);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch menus;
        QSignalSpy ended(manager, &LanTransferManager::pairingPromptEnded);
        QSignalSpy logLines(ui, &LanTransferUiController::logLine);

        X11PairingStranger stranger;
        QVERIFY(stranger.askToPair(manager->listenPort()));
        QPointer<LanPairingDialog> prompt;
        const QRect screen = QGuiApplication::primaryScreen()->geometry();

        X11Script script;
        script
            .waitUntil(QStringLiteral("the stranger's prompt shown over the main window, title bar on screen"),
                       [&] {
                           prompt = ui->pairingDialog();
                           if (!prompt || !prompt->isVisible() || !prompt->windowHandle()
                               || !prompt->windowHandle()->isExposed())
                               return false;
                           const QRect frame = prompt->frameGeometry();
                           // Centred on the main window, its title bar (above
                           // the client area) inside the screen.
                           const QPoint offCentre = frame.center() - window->frameGeometry().center();
                           return screen.contains(frame.topLeft()) && screen.contains(frame.topRight())
                                  && offCentre.manhattanLength() < 40 && frame.top() < prompt->geometry().top();
                       })
            .waitUntil(QStringLiteral("nothing modal, no menu"), [&] { return x11NothingOpen(x); });
        // ツール → LAN接続… with two clicks, the prompt still open.
        x11ChooseFromMenuBar(script, x, window.get(), QStringLiteral("network.peers"));
        script
            .waitUntil(QStringLiteral("the connect dialog open beside the prompt"),
                       [&] {
                           return qobject_cast<LanConnectDialog *>(QApplication::activeModalWidget())
                                  && x11WindowSettled(QApplication::activeModalWidget()) && prompt
                                  && prompt->isVisible();
                       })
            .then(QStringLiteral("Escape"), [&] { x.tap(X11Driver::Escape); })
            .waitUntil(QStringLiteral("the connect dialog closed, the prompt still open"),
                       [&] { return x11NothingOpen(x) && prompt && prompt->isVisible(); })
            .then(QStringLiteral("the stranger's connection ends"), [&] {
                if (end == StrangerLeaves)
                    stranger.socket.abort();
                else
                    stranger.refuse();
            })
            .waitUntil(QStringLiteral("the prompt closed by itself"),
                       [&] { return (!prompt || !prompt->isVisible()) && !ui->pairingDialog(); });
        QVERIFY2(script.run(kX11PairingWaitMs), qPrintable(script.error()));
        // The menu came up once, mapped on the server while the prompt was open.
        QCOMPARE(menus.shown, 1);
        QCOMPARE(ended.size(), 1);
        const QString closedLine = QCoreApplication::translate(
                                       "LanTransferUiController", "%1 とのペアリング確認を閉じました（接続が終了しました）。")
                                       .arg(QStringLiteral("stranger"));
        QCOMPARE(closedLine.startsWith(QStringLiteral("stranger とのペアリング確認")), language == QLatin1String("ja"));
        int said = 0;
        for (const QList<QVariant> &line : std::as_const(logLines))
            said += line.at(0).toString() == closedLine ? 1 : 0;
        QCOMPARE(said, 1);
        // No notice opened over the window for the stranger's failure.
        QVERIFY(x11NothingOpen(x));

        stranger.socket.abort();
        QTRY_COMPARE_WITH_TIMEOUT(x11LanSessionCount(), 0, kX11PairingWaitMs);
    }
};

} // namespace

PELMORA_TEST_MAIN_ON_X11(TestX11PairingPrompt)
#include "tst_x11pairingprompt.moc"
