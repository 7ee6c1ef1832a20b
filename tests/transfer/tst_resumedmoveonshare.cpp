#include "FiledOnce.h"
#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "transfer/engine/CopyOperation.h"
#include "transfer/engine/MoveOperation.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferOperationContext.h"

#include <QDateTime>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A folder of recordings moved or copied onto a share (bindfs, and the slow
// test share keeping times in whole seconds as sftp does) or onto another
// local file system, stopped after some of its files were in place and
// before any was recorded, then resumed as a restored run is: every file the
// stopped run put in place is known as its own, whatever time the share
// keeps, so nothing is filed a second time as " (2)" nor counted as a
// same-name skip, the rest is filed, and each source on the local disk goes
// on the proof of its change time. A moved file keeps its modification time
// on the share, as the share keeps it.
namespace ResumedOnShare {

constexpr int NoMountNamespace = 77;
constexpr int FolderFiles = 20;
constexpr int StopWhenPlaced = 3;
// The sources' time, with a fraction a whole-second share drops.
constexpr time_t SourceSeconds = 1700000000;
constexpr long SourceNanoseconds = 123456789;

enum class Destination { Bindfs, WholeSecondShare, LocalDisk };

// The last one larger than a chunk: copied chunk by chunk, not read ahead.
QByteArray recording(int index)
{
    QByteArray bytes(index == FolderFiles - 1 ? 5 * 1024 * 1024 : 40000 + index * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + index * 7) % 239);
    return bytes;
}

QString nameOf(int index)
{
    return u"第%1話.ts"_s.arg(index + 1, 4, 10, QLatin1Char('0'));
}

qint64 coarseNowNs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Run
{
    TransferOperationContext ctx;
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    QStringList logs;
    QString error;
    Run(bool autoRename)
    {
        ctx.cancelRequested = &cancel;
        ctx.skipRequested = &skip;
        ctx.log = [this](const QString &line) { logs.append(line); };
        ctx.options.autoRename = autoRename;
        ctx.options.skipExisting = !autoRename;
        ctx.executionId = u"3f0b6f3a-6c1e-4f2a-8f49-9a3c2d1e7b55"_s;
    }
};

// The files at the destination under final names (no partial copies).
QStringList placedUnder(const QString &folder)
{
    QStringList placed;
    for (const QString &name : PelmoraTest::filesUnder(folder)) {
        if (!name.contains(u".pelmora"_s) && !name.startsWith(u'.'))
            placed.append(name);
    }
    return placed;
}

