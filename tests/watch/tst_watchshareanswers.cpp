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
#include <QHash>
#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

// A watch folder on a share that answers is watched as one: what this
// machine writes through its own mount is heard by the change watch and
// filed in the usual time, however long the rescans are, also when the share
// was mounted at the folder after the watch began; shares that answer one
// call at a time, each slowly, are scanned and filed, once and whole, all at
// once, and are never logged or shown as ones that do not answer; a share
// that really stops is logged once each way, with the profile and its
// folder. The shares are FUSE file systems in a private mount namespace of a
// helper child: bindfs, or the test's slow daemon that serves one request at
// a time, each after a delay.
class TestWatchShareAnswers : public QObject
{
    Q_OBJECT
private slots:
    void ownWritesAreFiledByTheChangeWatch_data();
    void ownWritesAreFiledByTheChangeWatch();
    void slowShareIsFiledOnceAndWhole_data();
    void slowShareIsFiledOnceAndWhole();
    void aScanCaughtInACallThatNeverReturnsIsTold();
};

namespace {

enum AnsweringCase {
    OwnWriteInPlace,      // a recording written through this machine's mount
    OwnWriteRenamed,      // written under a hidden name, then renamed into view
    OwnWriteAfterReset,   // the watch let go and set again while the share was stopped
    OwnWriteAfterMount,   // the share mounted at the watch folder after the watch began
    SlowShares,           // shares serving one call at a time, each after its delay, all at once
    ShareStopsForAWhile,  // answers, then does not answer for longer than a call may run, then answers
    SharesOverTime,       // a recording in each folder every minute for eight minutes, shares listed first
    SlowSharesMany,       // as SlowShares with four recordings each: many entries to look up after the filing
    ShareStopsAfterItsJob, // stopped as its job has moved its recording; a local folder files meanwhile
    DestinationDaemonKilled, // the destination share's daemon dies during a job; mounted again after a restart
    ScanCallNeverReturns, // one recording's calls never return, the share answers the others
};

constexpr int AnsweringNoMountNamespace = 77;
constexpr int AnsweringShortLimitMs = 3000;
constexpr qsizetype AnsweringRecordingSize = 300 * 1024;
// A site's delay that stands for a local watch folder beside the shares.
constexpr int AnsweringLocalSite = -1;
// The rounds of recordings over time: one in each folder a minute apart;
// then the recordings have five minutes more to be filed.
constexpr int AnsweringRounds = 8;
constexpr qint64 AnsweringRoundMs = 60000;
constexpr qint64 AnsweringLongestWaitMs = 300000;
const QString AnsweringWaitLine = u"[WATCH] the watch folder of a profile does not answer"_s;
const QString AnsweringBackLine = u"[WATCH] the watch folder of a profile answers again"_s;
const QString AnsweringHeldLine = u"[WATCH] a call to the share of a profile's folder has not returned"_s;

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
    if (text.startsWith(u"[WATCH]"_s)) {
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

// One watch folder with its profile: on a share (bindfs, or the slow daemon
// after delayMs a call) or local, its recordings and when each was filed.
struct AnsweringSite
{
    int delayMs = 0; // the slow daemon's; bindfs for the own-write cases
    QString backing; // the share's server side (the folder itself when local)
    QString watch;   // the watch folder: the mount point
    QString out;     // the destination
    QString profileId;
    QString profileName;
    QStringList names; // the recordings to file
    QHash<QString, qint64> filedAfterMs;
    QHash<QString, qint64> writtenAfterMs; // when each was written, if not at the start
    std::unique_ptr<PelmoraTest::FuseShare> share;

    bool local() const { return delayMs == AnsweringLocalSite; }
    char fill(const QString &name) const { return char('0' + names.indexOf(name) + 1); }
};

class AnsweringScenario
{
public:
    AnsweringScenario(int use, const QString &delays, const QString &root) : m_use(use), m_root(root)
    {
        for (const QString &delay : delays.split(u',', Qt::SkipEmptyParts))
            m_delays.append(delay.toInt());
        if (m_use == ShareStopsAfterItsJob)
            m_delays = {0, AnsweringLocalSite};
        else if (m_delays.isEmpty() || (!slowShares() && m_use != SharesOverTime))
            m_delays = {0};
    }

    QString run()
    {
        if (m_use == DestinationDaemonKilled)
            return destinationDaemonKilled();
        if (m_use == ScanCallNeverReturns)
            return scanCallNeverReturns();
        QString problem = prepare();
        if (!problem.isEmpty())
            return problem;
        answeringLog().previous = qInstallMessageHandler(answeringMessage);
        // A stop is told after a shorter limit than a user's share has.
        if (m_use == ShareStopsAfterItsJob)
            ShareCallGuard::setHungAfterMsForTesting(AnsweringShortLimitMs);
        TransferReservationItem::registerMetaTypes();
        ReservationQueueRunner runner;
        TransferUiController ui;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &runner);
        SortRuleRepository repository;
        repository.load();
        auto service = std::make_unique<WatchService>();
        AnsweringSite &first = m_sites.front();
        const auto endWatch = qScopeGuard([&] {
            first.share->resume();
            service.reset();
            qInstallMessageHandler(answeringLog().previous);
        });
        service->attach(&repository, &runner, nullptr);
        service->start();
        // The first run takes what is there as its baseline.
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        if (m_use == ShareStopsAfterItsJob)
            return stopsAfterItsJob(*service);
        PelmoraTest::GuiGapProbe probe;
        QElapsedTimer clock;
        clock.start();

        switch (m_use) {
        case OwnWriteInPlace:
            first.names = {u"drama own.ts"_s};
            if (!PelmoraTest::writeFile(first.watch + u"/drama own.ts"_s, answeringRecording('1')))
                return u"cannot write the recording through the mount"_s;
            break;
        case OwnWriteRenamed: {
            first.names = {u"drama own.ts"_s};
            if (!PelmoraTest::writeFile(first.watch + u"/.drama own.part"_s, answeringRecording('1')))
                return u"cannot write the recording through the mount"_s;
            std::error_code error;
            std::filesystem::rename(NativePath::encode(first.watch + u"/.drama own.part"_s).toStdString(),
                                    NativePath::encode(first.watch + u"/drama own.ts"_s).toStdString(), error);
            if (error)
                return u"cannot rename the recording: %1"_s.arg(QString::fromStdString(error.message()));
            break;
        }
        case OwnWriteAfterReset: {
            first.names = {u"drama own.ts"_s};
            // Letting the watch go touches the stopped share nowhere; setting
            // it again waits on the share's own thread until it answers.
            first.share->stop();
            probe.reset();
            for (const bool enabled : {false, true}) {
                WatchProfile p = WatchProfileStore::instance()->profileById(first.profileId);
                p.enabled = enabled;
                if (!WatchProfileStore::instance()->setProfiles({p}))
                    return u"cannot save the profiles"_s;
                service->reloadProfiles();
            }
            if (!WatchTest::waitInEventLoop([&] { return service->scanRunning(); }, 30000))
                return u"the profile switched on again was not scanned"_s;
            std::printf("gui while the share was stopped: %s\n", qPrintable(probe.report()));
            if (probe.longestMs() > 3000)
                return u"the GUI thread went %1 ms without answering while the share was stopped"_s.arg(
                    probe.longestMs());
            first.share->resume();
            if (!WatchTest::waitInEventLoop([&] { return !service->scanRunning(); }, 60000))
                return u"the scan did not end after the share answered again"_s;
            clock.restart();
            if (!PelmoraTest::writeFile(first.watch + u"/drama own.ts"_s, answeringRecording('1')))
                return u"cannot write the recording through the mount"_s;
            break;
        }
        case OwnWriteAfterMount: {
            first.names = {u"drama own.ts"_s};
            // The share comes to the watch folder now; once the watch has
            // looked at what it holds, a recording is written through it.
            const qint64 before = service->lastScanMsForProfile(first.profileId);
            QString why;
            if (!first.share->mount(first.backing, first.watch, &why))
                return u"the share cannot be mounted: %1"_s.arg(why);
            if (!WatchTest::waitInEventLoop([&] { return service->lastScanMsForProfile(first.profileId) > before; },
                                            60000))
                return u"the folder was not scanned after the share came"_s;
            std::printf("share mounted: scanned after %lld ms\n", clock.elapsed());
            clock.restart();
            if (!PelmoraTest::writeFile(first.watch + u"/drama own.ts"_s, answeringRecording('1')))
                return u"cannot write the recording through the mount"_s;
            break;
        }
        case SlowShares:
        case SlowSharesMany:
            // Written on the servers' side, as a recorder on another machine.
            for (AnsweringSite &site : m_sites) {
                site.names = {u"drama one.ts"_s, u"drama two.ts"_s};
                if (m_use == SlowSharesMany)
                    site.names += {u"drama three.ts"_s, u"drama four.ts"_s};
                for (const QString &name : std::as_const(site.names)) {
                    if (!PelmoraTest::writeFile(site.backing + u'/' + name, answeringRecording(site.fill(name))))
                        return u"cannot write the recordings on the share's server"_s;
                }
            }
            break;
        case SharesOverTime:
            // Written round by round while the watch files them, below.
            break;
        case ShareStopsForAWhile: {
            first.names = {u"drama one.ts"_s};
            if (!PelmoraTest::writeFile(first.backing + u"/drama one.ts"_s, answeringRecording('1')))
                return u"cannot write the recording on the share's server"_s;
            // A scan meets the stopped share and waits for it longer than a
            // call may run; then the share answers again.
            first.share->stop();
            service->requestManualScan(first.profileId, WatchScanKind::Normal);
            const bool waiting = WatchTest::waitInEventLoop([&] { return !answeringLines(AnsweringWaitLine).isEmpty(); },
                                                 ShareCallGuard::HungAfterMs + 30000);
            std::printf("stopped share logged as not answering after %lld ms\n", clock.elapsed());
            if (!waiting)
                return u"a scan waiting for the stopped share was not logged"_s;
            first.share->resume();
            break;
        }
        }

        int roundsWritten = 0;
        QString writeProblem;
        auto writeRounds = [&] {
            while (m_use == SharesOverTime && roundsWritten < AnsweringRounds
                   && clock.elapsed() >= roundsWritten * AnsweringRoundMs) {
                ++roundsWritten;
                for (AnsweringSite &site : m_sites) {
                    const QString name = u"drama round %1.ts"_s.arg(roundsWritten);
                    site.names.append(name);
                    site.writtenAfterMs.insert(name, clock.elapsed());
                    if (!PelmoraTest::writeFile(site.backing + u'/' + name, answeringRecording(site.fill(name))))
                        writeProblem = u"cannot write %1 on the share's server"_s.arg(name);
                }
            }
            return roundsWritten >= AnsweringRounds || m_use != SharesOverTime;
        };
        auto filed = [&] {
            bool all = writeRounds() && writeProblem.isEmpty();
            for (AnsweringSite &site : m_sites) {
                for (const QString &name : std::as_const(site.names)) {
                    if (site.filedAfterMs.contains(name))
                        continue;
                    if (answeringCopiesOf(site.out, name).isEmpty())
                        all = false;
                    else
                        site.filedAfterMs.insert(name, clock.elapsed());
                }
            }
            return all;
        };
        // A ceiling far above the real figure and, for a write through this
        // machine's mount, far below the rescan: only the change watch files
        // it in that time.
        const int ceilingMs = ownWrites()                 ? 120000
                              : m_use == SharesOverTime ? int((AnsweringRounds - 1) * AnsweringRoundMs
                                                              + AnsweringLongestWaitMs)
                                                        : 400000;
        const bool allFiled = WatchTest::waitInEventLoop(filed, ceilingMs);
        if (!writeProblem.isEmpty())
            return writeProblem;
        for (const AnsweringSite &site : m_sites) {
            for (const QString &name : std::as_const(site.names))
                std::printf("%s (%d ms a call): %s written after %lld ms, filed after %lld ms\n",
                            qPrintable(site.profileName), site.delayMs, qPrintable(name),
                            site.writtenAfterMs.value(name), site.filedAfterMs.value(name, -1));
        }
        std::printf("filed after %lld ms; gui: %s\n", clock.elapsed(), qPrintable(probe.report()));
        if (m_use == SharesOverTime)
            return overTimeVerdict(*service);
        if (!allFiled) {
            // What each recording not filed waits for, as the watch names it.
            QStringList waits;
            for (const AnsweringSite &site : m_sites) {
                for (const QString &name : std::as_const(site.names)) {
                    if (!site.filedAfterMs.contains(name))
                        waits << u"%1 (%2)"_s.arg(name, service->waitReason(site.watch + u'/' + name));
                }
            }
            QStringList outs;
            for (const AnsweringSite &site : m_sites)
                outs += PelmoraTest::filesUnder(site.out);
            return u"not filed in %1 s: %2; filed: %3"_s.arg(QString::number(ceilingMs / 1000), waits.join(u", "_s),
                                                             outs.join(u", "_s));
        }

        for (AnsweringSite &site : m_sites) {
            problem = checkFiledOnce(*service, site);
            if (!problem.isEmpty())
                return problem;
        }
        // Far above the real figure (up to about 0.8 s on a machine loaded
        // to 60): a GUI thread waiting for the share would wait for seconds.
        if (probe.longestMs() > 3000)
            return u"the GUI thread went %1 ms without answering: %2"_s.arg(QString::number(probe.longestMs()),
                                                                              probe.report());
        // Nothing that waits on a share runs on the GUI thread: the looks
        // after a scan and after a filing are the shares' own threads'
        // work. One guarded call waits at most GuiWaitMs; a pass making
        // several in a row, each answered within it, holds the window for
        // their sum, seconds with these shares. The bare loop's gap over
        // the same time stands for what the machine alone costs.
        const qint64 guiBoundMs = 700 + probe.controlLongestMs();
        if (slowShares() && probe.longestMs() > guiBoundMs)
            return u"the GUI thread waited %1 ms in one turn (bound %2 ms): %3"_s.arg(
                QString::number(probe.longestMs()), QString::number(guiBoundMs), probe.report());

        // Logged once each way for a real stop, naming the profile and its
        // folder; never for a share that only answers slowly.
        const QStringList waits = answeringLines(AnsweringWaitLine);
        const QStringList backs = answeringLines(AnsweringBackLine);
        std::printf("logged as not answering %d times\n", int(waits.size()));
        const int expected = m_use == ShareStopsForAWhile ? 1 : 0;
        if (waits.size() != expected || backs.size() != expected)
            return u"logged %1 times as not answering and %2 times as answering again: %3"_s.arg(
                QString::number(waits.size()), QString::number(backs.size()), (waits + backs).join(u" | "_s));
        for (const QString &line : waits + backs) {
            if (!line.contains(first.profileName) || !line.contains(first.watch))
                return u"the line names neither the profile nor its folder: %1"_s.arg(line);
        }
        return QString();
    }

private:
    // A share whose server never answers the calls on one recording while
    // it answers the others: the scan of the profile whose folder holds it
    // is caught in such a call, and the profile's later scans wait behind
    // it. The profile tells so within the limit and some seconds, naming
    // its watch folder; another profile on the same share is not held and
    // files meanwhile.
    QString scanCallNeverReturns()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;
        const QString server = m_root + u"/server"_s;
        const QString mount = m_root + u"/nas"_s;
        const QString heldOut = m_root + u"/held-out"_s;
        const QString otherOut = m_root + u"/other-out"_s;
        for (const QString &folder : {server + u"/held"_s, server + u"/other"_s, mount, heldOut, otherOut}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        PelmoraTest::FuseShare share;
        QString why;
        qputenv("PELMORA_SLOW_SHARE_NEVER_ANSWER", "/held/drama stuck.ts");
        const bool mounted = share.mountSlow(server, mount, 50, &why);
        qunsetenv("PELMORA_SLOW_SHARE_NEVER_ANSWER");
        if (!mounted)
            return u"the share cannot be mounted: %1"_s.arg(why);
        const WatchProfile held = WatchTest::quickMoveProfile(u"33333333-0000-0000-0000-0000000000b1"_s,
                                                              u"録画整理 止まる"_s, mount + u"/held"_s, heldOut,
                                                              ruleSetId);
        const WatchProfile other = WatchTest::quickMoveProfile(u"33333333-0000-0000-0000-0000000000b2"_s,
                                                               u"録画整理 答える"_s, mount + u"/other"_s, otherOut,
                                                               ruleSetId);
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles({held, other}))
            return u"cannot save the profiles"_s;
        ShareCallGuard::setHungAfterMsForTesting(AnsweringShortLimitMs);
        answeringLog().previous = qInstallMessageHandler(answeringMessage);
        TransferReservationItem::registerMetaTypes();
        ReservationQueueRunner runner;
        TransferUiController ui;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &runner);
        SortRuleRepository repository;
        repository.load();
        auto service = std::make_unique<WatchService>();
        // The share goes first: the calls that never returned fail and
        // return, so the scan caught in one ends before the watch does.
        const auto endWatch = qScopeGuard([&] {
            share.unmount();
            WatchTest::waitInEventLoop([&] { return !service->scanRunning(); }, 30000);
            service.reset();
            qInstallMessageHandler(answeringLog().previous);
        });
        service->attach(&repository, &runner, nullptr);
        service->start();
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        // Written on the server's side, as a recorder on another machine.
        if (!PelmoraTest::writeFile(server + u"/held/drama stuck.ts"_s, answeringRecording('1'))
            || !PelmoraTest::writeFile(server + u"/other/drama other.ts"_s, answeringRecording('2')))
            return u"cannot write the recordings on the share's server"_s;
        service->requestManualScan(held.id, WatchScanKind::Normal);
        service->requestManualScan(other.id, WatchScanKind::Normal);
        QElapsedTimer clock;
        clock.start();
        const auto heldLines = [&] {
            QStringList found;
            for (const QString &line : answeringLines(AnsweringHeldLine)) {
                if (line.contains(held.name))
                    found.append(line);
            }
            return found;
        };
        const bool told = WatchTest::waitInEventLoop([&] { return !heldLines().isEmpty(); }, 60000);
        std::printf("the profile held by its scan's call %s after %lld ms\n", told ? "told so" : "not told",
                    clock.elapsed());
        if (!told)
            return u"the profile whose scan waits in a call that never returns did not tell so: %1"_s.arg(
                answeringLines(u"[WATCH]"_s).join(u" | "_s));
        if (!heldLines().constFirst().contains(held.watchFolder))
            return u"the line does not name the watch folder: %1"_s.arg(heldLines().constFirst());
        const bool otherFiled = WatchTest::waitInEventLoop(
            [&] { return !answeringCopiesOf(otherOut, u"drama other.ts"_s).isEmpty(); }, 90000);
        if (!otherFiled)
            return u"the other profile on the share was not filed meanwhile: %1"_s.arg(
                service->waitReason(mount + u"/other/drama other.ts"_s));
        for (const QString &line : answeringLines(AnsweringWaitLine) + answeringLines(AnsweringHeldLine)) {
            if (line.contains(other.name))
                return u"the profile that was not held was logged as waiting: %1"_s.arg(line);
        }
        return QString();
    }

    // A local watch folder files onto a share whose daemon dies during the
    // job (every call fails at once, ENOTCONN). The recording stays whole
    // where it was and waits, not failed; the program ends, the share is
    // mounted again, and the next start files it, once and whole.
    QString destinationDaemonKilled()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;
        const QString watch = m_root + u"/watch"_s;
        const QString server = m_root + u"/server"_s;
        const QString out = m_root + u"/nas"_s;
        for (const QString &folder : {watch, server, out}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        PelmoraTest::FuseShare share;
        QString why;
        // Slow enough that the job is caught writing.
        if (!share.mountSlow(server, out, 300, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
        const QString profileId = u"33333333-0000-0000-0000-0000000000aa"_s;
        WatchProfile p = WatchTest::quickMoveProfile(profileId, u"録画整理 共有先"_s, watch, out, ruleSetId);
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles({p}))
            return u"cannot save the profiles"_s;
        answeringLog().previous = qInstallMessageHandler(answeringMessage);
        const auto restoreLog = qScopeGuard([] { qInstallMessageHandler(answeringLog().previous); });
        TransferReservationItem::registerMetaTypes();
        ReservationQueueRunner runner;
        TransferUiController ui;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &runner);
        SortRuleRepository repository;
        repository.load();
        auto service = std::make_unique<WatchService>();
        service->attach(&repository, &runner, nullptr);
        service->start();
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        const QString name = u"drama one.ts"_s;
        const QByteArray recording = answeringRecording('1');
        if (!PelmoraTest::writeFile(watch + u'/' + name, recording))
            return u"cannot write the recording"_s;
        // The daemon dies while the job writes onto the share.
        const bool writing = WatchTest::waitInEventLoop(
            [&] {
                const QStringList files = PelmoraTest::filesUnder(server);
                return std::any_of(files.cbegin(), files.cend(),
                                   [](const QString &f) { return f.contains(u".pelmora-partial"_s); });
            },
            120000);
        if (!writing)
            return u"the job did not write onto the share: %1"_s.arg(PelmoraTest::filesUnder(server).join(u", "_s));
        share.kill();
        if (!WatchTest::waitInEventLoop([&] { return !service->isExecuting(); }, 120000))
            return u"the job did not end after the share's daemon died"_s;
        const QString reason = service->waitReason(watch + u'/' + name);
        std::printf("after the daemon died: %s\n", qPrintable(reason));
        if (PelmoraTest::readFile(watch + u'/' + name) != recording)
            return u"the recording is not whole in its folder after the failed job"_s;
        if (reason.startsWith(u"failed"_s))
            return u"the recording failed for good: %1"_s.arg(reason);
        // The program ends; the share is mounted again; the program starts.
        service.reset();
        if (!share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        QElapsedTimer clock;
        clock.start();
        service = std::make_unique<WatchService>();
        service->attach(&repository, &runner, nullptr);
        service->start();
        const bool filed = WatchTest::waitInEventLoop(
            [&] { return !answeringCopiesOf(server, name).isEmpty() && !QFileInfo::exists(watch + u'/' + name); },
            180000);
        std::printf("%s %lld ms after the share was mounted again and the program started\n",
                    filed ? "filed" : "not filed", clock.elapsed());
        if (!filed)
            return u"not filed after the share answered again: %1"_s.arg(service->waitReason(watch + u'/' + name));
        if (!WatchTest::waitInEventLoop([&] { return !service->isExecuting(); }, 120000))
            return u"a filing job did not end"_s;
        const QStringList copies = answeringCopiesOf(server, name);
        if (copies.size() != 1 || PelmoraTest::readFile(copies.front()) != recording)
            return u"filed %1 times, or not whole: %2"_s.arg(QString::number(copies.size()), copies.join(u", "_s));
        service.reset();
        return QString();
    }

    // The share's job has moved its recording and the share stops: the
    // job's end does not wait on it without limit, so a recording in the
    // local folder is filed while the share stays stopped; once the share
    // answers, nothing was filed twice.
    QString stopsAfterItsJob(WatchService &service)
    {
        AnsweringSite &share = m_sites.front();
        AnsweringSite &local = m_sites.back();
        share.names = {u"drama one.ts"_s};
        local.names = {u"drama local.ts"_s};
        if (!PelmoraTest::writeFile(share.backing + u"/drama one.ts"_s, answeringRecording('1')))
            return u"cannot write the recording on the share's server"_s;
        // Stopped once the move is done on the share: the copy is there and
        // the source is gone; the job's end is still to come.
        if (!WatchTest::waitInEventLoop(
                [&] {
                    return !answeringCopiesOf(share.out, u"drama one.ts"_s).isEmpty()
                           && !QFileInfo::exists(share.backing + u"/drama one.ts"_s);
                },
                120000))
            return u"the recording on the share was not moved"_s;
        if (!share.share->stop())
            return u"the share could not be stopped"_s;
        QElapsedTimer clock;
        clock.start();
        if (!PelmoraTest::writeFile(local.watch + u"/drama local.ts"_s, answeringRecording('2')))
            return u"cannot write the local recording"_s;
        // Far above the figure (the share's limit, shortened here, and the
        // local recording's checks), far below forever.
        const bool filed = WatchTest::waitInEventLoop(
            [&] { return !answeringCopiesOf(local.out, u"drama local.ts"_s).isEmpty(); }, 90000);
        std::printf("local recording %s after %lld ms while the share stayed stopped\n",
                    filed ? "filed" : "not filed", clock.elapsed());
        if (!filed)
            return u"the local recording was not filed while the share was stopped: %1"_s.arg(
                service.isExecuting() ? u"a job is still under way"_s : u"no job under way"_s);
        share.share->resume();
        if (!WatchTest::waitInEventLoop([&] { return !service.isExecuting(); }, 120000))
            return u"a filing job did not end after the share answered"_s;
        for (AnsweringSite *site : {&share, &local}) {
            const QStringList out = PelmoraTest::filesUnder(site->out);
            if (out.size() != 1)
                return u"filed from %1: %2"_s.arg(site->watch, out.join(u", "_s));
        }
        return QString();
    }

    // Over time, every profile gets its turn: every local recording filed
    // within five minutes, at least three from each share; the shares' waits
    // as a figure; nothing filed twice and nothing "does not answer".
    QString overTimeVerdict(WatchService &service)
    {
        WatchProfileStore::instance()->setPaused(true);
        if (!WatchTest::waitInEventLoop([&] { return !service.isExecuting(); }, 600000))
            return u"a filing job did not end"_s;
        QString problem;
        QList<qint64> shareWaits;
        for (const AnsweringSite &site : m_sites) {
            int filedCount = 0;
            int unfiled = 0;
            for (const QString &name : std::as_const(site.names)) {
                const QStringList copies = answeringCopiesOf(site.out, name);
                if (copies.size() > 1 && problem.isEmpty())
                    problem = u"%1 was filed %2 times"_s.arg(name, QString::number(copies.size()));
                if (copies.isEmpty()) {
                    ++unfiled;
                    if (!site.local())
                        shareWaits.append(std::numeric_limits<qint64>::max());
                    continue;
                }
                // Filed by a run that was still going at the end: no figure.
                if (site.filedAfterMs.contains(name))
                    ++filedCount;
                if (PelmoraTest::readFile(copies.front()) != answeringRecording(site.fill(name)) && problem.isEmpty())
                    problem = u"%1 was not filed whole"_s.arg(name);
                const qint64 waited = site.filedAfterMs.value(name, std::numeric_limits<qint64>::max())
                                      - site.writtenAfterMs.value(name);
                if (!site.local())
                    shareWaits.append(waited);
                else if (waited > AnsweringLongestWaitMs && problem.isEmpty())
                    problem = u"the local %1 waited %2 ms"_s.arg(name, QString::number(waited));
            }
            std::printf("%s (%d ms a call): %d of %d filed in time, %d later\n", qPrintable(site.profileName),
                        site.delayMs, filedCount, int(site.names.size()), int(site.names.size()) - unfiled - filedCount);
            const int wanted = site.local() ? int(site.names.size()) : 3;
            if (filedCount < wanted && problem.isEmpty())
                problem = u"only %1 of %2 filed from %3"_s.arg(QString::number(filedCount),
                                                                 QString::number(site.names.size()), site.watch);
            if (PelmoraTest::filesUnder(site.out).size() != qsizetype(site.names.size() - unfiled) && problem.isEmpty())
                problem = u"filed from %1: %2"_s.arg(site.watch, PelmoraTest::filesUnder(site.out).join(u", "_s));
        }
        std::sort(shareWaits.begin(), shareWaits.end());
        const qint64 median = shareWaits.isEmpty() ? 0 : shareWaits.at(shareWaits.size() / 2);
        if (median == std::numeric_limits<qint64>::max())
            std::printf("share recordings: more than half not filed in time\n");
        else
            std::printf("share recordings: median wait %lld ms\n", median);
        const qsizetype waits = answeringLines(AnsweringWaitLine).size();
        std::printf("logged as not answering %d times\n", int(waits));
        if (waits > 1 && problem.isEmpty())
            problem = u"logged %1 times as not answering"_s.arg(QString::number(waits));
        return problem;
    }

    bool slowShares() const { return m_use == SlowShares || m_use == SlowSharesMany; }

    bool ownWrites() const
    {
        return m_use == OwnWriteInPlace || m_use == OwnWriteRenamed || m_use == OwnWriteAfterReset
               || m_use == OwnWriteAfterMount;
    }

    // Nothing twice: a scan after the filing takes nothing again, and each
    // recording is there whole, gone from the watch folder.
    QString checkFiledOnce(WatchService &service, const AnsweringSite &site)
    {
        const qint64 filedScan = service.lastScanMsForProfile(site.profileId);
        service.requestManualScan(site.profileId, WatchScanKind::Normal);
        if (!WatchTest::waitInEventLoop([&] { return service.lastScanMsForProfile(site.profileId) > filedScan; },
                                        120000))
            return u"%1 was not scanned again after the filing"_s.arg(site.watch);
        if (!WatchTest::waitInEventLoop([&] { return !service.isExecuting(); }, 120000))
            return u"a filing job did not end"_s;
        const QStringList out = PelmoraTest::filesUnder(site.out);
        if (out.size() != site.names.size())
            return u"filed from %1: %2"_s.arg(site.watch, out.join(u", "_s));
        for (const QString &name : std::as_const(site.names)) {
            const QByteArray bytes = PelmoraTest::readFile(answeringCopiesOf(site.out, name).value(0));
            if (bytes != answeringRecording(site.fill(name)))
                return u"%1 was filed with %2 bytes, not whole"_s.arg(name, QString::number(bytes.size()));
            if (QFileInfo::exists(site.backing + u'/' + name))
                return u"%1 is still in the watch folder after the move"_s.arg(name);
        }
        return QString();
    }

    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;
        QList<WatchProfile> profiles;
        for (qsizetype i = 0; i < m_delays.size(); ++i) {
            AnsweringSite &site = m_sites.emplace_back();
            site.delayMs = m_delays.at(i);
            site.watch = m_root + u"/nas%1"_s.arg(i);
            site.backing = site.local() ? site.watch : m_root + u"/nas%1-server"_s.arg(i);
            site.out = m_root + u"/nas%1-out"_s.arg(i);
            site.profileId = u"33333333-0000-0000-0000-00000000000%1"_s.arg(i);
            site.profileName = u"録画整理 共有 %1"_s.arg(i);
            site.share = std::make_unique<PelmoraTest::FuseShare>();
            for (const QString &folder : {site.backing, site.watch, site.out}) {
                if (!QDir().mkpath(folder))
                    return u"cannot make %1"_s.arg(folder);
            }
            // A file there before the watch began (a share mounted later
            // comes to an empty folder: a mount over files is refused).
            if (m_use != OwnWriteAfterMount
                && !PelmoraTest::writeFile(site.backing + u"/drama old.ts"_s, QByteArray(1000, 'o')))
                return u"cannot write the old file"_s;
            QString why;
            const bool slow = slowShares() || m_use == SharesOverTime;
            const bool mounted = site.local() || m_use == OwnWriteAfterMount
                                 || (slow ? site.share->mountSlow(site.backing, site.watch, site.delayMs, &why)
                                          : site.share->mount(site.backing, site.watch, &why));
            if (!mounted)
                return u"the share cannot be mounted: %1"_s.arg(why);
            WatchProfile p =
                WatchTest::quickMoveProfile(site.profileId, site.profileName, site.watch, site.out, ruleSetId);
            // Writes through this machine's mount: a rescan so long that
            // only the change watch can explain a recording filed in time.
            p.rescanIntervalSeconds = ownWrites() ? 600 : 15;
            profiles.append(p);
        }
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles(profiles))
            return u"cannot save the profiles"_s;
        return QString();
    }

    int m_use;
    QList<int> m_delays;
    QString m_root;
    std::deque<AnsweringSite> m_sites;
};

