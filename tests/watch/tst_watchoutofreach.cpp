#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "app/JsonFileIO.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"
#include "watch/WatchCandidate.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchHistoryStore.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"
#include "watch/WatchStateStore.h"

#include <QDateTime>
#include <QScopeGuard>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A file the watch has settled (one there before the watch began, a
// recording already filed) is never taken again after its drive, share or
// folder was only out of reach: across a restart, after ten minutes and
// more while running, with or without a line of the system's table of file
// systems for the drive, wherever the drive is mounted. A recording
// deleted before it was filed still leaves the state. Drives are tmpfs
// mounted in a private mount namespace of a helper child; the system's
// table is a file bound over /etc/fstab there.
class TestWatchOutOfReach : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void settledFilesAreNeverTakenAgain_data();
    void settledFilesAreNeverTakenAgain();
};

namespace {

// How the folder holding the files goes out of reach.
enum ReachKind {
    DriveAtWatchFolder,  // a drive mounted by hand at the watch folder
    DriveAtSubfolder,    // a drive mounted at a subfolder of the watch folder
    LinkTargetRenamed,   // the watch folder a link whose target is renamed away
    SubfolderMovedOut,   // a subfolder moved out of the watch folder and back
};

// How long and through what.
enum ReachWay {
    RestartedWhileOut,        // the program restarted while it was out
    RestartedWhileOutInTable, // the same, its mount point in the system's table
    OutThreeMinutes,          // out 3 minutes, running
    OutElevenMinutes,         // out 11 minutes, running
    OutElevenMinutesInTable,  // the same, its mount point in the system's table
};

bool reachMounts(int kind)
{
    return kind == DriveAtWatchFolder || kind == DriveAtSubfolder;
}

bool reachInTable(int way)
{
    return way == RestartedWhileOutInTable || way == OutElevenMinutesInTable;
}

bool reachRestarts(int way)
{
    return way == RestartedWhileOut || way == RestartedWhileOutInTable;
}

// Exit code of a helper whose machine allows no private mount namespace.
constexpr int ReachNoMountNamespace = 77;

std::atomic<int> g_reachStateCommits{0};

void reachCountStateCommits(const QString &path, JsonFileIO::CommitStage stage)
{
    if (stage == JsonFileIO::CommitStage::AfterCommit && path.endsWith(u"watch_state.json"_s))
        ++g_reachStateCommits;
}

QByteArray reachContent(int i)
{
    return QByteArray(64 * 1024 + i, char('a' + i));
}

// One watch over root with the files of the user and three recordings, in
// the place `kind` takes out of reach. Answers what went wrong, or nothing.
class ReachScenario
{
public:
    ReachScenario(int kind, int way, bool move, const QString &root)
        : m_kind(kind), m_way(way), m_move(move), m_root(root)
    {
    }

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
        m_repository = &repository;
        m_runner = &runner;
        // The watch ends before the runner and the rules it was given.
        const auto endWatch = qScopeGuard([this] { m_service.reset(); });

        // The first start takes the user's files as the baseline; three
        // recordings are then filed, and a fourth is deleted before it is.
        if (!(problem = startService()).isEmpty())
            return problem;
        const QString aborted = m_place + u"/drama aborted.ts"_s;
        for (int i = 1; i <= 3; ++i) {
            if (!PelmoraTest::writeFile(m_place + u"/drama 新しい録画 %1.ts"_s.arg(i), reachContent(i)))
                return u"cannot write a recording"_s;
        }
        if (!PelmoraTest::writeFile(aborted, reachContent(9)))
            return u"cannot write the aborted recording"_s;
        const QString abortedKey = watchCanonicalPath(aborted);
        m_service->requestManualScan(m_profile.id, WatchScanKind::Normal);
        if (!QTest::qWaitFor([&] { return m_service->snapshotCandidates().size() == 4 && !m_service->scanRunning(); },
                             60000))
            return u"the recordings were not found"_s;
        if (!QFile::remove(aborted))
            return u"cannot delete the aborted recording"_s;
        if (!(problem = runFor(12, 11000)).isEmpty())
            return problem;
        if (WatchHistoryStore::load().size() != 1)
            return u"the recordings were filed in %1 jobs"_s.arg(WatchHistoryStore::load().size());
        const QStringList filed = PelmoraTest::filesUnder(m_profile.destinationFolder, QDir::Hidden);
        if (filed.size() != 3)
            return u"filed: %1"_s.arg(filed.join(u", "_s));
        const QStringList left = PelmoraTest::filesUnder(m_place, QDir::Hidden);
        if (left.size() != (m_move ? 3 : 6))
            return u"left in the watch: %1"_s.arg(left.join(u", "_s));

