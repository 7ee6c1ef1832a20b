#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"
#include "LayoutAudit.h"
#include "QueueRunHandOff.h"

#include "dialogs/TransferRecoveryPrompt.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferPreferences.h"
#include "reservations/TransferReservationStore.h"

#include <QDirIterator>
#include <QPushButton>
#include <QHash>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

// Crash recovery of queued reservation runs, end to end: a child process runs
// a queue through the real runner and execution manager over real files and
// is killed with SIGKILL; the recovery step then deletes or restores the run
// on the same data folder. Nothing may be lost, truncated or left half-written.

namespace {

constexpr qint64 kLargeSize = 24 * 1024 * 1024;
constexpr int kSmallCount = 40;
constexpr qint64 kSmallSize = 48 * 1024;

// Contents differ per file, so a misplaced or cut file never matches.
QByteArray contentFor(const QString &name, qint64 size)
{
    QRandomGenerator generator(quint32(qHash(name)));
    QByteArray bytes(int(size), Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(bytes.data());
    generator.fillRange(words, size_t(size / 4));
    return bytes;
}

size_t contentHash(const QByteArray &bytes)
{
    return qHash(bytes, 0);
}

QStringList sourceFiles(const QString &srcRoot)
{
    QStringList files = QDir(srcRoot).entryList(QDir::Files, QDir::Name);
    for (QString &file : files)
        file = srcRoot + QLatin1Char('/') + file;
    return files;
}

QJsonArray dramaRules()
{
    return QJsonArray{DistributionTest::ruleSet(QStringLiteral("drama"),
                                                {DistributionTest::keywordPattern(QStringLiteral("drama"))})
                          .toJson()};
}

// The queue of one case: the sources split over two reservations, each into
// its own destination folder.
QList<TransferReservationItem> queueItems(const QString &srcRoot, const QString &dstRoot, bool move, bool rules)
{
    const QStringList files = sourceFiles(srcRoot);
    QList<TransferReservationItem> items;
    const qsizetype half = (files.size() + 1) / 2;
    const QList<QStringList> parts{files.mid(0, half), files.mid(half)};
    for (int i = 0; i < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            continue;
        TransferReservationItem item;
        item.sourcePaths = parts.at(i);
        item.destinationDir = dstRoot + QStringLiteral("/d%1").arg(i + 1);
        item.operation = move ? TransferOperation::Move : TransferOperation::Copy;
        item.conflictPolicy = TransferConflictPolicy::Skip;
        if (rules) {
            item.kind = ReservationKind::SortDistribution;
            item.applySortRules = true;
            item.recoveredRuleSets = dramaRules();
        }
        items.append(item);
    }
    return items;
}

[[noreturn]] void killSelf()
{
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

// Child: <src> <dstRoot> <copy|move> <plain|rules> <event>
int queuedRunCrashHelper(const QStringList &args)
{
    if (args.size() != 5)
        return 2;
    static int argc = 1;
    static char name[] = "crash-helper";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TransferReservationItem::registerMetaTypes();
    const QString srcRoot = args.at(0);
    const QString dstRoot = args.at(1);
    const bool move = args.at(2) == QLatin1String("move");
    const bool rules = args.at(3) == QLatin1String("rules");
    const QString event = args.at(4);
    TransferExecutionManager *manager = TransferExecutionManager::instance();

    int plans = 0;
    if (event == QLatin1String("plan")) {
        // The second item's planning report, after the first item's transfer.
        QObject::connect(manager, &TransferExecutionManager::reservationPlanningFinished, &app, [&plans]() {
            if (++plans == 2)
                killSelf();
        });
    } else if (event == QLatin1String("midfile")) {
        QObject::connect(manager, &TransferExecutionManager::progressUpdated, &app, [](const ProgressInfo &info) {
            if (info.fileDoneBytes > 0 && info.fileDoneBytes < info.fileTotalBytes)
                killSelf();
        });
    } else if (event == QLatin1String("between")) {
        QObject::connect(manager, &TransferExecutionManager::logMessage, &app, [](const QString &line) {
            if (line.startsWith(QStringLiteral("完了 (")))
                killSelf();
        });
    }

    ReservationQueueRunner runner;
    TransferUiController ui;
    TransferReservationStore store;
    QueueRunHandOff handOff;
    handOff.connect(&runner, &ui, &app);
    const QStringList sources = sourceFiles(srcRoot);
    QTimer removalWatch;
    QTimer partialWatch;
    if (event == QLatin1String("midfile")) {
        // A partial file that has received some of its bytes.
        partialWatch.setInterval(0);
        QObject::connect(&partialWatch, &QTimer::timeout, &app, [dstRoot]() {
            QDirIterator it(dstRoot, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (it.fileName().contains(QStringLiteral(".pelmora-partial.")) && it.fileInfo().size() > 0)
                    killSelf();
            }
        });
        partialWatch.start();
    }
    if (event == QLatin1String("removal")) {
        // The first source that a move has removed.
        removalWatch.setInterval(0);
        QObject::connect(&removalWatch, &QTimer::timeout, &app, [sources]() {
            for (const QString &source : sources) {
                if (!QFileInfo::exists(source))
                    killSelf();
            }
        });
        removalWatch.start();
    }
    QObject::connect(&runner, &ReservationQueueRunner::finished, &app,
                     [](bool success, bool cancelled, const QString &message) {
                         std::printf("DONE success=%d cancelled=%d %s\n", success ? 1 : 0, cancelled ? 1 : 0,
                                     message.toUtf8().constData());
                         std::fflush(stdout);
                         QCoreApplication::quit();
                     });
    for (const TransferReservationItem &item : queueItems(srcRoot, dstRoot, move, rules))
        store.addItem(item);
    QTimer::singleShot(0, &app, [&]() {
        runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr);
        std::printf("READY\n");
        std::fflush(stdout);
    });
    return app.exec();
}

struct FileRecord
{
    QString name;
    qint64 size = 0;
    size_t hash = 0;
};

struct CrashCase
{
    QString op;
    QString rules;
    QString shape;
    QString event; // plan, midfile, between, removal, random
    bool crossVolume = false;
    QString answer; // delete, restore
    int delayMs = 0;
};

class TestQueuedRunRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedRunsRecoverBothWays();
    void promptLayout();
    void unreadableAndWatchLeftover();

private:
    void runCase(const CrashCase &crash, int index);
    void verifyAfterRecovery(const CrashCase &crash, bool runFinished);

    QString m_srcRoot;
    QString m_dstRoot;
    QString m_otherPartial;
    QByteArray m_otherPartialBytes;
    QString m_keepFile;
    QString m_outsideFile;
    QList<FileRecord> m_records;
    quint32 m_seed = 0;
    bool m_crossAvailable = false;
};

} // namespace

