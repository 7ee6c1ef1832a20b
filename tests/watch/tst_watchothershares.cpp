#include "FuseShare.h"
#include "OtherShareCalls.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchFiledCopies.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <poll.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Shares that nothing here uses cost local work nothing: a queued move
// between two folders of one local disk, and the filing of a local watch
// folder, never call into stopped and slow shares mounted elsewhere, and
// take as long with them as without them; and a profile whose recordings
// became ready later is served before another run of a profile that always
// has some ready. The shares are bindfs (stopped with SIGSTOP) and the
// test's slow passthrough, in the private mount namespace of a helper child.
//
// What reached the other shares is counted (the kernel's count of calls
// waiting for each FUSE share, the slow shares' request log): a call into a
// share nothing uses fails the row, however fast it went. The times of the
// runs with and without the shares are taken side by side, under the same
// load; a run that took longer with the shares while nothing reached them
// waited on the machine, not on the shares, and its account is printed.
class TestWatchOtherShares : public QObject
{
    Q_OBJECT
private slots:
    void localWorkIgnoresOtherShares_data();
    void localWorkIgnoresOtherShares();
    void laterProfileIsServedBeforeAnAlwaysReadyOne();
};

namespace {

constexpr int OtherSharesNoMountNamespace = 77;
// How long the slow shares take for each call.
constexpr int OtherSharesSlowDelayMs = 4000;

enum OtherWork {
    QueuedLocalMove,  // seven files moved between two local folders by the queue
    LocalRecordings,  // a local watch folder's recordings filed
};

// Shares mounted below root/other, used by nothing: `stopped` bindfs shares
// whose daemons are stopped and `slow` ones answering each call late.
class OtherShares
{
public:
    QString mount(const QString &root, int stopped, int slow)
    {
        // Before the daemons start: they take the log's name with them.
        const QString slowLog = root + u"/other/slow-share-requests.log"_s;
        if (!QDir().mkpath(root + u"/other"_s))
            return u"cannot make %1/other"_s.arg(root);
        qputenv("PELMORA_SLOW_SHARE_LOG", QFile::encodeName(slowLog));
        if (slow > 0)
            m_calls.setSlowShareLog(slowLog);
        QStringList names;
        QStringList points;
        for (int i = 0; i < stopped + slow; ++i) {
            const QString backing = u"%1/other/server-%2"_s.arg(root, QString::number(i));
            const QString point = u"%1/other/share-%2"_s.arg(root, QString::number(i));
            if (!QDir().mkpath(backing) || !QDir().mkpath(point)
                || !PelmoraTest::writeFile(backing + u"/drama there.ts"_s, QByteArray(1000, 't')))
                return u"cannot make %1"_s.arg(point);
            auto share = std::make_unique<PelmoraTest::FuseShare>();
            QString why;
            const bool mounted = i < stopped ? share->mount(backing, point, &why)
                                             : share->mountSlow(backing, point, OtherSharesSlowDelayMs, &why);
            if (!mounted)
                return u"a share cannot be mounted: %1"_s.arg(why);
            if (i < stopped)
                share->stop();
            m_shares.push_back(std::move(share));
            names.append(QFileInfo(point).fileName() + (i < stopped ? u" (stopped)"_s : u" (slow)"_s));
            points.append(point);
        }
        // After the first mount: a machine that never used FUSE before has
        // no control file system until the kernel's FUSE module is loaded.
        if (points.isEmpty() || !m_calls.mountControl())
            return QString();
        for (qsizetype i = 0; i < points.size(); ++i)
            m_calls.watch(names.at(i), points.at(i));
        return QString();
    }

    // Whether the calls that reach the shares are counted here.
    bool callsCounted() const { return m_calls.counted(); }
    // The calls that reached the shares since they were mounted.
    QStringList asked() { return m_calls.asked(); }
    QStringList notes() const { return m_calls.notes(); }

    ~OtherShares()
    {
        for (const auto &share : m_shares)
            share->resume();
    }

private:
    WatchTest::OtherShareCalls m_calls;
    std::vector<std::unique_ptr<PelmoraTest::FuseShare>> m_shares;
};

// The time a thread spent on a CPU and waiting for one, from the kernel's
// account of it (nanoseconds); zero where the kernel keeps none.
struct ThreadTimes
{
    qint64 onCpuNs = 0;
    qint64 waitingForCpuNs = 0;

    static ThreadTimes ofThisThread()
    {
        ThreadTimes times;
        QFile file(u"/proc/thread-self/schedstat"_s);
        if (!file.open(QIODevice::ReadOnly))
            return times;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 2) {
            times.onCpuNs = fields.at(0).toLongLong();
            times.waitingForCpuNs = fields.at(1).toLongLong();
        }
        return times;
    }
};

