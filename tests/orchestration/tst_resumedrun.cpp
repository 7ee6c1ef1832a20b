#include "TestSupport.h"

#include "QueueRunHandOff.h"

#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryController.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "orchestration/TransferReservationWorker.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferReservationStore.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

// A queued folder move or copy is killed at a random moment, restored to the
// reservation list and run again under the same conflict policy. What the
// interrupted run already wrote counts as done: a move removes its source, a
// copy leaves it, and no policy makes a second copy of it. The next
// reservation of the queue runs too. Across two file systems where /dev/shm
// is one of its own.

namespace {

constexpr int kShowFiles = 40;
constexpr qint64 kShowFileSize = 192 * 1024;

QByteArray contentOf(const QString &name, qint64 size)
{
    QRandomGenerator generator(quint32(qHash(name)));
    QByteArray bytes(int(size), Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size_t(size / 4));
    return bytes;
}

QString showName(int i)
{
    return QStringLiteral("ep%1.ts").arg(i, 2, 10, QLatin1Char('0'));
}

QList<TransferReservationItem> queueOf(const QString &src, const QString &dst, bool move,
                                       TransferConflictPolicy policy)
{
    TransferReservationItem show;
    show.sourcePaths = {src + QStringLiteral("/show")};
    show.destinationDir = dst;
    show.operation = move ? TransferOperation::Move : TransferOperation::Copy;
    show.conflictPolicy = policy;
    TransferReservationItem next = show;
    next.sourcePaths = {src + QStringLiteral("/next.ts")};
    next.destinationDir = dst + QStringLiteral("/next");
    return {show, next};
}

// Child: <src> <dst> <copy|move> <policy id>
int resumedRunHelper(const QStringList &args)
{
    if (args.size() != 4)
        return 2;
    static int argc = 1;
    static char name[] = "resume-helper";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TransferReservationItem::registerMetaTypes();
    // A slow disk: the kill lands inside the transfer more often.
    TransferExecutionManager::setWorkerPreparationForTesting([](TransferReservationWorker *worker) {
        worker->setAfterReadHookForTesting([](const QString &) { QThread::msleep(15); });
    });
    ReservationQueueRunner runner;
    TransferUiController ui;
    TransferReservationStore store;
    QueueRunHandOff handOff;
    handOff.connect(&runner, &ui, &app);
    QObject::connect(&runner, &ReservationQueueRunner::finished, &app, [](bool success) {
        std::printf("DONE success=%d\n", success ? 1 : 0);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    for (const TransferReservationItem &item : queueOf(args.at(0), args.at(1), args.at(2) == QLatin1String("move"),
                                                       transferConflictPolicyFromId(args.at(3))))
        store.addItem(item);
    QTimer::singleShot(0, &app, [&]() {
        runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr);
        std::printf("READY\n");
        std::fflush(stdout);
    });
    return app.exec();
}

} // namespace

class TestResumedRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedRunResumes_data();
    void killedRunResumes();

private:
    quint32 m_seed = 0;
    bool m_crossAvailable = false;
};

void TestResumedRun::initTestCase()
{
    TransferReservationItem::registerMetaTypes();
    const QByteArray fixed = qgetenv("PELMORA_RESUME_SEED");
    m_seed = fixed.isEmpty() ? QRandomGenerator::system()->generate() : fixed.toUInt();
    std::printf("resumed-run seed=%u (replay with PELMORA_RESUME_SEED=%u)\n", m_seed, m_seed);
    std::fflush(stdout);
    QTemporaryDir probe(QStringLiteral("/dev/shm/pelmora-probe-XXXXXX"));
    m_crossAvailable = probe.isValid();
    if (!m_crossAvailable)
        qInfo("/dev/shm is not available: every case runs within one file system");
}

void TestResumedRun::killedRunResumes_data()
{
    QTest::addColumn<bool>("move");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("cross");
    for (const bool move : {true, false}) {
        for (const TransferConflictPolicy policy :
             {TransferConflictPolicy::Skip, TransferConflictPolicy::AutoRename, TransferConflictPolicy::Overwrite}) {
            for (const bool cross : {true, false}) {
                const QString name = QStringLiteral("%1, %2, %3")
                                         .arg(move ? QStringLiteral("move") : QStringLiteral("copy"),
                                              transferConflictPolicyId(policy),
                                              cross ? QStringLiteral("two file systems") : QStringLiteral("one"));
                QTest::newRow(qPrintable(name)) << move << int(policy) << cross;
            }
        }
    }
}

