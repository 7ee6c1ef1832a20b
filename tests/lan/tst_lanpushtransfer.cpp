#include "TestSupport.h"

#include "LanTestWire.h"

#include "lan/protocol/LanItemEnumerator.h"
#include "lan/session/LanTransferManifest.h"
#include "lan/transfer/LanFileWriter.h"
#include "lan/transfer/LanPushReceiver.h"
#include "lan/transfer/LanPushSender.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "transfer/engine/SourceMetadataGuard.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LanTestWire::Relay;

bool pushTestWrite(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

QByteArray pushTestRead(const QString &path)
{
    QByteArray out;
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

bool pushTestExists(const QString &path)
{
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

qint64 pushTestMtime(const QString &path)
{
    struct stat st;
    if (::lstat(NativePath::encode(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool pushTestSetMtime(const QString &path, qint64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long((ms % 1000) * 1000000);
    return ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Every entry below a folder, relative, by bytes ("/" after folders).
QStringList pushTestTree(const QString &folder, const QString &prefix = QString())
{
    QStringList out;
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = prefix + NativePath::decode(entry.name);
        if (entry.kind == NativeDirectoryReader::Kind::Directory) {
            out << name + QLatin1Char('/');
            out << pushTestTree(folder + QLatin1Char('/') + NativePath::decode(entry.name), name + QLatin1Char('/'));
        } else {
            out << name;
        }
    }
    out.sort();
    return out;
}

bool pushTestHasPartial(const QString &folder)
{
    const QStringList entries = pushTestTree(folder);
    for (const QString &entry : entries) {
        if (entry.contains(QLatin1String(".pelmora-partial")))
            return true;
    }
    return false;
}

QByteArray pushTestRandom(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i + 4 <= size; i += 4) {
        const quint32 v = generator.generate();
        std::memcpy(bytes.data() + i, &v, 4);
    }
    for (qsizetype i = size - size % 4; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// A push between a sending and a receiving connection on 127.0.0.1: the
// items as the enumerator lists them, checked as the host checks a
// manifest, then the data phase of both roles.
struct PushRun
{
    LanTestWire::ConnectionPair pair;
    std::unique_ptr<LanPushSender> sender;
    std::unique_ptr<LanPushReceiver> receiver;
    bool senderDone = false;
    bool senderOk = false;
    bool senderCancelled = false;
    QString senderText;
    bool receiverDone = false;
    bool receiverOk = false;
    bool receiverCancelled = false;
    QString receiverText;
    QString errorCodeAtSender;
    QString hostGone;
    QString clientGone;
    std::function<void(const QString &, const QString &)> onAsk;
    std::function<void()> onFirstChunk;
    int chunks = 0;

    bool open(bool viaRelay) { return pair.open(viaRelay) && pair.key(); }

    void start(const QList<TransferItem> &items, const QString &root, TransferDuplicatePolicy policy, bool hash)
    {
        LanPushSender::Config sc;
        sc.requestId = QStringLiteral("6d1c0a52-4d4e-4b8e-9a43-6a0c2f0a7e11");
        sc.executionId = QStringLiteral("run-1");
        sc.items = items;
        sc.chunkBytes = 1024 * 1024;
        sc.hash = hash;
        LanPushReceiver::Config rc;
        rc.requestId = sc.requestId;
        rc.receiveRoot = root;
        rc.executionId = LanPushReceiver::usableExecutionId(sc.executionId, QStringLiteral("own"));
        rc.policy = policy;
        rc.verifyHash = hash;
        // What the receiving host validated: the manifest entries as they arrived.
        for (const TransferItem &item : items)
            rc.validatedItems << LanTransferManifest::itemFromEntry(LanTransferManifest::itemToEntry(item));
        sender = std::make_unique<LanPushSender>(pair.client.get(), sc);
        receiver = std::make_unique<LanPushReceiver>(pair.host.get(), rc);
        LanConnection *client = pair.client.get();
        LanConnection *host = pair.host.get();
        QObject::connect(client, &LanConnection::jsonReceived, sender.get(),
                         [this](LanProtocol::MessageType type, const QJsonObject &body) {
                             if (type == LanProtocol::Error) {
                                 errorCodeAtSender = body.value(QStringLiteral("code")).toString();
                                 sender->abort(body.value(QStringLiteral("message")).toString());
                             } else if (type == LanProtocol::Cancel) {
                                 sender->abort(QStringLiteral("peer cancelled"), true);
                             } else {
                                 sender->handleJson(type, body);
                             }
                         });
        QObject::connect(client, &LanConnection::writeReady, sender.get(), [this] { sender->onWriteReady(); });
        QObject::connect(host, &LanConnection::jsonReceived, receiver.get(),
                         [this](LanProtocol::MessageType type, const QJsonObject &body) { receiver->handleJson(type, body); });
        QObject::connect(host, &LanConnection::binaryReceived, receiver.get(),
                         [this](LanProtocol::MessageType, const QByteArray &bytes) {
                             if (chunks++ == 0 && onFirstChunk)
                                 onFirstChunk();
                             receiver->handleChunk(bytes);
                         });
        QObject::connect(host, &LanConnection::disconnected, receiver.get(), [this](const QString &reason) {
            hostGone = reason;
            receiver->abort(reason);
        });
        QObject::connect(client, &LanConnection::disconnected, sender.get(), [this](const QString &reason) {
            clientGone = reason;
            sender->abort(reason);
        });
        QObject::connect(receiver.get(), &LanPushReceiver::conflictAskNeeded, receiver.get(),
                         [this](const QString &path, const QString &dest) {
                             if (onAsk)
                                 onAsk(path, dest);
                         });
        QObject::connect(sender.get(), &LanPushSender::finished, sender.get(),
                         [this](bool ok, bool cancelled, const QString &text) {
                             senderDone = true;
                             senderOk = ok;
                             senderCancelled = cancelled;
                             senderText = text;
                             if (!ok && pair.client)
                                 pair.client->close(text, LanProtocol::Abort, QStringLiteral("test"));
                         });
        QObject::connect(receiver.get(), &LanPushReceiver::finished, receiver.get(),
                         [this](bool ok, bool cancelled, const QString &text) {
                             receiverDone = true;
                             receiverOk = ok;
                             receiverCancelled = cancelled;
                             receiverText = text;
                             if (!ok && pair.host)
                                 pair.host->close(text, LanProtocol::Abort, QStringLiteral("test"));
                         });
        sender->start();
    }

    bool waitBoth() { return QTest::qWaitFor([this] { return senderDone && receiverDone; }, 60000); }
};

QList<TransferItem> pushTestEnumerate(const QString &path)
{
    QList<TransferItem> items;
    QString error;
    if (!LanItemEnumerator::enumerate({path}, nullptr, &items, &error))
        qWarning("enumerate: %s", qPrintable(error));
    return items;
}

} // namespace

class TestLanPushTransfer : public QObject
{
    Q_OBJECT
private slots:
    void pushTree_data();
    void pushTree();
    void conflicts_data();
    void conflicts();
    void sourceChecks_data();
    void sourceChecks();
    void diskFull_data();
    void diskFull();
    void relayTamper_data();
    void relayTamper();
    void hostilePeer_data();
    void hostilePeer();
    void receiveFolderChecks();
    void cipherThreads_data();
    void cipherThreads();
};

void TestLanPushTransfer::pushTree_data()
{
    QTest::addColumn<bool>("hash");
    QTest::addColumn<bool>("intoShare");
    QTest::newRow("into a share, verifyHash off") << false << true;
    QTest::newRow("into a folder after the question, verifyHash on") << true << false;
}

void TestLanPushTransfer::pushTree()
{
    QFETCH(bool, hash);
    QFETCH(bool, intoShare);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Tree");
    const QString longName = QString(85, QChar(0x9332));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/nested/deeper")));
    QVERIFY(QDir().mkpath(src + QStringLiteral("/empty/also-empty")));
    QVERIFY(pushTestWrite(src + QStringLiteral("/empty.bin"), QByteArray()));
    QVERIFY(pushTestWrite(src + QStringLiteral("/nested/big.ts"), pushTestRandom(2 * 1024 * 1024 + 12345, 1)));
    QVERIFY(pushTestWrite(src + QStringLiteral("/nested/deeper/") + longName, pushTestRandom(70000, 2)));
    QVERIFY(pushTestWrite(src + QStringLiteral("/small.txt"), "hello"));
    QVERIFY(pushTestSetMtime(src + QStringLiteral("/small.txt"), 1500000000123));
    const QList<TransferItem> items = pushTestEnumerate(src);
    QCOMPARE(items.size(), 9);

    QString root = dir.path() + QStringLiteral("/recv");
    if (intoShare) {
        QVERIFY(QDir().mkpath(root));
        LanTransferManifest::ValidateIo io;
        io.shareId = QStringLiteral("S");
        io.rootPath = root;
        io.writable = true;
        for (const TransferItem &item : items)
            io.items << LanTransferManifest::itemFromEntry(LanTransferManifest::itemToEntry(item));
        QVERIFY(LanTransferManifest::validate(io, nullptr).ok);
    } else {
        QString cleaned;
        QCOMPARE(LanPushReceiver::checkReceiveFolder(root + QStringLiteral("/"), 1000, &cleaned), QString());
        root = cleaned;
    }

    PushRun run;
    QVERIFY(run.open(false));
    run.start(items, root, TransferDuplicatePolicy::Skip, hash);
    QVERIFY(run.waitBoth());
    QVERIFY2(run.receiverOk, qPrintable(run.receiverText));
    QVERIFY2(run.senderOk, qPrintable(run.senderText));
    QCOMPARE(run.receiverText, QStringLiteral("受信が完了しました。"));
    QCOMPARE(run.senderText, QStringLiteral("送信が完了しました。")); // the sender tells what it did, not the receiver's line
    QCOMPARE(pushTestTree(root + QStringLiteral("/Tree")), pushTestTree(src));
    for (const TransferItem &item : items) {
        const QString target = root + QLatin1Char('/') + item.relativePath;
        if (item.type == TransferItemType::File) {
            QVERIFY2(pushTestRead(target) == pushTestRead(item.localPath), qPrintable(item.relativePath));
            QCOMPARE(pushTestMtime(target), pushTestMtime(item.localPath));
        }
    }
    QCOMPARE(pushTestMtime(root + QStringLiteral("/Tree/small.txt")), qint64(1500000000123));
    QVERIFY(!pushTestHasPartial(root));
    QCOMPARE(run.receiver->progress().completedFiles, 4);
    QCOMPARE(run.sender->progress().completedFiles, 4);
    QCOMPARE(run.receiver->fileOutcomes().size(), 4);
    for (const TransferFileOutcome &outcome : run.receiver->fileOutcomes())
        QCOMPARE(outcome.itemResult, TransferItemResult(0));
}

void TestLanPushTransfer::conflicts_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("bExpected"); // "old", "new", "renamed"
    QTest::addColumn<bool>("cArrives");
    QTest::addColumn<bool>("ok");
    QTest::newRow("skip") << int(TransferDuplicatePolicy::Skip) << "" << "old" << true << true;
    QTest::newRow("rename") << int(TransferDuplicatePolicy::Rename) << "" << "renamed" << true << true;
    QTest::newRow("overwrite") << int(TransferDuplicatePolicy::Overwrite) << "" << "new" << true << true;
    QTest::newRow("ask, answered late: overwrite") << int(TransferDuplicatePolicy::Ask) << "overwrite" << "new" << true
                                                   << true;
    QTest::newRow("ask, answered late: skip") << int(TransferDuplicatePolicy::Ask) << "skip" << "old" << true << true;
    QTest::newRow("ask, answered late: rename") << int(TransferDuplicatePolicy::Ask) << "rename" << "renamed" << true
                                                << true;
    QTest::newRow("ask, answered late: cancel") << int(TransferDuplicatePolicy::Ask) << "cancel" << "old" << false
                                                << false;
}

void TestLanPushTransfer::conflicts()
{
    QFETCH(int, policy);
    QFETCH(QString, answer);
    QFETCH(QString, bExpected);
    QFETCH(bool, cArrives);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Set");
    const QString root = dir.path() + QStringLiteral("/recv");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/Set")));
    // Each file larger than a chunk, so a decision on the wrong file shows.
    const QByteArray a = pushTestRandom(1500000, 11), b = pushTestRandom(1500000, 12), c = pushTestRandom(1500000, 13);
    QVERIFY(pushTestWrite(src + QStringLiteral("/a.bin"), a));
    QVERIFY(pushTestWrite(src + QStringLiteral("/b.bin"), b));
    QVERIFY(pushTestWrite(src + QStringLiteral("/c.bin"), c));
    QVERIFY(pushTestWrite(root + QStringLiteral("/Set/b.bin"), "old b"));
    QList<TransferItem> items = pushTestEnumerate(src);
    std::sort(items.begin(), items.end(), [](const TransferItem &x, const TransferItem &y) {
        return x.relativePath < y.relativePath; // folder first, then a, b, c
    });

    PushRun run;
    QVERIFY(run.open(false));
    int asked = 0;
    run.onAsk = [&](const QString &path, const QString &dest) {
        ++asked;
        QCOMPARE(path, QStringLiteral("Set/b.bin"));
        QCOMPARE(dest, root + QStringLiteral("/Set/b.bin"));
        // Answered later, from the event loop; nothing may move meanwhile.
        QTimer::singleShot(50, run.receiver.get(), [&run, answer] {
            QVERIFY(!pushTestExists(QStringLiteral("/nonexistent")));
            run.receiver->provideConflictDecision(answer, QString());
        });
    };
    run.start(items, root, TransferDuplicatePolicy(policy), true);
    QVERIFY(run.waitBoth());
    QCOMPARE(run.receiverOk, ok);
    QCOMPARE(run.senderOk, ok);
    QCOMPARE(asked, policy == int(TransferDuplicatePolicy::Ask) ? 1 : 0);
    QCOMPARE(pushTestRead(root + QStringLiteral("/Set/a.bin")), a);
    if (bExpected == QLatin1String("old"))
        QCOMPARE(pushTestRead(root + QStringLiteral("/Set/b.bin")), QByteArray("old b"));
    else if (bExpected == QLatin1String("new"))
        QCOMPARE(pushTestRead(root + QStringLiteral("/Set/b.bin")), b);
    else {
        QCOMPARE(pushTestRead(root + QStringLiteral("/Set/b.bin")), QByteArray("old b"));
        const QStringList entries = pushTestTree(root + QStringLiteral("/Set"));
        QCOMPARE(entries.size(), 4);
        QString renamed;
        for (const QString &name : entries) {
            if (name.startsWith(QLatin1String("b")) && name != QLatin1String("b.bin"))
                renamed = name;
        }
        QVERIFY2(!renamed.isEmpty(), qPrintable(entries.join(QLatin1Char(','))));
        QCOMPARE(pushTestRead(root + QStringLiteral("/Set/") + renamed), b);
    }
    if (cArrives)
        QCOMPARE(pushTestRead(root + QStringLiteral("/Set/c.bin")), c);
    else
        QVERIFY(!pushTestExists(root + QStringLiteral("/Set/c.bin")));
    QVERIFY(!pushTestHasPartial(root));
    if (!ok) {
        QVERIFY(run.receiverCancelled);
        QCOMPARE(run.receiverText, QStringLiteral("転送をキャンセルしました。"));
        return;
    }
    if (bExpected == QLatin1String("old") && answer.isEmpty()) {
        // Skip policy: both ends record the destination that exists.
        QCOMPARE(run.receiver->progress().skippedConflictFiles, 1);
        QCOMPARE(run.sender->progress().skippedConflictFiles, 1);
        // One outcome per file on the sender too; only b's is a skip.
        QList<TransferFileOutcome> senderSkips;
        for (const TransferFileOutcome &outcome : run.sender->fileOutcomes()) {
            if (outcome.itemResult != TransferItemResult::Done)
                senderSkips << outcome;
        }
        QCOMPARE(run.sender->fileOutcomes().size(), run.receiver->fileOutcomes().size());
        QCOMPARE(senderSkips.size(), 1);
        QCOMPARE(senderSkips.first().skipReason, TransferSkipReason::DestinationExists);
        QVERIFY(run.receiverText.startsWith(QStringLiteral("転送完了")));
    }
    if (bExpected == QLatin1String("renamed") && answer.isEmpty())
        QCOMPARE(run.receiver->progress().autoRenameFiles, 1);
    if (bExpected == QLatin1String("new") && answer.isEmpty())
        QCOMPARE(run.receiver->progress().overwrittenFiles, 1);
}

void TestLanPushTransfer::sourceChecks_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("changed");
    QTest::addColumn<int>("missing");
    QTest::newRow("changed before sending") << "before-time" << 1 << 0;
    QTest::newRow("resized before sending") << "before-size" << 1 << 0;
    QTest::newRow("removed before sending") << "before-remove" << 0 << 1;
    QTest::newRow("replaced by a link before sending") << "before-link" << 0 << 1;
    QTest::newRow("replaced by a FIFO before sending") << "before-fifo" << 0 << 1;
    QTest::newRow("changed while sending") << "during-time" << 1 << 0;
    QTest::newRow("rewritten while sending, its time put back") << "during-rewrite" << 1 << 0;
}

void TestLanPushTransfer::sourceChecks()
{
    QFETCH(QString, change);
    QFETCH(int, changed);
    QFETCH(int, missing);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/Src");
    const QString root = dir.path() + QStringLiteral("/recv");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root));
    const QByteArray big = pushTestRandom(24 * 1024 * 1024, 21);
    QVERIFY(pushTestWrite(src + QStringLiteral("/keep.bin"), "keep"));
    QVERIFY(pushTestWrite(src + QStringLiteral("/victim.bin"), big));
    QList<TransferItem> items = pushTestEnumerate(src);
    const QString victim = src + QStringLiteral("/victim.bin");
    if (change == QLatin1String("before-time"))
        QVERIFY(pushTestSetMtime(victim, pushTestMtime(victim) - 3600 * 1000));
    else if (change == QLatin1String("before-size"))
        QVERIFY(pushTestWrite(victim, "short"));
    else if (change == QLatin1String("before-remove"))
        QVERIFY(::unlink(NativePath::encode(victim).constData()) == 0);
    else if (change == QLatin1String("before-link")) {
        QVERIFY(::unlink(NativePath::encode(victim).constData()) == 0);
        QVERIFY(::symlink("keep.bin", NativePath::encode(victim).constData()) == 0);
    } else if (change == QLatin1String("before-fifo")) {
        QVERIFY(::unlink(NativePath::encode(victim).constData()) == 0);
        QVERIFY(::mkfifo(NativePath::encode(victim).constData(), 0644) == 0);
    }
    PushRun run;
    QVERIFY(run.open(false));
    if (change == QLatin1String("during-time"))
        run.onFirstChunk = [&] { QVERIFY(pushTestSetMtime(victim, pushTestMtime(victim) - 3600 * 1000)); };
    if (change == QLatin1String("during-rewrite")) {
        // 64 bytes already sent are rewritten and the time is put back: the
        // size and time at the end say nothing, the change time does.
        run.onFirstChunk = [&] {
            const QByteArray path = NativePath::encode(victim);
            struct stat before {};
            QVERIFY(::stat(path.constData(), &before) == 0);
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
            QCOMPARE(::pwrite(fd, QByteArray(64, 'X').constData(), 64, 0), ssize_t(64));
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::futimens(fd, times), 0);
            ::close(fd);
        };
    }
    run.start(items, root, TransferDuplicatePolicy::Skip, false);
    QVERIFY(run.waitBoth());
    QVERIFY2(run.receiverOk, qPrintable(run.receiverText));
    QVERIFY2(run.senderOk, qPrintable(run.senderText));
    QCOMPARE(pushTestRead(root + QStringLiteral("/Src/keep.bin")), QByteArray("keep"));
    QVERIFY(!pushTestExists(root + QStringLiteral("/Src/victim.bin")));
    QVERIFY(!pushTestHasPartial(root));
    for (const TransferProgressState &state : {run.sender->progress(), run.receiver->progress()}) {
        QCOMPARE(state.skippedChangedFiles, changed);
        QCOMPARE(state.skippedMissingFiles, missing);
        QCOMPARE(state.completedFiles, 1);
    }
    const TransferSkipReason reason = changed ? TransferSkipReason::SourceChanged : TransferSkipReason::SourceMissing;
    QCOMPARE(run.receiver->fileOutcomes().size(), 2);
    int skippedOutcomes = 0;
    for (const TransferFileOutcome &outcome : run.receiver->fileOutcomes()) {
        if (outcome.relativePath == QLatin1String("Src/victim.bin")) {
            QCOMPARE(outcome.skipReason, reason);
            QCOMPARE(outcome.itemResult, SourceMetadataGuard::itemResultFor(reason));
            ++skippedOutcomes;
        } else {
            QCOMPARE(outcome.itemResult, TransferItemResult(0));
        }
    }
    QCOMPARE(skippedOutcomes, 1);
    QList<TransferFileOutcome> senderSkips;
    for (const TransferFileOutcome &outcome : run.sender->fileOutcomes()) {
        if (outcome.itemResult != TransferItemResult::Done)
            senderSkips << outcome;
    }
    QCOMPARE(run.sender->fileOutcomes().size(), run.receiver->fileOutcomes().size());
    QCOMPARE(senderSkips.size(), 1);
    QCOMPARE(senderSkips.first().skipReason, reason);
    // The file sent whole carries the stat its read began with, for a move's
    // removal afterwards; a skipped one carries none.
    for (const TransferFileOutcome &outcome : run.sender->fileOutcomes()) {
        QCOMPARE(outcome.sourceSeen, outcome.itemResult == TransferItemResult::Done);
        if (outcome.sourceSeen) {
            struct stat keep {};
            QVERIFY(::stat(NativePath::encode(src + QStringLiteral("/keep.bin")).constData(), &keep) == 0);
            QVERIFY(SourceMetadataGuard::sameFileAsRead(outcome.sourceAtOpen, keep));
        }
    }
    QVERIFY(run.receiverText.startsWith(QStringLiteral("転送完了")));
}

void TestLanPushTransfer::diskFull_data()
{
    // Whether the receiving disk writes while the chunks arrive, or only
    // once the last one is in (a busy disk behind a fast network: the sender's
    // end of the file comes before the disk refused a chunk).
    QTest::addColumn<bool>("diskBehind");
    QTest::newRow("the disk keeps up") << false;
    QTest::newRow("the disk behind the network") << true;
}

void TestLanPushTransfer::diskFull()
{
    QFETCH(bool, diskBehind);
    LanFileWriter::holdUntilDrainedForTesting(diskBehind);
    const auto release = qScopeGuard([] { LanFileWriter::holdUntilDrainedForTesting(false); });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString small = dir.path() + QStringLiteral("/small");
    QVERIFY(QDir().mkpath(small));
    if (::mount("tmpfs", NativePath::encode(small).constData(), "tmpfs", 0, "size=2m") != 0)
        QSKIP("a small tmpfs cannot be mounted here");
    struct Unmount
    {
        QByteArray path;
        ~Unmount() { ::umount2(path.constData(), MNT_DETACH); }
    } unmount{NativePath::encode(small)};
    const QString src = dir.path() + QStringLiteral("/Big");
    QVERIFY(QDir().mkpath(src));
    QVERIFY(pushTestWrite(src + QStringLiteral("/fits.bin"), pushTestRandom(100000, 31)));
    QVERIFY(pushTestWrite(src + QStringLiteral("/huge.bin"), pushTestRandom(6 * 1024 * 1024, 32)));
    QList<TransferItem> items = pushTestEnumerate(src);
    std::sort(items.begin(), items.end(),
              [](const TransferItem &x, const TransferItem &y) { return x.relativePath < y.relativePath; });
    PushRun run;
    QVERIFY(run.open(false));
    run.start(items, small, TransferDuplicatePolicy::Skip, false);
    QSignalSpy receiverLog(run.receiver.get(), &LanPushReceiver::logLine);
    QVERIFY(run.waitBoth());
    QVERIFY(!run.receiverOk);
    QCOMPARE(run.receiverText, QStringLiteral("ディスクの空き容量が不足しました。"));
    bool errorSent = false;
    for (const QList<QVariant> &line : receiverLog)
        errorSent = errorSent || line.at(0).toString() == QLatin1String("[LAN] Error sent code=disk_full");
    QVERIFY(errorSent);
    // The sender reads the Error unless the abort's reset overtook it.
    if (!run.errorCodeAtSender.isEmpty())
        QCOMPARE(run.errorCodeAtSender, QStringLiteral("disk_full"));
    QVERIFY(!run.senderOk);
    QVERIFY(!pushTestHasPartial(small));
    QVERIFY(!pushTestExists(small + QStringLiteral("/Big/huge.bin")));
    QCOMPARE(pushTestRead(small + QStringLiteral("/Big/fits.bin")), pushTestRead(src + QStringLiteral("/fits.bin")));
}

void TestLanPushTransfer::relayTamper_data()
{
    // Client to host frames of this push: 0 FileBegin, 1..3 chunks, 4 FileEnd, 5 TransferComplete.
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("offset");
    const int c2h = int(Relay::Direction::ClientToHost);
    const int h2c = int(Relay::Direction::HostToClient);
    QTest::newRow("flipped byte in a chunk") << c2h << 2 << int(Relay::Action::FlipByte) << 4000;
    QTest::newRow("flipped tag of the first chunk") << c2h << 1 << int(Relay::Action::FlipByte) << -1;
    QTest::newRow("flipped FileEnd") << c2h << 4 << int(Relay::Action::FlipByte) << 30;
    QTest::newRow("flipped FileBegin") << c2h << 0 << int(Relay::Action::FlipByte) << 30;
    QTest::newRow("dropped chunk") << c2h << 2 << int(Relay::Action::Drop) << 0;
    QTest::newRow("replayed chunk") << c2h << 1 << int(Relay::Action::Replay) << 0;
    QTest::newRow("flipped FileReady") << h2c << 0 << int(Relay::Action::FlipByte) << 30;
}

void TestLanPushTransfer::relayTamper()
{
    QFETCH(int, direction);
    QFETCH(int, index);
    QFETCH(int, action);
    QFETCH(int, offset);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/one.bin");
    const QString root = dir.path() + QStringLiteral("/recv");
    QVERIFY(QDir().mkpath(root));
    const QByteArray data = pushTestRandom(3 * 1024 * 1024 - 7, 41);
    QVERIFY(pushTestWrite(src, data));
    PushRun run;
    QVERIFY(run.open(true));
    Relay::Rule rule;
    rule.direction = Relay::Direction(direction);
    rule.index = index;
    rule.action = Relay::Action(action);
    rule.offset = offset;
    run.pair.relay->rules << rule;
    run.start(pushTestEnumerate(src), root, TransferDuplicatePolicy::Skip, false);
    QVERIFY(QTest::qWaitFor([&] { return !run.hostGone.isEmpty() || !run.clientGone.isEmpty(); }, 30000));
    QVERIFY(run.hostGone == QLatin1String("decrypt") || run.clientGone == QLatin1String("decrypt"));
    QTRY_VERIFY(run.receiverDone);
    QVERIFY(!run.receiverOk);
    // Nothing committed unless it equals its source; no partial file.
    if (pushTestExists(root + QStringLiteral("/one.bin")))
        QCOMPARE(pushTestRead(root + QStringLiteral("/one.bin")), data);
    QVERIFY(!pushTestHasPartial(root));
}

void TestLanPushTransfer::hostilePeer_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("refused");
    QTest::newRow("climbing path") << "climb" << true;
    QTest::newRow("item off the validated list") << "offlist" << true;
    QTest::newRow("folder sent for a file item") << "wrongtype" << true;
    QTest::newRow("path through a link in the root") << "link" << true;
    QTest::newRow("FileBegin over an open partial file") << "reopen" << false;
    QTest::newRow("chunk without a file, then completion with items missing") << "stray" << false;
    QTest::newRow("FileEnd with a wrong size") << "badsize" << false;
}

void TestLanPushTransfer::hostilePeer()
{
    QFETCH(QString, script);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/recv");
    const QString outside = dir.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(::symlink(NativePath::encode(outside).constData(), NativePath::encode(root + QStringLiteral("/lnk")).constData()) == 0);

    LanTestWire::RawClientPair raw;
    QVERIFY(raw.open());
    LanConnection host(raw.hostSocket, LanConnection::Incoming);
    const QByteArray c2h = LanCrypto::randomBytes(32), h2c = LanCrypto::randomBytes(32);
    QVERIFY(host.setSessionKeys(h2c, c2h));
    raw.peer->sendKey = c2h;
    raw.peer->recvKey = h2c;

    auto file = [](const QString &path, qint64 size) {
        TransferItem item;
        item.relativePath = path;
        item.size = size;
        item.modifiedTime = 1600000000000;
        item.expectedMetadata = true;
        return item;
    };
    LanPushReceiver::Config config;
    config.requestId = QStringLiteral("r");
    config.receiveRoot = root;
    config.executionId = LanPushReceiver::usableExecutionId(QStringLiteral("../../escape"), QStringLiteral("own-id"));
    config.policy = TransferDuplicatePolicy::Overwrite;
    if (script == QLatin1String("link"))
        config.validatedItems = {file(QStringLiteral("lnk/x.bin"), 3)};
    else
        config.validatedItems = {file(QStringLiteral("a.bin"), 3), file(QStringLiteral("b.bin"), 3)};
    LanPushReceiver receiver(&host, config);
    QSignalSpy done(&receiver, &LanPushReceiver::finished);
    connect(&host, &LanConnection::jsonReceived, &receiver,
            [&](LanProtocol::MessageType type, const QJsonObject &body) { receiver.handleJson(type, body); });
    connect(&host, &LanConnection::binaryReceived, &receiver,
            [&](LanProtocol::MessageType, const QByteArray &bytes) { receiver.handleChunk(bytes); });

    auto begin = [&](const QString &path, qint64 size) {
        QJsonObject body = file(path, size).toJson();
        body.insert(QStringLiteral("requestId"), QStringLiteral("r"));
        raw.peer->sendSealed(LanProtocol::FileBegin, body);
    };
    auto chunk = [&](const QByteArray &bytes) {
        raw.peer->socket->write(LanTestWire::sealedFrame(c2h, LanConnection::ClientToHostTag, raw.peer->sendCounter++,
                                                         LanProtocol::FileChunk, bytes, 0x2));
    };
    auto end = [&](const QString &path, qint64 size) {
        raw.peer->sendSealed(LanProtocol::FileEnd, {{QStringLiteral("relativePath"), path},
                                                    {QStringLiteral("size"), double(size)}});
    };
    auto complete = [&] { raw.peer->sendSealed(LanProtocol::TransferComplete, {{QStringLiteral("success"), true}}); };

    if (script == QLatin1String("climb")) {
        begin(QStringLiteral("../outside/evil.bin"), 3);
    } else if (script == QLatin1String("offlist")) {
        begin(QStringLiteral("b.bin"), 3);
    } else if (script == QLatin1String("wrongtype")) {
        raw.peer->sendSealed(LanProtocol::DirectoryEntry, {{QStringLiteral("relativePath"), QStringLiteral("a.bin")}});
    } else if (script == QLatin1String("link")) {
        begin(QStringLiteral("lnk/x.bin"), 3);
    } else if (script == QLatin1String("reopen")) {
        begin(QStringLiteral("a.bin"), 3);
        QVERIFY(raw.peer->waitForFrames(1));
        chunk("abc");
        QTRY_VERIFY(pushTestHasPartial(root));
        const QStringList before = pushTestTree(root);
        QVERIFY(before.join(QLatin1Char(',')).contains(QLatin1String("a.bin.pelmora-partial.own-id")));
        begin(QStringLiteral("b.bin"), 3);
        QVERIFY(raw.peer->waitForFrames(2));
        QVERIFY(!pushTestTree(root).join(QLatin1Char(',')).contains(QLatin1String("a.bin")));
        chunk("xyz");
        end(QStringLiteral("b.bin"), 3);
        complete();
    } else if (script == QLatin1String("stray")) {
        chunk("stray bytes");
        complete();
    } else if (script == QLatin1String("badsize")) {
        begin(QStringLiteral("a.bin"), 3);
        QVERIFY(raw.peer->waitForFrames(1));
        chunk("ab");
        end(QStringLiteral("a.bin"), 3);
    }
    QTRY_COMPARE(done.count(), 1);
    QVERIFY(!done.at(0).at(0).toBool());
    const QString text = done.at(0).at(2).toString();
    if (refused)
        QVERIFY2(text.startsWith(QStringLiteral("安全でないパスのため受信を拒否しました")), qPrintable(text));
    else if (script == QLatin1String("badsize"))
        QCOMPARE(text, QStringLiteral("ファイルサイズが一致しません: a.bin"));
    else
        QCOMPARE(text, QStringLiteral("受信していない項目があるため完了できません。"));
    if (script == QLatin1String("reopen"))
        QCOMPARE(pushTestRead(root + QStringLiteral("/b.bin")), QByteArray("xyz"));
    // The peer learns why: an Error for refusals, a negative acknowledgement otherwise.
    const quint16 expectedType = refused ? quint16(LanProtocol::Error) : quint16(LanProtocol::TransferCompleteAck);
    quint16 type = 0;
    QJsonObject last;
    if (script != QLatin1String("badsize")) {
        QTRY_VERIFY([&] {
            for (int i = 0; i < raw.peer->frames.size(); ++i) {
                last = raw.peer->json(i, &type);
                if (type == expectedType)
                    return true;
            }
            return false;
        }());
    }
    if (refused) {
        QCOMPARE(type, quint16(LanProtocol::Error));
        QCOMPARE(last.value(QStringLiteral("code")).toString(), QStringLiteral("path_unsafe"));
    } else if (script != QLatin1String("badsize")) {
        QCOMPARE(type, quint16(LanProtocol::TransferCompleteAck));
        QCOMPARE(last.value(QStringLiteral("success")).toBool(true), false);
    }
    QVERIFY(pushTestTree(outside).isEmpty());
    QVERIFY(!pushTestHasPartial(root));
    QVERIFY(!pushTestExists(dir.path() + QStringLiteral("/escape")));
}

void TestLanPushTransfer::receiveFolderChecks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString cleaned;
    QCOMPARE(LanPushReceiver::checkReceiveFolder(QString(), 0, &cleaned), QStringLiteral("保存先が指定されていません。"));
    QVERIFY(pushTestWrite(dir.path() + QStringLiteral("/file"), "x"));
    QCOMPARE(LanPushReceiver::checkReceiveFolder(dir.path() + QStringLiteral("/file/sub"), 0, &cleaned),
             QStringLiteral("保存先フォルダーを作成できません。"));
    QCOMPARE(LanPushReceiver::checkReceiveFolder(dir.path() + QStringLiteral("/a//b/"), 0, &cleaned), QString());
    QCOMPARE(cleaned, dir.path() + QStringLiteral("/a/b"));
    QCOMPARE(LanPushReceiver::checkReceiveFolder(dir.path(), std::numeric_limits<qint64>::max(), &cleaned),
             QStringLiteral("保存先の空き容量が不足しています。"));
}