// The timed part of the work, on the GUI thread: its time, and how the GUI
// thread spent it (on a CPU, waiting for one, and the rest: asleep until an
// event, a worker's answer, a disk or anything else woke it).
class TimedWork
{
public:
    // Once the work is ready to go: told so on stdout, it starts when the
    // test writes a line to stdin, so that the runs compared start together.
    bool startOnSignal()
    {
        std::printf("ready\n");
        std::fflush(stdout);
        const bool told = WatchTest::waitInEventLoop(
            [] {
                pollfd input{STDIN_FILENO, POLLIN, 0};
                if (::poll(&input, 1, 0) <= 0)
                    return false;
                char line[16];
                // A closed input starts it too.
                return ::read(STDIN_FILENO, line, sizeof line) >= 0;
            },
            300000);
        m_before = ThreadTimes::ofThisThread();
        m_clock.start();
        return told;
    }

    // The time from the start until the first call; -1 if it never started.
    qint64 end()
    {
        if (m_ms < 0 && m_clock.isValid()) {
            m_ms = m_clock.elapsed();
            m_after = ThreadTimes::ofThisThread();
        }
        return m_ms;
    }

    QString account() const
    {
        if (m_ms < 0)
            return u"the work was not timed"_s;
        const qint64 onCpu = (m_after.onCpuNs - m_before.onCpuNs) / 1000000;
        const qint64 waitingForCpu = (m_after.waitingForCpuNs - m_before.waitingForCpuNs) / 1000000;
        return u"the GUI thread: %1 ms on a CPU, %2 ms waiting for one, %3 ms asleep"_s.arg(
            QString::number(onCpu), QString::number(waitingForCpu),
            QString::number(std::max<qint64>(0, m_ms - onCpu - waitingForCpu)));
    }

private:
    QElapsedTimer m_clock;
    ThreadTimes m_before;
    ThreadTimes m_after;
    qint64 m_ms = -1;
};

// The queue and the part the main window plays in it.
struct QueueParts
{
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    SortRuleRepository repository;

    QueueParts()
    {
        TransferReservationItem::registerMetaTypes();
        handOff.connect(&runner, &ui, &runner);
        repository.load();
    }
};

// A watch over the profiles in the store, started on the queue; stopped
// with the run.
struct WatchRun
{
    QueueParts parts;
    WatchService service;

    WatchRun()
    {
        service.attach(&parts.repository, &parts.runner, nullptr);
        service.start();
    }
    ~WatchRun() { service.stop(); }
    // Whether its first run (the baseline of what is there) ended in time.
    bool started(int timeoutMs)
    {
        return WatchTest::waitInEventLoop([this] { return !service.firstRunPending() && !service.scanRunning(); },
                                          timeoutMs);
    }
};

// Seven files moved from one local folder to another by the queue, right
// after the start: how long the run took.
QString timeQueuedMove(const QString &root, TimedWork *timed)
{
    const QString from = root + u"/from"_s;
    const QString to = root + u"/to"_s;
    if (!QDir().mkpath(from) || !QDir().mkpath(to))
        return u"cannot make the folders"_s;
    TransferReservationItem item;
    for (int i = 0; i < 7; ++i) {
        const QString path = u"%1/item %2.ts"_s.arg(from, QString::number(i));
        if (!PelmoraTest::writeFile(path, QByteArray(4096, 'm')))
            return u"cannot write %1"_s.arg(path);
        item.sourcePaths.append(path);
    }
    item.destinationDir = to;
    item.operation = TransferOperation::Move;
    QueueParts parts;
    QSignalSpy finished(&parts.runner, &ReservationQueueRunner::finished);
    if (!timed->startOnSignal())
        return u"the test did not say go"_s;
    parts.runner.start({item}, TransferPostAction::None, &parts.repository, nullptr, nullptr);
    const bool ended = WatchTest::waitInEventLoop([&] { return !finished.isEmpty(); }, 120000);
    timed->end();
    if (!ended)
        return u"the queued move did not end in 120 s"_s;
    if (!finished.first().at(0).toBool())
        return u"the queued move failed: %1"_s.arg(finished.first().at(2).toString());
    if (PelmoraTest::filesUnder(to).size() != 7 || !PelmoraTest::filesUnder(from).isEmpty())
        return u"moved: %1"_s.arg(PelmoraTest::filesUnder(to).join(u", "_s));
    return QString();
}

