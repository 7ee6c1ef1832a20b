#include "TestSupport.h"

#include "LanTestWire.h"

#include "../distribution/DistributionTestRules.h"

#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "lan/protocol/LanClock.h"
#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanShareRegistry.h"
#include "lan/session/LanSession.h"
#include "platform/NativePath.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {
const QString lanSharesClientId = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString lanSharesHostId = QStringLiteral("99999999-8888-7777-6666-555555555555");

// A browse client and the host that serves it, over keyed connections on
// 127.0.0.1 (through the tampering relay when asked).
struct LanSharesLink
{
    LanTestWire::ConnectionPair pair;
    std::unique_ptr<LanSession> host;
    std::unique_ptr<LanSession> client;

    bool open(bool viaRelay = false, bool authenticate = true)
    {
        if (!pair.open(viaRelay) || !pair.key())
            return false;
        host = std::make_unique<LanSession>(pair.host.get(), LanSessionKind::Incoming);
        client = std::make_unique<LanSession>(pair.client.get(), LanSessionKind::OutgoingBrowse);
        LanSession::RemoteDevice hostSide;
        hostSide.deviceId = lanSharesHostId;
        hostSide.deviceName = QStringLiteral("書斎PC");
        client->setAuthenticatedForTesting(hostSide);
        if (authenticate)
            authenticateHost();
        return true;
    }
    void authenticateHost()
    {
        LanSession::RemoteDevice clientSide;
        clientSide.deviceId = lanSharesClientId;
        clientSide.deviceName = QStringLiteral("居間PC");
        host->setAuthenticatedForTesting(clientSide);
    }
};

void lanSharesAddShare(const QString &id, const QString &path, LanSharePermission permission,
                       const QString &name = QString())
{
    LanShare share;
    share.id = id;
    share.displayName = name.isEmpty() ? id : name;
    share.localPath = path;
    share.permissions = permission;
    QVERIFY(LanShareRegistry::instance()->upsert(share));
}

QStringList lanSharesFiles(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

void lanSharesSetMtime(const QString &path, qint64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0);
}

QJsonArray lanSharesRules()
{
    using namespace DistributionTest;
    QJsonArray sets;
    sets.append(ruleSet(QStringLiteral("News"), {dictionaryPattern(QStringLiteral("news"), QStringLiteral("cities"))})
                    .toJson());
    sets.append(ruleSet(QStringLiteral("Drama"), {keywordPattern(QStringLiteral("drama"))}).toJson());
    return sets;
}

QJsonArray lanSharesDictionaries()
{
    using namespace DistributionTest;
    return QJsonArray{dictionary(QStringLiteral("cities"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}},
                                                            {QStringLiteral("Osaka"), {QStringLiteral("osaka")}}})
                          .toJson()};
}

QJsonObject lanSharesCopyBody(const QString &requestId, const QString &sourceShare, const QStringList &sources,
                              const QString &destinationShare, const QString &destination,
                              const QString &policy = QString())
{
    QJsonArray items;
    for (const QString &source : sources)
        items.append(QJsonObject{{QStringLiteral("sourceShareId"), sourceShare},
                                 {QStringLiteral("sourceRelativePath"), source},
                                 {QStringLiteral("destinationShareId"), destinationShare},
                                 {QStringLiteral("destinationRelativePath"), destination}});
    QJsonObject body{{QStringLiteral("requestId"), requestId}, {QStringLiteral("items"), items}};
    if (!policy.isEmpty())
        body.insert(QStringLiteral("conflictPolicy"), policy);
    return body;
}

QStringList lanSharesList(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

LanFsOpResult lanSharesLastResult(const QSignalSpy &spy)
{
    return spy.last().at(0).value<LanFsOpResult>();
}
} // namespace

// Work on a peer's shares between two sessions over real TCP.
class TestLanSessionShares : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void responseReaders_data();
    void responseReaders();
    void fsOpNames_data();
    void fsOpNames();
    void conflictPolicyWords_data();
    void conflictPolicyWords();
    void sortProgressReading_data();
    void sortProgressReading();
    void sortTransferActivityThrottle();
    void sortActivityRequestIdChoice();
    void downloadKeepsItsOwnPolicy_data();
    void downloadKeepsItsOwnPolicy();
    void downloadStart();
    void downloadPathsBoundToRequest_data();
    void downloadPathsBoundToRequest();

    void shareAndFolderListings();
    void noSharesAndNoConnection();
    void disconnectFailsOnlyTheNewestOperation();
    void listingFailures_data();
    void listingFailures();
    void heldRequestServedAfterAuthentication();
    void reflectedRequestNeverServed();
    void operations_data();
    void operations();
    void deleteForms_data();
    void deleteForms();
    void deleteResponseSignals();
    void oneActivityPerRequest();
    void enumerationEntryText_data();
    void enumerationEntryText();
    void enumerationChunks_data();
    void enumerationChunks();
    void enumerationBusyRefusal();
    void enumerationChunkAdoption();
    void distributionWithProgress();
    void moveOfAChangedFileKeepsItAndMovesTheRest();
    void distributionCancelSendsNoResponse();
    void longCopyKeepsOtherPeersServed();
    void queuedOperationsBounded();
    void tamperedWriteRequests_data();
    void tamperedWriteRequests();
    void browseCaptureHidesNames();

private:
    QString share(const QString &name) const { return m_root + QLatin1Char('/') + name; }

    QTemporaryDir m_dir;
    QString m_root;
};

void TestLanSessionShares::initTestCase()
{
    // The result types cross threads by name, registered by the library.
    for (const char *name : {"LanShareListResult", "LanDirectoryListResult", "LanDeleteResult",
                             "LanEnumerateFilesResult", "LanFsOpResult", "TransferProgressState"})
        QVERIFY2(QMetaType::fromName(name).isValid(), name);
}

void TestLanSessionShares::init()
{
    LanClock::setManualTime(1750000000000);
    PelmoraTest::useFreshDataRoot(QStringLiteral("lanshares"));
    AppSettingsStore::reload();
    SubfolderDictionaryStore::instance().replaceAll({});
    m_root = m_dir.path() + QStringLiteral("/r");
    QDir(m_root).removeRecursively();
    for (const char *folder : {"rw/docs/deep", "rw/empty", "rw/photos", "ro/pub", "outside", "rw2"})
        QVERIFY(QDir().mkpath(share(QLatin1String(folder))));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/a.txt")), "alpha"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/.hidden")), "h"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/docs/b.txt")), "bravo!"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/docs/deep/c.txt")), "charlie"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("ro/pub/r.txt")), "read only"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("outside/secret.txt")), "secret"));
    QVERIFY(::symlink(NativePath::encode(share(QStringLiteral("outside"))).constData(),
                      NativePath::encode(share(QStringLiteral("rw/outLink"))).constData())
            == 0);
    LanShareRegistry::instance()->load();
    lanSharesAddShare(QStringLiteral("rw"), share(QStringLiteral("rw")), LanSharePermission::ReadWrite,
                      QStringLiteral("録画"));
    lanSharesAddShare(QStringLiteral("ro"), share(QStringLiteral("ro")), LanSharePermission::Read);
    lanSharesAddShare(QStringLiteral("rw2"), share(QStringLiteral("rw2")), LanSharePermission::ReadWrite);
}

void TestLanSessionShares::cleanup()
{
    LanSession::setHostItemHookForTesting({});
    LanRemoteFs::setBeforeCommitHookForTesting({});
    LanRemoteFs::setBeforeSourceLookHookForTesting({});
    for (const LanShare &s : LanShareRegistry::instance()->shares())
        LanShareRegistry::instance()->remove(s.id);
    LanClock::useSystemTime();
}

// --- readers ---

void TestLanSessionShares::responseReaders_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<qint64>("number"); // freeBytes, total, or -2 when not read

    const QString notFound = QStringLiteral("共有フォルダが見つかりません。");
    QTest::newRow("share list without ok counts as success") << int(LanProtocol::ListSharesResponse)
                                                             << QByteArray("{}") << true << QString() << qint64(-2);
    QTest::newRow("share list error code fills the text")
        << int(LanProtocol::ListSharesResponse) << QByteArray(R"({"ok":false,"errorCode":"share_not_found"})")
        << false << notFound << qint64(-2);
    QTest::newRow("directory without ok is a failure; no freeBytes gives 0")
        << int(LanProtocol::ListDirectoryResponse) << QByteArray("{}") << false << QString() << qint64(0);
    QTest::newRow("directory freeBytes keeps 64 bits")
        << int(LanProtocol::ListDirectoryResponse) << QByteArray(R"({"ok":true,"freeBytes":9007199254740993})")
        << true << QString() << qint64(9007199254740993LL);
    QTest::newRow("directory error code without text")
        << int(LanProtocol::ListDirectoryResponse) << QByteArray(R"({"ok":false,"errorCode":"share_not_found"})")
        << false << notFound << qint64(0);
    QTest::newRow("peer text kept") << int(LanProtocol::ListDirectoryResponse)
                                    << QByteArray(R"({"ok":false,"errorCode":"io_error","errorMessage":"独自"})")
                                    << false << QStringLiteral("独自") << qint64(0);
    QTest::newRow("file operation without ok is a failure")
        << int(LanProtocol::RenameResponse) << QByteArray(R"({"requestId":"r"})") << false << QString() << qint64(0);
    QTest::newRow("file operation counts read")
        << int(LanProtocol::CopyResponse) << QByteArray(R"({"ok":true,"completed":3,"total":7})") << true
        << QString() << qint64(7);
    QTest::newRow("enumeration response total 0 becomes received count")
        << int(LanProtocol::EnumerateFilesResponse) << QByteArray(R"({"ok":true,"total":0,"entries":[{"name":"x"}]})")
        << true << QString() << qint64(1);
    QTest::newRow("enumeration response without ok")
        << int(LanProtocol::EnumerateFilesResponse) << QByteArray(R"({"errorCode":"share_not_found"})") << false
        << notFound << qint64(0);
}