// Also run by hand for the figures too slow for the suite (shares at 1.5 and
// 4 s a call; the eight rounds over time):
//   watch_tests tst_watchshareanswers --test-helper <case> <delays> <empty folder>
// with the case's number from AnsweringCase, e.g. 4 "300,1500,4000" or
// 6 "1500,1500,1500,-1".
int answeringShareHelper(const QStringList &arguments)
{
    if (arguments.size() != 3)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-share-answers-helper",
        [&arguments] { return AnsweringScenario(arguments.at(0).toInt(), arguments.at(1), arguments.at(2)).run(); },
        AnsweringNoMountNamespace);
}

void runAnsweringHelper(int use, const QString &delays)
{
    PelmoraTest::useFreshDataRoot(u"watchanswers"_s);
    const PelmoraTest::SandboxFolder dir(u"answers-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({QString::number(use), delays, QDir(dir.path()).canonicalPath()}, 600000);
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
    QTest::newRow("written after the share was mounted at the watch folder") << int(OwnWriteAfterMount);
}

void TestWatchShareAnswers::ownWritesAreFiledByTheChangeWatch()
{
    QFETCH(int, use);
    runAnsweringHelper(use, QString());
}

void TestWatchShareAnswers::slowShareIsFiledOnceAndWhole_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<QString>("delays"); // ms a call of each share; -1: a local folder beside them
    QTest::newRow("two shares one call at a time, 0.3 and 0.6 s, beside a local folder")
        << int(SlowShares) << u"300,600,-1"_s;
    QTest::newRow("two shares one call at a time, 0.2 and 0.25 s, four recordings each")
        << int(SlowSharesMany) << u"200,250"_s;
    QTest::newRow("stops for longer than a call may run") << int(ShareStopsForAWhile) << QString();
    QTest::newRow("stops as its job moved its recording, a local folder beside it")
        << int(ShareStopsAfterItsJob) << QString();
    QTest::newRow("the destination's daemon dies during a job, mounted again after a restart")
        << int(DestinationDaemonKilled) << QString();
}

void TestWatchShareAnswers::slowShareIsFiledOnceAndWhole()
{
    QFETCH(int, use);
    QFETCH(QString, delays);
    runAnsweringHelper(use, delays);
}

void TestWatchShareAnswers::aScanCaughtInACallThatNeverReturnsIsTold()
{
    runAnsweringHelper(ScanCallNeverReturns, QString());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchShareAnswers, answeringShareHelper)
#include "tst_watchshareanswers.moc"
