#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "../distribution/DistributionTestRules.h"

#include "app/AppSettingsStore.h"
#include "distribution/SortDistributionEngine.h"
#include "lan/protocol/LanConnection.h"
#include "lan/protocol/LanDeviceInfo.h"
#include "lan/protocol/LanProtocol.h"
#include "lan/protocol/LanSecretStore.h"
#include "lan/protocol/LanSessionCrypto.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_endpointSortDir = 0;

QByteArray endpointSortBytes(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 311);
    return bytes;
}

SortRuleSet endpointSortRuleSet()
{
    SortRuleSetCondition drama = DistributionTest::keywordPattern(QStringLiteral("drama"), QStringLiteral("Dramas"));
    drama.id = QStringLiteral("c-drama");
    SortRuleSetCondition news = DistributionTest::keywordPattern(QStringLiteral("news"), QStringLiteral("News"));
    news.id = QStringLiteral("c-news");
    // As the job gets it: through the rule file's form.
    return SortRuleSet::fromJson(DistributionTest::ruleSet(QStringLiteral("TV"), {drama, news}).toJson());
}

// Where the rule puts a file of that name below the destination folder.
QString endpointSortPlanned(const QString &name)
{
    SortInputEntry entry;
    entry.name = name;
    entry.path = name;
    const DistributionRelativePlan plan =
        SortDistributionEngine::planFromEntries({entry}, {endpointSortRuleSet()}, nullptr, nullptr);
    return plan.tasks.isEmpty() ? QString() : plan.tasks.first().relativeDestination;
}

// The files a move keeps at their source under the row's twist: the one
// whose destination exists, or the one changed before it was sent.
QStringList endpointSortKept(const QString &twist)
{
    if (twist == QLatin1String("existing"))
        return {QStringLiteral("news_01.ts")};
    if (twist == QLatin1String("changed"))
        return {QStringLiteral("drama_01.ts")};
    return {};
}

TransferReservationItem endpointSortItem(const QList<FileEndpointId> &sources, const FileEndpointId &destination,
                                         bool move)
{
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.applySortRules = true;
    item.sourceEndpointIds = encodeEndpointList(sources);
    item.destinationEndpointId = destination.toString();
    if (destination.isLocal())
        item.destinationDir = destination.path;
    item.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    item.conflictPolicy = TransferConflictPolicy::Skip;
    item.recoveredRuleSets = QJsonArray{endpointSortRuleSet().toJson()};
    return item;
}

struct EndpointSortRun
{
    bool finished = false;
    bool success = false;
    bool cancelled = false;
    QString message;
};

// A scripted host: it greets, proves the shared secret and keys the link
// like a paired PC, answers every enumeration with the entries it was given
// and refuses everything else; every request it receives is kept.
class EndpointSortRawHost : public QObject
{
public:
    QString deviceId = QStringLiteral("raw-peer-0001");
    QByteArray secret = QByteArray(32, 'k');
    QJsonArray entries;
    QList<QJsonObject> requests;
    QTcpServer server;

    bool listen()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                attach(new LanConnection(socket, LanConnection::Incoming));
        });
        return server.listen(QHostAddress::LocalHost, 0);
    }

private:
    struct Link
    {
        QByteArray clientNonce;
        QByteArray serverNonce;
        bool keyed = false;
    };

    void attach(LanConnection *connection)
    {
        connection->setParent(this);
        auto link = std::make_shared<Link>();
        connect(connection, &LanConnection::jsonReceived, this,
                [this, connection, link](LanProtocol::MessageType type, const QJsonObject &body) {
                    onMessage(connection, link.get(), type, body);
                });
    }

    void onMessage(LanConnection *connection, Link *link, LanProtocol::MessageType type, const QJsonObject &body)
    {
        switch (type) {
        case LanProtocol::Hello: {
            LanDeviceInfo info;
            info.deviceId = deviceId;
            info.deviceName = QStringLiteral("Raw");
            info.appVersion = QStringLiteral("1.10.0");
            info.protocolVersion = quint16(LanProtocol::ProtocolVersion);
            info.platform = QStringLiteral("linux");
            info.listenPort = server.serverPort();
            connection->sendJson(LanProtocol::HelloAck, info.toJson());
            return;
        }
        case LanProtocol::AuthRequest:
            link->clientNonce = QByteArray::fromBase64(body.value(QStringLiteral("nonce")).toString().toLatin1());
            link->serverNonce = QByteArray(LanSessionCrypto::NonceSize, 's');
            connection->sendJson(
                LanProtocol::AuthResponse,
                QJsonObject{{QStringLiteral("nonce"), QString::fromLatin1(link->serverNonce.toBase64())},
                            {QStringLiteral("mac"),
                             QString::fromLatin1(
                                 LanSessionCrypto::serverProof(secret, link->clientNonce, link->serverNonce).toBase64())}});
            return;
        case LanProtocol::AuthResponse: {
            QByteArray clientToHost;
            QByteArray hostToClient;
            if (!LanSessionCrypto::deriveDirectionKeys(secret, link->clientNonce, link->serverNonce, &clientToHost,
                                                       &hostToClient)
                || !connection->setSessionKeys(hostToClient, clientToHost))
                return;
            link->keyed = true;
            connection->sendJson(LanProtocol::AuthOk, QJsonObject{{QStringLiteral("deviceId"), deviceId}});
            return;
        }
        case LanProtocol::Heartbeat:
            return;
        case LanProtocol::EnumerateFilesRequest:
            requests.append(body);
            connection->sendJson(LanProtocol::EnumerateFilesResponse,
                                 QJsonObject{{QStringLiteral("requestId"), body.value(QStringLiteral("requestId"))},
                                             {QStringLiteral("shareId"), body.value(QStringLiteral("shareId"))},
                                             {QStringLiteral("ok"), true},
                                             {QStringLiteral("done"), true},
                                             {QStringLiteral("total"), entries.size()},
                                             {QStringLiteral("entries"), entries}});
            return;
        default:
            requests.append(body);
            connection->sendJson(LanProtocol::Error,
                                 QJsonObject{{QStringLiteral("code"), QStringLiteral("operation_failed")},
                                             {QStringLiteral("message"), QStringLiteral("scripted refusal")},
                                             {QStringLiteral("requestId"), body.value(QStringLiteral("requestId"))}});
            return;
        }
    }
};

} // namespace

