#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "collection/CollectionService.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanPeerConnector.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/LanActivityToast.h"
#include "lan/ui/LanConnectDialog.h"
#include "lan/ui/LanPairingDialog.h"
#include "lan/ui/LanReceiveConfirmDialog.h"
#include "lan/ui/LanTransferUiController.h"
#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeController.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeSettings.h"
#include "orchestration/TransferProgressWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Records what the controller asks of the network half.
class LanPromptConnector : public LanPeerConnector
{
public:
    void connectForPair(const QString &host, quint16 port) override { pairs.append({host, port}); }
    void connectForProbe(const QString &, const QString &, quint16) override {}
    void completePairing(const QString &connectionId, bool accepted, bool persistentTrust) override
    {
        completions.append({connectionId, accepted, persistentTrust});
    }
    void respondToOffer(const QString &connectionId, bool accepted, const QString &destinationDir,
                        TransferDuplicatePolicy, bool) override
    {
        offers.append({connectionId, accepted, destinationDir});
    }
    struct Pair
    {
        QString host;
        quint16 port;
    };
    struct Completion
    {
        QString connectionId;
        bool accepted;
        bool persistent;
    };
    struct Offer
    {
        QString connectionId;
        bool accepted;
        QString destination;
    };
    QList<Pair> pairs;
    QList<Completion> completions;
    QList<Offer> offers;
};

struct LanPromptSeen
{
    QString className;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Hands every modal window that comes up to `answer` and records it.
class LanPromptAnswerer : public QObject
{
public:
    explicit LanPromptAnswerer(std::function<void(QWidget *)> answer)
        : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(10);
    }
    QList<LanPromptSeen> seen;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last)
            return;
        m_last = modal;
        LanPromptSeen entry;
        entry.className = QString::fromLatin1(modal->metaObject()->className());
        entry.title = modal->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            entry.text = box->text();
            entry.format = box->textFormat();
        }
        seen.append(entry);
        m_answer(modal);
    }
    std::function<void(QWidget *)> m_answer;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

void lanPromptClick(QWidget *modal, QMessageBox::StandardButton button)
{
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        QAbstractButton *b = box->button(button);
        if (!b)
            b = box->button(QMessageBox::Ok);
        if (b) {
            b->click();
            return;
        }
    }
    if (auto *dialog = qobject_cast<QDialog *>(modal))
        dialog->reject();
}

LanPairingPrompt lanPromptFor(int n)
{
    LanPairingPrompt prompt;
    prompt.connectionId = QStringLiteral("conn-%1").arg(n);
    prompt.deviceId = QStringLiteral("stranger-%1").arg(n);
    prompt.code = QStringLiteral("00000%1").arg(n);
    return prompt;
}

// Pairing prompts on screen.
int lanPromptVisibleDialogs()
{
    int open = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        open += qobject_cast<LanPairingDialog *>(widget) && widget->isVisible() ? 1 : 0;
    return open;
}

void lanPromptSetMarquee(bool enabled)
{
    MarqueeConfig config = MarqueeSettings::load();
    config.enabled = enabled;
    MarqueeSettings::save(config);
}

class TestLanTransferUiPrompts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pairingPromptShowsIdWithoutName();
    void pairingPromptsOneAtATime();
    void pairingPromptLeavesWindowUsable_data();
    void pairingPromptLeavesWindowUsable();
    void pairingPromptEnded_data();
    void pairingPromptEnded();
    void pairingPromptsRefusedOnTeardown_data();
    void pairingPromptsRefusedOnTeardown();
    void pairingFailureNoticesOneAtATime();
    void rePairing_data();
    void rePairing();
    void declinedOfferTouchesNothing();
    void acceptedOfferPresentsReceiverWindow();
    void conflictDecision_data();
    void conflictDecision();
    void collectionNotice_data();
    void collectionNotice();
    void cancelWithoutReservedJobSettlesNothing();
    void introShownOnce();
    void connectDialog_data();
    void connectDialog();
    void securityEventLine();

