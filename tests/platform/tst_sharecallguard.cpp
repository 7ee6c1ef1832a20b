#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Which mount holds a path is told from the mount table alone, following
// links only through local folders and as they are at each look-up; a share
// that answers slowly is still waited for by workers, while the GUI thread
// waits no longer than its timeout; a call that hangs for good holds every
// caller no longer than the share's hang limit, and the next callers not at
// all, until the share answers again; a share whose calls keep returning,
// one after another, never counts as not answering however long they queue
// or however long one piece of work making them lasts. Mounts are a stand-in table over
// folders of a temporary folder, and a hang is a call that waits until the
// test lets it go.
class TestShareCallGuard : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shareOf_data();
    void shareOf();
    void linksChangedAfterALookUpAreFollowedAgain_data();
    void linksChangedAfterALookUpAreFollowedAgain();
    void slowShareStillAnswersItsWorkers();
    void hangingShareHoldsItsCallersNoLongerThanTheTimeout();
    void aShareAnswersWhileItsCallsReturn_data();
    void aShareAnswersWhileItsCallsReturn();
    void localCallsRunOnTheCallersThread();
    void manySharesAreAskedSideBySideWithinOneWait();
    void postedCallsAndCallersThatGaveUp();
    void agreesWithTheKernelOnRealMounts();
    void aCallThatNeverReturnsHoldsWhatQueuesBehindItNoLongerThanTheLimit();

private:
    // A table line of a mount of `type` at `point`.
    static QByteArray mountLine(int id, const QString &point, const QByteArray &type)
    {
        return QByteArray::number(id) + " 1 0:" + QByteArray::number(id) + " / " + point.toUtf8()
               + " rw,relatime - " + type + " source rw\n";
    }
    void useTable(const QByteArray &lines)
    {
        const QString table = m_dir->filePath(u"mountinfo"_s);
        QVERIFY(PelmoraTest::writeFile(table, mountLine(1, u"/"_s, "ext4") + lines));
        ShareCallGuard::setMountInfoPathForTesting(table);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The "[Share]" lines logged while it lives, on any thread.
class ShareLines
{
public:
    ShareLines()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        m_previous = qInstallMessageHandler(&ShareLines::handle);
    }
    ~ShareLines() { qInstallMessageHandler(m_previous); }
    QStringList take()
    {
        std::lock_guard lock(mutex());
        return std::exchange(lines(), {});
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (!message.startsWith(u"[Share]"_s))
            return;
        std::lock_guard lock(mutex());
        lines().append(message);
    }
    QtMessageHandler m_previous = nullptr;
};

// Lets a call go when the test says so.
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

void TestShareCallGuard::init()
{
    m_dir = std::make_unique<QTemporaryDir>(PelmoraTest::sandboxRoot() + u"/share-XXXXXX"_s);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(u"local/sub"_s)));
    QVERIFY(QDir().mkpath(m_dir->filePath(u"nas/rec"_s)));
}

void TestShareCallGuard::cleanup()
{
    ShareCallGuard::setMountInfoPathForTesting(QString());
    m_dir.reset();
}

void TestShareCallGuard::shareOf_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("path"); // below the temporary folder
    QTest::addColumn<bool>("onShare");
    QTest::addColumn<bool>("localOverIt"); // a local file system mounted over the share later
    QTest::addColumn<bool>("localBelowIt"); // a local disk mounted at nas/rec/usb

    QTest::newRow("fuse, its mount point") << QByteArray("fuse.sshfs") << u"nas"_s << true << false << false;
    QTest::newRow("fuse, a folder below") << QByteArray("fuse") << u"nas/rec/番組.ts"_s << true << false << false;
    QTest::newRow("nfs4") << QByteArray("nfs4") << u"nas/rec"_s << true << false << false;
    QTest::newRow("cifs") << QByteArray("cifs") << u"nas/rec"_s << true << false << false;
    QTest::newRow("a local folder beside it") << QByteArray("cifs") << u"local/sub"_s << false << false << false;
    QTest::newRow("a name that only starts like it") << QByteArray("cifs") << u"nas2/rec"_s << false << false << false;
    QTest::newRow("dots leading into it") << QByteArray("nfs") << u"local/../nas/rec"_s << true << false << false;
    QTest::newRow("a link in a local folder into it") << QByteArray("nfs") << u"local/link/x.ts"_s << true << false << false;
    QTest::newRow("a local disk mounted over it") << QByteArray("nfs") << u"nas/rec"_s << false << true << false;
    QTest::newRow("ext4 is local") << QByteArray("ext4") << u"nas/rec"_s << false << false << false;
    QTest::newRow("a local disk mounted below it")
        << QByteArray("fuse.bindfs") << u"nas/rec/usb/番組.ts"_s << false << false << true;
    QTest::newRow("the local disk's own mount point") << QByteArray("nfs") << u"nas/rec/usb"_s << false << false << true;
    QTest::newRow("beside the local disk below it") << QByteArray("nfs") << u"nas/rec/usb2"_s << true << false << true;
    QTest::newRow("a link into the local disk below it")
        << QByteArray("nfs") << u"local/link/usb/x.ts"_s << false << false << true;
}