        // Out of reach, then back.
        if (reachRestarts(m_way)) {
            m_service.reset();
            if (!(problem = takeAway()).isEmpty())
                return problem;
            if (!(problem = startService()).isEmpty())
                return problem;
            if (!(problem = runFor(2, 31000)).isEmpty())
                return problem;
        } else {
            if (!(problem = takeAway()).isEmpty())
                return problem;
            // The first rescan notes when the files went missing; the rest,
            // idle, write nothing to the state file but the aborted
            // recording's leaving, ten minutes after it went.
            const int minutes = m_way == OutThreeMinutes ? 3 : 11;
            if (!(problem = runFor(1, 60000, true)).isEmpty())
                return problem;
            const bool abortedBefore = holds(abortedKey);
            g_reachStateCommits = 0;
            JsonFileIO::setCommitHookForTesting(&reachCountStateCommits);
            problem = runFor(minutes - 1, 60000, true);
            JsonFileIO::setCommitHookForTesting(nullptr);
            if (!problem.isEmpty())
                return problem;
            const int changes = abortedBefore != holds(abortedKey) ? 1 : 0;
            if (g_reachStateCommits.load() != changes)
                return u"idle rescans while out of reach wrote the state %1 times, not %2"_s.arg(
                    QString::number(g_reachStateCommits.load()), QString::number(changes));
        }
        if (!(problem = bringBack()).isEmpty())
            return problem;
        if (!(problem = runFor(8, 31000)).isEmpty())
            return problem;
        if (!(problem = unchanged(filed, left)).isEmpty())
            return u"back in reach: "_s + problem;

        // A restart with everything in reach: the aborted recording's entry
        // is gone, and still nothing is taken again.
        m_service.reset();
        if (!(problem = startService()).isEmpty())
            return problem;
        if (holds(abortedKey))
            return u"the aborted recording is still in the state"_s;
        if (!(problem = runFor(8, 31000)).isEmpty())
            return problem;
        if (!(problem = unchanged(filed, left)).isEmpty())
            return u"after a restart: "_s + problem;
        m_service.reset();
        return QString();
    }

private:
    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;