private:
    std::unique_ptr<QMainWindow> m_main;
    std::unique_ptr<LanTransferUiController> m_controller;
    LanPromptConnector m_connector;
};

} // namespace

void TestLanTransferUiPrompts::init()
{
    lanPromptSetMarquee(false);
    AppSettingsStore::setValue(QStringLiteral("transfer/autoShowProgressLan"), true);
    m_connector = LanPromptConnector();
    LanTransferManager::instance()->setPeerConnector(&m_connector);
    m_main = std::make_unique<QMainWindow>();
    m_main->setObjectName(QStringLiteral("MainWindow"));
    m_main->resize(800, 600);
    m_main->show();
    m_controller = std::make_unique<LanTransferUiController>(m_main.get());
}

void TestLanTransferUiPrompts::cleanup()
{
    m_controller.reset();
    m_main.reset();
    LanTransferManager::instance()->setPeerConnector(nullptr);
    lanPromptSetMarquee(false);
    MarqueeController::instance()->messageManager()->clearPrefix(QStringLiteral("collection"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestLanTransferUiPrompts::pairingPromptShowsIdWithoutName()
{
    LanPairingPrompt prompt;
    prompt.connectionId = QStringLiteral("conn-1");
    prompt.deviceId = QStringLiteral("dev-xyz-1234");
    prompt.code = QStringLiteral("123456");
    prompt.address = QStringLiteral("192.168.1.20");
    emit LanTransferManager::instance()->pairingPrompt(prompt);
    LanPairingDialog *dialog = m_controller->pairingDialog();
    QVERIFY(dialog);
    QString shownName;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        shownName += label->text() + QLatin1Char('\n');
    QVERIFY(shownName.contains(QStringLiteral("dev-xyz-1234")));
    dialog->reject();
    QCOMPARE(m_connector.completions.size(), 1);
    QCOMPARE(m_connector.completions.at(0).connectionId, QStringLiteral("conn-1"));
    QVERIFY(!m_connector.completions.at(0).accepted);
}

// Prompts that arrive while a pairing dialog is open never stack a second
// dialog on it: a few wait their turn, the rest are refused at once.
void TestLanTransferUiPrompts::pairingPromptsOneAtATime()
{
    emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(1));
    QVERIFY(m_controller->pairingDialog());
    // Six more strangers ask while the first dialog is open.
    for (int n = 2; n <= 7; ++n)
        emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(n));
    QCOMPARE(m_controller->waitingPairingPromptCount(), LanTransferUiController::MaxWaitingPairingPrompts);
    QStringList shown;
    while (LanPairingDialog *dialog = m_controller->pairingDialog()) {
        QCOMPARE(lanPromptVisibleDialogs(), 1);
        shown << m_controller->pairingDialogConnectionId();
        dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCOMPARE(lanPromptVisibleDialogs(), 0);
    // The first and the three that waited were shown, one after the other.
    QCOMPARE(shown, (QStringList{QStringLiteral("conn-1"), QStringLiteral("conn-2"), QStringLiteral("conn-3"),
                                 QStringLiteral("conn-4")}));
    QStringList answered;
    for (const LanPromptConnector::Completion &completion : m_connector.completions) {
        QVERIFY(!completion.accepted);
        answered << completion.connectionId;
    }
    // Every prompt got its answer: the three beyond the waiting room at once.
    QCOMPARE(answered, (QStringList{QStringLiteral("conn-5"), QStringLiteral("conn-6"), QStringLiteral("conn-7"),
                                    QStringLiteral("conn-1"), QStringLiteral("conn-2"), QStringLiteral("conn-3"),
                                    QStringLiteral("conn-4")}));
}

// The prompt is a window over the main window that leaves it usable: no
// modal window, a click in the main window lands. Its answer goes once,
// Escape refuses, and accepting sends the trust choice.
void TestLanTransferUiPrompts::pairingPromptLeavesWindowUsable_data()
{
    QTest::addColumn<QString>("answer"); // escape, allow, close
    QTest::addColumn<bool>("accepted");
    QTest::newRow("Escape refuses") << QStringLiteral("escape") << false;
    QTest::newRow("allow accepts") << QStringLiteral("allow") << true;
    QTest::newRow("closing the window refuses") << QStringLiteral("close") << false;
}

void TestLanTransferUiPrompts::pairingPromptLeavesWindowUsable()
{
    QFETCH(QString, answer);
    QFETCH(bool, accepted);
    auto *button = new QPushButton(QStringLiteral("main"), m_main.get());
    m_main->setCentralWidget(button);
    QSignalSpy clicked(button, &QPushButton::clicked);
    emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(1));
    QPointer<LanPairingDialog> dialog = m_controller->pairingDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    QCOMPARE(dialog->parentWidget(), m_main.get());
    QVERIFY(dialog->isWindow());
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());
    // A click the way the window system delivers it: a modal window would
    // swallow it.
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    QTest::mouseClick(m_main->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(m_main.get(), button->rect().center()));
    QTRY_COMPARE(clicked.size(), 1);
    QVERIFY(dialog->isVisible());
    QVERIFY(m_connector.completions.isEmpty());

    dialog->trustCheck()->setChecked(false);
    if (answer == QLatin1String("escape")) {
        QTest::keyClick(dialog.data(), Qt::Key_Escape);
    } else if (answer == QLatin1String("allow")) {
        const auto buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *candidate : buttons) {
            if (candidate->text() == QStringLiteral("許可"))
                candidate->click();
        }
    } else {
        QVERIFY(dialog->close());
    }
    QVERIFY(!m_controller->pairingDialog());
    QCOMPARE(m_connector.completions.size(), 1);
    QCOMPARE(m_connector.completions.at(0).connectionId, QStringLiteral("conn-1"));
    QCOMPARE(m_connector.completions.at(0).accepted, accepted);
    QVERIFY(!m_connector.completions.at(0).persistent);
    // The same window closed again, or its connection's end after the
    // answer, sends and says nothing more.
    QSignalSpy logged(m_controller.get(), &LanTransferUiController::logLine);
    if (dialog)
        dialog->reject();
    emit LanTransferManager::instance()->pairingPromptEnded(QStringLiteral("conn-1"));
    QCOMPARE(m_connector.completions.size(), 1);
    QCOMPARE(logged.size(), 0);
    QTRY_VERIFY(!dialog);
}