void TestShareCallGuard::shareOf()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, path);
    QFETCH(bool, onShare);
    QFETCH(bool, localOverIt);
    QFETCH(bool, localBelowIt);
    const QString nas = m_dir->filePath(u"nas"_s);
    QVERIFY(QFile::link(m_dir->filePath(u"nas/rec"_s), m_dir->filePath(u"local/link"_s)));
    QByteArray lines = mountLine(2, nas, type);
    if (localOverIt)
        lines += mountLine(3, nas, "ext4");
    if (localBelowIt) {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"nas/rec/usb"_s)));
        lines += mountLine(4, m_dir->filePath(u"nas/rec/usb"_s), "tmpfs");
    }
    useTable(lines);
    QCOMPARE(ShareCallGuard::shareOf(m_dir->path() + u'/' + path), onShare ? nas : QString());
    // Asked again, from what it remembered.
    QCOMPARE(ShareCallGuard::shareOf(m_dir->path() + u'/' + path), onShare ? nas : QString());
}

void TestShareCallGuard::linksChangedAfterALookUpAreFollowedAgain_data()
{
    QTest::addColumn<bool>("folderFirst"); // local/way is a folder first, not a link
    QTest::addColumn<QString>("firstTarget"); // what local/way leads to first
    QTest::addColumn<QString>("thenTarget");  // ... and after the change
    QTest::addColumn<bool>("onShareThen");

    QTest::newRow("a link made into the share") << true << QString() << u"nas/rec"_s << true;
    QTest::newRow("a link retargeted into the share") << false << u"local/sub"_s << u"nas/rec"_s << true;
    QTest::newRow("a link retargeted out of the share") << false << u"nas/rec"_s << u"local/sub"_s << false;
}

void TestShareCallGuard::linksChangedAfterALookUpAreFollowedAgain()
{
    QFETCH(bool, folderFirst);
    QFETCH(QString, firstTarget);
    QFETCH(QString, thenTarget);
    QFETCH(bool, onShareThen);
    const QString nas = m_dir->filePath(u"nas"_s);
    useTable(mountLine(2, nas, "fuse.sshfs"));
    const QString way = m_dir->filePath(u"local/way"_s);
    const QString path = way + u"/番組.ts"_s;
    if (folderFirst)
        QVERIFY(QDir().mkpath(way));
    else
        QVERIFY(QFile::link(m_dir->filePath(firstTarget), way));
    const QString first = ShareCallGuard::shareOf(path);
    QCOMPARE(first, firstTarget.startsWith(u"nas"_s) ? nas : QString());

    // The mounts stay as they were: only the link changes.
    if (folderFirst)
        QVERIFY(QDir(way).removeRecursively());
    else
        QVERIFY(QFile::remove(way));
    QVERIFY(QFile::link(m_dir->filePath(thenTarget), way));
    QCOMPARE(ShareCallGuard::shareOf(path), onShareThen ? nas : QString());
}

