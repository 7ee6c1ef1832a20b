// Crash recovery through the real main window: a child process builds the
// main window on the offscreen platform, executes a reservation list over
// real files (the planning road, or the queue road when a LAN item is in the
// list) and is killed with SIGKILL in the middle of a file or at a seeded
// random moment. The next main window on the same data folder asks what to do
// with the unfinished run; the test answers "削除" or "転送予約へ復元" (and then
// "一括実行"). No file may be lost or truncated, no half-written file of the
// run may remain, and nothing outside the run is touched.
#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "dialogs/TransferRecoveryPrompt.h"
#include "mainwindow/MainWindow.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "orchestration/ReservationQueueRunner.h"
#include "orchestration/TransferExecutionManager.h"
#include "orchestration/TransferRecoveryJournal.h"
#include "panels/TransferReservationPanel.h"
#include "reservations/TransferReservationStore.h"
#include "transfer/engine/FileEndpointId.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QHash>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr qint64 kMwCrashLargeSize = 24 * 1024 * 1024;
constexpr int kMwCrashSmallCount = 12;
constexpr qint64 kMwCrashSmallSize = 64 * 1024;

QByteArray mwCrashContent(const QString &name, qint64 size)
{
    QRandomGenerator generator(quint32(qHash(name)));
    QByteArray bytes(int(size), Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size_t(size / 4));
    return bytes;
}

QStringList mwCrashSourceFiles(const QString &srcRoot)
{
    QStringList files = QDir(srcRoot).entryList(QDir::Files, QDir::Name);
    for (QString &file : files)
        file = srcRoot + QLatin1Char('/') + file;
    return files;
}

void mwCrashSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

// The list of one case: the sources over two local reservations, each into
// its own folder; the queue road adds a distribution from a LAN device, which
// the stand-in coordinator holds.
QList<TransferReservationItem> mwCrashItems(const QString &srcRoot, const QString &dstRoot, bool move, bool queue)
{
    const QStringList files = mwCrashSourceFiles(srcRoot);
    const qsizetype half = (files.size() + 1) / 2;
    QList<TransferReservationItem> items;
    const QList<QStringList> parts{files.mid(0, half), files.mid(half)};
    for (int i = 0; i < parts.size(); ++i) {
        TransferReservationItem item;
        item.sourcePaths = parts.at(i);
        for (const QString &path : parts.at(i))
            item.sourceEndpointIds.append(FileEndpointId::local(path).toString());
        item.destinationDir = dstRoot + QStringLiteral("/d%1").arg(i + 1);
        item.destinationEndpointId = FileEndpointId::local(item.destinationDir).toString();
        item.operation = move ? TransferOperation::Move : TransferOperation::Copy;
        item.conflictPolicy = TransferConflictPolicy::Skip;
        items.append(item);
    }
    if (queue) {
        TransferReservationItem lan;
        lan.kind = ReservationKind::SortDistribution;
        lan.applySortRules = true;
        lan.sourceEndpointIds = {
            FileEndpointId::lan(QStringLiteral("peer-s"), QStringLiteral("share"), QStringLiteral("rec")).toString()};
        lan.destinationDir = dstRoot + QStringLiteral("/d1");
        lan.destinationEndpointId = FileEndpointId::local(lan.destinationDir).toString();
        lan.recoveredRuleSets = QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("set-1")},
                                                       {QStringLiteral("name"), QStringLiteral("Set")}}};
        items.append(lan);
    }
    return items;
}

[[noreturn]] void mwCrashKillSelf(const char *why)
{
    std::printf("KILL %s\n", why);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::abort();
}

