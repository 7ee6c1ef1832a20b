#include "FuseShare.h"
#include "GuiGapProbe.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "../watch/WatchEventLoopWait.h"
#include "../watch/WatchQuickProfile.h"
#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A start after a crash while a folder-watch job moved a recording to a
// share that has stopped answering since: the window comes up and answers,
// a local watch folder beside it is filed, and the interrupted job waits for
// its share. Once the share answers, its partial file is removed and the
// recording filed whole, once; one more start finds nothing left to do. The
// crash is a child process with the real main window, killed with SIGKILL
// while its watch copies the recording to the share; the share is bindfs in
// a private mount namespace of a helper child, stopped with SIGSTOP.
class TestMainWindowRecoveryOnStoppedShare : public QObject
{
    Q_OBJECT
private slots:
    void startAfterCrashDoesNotWaitForTheShare_data();
    void startAfterCrashDoesNotWaitForTheShare();
};

namespace {

constexpr int RecoveryNoMountNamespace = 77;
constexpr qsizetype RecoveryRecordingSize = 96 * 1024 * 1024;
const QString RecoveryBigName = u"drama big.ts"_s;
const QString RecoveryLocalName = u"drama local.ts"_s;

QByteArray recordingBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(110);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size_t(size / 4));
    return bytes;
}

class RecoveryScenario
{
public:
    RecoveryScenario(bool stopped, const QString &root) : m_stopped(stopped), m_root(root) {}

    QString run()
    {
        QString problem = prepare();
        if (!problem.isEmpty())
            return problem;
        const auto resumeShare = qScopeGuard([this] { m_share.resume(); });
        // The run before: killed while its watch copies the recording.
        const PelmoraTest::HelperResult crashed = PelmoraTest::runHelper({u"crash"_s, m_root}, 200000);
        if (!crashed.standardOutput.contains("KILL"))
            return u"the first run was not killed while it copied: %1 %2"_s.arg(
                QString::fromLocal8Bit(crashed.standardOutput), QString::fromLocal8Bit(crashed.standardError.right(1500)));
        if (!TransferRecoveryJournal::exists() || partialsOnShare() == 0)
            return u"the killed run left no journal or no partial file: %1"_s.arg(state());
        if (m_stopped)
            m_share.stop();

        // The start: the window is built and shown, its first turn looks at
        // the interrupted run.
        QElapsedTimer sinceStart;
        sinceStart.start();
        PelmoraTest::GuiGapProbe probe;
        auto window = std::make_unique<MainWindow>();
        window->show();
        const qint64 builtMs = sinceStart.elapsed();
        probe.reset();
        probe.setStep(u"the first turn after the start"_s);
        int ticksAtShow = probe.ticks();
        if (!WatchTest::waitInEventLoop([&] { return probe.ticks() > ticksAtShow + 5; }, 10000))
            return u"the window did not answer in 10 s after it was shown"_s;
        const qint64 answeredMs = sinceStart.elapsed();
        if (TransferRecoveryJournal::exists())
            return u"the journal of the interrupted run is still there after the start"_s;

        // A recording in the local folder is filed while the share hangs.
        WatchService *watch = window->watchService();
        if (!watch || !WatchTest::waitInEventLoop([&] { return !watch->firstRunPending() && !watch->scanRunning(); }, 60000))
            return u"the watch did not start"_s;
        probe.setStep(u"the local recording is filed"_s);
        QElapsedTimer clock;
        clock.start();
        if (!PelmoraTest::writeFile(m_local + u'/' + RecoveryLocalName, QByteArray(64 * 1024, 'l')))
            return u"cannot write the local recording"_s;
        const bool localFiled = WatchTest::waitInEventLoop([&] { return copiesOf(m_localOut, RecoveryLocalName) == 1; }, 60000);
        const qint64 localMs = clock.elapsed();
        std::printf("window built in %lld ms, answering %lld ms after the start; local recording filed after %lld "
                    "ms; longest GUI gap %lld ms (%s)\n",
                    builtMs, answeredMs, localMs, probe.longestMs(), qPrintable(probe.longestIn()));
        std::fflush(stdout);
        if (!localFiled)
            return u"the local recording was not filed in 60 s while the share hung"_s;
        if (m_stopped) {
            // Held well past the time a share's call counts as hung.
            probe.setStep(u"the share is held"_s);
            WatchTest::waitInEventLoop([] { return false; }, ShareCallGuard::HungAfterMs + 5000);
            std::printf("longest GUI gap while the share was held: %lld ms (%s)\n", probe.longestMs(),
                        qPrintable(probe.longestIn()));
            std::fflush(stdout);
            // On a machine loaded to 60 the filing job's own start took up
            // to 1.8 s; a window that waits for the share does not answer.
            if (probe.longestMs() > 3000)
                return u"the GUI thread went %1 ms without answering while %2"_s.arg(
                    QString::number(probe.longestMs()), probe.longestIn());
            if (!PelmoraTest::filesUnder(m_rec).contains(RecoveryBigName) || partialsOnShare() == 0)
                return u"the interrupted job went on while its share hung: %1"_s.arg(state());
            m_share.resume();
        }

        // The share answers: the partial file goes and the recording is
        // filed whole, once.
        clock.restart();
        if (!WatchTest::waitInEventLoop([&] { return settled(); }, 120000))
            return u"not settled 120 s after the share answered: %1"_s.arg(state());
        std::printf("interrupted recording filed and partial removed %lld ms after the share answered\n",
                    clock.elapsed());
        std::fflush(stdout);

        // One more start leaves everything as it is.
        window.reset();
        auto again = std::make_unique<MainWindow>();
        again->show();
        WatchService *watchAgain = again->watchService();
        if (!watchAgain || !WatchTest::waitInEventLoop([&] { return !watchAgain->firstRunPending() && !watchAgain->scanRunning(); },
                                       60000))
            return u"the watch of the next start did not start"_s;
        // A few ticks and rescans of the watch.
        WatchTest::waitInEventLoop([] { return false; }, 20000);
        if (!settled())
            return u"after one more start: %1"_s.arg(state());
        return QString();
    }

private:
    static int copiesOf(const QString &folder, const QString &name)
    {
        int n = 0;
        for (const QString &path : PelmoraTest::filesUnder(folder))
            n += path == name || path.endsWith(u'/' + name) ? 1 : 0;
        return n;
    }

