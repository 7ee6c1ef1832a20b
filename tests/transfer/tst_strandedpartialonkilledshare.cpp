#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/FilePathTransfer.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/StrandedPartialSweeper.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferOperation.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A move whose destination lies on a share that dies in the middle of the
// copy (a FUSE daemon killed: every call fails with ENOTCONN, as sshfs does
// when its link dies) keeps its source whole, logs one line about the
// failure and leaves no partial file for good: the partial file is recorded
// on disk and removed once the share answers again, by the running program
// or, when it ended meanwhile, by the next one. The share is bindfs in a
// private mount namespace of a helper child, killed from inside the copy
// after a few chunks and mounted again.
namespace {

// Exit code of the helper when the machine gives it no mount namespace.
constexpr int StrandedNoMountNamespace = 77;
constexpr qint64 StrandedBlockBytes = 1024 * 1024;
constexpr int StrandedSourceBlocks = 48;
// The share dies once this much has been written: two chunks of the copy.
constexpr qint64 StrandedKillAfterBytes = 8 * 1024 * 1024;
const QString StrandedRunId = u"5f0c2d7e-3b1a-4c2d-9e8f-0a1b2c3d4e5f"_s;

enum StrandedShareReturn {
    StrandedBackWhileRunning, // mounted again while the sweeper runs
    StrandedBackAtRestart,    // the program ended while it was down; a new one starts with it back
    StrandedDownAtRestart,    // a new program starts while it is still down, then it comes back
};

bool makeStrandedFolder(const QString &path)
{
    return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
}

bool writeStrandedSource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(StrandedBlockBytes, Qt::Uninitialized);
    for (int i = 0; i < StrandedSourceBlocks; ++i) {
        for (qsizetype at = 0; at < block.size(); ++at)
            block[at] = char((at * 31 + i * 7) & 0xff);
        if (file.write(block) != block.size())
            return false;
    }
    return file.flush();
}

QByteArray strandedDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&file);
    return hash.result().toHex();
}

QStringList strandedPartialsIn(const QString &folder)
{
    return QDir(folder).entryList({u"*.pelmora-partial*"_s}, QDir::Files | QDir::Hidden | QDir::System);
}

// What the sweeper reported last, handed to the helper's main thread.
struct StrandedSweeps
{
    int rounds = 0;
    int removed = 0;
    int remaining = -1;
    QStringList lines;
};

std::unique_ptr<StrandedPartialSweeper> startStrandedSweeper(StrandedSweeps *sweeps, QObject *context)
{
    *sweeps = StrandedSweeps();
    auto sweeper = std::make_unique<StrandedPartialSweeper>();
    QObject::connect(sweeper.get(), &StrandedPartialSweeper::sweepFinished, context, [sweeps](int removed, int remaining) {
        ++sweeps->rounds;
        sweeps->removed += removed;
        sweeps->remaining = remaining;
    });
    QObject::connect(sweeper.get(), &StrandedPartialSweeper::logLine, context,
                     [sweeps](const QString &line) { sweeps->lines.append(line); });
    sweeper->start();
    return sweeper;
}

// Waits until no partial file is left in folder; the time it took, or -1.
qint64 strandedMsUntilGone(const QString &folder, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor([&] { return strandedPartialsIn(folder).isEmpty(); }, timeoutMs))
        return -1;
    return clock.elapsed();
}