class TestEndpointSortCoordinator : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void download_data();
    void download();
    void upload_data();
    void upload();
    void serverSide_data();
    void serverSide();
    void cancelInEachPhase_data();
    void cancelInEachPhase();
    void mixedSharesRefused();
    void foreignTransferEndsNeverRemoveSources();
    void rawPeerUnsafeEntriesWriteNothingOutside();
    void unreachablePeerEndsTheJob();
    void serverSideCancelledOnlyByCodeOrUser_data();
    void serverSideCancelledOnlyByCodeOrUser();
    void plannedDestinationsStayInside();
    void removalChecksExpectedSizeAndTime_data();
    void removalChecksExpectedSizeAndTime();
    void queuedDownloadNotesItsFolders();

private:
    EndpointSortRun runItem(const TransferReservationItem &item, const std::function<void()> &afterStart = {});
    QString shareFolder(const QString &shareId) const { return shareId == m_boxId ? m_box : m_rec; }
    // Rewrites `path` (as `original` plus more) once the job exchanges its
    // manifest: the file changes after the listing, before it is sent.
    void changeBeforeSending(const QString &path, const QByteArray &original, QByteArray *changed);
    // Checks the distributed files below `destination` and that nothing
    // else is there; `kept` are the ones the row's twist holds back.
    void checkDistributed(const QMap<QString, QByteArray> &files, const QString &destination,
                          const QString &twist, const QStringList &kept);

    LanTestPeerProcess::ServicePeer m_peer;
    QObject m_sessionHolder;
    QString m_rec;
    QString m_box;
    QString m_recId;
    QString m_boxId;
    QString m_local;
    QString m_tag;
    QObject *m_context = nullptr;
    ReservationQueueRunner *m_runner = nullptr;
};

void TestEndpointSortCoordinator::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    lanTestFreshState(QStringLiteral("endpointsort"));
    TransferExecutionManager::instance()->setProgressWindowSuppressed(true);

    const QString root = PelmoraTest::sandboxRoot() + QStringLiteral("/endpointsort-shares");
    m_rec = root + QStringLiteral("/rec");
    m_box = root + QStringLiteral("/box");
    QVERIFY(QDir().mkpath(m_rec) && QDir().mkpath(m_box));
    QVERIFY(m_peer.start(QStringLiteral("tst_endpointsortcoordinator"),
                         PelmoraTest::sandboxRoot() + QStringLiteral("/endpointsort-peer"),
                         {QStringLiteral("--share"), QStringLiteral("Rec:%1").arg(m_rec), QStringLiteral("--share"),
                          QStringLiteral("Box:%1").arg(m_box)}));
    const QStringList shares = lanTestPeerShareIds(m_peer.lines);
    QCOMPARE(shares.size(), 2);
    m_recId = shares.at(0);
    m_boxId = shares.at(1);

    QVERIFY(lanTestPairManager(m_peer.port));
    LanTransferManager *manager = LanTransferManager::instance();
    // The peer's browse session stays open for the whole class, as a panel
    // showing the peer would keep it: the jobs come and go as holders of
    // their own, and no session closes between two test rows.
    QSignalSpy ready(manager, &LanTransferManager::browseReady);
    manager->openBrowseSession(m_peer.deviceId, &m_sessionHolder);
    QTRY_VERIFY_WITH_TIMEOUT(!ready.isEmpty(), 20000);
}

void TestEndpointSortCoordinator::cleanupTestCase()
{
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

void TestEndpointSortCoordinator::init()
{
    m_tag = QStringLiteral("job%1").arg(++g_endpointSortDir);
    m_local = PelmoraTest::sandboxRoot() + QStringLiteral("/endpointsort-local/") + m_tag;
    QVERIFY(QDir().mkpath(m_local));
    TransferRecoveryJournal::clear();
    m_context = new QObject;
    m_runner = new ReservationQueueRunner(m_context);
}

void TestEndpointSortCoordinator::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!EndpointSortCoordinator::instance()->isBusy(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!LanTransferManager::instance()->isTransferBusy(), 30000);
    delete m_context;
    m_context = nullptr;
    m_runner = nullptr;
    TransferExecutionManager::instance()->setQueuedRunActive(false);
    TransferRecoveryJournal::clear();
}