// Child: <src> <dstRoot> <copy|move> <plan|queue> <midfile|between|removal|lastcommit|planned|none>
int mainWindowCrashHelper(const QStringList &args)
{
    if (args.size() != 5)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "mainwindow-crash-helper";
    static char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    const QString srcRoot = args.at(0);
    const QString dstRoot = args.at(1);
    const bool move = args.at(2) == QLatin1String("move");
    const bool queue = args.at(3) == QLatin1String("queue");
    const QString event = args.at(4);
    const bool midfile = event == QLatin1String("midfile");
    mwCrashSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    mwCrashSetting(QStringLiteral("startup/panelCount"), 1);
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(true);

    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 3;

    QTimer partialWatch;
    if (midfile) {
        // A half-written file of the run that has received some of its bytes.
        partialWatch.setInterval(0);
        QObject::connect(&partialWatch, &QTimer::timeout, &app, [dstRoot]() {
            QDirIterator it(dstRoot, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                if (it.fileName().contains(QStringLiteral(".pelmora-partial.")) && it.fileInfo().size() > 0
                    && it.fileName().startsWith(QStringLiteral("drama 00")))
                    mwCrashKillSelf("midfile");
            }
        });
        partialWatch.start();
    }
    TransferExecutionManager *manager = TransferExecutionManager::instance();
    if (event == QLatin1String("planned")) {
        // Right after the first planning report (the window has started its
        // transfer by then).
        QObject::connect(manager, &TransferExecutionManager::reservationPlanningFinished, &app,
                         []() { mwCrashKillSelf("planned"); });
    } else if (event == QLatin1String("between")) {
        QObject::connect(manager, &TransferExecutionManager::logMessage, &app, [](const QString &line) {
            if (line.startsWith(QStringLiteral("完了 (")))
                mwCrashKillSelf("between");
        });
    } else if (event == QLatin1String("lastcommit")) {
        // A move's last file has arrived and every source is gone; the run's
        // end, which removes the journal, is still to come.
        const QStringList sources = mwCrashSourceFiles(srcRoot);
        QObject::connect(manager, &TransferExecutionManager::logMessage, &app, [sources](const QString &line) {
            if (!line.startsWith(QStringLiteral("完了 (")))
                return;
            for (const QString &source : sources) {
                if (QFileInfo::exists(source))
                    return;
            }
            if (!TransferRecoveryJournal::exists())
                return;
            mwCrashKillSelf("lastcommit");
        });
    }
    QTimer removalWatch;
    if (event == QLatin1String("removal")) {
        // The first source that a move has removed.
        const QStringList sources = mwCrashSourceFiles(srcRoot);
        removalWatch.setInterval(0);
        QObject::connect(&removalWatch, &QTimer::timeout, &app, [sources]() {
            for (const QString &source : sources) {
                if (!QFileInfo::exists(source))
                    mwCrashKillSelf("removal");
            }
        });
        removalWatch.start();
    }
    // A run that ends by itself says so (the queue road never does: its LAN
    // item stays held).
    QTimer doneWatch;
    doneWatch.setInterval(20);
    QObject::connect(&doneWatch, &QTimer::timeout, &app, [&window]() {
        if (window.reservationStore()->items().isEmpty() && !window.isTransferBusy()) {
            std::printf("DONE\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        }
    });
    for (const TransferReservationItem &item : mwCrashItems(srcRoot, dstRoot, move, queue))
        window.reservationStore()->addItem(item);
    QTimer::singleShot(0, &app, [&]() {
        window.ensureReservationPanel();
        window.reservationPanel()->findChild<QPushButton *>(QStringLiteral("TransferReservationExecute"))->click();
        std::printf("READY %s\n", window.isTransferBusy() ? "busy" : "idle");
        std::fflush(stdout);
        doneWatch.start();
    });
    return app.exec();
}

struct MwCrashRecord
{
    QString name;
    qint64 size = 0;
    size_t hash = 0;
};

struct MwCrashCase
{
    QString road;   // plan, queue
    QString op;     // copy, move
    QString event;  // midfile, random
    QString answer; // delete, restore
    bool crossVolume = false;
    int delayMs = 0;
};

class TestMainWindowCrashRecovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void killedRunRecoversThroughTheMainWindow_data();
    void killedRunRecoversThroughTheMainWindow();

private:
    void verifyFiles(bool runFinished, bool move);

    QString m_srcRoot;
    QString m_dstRoot;
    QString m_otherPartial;
    QString m_keepFile;
    QString m_outsideFile;
    QList<MwCrashRecord> m_records;
    quint32 m_seed = 0;
    bool m_crossAvailable = false;
};

} // namespace

void TestMainWindowCrashRecovery::initTestCase()
{
    const QByteArray fixed = qgetenv("PELMORA_RECOVERY_SEED");
    m_seed = fixed.isEmpty() ? QRandomGenerator::system()->generate() : fixed.toUInt();
    std::printf("main-window crash recovery seed=%u (replay with PELMORA_RECOVERY_SEED=%u)\n", m_seed, m_seed);
    std::fflush(stdout);
    QTemporaryDir probe(QStringLiteral("/dev/shm/pelmora-probe-XXXXXX"));
    m_crossAvailable = probe.isValid();
}