void TestShareCallGuard::slowShareStillAnswersItsWorkers()
{
    // Every call takes longer than the GUI thread waits, but returns.
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse"));
    const QString path = m_dir->filePath(u"nas/rec"_s);
    ShareCallGuard::setHungAfterMsForTesting(5000);
    const auto restore = qScopeGuard([] { ShareCallGuard::setHungAfterMsForTesting(0); });
    const auto slowCall = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return 1;
    };
    std::atomic<int> answered{0};
    std::atomic<bool> allTrue{true};
    std::thread worker([&] {
        for (int i = 0; i < 4; ++i) {
            const std::optional<int> got = ShareCallGuard::call<int>(path, slowCall);
            answered += got.value_or(0);
            // Between its calls the share answers for the workers.
            if (!ShareCallGuard::answers(path))
                allTrue = false;
        }
    });
    const auto joinWorker = qScopeGuard([&worker] {
        if (worker.joinable())
            worker.join();
    });

    // The GUI thread gives up after its own wait, and after that is answered
    // at once while the slow call runs, without making the share count as
    // not answering.
    QTRY_VERIFY(!ShareCallGuard::answersPromptly(path));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ShareCallGuard::call<int>(path, [] { return 2; }));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ShareCallGuard::answers(path));

    worker.join();
    QCOMPARE(answered.load(), 4);
    QVERIFY(allTrue.load());
    // Idle again: the GUI thread is served too.
    QTRY_VERIFY(ShareCallGuard::answersPromptly(path));
    QCOMPARE(ShareCallGuard::call<int>(path, [] { return 2; }).value_or(0), 2);
}

void TestShareCallGuard::hangingShareHoldsItsCallersNoLongerThanTheTimeout()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse"));
    const QString path = m_dir->filePath(u"nas/rec"_s);
    ShareCallGuard::setHungAfterMsForTesting(1500);
    const auto restore = qScopeGuard([] { ShareCallGuard::setHungAfterMsForTesting(0); });
    ShareLines shareLines;
    auto gate = std::make_shared<Gate>();
    const auto letGo = qScopeGuard([gate] { gate->release(); });
    QVERIFY(ShareCallGuard::answers(path));

    // A worker waits until the call has hung, and not for ever.
    QElapsedTimer clock;
    clock.start();
    bool workerRan = true;
    std::thread([&workerRan, path, gate] { workerRan = ShareCallGuard::run(path, [gate] { gate->wait(); }); }).join();
    QVERIFY(!workerRan);
    QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!ShareCallGuard::answers(path));

    // The next ones are answered at once: nothing queues behind the hang.
    std::atomic<int> ran{0};
    clock.restart();
    for (int i = 0; i < 20; ++i)
        QVERIFY(!ShareCallGuard::run(path, [&ran] { ++ran; }, 5000));
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    const std::optional<int> value = ShareCallGuard::call<int>(path, [] { return 7; }, 5000);
    QVERIFY(!value);

    // Another share, and local folders, are not held up.
    QVERIFY(ShareCallGuard::answers(m_dir->filePath(u"local"_s)));
    QVERIFY(ShareCallGuard::run(m_dir->filePath(u"local"_s), [&ran] { ++ran; }));
    QCOMPARE(ran.load(), 1);

    // Once the hanging call returns, the share answers again, and the log
    // tells of that return once; calls that return in time tell nothing.
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(ShareCallGuard::answers(path), 10000);
    QCOMPARE(ShareCallGuard::call<int>(path, [] { return 7; }, 10000).value_or(0), 7);
    QCOMPARE(ran.load(), 1); // calls given up on never ran
    QCOMPARE(ShareCallGuard::call<int>(path, [] { return 8; }, 10000).value_or(0), 8);
    const QStringList told = shareLines.take();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.constFirst().startsWith(u"[Share] a call that had not returned for 1.5 s returned after "_s)
                 && told.constFirst().endsWith(u"share "_s + m_dir->filePath(u"nas"_s)),
             qPrintable(told.constFirst()));
}