void TestLanSessionShares::responseReaders()
{
    QFETCH(int, type);
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, errorMessage);
    QFETCH(qint64, number);
    LanSession session(nullptr, LanSessionKind::OutgoingBrowse);
    session.m_remoteDevice.deviceId = lanSharesHostId;
    const QJsonObject body = QJsonDocument::fromJson(json).object();
    QSignalSpy shares(&session, &LanSession::shareListReceived);
    QSignalSpy dirs(&session, &LanSession::directoryListReceived);
    QSignalSpy ops(&session, &LanSession::fsOpFinished);
    QSignalSpy enums(&session, &LanSession::enumerateFilesReceived);
    session.onJson(LanProtocol::MessageType(type), body);
    if (type == LanProtocol::ListSharesResponse) {
        QCOMPARE(shares.count(), 1);
        const auto r = shares.at(0).at(0).value<LanShareListResult>();
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.errorMessage, errorMessage);
        QCOMPARE(r.deviceId, lanSharesHostId);
    } else if (type == LanProtocol::ListDirectoryResponse) {
        QCOMPARE(dirs.count(), 1);
        const auto r = dirs.at(0).at(0).value<LanDirectoryListResult>();
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.errorMessage, errorMessage);
        QCOMPARE(r.freeBytes, number);
        QVERIFY(!r.writable);
    } else if (type == LanProtocol::EnumerateFilesResponse) {
        QCOMPARE(enums.count(), 1);
        const auto r = enums.at(0).at(0).value<LanEnumerateFilesResult>();
        QCOMPARE(r.ok, ok);
        QVERIFY(r.complete);
        QCOMPARE(r.errorMessage, errorMessage);
        QCOMPARE(qint64(r.totalCount), number);
    } else {
        QCOMPARE(ops.count(), 1);
        const auto r = ops.at(0).at(0).value<LanFsOpResult>();
        QCOMPARE(r.ok, ok);
        QCOMPARE(r.errorMessage, errorMessage);
        QCOMPARE(qint64(r.total), number);
    }
}

void TestLanSessionShares::fsOpNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("sent");
    QTest::newRow("createDirectory") << "createDirectory" << true;
    QTest::newRow("createFile") << "createFile" << true;
    QTest::newRow("rename") << "rename" << true;
    QTest::newRow("delete") << "delete" << true;
    QTest::newRow("copy") << "copy" << true;
    QTest::newRow("move") << "move" << true;
    QTest::newRow("batchRename") << "batchRename" << true;
    QTest::newRow("sortDistribute") << "sortDistribute" << true;
    QTest::newRow("capital Rename") << "Rename" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("download is no file operation") << "download" << false;
}

void TestLanSessionShares::fsOpNames()
{
    QFETCH(QString, name);
    QFETCH(bool, sent);
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    // A body the host refuses quickly: a share that does not exist.
    link.client->requestFsOp(name, {{QStringLiteral("requestId"), QStringLiteral("op-1")},
                                    {QStringLiteral("shareId"), QStringLiteral("nope")},
                                    {QStringLiteral("destinationShareId"), QStringLiteral("nope")}});
    if (!sent) {
        QCOMPARE(done.count(), 1);
        const LanFsOpResult r = lanSharesLastResult(done);
        QCOMPARE(r.requestId, QStringLiteral("op-1"));
        QCOMPARE(r.op, name);
        QCOMPARE(r.errorCode, QStringLiteral("operation_failed"));
        QCOMPARE(r.errorMessage, QStringLiteral("操作に失敗しました。"));
        // Without a request id nothing at all is reported.
        link.client->requestFsOp(name, {});
        QCOMPARE(done.count(), 1);
        return;
    }
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QCOMPARE(r.requestId, QStringLiteral("op-1"));
    QCOMPARE(r.op, name);
    QCOMPARE(r.deviceId, lanSharesHostId);
}

void TestLanSessionShares::conflictPolicyWords_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("policy");
    QTest::newRow("autoRename") << "autoRename" << int(TransferConflictPolicy::AutoRename);
    QTest::newRow("hyphenated") << " auto-rename " << int(TransferConflictPolicy::AutoRename);
    QTest::newRow("plain rename") << "rename" << int(TransferConflictPolicy::AutoRename);
    QTest::newRow("upper overwrite") << "OVERWRITE" << int(TransferConflictPolicy::Overwrite);
    QTest::newRow("skip") << "skip" << int(TransferConflictPolicy::Skip);
    QTest::newRow("missing") << "" << int(TransferConflictPolicy::Skip);
    QTest::newRow("unknown") << "replace" << int(TransferConflictPolicy::Skip);
}

void TestLanSessionShares::conflictPolicyWords()
{
    QFETCH(QString, word);
    QFETCH(int, policy);
    QCOMPARE(int(LanSession::conflictPolicyFromWire(word)), policy);
}

void TestLanSessionShares::sortProgressReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("file");
    QTest::newRow("full") << QByteArray(R"({"requestId":"s","completed":2,"total":3,"completedBytes":5000000000.0,"totalBytes":6e9,"currentFile":"a.ts"})")
                          << 2 << 3 << qint64(5000000000LL) << "a.ts";
    QTest::newRow("absent keys") << QByteArray(R"({"requestId":"s"})") << 0 << 0 << qint64(0) << "";
    QTest::newRow("fraction truncated") << QByteArray(R"({"completed":1,"total":1,"completedBytes":10.9})") << 1 << 1
                                        << qint64(10) << "";
}

void TestLanSessionShares::sortProgressReading()
{
    QFETCH(QByteArray, json);
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, bytes);
    QFETCH(QString, file);
    LanSession session(nullptr, LanSessionKind::OutgoingBrowse);
    session.m_remoteDevice.deviceName = QStringLiteral("書斎PC");
    QSignalSpy spy(&session, &LanSession::remoteOpProgress);
    session.onJson(LanProtocol::SortDistributionProgress, QJsonDocument::fromJson(json).object());
    QCOMPARE(spy.count(), 1);
    const auto p = spy.at(0).at(0).value<TransferProgressState>();
    QCOMPARE(p.direction, TransferDirection::RemoteOperation);
    QCOMPARE(p.status, TransferSessionStatus::Transferring);
    QCOMPARE(p.completedFiles, done);
    QCOMPARE(p.totalFiles, total);
    QCOMPARE(p.completedBytes, bytes);
    QCOMPARE(p.currentFileName, file);
    QCOMPARE(p.message, QStringLiteral("書斎PC 上で振り分け中"));
}

void TestLanSessionShares::sortTransferActivityThrottle()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    session.m_remoteDevice.deviceName = QStringLiteral("居間PC");
    session.m_sortDistribution = true;
    session.m_busyShareId = QStringLiteral("rw");
    session.m_progress.direction = TransferDirection::Receive;
    session.m_progress.status = TransferSessionStatus::Transferring;
    session.m_progress.totalFiles = 10;
    QSignalSpy spy(&session, &LanSession::remoteActivity);
    // Progress every 500 ms for 6 s: the first at once, then one per 2 s.
    for (int i = 0; i <= 12; ++i) {
        session.m_progress.completedFiles = 1;
        session.emitProgress();
        LanClock::advance(500);
    }
    QCOMPARE(spy.count(), 4); // 0, 2000, 4000, 6000 ms
    const auto activity = spy.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(activity.type, LanActivityType::SortDistribution);
    QCOMPARE(activity.phase, LanActivityPhase::Progress);
    QCOMPARE(activity.detail, QStringLiteral("居間PCから振り分け転送を受信中"));
    // All files done: reported at once, however soon.
    session.m_progress.completedFiles = 10;
    session.emitProgress();
    QCOMPARE(spy.count(), 5);
    session.m_progress.direction = TransferDirection::Send;
    session.emitProgress();
    QCOMPARE(spy.last().at(0).value<LanRemoteActivity>().detail, QStringLiteral("居間PCへファイル送信中"));
    // Not a sort transfer, or not transferring: nothing.
    session.m_progress.status = TransferSessionStatus::WaitingAccept;
    session.emitProgress();
    QCOMPARE(spy.count(), 6);
}

void TestLanSessionShares::sortActivityRequestIdChoice()
{
    LanSession session(nullptr, LanSessionKind::Incoming);
    session.m_progress.requestId = QStringLiteral("progress-id");
    QCOMPARE(session.sortActivityRequestId(), QStringLiteral("progress-id"));
    QVERIFY(!session.isSortDistributionTransfer());
    session.m_request.extra.insert(QStringLiteral("activityRequestId"), QStringLiteral("  padded  "));
    session.m_request.extra.insert(QStringLiteral("sortDistribution"), true);
    QCOMPARE(session.sortActivityRequestId(), QStringLiteral("  padded  "));
    QVERIFY(session.isSortDistributionTransfer());
    session.m_activityRequestId = QStringLiteral("own");
    QCOMPARE(session.sortActivityRequestId(), QStringLiteral("own"));
    session.m_request.extra.insert(QStringLiteral("sortDistribution"), QStringLiteral("true"));
    QVERIFY(!session.isSortDistributionTransfer());
}

void TestLanSessionShares::downloadKeepsItsOwnPolicy_data()
{
    QTest::addColumn<QString>("policy");
    QTest::addColumn<int>("duplicate");
    QTest::newRow("absent never replaces") << "" << int(TransferDuplicatePolicy::Skip);
    QTest::newRow("skip") << "skip" << int(TransferDuplicatePolicy::Skip);
    QTest::newRow("auto rename") << "autoRename" << int(TransferDuplicatePolicy::Rename);
    QTest::newRow("overwrite") << "Overwrite" << int(TransferDuplicatePolicy::Overwrite);
    QTest::newRow("unknown word") << "ask" << int(TransferDuplicatePolicy::Skip);
}

void TestLanSessionShares::downloadKeepsItsOwnPolicy()
{
    QFETCH(QString, policy);
    QFETCH(int, duplicate);
    TransferRequest request;
    if (!policy.isEmpty())
        request.extra.insert(QStringLiteral("conflictPolicy"), policy);
    QCOMPARE(int(LanSession::downloadDuplicatePolicy(request)), duplicate);
}