void TestQueuedRunRecovery::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    const QByteArray fixed = qgetenv("PELMORA_RECOVERY_SEED");
    m_seed = fixed.isEmpty() ? QRandomGenerator::system()->generate() : fixed.toUInt();
    std::printf("queued-run recovery seed=%u (replay with PELMORA_RECOVERY_SEED=%u)\n", m_seed, m_seed);
    std::fflush(stdout);
    QTemporaryDir probe(QStringLiteral("/dev/shm/pelmora-probe-XXXXXX"));
    m_crossAvailable = probe.isValid();
}

void TestQueuedRunRecovery::runCase(const CrashCase &crash, int index)
{
    const QString label = QStringLiteral("case %1: %2 %3 %4 kill=%5 delay=%6 cross=%7 answer=%8")
                              .arg(index)
                              .arg(crash.op, crash.rules, crash.shape, crash.event)
                              .arg(crash.delayMs)
                              .arg(crash.crossVolume ? 1 : 0)
                              .arg(crash.answer);
    qInfo().noquote() << label;

    QTemporaryDir work;
    QVERIFY(work.isValid());
    std::unique_ptr<QTemporaryDir> otherVolume;
    m_srcRoot = work.path() + QStringLiteral("/src");
    m_dstRoot = work.path() + QStringLiteral("/dst");
    if (crash.crossVolume) {
        otherVolume = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pelmora-dst-XXXXXX"));
        QVERIFY(otherVolume->isValid());
        m_dstRoot = otherVolume->path() + QStringLiteral("/dst");
    }
    QVERIFY(QDir().mkpath(m_srcRoot));
    QVERIFY(QDir().mkpath(m_dstRoot + QStringLiteral("/d1")));
    QVERIFY(QDir().mkpath(m_dstRoot + QStringLiteral("/d2")));

    m_records.clear();
    const bool large = crash.shape == QLatin1String("large");
    const int count = large ? 2 : kSmallCount;
    for (int i = 0; i < count; ++i) {
        FileRecord record;
        record.name = QStringLiteral("drama %1.ts").arg(i, 2, 10, QLatin1Char('0'));
        record.size = large ? (i == 0 ? kLargeSize : 4096) : kSmallSize;
        const QByteArray bytes = contentFor(record.name, record.size);
        record.hash = contentHash(bytes);
        QVERIFY(PelmoraTest::writeFile(m_srcRoot + QLatin1Char('/') + record.name, bytes));
        m_records.append(record);
    }
    // Files outside the run: another run's partial file and an unrelated file
    // in a destination folder, and a file beside the sources.
    m_otherPartial = m_dstRoot + QStringLiteral("/d1/drama 00.ts.pelmora-partial.")
                     + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_otherPartialBytes = QByteArray("another run's half-written file");
    QVERIFY(PelmoraTest::writeFile(m_otherPartial, m_otherPartialBytes));
    m_keepFile = m_dstRoot + QStringLiteral("/d1/keep.txt");
    QVERIFY(PelmoraTest::writeFile(m_keepFile, "keep"));
    m_outsideFile = work.path() + QStringLiteral("/outside.txt");
    QVERIFY(PelmoraTest::writeFile(m_outsideFile, "outside"));

    PelmoraTest::useFreshDataRoot(QStringLiteral("crash"));
    QVERIFY(!TransferRecoveryJournal::exists());

    std::unique_ptr<QProcess> child(PelmoraTest::startHelper(
        {m_srcRoot, m_dstRoot, crash.op, crash.rules, crash.event == QLatin1String("random") ? QStringLiteral("none")
                                                                                           : crash.event}));
    QVERIFY2(child->waitForStarted(10000), qPrintable(label));
    if (crash.event == QLatin1String("random")) {
        QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() == QProcess::NotRunning, 30000);
        QTimer::singleShot(crash.delayMs, child.get(), [&child]() { child->kill(); });
    }
    if (child->state() != QProcess::NotRunning)
        QVERIFY2(child->waitForFinished(60000), qPrintable(label));
    const QByteArray output = child->readAllStandardOutput();
    const bool finishedRun = output.contains("DONE success=1");
    if (crash.event != QLatin1String("random"))
        QVERIFY2(child->exitStatus() == QProcess::CrashExit, qPrintable(label + QLatin1String(" not killed: ")
                                                                           + QString::fromUtf8(output)));

    // A run that ended by itself leaves nothing to recover.
    TransferRecoveryController controller;
    QStringList logLines;
    connect(&controller, &TransferRecoveryController::logLine, this,
            [&logLines](const QString &line) { logLines.append(line); });
    const TransferRecoveryController::Situation situation = controller.inspect();
    if (finishedRun) {
        QCOMPARE(situation, TransferRecoveryController::Situation::NoJournal);
        verifyAfterRecovery(crash, true);
        return;
    }
    if (situation == TransferRecoveryController::Situation::NoJournal) {
        // Killed before the journal was written: nothing was transferred.
        QCOMPARE(logLines, QStringList{QStringLiteral("[Recovery] no unfinished execution")});
        verifyAfterRecovery(crash, false);
        return;
    }
    QCOMPARE(situation, TransferRecoveryController::Situation::NeedsDecision);
    const QString leftoverId = controller.state().executionId;
    QVERIFY(logLines.first().startsWith(QStringLiteral("[Recovery] unfinished execution detected id=") + leftoverId));
    QVERIFY(controller.detailText().contains(m_dstRoot));
    QVERIFY(!controller.warningBody().isEmpty());

    // "Later" keeps the journal exactly as it was for the next start.
    controller.defer();
    QVERIFY(logLines.last().startsWith(QStringLiteral("[Recovery] user deferred unfinished execution id=")));
    QCOMPARE(TransferRecoveryJournal::currentExecutionId(), leftoverId);
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::NeedsDecision);

    if (crash.answer == QLatin1String("delete")) {
        QVERIFY(controller.discard());
        QVERIFY(logLines.last().startsWith(QStringLiteral("[Recovery] user discarded unfinished execution id=")));
        QVERIFY(!TransferRecoveryJournal::exists());
        verifyAfterRecovery(crash, false);
        return;
    }

    TransferReservationStore store;
    const int restored = controller.restore(&store);
    QVERIFY(logLines.contains(QStringLiteral("[Recovery] restore to reservation panel id=%1 (do not auto-start)")
                                  .arg(leftoverId)));
    QCOMPARE(restored, int(store.items().size()));
    for (const TransferReservationItem &item : store.items())
        QVERIFY(item.recoveredFromUnfinished);
    if (controller.runHadFinished()) {
        // Killed after its last file arrived: nothing to restore, and the
        // journal is gone so no later start asks again.
        QVERIFY(store.items().isEmpty());
        QVERIFY(!TransferRecoveryJournal::exists());
        QVERIFY(logLines.last().startsWith(QStringLiteral("[Recovery] nothing left to run; the run had finished id=")
                                           + leftoverId));
    } else {
        QVERIFY(TransferRecoveryJournal::load().restoredToReservation);
        QCOMPARE(loadPersistedTransferPostAction(), TransferPostAction::None);
    }
    // No half-written file of the run is left once the question is answered.
    verifyAfterRecovery(crash, false);
    if (QTest::currentTestFailed())
        return;
    if (store.items().isEmpty()) {
        verifyAfterRecovery(crash, true);
        return;
    }

    // "一括実行": the restored list runs again under a journal of its own.
    ReservationQueueRunner runner;
    TransferUiController ui;
    QueueRunHandOff handOff;
    QObject context;
    handOff.connect(&runner, &ui, &context);
    QSignalSpy finished(&runner, &ReservationQueueRunner::finished);
    QStringList runJournalIds;
    connect(&runner, &ReservationQueueRunner::statusChanged, &context, [&runJournalIds]() {
        runJournalIds.append(TransferRecoveryJournal::currentExecutionId());
    });
    runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(label + QLatin1Char(' ') + finished.first().at(2).toString()));
    QVERIFY(!runJournalIds.isEmpty());
    QVERIFY(!runJournalIds.contains(leftoverId));
    QVERIFY(!TransferRecoveryJournal::exists());
    QVERIFY(store.items().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!TransferExecutionManager::instance()->isRunning(), 30000);
    verifyAfterRecovery(crash, true);
}