// Prompt 1 is open and prompt 2 waits; then the connections named end (and
// with `answerFirst` the user refused prompt 1 before that).
void TestLanTransferUiPrompts::pairingPromptEnded_data()
{
    QTest::addColumn<QStringList>("ends");
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<QString>("openAfter");
    QTest::addColumn<int>("waitingAfter");
    QTest::addColumn<int>("linesSaid");
    QTest::addColumn<QStringList>("answered");
    QTest::newRow("the open prompt closes and says so once")
        << QStringList{QStringLiteral("conn-1"), QStringLiteral("conn-1")} << false << QStringLiteral("conn-2") << 0
        << 1 << QStringList();
    QTest::newRow("a waiting prompt is dropped without a word")
        << QStringList{QStringLiteral("conn-2")} << false << QStringLiteral("conn-1") << 0 << 0 << QStringList();
    QTest::newRow("both end: one line, nothing left open")
        << QStringList{QStringLiteral("conn-2"), QStringLiteral("conn-1")} << false << QString() << 0 << 1
        << QStringList();
    QTest::newRow("another connection changes nothing")
        << QStringList{QStringLiteral("conn-9")} << false << QStringLiteral("conn-1") << 1 << 0 << QStringList();
    QTest::newRow("an answered prompt's end says nothing")
        << QStringList{QStringLiteral("conn-1")} << true << QStringLiteral("conn-2") << 0 << 0
        << QStringList{QStringLiteral("conn-1")};
}