    int partialsOnShare() const
    {
        int n = 0;
        for (const QString &path : PelmoraTest::filesUnder(m_nasBacking))
            n += TransferConflictResolver::isPartialPath(path) ? 1 : 0;
        return n;
    }

    // Filed once and whole, no partial file, no record left.
    bool settled() const
    {
        const QStringList onShare = PelmoraTest::filesUnder(m_nasBacking);
        QString filed;
        for (const QString &path : onShare) {
            if (path.endsWith(RecoveryBigName))
                filed = path;
        }
        if (onShare.size() != 2 || !onShare.contains(u"drama old.ts"_s) || filed.isEmpty()
            || QFileInfo(m_nasBacking + u'/' + filed).size() != RecoveryRecordingSize
            || PelmoraTest::filesUnder(m_rec).contains(RecoveryBigName) || copiesOf(m_localOut, RecoveryLocalName) != 1
            || !StrandedPartialStore::load().isEmpty() || TransferRecoveryJournal::exists())
            return false;
        return PelmoraTest::readFile(m_nasBacking + u'/' + filed) == m_bytes;
    }

    QString state() const
    {
        return u"share: [%1], recordings: [%2], local out: [%3], records %4, journal %5"_s.arg(
            PelmoraTest::filesUnder(m_nasBacking).join(u", "_s), PelmoraTest::filesUnder(m_rec).join(u", "_s),
            PelmoraTest::filesUnder(m_localOut).join(u", "_s), QString::number(StrandedPartialStore::load().size()),
            TransferRecoveryJournal::exists() ? u"left"_s : u"gone"_s);
    }