EndpointSortRun TestEndpointSortCoordinator::runItem(const TransferReservationItem &item,
                                                     const std::function<void()> &afterStart)
{
    auto run = std::make_shared<EndpointSortRun>();
    QObject::connect(m_runner, &ReservationQueueRunner::finished, m_context,
                     [run](bool success, bool cancelled, const QString &message) {
                         run->finished = true;
                         run->success = success;
                         run->cancelled = cancelled;
                         run->message = message;
                     });
    m_runner->start({item}, TransferPostAction::None, nullptr, nullptr, nullptr);
    if (afterStart)
        afterStart();
    if (!QTest::qWaitFor([run] { return run->finished; }, 90000))
        qWarning("the queued run did not end");
    return *run;
}

void TestEndpointSortCoordinator::changeBeforeSending(const QString &path, const QByteArray &original,
                                                      QByteArray *changed)
{
    connect(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::progress, m_context,
            [path, original, changed](const TransferProgressState &state) {
                if (state.phase == PlanningPhase::ExchangingManifest && changed->isEmpty()) {
                    *changed = original + "more";
                    QVERIFY(lanTestWriteFile(path, *changed));
                }
            });
}

void TestEndpointSortCoordinator::checkDistributed(const QMap<QString, QByteArray> &files,
                                                   const QString &destination, const QString &twist,
                                                   const QStringList &kept)
{
    QStringList expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString planned = endpointSortPlanned(it.key().section(QLatin1Char('/'), -1));
        QVERIFY(!planned.isEmpty());
        const QString target = destination + QLatin1Char('/') + planned;
        if (kept.contains(it.key()))
            QCOMPARE(lanTestReadFile(target),
                     twist == QLatin1String("existing") ? QByteArray("old") : QByteArray("<missing>"));
        else
            QVERIFY2(lanTestReadFile(target) == it.value(), qPrintable(planned));
        if (twist != QLatin1String("changed") || !kept.contains(it.key()))
            expected << planned;
    }
    expected.sort();
    QCOMPARE(lanTestTreeFiles(destination), expected);
}

// ---- download -------------------------------------------------------------------

void TestEndpointSortCoordinator::download_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("twist"); // none, existing, changed
    QTest::newRow("copy") << false << "none";
    QTest::newRow("move") << true << "none";
    QTest::newRow("move keeps a file whose destination exists") << true << "existing";
    QTest::newRow("move keeps a file changed before it was sent") << true << "changed";
}

// Files of the peer's share are distributed into a local folder by the rule;
// a move removes on the peer exactly the files that arrived here.
void TestEndpointSortCoordinator::download()
{
    QFETCH(bool, move);
    QFETCH(QString, twist);
    const QString in = m_tag + QStringLiteral("/in");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("drama_01.ts"), endpointSortBytes(300000, 1)},
        {QStringLiteral("news_01.ts"), endpointSortBytes(70000, 2)},
        {QStringLiteral("sub/drama_02.ts"), endpointSortBytes(5000, 3)},
        {QStringLiteral("sub/other 番組.ts"), endpointSortBytes(1000, 4)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QLatin1Char('/') + it.key(), it.value()));
    const QString dest = m_local + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    if (twist == QLatin1String("existing"))
        QVERIFY(lanTestWriteFile(dest + QLatin1Char('/') + endpointSortPlanned(QStringLiteral("news_01.ts")), "old"));
    QByteArray changed;
    if (twist == QLatin1String("changed"))
        changeBeforeSending(m_rec + QLatin1Char('/') + in + QStringLiteral("/drama_01.ts"),
                            files.value(QStringLiteral("drama_01.ts")), &changed);
    QSignalSpy lines(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine);

    const EndpointSortRun run = runItem(endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)},
                                                         FileEndpointId::local(dest), move));
    QVERIFY2(run.success, qPrintable(run.message));
    QCOMPARE(run.message, QStringLiteral("予約の実行が完了しました。"));

    const QStringList kept = endpointSortKept(twist); // stays on the peer after a move
    checkDistributed(files, dest, twist, kept);
    if (QTest::currentTestFailed())
        return;

    // The peer's share: everything on a copy; on a move only what did not arrive.
    const QString source = m_rec + QLatin1Char('/') + in;
    if (!move) {
        QCOMPARE(lanTestTreeFiles(source), QStringList(files.keys()));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(lanTestTreeFiles(source), kept, 20000);
    for (const QString &name : std::as_const(kept))
        QCOMPARE(lanTestReadFile(source + QLatin1Char('/') + name),
                 twist == QLatin1String("changed") ? changed : files.value(name));
}

// ---- upload ---------------------------------------------------------------------

void TestEndpointSortCoordinator::upload_data()
{
    download_data();
}