void TestLanTransferUiPrompts::pairingPromptEnded()
{
    QFETCH(QStringList, ends);
    QFETCH(bool, answerFirst);
    QFETCH(QString, openAfter);
    QFETCH(int, waitingAfter);
    QFETCH(int, linesSaid);
    QFETCH(QStringList, answered);
    QSignalSpy logged(m_controller.get(), &LanTransferUiController::logLine);
    LanPairingPrompt first = lanPromptFor(1);
    first.deviceName = QStringLiteral("居間\nPC");
    emit LanTransferManager::instance()->pairingPrompt(first);
    emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(2));
    const QPointer<LanPairingDialog> firstDialog = m_controller->pairingDialog();
    QVERIFY(firstDialog);
    if (answerFirst)
        firstDialog->reject();
    for (const QString &connectionId : ends)
        emit LanTransferManager::instance()->pairingPromptEnded(connectionId);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(m_controller->pairingDialogConnectionId(), openAfter);
    QCOMPARE(bool(m_controller->pairingDialog()), !openAfter.isEmpty());
    QCOMPARE(lanPromptVisibleDialogs(), openAfter.isEmpty() ? 0 : 1);
    QCOMPARE(m_controller->waitingPairingPromptCount(), waitingAfter);
    QCOMPARE(logged.size(), linesSaid);
    if (linesSaid > 0) {
        // The peer's name as plain text on one line.
        QCOMPARE(logged.at(0).at(0).toString(),
                 QStringLiteral("居間PC とのペアリング確認を閉じました（接続が終了しました）。"));
    }
    QStringList sent;
    for (const LanPromptConnector::Completion &completion : m_connector.completions)
        sent << completion.connectionId;
    QCOMPARE(sent, answered);
}

// The controller going away (the main window closing) with a prompt open
// and one waiting refuses both, once each, and leaves no window behind, in
// whichever order the window and the controller go.
void TestLanTransferUiPrompts::pairingPromptsRefusedOnTeardown_data()
{
    QTest::addColumn<bool>("windowFirst");
    QTest::newRow("controller first") << false;
    QTest::newRow("main window first") << true;
}

void TestLanTransferUiPrompts::pairingPromptsRefusedOnTeardown()
{
    QFETCH(bool, windowFirst);
    emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(1));
    emit LanTransferManager::instance()->pairingPrompt(lanPromptFor(2));
    const QPointer<LanPairingDialog> dialog = m_controller->pairingDialog();
    QVERIFY(dialog);
    if (windowFirst) {
        m_main.reset();
        QVERIFY(!dialog);
    }
    m_controller.reset();
    m_main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    QCOMPARE(lanPromptVisibleDialogs(), 0);
    QStringList sent;
    for (const LanPromptConnector::Completion &completion : m_connector.completions) {
        QVERIFY(!completion.accepted);
        sent << completion.connectionId;
    }
    sent.sort();
    QCOMPARE(sent, (QStringList{QStringLiteral("conn-1"), QStringLiteral("conn-2")}));
}

// Failed pairings of strangers come as fast as they like: while one notice
// is open the others only reach the log.
void TestLanTransferUiPrompts::pairingFailureNoticesOneAtATime()
{
    QSignalSpy logged(m_controller.get(), &LanTransferUiController::logLine);
    bool sentMore = false;
    LanPromptAnswerer answerer([&](QWidget *modal) {
        if (!sentMore) {
            sentMore = true;
            for (int n = 0; n < 5; ++n)
                emit LanTransferManager::instance()->pairingFinished(false, QStringLiteral("ペアリングが完了する前に接続が切れました。"),
                                                                     LanPeerInfo());
        }
        lanPromptClick(modal, QMessageBox::Ok);
    });
    emit LanTransferManager::instance()->pairingFinished(false, QStringLiteral("ペアリングが拒否されました。"), LanPeerInfo());
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).text, QStringLiteral("ペアリングが拒否されました。"));
    QCOMPARE(logged.size(), 6);
    // Once it is closed the next one shows again.
    emit LanTransferManager::instance()->pairingFinished(false, QStringLiteral("ペアリングが拒否されました。"), LanPeerInfo());
    QCOMPARE(answerer.seen.size(), 2);
}