void TestShareCallGuard::manySharesAreAskedSideBySideWithinOneWait()
{
    QByteArray lines;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        const QString point = m_dir->filePath(u"nas%1"_s.arg(QString::number(i)));
        QVERIFY(QDir().mkpath(point));
        lines += mountLine(2 + i, point, "fuse");
        paths.append(point + u"/rec"_s);
    }
    useTable(lines);
    QCOMPARE(ShareCallGuard::mountPointOf(paths.at(1)), m_dir->filePath(u"nas1"_s));
    QCOMPARE(ShareCallGuard::mountPointOf(m_dir->filePath(u"local/sub"_s)), u"/"_s);
    auto gate = std::make_shared<Gate>();
    const auto letGo = qScopeGuard([gate] { gate->release(); });
    // Three shares that do not answer and one that does, with a local
    // folder among them: one wait for all, not one each.
    const QString answering = m_dir->filePath(u"nas/rec"_s);
    lines += mountLine(9, m_dir->filePath(u"nas"_s), "fuse");
    useTable(lines);
    QList<std::pair<QString, std::function<void()>>> calls;
    for (const QString &path : std::as_const(paths))
        calls.append({path, [gate] { gate->wait(); }});
    std::atomic<int> ran{0};
    calls.append({answering, [&ran] { ++ran; }});
    calls.append({m_dir->filePath(u"local/sub"_s), [&ran] { ++ran; }});
    QElapsedTimer clock;
    clock.start();
    const QList<bool> ended = ShareCallGuard::runEach(calls, 1000);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ended, (QList<bool>{false, false, false, true, true}));
    QCOMPARE(ran.load(), 2);
    const QList<std::optional<int>> answers = ShareCallGuard::callEach<int>(
        {answering, m_dir->filePath(u"local"_s)}, [](const QString &path) { return int(path.size()); }, 5000);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.at(0).value_or(-1), int(answering.size()));
    QCOMPARE(answers.at(1).value_or(-1), int(m_dir->filePath(u"local"_s).size()));
}

void TestShareCallGuard::aShareAnswersWhileItsCallsReturn_data()
{
    QTest::addColumn<int>("calls");       // queued on the share's thread at once
    QTest::addColumn<int>("callsPerPiece"); // made one after another by each queued piece of work
    QTest::addColumn<int>("callMs");      // how long each takes to return
    QTest::addColumn<int>("lastCallMs");  // the last call of each piece (0: as the others)
    QTest::addColumn<int>("othersEveryMs"); // calls made elsewhere return this often (0: none)
    QTest::addColumn<bool>("answering");  // the share never counts as not answering
    // A worker's call queued behind them is served; not so behind a call
    // that itself made no progress for the limit, whatever others do.
    QTest::addColumn<bool>("behindServed");

    // The limit is 1 s: the queue takes three times as long in all.
    QTest::newRow("calls returning one after another, longer than the limit in all")
        << 10 << 1 << 300 << 0 << 0 << true << true;
    QTest::newRow("one piece whose calls all return, longer than the limit in all")
        << 1 << 10 << 300 << 0 << 0 << true << true;
    QTest::newRow("pieces whose calls all return, each longer than the limit")
        << 2 << 6 << 300 << 0 << 0 << true << true;
    QTest::newRow("one call waiting behind others' calls that keep returning")
        << 1 << 1 << 3000 << 0 << 200 << true << false;
    QTest::newRow("a call that does not return, and no other call does")
        << 1 << 1 << 3000 << 0 << 0 << false << false;
    QTest::newRow("a piece whose calls returned, then one that does not")
        << 1 << 4 << 300 << 3000 << 0 << false << false;
}

void TestShareCallGuard::aShareAnswersWhileItsCallsReturn()
{
    QFETCH(int, calls);
    QFETCH(int, callsPerPiece);
    QFETCH(int, callMs);
    QFETCH(int, lastCallMs);
    QFETCH(int, othersEveryMs);
    QFETCH(bool, answering);
    QFETCH(bool, behindServed);
    const QString nas = m_dir->filePath(u"nas"_s);
    useTable(mountLine(2, nas, "fuse"));
    const QString path = m_dir->filePath(u"nas/rec"_s);
    const QString share = ShareCallGuard::shareOf(path);
    QCOMPARE(share, nas);
    constexpr int limitMs = 1000;
    ShareCallGuard::setHungAfterMsForTesting(limitMs);
    const auto restore = qScopeGuard([] { ShareCallGuard::setHungAfterMsForTesting(0); });

    // The share's calls, each returning after callMs (as a server serving
    // them in turn), queued at once; a piece of work makes its calls one
    // after another on the share's thread, as a folder read or a command
    // does, and tells the guard of none of them.
    auto returned = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < calls; ++i) {
        QVERIFY(ShareCallGuard::post(path, [returned, callMs, lastCallMs, callsPerPiece] {
            for (int call = 1; call <= callsPerPiece; ++call) {
                const int ms = call == callsPerPiece && lastCallMs > 0 ? lastCallMs : callMs;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
            ++*returned;
        }));
    }
    // Calls to the share made on other threads, told of as they return.
    std::atomic<bool> end{false};
    std::thread others([&end, othersEveryMs, share] {
        while (othersEveryMs > 0 && !end.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(othersEveryMs));
            ShareCallGuard::noteAnswer(share);
        }
    });
    // A worker's call queued behind them all.
    std::optional<bool> workerServed;
    std::thread worker([&workerServed, path] { workerServed = ShareCallGuard::run(path, [] {}); });
    const auto joinAll = qScopeGuard([&] {
        end = true;
        others.join();
        if (worker.joinable())
            worker.join();
    });

    bool everNotAnswering = false;
    qint64 longestSilentMs = 0;
    QElapsedTimer clock;
    clock.start();
    while (returned->load() < calls && clock.elapsed() < 60000) {
        everNotAnswering = everNotAnswering || !ShareCallGuard::answers(path);
        longestSilentMs = std::max(longestSilentMs, ShareCallGuard::silentMs(path));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    std::printf("queued %d ms in all; longest silence %lld ms\n", calls * callsPerPiece * callMs,
                longestSilentMs);
    QCOMPARE(returned->load(), calls);
    QCOMPARE(everNotAnswering, !answering);
    QCOMPARE(workerServed.value_or(!behindServed), behindServed);
    QCOMPARE(longestSilentMs >= limitMs, !answering);
    // Every call is back: the share answers again, whatever it did.
    QVERIFY(ShareCallGuard::answers(path));
    QCOMPARE(ShareCallGuard::call<int>(path, [] { return 3; }, 10000).value_or(0), 3);
}