void TestLanSessionShares::downloadStart()
{
    LanSession session(nullptr, LanSessionKind::OutgoingDownload);
    QSignalSpy progress(&session, &LanSession::progressUpdated);
    TransferRequest request;
    request.requestId = QUuid::fromString(QStringLiteral("{12345678-1234-1234-1234-123456789abc}"));
    TransferItem a;
    a.relativePath = QStringLiteral("x/a.ts");
    a.size = 10;
    TransferItem b;
    b.relativePath = QStringLiteral("x/sub");
    b.type = TransferItemType::Directory;
    request.items = {a, b};
    request.destinationHint = share(QStringLiteral("rw2")) + QStringLiteral("/./in/");
    request.extra.insert(QStringLiteral("shareId"), QStringLiteral("ro"));
    request.extra.insert(QStringLiteral("executionId"), QStringLiteral("exec-1"));
    session.startOutgoingDownload(request);
    QVERIFY(session.isDownloadRequested());
    QCOMPARE(session.receiveRoot(), share(QStringLiteral("rw2/in")));
    QCOMPARE(session.m_busyShareId, QStringLiteral("ro"));
    QCOMPARE(session.m_executionId, QStringLiteral("exec-1"));
    QCOMPARE(progress.count(), 1);
    const auto p = progress.at(0).at(0).value<TransferProgressState>();
    QCOMPARE(p.requestId, QStringLiteral("12345678-1234-1234-1234-123456789abc"));
    QCOMPARE(p.status, TransferSessionStatus::Connecting);
    QCOMPARE(p.direction, TransferDirection::Receive);
    QCOMPARE(p.itemCount, 2);
    QCOMPARE(p.totalFiles, 1);
    QCOMPARE(p.totalBytes, qint64(10));
}

void TestLanSessionShares::downloadPathsBoundToRequest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("named destination") << "in/one.ts" << true;
    QTest::newRow("beside the named destination") << "in/two.ts" << false;
    QTest::newRow("below a named file") << "in/one.ts/x" << false;
    QTest::newRow("inside a requested folder") << "Shows/s1/e1.ts" << true;
    QTest::newRow("the requested folder") << "Shows" << true;
    QTest::newRow("prefix but not below") << "ShowsX/e.ts" << false;
    QTest::newRow("enumerated item under its own path") << "rec/2024/a.ts" << true;
    QTest::newRow("enumerated item under its last name") << "2024/a.ts" << true;
    QTest::newRow("climbing out") << "Shows/../etc/passwd" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("elsewhere") << "other/file" << false;
}

void TestLanSessionShares::downloadPathsBoundToRequest()
{
    QFETCH(QString, path);
    QFETCH(bool, allowed);
    TransferRequest request;
    TransferItem file;
    file.relativePath = QStringLiteral("share/one.ts");
    file.extra.insert(QStringLiteral("destinationRelativePath"), QStringLiteral("in/one.ts"));
    TransferItem folder;
    folder.type = TransferItemType::Directory;
    folder.relativePath = QStringLiteral("tv/Shows");
    folder.extra.insert(QStringLiteral("destinationRelativePath"), QStringLiteral("Shows"));
    TransferItem enumerated;
    enumerated.type = TransferItemType::Directory;
    enumerated.relativePath = QStringLiteral("rec/2024");
    request.items = {file, folder, enumerated};
    QCOMPARE(LanSession::downloadPathRequested(request, path), allowed);
    // The indexed form a receiver uses answers the same.
    QCOMPARE(LanSession::downloadPathMatcher(request)(path), allowed);
}

// --- end to end ---

void TestLanSessionShares::shareAndFolderListings()
{
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy shares(link.client.get(), &LanSession::shareListReceived);
    QSignalSpy dirs(link.client.get(), &LanSession::directoryListReceived);
    QSignalSpy clientLog(link.client.get(), &LanSession::logLine);
    link.client->requestShareList(QStringLiteral("s-1"));
    QTRY_COMPARE(shares.count(), 1);
    const auto list = shares.at(0).at(0).value<LanShareListResult>();
    QVERIFY(list.ok);
    QCOMPARE(list.requestId, QStringLiteral("s-1"));
    QCOMPARE(list.deviceId, lanSharesHostId);
    QCOMPARE(list.shares.size(), 3);
    QHash<QString, LanShareInfo> byId;
    for (const LanShareInfo &info : list.shares)
        byId.insert(info.id, info);
    QVERIFY(byId.value(QStringLiteral("rw")).writable);
    QCOMPARE(byId.value(QStringLiteral("rw")).displayName, QStringLiteral("録画"));
    QVERIFY(!byId.value(QStringLiteral("ro")).writable);
    QCOMPARE(byId.value(QStringLiteral("ro")).permissions, LanSharePermission::Read);
    bool logged = false;
    for (const auto &args : clientLog)
        logged = logged || args.at(0).toString().startsWith(QStringLiteral("共有フォルダの確認が完了しました: 書斎PC — "));
    QVERIFY(logged);

    link.client->requestDirectoryList(QStringLiteral("d-1"), QStringLiteral("RW"), QString());
    QTRY_COMPARE(dirs.count(), 1);
    auto dir = dirs.at(0).at(0).value<LanDirectoryListResult>();
    QVERIFY(dir.ok);
    QVERIFY(dir.writable);
    QVERIFY(dir.freeBytes > 0);
    QCOMPARE(dir.relativePath, QString());
    QStringList names;
    for (const RemoteFileEntry &e : dir.entries)
        names << e.name + (e.type == RemoteEntryType::Directory ? QStringLiteral("/") : QString());
    // Folders first, the link never shown.
    QCOMPARE(names, (QStringList{QStringLiteral("docs/"), QStringLiteral("empty/"), QStringLiteral("photos/"),
                                 QStringLiteral(".hidden"), QStringLiteral("a.txt")}));

    // Native separators and a trailing slash come back in protocol form.
    link.client->requestDirectoryList(QStringLiteral("d-2"), QStringLiteral("rw"), QStringLiteral("docs\\deep/"));
    QTRY_COMPARE(dirs.count(), 2);
    dir = dirs.at(1).at(0).value<LanDirectoryListResult>();
    QVERIFY(dir.ok);
    QCOMPARE(dir.relativePath, QStringLiteral("docs/deep"));
    QCOMPARE(dir.entries.size(), 1);
    QCOMPARE(dir.entries.at(0).relativePath, QStringLiteral("docs/deep/c.txt"));

    link.client->requestDirectoryList(QStringLiteral("d-3"), QStringLiteral("ro"), QStringLiteral("pub"));
    QTRY_COMPARE(dirs.count(), 3);
    dir = dirs.at(2).at(0).value<LanDirectoryListResult>();
    QVERIFY(dir.ok);
    QVERIFY(!dir.writable);
    QCOMPARE(dir.entries.size(), 1);
}

void TestLanSessionShares::noSharesAndNoConnection()
{
    for (const LanShare &s : LanShareRegistry::instance()->shares())
        LanShareRegistry::instance()->remove(s.id);
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy shares(link.client.get(), &LanSession::shareListReceived);
    QSignalSpy log(link.client.get(), &LanSession::logLine);
    link.client->requestShareList(QStringLiteral("none"));
    QTRY_COMPARE(shares.count(), 1);
    QVERIFY(shares.at(0).at(0).value<LanShareListResult>().ok);
    QVERIFY(shares.at(0).at(0).value<LanShareListResult>().shares.isEmpty());
    bool logged = false;
    for (const auto &args : log)
        logged = logged || args.at(0).toString() == QStringLiteral("共有フォルダの確認が完了しました: 書斎PC — 共有フォルダはありません");
    QVERIFY(logged);

    // Without a connection nothing is sent, logged or reported.
    LanSession orphan(nullptr, LanSessionKind::OutgoingBrowse);
    QSignalSpy orphanLog(&orphan, &LanSession::logLine);
    QSignalSpy orphanOps(&orphan, &LanSession::fsOpFinished);
    orphan.requestShareList(QStringLiteral("x"));
    orphan.requestDirectoryList(QStringLiteral("x"), QStringLiteral("rw"), QString());
    orphan.requestFsOp(QStringLiteral("Rename"), {{QStringLiteral("requestId"), QStringLiteral("x")}});
    orphan.requestDelete(QStringLiteral("x"), QStringLiteral("rw"), QStringLiteral("a"), -1, -1);
    QVERIFY(!orphan.requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("x")}}));
    QCOMPARE(orphanLog.count(), 0);
    QCOMPARE(orphanOps.count(), 0);
    QVERIFY(orphan.m_pendingFsOpRequestId.isEmpty());
}

void TestLanSessionShares::disconnectFailsOnlyTheNewestOperation()
{
    LanSharesLink link;
    QVERIFY(link.open(false, false)); // the host holds what it gets
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy progress(link.client.get(), &LanSession::remoteOpProgress);
    QSignalSpy enums(link.client.get(), &LanSession::enumerateFilesReceived);
    link.client->requestFsOp(QStringLiteral("rename"), {{QStringLiteral("requestId"), QStringLiteral("older")}});
    link.client->requestFsOp(QStringLiteral("sortDistribute"), {{QStringLiteral("requestId"), QStringLiteral("newer")}});
    QVERIFY(link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("enum")}}));
    QCOMPARE(progress.count(), 1);
    link.host.reset();
    link.pair.host->close(QString(), LanProtocol::Abort, QStringLiteral("test"));
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QCOMPARE(r.requestId, QStringLiteral("newer"));
    QCOMPARE(r.op, QStringLiteral("sortDistribute"));
    QCOMPARE(r.errorCode, QStringLiteral("disconnected"));
    // A distribution was running: the transfer text of a lost link.
    QCOMPARE(r.errorMessage, QStringLiteral("転送中に切断されました。"));
    QCOMPARE(enums.count(), 1);
    QCOMPARE(enums.at(0).at(0).value<LanEnumerateFilesResult>().requestId, QStringLiteral("enum"));
    QCOMPARE(enums.at(0).at(0).value<LanEnumerateFilesResult>().errorCode, QStringLiteral("disconnected"));
    // The remote distribution's snapshot ends failed, no longer remote.
    QCOMPARE(progress.last().at(0).value<TransferProgressState>().status, TransferSessionStatus::Failed);
    QCOMPARE(link.client->progress().direction, TransferDirection::None);
}

void TestLanSessionShares::listingFailures_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown share") << "nope" << "" << "share_not_found";
    QTest::newRow("empty share id") << "" << "" << "share_not_found";
    QTest::newRow("through a link") << "rw" << "outLink" << "path_unsafe";
    QTest::newRow("climbing out") << "rw" << "../outside" << "path_unsafe";
    QTest::newRow("missing folder") << "rw" << "gone" << "share_unavailable";
    QTest::newRow("a file") << "rw" << "a.txt" << "share_unavailable";
}

