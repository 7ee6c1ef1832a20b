#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchFiledCopies.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchScanStatusSnapshot.h"
#include "watch/WatchService.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/mount.h>

using namespace Qt::StringLiterals;

// A profile's destination share goes while the watch runs: unmounted (its
// mount point is a bare folder of the local disk then) or with another file
// system mounted in its place. A recording that arrives meanwhile is never
// written into the mount point: the profile waits and says why, and once
// the share is mounted again the recording is filed there, once. The share
// is bindfs in a private mount namespace of a helper child.
class TestWatchDestinationShareGone : public QObject
{
    Q_OBJECT
private slots:
    void recordingWaitsForItsShare_data();
    void recordingWaitsForItsShare();
};

namespace {

enum class Away { Unmounted, OtherFileSystem };

constexpr int GoneNoMountNamespace = 77;

class GoneScenario
{
public:
    GoneScenario(Away away, const QString &root) : m_away(away), m_root(root) {}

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
        auto service = std::make_unique<WatchService>();
        const auto endWatch = qScopeGuard([&service] { service.reset(); });
        service->attach(&repository, &runner, nullptr);
        service->start();
        if (!WatchTest::waitInEventLoop([&] { return !service->firstRunPending() && !service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        // Filed onto the share while it is there.
        if (!PelmoraTest::writeFile(m_local + u"/drama first.ts"_s, QByteArray(64 * 1024, 'f')))
            return u"cannot write the first recording"_s;
        if (!WatchTest::waitInEventLoop(
                [&] { return WatchTest::filedCopies(m_nasServer, u"drama first.ts"_s) == 1; }, 60000))
            return u"the first recording was not filed onto the share in 60 s"_s;

        // The share goes.
        m_share.unmount();
        if (m_away == Away::OtherFileSystem
            && ::mount("tmpfs", NativePath::encode(m_nas).constData(), "tmpfs", 0, "size=16m") != 0)
            return u"cannot mount a tmpfs in the share's place: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
        const QString second = m_local + u"/drama second.ts"_s;
        if (!PelmoraTest::writeFile(second, QByteArray(64 * 1024, 's')))
            return u"cannot write the second recording"_s;
        // Ready, and waiting for its share: otherwise its job would run now.
        QString reason;
        const bool waits = WatchTest::waitInEventLoop(
            [&] {
                reason = service->waitReason(second);
                return reason.startsWith(u"ready:"_s) && reason.contains(u"share is not mounted there now"_s);
            },
            60000);
        if (!waits)
            return u"the recording does not wait for its share: %1"_s.arg(reason);
        bool shownWaiting = false;
        for (const WatchScanStatusSnapshot &s : service->scanStatusSnapshots())
            shownWaiting = shownWaiting || (s.profileId == m_profileId && s.folderNotAnswering);
        if (!shownWaiting)
            return u"the profile is not shown as waiting for its folder"_s;
        // Two further ticks of the watch with the recording ready.
        QElapsedTimer held;
        held.start();
        WatchTest::waitInEventLoop([&] { return held.elapsed() >= 5000; }, 6000);
        const QStringList written = PelmoraTest::filesUnder(m_nas, QDir::Hidden);
        if (!written.isEmpty())
            return u"written into the share's mount point: %1"_s.arg(written.join(u", "_s));
        if (!QFileInfo::exists(second))
            return u"the recording left its folder while its share was away"_s;
        std::printf("while away: waits (%s), nothing in the mount point\n", qPrintable(reason));

        // The share is back: filed there once.
        if (m_away == Away::OtherFileSystem && ::umount2(NativePath::encode(m_nas).constData(), MNT_DETACH) != 0)
            return u"cannot take the tmpfs away"_s;
        QString why;
        if (!m_share.mount(m_nasServer, m_nas, &why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        QElapsedTimer clock;
        clock.start();
        const bool filed = WatchTest::waitInEventLoop(
            [&] { return WatchTest::filedCopies(m_nasServer, u"drama second.ts"_s) == 1 && !QFileInfo::exists(second); },
            90000);
        std::printf("filed %lld ms after the share was back\n", static_cast<long long>(clock.elapsed()));
        if (!filed)
            return u"not filed in 90 s once the share was back: %1"_s.arg(service->waitReason(second));
        service.reset();
        m_share.unmount();
        const QStringList hidden = PelmoraTest::filesUnder(m_nas, QDir::Hidden);
        if (!hidden.isEmpty())
            return u"files under the share's mount point: %1"_s.arg(hidden.join(u", "_s));
        if (WatchTest::filedCopies(m_nasServer, u"drama second.ts"_s) != 1
            || WatchTest::filedCopies(m_nasServer, u"drama first.ts"_s) != 1)
            return u"filed on the share: %1"_s.arg(PelmoraTest::filesUnder(m_nasServer).join(u", "_s));
        return QString();
    }

private:
    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;
        m_local = m_root + u"/local"_s;
        m_nasServer = m_root + u"/nas-server"_s;
        m_nas = m_root + u"/nas"_s;
        for (const QString &folder : {m_local, m_nasServer, m_nas}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        QString why;
        if (!m_share.mount(m_nasServer, m_nas, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles(
                {WatchTest::quickMoveProfile(m_profileId, u"録画整理"_s, m_local, m_nas, ruleSetId)}))
            return u"cannot save the profiles"_s;
        return QString();
    }

    Away m_away;
    QString m_root;
    QString m_local, m_nasServer, m_nas;
    const QString m_profileId = u"33333333-0000-0000-0000-000000000003"_s;
    PelmoraTest::FuseShare m_share;
};

int goneShareHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-destination-share-gone-helper",
        [&arguments] { return GoneScenario(Away(arguments.at(1).toInt()), QDir(arguments.at(0)).canonicalPath()).run(); },
        GoneNoMountNamespace);
}

} // namespace

void TestWatchDestinationShareGone::recordingWaitsForItsShare_data()
{
    QTest::addColumn<int>("away");
    QTest::newRow("destination share unmounted") << int(Away::Unmounted);
    QTest::newRow("another file system mounted in the destination share's place") << int(Away::OtherFileSystem);
}

void TestWatchDestinationShareGone::recordingWaitsForItsShare()
{
    QFETCH(int, away);
    PelmoraTest::runScenarioHelper(u"watch-destination-share-gone"_s, {QString::number(away)}, 300000,
                                   GoneNoMountNamespace);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchDestinationShareGone, goneShareHelper)
#include "tst_watchdestinationsharegone.moc"