void TestMainWindowCrashRecovery::cleanup()
{
    EndpointSortCoordinator::instance()->cancel();
    EndpointSortCoordinator::instance()->setHoldJobsForTesting(false);
    // The next case starts from an idle manager.
    const bool stopped = QTest::qWaitFor(
        [] {
            const TransferExecutionManager *m = TransferExecutionManager::instance();
            return !m->isRunning() && !m->isPlanning();
        },
        PELMORA_TEST_WAIT_MS);
    if (!stopped || QTest::currentTestFailed())
        qWarning("failed with PELMORA_RECOVERY_SEED=%u", m_seed);
    QVERIFY2(stopped, "the transfer run did not stop after the cancel");
}

void TestMainWindowCrashRecovery::killedRunRecoversThroughTheMainWindow_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("answer");
    QTest::newRow("planning road, mid-file, delete") << "plan" << "midfile" << "delete";
    QTest::newRow("planning road, mid-file, restore") << "plan" << "midfile" << "restore";
    QTest::newRow("queue road, mid-file, delete") << "queue" << "midfile" << "delete";
    QTest::newRow("queue road, mid-file, restore") << "queue" << "midfile" << "restore";
    QTest::newRow("planning road, planning report, delete") << "plan" << "planned" << "delete";
    QTest::newRow("queue road, between files, restore") << "queue" << "between" << "restore";
    QTest::newRow("planning road, source removal, restore") << "plan" << "removal" << "restore";
    QTest::newRow("planning road, after the last commit, restore") << "plan" << "lastcommit" << "restore";
    QTest::newRow("queue road, source removal, delete") << "queue" << "removal" << "delete";
    QTest::newRow("planning road, random moment, restore") << "plan" << "random" << "restore";
    QTest::newRow("queue road, random moment, delete") << "queue" << "random" << "delete";
}

