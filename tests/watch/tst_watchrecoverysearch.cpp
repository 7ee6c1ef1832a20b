#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"
#include "WatchEventLoopWait.h"
#include "WatchQuickProfile.h"

#include "../distribution/DistributionTestRules.h"
#include "../orchestration/QueueRunHandOff.h"

#include "app/JsonFileIO.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferUiController.h"
#include "platform/NativePath.h"
#include "reservations/TransferReservationItem.h"
#include "sortrules/SortRuleRepository.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/StrandedPartialSweeper.h"
#include "transfer/engine/TransferConflictResolver.h"
#include "watch/WatchProfileStore.h"
#include "watch/WatchService.h"

#include <QApplication>
#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// A start after a crash while a folder watch moved a recording to a share
// whose destination holds many entries, the share serving one call at a
// time, each after a delay: the search for the killed run's partial files
// reads only the folder the run wrote into, holds up no filing, and ends;
// the recording is filed once and whole, the partial file goes, so does its
// record, and no file, folder or link of the user's is touched. A second
// kill during the search loses neither the record nor its progress: the
// third start goes on where the search was. A share whose daemon died keeps
// the record until it is mounted again, and then its partial file goes.
// The crashed runs are helper children killed with SIGKILL; the share is
// the test's slow FUSE daemon in a private mount namespace of a helper.
class TestWatchRecoverySearch : public QObject
{
    Q_OBJECT
private slots:
    void startAfterCrashFilesAndCleansUp_data();
    void startAfterCrashFilesAndCleansUp();
};

namespace {

enum SearchCase {
    SearchAnswering,   // the share answers at the start (or after stopSeconds stopped)
    SearchKilledAgain, // the start after the crash is killed during the search
    SearchShareDied,   // the share's daemon is dead at the start, then mounted again
};

constexpr int SearchNoMountNamespace = 77;
constexpr qsizetype SearchRecordingSize = 12 * 1024 * 1024;
const QString SearchRecordingName = u"drama big.ts"_s;
// A user's file whose name looks like a partial file of another run.
const QString SearchOtherRunPartial = u"drama 旧.ts.pelmora-partial.0b1c2d3e-4f50-4617-8293-a4b5c6d7e8f9"_s;
const QString SearchWaitLine = u"[WATCH] the watch folder of a profile does not answer"_s;

QByteArray searchRecording()
{
    QByteArray bytes(SearchRecordingSize, Qt::Uninitialized);
    QRandomGenerator generator(118);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size_t(bytes.size() / 4));
    return bytes;
}

struct SearchLog
{
    std::mutex mutex;
    QList<QPair<qint64, QString>> lines;
    QtMessageHandler previous = nullptr;
};

SearchLog &searchLog()
{
    static SearchLog log;
    return log;
}

void searchMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    SearchLog &log = searchLog();
    if (text.startsWith(SearchWaitLine) || text.startsWith(u"[Recovery]"_s)) {
        std::lock_guard lock(log.mutex);
        log.lines.append({QDateTime::currentMSecsSinceEpoch(), text});
    }
    if (log.previous)
        log.previous(type, context, text);
}

// The watch and the queue runner as the main window runs them, after the
// start's look at an interrupted run.
struct FilingStart
{
    TransferRecoveryController recovery;
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    SortRuleRepository repository;
    std::unique_ptr<WatchService> service;

    QString start()
    {
        TransferReservationItem::registerMetaTypes();
        recovery.inspect();
        handOff.connect(&runner, &ui, &runner);
        repository.load();
        service = std::make_unique<WatchService>();
        service->attach(&repository, &runner, nullptr);
        service->start();
        return QString();
    }

    ~FilingStart()
    {
        service.reset();
        StrandedPartialSweeper::shared()->stop();
    }
};

bool isPartial(const QString &path)
{
    return TransferConflictResolver::isPartialPath(path);
}

QStringList partialsUnder(const QString &folder)
{
    QStringList found;
    for (const QString &path : PelmoraTest::filesUnder(folder, QDir::Hidden | QDir::System)) {
        if (isPartial(path) && !path.endsWith(SearchOtherRunPartial))
            found.append(path);
    }
    return found;
}

