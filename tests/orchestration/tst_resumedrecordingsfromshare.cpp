#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "orchestration/TransferReservationWorker.h"
#include "platform/NativePath.h"
#include "reservations/TransferReservationItem.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/TransferCommon.h"

#include <QDateTime>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Three recordings moved from a share (bindfs, and the slow test share) to
// the local disk, the run killed right after the first one's copy was in
// place with no record of it, and restored. Nothing proves that the first
// source on the share is still what that run read (a share's change time
// proves nothing), so it is kept beside its copy and the user is told by
// name; the run goes on and moves the two recordings the interrupted run
// never touched. Restored again, it does the same: it never stops there.
namespace RecordingsFromShare {

constexpr int NoMountNamespace = 77;
constexpr int Recordings = 3;

QByteArray recordingBytes(int index)
{
    QByteArray bytes(300000 + index * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 17 + index * 11) % 233);
    return bytes;
}

QString nameOf(int index)
{
    return u"r%1.ts"_s.arg(index + 1);
}

struct Outcome
{
    bool ok = false;
    QString summary;
    QStringList logs;
    QList<TransferFileOutcome> files;
};

Outcome runResumed(const QString &shareFolder, const QString &out, qint64 sinceMs)
{
    TransferReservationWorker worker;
    QList<TransferTask> tasks;
    for (int i = 0; i < Recordings; ++i) {
        TransferTask task;
        task.sourcePath = shareFolder + u'/' + nameOf(i);
        task.destinationPath = out + u'/' + nameOf(i);
        task.operationType = u"Move"_s;
        task.size = recordingBytes(i).size();
        task.modifiedTime = QFileInfo(task.sourcePath).lastModified();
        task.conflictPolicy = int(TransferConflictPolicy::AutoRename);
        tasks.append(task);
    }
    worker.setTransferTasks(tasks);
    worker.setResumedSources({{shareFolder, sinceMs}});
    Outcome outcome;
    QObject::connect(&worker, &TransferReservationWorker::logMessage, &worker,
                     [&outcome](const QString &line) { outcome.logs.append(line); });
    QObject::connect(&worker, &TransferReservationWorker::finished, &worker,
                     [&outcome](bool ok, bool, const QString &text) {
                         outcome.ok = ok;
                         outcome.summary = text;
                     });
    worker.run();
    outcome.files = worker.fileOutcomes();
    return outcome;
}

// again: the run restored a second time, the two others long moved.
QString checkOutcome(const Outcome &outcome, const QString &server, const QString &shareFolder, const QString &out,
                     bool again)
{
    const QString told = outcome.logs.join(u'\n');
    if (!outcome.ok)
        return u"the restored run failed: %1\n%2"_s.arg(outcome.summary, told);
    QStringList expected;
    for (int i = 0; i < Recordings; ++i)
        expected.append(nameOf(i));
    if (PelmoraTest::filesUnder(out) != expected)
        return u"filed: %1"_s.arg(PelmoraTest::filesUnder(out).join(u", "_s));
    for (int i = 0; i < Recordings; ++i) {
        if (PelmoraTest::readFile(out + u'/' + nameOf(i)) != recordingBytes(i))
            return u"%1 is not whole"_s.arg(nameOf(i));
    }
    // The first source stays, whole, beside its copy; the others moved.
    if (PelmoraTest::filesUnder(server) != QStringList{nameOf(0)}
        || PelmoraTest::readFile(server + u'/' + nameOf(0)) != recordingBytes(0))
        return u"on the share: %1"_s.arg(PelmoraTest::filesUnder(server).join(u", "_s));
    const QString keptLine = u"前回中断した移動の移動元が読み取った時のままか確かめられないため、移動元を残しました: "_s
                             + shareFolder + u'/' + nameOf(0);
    if (!told.contains(keptLine))
        return u"the kept source is not told by name:\n%1"_s.arg(told);
    if (again)
        return QString();
    if (!outcome.summary.contains(u"確かめられないため移動元を残したファイル: 1"_s)
        || !outcome.summary.contains(u"同名スキップ: 0"_s))
        return u"the summary: %1"_s.arg(outcome.summary);
    // Done, with its source kept: a watch takes it as filed, not again.
    if (outcome.files.size() != Recordings || outcome.files.first().status() != 0
        || outcome.files.first().sourceRemoved || !outcome.files.at(1).sourceRemoved)
        return u"the outcomes do not say the first source was kept"_s;
    return QString();
}

QString runThree(const QString &root, bool slowShare)
{
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString out = root + u"/out"_s;
    for (const QString &folder : {server, mountPoint, out}) {
        if (!TransferCommon::makePath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (!(slowShare ? share.mountSlow(server, mountPoint, 0, &why) : share.mount(server, mountPoint, &why)))
        return u"the share cannot be mounted: %1"_s.arg(why);
    const qint64 sinceMs = QDateTime::currentMSecsSinceEpoch() - 1000;
    for (int i = 0; i < Recordings; ++i) {
        if (!PelmoraTest::writeFile(server + u'/' + nameOf(i), recordingBytes(i)))
            return u"cannot write on the share's server"_s;
    }
    // What the interrupted run left: the first recording's copy in place,
    // with its source's time, as a move puts it; no record of it.
    struct stat seen;
    if (::stat(NativePath::encode(mountPoint + u'/' + nameOf(0)).constData(), &seen) != 0)
        return u"cannot look at the first recording"_s;
    const QString placed = out + u'/' + nameOf(0);
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    if (!PelmoraTest::writeFile(placed, recordingBytes(0))
        || ::utimensat(AT_FDCWD, NativePath::encode(placed).constData(), times, 0) != 0)
        return u"cannot place the first copy"_s;

    for (int round = 0; round < 2; ++round) {
        const QString failure = checkOutcome(runResumed(mountPoint, out, sinceMs), server, mountPoint, out, round > 0);
        if (!failure.isEmpty())
            return u"restored %1 time(s): %2"_s.arg(QString::number(round + 1), failure);
    }
    return QString();
}

int helper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    const auto run = [&arguments] { return runThree(arguments.at(0), arguments.at(1) == u"slow"_s); };
    return PelmoraTest::runInPrivateMountNamespace("recordings-from-share-helper", run, NoMountNamespace);
}

} // namespace RecordingsFromShare

class TestResumedRecordingsFromShare : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { TransferReservationItem::registerMetaTypes(); }

    void othersMovedWhileTheUnprovenOneIsKept_data()
    {
        QTest::addColumn<QString>("share");
        QTest::newRow("bindfs") << u"bindfs"_s;
        QTest::newRow("slow share") << u"slow"_s;
    }

    void othersMovedWhileTheUnprovenOneIsKept()
    {
        QFETCH(QString, share);
        PelmoraTest::runScenarioHelper(u"recordings-from-share"_s, {share}, 120000,
                                       RecordingsFromShare::NoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestResumedRecordingsFromShare, RecordingsFromShare::helper)
#include "tst_resumedrecordingsfromshare.moc"