void TestLanSessionShares::listingFailures()
{
    QFETCH(QString, shareId);
    QFETCH(QString, path);
    QFETCH(QString, code);
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy dirs(link.client.get(), &LanSession::directoryListReceived);
    link.client->requestDirectoryList(QStringLiteral("d"), shareId, path);
    QTRY_COMPARE(dirs.count(), 1);
    const auto dir = dirs.at(0).at(0).value<LanDirectoryListResult>();
    QVERIFY(!dir.ok);
    QCOMPARE(dir.errorCode, code);
    QCOMPARE(dir.errorMessage, LanProtocol::userErrorMessage(code));
    QVERIFY(dir.entries.isEmpty());
    QVERIFY(!dir.writable);
    QCOMPARE(dir.freeBytes, qint64(-1));
}

void TestLanSessionShares::heldRequestServedAfterAuthentication()
{
    LanSharesLink link;
    QVERIFY(link.open(false, false));
    QSignalSpy dirs(link.client.get(), &LanSession::directoryListReceived);
    QSignalSpy ops(link.client.get(), &LanSession::fsOpFinished);
    // Two requests before the host accepted the peer: only the later is held.
    link.client->requestFsOp(QStringLiteral("createDirectory"), {{QStringLiteral("requestId"), QStringLiteral("c")},
                                                                 {QStringLiteral("shareId"), QStringLiteral("rw")},
                                                                 {QStringLiteral("name"), QStringLiteral("early")}});
    link.client->requestDirectoryList(QStringLiteral("d-held"), QStringLiteral("rw"), QStringLiteral("docs"));
    QTRY_VERIFY(link.host->m_heldRequestPending);
    QTest::qWait(50);
    QCOMPARE(dirs.count(), 0);
    QCOMPARE(ops.count(), 0);
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw/early"))));

    link.authenticateHost();
    QTRY_COMPARE(dirs.count(), 1);
    QCOMPARE(dirs.at(0).at(0).value<LanDirectoryListResult>().requestId, QStringLiteral("d-held"));
    QVERIFY(!link.host->m_heldRequestPending);
    QCOMPARE(ops.count(), 0);
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw/early"))));
}

void TestLanSessionShares::reflectedRequestNeverServed()
{
    // A client session never serves this PC's shares, authenticated or not.
    LanTestWire::ConnectionPair pair;
    QVERIFY(pair.open(false));
    QVERIFY(pair.key());
    LanSession client(pair.client.get(), LanSessionKind::OutgoingBrowse);
    LanSession::RemoteDevice peer;
    peer.deviceId = lanSharesHostId;
    client.setAuthenticatedForTesting(peer);
    QSignalSpy hostSide(pair.host.get(), &LanConnection::jsonReceived);
    for (int type : {int(LanProtocol::ListSharesRequest), int(LanProtocol::DeleteRequest), int(LanProtocol::CopyRequest),
                     int(LanProtocol::EnumerateFilesRequest), int(LanProtocol::SortDistributionRequest)}) {
        pair.host->sendJson(LanProtocol::MessageType(type),
                            {{QStringLiteral("requestId"), QStringLiteral("x")},
                             {QStringLiteral("shareId"), QStringLiteral("rw")},
                             {QStringLiteral("relativePath"), QStringLiteral("a.txt")}});
    }
    pair.host->sendJson(LanProtocol::Heartbeat, {});
    QTest::qWait(200);
    QCOMPARE(hostSide.count(), 0);
    QVERIFY(!client.m_heldRequestPending);
    QVERIFY(QFileInfo::exists(share(QStringLiteral("rw/a.txt"))));
}

void TestLanSessionShares::operations_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("code"); // empty: success
    QTest::addColumn<QStringList>("exist");
    QTest::addColumn<QStringList>("absent");

    auto row = [](const char *name, const char *op, const char *json, const char *code,
                  std::initializer_list<const char *> exist, std::initializer_list<const char *> absent) {
        QTest::newRow(name) << QString::fromLatin1(op) << QByteArray(json) << QString::fromLatin1(code)
                            << lanSharesList(exist) << lanSharesList(absent);
    };
    row("create folder", "createDirectory", R"({"shareId":"rw","relativePath":"docs","name":"新規"})", "",
        {"rw/docs/新規"}, {});
    row("create folder exists", "createDirectory", R"({"shareId":"rw","relativePath":"","name":"docs"})",
        "already_exists", {}, {});
    row("create folder bad name", "createDirectory", R"({"shareId":"rw","name":"a/b"})", "invalid_name", {}, {"rw/a"});
    row("create folder read share", "createDirectory", R"({"shareId":"ro","name":"x"})", "not_writable", {},
        {"ro/x"});
    row("create folder unknown share", "createDirectory", R"({"shareId":"zz","name":"x"})", "share_not_found", {}, {});
    row("create folder through link", "createDirectory", R"({"shareId":"rw","relativePath":"outLink","name":"x"})",
        "path_unsafe", {}, {"outside/x"});
    row("create file", "createFile", R"({"shareId":"rw","relativePath":"docs","name":"new.txt"})", "",
        {"rw/docs/new.txt"}, {});
    row("create file exists", "createFile", R"({"shareId":"rw","name":"a.txt"})", "already_exists", {}, {});
    row("rename", "rename", R"({"shareId":"rw","relativePath":"a.txt","newName":"z.txt"})", "", {"rw/z.txt"},
        {"rw/a.txt"});
    row("rename missing", "rename", R"({"shareId":"rw","relativePath":"gone.txt","newName":"z.txt"})",
        "item_not_found", {}, {"rw/z.txt"});
    row("rename onto existing", "rename", R"({"shareId":"rw","relativePath":"a.txt","newName":"docs"})",
        "already_exists", {"rw/a.txt"}, {});
    row("rename climbing", "rename", R"({"shareId":"rw","relativePath":"a.txt","newName":".."})", "invalid_name",
        {"rw/a.txt"}, {});
    row("copy", "copy",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"docs","destinationShareId":"rw2","destinationRelativePath":""}]})",
        "", {"rw2/docs/b.txt", "rw2/docs/deep/c.txt", "rw/docs/b.txt"}, {});
    row("copy to read share", "copy",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"a.txt","destinationShareId":"ro","destinationRelativePath":""}]})",
        "not_writable", {}, {"ro/a.txt"});
    row("copy from read share", "copy",
        R"({"items":[{"sourceShareId":"ro","sourceRelativePath":"pub/r.txt","destinationShareId":"rw","destinationRelativePath":""}]})",
        "", {"rw/r.txt", "ro/pub/r.txt"}, {});
    row("copy missing source", "copy",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"gone","destinationShareId":"rw2","destinationRelativePath":""}]})",
        "item_not_found", {}, {});
    row("copy through link", "copy",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"outLink/secret.txt","destinationShareId":"rw2","destinationRelativePath":""}]})",
        "path_unsafe", {}, {"rw2/secret.txt"});
    row("copy stops at first failure", "copy",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"a.txt","destinationShareId":"rw2","destinationRelativePath":""},{"sourceShareId":"rw","sourceRelativePath":"gone","destinationShareId":"rw2","destinationRelativePath":""},{"sourceShareId":"rw","sourceRelativePath":"docs","destinationShareId":"rw2","destinationRelativePath":""}]})",
        "item_not_found", {"rw2/a.txt"}, {"rw2/docs"});
    row("copy of nothing", "copy", R"({"items":[]})", "", {}, {});
    row("move", "move",
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"docs","destinationShareId":"rw2","destinationRelativePath":""}]})",
        "", {"rw2/docs/deep/c.txt"}, {"rw/docs"});
    row("move from read share", "move",
        R"({"items":[{"sourceShareId":"ro","sourceRelativePath":"pub/r.txt","destinationShareId":"rw","destinationRelativePath":""}]})",
        "not_writable", {"ro/pub/r.txt"}, {"rw/r.txt"});
    row("batch rename", "batchRename",
        R"({"shareId":"rw","items":[{"relativePath":"a.txt","newName":"1.txt"},{"relativePath":"docs/b.txt","newName":"2.txt"}]})",
        "", {"rw/1.txt", "rw/docs/2.txt"}, {"rw/a.txt", "rw/docs/b.txt"});
    row("batch rename duplicate targets", "batchRename",
        R"({"shareId":"rw","items":[{"relativePath":"a.txt","newName":"same.txt"},{"relativePath":"photos","newName":"SAME.txt"}]})",
        "already_exists", {"rw/a.txt", "rw/photos"}, {"rw/same.txt"});
    row("batch rename read share", "batchRename",
        R"({"shareId":"ro","items":[{"relativePath":"pub","newName":"x"}]})", "not_writable", {"ro/pub"}, {});
}

void TestLanSessionShares::operations()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, json);
    QFETCH(QString, code);
    QFETCH(QStringList, exist);
    QFETCH(QStringList, absent);
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QJsonObject body = QJsonDocument::fromJson(json).object();
    body.insert(QStringLiteral("requestId"), QStringLiteral("op-7"));
    link.client->requestFsOp(op, body);
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QCOMPARE(r.requestId, QStringLiteral("op-7"));
    QCOMPARE(r.ok, code.isEmpty());
    QCOMPARE(r.errorCode, code);
    QCOMPARE(r.errorMessage, code.isEmpty() ? QString() : LanProtocol::userErrorMessage(code));
    if (op == QLatin1String("createDirectory") || op == QLatin1String("createFile") || op == QLatin1String("rename")) {
        // Echoed as received.
        QCOMPARE(r.shareId, body.value(QStringLiteral("shareId")).toString());
        QCOMPARE(r.relativePath, body.value(QStringLiteral("relativePath")).toString());
    } else if (op != QLatin1String("batchRename")) {
        QVERIFY(r.shareId.isEmpty());
        QVERIFY(r.relativePath.isEmpty());
    }
    for (const QString &path : exist)
        QVERIFY2(QFileInfo::exists(share(path)), qPrintable(path));
    for (const QString &path : absent)
        QVERIFY2(!QFileInfo::exists(share(path)), qPrintable(path));
    QVERIFY(QFileInfo::exists(share(QStringLiteral("outside/secret.txt"))));
}