        const QString watch = m_kind == LinkTargetRenamed ? m_root + u"/link"_s : m_root + u"/rec"_s;
        m_place = m_kind == DriveAtSubfolder || m_kind == SubfolderMovedOut ? watch + u"/sub"_s : watch;
        QStringList tableLines;
        if (m_kind == LinkTargetRenamed) {
            if (!QDir().mkpath(m_root + u"/target"_s) || !QFile::link(m_root + u"/target"_s, watch))
                return u"cannot make the linked watch folder"_s;
        } else if (!QDir().mkpath(m_place)) {
            return u"cannot make the watch folder"_s;
        }
        if (reachMounts(m_kind)) {
            // The drive: a tmpfs of its own outside the watch, bound where
            // it is mounted, so that its files outlive being taken away.
            m_drive = m_root + u"/drive"_s;
            if (!QDir().mkpath(m_drive)
                || ::mount("pelmora-test", NativePath::encode(m_drive).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=8m,mode=0755")
                       != 0)
                return u"cannot mount the drive: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
            if (!mountDrive())
                return u"cannot bind the drive: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
            tableLines << u"pelmora-test %1 tmpfs defaults 0 0"_s.arg(m_place);
        } else {
            // A drive of the table elsewhere, not mounted.
            tableLines << u"pelmora-test %1 tmpfs defaults 0 0"_s.arg(m_root + u"/elsewhere"_s);
        }
        if (reachInTable(m_way)) {
            const QString table = m_root + u"/fstab"_s;
            if (!PelmoraTest::writeFile(table, (u"# test table\n"_s + tableLines.join(u'\n') + u'\n').toUtf8())
                || ::mount(NativePath::encode(table).constData(), "/etc/fstab", nullptr, MS_BIND, nullptr) != 0)
                return u"cannot bind the table of file systems: %1"_s.arg(
                    QString::fromLocal8Bit(std::strerror(errno)));
        }
        for (int i = 1; i <= 3; ++i) {
            if (!PelmoraTest::writeFile(m_place + u"/drama mine %1.ts"_s.arg(i), reachContent(10 + i)))
                return u"cannot write the user's files"_s;
        }

        m_profile = WatchProfileStore::makeDefaultProfile();
        m_profile.id = u"22222222-3333-4444-5555-666666666666"_s;
        m_profile.name = u"録画整理"_s;
        m_profile.enabled = true;
        m_profile.watchFolder = watch;
        m_profile.destinationFolder = m_root + u"/out"_s;
        m_profile.includeSubfolders = true;
        m_profile.ruleSetIds = {ruleSetId};
        m_profile.executionMode = m_move ? WatchExecutionMode::Move : WatchExecutionMode::CopyTest;
        m_profile.stableIdleSeconds = 60;
        m_profile.stableSampleIntervalSeconds = 10;
        m_profile.stableSampleCount = 2;
        m_profile.rescanIntervalSeconds = 30;
        QDir().mkpath(m_profile.destinationFolder);
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles({m_profile}))
            return u"cannot save the profile"_s;
        m_now = QDateTime::currentMSecsSinceEpoch();
        return QString();
    }

    bool mountDrive()
    {
        const QByteArray at = NativePath::encode(m_place);
        return ::mount(NativePath::encode(m_drive).constData(), at.constData(), nullptr, MS_BIND, nullptr) == 0;
    }

    QString takeAway()
    {
        const QByteArray place = NativePath::encode(m_place);
        switch (m_kind) {
        case DriveAtWatchFolder:
        case DriveAtSubfolder:
            if (::umount2(place.constData(), 0) != 0 && ::umount2(place.constData(), MNT_DETACH) != 0)
                return u"cannot unmount the drive: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        case LinkTargetRenamed:
            return QFile::rename(m_root + u"/target"_s, m_root + u"/target away"_s) ? QString()
                                                                                  : u"cannot rename the target"_s;
        case SubfolderMovedOut:
            return QFile::rename(m_place, m_root + u"/sub away"_s) ? QString() : u"cannot move the subfolder"_s;
        }
        return u"no such kind"_s;
    }

    QString bringBack()
    {
        switch (m_kind) {
        case DriveAtWatchFolder:
        case DriveAtSubfolder:
            return mountDrive() ? QString() : u"cannot mount the drive again"_s;
        case LinkTargetRenamed:
            return QFile::rename(m_root + u"/target away"_s, m_root + u"/target"_s) ? QString()
                                                                                  : u"cannot rename the target back"_s;
        case SubfolderMovedOut:
            return QFile::rename(m_root + u"/sub away"_s, m_place) ? QString() : u"cannot move the subfolder back"_s;
        }
        return u"no such kind"_s;
    }

    QString startService()
    {
        m_service = std::make_unique<WatchService>();
        m_service->setClockForTesting([this]() { return m_now; });
        m_service->attach(m_repository, m_runner, nullptr);
        m_service->start();
        if (!QTest::qWaitFor([this] { return !m_service->firstRunPending() && !m_service->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        return QString();
    }

    // Steps of the clock, each with a tick (a rescan when one is due), and
    // any job it starts run to its end; saved after each step if asked.
    QString runFor(int steps, qint64 stepMs, bool save = false)
    {
        for (int i = 0; i < steps; ++i) {
            m_now += stepMs;
            m_service->tickForTesting();
            if (!QTest::qWaitFor([this] { return !m_service->scanRunning() && !m_service->isExecuting(); }, 120000))
                return u"the watch did not settle"_s;
            if (save) {
                m_service->persistStateNow();
                if (!m_service->waitForStateSaved(60000))
                    return u"the state was not saved"_s;
            }
        }
        return QString();
    }

    // Whether the watch holds an entry of the file (named as it was while in reach).
    bool holds(const QString &key) const
    {
        for (const WatchCandidate &c : m_service->snapshotCandidates()) {
            if (c.path == key)
                return true;
        }
        return false;
    }

    QString unchanged(const QStringList &filed, const QStringList &left) const
    {
        const QStringList nowFiled = PelmoraTest::filesUnder(m_profile.destinationFolder, QDir::Hidden);
        if (nowFiled != filed)
            return u"taken again (filed now: %1)"_s.arg(nowFiled.join(u", "_s));
        const QStringList nowLeft = PelmoraTest::filesUnder(m_place, QDir::Hidden);
        if (nowLeft != left)
            return u"the watch folder changed (now: %1)"_s.arg(nowLeft.join(u", "_s));
        if (WatchHistoryStore::load().size() != 1)
            return u"%1 jobs ran"_s.arg(WatchHistoryStore::load().size());
        return QString();
    }

    int m_kind;
    int m_way;
    bool m_move;
    QString m_root;
    QString m_place; // where the user's files and the recordings lie
    QString m_drive;
    WatchProfile m_profile;
    qint64 m_now = 0;
    SortRuleRepository *m_repository = nullptr;
    ReservationQueueRunner *m_runner = nullptr;
    std::unique_ptr<WatchService> m_service;
};

// "<kind> <way> <move> <root>": one row, in a mount namespace of its own
// when it mounts or binds the table; the namespace and its mounts end with
// this process.
int outOfReachHelper(const QStringList &arguments)
{
    if (arguments.size() != 4)
        return 2;
    const int kind = arguments.at(0).toInt();
    const int way = arguments.at(1).toInt();
    const bool move = arguments.at(2) == u"move"_s;
    const QString root = arguments.at(3);
    if (reachMounts(kind) || reachInTable(way)) {
        QString why;
        if (!PelmoraTest::enterPrivateMountNamespace(&why)) {
            std::printf("%s\n", qPrintable(why));
            return ReachNoMountNamespace;
        }
        const QByteArray probe = NativePath::encode(root) + "/probe";
        if (::mkdir(probe.constData(), 0755) != 0
            || ::mount("pelmora-test", probe.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0) {
            std::printf("a tmpfs cannot be mounted: %s\n", std::strerror(errno));
            return ReachNoMountNamespace;
        }
        ::umount2(probe.constData(), 0);
        // The table of file systems is replaced by binding a file over it.
        if (reachInTable(way)) {
            const QString table = root + u"/probe-table"_s;
            if (!PelmoraTest::writeFile(table, "# probe\n")
                || ::mount(NativePath::encode(table).constData(), "/etc/fstab", nullptr, MS_BIND, nullptr) != 0) {
                std::printf("no file can be bound over the table of file systems: %s\n", std::strerror(errno));
                return ReachNoMountNamespace;
            }
            ::umount2("/etc/fstab", 0);
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "watch-reach-helper";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const QString problem = ReachScenario(kind, way, move, root).run();
    std::printf("%s\n", qPrintable(problem));
    std::fflush(stdout);
    return problem.isEmpty() ? 0 : 1;
}

} // namespace

void TestWatchOutOfReach::init()
{
    WatchStateStore::setFilePathOverrideForTests(QString());
}

void TestWatchOutOfReach::settledFilesAreNeverTakenAgain_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("move");
    const struct
    {
        const char *name;
        int kind;
        bool move;
    } profiles[] = {
        {"copy, drive at the watch folder", DriveAtWatchFolder, false},
        {"move, drive at the watch folder", DriveAtWatchFolder, true},
        {"copy, drive at a subfolder", DriveAtSubfolder, false},
        {"copy, link target renamed away", LinkTargetRenamed, false},
        {"copy, subfolder moved out and back", SubfolderMovedOut, false},
        {"move, subfolder moved out and back", SubfolderMovedOut, true},
    };
    const struct
    {
        const char *name;
        int way;
    } ways[] = {
        {"restarted while out", RestartedWhileOut},
        {"restarted while out, in the table", RestartedWhileOutInTable},
        {"out 3 min", OutThreeMinutes},
        {"out 11 min", OutElevenMinutes},
        {"out 11 min, in the table", OutElevenMinutesInTable},
    };
    for (const auto &p : profiles) {
        for (const auto &w : ways)
            QTest::addRow("%s; %s", p.name, w.name) << p.kind << w.way << p.move;
    }
}

void TestWatchOutOfReach::settledFilesAreNeverTakenAgain()
{
    QFETCH(int, kind);
    QFETCH(int, way);
    QFETCH(bool, move);
    PelmoraTest::useFreshDataRoot(u"watchreach"_s);
    const PelmoraTest::SandboxFolder dir(u"reach-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {QString::number(kind), QString::number(way), move ? u"move"_s : u"copy"_s, watchCanonicalPath(dir.path())},
        300000);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    if (result.exitCode == ReachNoMountNamespace)
        QSKIP(qPrintable(u"this machine cannot mount a tmpfs in a private mount namespace (%1)"_s.arg(
            QString::fromLocal8Bit(result.standardOutput.trimmed()))));
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchOutOfReach, outOfReachHelper)
#include "tst_watchoutofreach.moc"