void TestMainWindowCrashRecovery::killedRunRecoversThroughTheMainWindow()
{
    QFETCH(QString, road);
    QFETCH(QString, event);
    QFETCH(QString, answer);
    QRandomGenerator random(m_seed ^ quint32(qHash(QString::fromUtf8(QTest::currentDataTag()))));
    MwCrashCase crash{road, QStringLiteral("copy"), event, answer};
    // A move within one file system is a rename and has no middle: a move
    // is tried across two when a second can be made.
    if (event == QLatin1String("removal") || event == QLatin1String("lastcommit"))
        crash.op = QStringLiteral("move");
    else if (m_crossAvailable
             && (event == QLatin1String("midfile") ? road == QLatin1String("queue") : random.bounded(2)))
        crash.op = QStringLiteral("move");
    crash.crossVolume = m_crossAvailable && (crash.op == QLatin1String("move") || random.bounded(2) == 1);
    crash.delayMs = int(random.bounded(150));
    const bool move = crash.op == QLatin1String("move");
    const QString label = QStringLiteral("%1 op=%2 cross=%3 delay=%4 seed=%5")
                              .arg(QString::fromUtf8(QTest::currentDataTag()), crash.op)
                              .arg(crash.crossVolume ? 1 : 0)
                              .arg(crash.delayMs)
                              .arg(m_seed);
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
    for (int i = 0; i < kMwCrashSmallCount; ++i) {
        MwCrashRecord record;
        record.name = QStringLiteral("drama %1.ts").arg(i, 2, 10, QLatin1Char('0'));
        record.size = i == 0 ? kMwCrashLargeSize : kMwCrashSmallSize;
        const QByteArray bytes = mwCrashContent(record.name, record.size);
        record.hash = qHash(bytes, 0);
        QVERIFY(PelmoraTest::writeFile(m_srcRoot + QLatin1Char('/') + record.name, bytes));
        m_records.append(record);
    }
    // Outside the run: another run's half-written file and a kept file in a
    // destination, and a file beside the sources.
    m_otherPartial = m_dstRoot + QStringLiteral("/d1/drama 00.ts.pelmora-partial.")
                     + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(PelmoraTest::writeFile(m_otherPartial, "another run's half-written file"));
    m_keepFile = m_dstRoot + QStringLiteral("/d1/keep.txt");
    QVERIFY(PelmoraTest::writeFile(m_keepFile, "keep"));
    m_outsideFile = work.path() + QStringLiteral("/outside.txt");
    QVERIFY(PelmoraTest::writeFile(m_outsideFile, "outside"));

    PelmoraTest::useFreshDataRoot(QStringLiteral("mainwindow-crash"));
    mwCrashSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
    mwCrashSetting(QStringLiteral("startup/panelCount"), 1);
    mwCrashSetting(QStringLiteral("transfer/progressWindowShowDelayMs"), 600000);

    // The first program: killed while it runs the list.
    std::unique_ptr<QProcess> child(PelmoraTest::startHelper(
        {m_srcRoot, m_dstRoot, crash.op, road, event == QLatin1String("random") ? QStringLiteral("none") : event}));
    QVERIFY2(child->waitForStarted(10000), qPrintable(label));
    if (event == QLatin1String("random")) {
        QTRY_VERIFY_WITH_TIMEOUT(child->canReadLine() || child->state() == QProcess::NotRunning, 30000);
        QTimer::singleShot(crash.delayMs, child.get(), [&child]() { child->kill(); });
        // The kill comes from the event loop, so wait with it running.
        QTRY_VERIFY_WITH_TIMEOUT(child->state() == QProcess::NotRunning, 60000);
    }
    if (!child->waitForFinished(60000)) {
        child->kill();
        child->waitForFinished(10000);
    }
    const QByteArray output = child->readAllStandardOutput();
    QVERIFY2(output.contains("READY busy"), qPrintable(label + QLatin1String(": ") + QString::fromUtf8(output)));
    if (event != QLatin1String("random"))
        QVERIFY2(output.contains("KILL " + event.toLatin1()) && child->exitStatus() == QProcess::CrashExit,
                 qPrintable(label + QLatin1String(" not killed at the event: ") + QString::fromUtf8(output)));
    const bool finishedRun = output.contains("DONE");
    child.reset();

    // The next program on the same data folder.
    const bool journalLeft = TransferRecoveryJournal::exists();
    QVERIFY2(!finishedRun || !journalLeft, qPrintable(label));
    const QString leftoverId = journalLeft ? TransferRecoveryJournal::currentExecutionId() : QString();
    if (road == QLatin1String("queue"))
        EndpointSortCoordinator::instance()->setHoldJobsForTesting(true);
    bool prompted = false;
    int finishedNotes = 0;
    QString promptDetails;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, this, [&]() {
        auto *modal = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (prompted && modal && modal->objectName() == QLatin1String("TransferRecoveryFinishedNote")
            && modal->isVisible()) {
            // The note that the run had finished: answered once.
            answerer.stop();
            ++finishedNotes;
            modal->button(QMessageBox::Ok)->click();
            return;
        }
        auto *box = qobject_cast<TransferRecoveryPrompt *>(modal);
        if (!box || prompted)
            return;
        if (answer == QLatin1String("delete"))
            answerer.stop();
        prompted = true;
        promptDetails = box->detailedText();
        const QString wanted = answer == QLatin1String("delete") ? QStringLiteral("削除") : QStringLiteral("転送予約へ復元");
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == wanted) {
                button->click();
                return;
            }
        }
    });
    answerer.start();
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    if (!journalLeft) {
        // Killed before the journal was written, or the run ended by itself:
        // nothing to ask and nothing to report.
        QCoreApplication::processEvents();
        QVERIFY(!prompted);
        QVERIFY(!window->logView()->toPlainText().contains(QStringLiteral("[Recovery]")));
        verifyFiles(finishedRun, move);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(prompted, 10000);
    QVERIFY2(promptDetails.contains(m_dstRoot), qPrintable(promptDetails));
    QTRY_VERIFY(window->logView()->toPlainText().contains(
        QStringLiteral("[Recovery] unfinished execution detected id=") + leftoverId));

    if (answer == QLatin1String("delete")) {
        QTRY_VERIFY(window->logView()->toPlainText().contains(
            QStringLiteral("[Recovery] user discarded unfinished execution id=") + leftoverId));
        QVERIFY(!TransferRecoveryJournal::exists());
        QVERIFY(window->reservationStore()->items().isEmpty());
        verifyFiles(false, move);
        return;
    }

    QTRY_VERIFY(window->logView()->toPlainText().contains(
        QStringLiteral("[Recovery] restore to reservation panel id=") + leftoverId));
    TransferReservationStore *store = window->reservationStore();
    if (event == QLatin1String("lastcommit")
        || window->logView()->toPlainText().contains(QStringLiteral("[Recovery] nothing left to run"))) {
        // Killed after the last file arrived: nothing to restore. The journal
        // goes, the user is told once, and the next start asks nothing.
        QTRY_COMPARE(finishedNotes, 1);
        QVERIFY(window->logView()->toPlainText().contains(
            QStringLiteral("[Recovery] nothing left to run; the run had finished id=") + leftoverId));
        QVERIFY(!TransferRecoveryJournal::exists());
        QVERIFY(store->items().isEmpty());
        verifyFiles(true, move);
        window.reset();
        prompted = false;
        answerer.start();
        auto next = std::make_unique<MainWindow>();
        next->show();
        QVERIFY(QTest::qWaitForWindowExposed(next.get()));
        QCoreApplication::processEvents();
        QVERIFY(!prompted);
        QCOMPARE(finishedNotes, 1);
        QVERIFY(!next->logView()->toPlainText().contains(QStringLiteral("[Recovery]")));
        answerer.stop();
        return;
    }
    answerer.stop();
    QCOMPARE(finishedNotes, 0);
    QVERIFY(window->reservationPanel());
    auto *list = window->reservationPanel()->findChild<QListWidget *>(QStringLiteral("TransferReservationList"));
    QCOMPARE(list->count(), int(store->items().size()));
    for (int i = 0; i < list->count(); ++i) {
        QVERIFY(store->items().at(i).recoveredFromUnfinished);
        QVERIFY2(list->item(i)->text().contains(QStringLiteral("前回の未完了転送")), qPrintable(list->item(i)->text()));
    }
    QVERIFY(TransferRecoveryJournal::load().restoredToReservation);
    // Nothing half-written of the run is left once the question is answered.
    verifyFiles(false, move);
    if (QTest::currentTestFailed() || store->items().isEmpty())
        return;

    // "一括実行": the restored list runs again under a journal of its own;
    // the held LAN distribution is finished as a working coordinator would.
    QStringList runJournalIds;
    connect(TransferExecutionManager::instance(), &TransferExecutionManager::runningChanged, window.get(),
            [&runJournalIds]() { runJournalIds.append(TransferRecoveryJournal::currentExecutionId()); });
    QTimer finisher;
    finisher.setInterval(10);
    connect(&finisher, &QTimer::timeout, this, []() {
        EndpointSortCoordinator *coordinator = EndpointSortCoordinator::instance();
        for (const QString &id : coordinator->heldJobsForTesting())
            coordinator->finishHeldJobForTesting(id, true, QString(), QString());
    });
    finisher.start();
    window->reservationPanel()->findChild<QPushButton *>(QStringLiteral("TransferReservationExecute"))->click();
    QVERIFY(window->isTransferBusy());
    QTRY_VERIFY_WITH_TIMEOUT(store->items().isEmpty() && !window->isTransferBusy(), 60000);
    finisher.stop();
    QVERIFY(!runJournalIds.isEmpty());
    QVERIFY(!runJournalIds.contains(leftoverId));
    QTRY_VERIFY(!TransferRecoveryJournal::exists());
    verifyFiles(true, move);
}

