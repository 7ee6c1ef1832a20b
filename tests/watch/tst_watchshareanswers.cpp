#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchScanKind.h"
#include "watch/WatchService.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

// A watch folder on a share that answers is watched as one: what this
// machine writes through its own mount is heard by the change watch and
// filed in the usual time, however long the rescans are; a share that
// answers every call slowly is scanned and filed, once and whole, and is
// never logged or shown as one that does not answer; a share that really
// stops is logged once each way, with the profile and its folder. The share
// is bindfs in a private mount namespace of a helper child; a slow one is
// its daemon stopped and let go on in turn, so every call waits up to the
// time it is stopped.
class TestWatchShareAnswers : public QObject
{
    Q_OBJECT
private slots:
    void ownWritesAreFiledByTheChangeWatch_data();
    void ownWritesAreFiledByTheChangeWatch();
    void slowShareIsFiledOnceAndWhole_data();
    void slowShareIsFiledOnceAndWhole();
};

namespace {

enum AnsweringCase {
    OwnWriteInPlace,      // a recording written through this machine's mount
    OwnWriteRenamed,      // written under a hidden name, then renamed into view
    OwnWriteAfterReset,   // the watch let go and set again while the share was stopped
    SlowShare,            // every call waits up to the given time
    ShareStopsForAWhile,  // answers, then does not answer for longer than a call may run, then answers
};

constexpr int AnsweringNoMountNamespace = 77;
constexpr qsizetype AnsweringRecordingSize = 300 * 1024;
const QString AnsweringWaitLine = u"[WATCH] the watch folder of a profile does not answer"_s;
const QString AnsweringBackLine = u"[WATCH] the watch folder of a profile answers again"_s;

// The watch's lines about its folders, from any thread.
struct AnsweringLog
{
    std::mutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

AnsweringLog &answeringLog()
{
    static AnsweringLog log;
    return log;
}

void answeringMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    AnsweringLog &log = answeringLog();
    if (text.startsWith(AnsweringWaitLine) || text.startsWith(AnsweringBackLine)) {
        std::lock_guard lock(log.mutex);
        log.lines.append(text);
    }
    if (log.previous)
        log.previous(type, context, text);
}

QStringList answeringLines(const QString &start)
{
    AnsweringLog &log = answeringLog();
    std::lock_guard lock(log.mutex);
    QStringList found;
    for (const QString &line : std::as_const(log.lines)) {
        if (line.startsWith(start))
            found.append(line);
    }
    return found;
}

// Where below `folder` the file `name` was filed, or empty.
QStringList answeringCopiesOf(const QString &folder, const QString &name)
{
    QStringList found;
    for (const QString &path : PelmoraTest::filesUnder(folder)) {
        if (path == name || path.endsWith(u'/' + name))
            found.append(folder + u'/' + path);
    }
    return found;
}

QByteArray answeringRecording(char fill)
{
    QByteArray bytes(AnsweringRecordingSize, fill);
    for (qsizetype i = 0; i < bytes.size(); i += 4096)
        bytes[i] = char('a' + (i / 4096) % 26);
    return bytes;
}

// Stops the share's daemon for stopMs and lets it go on for a moment, in
// turn, until it ends: each call waits up to stopMs, and none ever hangs.
class AnsweringSlower
{
public:
    AnsweringSlower(pid_t daemon, int stopMs)
        : m_thread([this, daemon, stopMs] {
            std::unique_lock lock(m_mutex);
            while (!m_end) {
                ::kill(daemon, SIGSTOP);
                m_wake.wait_for(lock, std::chrono::milliseconds(stopMs), [this] { return m_end; });
                ::kill(daemon, SIGCONT);
                m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_end; });
            }
        })
    {
    }
    ~AnsweringSlower()
    {
        {
            std::lock_guard lock(m_mutex);
            m_end = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_end = false;
    std::thread m_thread; // last: starts once the rest is made
};

class AnsweringScenario
{
public:
    AnsweringScenario(int use, int stopMs, const QString &root) : m_use(use), m_stopMs(stopMs), m_root(root) {}

    QString run()
    {
        QString problem = prepare();
        if (!problem.isEmpty())
            return problem;
        answeringLog().previous = qInstallMessageHandler(answeringMessage);
        TransferReservationItem::registerMetaTypes();
        ReservationQueueRunner runner;
        TransferUiController ui;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &runner);
        SortRuleRepository repository;
        repository.load();
        std::unique_ptr<AnsweringSlower> slower;
        auto service = std::make_unique<WatchService>();
        const auto endWatch = qScopeGuard([&] {
            slower.reset();
            m_share.resume();
            service.reset();
            qInstallMessageHandler(answeringLog().previous);
        });
        service->attach(&repository, &runner, nullptr);
        service->start();
        // The first run takes what is there as its baseline.
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        PelmoraTest::GuiGapProbe probe;
        QElapsedTimer clock;
        clock.start();

        QStringList names;
        switch (m_use) {
        case OwnWriteInPlace:
            names = {u"drama own.ts"_s};
            if (!PelmoraTest::writeFile(m_nas + u"/drama own.ts"_s, answeringRecording('w')))
                return u"cannot write the recording through the mount"_s;
            break;
        case OwnWriteRenamed: {
            names = {u"drama own.ts"_s};
            if (!PelmoraTest::writeFile(m_nas + u"/.drama own.part"_s, answeringRecording('w')))
                return u"cannot write the recording through the mount"_s;
            std::error_code error;
            std::filesystem::rename(NativePath::encode(m_nas + u"/.drama own.part"_s).toStdString(),
                                    NativePath::encode(m_nas + u"/drama own.ts"_s).toStdString(), error);
            if (error)
                return u"cannot rename the recording: %1"_s.arg(QString::fromStdString(error.message()));
            break;
        }
        case OwnWriteAfterReset: {
            names = {u"drama own.ts"_s};
            // Letting the watch go touches the stopped share nowhere; setting
            // it again waits on the share's own thread until it answers.
            m_share.stop();
            probe.reset();
            for (const bool enabled : {false, true}) {
                WatchProfile p = WatchProfileStore::instance()->profileById(m_profileId);
                p.enabled = enabled;
                if (!WatchProfileStore::instance()->setProfiles({p}))
                    return u"cannot save the profiles"_s;
                service->reloadProfiles();
            }
            if (!WatchTest::waitInEventLoop([&] { return service->scanRunning(); }, 30000))
                return u"the profile switched on again was not scanned"_s;
            std::printf("gui while the share was stopped: longest gap %lld ms\n", probe.longestMs());
            if (probe.longestMs() > 3000)
                return u"the GUI thread went %1 ms without answering while the share was stopped"_s.arg(
                    probe.longestMs());
            m_share.resume();
            if (!WatchTest::waitInEventLoop([&] { return !service->scanRunning(); }, 60000))
                return u"the scan did not end after the share answered again"_s;
            clock.restart();
            if (!PelmoraTest::writeFile(m_nas + u"/drama own.ts"_s, answeringRecording('w')))
                return u"cannot write the recording through the mount"_s;
            break;
        }
        case SlowShare:
            names = {u"drama one.ts"_s, u"drama two.ts"_s};
            slower = std::make_unique<AnsweringSlower>(m_share.pid(), m_stopMs);
            if (!PelmoraTest::writeFile(m_nasBacking + u"/drama one.ts"_s, answeringRecording('1'))
                || !PelmoraTest::writeFile(m_nasBacking + u"/drama two.ts"_s, answeringRecording('2')))
                return u"cannot write the recordings on the share's server"_s;
            break;
        case ShareStopsForAWhile: {
            names = {u"drama one.ts"_s};
            if (!PelmoraTest::writeFile(m_nasBacking + u"/drama one.ts"_s, answeringRecording('1')))
                return u"cannot write the recording on the share's server"_s;
            // A scan meets the stopped share and waits for it longer than a
            // call may run; then the share answers again.
            m_share.stop();
            service->requestManualScan(m_profileId, WatchScanKind::Normal);
            const bool waiting = WatchTest::waitInEventLoop([&] { return !answeringLines(AnsweringWaitLine).isEmpty(); },
                                                 ShareCallGuard::HungAfterMs + 30000);
            std::printf("stopped share logged as not answering after %lld ms\n", clock.elapsed());
            if (!waiting)
                return u"a scan waiting for the stopped share was not logged"_s;
            m_share.resume();
            break;
        }
        }

        auto filed = [&] {
            for (const QString &name : std::as_const(names)) {
                if (answeringCopiesOf(m_nasOut, name).isEmpty())
                    return false;
            }
            return true;
        };
        // A ceiling far above the real figure and, for a write through this
        // machine's mount, far below the rescan: only the change watch files
        // it in that time.
        const int ceilingMs = ownWrites() ? 120000 : 400000;
        const bool allFiled = WatchTest::waitInEventLoop(filed, ceilingMs);
        std::printf("filed after %lld ms; gui: longest gap %lld ms\n", clock.elapsed(), probe.longestMs());
        if (!allFiled)
            return u"not filed in %1 s: %2"_s.arg(QString::number(ceilingMs / 1000),
                                                   PelmoraTest::filesUnder(m_nasOut).join(u", "_s));

        // Nothing twice: a scan after the filing takes nothing again.
        const qint64 filedScan = service->lastScanMsForProfile(m_profileId);
        service->requestManualScan(m_profileId, WatchScanKind::Normal);
        if (!WatchTest::waitInEventLoop([&] { return service->lastScanMsForProfile(m_profileId) > filedScan; }, 120000))
            return u"the folder was not scanned again after the filing"_s;
        if (!WatchTest::waitInEventLoop([&] { return !service->isExecuting(); }, 120000))
            return u"a filing job did not end"_s;
        const QStringList out = PelmoraTest::filesUnder(m_nasOut);
        if (out.size() != names.size())
            return u"filed: %1"_s.arg(out.join(u", "_s));
        for (const QString &name : std::as_const(names)) {
            const QByteArray bytes = PelmoraTest::readFile(answeringCopiesOf(m_nasOut, name).value(0));
            const char fill = name == u"drama own.ts"_s ? 'w' : name == u"drama one.ts"_s ? '1' : '2';
            if (bytes != answeringRecording(fill))
                return u"%1 was filed with %2 bytes, not whole"_s.arg(name, QString::number(bytes.size()));
            if (QFileInfo::exists(m_nasBacking + u'/' + name))
                return u"%1 is still in the watch folder after the move"_s.arg(name);
        }
        // Far above the real figure (up to about 0.8 s on a machine loaded
        // to 60): a GUI thread waiting for the share would wait for seconds.
        if (probe.longestMs() > 3000)
            return u"the GUI thread went %1 ms without answering"_s.arg(probe.longestMs());

        // Logged once each way for a real stop, naming the profile and its
        // folder; never for a share that only answers slowly.
        const QStringList waits = answeringLines(AnsweringWaitLine);
        const QStringList backs = answeringLines(AnsweringBackLine);
        const int expected = m_use == ShareStopsForAWhile ? 1 : 0;
        if (waits.size() != expected || backs.size() != expected)
            return u"logged %1 times as not answering and %2 times as answering again: %3"_s.arg(
                QString::number(waits.size()), QString::number(backs.size()), (waits + backs).join(u" | "_s));
        for (const QString &line : waits + backs) {
            if (!line.contains(m_profileName) || !line.contains(m_nas))
                return u"the line names neither the profile nor its folder: %1"_s.arg(line);
        }
        return QString();
    }

private:
    bool ownWrites() const
    {
        return m_use == OwnWriteInPlace || m_use == OwnWriteRenamed || m_use == OwnWriteAfterReset;
    }

    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;

        m_nasBacking = m_root + u"/nas-server"_s;
        m_nas = m_root + u"/nas"_s;
        m_nasOut = m_root + u"/nas-out"_s;
        for (const QString &folder : {m_nasBacking, m_nas, m_nasOut}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        if (!PelmoraTest::writeFile(m_nasBacking + u"/drama old.ts"_s, QByteArray(1000, 'o')))
            return u"cannot write the old file"_s;
        QString why;
        if (!m_share.mount(m_nasBacking, m_nas, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);

        WatchProfile p = WatchTest::quickMoveProfile(m_profileId, m_profileName, m_nas, m_nasOut, ruleSetId);
        // Writes through this machine's mount: a rescan so long that only
        // the change watch can explain a recording filed in time.
        p.rescanIntervalSeconds = ownWrites() ? 600 : 15;
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles({p}))
            return u"cannot save the profiles"_s;
        return QString();
    }

    int m_use;
    int m_stopMs;
    QString m_root;
    QString m_nasBacking, m_nas, m_nasOut;
    const QString m_profileId = u"33333333-0000-0000-0000-000000000003"_s;
    const QString m_profileName = u"録画整理 共有"_s;
    PelmoraTest::FuseShare m_share;
};

int answeringShareHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-share-answers-helper",
        [&arguments] {
            return AnsweringScenario(arguments.at(0).toInt(), arguments.at(1).toInt(), arguments.at(2)).run();
        },
        AnsweringNoMountNamespace);
}

void runAnsweringHelper(int use, int stopMs)
{
    PelmoraTest::useFreshDataRoot(u"watchanswers"_s);
    const PelmoraTest::SandboxFolder dir(u"answers-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {QString::number(use), QString::number(stopMs), QDir(dir.path()).canonicalPath()}, 600000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == AnsweringNoMountNamespace)
        QFAIL("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

} // namespace

void TestWatchShareAnswers::ownWritesAreFiledByTheChangeWatch_data()
{
    QTest::addColumn<int>("use");
    QTest::newRow("written in place") << int(OwnWriteInPlace);
    QTest::newRow("written under a hidden name, then renamed") << int(OwnWriteRenamed);
    QTest::newRow("written after the watch was let go and set again on the stopped share")
        << int(OwnWriteAfterReset);
}

void TestWatchShareAnswers::ownWritesAreFiledByTheChangeWatch()
{
    QFETCH(int, use);
    runAnsweringHelper(use, 0);
}

void TestWatchShareAnswers::slowShareIsFiledOnceAndWhole_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("stopMs");
    QTest::newRow("every call waits up to 0.3 s") << int(SlowShare) << 300;
    QTest::newRow("every call waits up to 1.5 s") << int(SlowShare) << 1500;
    QTest::newRow("every call waits up to 4 s") << int(SlowShare) << 4000;
    QTest::newRow("stops for longer than a call may run") << int(ShareStopsForAWhile) << 0;
}

void TestWatchShareAnswers::slowShareIsFiledOnceAndWhole()
{
    QFETCH(int, use);
    QFETCH(int, stopMs);
    runAnsweringHelper(use, stopMs);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchShareAnswers, answeringShareHelper)
#include "tst_watchshareanswers.moc"