QString runStrandedCopy(const QString &root, StrandedShareReturn shareReturn, PelmoraTest::FuseShare &share,
                        QObject *context)
{
    const QString local = root + u"/local"_s;
    const QString backing = root + u"/nas-backing"_s;
    const QString mountPoint = root + u"/nas"_s;
    const QString recordings = backing + u"/録画"_s;
    if (!makeStrandedFolder(local) || !makeStrandedFolder(backing) || !makeStrandedFolder(mountPoint)
        || !makeStrandedFolder(recordings))
        return u"cannot make the folders"_s;
    QString why;
    if (!share.mount(backing, mountPoint, &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    const QString source = local + u"/大きな録画.ts"_s;
    if (!writeStrandedSource(source))
        return u"cannot write the source"_s;
    const QByteArray digest = strandedDigest(source);
    const qint64 sourceSize = qint64(StrandedSourceBlocks) * StrandedBlockBytes;

    StrandedSweeps sweeps;
    std::unique_ptr<StrandedPartialSweeper> sweeper = startStrandedSweeper(&sweeps, context);
    if (!QTest::qWaitFor([&] { return sweeps.rounds >= 1; }, 30000) || sweeps.remaining != 0)
        return u"the sweeper's first round over an empty list did not end with nothing left"_s;

    // The move of a watch profile: its copy dies with the share.
    TransferOperationContext op;
    op.executionId = StrandedRunId;
    QStringList logLines;
    op.log = [&](const QString &line) { logLines.append(line); };
    bool killed = false;
    qint64 killedAt = 0;
    op.afterChunkHook = [&](const QString &, qint64 written) {
        if (!killed && written >= StrandedKillAfterBytes) {
            share.kill();
            killed = true;
            killedAt = written;
        }
    };
    FilePathTransfer::RunContext run;
    run.log = op.log;
    run.operationContext = &op;
    QString error;
    const bool moved = FilePathTransfer::transferSourceToPath(
        source, mountPoint + u"/録画/大きな録画.ts"_s, TransferOperation::Move,
        FilePathTransfer::optionsFromConflictPolicy(TransferConflictPolicy::Skip), run, &error);
    const QString notConnected = QString::fromLocal8Bit(std::strerror(ENOTCONN));
    if (!killed)
        return u"the copy ended before the share was killed"_s;
    if (moved)
        return u"the move succeeded although its share died"_s;
    if (!error.contains(notConnected))
        return u"the error does not say why: %1"_s.arg(error);
    if (QFileInfo(source).size() != sourceSize || strandedDigest(source) != digest)
        return u"the source is not whole after the failed move"_s;
    const QStringList failures = logLines.filter(u"[Transfer] move failed"_s);
    if (failures.size() != 1 || !failures.first().contains(u"大きな録画.ts"_s) || !failures.first().contains(notConnected))
        return u"the log does not have one line about the failure: %1"_s.arg(logLines.join(u" | "_s));
    const QStringList partials = strandedPartialsIn(recordings);
    const QString partialName = u"大きな録画.ts.pelmora-partial."_s + StrandedRunId;
    if (partials != QStringList{partialName})
        return u"the share holds %1 rather than the one partial file"_s.arg(partials.join(u", "_s));
    const qint64 partialSize = QFileInfo(recordings + u"/"_s + partialName).size();
    const QList<StrandedPartial> recorded = StrandedPartialStore::load();
    if (recorded.size() != 1 || recorded.first().path != mountPoint + u"/録画/"_s + partialName)
        return u"the partial file is not recorded for removal"_s;
    if (QFileInfo::exists(recordings + u"/大きな録画.ts"_s))
        return u"a file appeared under the final name"_s;
    std::printf("killed after %lld bytes; partial file of %lld bytes left on the dead share\n",
                static_cast<long long>(killedAt), static_cast<long long>(partialSize));

    qint64 goneMs = -1;
    const int retryWaitMs = StrandedPartialSweeper::kRetryIntervalMs + 40000;
    switch (shareReturn) {
    case StrandedBackWhileRunning:
        if (!share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        goneMs = strandedMsUntilGone(recordings, retryWaitMs);
        if (goneMs < 0)
            return u"the partial file is still there %1 ms after the share came back"_s.arg(retryWaitMs);
        break;
    case StrandedBackAtRestart:
        sweeper.reset();
        if (!StrandedPartialStore::hasRecords())
            return u"the record was not kept on disk when the program ended"_s;
        if (!share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        sweeper = startStrandedSweeper(&sweeps, context);
        goneMs = strandedMsUntilGone(recordings, 30000);
        if (goneMs < 0)
            return u"the next start did not remove the partial file"_s;
        break;
    case StrandedDownAtRestart:
        sweeper.reset();
        sweeper = startStrandedSweeper(&sweeps, context);
        if (!QTest::qWaitFor([&] { return sweeps.rounds >= 1; }, 30000))
            return u"the sweeper started on a dead share never ended its round"_s;
        if (sweeps.remaining != 1 || StrandedPartialStore::load().size() != 1
            || strandedPartialsIn(recordings) != QStringList{partialName})
            return u"the record or its file did not stay while the share is down (%1 left)"_s.arg(sweeps.remaining);
        if (!share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        goneMs = strandedMsUntilGone(recordings, retryWaitMs);
        if (goneMs < 0)
            return u"the partial file is still there %1 ms after the share came back"_s.arg(retryWaitMs);
        break;
    }
    std::printf("partial file gone %lld ms after the share answered again\n", static_cast<long long>(goneMs));
    // The round that removed it reports after it forgot the record.
    if (!QTest::qWaitFor([&] { return sweeps.removed == 1 && sweeps.remaining == 0; }, 30000)
        || StrandedPartialStore::hasRecords())
        return u"the record stays after its file went"_s;
    if (sweeps.lines.filter(u"[Transfer] removed partial file"_s).size() != 1)
        return u"the log does not say once that the partial file went: %1"_s.arg(sweeps.lines.join(u" | "_s));
    if (strandedDigest(source) != digest || QFileInfo::exists(recordings + u"/大きな録画.ts"_s))
        return u"the source or the destination changed after the clean-up"_s;
    sweeper.reset();
    return QString();
}

int strandedPartialHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "stranded-partial-helper",
        [&arguments] {
            PelmoraTest::FuseShare share;
            const QString problem = runStrandedCopy(arguments.at(0), StrandedShareReturn(arguments.at(1).toInt()),
                                                    share, QCoreApplication::instance());
            share.unmount();
            return problem;
        },
        StrandedNoMountNamespace);
}

} // namespace

class TestStrandedPartialOnKilledShare : public QObject
{
    Q_OBJECT
private slots:
    void partialFileGoesOnceTheShareAnswers_data()
    {
        QTest::addColumn<int>("shareReturn");
        QTest::newRow("back while running") << int(StrandedBackWhileRunning);
        QTest::newRow("back at restart") << int(StrandedBackAtRestart);
        QTest::newRow("still down at restart") << int(StrandedDownAtRestart);
    }

    void partialFileGoesOnceTheShareAnswers()
    {
        QFETCH(int, shareReturn);
        QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/stranded-partial-XXXXXX"_s);
        QVERIFY(dir.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PELMORA_DATA_DIR"_s, PelmoraTest::useFreshDataRoot(u"stranded-partial"_s));
        const PelmoraTest::HelperResult result =
            PelmoraTest::runHelper({dir.path(), QString::number(shareReturn)}, 240000, environment);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        if (result.exitCode == StrandedNoMountNamespace)
            QSKIP(result.standardOutput.trimmed().constData());
        qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
        QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestStrandedPartialOnKilledShare, strandedPartialHelper)
#include "tst_strandedpartialonkilledshare.moc"