// Every entry below folder with its kind, links not followed.
QStringList entriesUnder(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        if (::lstat(NativePath::encode(path).constData(), &st) != 0)
            continue;
        const QString kind = S_ISLNK(st.st_mode) ? u"link"_s : S_ISDIR(st.st_mode) ? u"folder"_s : u"file"_s;
        entries.append(kind + u' ' + path.mid(folder.size() + 1));
    }
    entries.sort();
    return entries;
}

// The run that is killed: the watch files the recording to the share and
// the process kills itself once the partial file holds some of it.
int crashedFiling(const QString &root)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "recovery-search-crashed-run";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    FilingStart start;
    start.start();
    if (!WatchTest::waitInEventLoop(
            [&] { return !start.service->firstRunPending() && !start.service->scanRunning(); }, 60000)) {
        std::printf("the watch of the first run did not start\n");
        return 1;
    }
    const QString backing = root + u"/nas-server"_s;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &app, [backing] {
        QDirIterator it(backing, {u"*.pelmora-partial.*"_s}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(SearchOtherRunPartial) && QFileInfo(path).size() > 0) {
                std::printf("KILL with a partial file of %lld bytes\n", QFileInfo(path).size());
                std::fflush(stdout);
                ::kill(::getpid(), SIGKILL);
            }
        }
    });
    look.start();
    if (!PelmoraTest::writeFile(root + u"/rec/"_s + SearchRecordingName, searchRecording())) {
        std::printf("cannot write the recording\n");
        return 1;
    }
    WatchTest::waitInEventLoop([] { return false; }, 180000);
    std::printf("the recording was not copied to the share in 180 s\n");
    return 1;
}

// The start after the crash, killed once its search has saved progress
// past its first folder.
int crashedSearch()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static char name[] = "recovery-search-crashed-start";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    FilingStart start;
    start.start();
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, &app, [] {
        for (const StrandedPartial &entry : StrandedPartialStore::load()) {
            if (entry.searchFolder && entry.searchStarted && entry.searchLeft.size() > 1
                && entry.searchLeft.first() != entry.path) {
                std::printf("KILL with %lld folders left\n", static_cast<long long>(entry.searchLeft.size()));
                std::fflush(stdout);
                ::kill(::getpid(), SIGKILL);
            }
        }
    });
    look.start();
    WatchTest::waitInEventLoop([] { return false; }, 180000);
    std::printf("the search was not seen under way in 180 s\n");
    return 1;
}

class SearchScenario
{
public:
    SearchScenario(const QStringList &arguments)
        : m_case(SearchCase(arguments.at(0).toInt()))
        , m_root(arguments.at(1))
        , m_delayMs(arguments.at(2).toInt())
        , m_entries(arguments.at(3).toInt())
        , m_stopSeconds(arguments.at(4).toInt())
        , m_limitSeconds(arguments.at(5).toInt())
    {
    }