void TestLanSessionShares::deleteForms_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("mtimeOffset"); // applied to "expectedModifiedTime" of a.txt
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("exist");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("activityPath");
    QTest::addColumn<int>("activityCount");

    auto row = [](const char *name, const char *json, qint64 offset, const char *code,
                  std::initializer_list<const char *> exist, std::initializer_list<const char *> absent,
                  const char *activityPath, int count) {
        QTest::newRow(name) << QByteArray(json) << offset << QString::fromLatin1(code) << lanSharesList(exist)
                            << lanSharesList(absent) << QString::fromLatin1(activityPath) << count;
    };
    row("single file", R"({"shareId":"rw","relativePath":"a.txt"})", 0, "", {}, {"rw/a.txt"}, "a.txt", 1);
    row("single folder with content", R"({"shareId":"rw","relativePath":"docs"})", 0, "", {}, {"rw/docs"}, "docs", 1);
    row("empty items is the single form", R"({"shareId":"rw","relativePath":"a.txt","items":[]})", 0, "", {},
        {"rw/a.txt"}, "a.txt", 1);
    row("the share root", R"({"shareId":"rw","relativePath":""})", 0, "path_unsafe", {"rw/a.txt"}, {}, "", 1);
    row("read share", R"({"shareId":"ro","relativePath":"pub/r.txt"})", 0, "not_writable", {"ro/pub/r.txt"}, {},
        "pub/r.txt", 1);
    row("through a link", R"({"shareId":"rw","relativePath":"outLink/secret.txt"})", 0, "path_unsafe",
        {"outside/secret.txt"}, {}, "outLink/secret.txt", 1);
    row("missing", R"({"shareId":"rw","relativePath":"gone"})", 0, "item_not_found", {}, {}, "gone", 1);
    row("size only, matching", R"({"shareId":"rw","relativePath":"a.txt","expectedSize":5})", 0, "", {},
        {"rw/a.txt"}, "a.txt", 1);
    row("size differs", R"({"shareId":"rw","relativePath":"a.txt","expectedSize":6})", 0, "source_changed",
        {"rw/a.txt"}, {}, "a.txt", 1);
    row("time 2000 ms off is within", R"({"shareId":"rw","relativePath":"a.txt","expectedSize":5})", 2000, "", {},
        {"rw/a.txt"}, "a.txt", 1);
    row("time 2001 ms off", R"({"shareId":"rw","relativePath":"a.txt","expectedSize":5})", 2001, "source_changed",
        {"rw/a.txt"}, {}, "a.txt", 1);
    row("time earlier by more", R"({"shareId":"rw","relativePath":"a.txt"})", -2500, "source_changed", {"rw/a.txt"},
        {}, "a.txt", 1);
    row("empty only, empty folder under the root",
        R"({"shareId":"rw","relativePath":"docs/deep2","emptyOnly":true,"mustBeUnderRelativeRoot":"docs"})", 0, "",
        {"rw/docs"}, {"rw/docs/deep2"}, "docs/deep2", 1);
    row("empty only, not empty", R"({"shareId":"rw","relativePath":"docs/deep","emptyOnly":true})", 0, "not_empty",
        {"rw/docs/deep/c.txt"}, {}, "docs/deep", 1);
    row("empty only, outside the root",
        R"({"shareId":"rw","relativePath":"empty","emptyOnly":true,"mustBeUnderRelativeRoot":"docs"})", 0,
        "path_unsafe", {"rw/empty"}, {}, "empty", 1);
    row("empty only, the root itself",
        R"({"shareId":"rw","relativePath":"docs","emptyOnly":true,"mustBeUnderRelativeRoot":"docs"})", 0,
        "path_unsafe", {"rw/docs"}, {}, "docs", 1);
    row("batch failing in the middle",
        R"({"items":[{"shareId":"rw","relativePath":"a.txt"},{"shareId":"rw","relativePath":"gone"},{"shareId":"rw","relativePath":"photos"}]})",
        0, "item_not_found", {"rw/photos"}, {"rw/a.txt"}, "gone", 3);
    row("batch inherits empty only",
        R"({"emptyOnly":true,"items":[{"shareId":"rw","relativePath":"empty"},{"shareId":"rw","relativePath":"docs"}]})",
        0, "not_empty", {"rw/docs/b.txt"}, {"rw/empty"}, "docs", 2);
    row("batch item overrides empty only",
        R"({"emptyOnly":true,"items":[{"shareId":"rw","relativePath":"docs","emptyOnly":false}]})", 0, "", {},
        {"rw/docs"}, "docs", 1);
    row("batch ignores the top-level path",
        R"({"shareId":"rw","relativePath":"a.txt","items":[{"shareId":"rw","relativePath":"photos"}]})", 0, "",
        {"rw/a.txt"}, {"rw/photos"}, "photos", 1);
}

void TestLanSessionShares::deleteForms()
{
    QFETCH(QByteArray, json);
    QFETCH(qint64, mtimeOffset);
    QFETCH(QString, code);
    QFETCH(QStringList, exist);
    QFETCH(QStringList, absent);
    QFETCH(QString, activityPath);
    QFETCH(int, activityCount);
    QVERIFY(QDir().mkpath(share(QStringLiteral("rw/docs/deep2"))));
    const qint64 mtime = 1700000000000;
    lanSharesSetMtime(share(QStringLiteral("rw/a.txt")), mtime);
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy deleted(link.client.get(), &LanSession::deleteFinished);
    QSignalSpy activities(link.host.get(), &LanSession::remoteActivity);
    QJsonObject body = QJsonDocument::fromJson(json).object();
    body.insert(QStringLiteral("requestId"), QStringLiteral("del"));
    if (mtimeOffset != 0)
        body.insert(QStringLiteral("expectedModifiedTime"), mtime + mtimeOffset);
    link.client->requestFsOp(QStringLiteral("delete"), body);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(deleted.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QCOMPARE(r.op, QStringLiteral("delete"));
    QCOMPARE(r.errorCode, code);
    QCOMPARE(r.ok, code.isEmpty());
    QVERIFY(r.shareId.isEmpty());
    for (const QString &path : exist)
        QVERIFY2(QFileInfo::exists(share(path)), qPrintable(path));
    for (const QString &path : absent)
        QVERIFY2(!QFileInfo::exists(share(path)), qPrintable(path));
    QCOMPARE(activities.count(), 1);
    const auto activity = activities.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(activity.type, LanActivityType::Delete);
    QCOMPARE(activity.phase, code.isEmpty() ? LanActivityPhase::Completed : LanActivityPhase::Failed);
    QCOMPARE(activity.relativePath, activityPath);
    QCOMPARE(activity.totalCount, activityCount);
    QCOMPARE(activity.errorMessage, code);
}

void TestLanSessionShares::deleteResponseSignals()
{
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy deleted(link.client.get(), &LanSession::deleteFinished);
    const qint64 mtime = 1700000000000;
    lanSharesSetMtime(share(QStringLiteral("rw/a.txt")), mtime);
    // requestDelete alone: only deleteFinished; native separators accepted.
    link.client->requestDelete(QStringLiteral("d1"), QStringLiteral("rw"), QStringLiteral("docs\\b.txt"), 6, -1);
    QTRY_COMPARE(deleted.count(), 1);
    QVERIFY(deleted.at(0).at(0).value<LanDeleteResult>().ok);
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw/docs/b.txt"))));
    link.client->requestDelete(QStringLiteral("d2"), QStringLiteral("rw"), QStringLiteral("a.txt"), 5, mtime + 5000);
    QTRY_COMPARE(deleted.count(), 2);
    const auto refused = deleted.at(1).at(0).value<LanDeleteResult>();
    QVERIFY(!refused.ok);
    QCOMPARE(refused.errorCode, QStringLiteral("source_changed"));
    QCOMPARE(refused.errorMessage, LanProtocol::userErrorMessage(QStringLiteral("source_changed")));
    QCOMPARE(done.count(), 0);
    QVERIFY(QFileInfo::exists(share(QStringLiteral("rw/a.txt"))));
}

void TestLanSessionShares::oneActivityPerRequest()
{
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy activities(link.host.get(), &LanSession::remoteActivity);
    link.client->requestFsOp(QStringLiteral("createDirectory"),
                             {{QStringLiteral("requestId"), QStringLiteral("a1")},
                              {QStringLiteral("shareId"), QStringLiteral("rw")},
                              {QStringLiteral("relativePath"), QStringLiteral("docs")},
                              {QStringLiteral("name"), QStringLiteral("x")}});
    QTRY_COMPARE(done.count(), 1);
    link.client->requestFsOp(QStringLiteral("copy"),
                             lanSharesCopyBody(QStringLiteral("a2"), QStringLiteral("rw"),
                                               {QStringLiteral("a.txt"), QStringLiteral("photos")},
                                               QStringLiteral("rw2"), QString()));
    QTRY_COMPARE(done.count(), 2);
    link.client->requestFsOp(QStringLiteral("batchRename"),
                             {{QStringLiteral("requestId"), QStringLiteral("a3")},
                              {QStringLiteral("shareId"), QStringLiteral("rw")},
                              {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("relativePath"), QStringLiteral("a.txt")},
                                                                               {QStringLiteral("newName"), QStringLiteral("b.txt")}}}}});
    QTRY_COMPARE(done.count(), 3);
    QCOMPARE(activities.count(), 3);
    const auto a1 = activities.at(0).at(0).value<LanRemoteActivity>();
    QCOMPARE(a1.type, LanActivityType::CreateFolder);
    QCOMPARE(a1.requestId, QStringLiteral("a1"));
    QCOMPARE(a1.relativePath, QStringLiteral("docs"));
    QCOMPARE(a1.peerName, QStringLiteral("居間PC"));
    QCOMPARE(a1.totalCount, 1);
    const auto a2 = activities.at(1).at(0).value<LanRemoteActivity>();
    QCOMPARE(a2.type, LanActivityType::Copy);
    QCOMPARE(a2.relativePath, QStringLiteral("a.txt"));
    QCOMPARE(a2.totalCount, 2);
    QCOMPARE(a2.phase, LanActivityPhase::Completed);
    const auto a3 = activities.at(2).at(0).value<LanRemoteActivity>();
    QCOMPARE(a3.type, LanActivityType::BatchRename);
    QVERIFY(a3.relativePath.isEmpty());
    QCOMPARE(a3.totalCount, 1);
    // Shown under the share's name, each with its texts.
    QCOMPARE(a1.shareName, QStringLiteral("録画"));
    for (const auto &args : activities) {
        const auto activity = args.at(0).value<LanRemoteActivity>();
        QVERIFY(!lanActivityToastTitle(activity).isEmpty());
        QVERIFY(lanActivityLogLine(activity).contains(QStringLiteral("居間PC")));
    }
}

