#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchFiledCopies.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "platform/ShareCallGuard.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchScanStatusSnapshot.h"
#include "watch/WatchService.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

// A share that stops answering (its server gone, a FUSE daemon stopped)
// holds up only the work that needs it: the GUI thread never waits for it,
// an ordinary watch folder beside it is filed in its usual time, and once
// the share answers again, what came there meanwhile is filed once. The
// share is bindfs in a private mount namespace of a helper child, stopped
// with SIGSTOP.
class TestWatchHungShare : public QObject
{
    Q_OBJECT
private slots:
    void otherFoldersAreFiledWhileAShareHangs_data();
    void otherFoldersAreFiledWhileAShareHangs();
};

namespace {

enum ShareUse {
    ShareWatchedStoppedAtRestart,    // a profile watches the share; it hangs while the program is restarted
    ShareWatchedStoppedWhileRunning, // the same, hanging while the watch runs
    ShareUsedByNoProfile,            // a share mounted elsewhere, used by no profile
};

// Exit codes of the helper besides 0 (passed) and 1 (failed).
constexpr int HungNoMountNamespace = 77;

class HungScenario
{
public:
    HungScenario(int use, const QString &root) : m_use(use), m_root(root) {}

    QString run()
    {
        QString problem = prepare();
        if (!problem.isEmpty())
            return problem;
        TransferReservationItem::registerMetaTypes();
        ReservationQueueRunner runner;
        TransferUiController ui;
        QueueRunHandOff handOff;
        handOff.connect(&runner, &ui, &runner);
        SortRuleRepository repository;
        repository.load();
        std::unique_ptr<WatchService> service;
        const auto endWatch = qScopeGuard([&service, this] {
            m_share.resume();
            service.reset();
        });
        PelmoraTest::GuiGapProbe probe;
        auto startService = [&] {
            service = std::make_unique<WatchService>();
            service->attach(&repository, &runner, nullptr);
            service->start();
        };

        // The watch's first run takes what is there as its baseline.
        startService();
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        // A first recording filed while the share answers: the first job of
        // the process builds what every later job uses (its progress window,
        // a large chunk of the GUI thread's work), which has nothing to do
        // with the share and is not what the probe below measures.
        if (!PelmoraTest::writeFile(m_local + u"/drama first.ts"_s, QByteArray(64 * 1024, 'f')))
            return u"cannot write the first local recording"_s;
        if (!WatchTest::waitInEventLoop(
                [&] { return WatchTest::filedCopies(m_localOut, u"drama first.ts"_s) > 0; }, 60000))
            return u"the first local recording was not filed in 60 s"_s;
        if (m_use == ShareWatchedStoppedAtRestart) {
            service->stop();
            service.reset();
        }
        m_share.stop();
        probe.reset();
        probe.setStep(u"the watch goes on beside the stopped share"_s);
        if (!service)
            startService();

        // A recording in the ordinary folder, once its watch has begun, is
        // filed in the usual time.
        auto scannedOnce = [&](const QString &id) {
            for (const WatchScanStatusSnapshot &s : service->scanStatusSnapshots()) {
                if (s.profileId == id && s.lastScanMs > 0)
                    return true;
            }
            return false;
        };
        if (!WatchTest::waitInEventLoop([&] { return scannedOnce(m_localProfileId); }, 30000))
            return u"the ordinary folder was not scanned in 30 s while the share hung"_s;
        QElapsedTimer clock;
        clock.start();
        probe.setStep(u"the local recording is filed"_s);
        if (!PelmoraTest::writeFile(m_local + u"/drama local.ts"_s, QByteArray(64 * 1024, 'l')))
            return u"cannot write the local recording"_s;
        if (m_use != ShareUsedByNoProfile
            && !PelmoraTest::writeFile(m_nasBacking + u"/drama nas.ts"_s, QByteArray(64 * 1024, 'n')))
            return u"cannot write the recording on the share's server"_s;
        const bool localFiled = WatchTest::waitInEventLoop(
            [&] { return WatchTest::filedCopies(m_localOut, u"drama local.ts"_s) > 0; }, 45000);
        const qint64 localMs = clock.elapsed();
        std::printf("gui: %d answers, longest gap %lld ms; local recording filed after %lld ms\n", probe.ticks(),
                    probe.longestMs(), localMs);
        if (!localFiled)
            return u"the local recording was not filed in 45 s while the share hung"_s;
        // A GUI thread that waited for the stopped share would not answer
        // at all; what it does besides (the filing job's start, which writes
        // its journal to the disk) took up to 1.8 s on a machine loaded to
        // 60, so the ceiling is well above that.
        if (probe.longestMs() > 3000)
            return u"the GUI thread went %1 ms without answering while %2"_s.arg(QString::number(probe.longestMs()),
                                                                                  probe.longestIn());
        if (m_use != ShareUsedByNoProfile) {
            // Shown as waiting for its folder once its scan has waited as
            // long as a share's call may run.
            auto waiting = [&] {
                for (const WatchScanStatusSnapshot &s : service->scanStatusSnapshots()) {
                    if (s.profileId == m_shareProfileId && s.folderNotAnswering)
                        return true;
                }
                return false;
            };
            if (!WatchTest::waitInEventLoop(waiting, ShareCallGuard::HungAfterMs + 45000))
                return u"the profile on the share is not shown as waiting for its folder"_s;
        }

        // The share answers again: what came meanwhile is filed once.
        m_share.resume();
        clock.restart();
        if (m_use != ShareUsedByNoProfile) {
            const bool nasFiled = WatchTest::waitInEventLoop(
                [&] { return WatchTest::filedCopies(m_nasOut, u"drama nas.ts"_s) > 0; }, 90000);
            std::printf("share recording filed %lld ms after the share answered\n", clock.elapsed());
            if (!nasFiled)
                return u"the recording on the share was not filed in 90 s after it answered"_s;
        }
        // Nothing twice: a further while of rescans files nothing again.
        QTest::qWait(8000);
        if (PelmoraTest::filesUnder(m_localOut).size() != 2)
            return u"filed from the local folder: %1"_s.arg(PelmoraTest::filesUnder(m_localOut).join(u", "_s));
        if (m_use != ShareUsedByNoProfile && PelmoraTest::filesUnder(m_nasOut).size() != 1)
            return u"filed from the share: %1"_s.arg(PelmoraTest::filesUnder(m_nasOut).join(u", "_s));
        return QString();
    }

private:
    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;