void TestMainWindowCrashRecovery::verifyFiles(bool runFinished, bool move)
{
    QHash<QString, QStringList> found;
    QStringList partials;
    QDirIterator it(m_dstRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().contains(QStringLiteral(".pelmora-partial")))
            partials.append(path);
        else
            found[it.fileName()].append(path);
    }
    QCOMPARE(partials, QStringList{m_otherPartial});
    QCOMPARE(PelmoraTest::readFile(m_otherPartial), QByteArray("another run's half-written file"));
    QCOMPARE(PelmoraTest::readFile(m_keepFile), QByteArray("keep"));
    QCOMPARE(PelmoraTest::readFile(m_outsideFile), QByteArray("outside"));
    for (const MwCrashRecord &record : std::as_const(m_records)) {
        const QString source = m_srcRoot + QLatin1Char('/') + record.name;
        bool whole = false;
        if (QFileInfo::exists(source)) {
            const QByteArray bytes = PelmoraTest::readFile(source);
            QVERIFY2(bytes.size() == record.size && qHash(bytes, 0) == record.hash,
                     qPrintable(QStringLiteral("source changed: ") + source));
            whole = true;
        }
        const QStringList copies = found.value(record.name);
        QVERIFY2(copies.size() <= 1, qPrintable(record.name + QStringLiteral(" arrived twice")));
        for (const QString &copy : copies) {
            const QByteArray bytes = PelmoraTest::readFile(copy);
            QVERIFY2(bytes.size() == record.size && qHash(bytes, 0) == record.hash,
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

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowCrashRecovery, mainWindowCrashHelper)
#include "tst_mainwindowcrashrecovery.moc"