void TestShareCallGuard::localCallsRunOnTheCallersThread()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse"));
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id local;
    std::thread::id shared;
    QVERIFY(ShareCallGuard::run(m_dir->filePath(u"local/sub"_s), [&local] { local = std::this_thread::get_id(); }));
    // The share's call owns its captures: the answer comes back by value.
    const std::optional<std::thread::id> answered = ShareCallGuard::call<std::thread::id>(
        m_dir->filePath(u"nas/rec"_s), [] { return std::this_thread::get_id(); }, 10000);
    QVERIFY(answered);
    shared = *answered;
    QCOMPARE(local, here);
    QVERIFY(shared != here);

    // A call on the share that asks the same share again is run at once,
    // not queued behind itself.
    const QString inside = m_dir->filePath(u"nas/rec"_s);
    const std::optional<int> nested = ShareCallGuard::call<int>(
        inside, [inside] { return ShareCallGuard::call<int>(inside, [] { return 5; }).value_or(0); }, 10000);
    QCOMPARE(nested.value_or(0), 5);
}

void TestShareCallGuard::postedCallsAndCallersThatGaveUp()
{
    useTable(mountLine(2, m_dir->filePath(u"nas"_s), "fuse.bindfs"));
    const QString inside = m_dir->filePath(u"nas/rec"_s);
    const QString local = m_dir->filePath(u"local"_s);

    // A local path is not handed to any thread.
    QVERIFY(!ShareCallGuard::post(local, [] {}));

    // A posted call runs on the share's thread; it waits here until let go.
    auto gate = std::make_shared<std::promise<void>>();
    const std::shared_future<void> open = gate->get_future().share();
    auto started = std::make_shared<std::atomic_bool>(false);
    auto ended = std::make_shared<std::atomic_bool>(false);
    auto letGo = qScopeGuard([gate] { gate->set_value(); });
    QVERIFY(ShareCallGuard::post(inside, [open, started, ended] {
        *started = true;
        open.wait();
        *ended = true;
    }));
    QTRY_VERIFY(started->load());
    QVERIFY(ShareCallGuard::answers(inside));

    // A GUI caller behind it gives up; the next ones know without waiting,
    // while the share still answers for workers, whose calls queue behind it.
    QVERIFY(!ShareCallGuard::run(inside, [] {}, 50));
    QVERIFY(!ShareCallGuard::answersPromptly(inside));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!ShareCallGuard::run(inside, [] {}, 5000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ShareCallGuard::answers(inside));
    auto queuedRan = std::make_shared<std::atomic_bool>(false);
    QVERIFY(ShareCallGuard::post(inside, [queuedRan] { *queuedRan = true; }));
    QVERIFY(ShareCallGuard::answers(local));
    QVERIFY(ShareCallGuard::answersPromptly(local));

    // Once the call is back, the share answers again.
    letGo.dismiss();
    gate->set_value();
    QTRY_VERIFY(ended->load());
    QTRY_VERIFY(queuedRan->load());
    QTRY_VERIFY(ShareCallGuard::answersPromptly(inside));
    QVERIFY(ShareCallGuard::run(inside, [] {}, 10000));
}