void TestLanTransferUiPrompts::rePairing_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("expectMismatchText");
    QTest::addColumn<int>("expectPairPort");
    QTest::addColumn<bool>("expectConnectDialog");

    QTest::newRow("secret mismatch, accepted") << QStringLiteral("secret_mismatch") << true
                                               << QStringLiteral("192.168.1.20") << 45900 << true << 45900 << false;
    QTest::newRow("unknown peer, port 0 pairs on 45820") << QStringLiteral("unknown_peer") << true
                                                         << QStringLiteral("192.168.1.20") << 0 << false << 45820
                                                         << false;
    QTest::newRow("empty reason uses the other text") << QString() << false << QStringLiteral("192.168.1.20") << 0
                                                      << false << -1 << false;
    QTest::newRow("blank address opens the connect dialog") << QStringLiteral("secret_mismatch") << true
                                                            << QStringLiteral("  ") << 0 << true << -1 << true;
}

// The re-pairing question: its text by reason, the peer's name as plain
// text, and what Yes does.
void TestLanTransferUiPrompts::rePairing()
{
    QFETCH(QString, reason);
    QFETCH(bool, accept);
    QFETCH(QString, address);
    QFETCH(int, port);
    QFETCH(bool, expectMismatchText);
    QFETCH(int, expectPairPort);
    QFETCH(bool, expectConnectDialog);

    LanPromptAnswerer answerer([&](QWidget *modal) {
        lanPromptClick(modal, accept ? QMessageBox::Yes : QMessageBox::No);
    });
    const QString name = QStringLiteral("<b>書斎</b>PC");
    emit LanTransferManager::instance()->rePairingNeeded(QStringLiteral("dev-9"), name, address, quint16(port),
                                                         reason);
    QVERIFY(!answerer.seen.isEmpty());
    const LanPromptSeen box = answerer.seen.at(0);
    QCOMPARE(box.title, QStringLiteral("再ペアリング"));
    QCOMPARE(box.format, Qt::PlainText);
    QVERIFY(box.text.startsWith(name + QStringLiteral("との信頼情報が一致していません。")));
    QCOMPARE(box.text.contains(QStringLiteral("双方にペアリング情報が残っていますが")), expectMismatchText);
    if (expectPairPort >= 0) {
        QCOMPARE(m_connector.pairs.size(), 1);
        QCOMPARE(m_connector.pairs.at(0).host, address.trimmed());
        QCOMPARE(int(m_connector.pairs.at(0).port), expectPairPort);
    } else {
        QVERIFY(m_connector.pairs.isEmpty());
    }
    QCOMPARE(answerer.seen.size() > 1 && answerer.seen.at(1).className == QLatin1String("LanConnectDialog"),
             expectConnectDialog);
}

void TestLanTransferUiPrompts::declinedOfferTouchesNothing()
{
    LanSettings::setLastReceiveDirectory(QStringLiteral("/srv/前回"));
    LanPromptAnswerer answerer([](QWidget *modal) { lanPromptClick(modal, QMessageBox::No); });
    QSignalSpy activity(m_controller.get(), &LanTransferUiController::activityChanged);
    LanIncomingOffer offer;
    offer.connectionId = QStringLiteral("conn-2");
    offer.peerDeviceName = QStringLiteral("居間PC");
    offer.itemCount = 2;
    offer.fileCount = 2;
    offer.totalBytes = 1000;
    offer.names = {QStringLiteral("a.ts"), QStringLiteral("b.ts")};
    emit LanTransferManager::instance()->incomingOffer(offer);
    QCOMPARE(m_connector.offers.size(), 1);
    QVERIFY(!m_connector.offers.at(0).accepted);
    QCOMPARE(LanSettings::lastReceiveDirectory(), QStringLiteral("/srv/前回"));
    QVERIFY(!m_controller->progressWindow());
    QCOMPARE(activity.count(), 0);
    QVERIFY(m_controller->activityText().isEmpty());
}