void TestResumedRun::killedRunResumes()
{
    QFETCH(bool, move);
    QFETCH(int, policy);
    QFETCH(bool, cross);
    if (cross && !m_crossAvailable)
        QSKIP("/dev/shm is not available");
    QRandomGenerator random(m_seed ^ quint32(qHash(QString::fromLatin1(QTest::currentDataTag()))));
    for (int round = 0; round < 3; ++round) {
        const int delayMs = int(random.bounded(700));
        const QString label = QStringLiteral("%1 round=%2 delay=%3 seed=%4")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()))
                                  .arg(round)
                                  .arg(delayMs)
                                  .arg(m_seed);
        QTemporaryDir work;
        QVERIFY(work.isValid());
        std::unique_ptr<QTemporaryDir> otherVolume;
        const QString src = QFileInfo(work.path()).canonicalFilePath() + QStringLiteral("/src");
        QString dst = QFileInfo(work.path()).canonicalFilePath() + QStringLiteral("/dst");
        if (cross) {
            otherVolume = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/pelmora-resume-XXXXXX"));
            QVERIFY(otherVolume->isValid());
            dst = otherVolume->path() + QStringLiteral("/dst");
        }
        QVERIFY(QDir().mkpath(src + QStringLiteral("/show")));
        QVERIFY(QDir().mkpath(dst + QStringLiteral("/next")));
        for (int i = 0; i < kShowFiles; ++i)
            QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/show/") + showName(i), contentOf(showName(i), kShowFileSize)));
        QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/next.ts"), contentOf(QStringLiteral("next"), 4096)));
        PelmoraTest::useFreshDataRoot(QStringLiteral("resume"));

        std::unique_ptr<QProcess> child(PelmoraTest::startHelper(
            {src, dst, move ? QStringLiteral("move") : QStringLiteral("copy"),
             transferConflictPolicyId(TransferConflictPolicy(policy))}));
        QVERIFY2(child->waitForStarted(10000), qPrintable(label));
        QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() == QProcess::NotRunning, 30000);
        QTimer::singleShot(delayMs, child.get(), [&child]() { child->kill(); });
        // The event loop runs meanwhile, so the kill comes at its moment.
        QTRY_VERIFY_WITH_TIMEOUT(child->state() == QProcess::NotRunning, 60000);

        const bool ranToTheEnd = child->readAllStandardOutput().contains("DONE success=1");
        if (ranToTheEnd)
            qInfo().noquote() << label << QStringLiteral("ran to its end before the kill");

        // The user's answer "転送予約へ復元", then "一括実行"; a run killed
        // before its journal was written did nothing and runs as it was.
        TransferRecoveryController controller;
        const TransferRecoveryController::Situation situation = controller.inspect();
        TransferReservationStore store;
        if (situation == TransferRecoveryController::Situation::NeedsDecision) {
            controller.restore(&store);
            // Nothing left to run (a move that had moved everything): the
            // restore itself lets the journal go.
            if (store.items().isEmpty()) {
                QVERIFY2(controller.runHadFinished(), qPrintable(label));
                QVERIFY2(!TransferRecoveryJournal::exists(), qPrintable(label));
            }
        } else {
            QCOMPARE(situation, TransferRecoveryController::Situation::NoJournal);
            // Killed before its journal was written, not after it was cleared
            // (then the queue's last file has arrived).
            if (!ranToTheEnd && !QFileInfo::exists(dst + QStringLiteral("/next/next.ts"))) {
                for (const TransferReservationItem &item :
                     queueOf(src, dst, move, TransferConflictPolicy(policy)))
                    store.addItem(item);
            }
        }
        if (!store.items().isEmpty()) {
            const int arrived = int(QDir(dst + QStringLiteral("/show")).entryList(QDir::Files).size());
            qInfo().noquote() << label << QStringLiteral("runs again with %1 of %2 files already arrived")
                                               .arg(arrived)
                                               .arg(kShowFiles);
            ReservationQueueRunner runner;
            TransferUiController ui;
            QueueRunHandOff handOff;
            QObject context;
            handOff.connect(&runner, &ui, &context);
            QStringList log;
            connect(TransferExecutionManager::instance(), &TransferExecutionManager::logMessage, &context,
                    [&log](const QString &line) { log.append(line); });
            QSignalSpy finished(&runner, &ReservationQueueRunner::finished);
            runner.start(store.items(), TransferPostAction::None, nullptr, &store, nullptr);
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 120000);
            QVERIFY2(finished.first().at(0).toBool(),
                     qPrintable(label + QLatin1Char(' ') + finished.first().at(2).toString() + QLatin1Char('\n')
                                + log.join(QLatin1Char('\n'))));
            QVERIFY(store.items().isEmpty());
            QTRY_VERIFY_WITH_TIMEOUT(!TransferExecutionManager::instance()->isRunning(), 30000);
        }
        QVERIFY2(!TransferRecoveryJournal::exists(), qPrintable(label));

        // Every file at exactly one place (move) or both (copy), whole; no
        // second copy and no half-written file anywhere.
        QDirIterator it(dst, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            QVERIFY2(!name.contains(QStringLiteral(".pelmora-partial")), qPrintable(label + QLatin1Char(' ') + name));
            QVERIFY2(!name.contains(QStringLiteral(" (2)")), qPrintable(label + QLatin1Char(' ') + name));
        }
        QStringList expected;
        for (int i = 0; i < kShowFiles; ++i)
            expected.append(showName(i));
        QCOMPARE(QDir(dst + QStringLiteral("/show")).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        for (int i = 0; i < kShowFiles; ++i) {
            const QByteArray bytes = contentOf(showName(i), kShowFileSize);
            QVERIFY2(PelmoraTest::readFile(dst + QStringLiteral("/show/") + showName(i)) == bytes,
                     qPrintable(label + QStringLiteral(" wrong: ") + showName(i)));
            const QString source = src + QStringLiteral("/show/") + showName(i);
            QVERIFY2(QFileInfo::exists(source) == !move, qPrintable(label + QStringLiteral(" source: ") + source));
            if (!move)
                QVERIFY(PelmoraTest::readFile(source) == bytes);
        }
        // The next reservation of the queue ran.
        QCOMPARE(PelmoraTest::readFile(dst + QStringLiteral("/next/next.ts")), contentOf(QStringLiteral("next"), 4096));
        QCOMPARE(QFileInfo::exists(src + QStringLiteral("/next.ts")), !move);
        QCOMPARE(QFileInfo::exists(src + QStringLiteral("/show")), !move);
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestResumedRun, resumedRunHelper)
#include "tst_resumedrun.moc"