void TestQueuedRunRecovery::verifyAfterRecovery(const CrashCase &crash, bool runFinished)
{
    const bool move = crash.op == QLatin1String("move");
    // Every file under the destinations, by name.
    QHash<QString, QStringList> found;
    QStringList partials;
    QDirIterator it(m_dstRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.contains(QStringLiteral(".pelmora-partial")))
            partials.append(path);
        else
            found[name].append(path);
    }
    QCOMPARE(partials, QStringList{m_otherPartial});
    QCOMPARE(PelmoraTest::readFile(m_otherPartial), m_otherPartialBytes);
    QCOMPARE(PelmoraTest::readFile(m_keepFile), QByteArray("keep"));
    QCOMPARE(PelmoraTest::readFile(m_outsideFile), QByteArray("outside"));

    for (const FileRecord &record : std::as_const(m_records)) {
        const QString source = m_srcRoot + QLatin1Char('/') + record.name;
        bool whole = false;
        if (QFileInfo::exists(source)) {
            const QByteArray bytes = PelmoraTest::readFile(source);
            QVERIFY2(bytes.size() == record.size && contentHash(bytes) == record.hash,
                     qPrintable(QStringLiteral("source changed: ") + source));
            whole = true;
        }
        const QStringList copies = found.value(record.name);
        QVERIFY2(copies.size() <= 1, qPrintable(record.name + QStringLiteral(" arrived twice")));
        for (const QString &copy : copies) {
            const QByteArray bytes = PelmoraTest::readFile(copy);
            QVERIFY2(bytes.size() == record.size && contentHash(bytes) == record.hash,
                     qPrintable(QStringLiteral("truncated or wrong: ") + copy));
        }
        if (runFinished) {
            QVERIFY2(copies.size() == 1, qPrintable(record.name + QStringLiteral(" missing at the destination")));
            if (!move)
                QVERIFY2(whole, qPrintable(QStringLiteral("copy source gone: ") + source));
        }
        QVERIFY2(whole || !copies.isEmpty(), qPrintable(QStringLiteral("lost: ") + record.name));
    }
}