    QString run()
    {
        QString problem = prepare();
        if (!problem.isEmpty())
            return problem;
        const auto resume = qScopeGuard([this] { m_share.resume(); });
        const PelmoraTest::HelperResult crashed = PelmoraTest::runHelper({u"crash"_s, m_root}, 240000);
        if (!crashed.standardOutput.contains("KILL"))
            return u"the first run was not killed while it filed: %1 %2"_s.arg(
                QString::fromLocal8Bit(crashed.standardOutput), QString::fromLocal8Bit(crashed.standardError.right(1500)));
        if (!TransferRecoveryJournal::exists() || partialsUnder(m_backing).size() != 1)
            return u"the killed run left no journal or not one partial file: %1"_s.arg(state());

        searchLog().previous = qInstallMessageHandler(searchMessage);
        const auto restoreLog = qScopeGuard([] { qInstallMessageHandler(searchLog().previous); });
        StrandedPartial progressAtKill;
        if (m_case == SearchKilledAgain) {
            // A journal of an older version: its search walks below the
            // whole destination, long enough on this share to be killed in.
            if (!dropWriteFolders())
                return u"cannot rewrite the journal as an older one"_s;
            const PelmoraTest::HelperResult killed = PelmoraTest::runHelper({u"search-crash"_s}, 240000);
            std::printf("%s", killed.standardOutput.constData());
            if (!killed.standardOutput.contains("KILL"))
                return u"the start after the crash was not killed during its search: %1 %2"_s.arg(
                    QString::fromLocal8Bit(killed.standardOutput),
                    QString::fromLocal8Bit(killed.standardError.right(1500)));
            const QList<StrandedPartial> records = StrandedPartialStore::load();
            for (const StrandedPartial &record : records) {
                if (record.searchFolder && record.searchStarted)
                    progressAtKill = record;
            }
            if (progressAtKill.path.isEmpty() || progressAtKill.searchLeft.isEmpty())
                return u"the kill during the search lost its record or its progress: %1"_s.arg(state());
        }
        if (m_case == SearchShareDied)
            m_share.kill();
        if (m_stopSeconds > 0)
            m_share.stop();

        QFile::remove(m_shareLog);
        QElapsedTimer sinceStart;
        sinceStart.start();
        FilingStart start;
        start.start();
        int rounds = 0;
        int remaining = -1;
        QObject::connect(StrandedPartialSweeper::shared(), &StrandedPartialSweeper::sweepFinished, &start.runner,
                         [&](int, int left) {
                             ++rounds;
                             remaining = left;
                         });
        if (m_case != SearchKilledAgain) {
            // Only the folder the run wrote into is searched.
            const QList<StrandedPartial> records = StrandedPartialStore::load();
            if (records.size() != 1 || records.first().path != m_mountPoint + u"/drama"_s
                || records.first().walkBelow)
                return u"the search does not look only where the run wrote: %1"_s.arg(state());
        }
        if (m_stopSeconds > 0) {
            WatchTest::waitInEventLoop([] { return false; }, m_stopSeconds * 1000);
            m_share.resume();
        }
        if (m_case == SearchShareDied) {
            if (!WatchTest::waitInEventLoop([&] { return rounds >= 1; }, 60000))
                return u"the sweeper's round on the dead share did not end"_s;
            if (remaining != 1 || StrandedPartialStore::load().size() != 1 || partialsUnder(m_backing).size() != 1)
                return u"the record or its partial file did not stay while the share is dead: %1"_s.arg(state());
            QString why;
            if (!m_share.remount(&why))
                return u"the share cannot be mounted again: %1"_s.arg(why);
        }
        const qint64 answeringAt = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer clock;
        clock.start();
        qint64 partialGoneMs = -1;
        qint64 recordGoneMs = -1;
        qint64 filedMs = -1;
        const bool settled = WatchTest::waitInEventLoop(
            [&] {
                if (partialGoneMs < 0 && partialsUnder(m_backing).isEmpty())
                    partialGoneMs = clock.elapsed();
                if (recordGoneMs < 0 && !StrandedPartialStore::hasRecords())
                    recordGoneMs = clock.elapsed();
                if (filedMs < 0 && filedWhole())
                    filedMs = clock.elapsed();
                return partialGoneMs >= 0 && recordGoneMs >= 0 && filedMs >= 0 && !start.service->isExecuting();
            },
            m_limitSeconds * 1000);
        std::printf("delay %d ms a call, %d entries: partial removed %lld ms, record gone %lld ms, recording "
                    "filed whole %lld ms after the share answered (%lld ms after the start)\n",
                    m_delayMs, m_entries, partialGoneMs, recordGoneMs, filedMs, sinceStart.elapsed());
        std::fflush(stdout);
        if (!settled)
            return u"not settled %1 s after the share answered: %2"_s.arg(QString::number(m_limitSeconds), state());

        const QStringList now = entriesUnder(m_backing);
        for (const QString &entry : std::as_const(m_userEntries)) {
            if (!now.contains(entry))
                return u"the user's entry went: %1"_s.arg(entry);
        }
        {
            std::lock_guard lock(searchLog().mutex);
            for (const auto &[atMs, line] : std::as_const(searchLog().lines)) {
                if (line.startsWith(SearchWaitLine) && atMs >= answeringAt)
                    return u"the watch waited while the share answered: %1"_s.arg(line);
            }
        }
        if (m_case == SearchKilledAgain) {
            // The third start went on where the search was: no folder it
            // had read before the kill was read again.
            const QStringList reads = sharedReads();
            for (const QString &folder : doneBeforeKill(progressAtKill)) {
                if (reads.contains(folder))
                    return u"the folder %1 was searched again after the kill"_s.arg(folder);
            }
        }
        return QString();
    }

private:
    bool filedWhole() const
    {
        QStringList copies;
        for (const QString &path : PelmoraTest::filesUnder(m_backing)) {
            if (path.endsWith(SearchRecordingName))
                copies.append(path);
        }
        return copies.size() == 1 && !QFileInfo::exists(m_root + u"/rec/"_s + SearchRecordingName)
               && QFileInfo(m_backing + u'/' + copies.first()).size() == SearchRecordingSize
               && PelmoraTest::readFile(m_backing + u'/' + copies.first()) == m_bytes;
    }

