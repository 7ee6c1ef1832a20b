#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"

#include "distribution/SortOptions.h"
#include "orchestration/TransferPlanner.h"
#include "orchestration/TransferReservationWorker.h"
#include "platform/NativePath.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/TransferConflictPolicy.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cstdio>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// What a filing job asks of a share that serves one call at a time: every
// call there costs the share's whole delay, so the job asks only what the
// copy needs. One recording on the share is planned by its rules and moved
// (or copied) to a local folder by the transfer worker, as a watch
// profile's filing job does, and the share's requests during the planning
// and the job are counted by kind from the slow daemon's request log (a
// look at a path costs a lookup and a getattr there, an fstat of the open
// file one getattr). The ceilings stay far below what the job asked when
// each step looked at the source again (27 attribute answers and 2 access
// checks). Today's figures: copy 7 attribute answers, the planning's 1
// among them, then open and flush; move 11, the same and the source's last
// look right before its delete, which asks the server (a lookup and a
// getattr), then unlink. That look also compares the source's bytes with
// the copy's, since this share's daemon may make its change times up (the
// recording's equals its modification time): the kernel asks one getattr
// more before those reads. The kernel's read-ahead decides the number of
// reads, which are not counted.
namespace {

constexpr int RequestsNoMountNamespace = 77;
constexpr qsizetype RequestsRecordingSize = 300 * 1024;
// A short delay: the counts do not depend on it, and calls still queue.
constexpr int RequestsDelayMs = 5;

QByteArray requestsRecording()
{
    QByteArray bytes(RequestsRecordingSize, 'r');
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char('a' + (i / 4096) % 26);
    return bytes;
}

// The requests by kind ("getattr", "open", ...) in the log past `from`
// that the thread named `thread` made (the share's own guard may look at
// the share from another thread meanwhile; a close is told by the kernel).
QMap<QString, int> requestsByKind(const QString &logPath, qint64 from, const QByteArray &thread)
{
    QMap<QString, int> counts;
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return counts;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || !fields.at(1).startsWith("slow") || !line.contains(" [" + thread + "] "))
            continue;
        QString kind = QString::fromLatin1(fields.at(1).mid(4));
        if (!kind.isEmpty())
            kind[0] = kind.at(0).toLower();
        ++counts[kind];
    }
    return counts;
}

QString requestsText(const QMap<QString, int> &counts)
{
    QStringList parts;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        parts.append(u"%1 %2"_s.arg(it.key(), QString::number(it.value())));
    return parts.join(u", "_s);
}