void TestLanPushTransfer::cipherThreads_data()
{
    QTest::addColumn<bool>("receiverCloses");
    QTest::newRow("whole file") << false;
    QTest::newRow("receiver closes mid-file") << true;
}

// Chunks are sealed and opened on cipher threads beside the socket threads:
// the file still arrives byte for byte; a receiver that closes mid-file
// leaves neither the file nor a partial file, and every thread the push
// started has stopped once its connections are gone.
void TestLanPushTransfer::cipherThreads()
{
    QFETCH(bool, receiverCloses);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.path() + QStringLiteral("/one.bin");
    const QString root = dir.path() + QStringLiteral("/recv");
    QVERIFY(QDir().mkpath(root));
    const QByteArray data = pushTestRandom(24 * 1024 * 1024 + 333, 51);
    QVERIFY(pushTestWrite(src, data));
    const int threadsBefore = LanTestWire::threadCount();
    int threadsAtFirstChunk = 0;
    {
        PushRun run;
        QVERIFY(run.open(false));
        run.onFirstChunk = [&] {
            threadsAtFirstChunk = LanTestWire::threadCount();
            if (receiverCloses) {
                QTimer::singleShot(0, run.pair.host.get(), [&run] {
                    run.pair.host->close(QStringLiteral("gone"), LanProtocol::Abort, QStringLiteral("test"));
                });
            }
        };
        run.start(pushTestEnumerate(src), root, TransferDuplicatePolicy::Skip, false);
        QVERIFY(run.waitBoth());
        // The sender's cipher thread sealed the first chunk before it left.
        QVERIFY(threadsAtFirstChunk > threadsBefore);
        if (receiverCloses) {
            QVERIFY(!run.receiverOk);
            QVERIFY(!run.senderOk);
            QVERIFY(!pushTestExists(root + QStringLiteral("/one.bin")));
        } else {
            QVERIFY2(run.receiverOk, qPrintable(run.receiverText));
            QVERIFY2(run.senderOk, qPrintable(run.senderText));
            QVERIFY(pushTestRead(root + QStringLiteral("/one.bin")) == data);
        }
        QVERIFY(!pushTestHasPartial(root));
    }
    QTRY_VERIFY_WITH_TIMEOUT(LanTestWire::threadCount() <= threadsBefore, 60000);
}

PELMORA_TEST_MAIN(TestLanPushTransfer)
#include "tst_lanpushtransfer.moc"