void TestQueuedRunRecovery::killedRunsRecoverBothWays()
{
    QRandomGenerator random(m_seed);
    QList<CrashCase> cases;
    // Chosen events, each answered both ways over the kinds of run.
    const QList<QStringList> chosen{
        {QStringLiteral("copy"), QStringLiteral("plain"), QStringLiteral("large"), QStringLiteral("midfile")},
        {QStringLiteral("move"), QStringLiteral("rules"), QStringLiteral("large"), QStringLiteral("midfile")},
        {QStringLiteral("copy"), QStringLiteral("rules"), QStringLiteral("small"), QStringLiteral("between")},
        {QStringLiteral("move"), QStringLiteral("plain"), QStringLiteral("small"), QStringLiteral("between")},
        {QStringLiteral("move"), QStringLiteral("plain"), QStringLiteral("small"), QStringLiteral("plan")},
        {QStringLiteral("copy"), QStringLiteral("rules"), QStringLiteral("large"), QStringLiteral("plan")},
        {QStringLiteral("move"), QStringLiteral("rules"), QStringLiteral("small"), QStringLiteral("removal")},
    };
    for (int i = 0; i < chosen.size(); ++i) {
        for (const QString &answer : {QStringLiteral("delete"), QStringLiteral("restore")}) {
            CrashCase crash{.op = chosen.at(i).at(0),
                            .rules = chosen.at(i).at(1),
                            .shape = chosen.at(i).at(2),
                            .event = chosen.at(i).at(3),
                            .answer = answer};
            crash.crossVolume = m_crossAvailable && random.bounded(2) == 1;
            if (crash.op == QLatin1String("move") && crash.event == QLatin1String("midfile")) {
                // A move within one volume is a rename and has no middle.
                if (!m_crossAvailable)
                    crash.op = QStringLiteral("copy");
                crash.crossVolume = m_crossAvailable;
            }
            cases.append(crash);
        }
    }
    // Seeded random moments.
    for (int i = 0; i < 6; ++i) {
        CrashCase crash;
        crash.op = random.bounded(2) ? QStringLiteral("move") : QStringLiteral("copy");
        crash.rules = random.bounded(2) ? QStringLiteral("rules") : QStringLiteral("plain");
        crash.shape = random.bounded(2) ? QStringLiteral("large") : QStringLiteral("small");
        crash.event = QStringLiteral("random");
        crash.delayMs = int(random.bounded(120));
        crash.crossVolume = m_crossAvailable && random.bounded(2) == 1;
        crash.answer = (i % 2) ? QStringLiteral("restore") : QStringLiteral("delete");
        cases.append(crash);
    }
    for (int i = 0; i < cases.size(); ++i) {
        runCase(cases.at(i), i);
        if (QTest::currentTestFailed()) {
            qWarning("failed with seed=%u", m_seed);
            return;
        }
    }
}