void TestLanSessionShares::enumerationEntryText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("created");
    QTest::addColumn<qint64>("freeBytes");
    QTest::addColumn<bool>("flags");
    QTest::newRow("plain") << "a.ts" << "d/a.ts" << qint64(5) << qint64(0) << qint64(-1) << true;
    QTest::newRow("quote and backslash") << "a\"b\\c.ts" << "d/a\"b\\c.ts" << qint64(0) << qint64(0) << qint64(-1) << false;
    QTest::newRow("japanese") << QStringLiteral("録画 ニュース.ts") << QStringLiteral("番組/録画 ニュース.ts") << qint64(1) << qint64(7)
                              << qint64(0) << true;
    QTest::newRow("emoji") << QStringLiteral("\U0001F4FA.ts") << QStringLiteral("tv/\U0001F4FA.ts") << qint64(1) << qint64(0) << qint64(-1)
                           << true;
    QTest::newRow("lone surrogate") << QString(QChar(0xDC80)) + QStringLiteral("x") << "x" << qint64(1) << qint64(0)
                                    << qint64(-1) << true;
    QTest::newRow("control and delete") << QStringLiteral("a\tb\x7f") << "p" << qint64(1) << qint64(0) << qint64(-1) << true;
    QTest::newRow("slash and specials") << "a/b<>&'.ts" << "x/y" << qint64(1) << qint64(0) << qint64(-1) << true;
    QTest::newRow("large numbers") << "n" << "n" << qint64(9007199254740993LL) << qint64(1750000000123LL)
                                   << qint64(4398046511104LL) << true;
    QTest::newRow("native path form") << "n" << "a\\b/" << qint64(-3) << qint64(0) << qint64(-1) << true;
}

void TestLanSessionShares::enumerationEntryText()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(qint64, created);
    QFETCH(qint64, freeBytes);
    QFETCH(bool, flags);
    for (const RemoteEntryType type : {RemoteEntryType::File, RemoteEntryType::Directory}) {
        RemoteFileEntry entry;
        entry.name = name;
        entry.relativePath = path;
        entry.shareId = QStringLiteral("録画");
        entry.type = type;
        entry.size = size;
        entry.modifiedTime = 1700000000999;
        entry.createdTime = created;
        entry.freeBytes = freeBytes;
        entry.readable = flags;
        entry.writable = !flags;
        // Byte for byte what the JSON writer makes of the entry.
        QCOMPARE(LanSession::enumerateEntryText(entry), QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact));
    }
}

void TestLanSessionShares::enumerationChunks_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<QList<int>>("received");
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("exactly one chunk") << 100 << QList<int>{100};
    QTest::newRow("one over") << 101 << QList<int>{100, 101};
    QTest::newRow("250") << 250 << QList<int>{100, 200, 250};
    QTest::newRow("a few hundred") << 420 << QList<int>{100, 200, 300, 400, 420};
}

void TestLanSessionShares::enumerationChunks()
{
    QFETCH(int, files);
    QFETCH(QList<int>, received);
    for (int i = 0; i < files; ++i)
        QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw2/set/%1/f%2.ts").arg(i % 7).arg(i, 4, 10, QLatin1Char('0'))),
                                       "x"));
    QVERIFY(QDir().mkpath(share(QStringLiteral("rw2/set"))));
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy results(link.client.get(), &LanSession::enumerateFilesReceived);
    QSignalSpy chunks(link.pair.client.get(), &LanConnection::jsonReceived);
    QSignalSpy activities(link.host.get(), &LanSession::remoteActivity);
    QVERIFY(link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("e1")},
                                                {QStringLiteral("shareId"), QStringLiteral("rw2")},
                                                {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("set")}}}));
    QTRY_VERIFY(!results.isEmpty() && results.last().at(0).value<LanEnumerateFilesResult>().complete);
    QCOMPARE(results.count(), received.size() + 1);
    for (int i = 0; i < received.size(); ++i) {
        const auto progress = results.at(i).at(0).value<LanEnumerateFilesResult>();
        QVERIFY(!progress.complete);
        QCOMPARE(progress.receivedCount, received.at(i));
        QCOMPARE(progress.totalCount, files);
        QVERIFY(progress.files.isEmpty());
    }
    const auto final = results.last().at(0).value<LanEnumerateFilesResult>();
    QVERIFY(final.ok);
    QCOMPARE(final.requestId, QStringLiteral("e1"));
    QCOMPARE(final.totalCount, files);
    QCOMPARE(final.files.size(), files);
    QSet<QString> unique;
    for (const RemoteFileEntry &e : final.files)
        unique.insert(e.relativePath);
    QCOMPARE(unique.size(), files);
    // Chunk indexes as sent.
    int expectIndex = 0;
    for (const auto &args : chunks) {
        if (args.at(0).value<LanProtocol::MessageType>() != LanProtocol::EnumerateFilesChunk)
            continue;
        const QJsonObject chunk = args.at(1).toJsonObject();
        QCOMPARE(chunk.value(QStringLiteral("index")).toInt(), expectIndex);
        expectIndex = chunk.value(QStringLiteral("receivedCount")).toInt();
        QVERIFY(chunk.value(QStringLiteral("entries")).toArray().size() <= 100);
    }
    QCOMPARE(expectIndex, files);
    QVERIFY(!link.host->m_ioBusy);
    QCOMPARE(activities.count(), 2);
    QCOMPARE(activities.at(0).at(0).value<LanRemoteActivity>().detail, QStringLiteral("振り分け準備を開始しました"));
    QCOMPARE(activities.at(1).at(0).value<LanRemoteActivity>().detail, QStringLiteral("対象ファイルを確認中"));
}

void TestLanSessionShares::enumerationBusyRefusal()
{
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy results(link.client.get(), &LanSession::enumerateFilesReceived);
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    // A preparation task holds the host session.
    link.host->m_ioBusy = true;
    QVERIFY(link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("e2")},
                                                {QStringLiteral("shareId"), QStringLiteral("rw")}}));
    QTRY_COMPARE(results.count(), 1);
    const auto refused = results.at(0).at(0).value<LanEnumerateFilesResult>();
    QVERIFY(refused.complete);
    QVERIFY(!refused.ok);
    QCOMPARE(refused.errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(refused.errorMessage, QStringLiteral("別の準備処理を実行中です。"));
    QJsonObject sort{{QStringLiteral("requestId"), QStringLiteral("s2")},
                     {QStringLiteral("destinationShareId"), QStringLiteral("rw2")},
                     {QStringLiteral("destinationRelativePath"), QStringLiteral("out")}};
    link.client->requestFsOp(QStringLiteral("sortDistribute"), sort);
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QCOMPARE(r.errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(r.shareId, QStringLiteral("rw2"));
    QCOMPARE(r.relativePath, QStringLiteral("out"));
    QVERIFY(link.host->m_ioBusy);

    // A real listing then a second request while it is being served.
    link.host->m_ioBusy = false;
    for (int i = 0; i < 300; ++i)
        QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw2/many/%1.ts").arg(i)), "x"));
    results.clear();
    QVERIFY(link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("e3")},
                                                {QStringLiteral("shareId"), QStringLiteral("rw2")},
                                                {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("many")}}}));
    QVERIFY(link.host->m_ioBusy || !results.isEmpty() || QTest::qWaitFor([&] { return link.host->m_ioBusy; }, 5000));
    QTRY_VERIFY(!results.isEmpty() && results.last().at(0).value<LanEnumerateFilesResult>().complete);
    QCOMPARE(results.last().at(0).value<LanEnumerateFilesResult>().files.size(), 300);
}

void TestLanSessionShares::enumerationChunkAdoption()
{
    LanSession session(nullptr, LanSessionKind::OutgoingBrowse);
    QSignalSpy results(&session, &LanSession::enumerateFilesReceived);
    const QJsonArray two{QJsonObject{{QStringLiteral("name"), QStringLiteral("a")}},
                         QJsonObject{{QStringLiteral("name"), QStringLiteral("b")}}};
    // Nothing pending: the chunk's id is adopted.
    session.onJson(LanProtocol::EnumerateFilesChunk,
                   {{QStringLiteral("requestId"), QStringLiteral("x")}, {QStringLiteral("entries"), two},
                    {QStringLiteral("total"), 1}});
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.at(0).at(0).value<LanEnumerateFilesResult>().totalCount, 2); // raised to the received count
    QCOMPARE(session.m_pendingEnumerateRequestId, QStringLiteral("x"));
    // Another id changes nothing.
    session.onJson(LanProtocol::EnumerateFilesChunk,
                   {{QStringLiteral("requestId"), QStringLiteral("y")}, {QStringLiteral("entries"), two}});
    QCOMPARE(results.count(), 1);
    session.onJson(LanProtocol::EnumerateFilesChunk,
                   {{QStringLiteral("requestId"), QStringLiteral("x")}, {QStringLiteral("entries"), two},
                    {QStringLiteral("total"), 9}});
    QCOMPARE(results.at(1).at(0).value<LanEnumerateFilesResult>().receivedCount, 4);
    QCOMPARE(results.at(1).at(0).value<LanEnumerateFilesResult>().totalCount, 9);
    // The response is not compared; its own entries come last.
    session.onJson(LanProtocol::EnumerateFilesResponse,
                   {{QStringLiteral("requestId"), QStringLiteral("z")}, {QStringLiteral("ok"), true},
                    {QStringLiteral("entries"), QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("c")}}}}});
    const auto final = results.last().at(0).value<LanEnumerateFilesResult>();
    QVERIFY(final.complete);
    QCOMPARE(final.files.size(), 5);
    QCOMPARE(final.files.last().name, QStringLiteral("c"));
    QCOMPARE(final.totalCount, 5);
    QVERIFY(session.m_pendingEnumerateRequestId.isEmpty());
}