    QString state() const
    {
        QStringList records;
        for (const StrandedPartial &record : StrandedPartialStore::load())
            records.append(u"%1 below=%2 left=%3"_s.arg(record.path, QString::number(record.walkBelow),
                                                       QString::number(record.searchLeft.size())));
        QStringList lines;
        {
            std::lock_guard lock(searchLog().mutex);
            for (const auto &line : std::as_const(searchLog().lines))
                lines.append(line.second);
        }
        return u"partials [%1], copies [%2], records [%3], journal %4, log [%5]"_s.arg(
            partialsUnder(m_backing).join(u", "_s), PelmoraTest::filesUnder(m_backing).filter(SearchRecordingName).join(u", "_s),
            records.join(u"; "_s), TransferRecoveryJournal::exists() ? u"left"_s : u"gone"_s, lines.join(u" | "_s));
    }

    bool dropWriteFolders() const
    {
        const JsonFileIO::LoadResult loaded = JsonFileIO::load(TransferRecoveryJournal::filePath());
        if (!loaded.ok())
            return false;
        QJsonObject journal = loaded.object();
        if (!journal.contains(u"writeFolders"_s))
            return false;
        journal.remove(u"writeFolders"_s);
        journal.remove(u"writeTrees"_s);
        QString error;
        return JsonFileIO::save(TransferRecoveryJournal::filePath(), QJsonDocument(journal), &error);
    }

    // The folders the share's log shows read since it was cleared, as
    // paths below the mount point.
    QStringList sharedReads() const
    {
        QStringList reads;
        const QList<QByteArray> lines = PelmoraTest::readFile(m_shareLog).split('\n');
        for (const QByteArray &line : lines) {
            const qsizetype at = line.indexOf(" slowReaddir [");
            if (at < 0)
                continue;
            const qsizetype from = line.indexOf("] ", at) + 2;
            const qsizetype to = line.lastIndexOf(" {");
            reads.append(QString::fromUtf8(line.mid(from, to - from)));
        }
        return reads;
    }

    QStringList doneBeforeKill(const StrandedPartial &progress) const
    {
        QStringList done;
        for (int i = 0; i < m_folders; ++i) {
            const QString relative = u"/番組 %1"_s.arg(i, 3, 10, QLatin1Char('0'));
            const bool left = std::any_of(progress.searchLeft.cbegin(), progress.searchLeft.cend(),
                                          [&](const QString &folder) { return folder.endsWith(relative); });
            if (!left)
                done.append(relative);
        }
        return done;
    }