// Local files (hidden ones and FIFOs never) are distributed into a folder of
// the peer's share; a move removes the local files the peer confirmed.
void TestEndpointSortCoordinator::upload()
{
    QFETCH(bool, move);
    QFETCH(QString, twist);
    const QString source = m_local + QStringLiteral("/src");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("drama_01.ts"), endpointSortBytes(300000, 5)},
        {QStringLiteral("news_01.ts"), endpointSortBytes(70000, 6)},
        {QStringLiteral("sub/drama_02.ts"), endpointSortBytes(5000, 7)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(source + QLatin1Char('/') + it.key(), it.value()));
    // Never listed: hidden files, hidden folders and a FIFO (opening it would block).
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/.drama_hidden.ts"), "h"));
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/.cache/drama_cached.ts"), "c"));
    QCOMPARE(::mkfifo(NativePath::encode(source + QStringLiteral("/drama_fifo.ts")).constData(), 0600), 0);
    const QStringList untouched{QStringLiteral(".cache/drama_cached.ts"), QStringLiteral(".drama_hidden.ts"),
                                QStringLiteral("drama_fifo.ts")};

    const QString out = m_tag + QStringLiteral("/out");
    const QString shareOut = m_rec + QLatin1Char('/') + out;
    QVERIFY(QDir().mkpath(shareOut));
    if (twist == QLatin1String("existing"))
        QVERIFY(lanTestWriteFile(shareOut + QLatin1Char('/') + endpointSortPlanned(QStringLiteral("news_01.ts")), "old"));
    QByteArray changed;
    if (twist == QLatin1String("changed"))
        changeBeforeSending(source + QStringLiteral("/drama_01.ts"), files.value(QStringLiteral("drama_01.ts")),
                            &changed);

    const EndpointSortRun run = runItem(endpointSortItem({FileEndpointId::local(source)},
                                                         FileEndpointId::lan(m_peer.deviceId, m_recId, out), move));
    QVERIFY2(run.success, qPrintable(run.message));

    const QStringList kept = endpointSortKept(twist);
    checkDistributed(files, shareOut, twist, kept);
    if (QTest::currentTestFailed())
        return;

    QStringList left = untouched;
    if (move)
        left << kept;
    else
        left << files.keys();
    left.sort();
    QCOMPARE(lanTestTreeFiles(source), left);
    if (twist == QLatin1String("changed"))
        QCOMPARE(lanTestReadFile(source + QStringLiteral("/drama_01.ts")), changed);
}

// ---- distribution on the peer ----------------------------------------------------

void TestEndpointSortCoordinator::serverSide_data()
{
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
}

void TestEndpointSortCoordinator::serverSide()
{
    QFETCH(bool, move);
    const QString in = m_tag + QStringLiteral("/in");
    const QString out = m_tag + QStringLiteral("/out");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("drama_01.ts"), endpointSortBytes(40000, 8)},
        {QStringLiteral("news_01.ts"), endpointSortBytes(7000, 9)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QLatin1Char('/') + it.key(), it.value()));
    QVERIFY(QDir().mkpath(m_rec + QLatin1Char('/') + out));
    QSignalSpy lines(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine);
    QSignalSpy transfers(LanTransferManager::instance(), &LanTransferManager::transferFinished);

    const EndpointSortRun run = runItem(endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)},
                                                         FileEndpointId::lan(m_peer.deviceId, m_recId, out), move));
    QVERIFY2(run.success, qPrintable(run.message));
    bool serverSideLogged = false;
    for (const QList<QVariant> &args : std::as_const(lines))
        serverSideLogged = serverSideLogged || args.first().toString().contains(QStringLiteral("server-side"));
    QVERIFY(serverSideLogged);
    QCOMPARE(transfers.size(), 0); // no file body crossed the network

    QStringList expected;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString planned = endpointSortPlanned(it.key());
        QCOMPARE(lanTestReadFile(m_rec + QLatin1Char('/') + out + QLatin1Char('/') + planned), it.value());
        expected << planned;
    }
    expected.sort();
    QCOMPARE(lanTestTreeFiles(m_rec + QLatin1Char('/') + out), expected);
    QCOMPARE(lanTestTreeFiles(m_rec + QLatin1Char('/') + in), move ? QStringList() : QStringList(files.keys()));
}

// ---- cancel ---------------------------------------------------------------------

void TestEndpointSortCoordinator::cancelInEachPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::newRow("while the local folders are scanned") << "scan";
    QTest::newRow("while the peer lists its files") << "enumerate";
    QTest::newRow("while the rules are applied") << "planning";
    QTest::newRow("while the files travel") << "transfer";
    QTest::newRow("while the peer distributes") << "server";
}