void TestLanSessionShares::distributionWithProgress()
{
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/news tokyo.ts")), "tokyo"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/news osaka.ts")), "osaka!!"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/sub/drama one.ts")), "drama one"));
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy progress(link.client.get(), &LanSession::remoteOpProgress);
    QSignalSpy activities(link.host.get(), &LanSession::remoteActivity);
    QJsonObject body{{QStringLiteral("requestId"), QStringLiteral("sd")},
                     {QStringLiteral("sourceShareId"), QStringLiteral("rw")},
                     {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("in")}},
                     {QStringLiteral("destinationShareId"), QStringLiteral("rw2")},
                     {QStringLiteral("destinationRelativePath"), QStringLiteral("sorted")},
                     {QStringLiteral("move"), true},
                     {QStringLiteral("ruleSets"), lanSharesRules()},
                     {QStringLiteral("dictionaries"), lanSharesDictionaries()},
                     {QStringLiteral("conflictPolicy"), QStringLiteral("autoRename")}};
    link.client->requestFsOp(QStringLiteral("sortDistribute"), body);
    QCOMPARE(progress.count(), 1); // the start
    QCOMPARE(progress.at(0).at(0).value<TransferProgressState>().message, QStringLiteral("書斎PCで振り分け中"));
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QVERIFY2(r.ok, qPrintable(r.errorCode));
    QCOMPARE(r.op, QStringLiteral("sortDistribute"));
    QCOMPARE(r.shareId, QStringLiteral("rw2"));
    QCOMPARE(r.relativePath, QStringLiteral("sorted"));
    // Start, three files, end.
    QCOMPARE(progress.count(), 5);
    for (int i = 1; i <= 3; ++i) {
        const auto p = progress.at(i).at(0).value<TransferProgressState>();
        QCOMPARE(p.completedFiles, i);
        QCOMPARE(p.totalFiles, 3);
    }
    const auto last = progress.last().at(0).value<TransferProgressState>();
    QCOMPARE(last.status, TransferSessionStatus::Success);
    QCOMPARE(last.message, QStringLiteral("振り分けが完了しました。"));
    QCOMPARE(link.client->progress().direction, TransferDirection::None);
    QCOMPARE(lanSharesFiles(share(QStringLiteral("rw2/sorted"))).filter(QStringLiteral(".ts")).size(), 3);
    QVERIFY(lanSharesFiles(share(QStringLiteral("rw/in"))).filter(QStringLiteral(".ts")).isEmpty());
    QCOMPARE(activities.count(), 2);
    QCOMPARE(activities.at(0).at(0).value<LanRemoteActivity>().detail, QStringLiteral("振り分け処理を実行中"));
    QCOMPARE(activities.at(1).at(0).value<LanRemoteActivity>().detail, QStringLiteral("振り分けが完了しました"));
    QCOMPARE(activities.at(1).at(0).value<LanRemoteActivity>().phase, LanActivityPhase::Completed);

    // Without rule sets the host plans nothing and says so.
    body.remove(QStringLiteral("ruleSets"));
    body.insert(QStringLiteral("requestId"), QStringLiteral("sd2"));
    link.client->requestFsOp(QStringLiteral("sortDistribute"), body);
    QTRY_COMPARE(done.count(), 2);
    QCOMPARE(lanSharesLastResult(done).errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(link.client->progress().status, TransferSessionStatus::Idle);
    QCOMPARE(activities.last().at(0).value<LanRemoteActivity>().detail, QStringLiteral("振り分け処理に失敗しました"));
}

void TestLanSessionShares::moveOfAChangedFileKeepsItAndMovesTheRest()
{
    // A peer moves two files of this PC onto another file system; the
    // first grows by 47 bytes once its copy is in place.
    struct stat here {};
    struct stat shm {};
    if (::stat(NativePath::encode(m_root).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        QSKIP("no second file system (/dev/shm) to move across");
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pelmora-lanshares-XXXXXX"));
    if (!elsewhere.isValid())
        QSKIP("/dev/shm is not writable");
    lanSharesAddShare(QStringLiteral("shm"), elsewhere.path(), LanSharePermission::ReadWrite);
    const QByteArray recording(300000, 'r');
    const QString source = share(QStringLiteral("rw/rec.ts"));
    QVERIFY(PelmoraTest::writeFile(source, recording));
    LanRemoteFs::setBeforeSourceLookHookForTesting([&](const QString &name) {
        if (name != QLatin1String("rec.ts"))
            return;
        QFile file(source);
        if (file.open(QIODevice::Append))
            file.write(QByteArray(47, '+'));
    });
    LanSharesLink link;
    QVERIFY(link.open());
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    const QJsonDocument items = QJsonDocument::fromJson(
        R"({"items":[{"sourceShareId":"rw","sourceRelativePath":"rec.ts","destinationShareId":"shm","destinationRelativePath":""},{"sourceShareId":"rw","sourceRelativePath":"a.txt","destinationShareId":"shm","destinationRelativePath":""}]})");
    QJsonObject body = items.object();
    body.insert(QStringLiteral("requestId"), QStringLiteral("mv"));
    link.client->requestFsOp(QStringLiteral("move"), body);
    QTRY_COMPARE(done.count(), 1);
    const LanFsOpResult r = lanSharesLastResult(done);
    QVERIFY(!r.ok);
    QCOMPARE(r.errorCode, QStringLiteral("source_changed"));
    QCOMPARE(r.errorMessage, LanProtocol::userErrorMessage(QStringLiteral("source_changed")));
    // The grown file stays whole where it was, with no copy of its older
    // bytes left at the target; the next item still moved.
    QCOMPARE(PelmoraTest::readFile(source), recording + QByteArray(47, '+'));
    QVERIFY(!QFileInfo::exists(elsewhere.path() + QStringLiteral("/rec.ts")));
    QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/a.txt")), QByteArray("alpha"));
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw/a.txt"))));
}

void TestLanSessionShares::distributionCancelSendsNoResponse()
{
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/news tokyo.ts")), "tokyo"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/news osaka.ts")), "osaka!!"));
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/sub/drama one.ts")), "drama one"));
    LanSharesLink link;
    QVERIFY(link.open());
    const auto hostCancel = link.host->cancelFlag();
    std::atomic<int> commits{0};
    std::atomic<bool> holdTimedOut{false};
    LanRemoteFs::setBeforeCommitHookForTesting([&](const QString &) {
        // The second file waits until the peer's Cancel reached the host.
        if (++commits == 2 && !QTest::qWaitFor([&] { return hostCancel->load(); }, PELMORA_TEST_WAIT_MS))
            holdTimedOut = true;
    });
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy hostFinished(link.host.get(), &LanSession::finished);
    QSignalSpy hostSent(link.pair.client.get(), &LanConnection::jsonReceived);
    QSignalSpy activities(link.host.get(), &LanSession::remoteActivity);
    link.client->requestFsOp(QStringLiteral("sortDistribute"),
                             {{QStringLiteral("requestId"), QStringLiteral("sc")},
                              {QStringLiteral("sourceShareId"), QStringLiteral("rw")},
                              {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("in")}},
                              {QStringLiteral("destinationShareId"), QStringLiteral("rw2")},
                              {QStringLiteral("destinationRelativePath"), QStringLiteral("sorted")},
                              {QStringLiteral("ruleSets"), lanSharesRules()},
                              {QStringLiteral("dictionaries"), lanSharesDictionaries()}});
    QTRY_COMPARE(link.client->progress().completedFiles, 1);
    link.client->cancel();
    QTRY_COMPARE(hostFinished.count(), 1);
    QVERIFY(hostFinished.at(0).at(1).toBool()); // cancelled
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(lanSharesLastResult(done).errorCode, QStringLiteral("disconnected"));
    // Let the task end: no response, no final activity.
    QTRY_VERIFY(QThreadPool::globalInstance()->activeThreadCount() == 0);
    QCoreApplication::processEvents();
    for (const auto &args : hostSent)
        QVERIFY(args.at(0).value<LanProtocol::MessageType>() != LanProtocol::SortDistributionResponse);
    QCOMPARE(activities.count(), 1);
    QVERIFY(lanSharesFiles(share(QStringLiteral("rw2/sorted"))).filter(QStringLiteral(".ts")).size() < 3);
    QVERIFY2(!holdTimedOut, "the host never saw the peer's Cancel while the second file waited");
}

void TestLanSessionShares::longCopyKeepsOtherPeersServed()
{
    LanSharesLink first;
    LanSharesLink second;
    QVERIFY(first.open());
    QVERIFY(second.open());
    std::atomic<bool> release{false};
    std::atomic<int> reached{-1};
    std::atomic<bool> holdTimedOut{false};
    LanSession::setHostItemHookForTesting([&](int index, const std::atomic<bool> *cancel) {
        reached = index;
        // The second item holds until the test lets it go or the peer cancels.
        if (index == 1
            && !QTest::qWaitFor([&] { return release.load() || (cancel && cancel->load()); }, PELMORA_TEST_WAIT_MS))
            holdTimedOut = true;
    });
    QSignalSpy copyDone(first.client.get(), &LanSession::fsOpFinished);
    QSignalSpy listing(second.client.get(), &LanSession::directoryListReceived);
    QSignalSpy firstListing(first.client.get(), &LanSession::directoryListReceived);
    first.client->requestFsOp(QStringLiteral("copy"),
                              lanSharesCopyBody(QStringLiteral("big"), QStringLiteral("rw"),
                                                {QStringLiteral("a.txt"), QStringLiteral("docs"), QStringLiteral("photos")},
                                                QStringLiteral("rw2"), QString()));
    QTRY_COMPARE(reached.load(), 1);
    // Another peer's listing is served while the copy runs; this peer's own
    // listing waits for its turn behind the copy.
    second.client->requestDirectoryList(QStringLiteral("l2"), QStringLiteral("rw"), QString());
    first.client->requestDirectoryList(QStringLiteral("l1"), QStringLiteral("rw"), QString());
    QTRY_COMPARE(listing.count(), 1);
    QVERIFY(listing.at(0).at(0).value<LanDirectoryListResult>().ok);
    QCOMPARE(copyDone.count(), 0);
    QCOMPARE(firstListing.count(), 0);
    // The peer cancels: the copy stops before its next item, the first stays.
    QSignalSpy hostFinished(first.host.get(), &LanSession::finished);
    first.client->cancel();
    QTRY_COMPARE(hostFinished.count(), 1);
    QTRY_COMPARE(copyDone.count(), 1);
    QCOMPARE(lanSharesLastResult(copyDone).errorCode, QStringLiteral("disconnected"));
    QTRY_VERIFY(QThreadPool::globalInstance()->activeThreadCount() == 0);
    QVERIFY(QFileInfo::exists(share(QStringLiteral("rw2/a.txt"))));
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw2/docs"))));
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw2/photos"))));
    QCOMPARE(firstListing.count(), 0);
    QVERIFY2(!holdTimedOut, "the second item stopped holding before the peer cancelled");
    release = true;
}