    QString prepare()
    {
        AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
        AppSettingsStore::setValue(u"startup/panelCount"_s, 1);
        AppSettingsStore::save();
        LanSettings::setIntroShown(true);
        m_runtime = std::make_unique<QTemporaryDir>(m_root + u"/run-XXXXXX"_s);
        if (!m_runtime->isValid() || ::chmod(NativePath::encode(m_runtime->path()).constData(), 0700) != 0)
            return u"cannot make the runtime folder"_s;
        qputenv("XDG_RUNTIME_DIR", NativePath::encode(m_runtime->path()));
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;

        m_local = m_root + u"/local"_s;
        m_localOut = m_root + u"/local-out"_s;
        m_rec = m_root + u"/rec"_s;
        m_nasBacking = m_root + u"/nas-server"_s;
        m_nas = m_root + u"/nas"_s;
        for (const QString &folder : {m_local, m_localOut, m_rec, m_nasBacking, m_nas}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        m_bytes = recordingBytes(RecoveryRecordingSize);
        if (!PelmoraTest::writeFile(m_nasBacking + u"/drama old.ts"_s, QByteArray(1000, 'o')))
            return u"cannot write the old recording"_s;
        QString why;
        if (!m_share.mount(m_nasBacking, m_nas, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);

        auto profile = [&](const QString &id, const QString &watch, const QString &out) {
            return WatchTest::quickMoveProfile(id, u"録画整理 %1"_s.arg(id.left(4)), watch, out, ruleSetId);
        };
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles(
                {profile(u"33333333-0000-0000-0000-000000000003"_s, m_rec, m_nas),
                 profile(u"11111111-0000-0000-0000-000000000001"_s, m_local, m_localOut)}))
            return u"cannot save the profiles"_s;

        return QString();
    }

    bool m_stopped;
    QString m_root;
    QString m_local, m_localOut, m_rec, m_nasBacking, m_nas;
    QByteArray m_bytes;
    std::unique_ptr<QTemporaryDir> m_runtime;
    PelmoraTest::FuseShare m_share;
};

// The run that is killed: the real main window, its watch filing the
// recording to the share; killed once the copy has written some of it.
int crashedRun(const QString &root)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "recovery-crashed-run";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Pelmora"_s);
    QCoreApplication::setOrganizationName(u"Pelmora"_s);
    MainWindow window;
    window.show();
    WatchService *watch = window.watchService();
    if (!watch || !WatchTest::waitInEventLoop([&] { return !watch->firstRunPending() && !watch->scanRunning(); }, 60000)) {
        std::printf("the watch of the first run did not start\n");
        return 1;
    }
    const QString share = root + u"/nas-server"_s;
    QTimer partialWatch;
    partialWatch.setInterval(0);
    QObject::connect(&partialWatch, &QTimer::timeout, &app, [share] {
        QDirIterator it(share, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (TransferConflictResolver::isPartialPath(path) && QFileInfo(path).size() > 0) {
                std::printf("KILL with a partial file of %lld bytes\n", QFileInfo(path).size());
                std::fflush(stdout);
                ::kill(::getpid(), SIGKILL);
            }
        }
    });
    partialWatch.start();
    if (!PelmoraTest::writeFile(root + u"/rec/"_s + RecoveryBigName, recordingBytes(RecoveryRecordingSize))) {
        std::printf("cannot write the recording\n");
        return 1;
    }
    WatchTest::waitInEventLoop([] { return false; }, 120000);
    std::printf("the recording was not copied to the share in 120 s\n");
    return 1;
}

int recoveryHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    if (arguments.at(0) == u"crash"_s)
        return crashedRun(arguments.at(1));
    return PelmoraTest::runInPrivateMountNamespace(
        "recovery-on-stopped-share-helper",
        [&arguments] { return RecoveryScenario(arguments.at(0) == u"stopped"_s, arguments.at(1)).run(); },
        RecoveryNoMountNamespace);
}

} // namespace

void TestMainWindowRecoveryOnStoppedShare::startAfterCrashDoesNotWaitForTheShare_data()
{
    QTest::addColumn<QString>("share");
    QTest::newRow("share answering at the start") << u"answering"_s;
    QTest::newRow("share stopped at the start") << u"stopped"_s;
}

void TestMainWindowRecoveryOnStoppedShare::startAfterCrashDoesNotWaitForTheShare()
{
    QFETCH(QString, share);
    PelmoraTest::useFreshDataRoot(u"recoveryshare"_s);
    const PelmoraTest::SandboxFolder dir(u"recovery-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result =
        PelmoraTest::runHelper({share, QDir(dir.path()).canonicalPath()}, 400000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(3000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowRecoveryOnStoppedShare, recoveryHelper)
#include "tst_mainwindowrecoveryonstoppedshare.moc"