// A cancelled move ends as cancelled and removes no source anywhere.
void TestEndpointSortCoordinator::cancelInEachPhase()
{
    QFETCH(QString, phase);
    const QString in = m_tag + QStringLiteral("/in");
    const QString localSource = m_local + QStringLiteral("/src");
    const QString dest = m_local + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    const qsizetype size = phase == QLatin1String("transfer") ? 48 * 1024 * 1024 : 20000;
    const QStringList names{QStringLiteral("drama_01.ts"), QStringLiteral("drama_02.ts"), QStringLiteral("news_01.ts")};
    for (const QString &name : names) {
        QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QLatin1Char('/') + name, endpointSortBytes(size, 3)));
        QVERIFY(lanTestWriteFile(localSource + QLatin1Char('/') + name, endpointSortBytes(20000, 4)));
    }
    TransferReservationItem item;
    if (phase == QLatin1String("scan"))
        item = endpointSortItem({FileEndpointId::local(localSource)},
                                FileEndpointId::lan(m_peer.deviceId, m_recId, m_tag + QStringLiteral("/out")), true);
    else if (phase == QLatin1String("server"))
        item = endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)},
                                FileEndpointId::lan(m_peer.deviceId, m_recId, m_tag + QStringLiteral("/out")), true);
    else
        item = endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)}, FileEndpointId::local(dest), true);

    ReservationQueueRunner *runner = m_runner;
    if (phase == QLatin1String("planning")) {
        connect(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::progress, m_context,
                [runner](const TransferProgressState &state) {
                    if (state.phase == PlanningPhase::EvaluatingRules)
                        runner->cancel();
                });
    } else if (phase == QLatin1String("transfer")) {
        connect(LanTransferManager::instance(), &LanTransferManager::progressUpdated, m_context,
                [runner](const TransferProgressState &state) {
                    // The job's transfer request is under way on the LAN
                    // (its manifest travels); the cancel stops that session.
                    if (state.status == TransferSessionStatus::SendingManifest
                        || state.status == TransferSessionStatus::WaitingManifestReady
                        || state.status == TransferSessionStatus::WaitingAccept
                        || state.status == TransferSessionStatus::Transferring)
                        runner->cancel();
                });
    }
    const bool immediate = phase == QLatin1String("scan") || phase == QLatin1String("enumerate")
                           || phase == QLatin1String("server");
    const EndpointSortRun run = runItem(item, [runner, immediate] {
        if (immediate)
            runner->cancel();
    });
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY2(run.cancelled, qPrintable(run.message));
    QVERIFY2(run.message == QStringLiteral("転送準備をキャンセルしました。")
                 || run.message == EndpointSortCoordinator::cancelledMessage(),
             qPrintable(run.message));
    QTRY_VERIFY_WITH_TIMEOUT(!LanTransferManager::instance()->isTransferBusy(), 30000);
    // Nothing removed, wherever the sources were.
    QCOMPARE(lanTestTreeFiles(m_rec + QLatin1Char('/') + in), names);
    QCOMPARE(lanTestTreeFiles(localSource), names);
}

// ---- refusals and foreign reports -------------------------------------------------

void TestEndpointSortCoordinator::mixedSharesRefused()
{
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + m_tag + QStringLiteral("/a/drama_01.ts"), "a"));
    QVERIFY(lanTestWriteFile(m_box + QLatin1Char('/') + m_tag + QStringLiteral("/b/drama_02.ts"), "b"));
    QSignalSpy lines(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine);
    const EndpointSortRun run = runItem(endpointSortItem(
        {FileEndpointId::lan(m_peer.deviceId, m_recId, m_tag + QStringLiteral("/a")),
         FileEndpointId::lan(m_peer.deviceId, m_boxId, m_tag + QStringLiteral("/b"))},
        FileEndpointId::local(m_local), true));
    QVERIFY(!run.success);
    QVERIFY(!run.cancelled);
    QCOMPARE(run.message, QStringLiteral("混在した振り分け元は扱えません。"));
    for (const QList<QVariant> &args : std::as_const(lines))
        QVERIFY2(!args.first().toString().contains(QStringLiteral("enumerate")), qPrintable(args.first().toString()));
    QCOMPARE(lanTestTreeFiles(m_local), QStringList());
    QCOMPARE(lanTestReadFile(m_box + QLatin1Char('/') + m_tag + QStringLiteral("/b/drama_02.ts")), QByteArray("b"));
}

// Ends of other sessions (one without a request id, one of another request)
// arriving while the job's transfer runs are not taken for the job's own:
// the job goes on and a move removes only what arrived.
void TestEndpointSortCoordinator::foreignTransferEndsNeverRemoveSources()
{
    const QString in = m_tag + QStringLiteral("/in");
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QStringLiteral("/drama_01.ts"), endpointSortBytes(200000, 1)));
    const QString dest = m_local + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(dest));
    EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
    LanTransferManager *manager = LanTransferManager::instance();
    bool injected = false;
    bool stillBusy = false;
    connect(manager, &LanTransferManager::progressUpdated, m_context, [&](const TransferProgressState &) {
        if (injected)
            return;
        injected = true;
        TransferProgressState foreign;
        foreign.direction = TransferDirection::Receive;
        emit manager->transferFinished(true, false, QStringLiteral("no id"), foreign);
        foreign.requestId = QStringLiteral("another-request");
        emit manager->transferFinished(true, false, QStringLiteral("other"), foreign);
        stillBusy = coordinator->isBusy();
    });
    const EndpointSortRun run = runItem(
        endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)}, FileEndpointId::local(dest), true));
    QVERIFY(injected);
    QVERIFY(stillBusy);
    QVERIFY2(run.success, qPrintable(run.message));
    QCOMPARE(lanTestReadFile(dest + QLatin1Char('/') + endpointSortPlanned(QStringLiteral("drama_01.ts"))),
             endpointSortBytes(200000, 1));
    QTRY_COMPARE_WITH_TIMEOUT(lanTestTreeFiles(m_rec + QLatin1Char('/') + in), QStringList(), 20000);
}

