#include "TestSupport.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"
#include "LanTestTree.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "lan/ui/RemoteFolderPickerDialog.h"
#include "panels/FilePanel.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUuid>

#include <memory>

namespace {

constexpr int kLanBrowseReopenWait = 20000;

// Every availability the peer passes through, as the manager announces it.
struct LanBrowseReopenAvailabilityLog
{
    QList<LanPeerAvailability> seen;
    QMetaObject::Connection connection;

    LanBrowseReopenAvailabilityLog(const QString &deviceId)
    {
        connection = QObject::connect(LanTransferManager::instance(), &LanTransferManager::peersChanged,
                                      LanTransferManager::instance(), [this, deviceId] {
                                          seen << PeerRegistry::instance()->peer(deviceId).availability;
                                      });
    }
    ~LanBrowseReopenAvailabilityLog() { QObject::disconnect(connection); }
    bool sawFailure() const
    {
        return seen.contains(LanPeerAvailability::ProbeFailed);
    }
};

QStringList lanBrowseReopenNames(const QList<RemoteFileEntry> &entries)
{
    QStringList names;
    for (const RemoteFileEntry &entry : entries)
        names << entry.name;
    names.sort();
    return names;
}

RemoteFileModel *lanBrowseReopenModel(FilePanel &panel)
{
    return panel.findChild<RemoteFileModel *>();
}

bool lanBrowseReopenPickerShowsShares(const RemoteFolderPickerDialog &dialog)
{
    return dialog.statusLabel()->text()
           == QCoreApplication::translate("RemoteFolderPickerDialog", "共有フォルダを選んでください");
}

} // namespace

// Closing a peer's browse session and opening it again at once: the closed
// session's end is no loss of the new one.
class TestLanBrowseReopen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void closeThenReopenAtOnce_data();
    void closeThenReopenAtOnce();
    void panelReentersPeer();
    void pickerReentersPeer();

private:
    // Opens the session for `holder` and waits until the peer is ready.
    bool openAndWait(QObject *holder);

    QTemporaryDir m_root;
    std::unique_ptr<LanTestPeerProcess::ServicePeer> m_peer;
    QString m_shareId;
};

void TestLanBrowseReopen::initTestCase()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lanbrowsereopen"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->load();
    LanSecretStore::clearSessionSecrets();
    QVERIFY(m_root.isValid());
    const QString share = m_root.filePath(QStringLiteral("share"));
    QVERIFY(lanTestWriteFile(share + QStringLiteral("/a.ts"), QByteArray("a")));
    QVERIFY(lanTestWriteFile(share + QStringLiteral("/b.ts"), QByteArray("bb")));
    QVERIFY(QDir().mkpath(share + QStringLiteral("/Shows")));

    m_peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
    QVERIFY(m_peer->start(QStringLiteral("tst_lanbrowsereopen"),
                          PelmoraTest::sandboxRoot() + QStringLiteral("/lanbrowsereopen-peer"),
                          {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(share)}));
    m_shareId = m_peer->first("share").value(QStringLiteral("shareId")).toString();
    QVERIFY(!m_shareId.isEmpty());

    lanTestUseLoopback();
    LanTransferManager *manager = LanTransferManager::instance();
    manager->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isListening(), kLanBrowseReopenWait);
    QSignalSpy prompts(manager, &LanTransferManager::pairingPrompt);
    QSignalSpy paired(manager, &LanTransferManager::pairingFinished);
    manager->connectAndPair(QStringLiteral("127.0.0.1"), m_peer->port);
    QTRY_VERIFY_WITH_TIMEOUT(prompts.size() == 1, kLanBrowseReopenWait);
    manager->completePairing(prompts.at(0).at(0).value<LanPairingPrompt>().connectionId, true, true);
    QTRY_VERIFY_WITH_TIMEOUT(paired.size() == 1, kLanBrowseReopenWait);
    QVERIFY2(paired.at(0).at(0).toBool(), qPrintable(paired.at(0).at(1).toString()));
}

void TestLanBrowseReopen::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
    m_peer.reset();
}

void TestLanBrowseReopen::init()
{
    // Every case starts with nobody holding the peer.
    QCOMPARE(LanTransferManager::instance()->browseHolderCount(m_peer->deviceId), 0);
}

bool TestLanBrowseReopen::openAndWait(QObject *holder)
{
    LanTransferManager *manager = LanTransferManager::instance();
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(m_peer->deviceId, holder);
    return QTest::qWaitFor([&ready] { return !ready.isEmpty(); }, kLanBrowseReopenWait)
           && PeerRegistry::instance()->peer(m_peer->deviceId).availability == LanPeerAvailability::Ready;
}

void TestLanBrowseReopen::closeThenReopenAtOnce_data()
{
    QTest::addColumn<bool>("sameHolder");
    QTest::addColumn<int>("rounds");
    QTest::newRow("same holder again") << true << 1;
    QTest::newRow("another holder") << false << 1;
    QTest::newRow("several times in a row") << false << 3;
}