        m_local = m_root + u"/local"_s;
        m_localOut = m_root + u"/local-out"_s;
        m_nasBacking = m_root + u"/nas-server"_s;
        m_nas = m_root + u"/nas"_s;
        m_nasOut = m_root + u"/nas-out"_s;
        for (const QString &folder : {m_local, m_localOut, m_nasBacking, m_nas, m_nasOut}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        // A file there before the watch began, on each.
        if (!PelmoraTest::writeFile(m_local + u"/drama old.ts"_s, QByteArray(1000, 'o'))
            || !PelmoraTest::writeFile(m_nasBacking + u"/drama old.ts"_s, QByteArray(1000, 'o')))
            return u"cannot write the old files"_s;
        QString why;
        if (!m_share.mount(m_nasBacking, m_nas, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);

        auto profile = [&](const QString &id, const QString &watch, const QString &out) {
            return WatchTest::quickMoveProfile(id, u"録画整理 %1"_s.arg(id.left(4)), watch, out, ruleSetId);
        };
        QList<WatchProfile> profiles{profile(m_localProfileId, m_local, m_localOut)};
        if (m_use != ShareUsedByNoProfile)
            profiles.append(profile(m_shareProfileId, m_nas, m_nasOut));
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles(profiles))
            return u"cannot save the profiles"_s;
        return QString();
    }

    int m_use;
    QString m_root;
    QString m_local, m_localOut, m_nasBacking, m_nas, m_nasOut;
    const QString m_localProfileId = u"11111111-0000-0000-0000-000000000001"_s;
    const QString m_shareProfileId = u"22222222-0000-0000-0000-000000000002"_s;
    PelmoraTest::FuseShare m_share;
};

int hungShareHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-hung-share-helper",
        [&arguments] { return HungScenario(arguments.at(0).toInt(), arguments.at(1)).run(); }, HungNoMountNamespace);
}

} // namespace

void TestWatchHungShare::otherFoldersAreFiledWhileAShareHangs_data()
{
    QTest::addColumn<int>("use");
    QTest::newRow("share at a watch folder, hanging at a restart") << int(ShareWatchedStoppedAtRestart);
    QTest::newRow("share at a watch folder, hanging while running") << int(ShareWatchedStoppedWhileRunning);
    QTest::newRow("share used by no profile") << int(ShareUsedByNoProfile);
}

void TestWatchHungShare::otherFoldersAreFiledWhileAShareHangs()
{
    QFETCH(int, use);
    PelmoraTest::useFreshDataRoot(u"watchhung"_s);
    const PelmoraTest::SandboxFolder dir(u"hung-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({QString::number(use), QDir(dir.path()).canonicalPath()}, 300000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchHungShare, hungShareHelper)
#include "tst_watchhungshare.moc"