void TestQueuedRunRecovery::promptLayout()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("prompt"));
    TransferReservationItem item;
    item.sourcePaths = {QStringLiteral("/media/rec/drama 01.ts"), QStringLiteral("/media/rec/drama 02.ts")};
    item.destinationDir = QStringLiteral("/media/library");
    item.operation = TransferOperation::Move;
    QVERIFY(TransferRecoveryJournal::begin({item}, {}, {}, ReservationKind::Transfer, QString()));
    TransferRecoveryController controller;
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::NeedsDecision);
    const QStringList problems = PelmoraTest::auditInLanguages([&controller]() {
        auto box = std::make_unique<TransferRecoveryPrompt>(controller);
        return std::unique_ptr<QWidget>(box.release());
    });
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

    // The buttons and their answers.
    TransferRecoveryPrompt box(controller);
    QCOMPARE(box.windowTitle(), QStringLiteral("前回の転送が正常に終了していません"));
    QCOMPARE(box.detailedText(), controller.detailText());
    QStringList labels;
    for (QAbstractButton *button : box.buttons())
        labels.append(button->text());
    QVERIFY(labels.contains(QStringLiteral("削除")));
    QVERIFY(labels.contains(QStringLiteral("転送予約へ復元")));
    QVERIFY(labels.contains(QStringLiteral("キャンセル")));
    QCOMPARE(box.defaultButton()->text(), QStringLiteral("転送予約へ復元"));
    QCOMPARE(box.choice(), TransferRecoveryPrompt::Choice::Defer);

    // The whole step, answered through the box: restore. The sources do not
    // exist, so nothing is offered again: the run had finished, the journal
    // goes and a note says so.
    TransferReservationStore store;
    QString note;
    QTimer::singleShot(0, this, [&note]() {
        QTRY_VERIFY(qobject_cast<TransferRecoveryPrompt *>(QApplication::activeModalWidget()));
        auto *shown = qobject_cast<TransferRecoveryPrompt *>(QApplication::activeModalWidget());
        for (QAbstractButton *button : shown->buttons()) {
            if (button->text() == QStringLiteral("転送予約へ復元"))
                button->click();
        }
        QTimer::singleShot(0, qApp, [&note]() {
            QMessageBox *box = nullptr;
            QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
            note = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        });
    });
    QCOMPARE(TransferRecoveryPrompt::run(controller, &store, nullptr), TransferRecoveryPrompt::Outcome::Finished);
    QCOMPARE(store.items().size(), 0);
    QCOMPARE(note, TransferRecoveryController::finishedTitle());
    QVERIFY(!TransferRecoveryJournal::exists());
}