void TestLanTransferUiPrompts::acceptedOfferPresentsReceiverWindow()
{
    QTemporaryDir destination;
    LanPromptAnswerer answerer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<LanReceiveConfirmDialog *>(modal)) {
            dialog->destinationEdit()->setText(destination.path());
            dialog->accept();
        }
    });
    LanIncomingOffer offer;
    offer.connectionId = QStringLiteral("conn-3");
    offer.peerDeviceName = QStringLiteral("居間PC");
    offer.itemCount = 1;
    offer.fileCount = 3;
    offer.totalBytes = 3000;
    offer.names = {QStringLiteral("録画")};
    emit LanTransferManager::instance()->incomingOffer(offer);
    QCOMPARE(m_connector.offers.size(), 1);
    QVERIFY(m_connector.offers.at(0).accepted);
    QCOMPARE(m_connector.offers.at(0).destination, destination.path());
    QCOMPARE(LanSettings::lastReceiveDirectory(), destination.path());
    QCOMPARE(m_controller->currentRole(), TransferWindowRole::Receiver);
    QCOMPARE(m_controller->remoteJobKey(), QStringLiteral("conn-3"));
    TransferProgressWindow *window = m_controller->progressWindow();
    QVERIFY(window && window->isVisible() && window->isRunning());
    QCOMPARE(window->participantRole(), TransferWindowRole::Receiver);
    QCOMPARE(m_controller->activityText(), QStringLiteral("受信中"));
}

void TestLanTransferUiPrompts::conflictDecision_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("expectTitle");
    QTest::newRow("yes overwrites") << int(QMessageBox::Yes) << QStringLiteral("同名ファイル");
    QTest::newRow("no skips") << int(QMessageBox::No) << QStringLiteral("同名ファイル");
    QTest::newRow("cancel cancels") << int(QMessageBox::Cancel) << QStringLiteral("同名ファイル");
}

void TestLanTransferUiPrompts::conflictDecision()
{
    QFETCH(int, button);
    QFETCH(QString, expectTitle);
    LanPromptAnswerer answerer([&](QWidget *modal) { lanPromptClick(modal, QMessageBox::StandardButton(button)); });
    emit LanTransferManager::instance()->conflictAskNeeded(QStringLiteral("conn-4"), QStringLiteral("ドラマ/第1話.ts"),
                                                           QStringLiteral("/srv/受信/ドラマ/第1話.ts"));
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, expectTitle);
    QVERIFY(answerer.seen.at(0).text.contains(QStringLiteral("ドラマ/第1話.ts")));
}

void TestLanTransferUiPrompts::collectionNotice_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("board");
    QTest::addColumn<int>("expectType");
    QTest::newRow("error wins over done, board") << QStringLiteral("差分回収 完了（失敗あり）") << true
                                                << int(MarqueeMessageType::Error);
    QTest::newRow("done, board") << QStringLiteral("差分回収 完了") << true << int(MarqueeMessageType::Success);
    QTest::newRow("neither, board") << QStringLiteral("差分回収 開始") << true << int(MarqueeMessageType::Info);
    QTest::newRow("error, toast") << QStringLiteral("差分回収 エラー") << false << -1;
    QTest::newRow("done, toast") << QStringLiteral("差分回収 完了") << false << -1;
}

void TestLanTransferUiPrompts::collectionNotice()
{
    QFETCH(QString, title);
    QFETCH(bool, board);
    QFETCH(int, expectType);
    if (board) {
        lanPromptSetMarquee(true);
        m_main->setWindowState(Qt::WindowMinimized);
    }
    emit CollectionService::instance()->backgroundNotice(title, QStringLiteral("3 件"));
    MarqueeMessageManager *manager = MarqueeController::instance()->messageManager();
    if (board) {
        QVERIFY(manager->hasKey(QStringLiteral("collection.notice")));
        QCOMPARE(int(manager->current().type), expectType);
        QVERIFY(!m_controller->collectionToast());
    } else {
        QVERIFY(!manager->hasKey(QStringLiteral("collection.notice")));
        QVERIFY(m_controller->collectionToast() && m_controller->collectionToast()->isVisible());
        QCOMPARE(m_controller->collectionToast()->titleText(), title);
    }
}