// A local watch folder: the first recording after the watch's start, from
// its writing until it is filed.
QString timeLocalRecording(const QString &root, TimedWork *timed)
{
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    if (ruleSetId.isEmpty())
        return u"cannot save the rules"_s;
    const QString local = root + u"/local"_s;
    const QString out = root + u"/local-out"_s;
    if (!QDir().mkpath(local) || !QDir().mkpath(out))
        return u"cannot make the folders"_s;
    const QString id = u"11111111-0000-0000-0000-000000000001"_s;
    WatchProfileStore::instance()->setPaused(false);
    if (!WatchProfileStore::instance()->setProfiles(
            {WatchTest::quickMoveProfile(id, u"録画整理 local"_s, local, out, ruleSetId)}))
        return u"cannot save the profile"_s;
    WatchRun watch;
    if (!watch.started(60000))
        return u"the watch did not start"_s;
    if (!timed->startOnSignal())
        return u"the test did not say go"_s;
    if (!PelmoraTest::writeFile(local + u"/drama one.ts"_s, QByteArray(64 * 1024, 'l')))
        return u"cannot write the recording"_s;
    const bool filed =
        WatchTest::waitInEventLoop([&] { return WatchTest::filedCopies(out, u"drama one.ts"_s) > 0; }, 120000);
    timed->end();
    if (!filed)
        return u"the local recording was not filed in 120 s"_s;
    return QString();
}

QString otherSharesScenario(const QStringList &arguments)
{
    const int work = arguments.at(1).toInt();
    const int stopped = arguments.at(2).toInt();
    const int slow = arguments.at(3).toInt();
    const QString root = arguments.at(4);
    // The product's own log lines on stderr, each with its time since the
    // start and its thread: the test prints them when the times differ.
    qSetMessagePattern(u"%{time process} %{threadid} %{message}"_s);
    OtherShares shares;
    QString problem = shares.mount(root, stopped, slow);
    if (!problem.isEmpty())
        return problem;
    TimedWork timed;
    problem = work == QueuedLocalMove ? timeQueuedMove(root, &timed) : timeLocalRecording(root, &timed);
    const qint64 ms = timed.end();
    // Read before the shares go on: a call that reached a stopped share
    // still waits.
    const QStringList asked = shares.asked();
    std::printf("took-ms %lld\n%s\n", ms, qPrintable(timed.account()));
    if (stopped + slow > 0)
        std::printf("calls to the other shares counted: %s\n", shares.callsCounted() ? "yes" : "no");
    for (const QString &note : shares.notes())
        std::printf("note: %s\n", qPrintable(note));
    std::fflush(stdout);
    if (problem.isEmpty() && !asked.isEmpty())
        problem = u"the work called into shares it does not use: %1"_s.arg(asked.join(u"; "_s));
    return problem;
}