// The last holder lets go and someone opens the peer again before the old
// session's end is through: no disconnect is reported, the peer never shows
// as failed and stays online, and a listing on the new session works.
void TestLanBrowseReopen::closeThenReopenAtOnce()
{
    QFETCH(bool, sameHolder);
    QFETCH(int, rounds);
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = m_peer->deviceId;
    QObject first;
    QObject second;
    QVERIFY(openAndWait(&first));

    QObject *current = &first;
    for (int round = 0; round < rounds; ++round) {
        QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
        QSignalSpy ready(manager, &LanTransferManager::browseReady);
        LanBrowseReopenAvailabilityLog availability(device);
        QObject *next = sameHolder ? current : (current == &first ? &second : &first);
        manager->closeBrowseSession(device, current);
        QCOMPARE(manager->browseHolderCount(device), 0);
        manager->openBrowseSession(device, next);
        current = next;

        // The worker handles the close before the new open, so any report of
        // the old session's end arrives before the new session's readiness.
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty() || !disconnected.isEmpty(), kLanBrowseReopenWait);
        QVERIFY2(disconnected.isEmpty(),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(disconnected.value(0).value(1).toString())));
        QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), kLanBrowseReopenWait);
        QCOMPARE(ready.at(0).at(0).toString(), device);
        QVERIFY(!availability.sawFailure());
        QCOMPARE(PeerRegistry::instance()->peer(device).availability, LanPeerAvailability::Ready);

        // The new session lists the share.
        QSignalSpy listed(manager, &LanTransferManager::directoryListReceived);
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        manager->requestDirectoryList(device, requestId, m_shareId, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), kLanBrowseReopenWait);
        const auto result = listed.at(0).at(0).value<LanDirectoryListResult>();
        QCOMPARE(result.requestId, requestId);
        QVERIFY2(result.ok, qPrintable(result.errorMessage));
        QCOMPARE(lanBrowseReopenNames(result.entries),
                 (QStringList{QStringLiteral("Shows"), QStringLiteral("a.ts"), QStringLiteral("b.ts")}));
        QVERIFY(disconnected.isEmpty());
        QVERIFY(!availability.sawFailure());
    }
    manager->closeBrowseSession(device, current);
}

// A panel that leaves the peer and enters it again at once never shows a
// failure and lists the share again.
void TestLanBrowseReopen::panelReentersPeer()
{
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = m_peer->deviceId;
    FilePanel panel;
    panel.openLanPeer(device);
    QTRY_VERIFY_WITH_TIMEOUT(lanBrowseReopenModel(panel)->status() == RemoteFileModel::Ready, kLanBrowseReopenWait);

    QList<int> statusesOnDisconnect;
    QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
    const QMetaObject::Connection watch = connect(manager, &LanTransferManager::browseDisconnected, &panel, [&] {
        statusesOnDisconnect << lanBrowseReopenModel(panel)->status();
    });
    LanBrowseReopenAvailabilityLog availability(device);
    panel.navigateToPc();
    QVERIFY(!panel.isRemoteMode());
    panel.openLanPeer(device);
    QVERIFY(panel.isRemoteMode());
    QTRY_VERIFY_WITH_TIMEOUT(lanBrowseReopenModel(panel)->status() == RemoteFileModel::Ready || !disconnected.isEmpty(),
                             kLanBrowseReopenWait);
    QVERIFY2(disconnected.isEmpty(), qPrintable(disconnected.value(0).value(1).toString()));
    QVERIFY(statusesOnDisconnect.isEmpty());
    QVERIFY(!availability.sawFailure());
    QCOMPARE(lanBrowseReopenModel(panel)->rowCount(), 1); // the share list
    QCOMPARE(PeerRegistry::instance()->peer(device).availability, LanPeerAvailability::Ready);
    disconnect(watch);
    panel.navigateToPc();
}

// A picker closed and another opened on the same peer at once loads the
// shares without a failure in between.
void TestLanBrowseReopen::pickerReentersPeer()
{
    LanTransferManager *manager = LanTransferManager::instance();
    const QString device = m_peer->deviceId;
    auto first = std::make_unique<RemoteFolderPickerDialog>(device, QString(), QString(), true,
                                                            RemoteFolderPickerPurpose::TransferDestination);
    first->show();
    QTRY_VERIFY2_WITH_TIMEOUT(lanBrowseReopenPickerShowsShares(*first), qPrintable(first->statusLabel()->text()),
                              kLanBrowseReopenWait);

    QSignalSpy disconnected(manager, &LanTransferManager::browseDisconnected);
    LanBrowseReopenAvailabilityLog availability(device);
    first->reject();
    first.reset();
    RemoteFolderPickerDialog second(device, QString(), QString(), true, RemoteFolderPickerPurpose::TransferDestination);
    QStringList failureTexts;
    connect(manager, &LanTransferManager::browseDisconnected, &second,
            [&] { failureTexts << second.statusLabel()->text(); });
    second.show();
    QTRY_VERIFY2_WITH_TIMEOUT(lanBrowseReopenPickerShowsShares(second) || !disconnected.isEmpty(),
                              qPrintable(second.statusLabel()->text()), kLanBrowseReopenWait);
    QVERIFY2(disconnected.isEmpty(), qPrintable(failureTexts.join(QLatin1Char('|'))));
    QVERIFY(!availability.sawFailure());
    QCOMPARE(second.tree()->topLevelItemCount(), 1);
    QCOMPARE(PeerRegistry::instance()->peer(device).availability, LanPeerAvailability::Ready);
    second.reject();
}

static int lanBrowseReopenHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestLanBrowseReopen, lanBrowseReopenHelper)
#include "tst_lanbrowsereopen.moc"