// A peer that lists entries naming places outside what was asked for gets
// them dropped, each with a log line, and nothing lands outside the
// destination folder.
void TestEndpointSortCoordinator::rawPeerUnsafeEntriesWriteNothingOutside()
{
    EndpointSortRawHost host;
    QVERIFY(host.listen());
    const auto entry = [](const QString &name, const QString &path) {
        return QJsonObject{{QStringLiteral("name"), name},
                           {QStringLiteral("relativePath"), path},
                           {QStringLiteral("type"), QStringLiteral("file")},
                           {QStringLiteral("size"), 4},
                           {QStringLiteral("modifiedTime"), 1700000000000.0}};
    };
    host.entries = QJsonArray{entry(QStringLiteral("drama_x.ts"), QStringLiteral("../drama_x.ts")),
                              entry(QStringLiteral("../drama_y.ts"), QStringLiteral("in/../drama_y.ts")),
                              entry(QStringLiteral("/drama_abs.ts"), QStringLiteral("/drama_abs.ts")),
                              entry(QStringLiteral("a:drama.ts"), QStringLiteral("in/a:drama.ts")),
                              entry(QStringLiteral("in\\drama_b.ts"), QStringLiteral("in\\drama_b.ts")),
                              entry(QStringLiteral(".."), QStringLiteral("in/..")),
                              entry(QStringLiteral("drama_ok.ts"), QStringLiteral("in/drama_ok.ts"))};
    QVERIFY(LanSecretStore::saveSecret(host.deviceId, host.secret, true));
    LanPeerInfo peer;
    peer.deviceId = host.deviceId;
    peer.displayName = QStringLiteral("Raw");
    peer.lastKnownAddress = QStringLiteral("127.0.0.1");
    peer.port = host.server.serverPort();
    peer.trusted = true;
    peer.protocolVersion = quint16(LanProtocol::ProtocolVersion);
    PeerRegistry::instance()->upsert(peer);

    const QString outer = m_local + QStringLiteral("/outer");
    const QString dest = outer + QStringLiteral("/dest/inner");
    QVERIFY(QDir().mkpath(dest));
    QSignalSpy lines(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine);
    const EndpointSortRun run = runItem(endpointSortItem({FileEndpointId::lan(host.deviceId, QStringLiteral("s"), QStringLiteral("in"))},
                                                         FileEndpointId::local(dest), true));
    QVERIFY(run.finished);
    QVERIFY(!run.success);

    int dropped = 0;
    for (const QList<QVariant> &args : std::as_const(lines))
        dropped += args.first().toString().contains(QStringLiteral("unsafe remote entry dropped")) ? 1 : 0;
    QCOMPARE(dropped, 6);
    // Only the safe entry was ever asked for.
    QByteArray asked;
    for (const QJsonObject &request : std::as_const(host.requests))
        asked += QJsonDocument(request).toJson(QJsonDocument::Compact);
    QVERIFY(!asked.contains("drama_x") && !asked.contains("drama_y") && !asked.contains("drama_abs")
            && !asked.contains("a:drama") && !asked.contains("drama_b"));
    // Nothing outside the destination; the failed download left nothing in it.
    QCOMPARE(lanTestTreeFiles(m_local), QStringList());
    PeerRegistry::instance()->remove(host.deviceId);
}


// A paired device that no longer answers ends an upload with a failure, and
// nothing is removed; the job is never left waiting.
void TestEndpointSortCoordinator::unreachablePeerEndsTheJob()
{
    const QString source = m_local + QStringLiteral("/src");
    QVERIFY(lanTestWriteFile(source + QStringLiteral("/drama_01.ts"), "d"));
    LanPeerInfo ghost;
    ghost.deviceId = QStringLiteral("ghost-peer-0001");
    ghost.displayName = QStringLiteral("Ghost");
    ghost.lastKnownAddress = QStringLiteral("127.0.0.1");
    ghost.port = lanTestFreePort(); // nobody listens there
    ghost.trusted = true;
    ghost.protocolVersion = quint16(LanProtocol::ProtocolVersion);
    QVERIFY(LanSecretStore::saveSecret(ghost.deviceId, QByteArray(32, 'g'), true));
    PeerRegistry::instance()->upsert(ghost);
    const EndpointSortRun run = runItem(endpointSortItem(
        {FileEndpointId::local(source)}, FileEndpointId::lan(ghost.deviceId, QStringLiteral("s"), QStringLiteral("out")),
        true));
    QVERIFY(run.finished);
    QVERIFY(!run.success);
    QVERIFY(!run.cancelled);
    QVERIFY(!run.message.isEmpty());
    QCOMPARE(lanTestReadFile(source + QStringLiteral("/drama_01.ts")), QByteArray("d"));
    PeerRegistry::instance()->remove(ghost.deviceId);
}