// Two move profiles, in store order: one on a slow share that always has
// recordings ready, then a local one whose recording becomes ready while the
// share's run goes. The local one is served next; the share's recording
// that came meanwhile after it; nothing twice.
QString turnsScenario(const QString &root)
{
    const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
    if (ruleSetId.isEmpty())
        return u"cannot save the rules"_s;
    const QString backing = root + u"/nas-server"_s;
    const QString nas = root + u"/nas"_s;
    const QString nasOut = root + u"/nas-out"_s;
    const QString local = root + u"/local"_s;
    const QString localOut = root + u"/local-out"_s;
    for (const QString &folder : {backing, nas, nasOut, local, localOut}) {
        if (!QDir().mkpath(folder))
            return u"cannot make %1"_s.arg(folder);
    }
    PelmoraTest::FuseShare share;
    QString why;
    // Each call waits this long, one at a time: a run of a few megabytes
    // lasts well beyond the time a recording needs to count as ready.
    if (!share.mountSlow(backing, nas, 400, &why))
        return u"the slow share cannot be mounted: %1"_s.arg(why);
    const QString shareId = u"22222222-0000-0000-0000-000000000002"_s;
    const QString localId = u"11111111-0000-0000-0000-000000000001"_s;
    WatchProfileStore::instance()->setPaused(false);
    if (!WatchProfileStore::instance()->setProfiles(
            {WatchTest::quickMoveProfile(shareId, u"録画整理 nas"_s, nas, nasOut, ruleSetId),
             WatchTest::quickMoveProfile(localId, u"録画整理 local"_s, local, localOut, ruleSetId)}))
        return u"cannot save the profiles"_s;
    WatchRun watch;
    if (!watch.started(120000))
        return u"the watch did not start"_s;

    // The share's first recordings; once their run goes, one more on the
    // share and one in the local folder.
    for (int i = 0; i < 4; ++i) {
        if (!PelmoraTest::writeFile(u"%1/drama first %2.ts"_s.arg(backing, QString::number(i)),
                                    QByteArray(1024 * 1024, 'a')))
            return u"cannot write the share's first recordings"_s;
    }
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (!WatchTest::waitInEventLoop([&] { return manager->isRunning() || manager->isPlanning(); }, 120000))
        return u"the share's first run did not start in 120 s"_s;
    // Written through the mount, so the share's change watch hears it at
    // once, as the local folder's hears the other.
    if (!PelmoraTest::writeFile(nas + u"/drama second.ts"_s, QByteArray(64 * 1024, 'b'))
        || !PelmoraTest::writeFile(local + u"/drama local.ts"_s, QByteArray(64 * 1024, 'l')))
        return u"cannot write the later recordings"_s;
    QElapsedTimer clock;
    clock.start();
    const bool localFiled = WatchTest::waitInEventLoop(
        [&] { return WatchTest::filedCopies(localOut, u"drama local.ts"_s) > 0; }, 240000);
    const qint64 localMs = clock.elapsed();
    const bool secondFiledFirst = WatchTest::filedCopies(nasOut, u"drama second.ts"_s) > 0;
    const int firstFiled = int(PelmoraTest::filesUnder(nasOut).size());
    std::printf("local recording filed after %lld ms; share's first recordings filed by then: %d\n", localMs,
                firstFiled);
    if (!localFiled)
        return u"the local recording was not filed in 240 s"_s;
    if (secondFiledFirst)
        return u"the share's later recording was filed before the local one that was ready as early"_s;
    if (!WatchTest::waitInEventLoop([&] { return WatchTest::filedCopies(nasOut, u"drama second.ts"_s) > 0; }, 240000))
        return u"the share's later recording was not filed in 240 s"_s;
    // Nothing twice: a further while of rescans files nothing again.
    QTest::qWait(8000);
    if (PelmoraTest::filesUnder(nasOut).size() != 5 || PelmoraTest::filesUnder(localOut).size() != 1)
        return u"filed: %1 / %2"_s.arg(PelmoraTest::filesUnder(nasOut).join(u", "_s),
                                      PelmoraTest::filesUnder(localOut).join(u", "_s));
    share.resume();
    return QString();
}

int otherSharesHelper(const QStringList &arguments)
{
    if (arguments.value(0) == u"turns"_s && arguments.size() == 2) {
        return PelmoraTest::runInPrivateMountNamespace(
            "watch-turns-helper", [&arguments] { return turnsScenario(arguments.at(1)); },
            OtherSharesNoMountNamespace);
    }
    if (arguments.value(0) != u"work"_s || arguments.size() != 5)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-other-shares-helper", [&arguments] { return otherSharesScenario(arguments); },
        OtherSharesNoMountNamespace);
}

// One helper child doing the work, in a sandbox and a data folder of its
// own, and what it reported.
class OtherSharesRun
{
public:
    OtherSharesRun(int work, int stopped, int slow)
        : m_dir(u"others-XXXXXX"_s)
    {
        if (!m_dir.isValid())
            return;
        PelmoraTest::useFreshDataRoot(u"othershares"_s);
        m_process.reset(PelmoraTest::startHelper({u"work"_s, QString::number(work), QString::number(stopped),
                                                  QString::number(slow), QDir(m_dir.path()).canonicalPath()}));
    }
    ~OtherSharesRun()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(30000);
        }
    }

    // Ready to start its timed work, or already ended.
    bool ready()
    {
        read();
        return !m_process || m_process->state() == QProcess::NotRunning || m_out.contains("ready\n");
    }
    void go()
    {
        if (m_process && m_process->state() == QProcess::Running) {
            m_process->write("go\n");
            m_process->closeWriteChannel();
        }
    }
    bool ended()
    {
        read();
        return !m_process || m_process->state() == QProcess::NotRunning;
    }
    bool passed() const
    {
        return m_process && m_process->exitStatus() == QProcess::NormalExit && m_process->exitCode() == 0;
    }
    // The time of its work, -1 when it reported none.
    qint64 ms() const
    {
        const QRegularExpressionMatch match = QRegularExpression(u"took-ms (\\d+)"_s).match(QString::fromUtf8(m_out));
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }
    bool callsCounted() const { return m_out.contains("calls to the other shares counted: yes"); }
    // What it printed: its time, how its GUI thread spent it, what went wrong.
    QString summary() const { return QString::fromUtf8(m_out).remove(u"ready\n"_s).trimmed(); }
    // The end of its log, each line with its time since the start; for a
    // child that has not ended, where each of its threads waits in the
    // kernel (root may read that).
    QString log() const
    {
        QString text = QString::fromUtf8(m_err.right(3000));
        if (!m_process || m_process->state() == QProcess::NotRunning)
            return text;
        const QString tasks = u"/proc/%1/task"_s.arg(QString::number(m_process->processId()));
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks + u"/"_s + task + u"/comm"_s);
            QFile stack(tasks + u"/"_s + task + u"/stack"_s);
            const QByteArray thread = name.open(QIODevice::ReadOnly) ? name.readAll().trimmed() : QByteArray();
            const QByteArray waits = stack.open(QIODevice::ReadOnly) ? stack.readAll() : QByteArray();
            text += u"\nthread %1 (%2) waits in: %3"_s.arg(task, QString::fromUtf8(thread),
                                                          QString::fromUtf8(waits.left(600)).simplified());
        }
        return text;
    }