void TestQueuedRunRecovery::unreadableAndWatchLeftover()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("unreadable"));
    QTemporaryDir work;
    QVERIFY(PelmoraTest::writeFile(TransferRecoveryJournal::filePath(), "{ not json"));
    TransferRecoveryController controller;
    QSignalSpy log(&controller, &TransferRecoveryController::logLine);
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::Unreadable);
    QCOMPARE(log.last().first().toString(), QStringLiteral("[Recovery] unfinished execution detected but unreadable"));
    QVERIFY(TransferRecoveryJournal::exists()); // nothing goes without the user's word
    QVERIFY(controller.discardUnreadable());
    QVERIFY(!TransferRecoveryJournal::exists());

    // A folder-watch leftover is cleaned up without a question.
    TransferReservationItem item;
    item.sourcePaths = {work.path() + QStringLiteral("/in/a.ts")};
    item.destinationDir = work.path() + QStringLiteral("/out");
    item.autoWatchJob = true;
    QVERIFY(TransferRecoveryJournal::begin({item}, {}, {}, ReservationKind::Transfer, QString()));
    const QString id = TransferRecoveryJournal::currentExecutionId();
    const QString partial = work.path() + QStringLiteral("/out/a.ts.pelmora-partial.") + id;
    const QString foreign = work.path() + QStringLiteral("/out/b.ts.pelmora-partial.")
                            + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(PelmoraTest::writeFile(partial, "half"));
    QVERIFY(PelmoraTest::writeFile(foreign, "other"));
    QCOMPARE(controller.inspect(), TransferRecoveryController::Situation::AutoWatchLeftover);
    QCOMPARE(log.last().first().toString(),
             QStringLiteral("[Recovery] auto-watch job leftover; cleanup partials and rescan"));
    QVERIFY(!QFileInfo::exists(partial));
    QCOMPARE(PelmoraTest::readFile(foreign), QByteArray("other"));
    QVERIFY(!TransferRecoveryJournal::exists());
}

PELMORA_TEST_MAIN_WITH_HELPER(TestQueuedRunRecovery, queuedRunCrashHelper)
#include "tst_queuedrunrecovery.moc"