namespace {

// Whether the kernel puts `path` on the same mount as `share` (links
// followed, as any call on the path would).
bool kernelSaysOnShare(const QString &path, const QString &share)
{
    struct stat atPath;
    struct stat atShare;
    return ::stat(NativePath::encode(path).constData(), &atPath) == 0
           && ::stat(NativePath::encode(share).constData(), &atShare) == 0 && atPath.st_dev == atShare.st_dev;
}

// One look at every path: what the guard says against what the kernel does.
QStringList disagreements(const QStringList &paths, const QString &share, const QString &when)
{
    QStringList wrong;
    for (const QString &path : paths) {
        const bool guard = !ShareCallGuard::shareOf(path).isEmpty();
        if (guard != kernelSaysOnShare(path, share))
            wrong << u"%1: %2 says %3"_s.arg(when, path, guard ? u"share"_s : u"local"_s);
    }
    return wrong;
}

// In a mount namespace of its own: a bindfs share with a tmpfs mounted
// below it, and links in a local folder made and changed between look-ups.
QString realMountsDisagreements(const QString &root)
{
    QString why;
    const QString source = root + u"/source"_s;
    const QString share = root + u"/the share"_s;
    const QString local = root + u"/local"_s;
    for (const QString &folder : {source + u"/rec"_s, source + u"/usb"_s, share, local + u"/sub"_s}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare fuse;
    if (!fuse.mount(source, share, &why))
        return u"the FUSE share cannot be mounted: %1"_s.arg(why);
    if (::mount("pelmora-test", NativePath::encode(share + u"/usb"_s).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=1m,mode=0755")
        != 0)
        return u"cannot mount a tmpfs below the share: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!QDir().mkpath(share + u"/usb/録画"_s) || !QDir().mkpath(local + u"/way"_s)
        || !QFile::link(local + u"/sub"_s, local + u"/turn"_s))
        return u"cannot make the links"_s;
    const QString way = local + u"/way"_s;
    const QString turn = local + u"/turn"_s;
    const QStringList paths = {share,         share + u"/rec"_s,   share + u"/usb"_s,     share + u"/usb/録画"_s,
                               local + u"/sub"_s, way,              turn,                  root + u"/the share/../local"_s};
    QStringList wrong = disagreements(paths, share, u"at first"_s);
    // The folder becomes a link into the share, the link turns to the share.
    if (!QDir(way).removeRecursively() || !QFile::link(share + u"/rec"_s, way) || !QFile::remove(turn)
        || !QFile::link(share + u"/rec"_s, turn))
        return u"cannot change the links"_s;
    wrong += disagreements(paths, share, u"after the links changed"_s);
    // ... and the link turns again, to the local disk below the share.
    if (!QFile::remove(turn) || !QFile::link(share + u"/usb/録画"_s, turn))
        return u"cannot turn the link"_s;
    wrong += disagreements(paths, share, u"after a link turned below the share"_s);
    ::umount2(NativePath::encode(share + u"/usb"_s).constData(), MNT_DETACH);
    fuse.unmount();
    return wrong.join(u'\n');
}

// In a mount namespace of its own: a share whose server never answers the
// requests on one file while it answers the others, one at a time. A call
// on that file runs on the share's thread; another thread's calls to the
// share keep returning meanwhile. A worker's call queued behind the one
// that never returns is answered "no answer" within the limit and some
// seconds, while the share as a whole still counts as answering.
QString hungCallDisagreements(const QString &root)
{
    QString why;
    const QString source = root + u"/source"_s;
    const QString share = root + u"/the share"_s;
    if (!QDir().mkpath(source) || !QDir().mkpath(share))
        return u"cannot make the folders"_s;
    if (!PelmoraTest::writeFile(source + u"/stuck.ts"_s, "held") || !PelmoraTest::writeFile(source + u"/other.ts"_s, "ok"))
        return u"cannot write the files"_s;
    constexpr int limitMs = 2000;
    ShareCallGuard::setHungAfterMsForTesting(limitMs);
    qputenv("PELMORA_SLOW_SHARE_NEVER_ANSWER", "/stuck.ts");
    PelmoraTest::FuseShare fuse;
    const bool mounted = fuse.mountSlow(source, share, 50, &why);
    qunsetenv("PELMORA_SLOW_SHARE_NEVER_ANSWER");
    if (!mounted)
        return u"the share cannot be mounted: %1"_s.arg(why);
    if (ShareCallGuard::shareOf(share + u"/other.ts"_s) != share)
        return u"the guard does not see the share"_s;

    const QByteArray stuck = NativePath::encode(share + u"/stuck.ts"_s);
    const QByteArray other = NativePath::encode(share + u"/other.ts"_s);
    // The other file is known before the call that never returns begins:
    // the kernel looks a new name up holding its folder's lock, which the
    // hung look-up in that folder keeps, so only a name it knows already
    // (asked again without that lock) can answer meanwhile.
    struct stat known;
    if (::stat(other.constData(), &known) != 0)
        return u"the share does not show the other file"_s;
    QElapsedTimer clock;
    clock.start();
    if (!ShareCallGuard::post(share, [stuck] {
            struct stat st;
            ::stat(stuck.constData(), &st);
        }))
        return u"the share takes no call"_s;
    // Another thread's calls to the share return all along, and say so.
    std::atomic<bool> end{false};
    std::atomic<int> othersReturned{0};
    std::thread others([&] {
        while (!end.load()) {
            struct stat st;
            if (::stat(other.constData(), &st) == 0) {
                ShareCallGuard::noteAnswer(share);
                ++othersReturned;
            }
        }
    });
    auto worker = std::async(std::launch::async, [share, other] {
        return ShareCallGuard::run(share, [other] {
            struct stat st;
            ::stat(other.constData(), &st);
        });
    });
    QStringList wrong;
    bool shareAnswered = true;
    while (worker.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready && clock.elapsed() < 60000)
        shareAnswered = shareAnswered && ShareCallGuard::answers(share);
    const qint64 heldMs = clock.elapsed();
    if (worker.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        wrong << u"the call queued behind the one that never returns still waits after %1 ms"_s.arg(heldMs);
    else if (worker.get())
        wrong << u"the call queued behind the one that never returns ran"_s;
    else if (heldMs > limitMs + 5000)
        wrong << u"the call queued behind was answered only after %1 ms"_s.arg(heldMs);
    if (othersReturned.load() == 0)
        wrong << u"no other call returned meanwhile"_s;
    if (!shareAnswered)
        wrong << u"the share counted as not answering while the other calls returned"_s;
    if (ShareCallGuard::queueAnswers(share + u"/other.ts"_s))
        wrong << u"the share's queue counts as answering behind the call that never returns"_s;
    if (ShareCallGuard::post(share, [] {}))
        wrong << u"a call was queued behind the one that never returns"_s;
    std::printf("the call behind the one that never returns was answered after %lld ms (limit %d ms)\n", heldMs,
                limitMs);
    end = true;
    // The mount goes first: the call that never returned fails and returns,
    // and so would any other call caught behind it.
    fuse.unmount();
    others.join();
    if (worker.valid())
        worker.wait();
    return wrong.join(u'\n');
}

int realMountsHelper(const QStringList &arguments)
{
    if (arguments.value(1) == u"hung-call"_s)
        return PelmoraTest::runInPrivateMountNamespace(
            "share-guard-hung-call-helper", [&arguments] { return hungCallDisagreements(arguments.value(0)); });
    return PelmoraTest::runInPrivateMountNamespace("share-guard-mounts-helper",
                                                   [&arguments] { return realMountsDisagreements(arguments.value(0)); });
}

} // namespace

void TestShareCallGuard::agreesWithTheKernelOnRealMounts()
{
    ShareCallGuard::setMountInfoPathForTesting(QString());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({m_dir->path()}, 120000);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

void TestShareCallGuard::aCallThatNeverReturnsHoldsWhatQueuesBehindItNoLongerThanTheLimit()
{
    ShareCallGuard::setMountInfoPathForTesting(QString());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper({m_dir->path(), u"hung-call"_s}, 120000);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
    std::printf("%s", result.standardOutput.constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestShareCallGuard, realMountsHelper)
#include "tst_sharecallguard.moc"