void TestLanTransferUiPrompts::cancelWithoutReservedJobSettlesNothing()
{
    QSignalSpy settled(m_controller.get(), &LanTransferUiController::reservedTransferSettled);
    const int before = CollectionService::instance()->cancelCountForTesting();
    m_controller->cancelCurrent();
    QCOMPARE(settled.count(), 0);
    QCOMPARE(CollectionService::instance()->cancelCountForTesting(), before + 1);
}

void TestLanTransferUiPrompts::introShownOnce()
{
    LanTransferUiController::setIntroSuppressedForTesting(false);
    const auto suppressAgain = qScopeGuard([] { LanTransferUiController::setIntroSuppressedForTesting(true); });
    LanSettings::setIntroShown(false);
    LanPromptAnswerer answerer([](QWidget *modal) {
        // Closed with the window's close button: counts as shown all the same.
        modal->close();
    });
    m_controller->showIntroIfNeeded();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.at(0).title, QStringLiteral("LAN転送"));
    // A Linux user is told the system firewall and the ports to open.
    const QString intro = answerer.seen.at(0).text;
    QVERIFY2(intro.contains(QStringLiteral("システムのファイアウォール")), qPrintable(intro));
    QVERIFY2(intro.contains(QStringLiteral("TCP/UDP %1").arg(LanSettings::port())), qPrintable(intro));
    QVERIFY2(!intro.contains(QStringLiteral("Windows")), qPrintable(intro));
    QVERIFY(LanSettings::introShown());
    m_controller->showIntroIfNeeded();
    QTest::qWait(30);
    QCOMPARE(answerer.seen.size(), 1);
}

void TestLanTransferUiPrompts::connectDialog_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("expectText");
    QTest::addColumn<bool>("expectPair");
    QTest::newRow("empty host while disabled") << QString() << false << QStringLiteral("IPアドレスを入力してください。")
                                               << false;
    QTest::newRow("host while disabled")
        << QStringLiteral("192.168.1.30") << false
        << QStringLiteral("LAN転送が無効です。設定 → ネットワーク で有効にしてください。\nシステムのファイアウォールで Pelmora "
                          "の受信 (TCP/UDP %1) を許可する必要があります。")
               .arg(LanSettings::port())
        << false;
    QTest::newRow("host while enabled pairs") << QStringLiteral("192.168.1.30") << true << QString() << true;
}

void TestLanTransferUiPrompts::connectDialog()
{
    QFETCH(QString, host);
    QFETCH(bool, enabled);
    QFETCH(QString, expectText);
    QFETCH(bool, expectPair);
    LanSettings::setEnabled(enabled);
    LanPromptAnswerer answerer([&](QWidget *modal) {
        if (auto *dialog = qobject_cast<LanConnectDialog *>(modal)) {
            dialog->setHost(host);
            dialog->setPort(45821);
            dialog->accept();
            return;
        }
        lanPromptClick(modal, QMessageBox::Ok);
    });
    m_controller->openConnectDialog();
    if (expectText.isEmpty()) {
        QCOMPARE(answerer.seen.size(), 1);
    } else {
        QCOMPARE(answerer.seen.size(), 2);
        QCOMPARE(answerer.seen.at(1).title, QStringLiteral("LAN接続"));
        QCOMPARE(answerer.seen.at(1).text, expectText);
    }
    QCOMPARE(m_connector.pairs.size(), expectPair ? 1 : 0);
    if (expectPair)
        QCOMPARE(int(m_connector.pairs.at(0).port), 45821);
    LanSettings::setEnabled(false);
}

void TestLanTransferUiPrompts::securityEventLine()
{
    QSignalSpy log(m_controller.get(), &LanTransferUiController::logLine);
    emit LanTransferManager::instance()->securityEvent(QStringLiteral("auth_failed"), QStringLiteral("host=10.0.0.5"));
    emit LanTransferManager::instance()->securityEvent(QStringLiteral("replay"), QString());
    QCOMPARE(log.count(), 2);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("auth_failed host=10.0.0.5"));
    QCOMPARE(log.at(1).at(0).toString(), QStringLiteral("replay"));
}

PELMORA_TEST_MAIN(TestLanTransferUiPrompts)
#include "tst_lantransferuiprompts.moc"