// A planned folder that leaves the destination (a link in it leading
// elsewhere) is dropped before any request names it, its source stays; the
// other files go as planned.
void TestEndpointSortCoordinator::plannedDestinationsStayInside()
{
    const QString in = m_tag + QStringLiteral("/in");
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QStringLiteral("/drama_01.ts"), "d"));
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QStringLiteral("/news_01.ts"), "n"));
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QStringLiteral("/sport_01.ts"), "s"));
    const QString outside = m_local + QStringLiteral("/outside");
    const QString dest = m_local + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(outside) && QDir().mkpath(dest));
    // The rule's news folder is a link out of the destination.
    QCOMPARE(endpointSortPlanned(QStringLiteral("news_01.ts")), QStringLiteral("News/news_01.ts"));
    QCOMPARE(::symlink(NativePath::encode(outside).constData(), NativePath::encode(dest + QStringLiteral("/News")).constData()), 0);

    const TransferReservationItem item =
        endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)}, FileEndpointId::local(dest), true);
    QSignalSpy lines(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine);

    const EndpointSortRun run = runItem(item);
    QVERIFY2(run.success, qPrintable(run.message));
    int dropped = 0;
    for (const QList<QVariant> &args : std::as_const(lines))
        dropped += args.first().toString().contains(QStringLiteral("unsafe planned destination dropped")) ? 1 : 0;
    QCOMPARE(dropped, 1);
    QCOMPARE(lanTestTreeFiles(outside), QStringList());
    QCOMPARE(lanTestReadFile(dest + QLatin1Char('/') + endpointSortPlanned(QStringLiteral("drama_01.ts"))), QByteArray("d"));
    QCOMPARE(lanTestReadFile(dest + QLatin1Char('/') + endpointSortPlanned(QStringLiteral("sport_01.ts"))), QByteArray("s"));
    // Only the files that arrived left the peer.
    QTRY_COMPARE_WITH_TIMEOUT(lanTestTreeFiles(m_rec + QLatin1Char('/') + in), QStringList{QStringLiteral("news_01.ts")},
                              20000);
}

void TestEndpointSortCoordinator::serverSideCancelledOnlyByCodeOrUser_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("success whose text speaks of a cancel") << true << QString() << QStringLiteral("キャンセルされた項目はありません")
                                                           << false;
    QTest::newRow("the code says cancelled") << false << QStringLiteral("cancelled") << QStringLiteral("stopped") << true;
}

// The answer of the peer to a distribution on its side counts as cancelled by
// its code, never by words in its text.
void TestEndpointSortCoordinator::serverSideCancelledOnlyByCodeOrUser()
{
    QFETCH(bool, ok);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(bool, cancelled);
    const QString in = m_tag + QStringLiteral("/in");
    QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QStringLiteral("/news_01.ts"), "n"));
    // The peer's answer, as it would come, before the real one.
    connect(LanTransferManager::instance(), &LanTransferManager::fsOpRequested, m_context,
            [ok, code, text](const QString &, const QString &op, const QJsonObject &payload) {
                if (op != QLatin1String("sortDistribute"))
                    return;
                const QString id = payload.value(QStringLiteral("requestId")).toString();
                QTimer::singleShot(0, FileEndpointOps::instance(), [id, ok, code, text] {
                    emit FileEndpointOps::instance()->finished(id, ok, code, text, QString(), QString(), QString());
                });
            });
    const EndpointSortRun run = runItem(endpointSortItem(
        {FileEndpointId::lan(m_peer.deviceId, m_recId, in)},
        FileEndpointId::lan(m_peer.deviceId, m_recId, m_tag + QStringLiteral("/out")), false));
    QVERIFY(run.finished);
    QCOMPARE(run.success, !cancelled);
    QCOMPARE(run.cancelled, cancelled);
    if (cancelled)
        QCOMPARE(run.message, EndpointSortCoordinator::cancelledMessage());
}

void TestEndpointSortCoordinator::removalChecksExpectedSizeAndTime_data()
{
    QTest::addColumn<bool>("onPeer");
    QTest::addColumn<qint64>("sizeDelta");
    QTest::addColumn<qint64>("timeDelta");
    QTest::addColumn<bool>("removed");
    QTest::newRow("peer: as expected") << true << qint64(0) << qint64(0) << true;
    QTest::newRow("peer: within the time tolerance") << true << qint64(0) << qint64(1500) << true;
    QTest::newRow("peer: other size") << true << qint64(1) << qint64(0) << false;
    QTest::newRow("peer: other time") << true << qint64(0) << qint64(60000) << false;
    QTest::newRow("local: as expected") << false << qint64(0) << qint64(0) << true;
    QTest::newRow("local: other size") << false << qint64(-1) << qint64(0) << false;
    QTest::newRow("local: other time") << false << qint64(0) << qint64(-60000) << false;
}