    QString prepare()
    {
        const QString ruleSetId = DistributionTest::saveKeywordRuleSet(u"drama"_s);
        if (ruleSetId.isEmpty())
            return u"cannot save the rules"_s;
        m_backing = m_root + u"/nas-server"_s;
        m_mountPoint = m_root + u"/nas"_s;
        const QString mountPoint = m_mountPoint;
        for (const QString &folder : {m_root + u"/rec"_s, m_backing + u"/drama"_s, mountPoint}) {
            if (!QDir().mkpath(folder))
                return u"cannot make %1"_s.arg(folder);
        }
        // The user's library: recordings in the folder the rule files into,
        // programme folders beside it, links, and a file named like another
        // run's partial file.
        for (int i = 0; i < m_entries; ++i) {
            if (!PelmoraTest::writeFile(m_backing + u"/drama/番組 %1.ts"_s.arg(i, 5, 10, QLatin1Char('0')),
                                        QByteArray::number(i)))
                return u"cannot write the library"_s;
        }
        m_folders = m_case == SearchKilledAgain ? 60 : 10;
        for (int i = 0; i < m_folders; ++i) {
            const QString folder = m_backing + u"/番組 %1"_s.arg(i, 3, 10, QLatin1Char('0'));
            if (!QDir().mkpath(folder) || !PelmoraTest::writeFile(folder + u"/第1話.ts"_s, "1"))
                return u"cannot write the library"_s;
        }
        if (!PelmoraTest::writeFile(m_backing + u"/drama/"_s + SearchOtherRunPartial, "other run")
            || ::symlink("drama", NativePath::encode(m_backing + u"/最新"_s).constData()) != 0
            || ::symlink("番組 00000.ts", NativePath::encode(m_backing + u"/drama/最初.ts"_s).constData()) != 0)
            return u"cannot write the library"_s;
        m_userEntries = entriesUnder(m_backing);
        m_bytes = searchRecording();
        m_shareLog = m_root + u"/share.log"_s;
        qputenv("PELMORA_SLOW_SHARE_LOG", NativePath::encode(m_shareLog));
        QString why;
        const bool mounted = m_delayMs < 0 ? m_share.mount(m_backing, mountPoint, &why)
                                           : m_share.mountSlow(m_backing, mountPoint, m_delayMs, &why);
        if (!mounted)
            return u"the share cannot be mounted: %1"_s.arg(why);
        WatchProfile profile = WatchTest::quickMoveProfile(u"33333333-0000-0000-0000-000000000118"_s,
                                                           u"録画整理 NAS"_s, m_root + u"/rec"_s, mountPoint, ruleSetId);
        WatchProfileStore::instance()->setPaused(false);
        if (!WatchProfileStore::instance()->setProfiles({profile}))
            return u"cannot save the profiles"_s;
        return QString();
    }

    SearchCase m_case;
    QString m_root;
    int m_delayMs;
    int m_entries;
    int m_stopSeconds;
    int m_limitSeconds;
    int m_folders = 0;
    QString m_backing;
    QString m_mountPoint;
    QString m_shareLog;
    QByteArray m_bytes;
    QStringList m_userEntries;
    PelmoraTest::FuseShare m_share;
};

// Also run by hand for the figures too slow for the suite:
//   watch_tests tst_watchrecoverysearch --test-helper <case> <empty folder> <delay ms> <entries>
//       <seconds stopped at the start> <seconds allowed>
// e.g. 0 /tmp/x 300 1012 30 300 (a share at 0.3 s a call, stopped 30 s); a
// delay of -1 mounts bindfs instead of the slow share.
int searchHelper(const QStringList &arguments)
{
    if (arguments.size() == 2 && arguments.at(0) == u"crash"_s)
        return crashedFiling(arguments.at(1));
    if (arguments.size() == 1 && arguments.at(0) == u"search-crash"_s)
        return crashedSearch();
    if (arguments.size() != 6)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "watch-recovery-search-helper", [&arguments] { return SearchScenario(arguments).run(); },
        SearchNoMountNamespace);
}

} // namespace

void TestWatchRecoverySearch::startAfterCrashFilesAndCleansUp_data()
{
    QTest::addColumn<int>("use");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("stopSeconds");
    QTest::newRow("many entries, stopped at the start") << int(SearchAnswering) << 20 << 300 << 5;
    QTest::newRow("killed again during the search") << int(SearchKilledAgain) << 40 << 100 << 0;
    QTest::newRow("the share's daemon died, then mounted again") << int(SearchShareDied) << 10 << 100 << 0;
}

void TestWatchRecoverySearch::startAfterCrashFilesAndCleansUp()
{
    QFETCH(int, use);
    QFETCH(int, delayMs);
    QFETCH(int, entries);
    QFETCH(int, stopSeconds);
    PelmoraTest::useFreshDataRoot(u"recoverysearch"_s);
    const PelmoraTest::SandboxFolder dir(u"recovery-search-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult result = PelmoraTest::runHelper(
        {QString::number(use), QDir(dir.path()).canonicalPath(), QString::number(delayMs), QString::number(entries),
         QString::number(stopSeconds), u"120"_s},
        400000);
    QVERIFY(result.started);
    std::printf("%s", result.standardOutput.constData());
    if (result.exitStatus == QProcess::NormalExit && result.exitCode == SearchNoMountNamespace)
        QSKIP("the share cannot be mounted: no private mount namespace here");
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(3000)).constData());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchRecoverySearch, searchHelper)
#include "tst_watchrecoverysearch.moc"