// operation: "move", "copy", "grown": a move whose recording grew on the
// server after it was planned, or "replaced": a move whose recording is
// replaced on the server by another file of its name once its bytes were
// read. Either file stays where it is, and nothing is filed: the job asks
// less, but still checks the source before it copies and before it deletes.
QString runRequestsScenario(const QString &root, const QString &operation, int attributeCeiling, int otherCeiling)
{
    const bool move = operation != u"copy"_s;
    const bool replaced = operation == u"replaced"_s;
    const bool grown = operation == u"grown"_s;
    const QString backing = root + u"/nas-server"_s;
    const QString mountPoint = root + u"/nas"_s;
    const QString out = root + u"/out"_s;
    for (const QString &folder : {backing, mountPoint, out}) {
        if (::mkdir(NativePath::encode(folder).constData(), 0755) != 0)
            return u"cannot make %1"_s.arg(folder);
    }
    const QString logPath = root + u"/requests.log"_s;
    // The daemon reads it from the environment it starts with.
    qputenv("PELMORA_SLOW_SHARE_LOG", QFile::encodeName(logPath));
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mountSlow(backing, mountPoint, RequestsDelayMs, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    qunsetenv("PELMORA_SLOW_SHARE_LOG");
    // Written on the server's side, as by a recorder on another machine.
    const QByteArray recording = requestsRecording();
    if (!PelmoraTest::writeFile(backing + u"/drama one.ts"_s, recording))
        return u"cannot write the recording on the share's server"_s;
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    if (ruleSetId.isEmpty())
        return u"cannot save the rules"_s;
    QFile comm(u"/proc/thread-self/comm"_s);
    if (!comm.open(QIODevice::ReadOnly))
        return u"cannot read the thread's name"_s;
    const QByteArray thread = comm.readAll().trimmed();

    // Planned as a watch profile's filing job is: the recording by its
    // rules into the destination folder.
    TransferReservationItem item;
    item.kind = ReservationKind::SortDistribution;
    item.sourcePaths = {mountPoint + u"/drama one.ts"_s};
    item.destinationDir = out;
    item.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    item.conflictPolicy = TransferConflictPolicy::AutoRename;
    item.applySortRules = true;
    item.selectedRuleSetIds = {ruleSetId};
    item.autoWatchJob = true;
    SortRuleRepository repository;
    repository.load();
    const qint64 beforePlan = QFileInfo(logPath).size();
    const TransferPlanner::Result plan = TransferPlanner::planReservations({item}, &repository, SortOptions());
    const QMap<QString, int> planCounts = requestsByKind(logPath, beforePlan, thread);
    std::printf("planning of one recording: %s\n", qPrintable(requestsText(planCounts)));
    if (!plan.ok || plan.tasks.size() != 1)
        return u"the plan is not one task: %1"_s.arg(plan.message);
    const TransferTask task = plan.tasks.first();
    const QByteArray longer = recording + QByteArray(4096, 'g');
    if (grown && !PelmoraTest::writeFile(backing + u"/drama one.ts"_s, longer))
        return u"cannot write on the share's server"_s;

    TransferReservationWorker worker;
    worker.setTransferTasks({task});
    const QByteArray other(RequestsRecordingSize / 2, 'n');
    if (replaced) {
        worker.setAfterReadHookForTesting([&](const QString &) {
            if (PelmoraTest::writeFile(backing + u"/.drama one.new"_s, other))
                std::rename(NativePath::encode(backing + u"/.drama one.new"_s).constData(),
                         NativePath::encode(backing + u"/drama one.ts"_s).constData());
        });
    }
    bool succeeded = false;
    QString summary;
    QObject::connect(&worker, &TransferReservationWorker::finished, &worker,
                     [&](bool ok, bool, const QString &text) {
                         succeeded = ok;
                         summary = text;
                     });
    const qint64 before = QFileInfo(logPath).size();
    worker.run();
    QMap<QString, int> counts = requestsByKind(logPath, before, thread);
    std::printf("%s of one recording: %s\n", move ? "move" : "copy", qPrintable(requestsText(counts)));
    for (auto it = planCounts.cbegin(); it != planCounts.cend(); ++it)
        counts[it.key()] += it.value();

    if (!succeeded)
        return u"the job failed: %1"_s.arg(summary);
    if (replaced || grown) {
        if (worker.fileOutcomes().size() != 1
            || worker.fileOutcomes().first().skipReason != TransferSkipReason::SourceChanged)
            return u"the replaced recording was not skipped as changed: %1"_s.arg(summary);
        if (PelmoraTest::readFile(backing + u"/drama one.ts"_s) != (grown ? longer : other))
            return u"the changed file did not stay"_s;
        if (!PelmoraTest::filesUnder(out).isEmpty())
            return u"something was filed: %1"_s.arg(PelmoraTest::filesUnder(out).join(u", "_s));
        return QString();
    }
    if (PelmoraTest::readFile(task.destinationPath) != recording)
        return u"the recording was not filed whole"_s;
    if (QFileInfo::exists(backing + u"/drama one.ts"_s) == move)
        return move ? u"the source is still on the share after the move"_s : u"the copy took the source away"_s;
    if (worker.fileOutcomes().size() != 1 || worker.fileOutcomes().first().sourceRemoved != move)
        return u"the outcome does not say whether the source went"_s;

    const int attributes = counts.value(u"getattr"_s) + counts.value(u"getattrOpen"_s);
    int others = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!it.key().startsWith(u"getattr"_s) && it.key() != u"read"_s)
            others += it.value();
    }
    if (attributes > attributeCeiling)
        return u"the job asked %1 attribute questions (at most %2): %3"_s.arg(
            QString::number(attributes), QString::number(attributeCeiling), requestsText(counts));
    if (others > otherCeiling)
        return u"the job made %1 other calls besides reads (at most %2): %3"_s.arg(
            QString::number(others), QString::number(otherCeiling), requestsText(counts));
    return QString();
}

int requestsHelper(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "filing-share-requests-helper",
        [&arguments] {
            return runRequestsScenario(arguments.at(0), arguments.at(1), arguments.at(2).toInt(),
                                       arguments.at(3).toInt());
        },
        RequestsNoMountNamespace);
}

} // namespace

class TestFilingShareRequests : public QObject
{
    Q_OBJECT
private slots:
    void oneRecordingAsksOnlyWhatTheCopyNeeds_data();
    void oneRecordingAsksOnlyWhatTheCopyNeeds();
};

void TestFilingShareRequests::oneRecordingAsksOnlyWhatTheCopyNeeds_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("attributeCeiling"); // stat, lstat and fstat answers the share gives
    QTest::addColumn<int>("otherCeiling");     // every other call but the reads and the closes
    // A move's last look before its delete opens the recording afresh (an
    // open and its flush), which reaches past a share's own attribute cache,
    // and reads it there for the compare with the copy.
    QTest::newRow("move of one recording from the share to a local folder") << u"move"_s << 11 << 5;
    QTest::newRow("copy of one recording from the share to a local folder") << u"copy"_s << 9 << 3;
    QTest::newRow("move of a recording that grew on the server after its plan") << u"grown"_s << 99 << 99;
    QTest::newRow("move of a recording replaced on the server while it was read") << u"replaced"_s << 99 << 99;
}

void TestFilingShareRequests::oneRecordingAsksOnlyWhatTheCopyNeeds()
{
    QFETCH(QString, operation);
    QFETCH(int, attributeCeiling);
    QFETCH(int, otherCeiling);
    PelmoraTest::useFreshDataRoot(u"filing-requests-%1"_s.arg(operation));
    const PelmoraTest::SandboxFolder dir(u"requests-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {QDir(dir.path()).canonicalPath(), operation, QString::number(attributeCeiling), QString::number(otherCeiling)},
        120000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == RequestsNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestFilingShareRequests, requestsHelper)
#include "tst_filingsharerequests.moc"