private:
    void read()
    {
        if (!m_process)
            return;
        m_out += m_process->readAllStandardOutput();
        m_err += m_process->readAllStandardError();
    }

    PelmoraTest::SandboxFolder m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_out;
    QByteArray m_err;
};

// Both runs set up, then start their timed work at the same moment: the
// one without the shares is the control, measured under the same load.
bool runSideBySide(OtherSharesRun &without, OtherSharesRun &with)
{
    // Within the test function's own time limit (300 s): a child that hangs
    // is still running when its log is printed.
    if (!WatchTest::waitInEventLoop([&] { return without.ready() && with.ready(); }, 100000))
        return false;
    without.go();
    with.go();
    return WatchTest::waitInEventLoop([&] { return without.ended() && with.ended(); }, 150000);
}

} // namespace

void TestWatchOtherShares::localWorkIgnoresOtherShares_data()
{
    QTest::addColumn<int>("work");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<int>("slow");
    QTest::addColumn<int>("allowanceMs");
    QTest::newRow("queued local move, three stopped shares elsewhere") << int(QueuedLocalMove) << 3 << 0 << 3000;
    QTest::newRow("local recording, stopped and slow shares elsewhere") << int(LocalRecordings) << 3 << 3 << 5000;
}

void TestWatchOtherShares::localWorkIgnoresOtherShares()
{
    QFETCH(int, work);
    QFETCH(int, stopped);
    QFETCH(int, slow);
    QFETCH(int, allowanceMs);
    OtherSharesRun without(work, 0, 0);
    OtherSharesRun with(work, stopped, slow);
    const bool ended = runSideBySide(without, with);
    std::printf("without the other shares: %s\nwith %d stopped, %d slow: %s\n", qPrintable(without.summary()),
                stopped, slow, qPrintable(with.summary()));
    const qint64 withoutMs = without.ms();
    const qint64 withMs = with.ms();
    const QString times = u"took %1 ms with the other shares mounted, %2 ms without"_s.arg(
        QString::number(withMs), QString::number(withoutMs));
    const bool slower = withMs > withoutMs + allowanceMs;
    if (!ended || !without.passed() || !with.passed() || slower) {
        std::printf("log without the other shares:\n%s\nlog with them:\n%s\n", qPrintable(without.log()),
                    qPrintable(with.log()));
    }
    QVERIFY2(ended, "the runs did not end in time");
    QVERIFY2(without.passed(), qPrintable(u"the run without other shares failed: "_s + without.summary()));
    // A call into a share the work does not use fails here, however fast.
    QVERIFY2(with.passed(), qPrintable(u"the run with other shares mounted failed: "_s + with.summary()));
    QVERIFY(withoutMs >= 0 && withMs >= 0);
    if (!slower)
        return;
    // Where the calls are not counted, the time is all there is to go by.
    QVERIFY2(with.callsCounted(), qPrintable(times));
    // Nothing reached the shares, so nothing waited on them: the run waited
    // on the machine (the accounts above tell how its GUI thread spent the
    // time).
    std::printf("%s, and no call reached the other shares: the difference is the machine's load\n",
                qPrintable(times));
}

void TestWatchOtherShares::laterProfileIsServedBeforeAnAlwaysReadyOne()
{
    PelmoraTest::useFreshDataRoot(u"watchturns"_s);
    const PelmoraTest::SandboxFolder dir(u"turns-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({u"turns"_s, QDir(dir.path()).canonicalPath()}, 600000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchOtherShares, otherSharesHelper)
#include "tst_watchothershares.moc"