QString runFolder(const QString &root, Destination destination, bool move, bool autoRename)
{
    const QString server = root + u"/server"_s;
    const QString mountPoint = destination == Destination::LocalDisk ? server : root + u"/share"_s;
    const QString folder = root + u"/rec/season"_s;
    for (const QString &path : {server, mountPoint, folder}) {
        if (!TransferCommon::makePath(path))
            return u"cannot make %1"_s.arg(path);
    }
    PelmoraTest::FuseShare share;
    QString why;
    if (destination == Destination::LocalDisk) {
        if (::mount("tmpfs", NativePath::encode(server).constData(), "tmpfs", 0, "size=64m") != 0)
            return u"cannot mount a tmpfs: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    } else if (destination == Destination::WholeSecondShare) {
        qputenv("PELMORA_SLOW_SHARE_WHOLE_SECONDS", "1");
        if (!share.mountSlow(server, mountPoint, 0, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
    } else if (!share.mount(server, mountPoint, &why)) {
        return u"the share cannot be mounted: %1"_s.arg(why);
    }
    for (int i = 0; i < FolderFiles; ++i) {
        const QString path = folder + u'/' + nameOf(i);
        if (!PelmoraTest::writeFile(path, recording(i)))
            return u"cannot write %1"_s.arg(path);
        const struct timespec times[2] = {{SourceSeconds, 0}, {SourceSeconds, SourceNanoseconds}};
        if (::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0) != 0)
            return u"cannot set the time of %1"_s.arg(path);
    }
    struct stat folderStat;
    if (::stat(NativePath::encode(folder + u'/' + nameOf(FolderFiles - 1)).constData(), &folderStat) != 0)
        return u"the sources are not there"_s;
    const qint64 lastChange = qint64(folderStat.st_ctim.tv_sec) * 1000000000 + folderStat.st_ctim.tv_nsec;
    if (!QTest::qWaitFor([lastChange] { return coarseNowNs() > lastChange + 2000000; }, 5000))
        return u"the clock does not move"_s;
    const qint64 runStartedMs = QDateTime::currentMSecsSinceEpoch();
    const QString target = mountPoint + u"/season"_s;

    // The run that is stopped: nothing recorded (its batch never saved),
    // some files in place, none of its sources gone.
    {
        Run first(autoRename);
        // Files are read ahead of their turn: the stop comes once some are
        // in place.
        first.ctx.afterReadHook = [&](const QString &) {
            if (placedUnder(target).size() >= StopWhenPlaced)
                first.cancel.store(true);
        };
        const bool ok = move ? MoveOperation::runToPath(first.ctx, folder, target, &first.error)
                             : CopyOperation::runFile(first.ctx, folder, target, &first.error);
        if (ok)
            return u"the first run was not stopped"_s;
    }
    const QStringList placed = placedUnder(target);
    if (placed.isEmpty() || placed.size() >= FolderFiles)
        return u"the stopped run left %1 files in place (want some, not all)"_s.arg(placed.size());
    if (PelmoraTest::filesUnder(folder).size() != FolderFiles)
        return u"the stopped run took sources away"_s;
    std::printf("stopped with %lld of %d in place\n", static_cast<long long>(placed.size()), FolderFiles);

    Run resumed(autoRename);
    resumed.ctx.resumeSinceMs = runStartedMs;
    resumed.ctx.resumeIsMove = move;
    const bool ok = move ? MoveOperation::runToPath(resumed.ctx, folder, target, &resumed.error)
                         : CopyOperation::runFile(resumed.ctx, folder, target, &resumed.error);
    const QString log = resumed.logs.join(u'\n');
    if (!ok)
        return u"the resumed run failed: %1\n%2"_s.arg(resumed.error, log);
    const QString filed = PelmoraTest::filedOnceFailure(target, FolderFiles, nameOf, recording, log);
    if (!filed.isEmpty())
        return filed;
    if (resumed.ctx.skippedExisting != 0 || resumed.ctx.renamedCount != 0)
        return u"files of the stopped run counted as same-name skips (%1) or renamed (%2)"_s.arg(
            QString::number(resumed.ctx.skippedExisting), QString::number(resumed.ctx.renamedCount));
    if (resumed.ctx.resumedDoneCount != placed.size())
        return u"%1 counted done, %2 were in place"_s.arg(QString::number(resumed.ctx.resumedDoneCount),
                                                          QString::number(placed.size()));
    if (move) {
        // Local sources, unchanged since before the stopped run: proven by
        // their change time, each goes.
        if (QFileInfo::exists(folder))
            return u"sources left: %1\n%2"_s.arg(PelmoraTest::filesUnder(folder).join(u", "_s), log);
        // The time the share keeps: to the second on sftp-like shares.
        for (int i = 0; i < FolderFiles; ++i) {
            struct stat st;
            if (::stat(NativePath::encode(target + u'/' + nameOf(i)).constData(), &st) != 0)
                return u"cannot look at %1"_s.arg(nameOf(i));
            const long wantedNs = destination == Destination::WholeSecondShare ? 0 : SourceNanoseconds;
            if (st.st_mtim.tv_sec != SourceSeconds || st.st_mtim.tv_nsec != wantedNs)
                return u"%1 lies there with the time %2.%3"_s.arg(nameOf(i), QString::number(st.st_mtim.tv_sec),
                                                                  QString::number(st.st_mtim.tv_nsec));
        }
    } else if (PelmoraTest::filesUnder(folder).size() != FolderFiles) {
        return u"the copy took sources away"_s;
    }
    return QString();
}

int helper(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return 2;
    const auto run = [&arguments] {
        return runFolder(arguments.at(0), Destination(arguments.at(1).toInt()), arguments.at(2) == u"move"_s,
                         arguments.at(3) == u"rename"_s);
    };
    return PelmoraTest::runInPrivateMountNamespace("resumed-on-share-helper", run, NoMountNamespace);
}

} // namespace ResumedOnShare

class TestResumedMoveOnShare : public QObject
{
    Q_OBJECT
private slots:
    void everyPlacedFileKnownAtTheResume_data()
    {
        using ResumedOnShare::Destination;
        QTest::addColumn<int>("destination");
        QTest::addColumn<bool>("move");
        QTest::addColumn<bool>("autoRename");
        const struct
        {
            const char *name;
            Destination destination;
        } destinations[] = {{"bindfs", Destination::Bindfs},
                            {"share keeping whole seconds", Destination::WholeSecondShare},
                            {"local disk", Destination::LocalDisk}};
        for (const auto &d : destinations) {
            for (const bool move : {true, false}) {
                for (const bool autoRename : {true, false}) {
                    QTest::newRow(qPrintable(u"%1, %2, %3"_s.arg(QString::fromLatin1(d.name),
                                                                 move ? u"move"_s : u"copy"_s,
                                                                 autoRename ? u"rename"_s : u"skip"_s)))
                        << int(d.destination) << move << autoRename;
                }
            }
        }
    }

    void everyPlacedFileKnownAtTheResume()
    {
        QFETCH(int, destination);
        QFETCH(bool, move);
        QFETCH(bool, autoRename);
        PelmoraTest::runScenarioHelper(u"resumed-on-share"_s,
                                       {QString::number(destination), move ? u"move"_s : u"copy"_s,
                                        autoRename ? u"rename"_s : u"skip"_s},
                                       120000, ResumedOnShare::NoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestResumedMoveOnShare, ResumedOnShare::helper)
#include "tst_resumedmoveonshare.moc"