// A removal that names the size and time a file had keeps a file that has
// changed since, on a peer and here alike.
void TestEndpointSortCoordinator::removalChecksExpectedSizeAndTime()
{
    QFETCH(bool, onPeer);
    QFETCH(qint64, sizeDelta);
    QFETCH(qint64, timeDelta);
    QFETCH(bool, removed);
    const QString relative = m_tag + QStringLiteral("/victim.ts");
    const QString path = (onPeer ? m_rec : m_local) + QLatin1Char('/') + relative;
    QVERIFY(lanTestWriteFile(path, QByteArray(1000, 'v')));
    const NativeStat st = NativeStat::query(path, NativeStat::Size | NativeStat::ModifiedTime, false);
    QVERIFY(st.ok);
    FileEndpointExpectation expected;
    expected.size = st.size + sizeDelta;
    expected.modifiedMs = st.modifiedMs + timeDelta;
    const FileEndpointId item = onPeer ? FileEndpointId::lan(m_peer.deviceId, m_recId, relative)
                                       : FileEndpointId::local(path);
    // A caller works on a peer through a browse session it holds: the one a
    // finished job let go of may be closing right now.
    QObject holder;
    if (onPeer) {
        LanTransferManager *manager = LanTransferManager::instance();
        manager->openBrowseSession(m_peer.deviceId, &holder);
        QSignalSpy shares(manager, &LanTransferManager::shareListReceived);
        const QString probe = QStringLiteral("removal-probe-%1").arg(m_tag);
        bool ready = false;
        // A request made while the session is still coming up may be
        // answered "disconnected": ask again, a few times at most.
        for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
            shares.clear();
            manager->requestShareList(m_peer.deviceId, probe);
            QTRY_VERIFY_WITH_TIMEOUT(!shares.isEmpty(), 20000);
            const LanShareListResult answer = shares.constFirst().at(0).value<LanShareListResult>();
            ready = answer.requestId == probe && answer.ok;
        }
        QVERIFY(ready);
    }
    QSignalSpy finished(FileEndpointOps::instance(), &FileEndpointOps::finished);
    const QString id = FileEndpointOps::instance()->removeItems({item}, {expected});
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                         [&id](const QList<QVariant> &args) { return args.at(0).toString() == id; }),
                             20000);
    for (const QList<QVariant> &args : std::as_const(finished)) {
        if (args.at(0).toString() != id)
            continue;
        QCOMPARE(args.at(1).toBool(), removed);
        if (!removed)
            QCOMPARE(args.at(2).toString(), QStringLiteral("source_changed"));
    }
    QCOMPARE(lanTestReadFile(path) == QByteArray("<missing>"), removed);
}

static int endpointSortHelper(const QStringList &arguments)
{
    return LanTestPeer::run(arguments);
}

// A queue whose earlier local item noted its folders before a sort
// downloads from the peer: the download notes the folders it writes into
// before the peer sends anything, so that after a kill during it the next
// start searches them for its partial files (and removes only the run's).
void TestEndpointSortCoordinator::queuedDownloadNotesItsFolders()
{
    const QString in = m_tag + QStringLiteral("/in");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("drama_01.ts"), endpointSortBytes(300000, 1)},
        {QStringLiteral("news_01.ts"), endpointSortBytes(70000, 2)},
    };
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(lanTestWriteFile(m_rec + QLatin1Char('/') + in + QLatin1Char('/') + it.key(), it.value()));
    const QString localDest = m_local + QStringLiteral("/local-dest");
    const QString dest = m_local + QStringLiteral("/dest");
    QVERIFY(QDir().mkpath(localDest) && QDir().mkpath(dest));

    // What the journal says once the download was asked for: what a kill
    // during it would leave for the next start.
    TransferRecoveryState atDownload;
    connect(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::logLine, m_context,
            [&atDownload](const QString &line) {
                if (line.contains(QLatin1String("creating DownloadRequest")))
                    atDownload = TransferRecoveryJournal::load();
            });
    // The queue's local item before the download, as its run notes it.
    TransferTask local;
    local.sourcePath = m_local + QStringLiteral("/src/local.ts");
    local.destinationPath = localDest + QStringLiteral("/local.ts");
    local.size = 4000;
    const EndpointSortRun run = runItem(
        endpointSortItem({FileEndpointId::lan(m_peer.deviceId, m_recId, in)}, FileEndpointId::local(dest), false),
        [&local] { QVERIFY(TransferRecoveryJournal::noteWriteFolders({local})); });
    QVERIFY2(run.success, qPrintable(run.message));
    QVERIFY(atDownload.valid);
    QVERIFY(atDownload.writeFolders.contains(localDest));

    // The partial files a kill during the download would have left, beside
    // the files it delivered and files with another run's suffix.
    const QString own = QStringLiteral(".pelmora-partial.") + atDownload.executionId;
    QStringList partials;
    QStringList kept;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString target = dest + QLatin1Char('/') + endpointSortPlanned(it.key());
        partials << target + own;
        kept << target << target + QStringLiteral(".pelmora-partial.0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9");
    }
    for (const QString &path : std::as_const(partials))
        QVERIFY(lanTestWriteFile(path, "partial"));
    for (int i = 1; i < kept.size(); i += 2)
        QVERIFY(lanTestWriteFile(kept.at(i), "another run's"));

    TransferRecoveryJournal::removeOwnedPartials(atDownload);
    for (const QString &path : std::as_const(partials))
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    for (const QString &path : std::as_const(kept))
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestEndpointSortCoordinator, endpointSortHelper)
#include "tst_endpointsortcoordinator.moc"