void TestLanSessionShares::queuedOperationsBounded()
{
    LanSharesLink link;
    QVERIFY(link.open());
    std::atomic<bool> release{false};
    std::atomic<bool> holdTimedOut{false};
    LanSession::setHostItemHookForTesting([&](int, const std::atomic<bool> *) {
        if (!QTest::qWaitFor([&] { return release.load(); }, PELMORA_TEST_WAIT_MS))
            holdTimedOut = true;
    });
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy dirs(link.client.get(), &LanSession::directoryListReceived);
    link.client->requestFsOp(QStringLiteral("copy"), lanSharesCopyBody(QStringLiteral("held"), QStringLiteral("rw"),
                                                                       {QStringLiteral("a.txt")}, QStringLiteral("rw2"),
                                                                       QString()));
    QTRY_VERIFY(link.host->m_hostFileOperationRunning);
    const int queued = LanSession::MaxQueuedHostFileOperations;
    for (int i = 0; i < queued; ++i)
        link.client->requestDirectoryList(QStringLiteral("q%1").arg(i), QStringLiteral("rw"), QString());
    link.client->requestDirectoryList(QStringLiteral("over"), QStringLiteral("rw"), QString());
    link.client->requestFsOp(QStringLiteral("createDirectory"), {{QStringLiteral("requestId"), QStringLiteral("over2")},
                                                                 {QStringLiteral("shareId"), QStringLiteral("rw")},
                                                                 {QStringLiteral("name"), QStringLiteral("late")}});
    // The two beyond the limit are answered at once, refused.
    QTRY_COMPARE(dirs.count(), 1);
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(dirs.at(0).at(0).value<LanDirectoryListResult>().requestId, QStringLiteral("over"));
    QCOMPARE(dirs.at(0).at(0).value<LanDirectoryListResult>().errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(lanSharesLastResult(done).requestId, QStringLiteral("over2"));
    QCOMPARE(lanSharesLastResult(done).errorCode, QStringLiteral("operation_failed"));
    QVERIFY(!QFileInfo::exists(share(QStringLiteral("rw/late"))));
    // The rest follow in arrival order once the copy ends.
    release = true;
    QTRY_COMPARE(done.count(), 2);
    QVERIFY(lanSharesLastResult(done).ok);
    QTRY_COMPARE(dirs.count(), queued + 1);
    for (int i = 0; i < queued; ++i) {
        const auto r = dirs.at(i + 1).at(0).value<LanDirectoryListResult>();
        QCOMPARE(r.requestId, QStringLiteral("q%1").arg(i));
        QVERIFY(r.ok);
    }
    QVERIFY2(!holdTimedOut, "the copy stopped holding before the test released it");
}

void TestLanSessionShares::tamperedWriteRequests_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("secondMayApply"); // the replayed request itself is intact

    const QStringList ops{QStringLiteral("copy"), QStringLiteral("move"), QStringLiteral("rename"),
                          QStringLiteral("delete"), QStringLiteral("batchRename"), QStringLiteral("sortDistribute")};
    for (const QString &op : ops) {
        auto row = [&](const char *what, LanTestWire::Relay::Action action, int offset) {
            QTest::addRow("%s %s", qPrintable(op), what) << op << int(action) << offset
                                                          << (action == LanTestWire::Relay::Action::Replay);
        };
        row("ciphertext flipped", LanTestWire::Relay::Action::FlipByte, 30);
        row("tag flipped", LanTestWire::Relay::Action::FlipByte, -1);
        row("counter flipped", LanTestWire::Relay::Action::FlipByte, 25);
        row("type flipped", LanTestWire::Relay::Action::FlipByte, 7);
        row("replayed", LanTestWire::Relay::Action::Replay, 0);
        row("dropped", LanTestWire::Relay::Action::Drop, 0);
        row("swapped", LanTestWire::Relay::Action::HoldForSwap, 0);
    }
}

void TestLanSessionShares::tamperedWriteRequests()
{
    QFETCH(QString, op);
    QFETCH(int, action);
    QFETCH(int, offset);
    QFETCH(bool, secondMayApply);
    for (const char *name : {"one", "two", "three"})
        QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/in/news tokyo %1.ts").arg(QLatin1String(name))),
                                       name));
    QVERIFY(QDir().mkpath(share(QStringLiteral("rw2/t"))));
    LanSharesLink link;
    QVERIFY(link.open(true));
    // Request n (0, 1, 2) and the path its effect leaves.
    const auto request = [&](int n) -> QJsonObject {
        const QString id = QStringLiteral("r%1").arg(n);
        const QString name = QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}.at(n);
        const QString file = QStringLiteral("in/news tokyo %1.ts").arg(name);
        if (op == QLatin1String("copy") || op == QLatin1String("move"))
            return lanSharesCopyBody(id, QStringLiteral("rw"), {file}, QStringLiteral("rw2"), QStringLiteral("t"));
        if (op == QLatin1String("rename"))
            return {{QStringLiteral("requestId"), id}, {QStringLiteral("shareId"), QStringLiteral("rw")},
                    {QStringLiteral("relativePath"), file}, {QStringLiteral("newName"), name + QStringLiteral(".renamed")}};
        if (op == QLatin1String("delete"))
            return {{QStringLiteral("requestId"), id},
                    {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("shareId"), QStringLiteral("rw")},
                                                                     {QStringLiteral("relativePath"), file}}}}};
        if (op == QLatin1String("batchRename"))
            return {{QStringLiteral("requestId"), id},
                    {QStringLiteral("shareId"), QStringLiteral("rw")},
                    {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("relativePath"), file},
                                                                     {QStringLiteral("newName"), name + QStringLiteral(".renamed")}}}}};
        // A distribution whose rule files it into its own folder.
        using namespace DistributionTest;
        return {{QStringLiteral("requestId"), id},
                {QStringLiteral("sourceShareId"), QStringLiteral("rw")},
                {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("in")}},
                {QStringLiteral("destinationShareId"), QStringLiteral("rw2")},
                {QStringLiteral("destinationRelativePath"), QStringLiteral("t/%1").arg(name)},
                {QStringLiteral("move"), false},
                {QStringLiteral("ruleSets"), QJsonArray{ruleSet(QStringLiteral("Pick"), {keywordPattern(name)}).toJson()}}};
    };
    // Whether request n left its effect, and how many times.
    const auto effects = [&](int n) -> int {
        const QString name = QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}.at(n);
        const QString file = share(QStringLiteral("rw/in/news tokyo %1.ts").arg(name));
        if (op == QLatin1String("copy") || op == QLatin1String("move")) {
            const int copies = lanSharesFiles(share(QStringLiteral("rw2/t"))).filter(name).size();
            return copies;
        }
        if (op == QLatin1String("rename") || op == QLatin1String("batchRename"))
            return QFileInfo::exists(share(QStringLiteral("rw/in/%1.renamed").arg(name))) ? 1 : 0;
        if (op == QLatin1String("delete"))
            return QFileInfo::exists(file) ? 0 : 1;
        // Files the rule did not pick may be filed too; count the picked one.
        return lanSharesFiles(share(QStringLiteral("rw2/t/%1").arg(name))).filter(name + QStringLiteral(".ts")).size();
    };
    QSignalSpy done(link.client.get(), &LanSession::fsOpFinished);
    QSignalSpy hostFinished(link.host.get(), &LanSession::finished);
    // Request 0 intact and answered; request 1 is the one the relay handles.
    link.client->requestFsOp(op, request(0));
    QTRY_COMPARE(done.count(), 1);
    QVERIFY2(lanSharesLastResult(done).ok, qPrintable(lanSharesLastResult(done).errorCode));
    const int next = link.pair.relay->captured[0].size();
    LanTestWire::Relay::Rule rule;
    rule.direction = LanTestWire::Relay::Direction::ClientToHost;
    rule.index = next;
    rule.action = LanTestWire::Relay::Action(action);
    rule.offset = offset;
    link.pair.relay->rules << rule;
    link.client->requestFsOp(op, request(1));
    link.client->requestFsOp(op, request(2));
    QTRY_COMPARE(hostFinished.count(), 1);
    QVERIFY(!hostFinished.at(0).at(0).toBool());
    QCOMPARE(hostFinished.at(0).at(2).toString(), QStringLiteral("メッセージの復号に失敗しました。"));
    QTRY_VERIFY(QThreadPool::globalInstance()->activeThreadCount() == 0);
    QCoreApplication::processEvents();
    QCOMPARE(effects(0), 1);
    if (secondMayApply)
        QVERIFY(effects(1) <= 1);
    else
        QCOMPARE(effects(1), 0);
    QCOMPARE(effects(2), 0);
}

void TestLanSessionShares::browseCaptureHidesNames()
{
    QVERIFY(PelmoraTest::writeFile(share(QStringLiteral("rw/docs/秘密の録画.ts")), "x"));
    LanSharesLink link;
    QVERIFY(link.open(true));
    QSignalSpy shares(link.client.get(), &LanSession::shareListReceived);
    QSignalSpy dirs(link.client.get(), &LanSession::directoryListReceived);
    QSignalSpy results(link.client.get(), &LanSession::enumerateFilesReceived);
    link.client->requestShareList(QStringLiteral("s"));
    link.client->requestDirectoryList(QStringLiteral("d"), QStringLiteral("rw"), QStringLiteral("docs"));
    QVERIFY(link.client->requestEnumerateFiles({{QStringLiteral("requestId"), QStringLiteral("e")},
                                                {QStringLiteral("shareId"), QStringLiteral("rw")},
                                                {QStringLiteral("sourceFolders"), QJsonArray{QStringLiteral("docs")}}}));
    QTRY_COMPARE(shares.count(), 1);
    QTRY_COMPARE(dirs.count(), 1);
    QTRY_VERIFY(!results.isEmpty() && results.last().at(0).value<LanEnumerateFilesResult>().complete);
    QCOMPARE(results.last().at(0).value<LanEnumerateFilesResult>().files.size(), 3);
    QByteArray all;
    for (const QList<QByteArray> &direction : link.pair.relay->captured)
        for (const QByteArray &frame : direction)
            all += frame;
    for (const QString &name : {QStringLiteral("秘密の録画"), QStringLiteral("b.txt"), QStringLiteral("deep"),
                                QStringLiteral("録画"), QStringLiteral("docs"), QStringLiteral("shareId"),
                                QStringLiteral("relativePath")})
        QVERIFY2(!all.contains(name.toUtf8()), qPrintable(name));
}

PELMORA_TEST_MAIN(TestLanSessionShares)
#include "tst_lansessionshares.moc"
