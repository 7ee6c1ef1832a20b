#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "../watch/WatchEventLoopWait.h"

#include "platform/FolderChangeWatcher.h"
#include "platform/InotifyEventReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A folder on a share that answers every call slowly, one at a time, is
// watched like any other: the walk that sets its watches runs on the share's
// own thread however long each call takes, the thread that owns the watcher
// never waits for the share, the share is not asked again while nothing on
// the path changes (not even when a busy local folder above it makes the
// kernel drop events, or a drive is mounted beside it), a file made in the
// folder through this machine's mount is heard at once, and a drive mounted
// over the folder is told. The share is the test's slow FUSE daemon in a
// private mount namespace of a helper child; its request log counts what
// reached it.
class TestFolderChangeWatcherShare : public QObject
{
    Q_OBJECT
private slots:
    void slowShareIsWatched_data();
    void slowShareIsWatched();
};

namespace {

constexpr int ShareWatchNoMountNamespace = 77;

int requestsIn(const QString &log)
{
    return int(PelmoraTest::readFile(log).count('\n'));
}

// The requests logged after the first `count`: what asked, and for what.
QString requestsAfter(const QString &log, int count)
{
    const QList<QByteArray> lines = PelmoraTest::readFile(log).split('\n');
    QStringList after;
    for (qsizetype i = count; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            after.append(QString::fromLocal8Bit(lines.at(i)));
    }
    return after.join(u" | "_s);
}

// Makes and removes a file in `folder` until every inotify instance that
// watches it has had more events queued than the kernel keeps: each then
// reads a lost-events marker. Done on the calling thread without turning
// its event loop, as a busy /tmp does to a thread that gets no processor.
// True when an instance of its own saw the marker.
bool overflowQueuesOf(const QString &folder, QString *why)
{
    const int queued = PelmoraTest::readFile(u"/proc/sys/fs/inotify/max_queued_events"_s).trimmed().toInt();
    if (queued <= 0 || queued > (1 << 22)) {
        *why = u"the kernel's queue of inotify events is %1 long"_s.arg(queued);
        return false;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_DELETE) < 0) {
        *why = u"no inotify watch of its own"_s;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const QByteArray file = QFile::encodeName(folder + u"/burst"_s);
    // A make and a remove each, and never two alike in a row: none merged.
    for (int i = 0; i <= queued / 2 + 64; ++i) {
        const int made = ::open(file.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (made < 0) {
            *why = u"cannot make %1"_s.arg(QFile::decodeName(file));
            ::close(fd);
            return false;
        }
        ::close(made);
        ::unlink(file.constData());
    }
    bool lost = false;
    InotifyEventReader::readPending(fd, [&lost](const inotify_event &event) {
        lost = lost || (event.mask & IN_Q_OVERFLOW);
    });
    ::close(fd);
    if (!lost)
        *why = u"the kernel dropped no event"_s;
    return lost;
}

QString watchOnSlowShare(const QString &root, int delayMs, const QString &below)
{
    const QString source = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString log = root + u"/requests.log"_s;
    for (const QString &folder : {source + u"/rec/drama"_s, mountPoint}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    qputenv("PELMORA_SLOW_SHARE_LOG", QFile::encodeName(log));
    PelmoraTest::FuseShare share;
    QString why;
    if (!share.mountSlow(source, mountPoint, delayMs, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    const QString folder = below.isEmpty() ? mountPoint : mountPoint + u'/' + below;

    PelmoraTest::GuiGapProbe probe;
    FolderChangeWatcher watcher;
    QSignalSpy changed(&watcher, &FolderChangeWatcher::changed);
    QElapsedTimer clock;
    clock.start();
    // A burst keeps this thread busy on purpose: its gap is not the
    // watcher's, and the gaps outside bursts are judged at the end.
    qint64 gapOutsideBursts = 0;
    QString gapReport;
    const auto burstAboveShare = [&] {
        if (probe.longestMs() > gapOutsideBursts) {
            gapOutsideBursts = probe.longestMs();
            gapReport = probe.report();
        }
        QString why;
        const bool filled = overflowQueuesOf(root, &why);
        probe.reset();
        return filled ? QString() : u"the kernel's inotify queue could not be filled: %1"_s.arg(why);
    };
    watcher.setFolder(folder);
    // A folder above the share, on this machine's disk, is busy enough that
    // the kernel drops the watcher's events (as /tmp does beside a loaded
    // suite or a build) while the walk is under way, once it has watched
    // the local folders and reached the share: what was dropped were names
    // made there, not on the path, so that walk stands and tells nothing.
    if (!WatchTest::waitInEventLoop([&] { return requestsIn(log) > 0; }, 60000))
        return u"the walk never reached the share"_s;
    if (const QString problem = burstAboveShare(); !problem.isEmpty())
        return problem;
    // Each level on the share costs a call or two a walk, and the path is
    // walked until two walks agree: seconds, not the minute allowed here.
    if (!WatchTest::waitInEventLoop([&] { return watcher.isWatching(); }, 60000))
        return u"the folder on the share was never watched (%1 requests reached the share)"_s.arg(requestsIn(log));
    std::printf("watched after %lld ms, %d requests to the share\n", clock.elapsed(), requestsIn(log));
    if (!changed.isEmpty())
        return u"setting the watch told of a change"_s;

    // Waits as long as a few calls of the share take: what reached the share
    // since `since` requests, named after `what`; empty when nothing did.
    const auto askedSince = [&](int since, const QString &what) {
        WatchTest::waitInEventLoop([&] { return requestsIn(log) > since; }, 4 * delayMs + 2000);
        if (requestsIn(log) == since)
            return QString();
        return u"%1 asked the share %2 times: %3"_s.arg(what, QString::number(requestsIn(log) - since),
                                                         requestsAfter(log, since));
    };

    // Nothing changes: the share is not asked again, however long it took
    // to answer.
    if (const QString problem = askedSince(requestsIn(log), u"nothing changing"_s); !problem.isEmpty())
        return problem;

    // The same once the folder is watched: the share is not asked and
    // nothing is told.
    if (const QString problem = burstAboveShare(); !problem.isEmpty())
        return problem;
    if (const QString problem = askedSince(requestsIn(log), u"events dropped in a local folder above the share"_s);
        !problem.isEmpty())
        return problem;
    if (!changed.isEmpty())
        return u"events dropped in a local folder above the share told of a change"_s;
    if (!watcher.isWatching())
        return u"the watch went after events were dropped above the share"_s;

    // A recording made through this machine's mount (on a thread of its own,
    // as a recorder writes) is heard as soon as the share has made it.
    clock.restart();
    std::atomic_bool written = false;
    std::atomic_bool done = false;
    std::thread writer([&] {
        written = PelmoraTest::writeFile(folder + u"/drama new.ts"_s, QByteArray(4096, 'r'));
        done = true;
    });
    const bool heard = WatchTest::waitInEventLoop([&] { return !changed.isEmpty(); }, 60000);
    const qint64 heardMs = clock.elapsed();
    // The writer's last calls still wait for the share: joined once done.
    WatchTest::waitInEventLoop([&] { return done.load(); }, 120000);
    writer.join();
    if (!written)
        return u"cannot write through the mount"_s;
    if (!heard)
        return u"a file made in the folder was not heard"_s;
    std::printf("made through the mount: heard after %lld ms; gui: longest gap %lld ms (%lld ms before, bursts aside)\n",
                heardMs, probe.longestMs(), gapOutsideBursts);
    if (!watcher.isWatching())
        return u"the watch went after a file was made"_s;
    changed.clear();

    // A drive mounted and unmounted off the path (beside the share) changes
    // nothing the path names: the share is not asked and nothing is told.
    const QByteArray beside = QFile::encodeName(root + u"/beside"_s);
    if (!QDir().mkpath(root + u"/beside"_s))
        return u"cannot make the folder beside the share"_s;
    const int beforeBeside = requestsIn(log);
    if (::mount("pelmora-test", beside.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        return u"cannot mount a drive beside the share: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    WatchTest::waitInEventLoop([&] { return requestsIn(log) > beforeBeside; }, 2 * delayMs + 1000);
    if (::umount2(beside.constData(), 0) != 0)
        return u"cannot unmount the drive beside the share"_s;
    if (const QString problem = askedSince(beforeBeside, u"a drive mounted beside the share"_s); !problem.isEmpty())
        return problem;
    if (!changed.isEmpty())
        return u"a drive mounted beside the share told of a change"_s;

    // One mounted over the folder itself is told, and so is its going. The
    // kernel looks the folder up on the share for the mount and the
    // unmount: done on a thread of their own, as a mount tool would.
    const QByteArray over = QFile::encodeName(folder);
    const auto onItsOwnThread = [&](const std::function<int()> &call) {
        std::atomic_bool ended = false;
        int result = 0;
        std::thread thread([&] {
            result = call() == 0 ? 0 : errno;
            ended = true;
        });
        WatchTest::waitInEventLoop([&] { return ended.load(); }, 120000);
        thread.join();
        return result;
    };
    if (const int error = onItsOwnThread([&] {
            return ::mount("pelmora-test", over.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m");
        }))
        return u"cannot mount a drive over the folder: %1"_s.arg(QString::fromLocal8Bit(std::strerror(error)));
    const bool overTold = WatchTest::waitInEventLoop([&] { return !changed.isEmpty(); }, 60000);
    changed.clear();
    if (onItsOwnThread([&] { return ::umount2(over.constData(), 0); }) != 0)
        return u"cannot unmount the drive over the folder"_s;
    if (!overTold)
        return u"a drive mounted over the folder on the share was not told"_s;
    if (!WatchTest::waitInEventLoop([&] { return !changed.isEmpty() && watcher.isWatching(); }, 60000))
        return u"the drive's going from over the folder was not told (%1 changes told, %2)"_s.arg(
            QString::number(changed.size()), watcher.isWatching() ? u"watched"_s : u"not watched"_s);
    // Its walks end (the share quiet for a while) before the helper does.
    QElapsedTimer settling;
    settling.start();
    for (;;) {
        const int asked = requestsIn(log);
        if (!WatchTest::waitInEventLoop([&] { return requestsIn(log) > asked; }, 4 * delayMs + 2000))
            break;
        if (settling.elapsed() > 120000)
            return u"the share was still asked 120 s after the drive over the folder went"_s;
    }

    // Far above the real figure: a thread waiting for one call of the share
    // would stand still for the share's whole delay.
    if (gapOutsideBursts >= delayMs)
        return u"the watcher's thread went %1 ms without answering: %2"_s.arg(QString::number(gapOutsideBursts),
                                                                               gapReport);
    if (probe.longestMs() >= delayMs)
        return u"the watcher's thread went %1 ms without answering: %2"_s.arg(QString::number(probe.longestMs()),
                                                                               probe.report());
    return QString();
}

int shareWatchHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "folder-watcher-share-helper",
        [&arguments] { return watchOnSlowShare(arguments.at(0), arguments.at(1).toInt(), arguments.at(2)); },
        ShareWatchNoMountNamespace);
}

} // namespace

void TestFolderChangeWatcherShare::slowShareIsWatched_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("below"); // the folder below the share's root; empty: the root itself
    QTest::newRow("the root of a share answering in 1.5 s") << 1500 << QString();
    QTest::newRow("a folder two levels below the root of a share answering in 1.5 s") << 1500 << u"rec/drama"_s;
}

void TestFolderChangeWatcherShare::slowShareIsWatched()
{
    QFETCH(int, delayMs);
    QFETCH(QString, below);
    const PelmoraTest::SandboxFolder dir(u"share-watch-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {QDir(dir.path()).canonicalPath(), QString::number(delayMs), below}, 300000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == ShareWatchNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestFolderChangeWatcherShare, shareWatchHelper)
#include "tst_folderchangewatchershare.moc"
