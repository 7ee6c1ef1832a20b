#include "TestSupport.h"

#include "LanTestSetup.h"

#include "LanTestTree.h"

#include "LanTestPeer.h"
#include "LanTestPeerProcess.h"

#include "app/AppSettingsStore.h"
#include "collection/CollectionHistoryStore.h"
#include "collection/CollectionProfileStore.h"
#include "collection/CollectionService.h"
#include "collection/CollectionStateStore.h"
#include "collection/CollectionSettingsWidget.h"
#include "collection/CollectionStatusWindow.h"
#include "mainwindow/MainWindow.h"
#include "lan/protocol/LanSettings.h"
#include "lan/protocol/PeerRegistry.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFolderPickerDialog.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "sortrules/SortRuleRepository.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray collectionPeerBytes(qsizetype size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(seed + i * 7 + i / 131);
    return bytes;
}

// A Japanese file name of 243 bytes (80 three-byte characters and ".ts").
QString collectionPeerLongName()
{
    QString name;
    for (int i = 0; i < 40; ++i)
        name += QStringLiteral("番組");
    return name + QStringLiteral(".ts");
}

// The peer's recordings below "Rec" (paths inside the share).
QMap<QString, QByteArray> collectionPeerRecordings()
{
    return {
        {QStringLiteral("Rec/2026/ShowA/ShowA ep01.ts"), collectionPeerBytes(300000, 1)},
        {QStringLiteral("Rec/2026/ShowA/ShowA ep02.ts"), collectionPeerBytes(250001, 2)},
        {QStringLiteral("Rec/2026/") + collectionPeerLongName(), collectionPeerBytes(120000, 3)},
        {QStringLiteral("Rec/here.ts"), collectionPeerBytes(5000, 4)},
        {QStringLiteral("Rec/changed.ts"), collectionPeerBytes(6000, 5)},
        {QStringLiteral("Rec/recording.tmp"), QByteArray("partial")},
    };
}

// The recordings a copy or move collects (relative to "Rec").
QStringList collectionPeerNew()
{
    return {QStringLiteral("2026/ShowA/ShowA ep01.ts"), QStringLiteral("2026/ShowA/ShowA ep02.ts"),
            QStringLiteral("2026/") + collectionPeerLongName()};
}

bool collectionPeerExists(const QString &path)
{
    return NativeDirectoryReader::statusOf(path, false).ok;
}

bool collectionPeerSetTime(const QString &path, qint64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0) == 0;
}

// One peer, one share, one local library and one profile, paired and ready.
struct CollectionPeerRig
{
    QTemporaryDir dir;
    QString share;
    QString local;
    QString shareId;
    QString peerData;
    // Held for the whole test: the peer restarts on it, and a port only found
    // free could meanwhile become another test's connection.
    LanTestHeldPort heldPort;
    quint16 peerPort = 0;
    std::unique_ptr<LanTestPeerProcess::ServicePeer> peer;
    CollectionProfile profile;

    bool startPeer(bool readOnly)
    {
        peer = std::make_unique<LanTestPeerProcess::ServicePeer>();
        const QString spec = QStringLiteral("Recorder:%1").arg(share);
        if (!peer->start(QStringLiteral("tst_collectionpeer"), peerData,
                         {readOnly ? QStringLiteral("--share-readonly") : QStringLiteral("--share"), spec,
                          QStringLiteral("--lan-port"), QString::number(peerPort)}))
            return false;
        shareId = peer->first("share").value(QStringLiteral("shareId")).toString();
        return !shareId.isEmpty();
    }

    void stopPeer()
    {
        if (peer && peer->process.state() != QProcess::NotRunning) {
            peer->process.kill();
            peer->process.waitForFinished(30000);
        }
    }

    bool setUp(bool readOnly = false)
    {
        if (!dir.isValid())
            return false;
        share = dir.filePath(QStringLiteral("share"));
        local = dir.filePath(QStringLiteral("library"));
        const QMap<QString, QByteArray> files = collectionPeerRecordings();
        const qint64 stamp = 1700000000000;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (!lanTestWriteFile(share + QLatin1Char('/') + it.key(), it.value()))
                return false;
            collectionPeerSetTime(share + QLatin1Char('/') + it.key(), stamp);
        }
        // Already here: the same file, and one of the same name that changed.
        if (!lanTestWriteFile(local + QStringLiteral("/here.ts"), files.value(QStringLiteral("Rec/here.ts")))
            || !lanTestWriteFile(local + QStringLiteral("/changed.ts"), QByteArray("older and shorter")))
            return false;
        collectionPeerSetTime(local + QStringLiteral("/here.ts"), stamp);
        collectionPeerSetTime(local + QStringLiteral("/changed.ts"), stamp);

        peerData = lanTestFreshDir("collectionpeer", "peer");
        peerPort = heldPort.port();
        if (peerPort == 0 || !startPeer(readOnly))
            return false;

        if (!lanTestPairManager(peer->port))
            return false;

        profile = CollectionProfileStore::makeDefaultProfile();
        profile.name = QStringLiteral("録画");
        profile.peerDeviceId = peer->deviceId;
        profile.shareId = shareId;
        profile.remoteRelativeRoot = QStringLiteral("Rec");
        profile.localDestinationRoot = local;
        profile.checkOnStartup = false;
        return store();
    }

    bool store() { return CollectionProfileStore::instance()->setProfiles({profile}); }

    QString remote(const QString &relativeToRec) const { return share + QStringLiteral("/Rec/") + relativeToRec; }

    // The first new recording that is not here, or whose copy on the peer
    // is not `onPeer`; empty when all are where they should be.
    QString misplacedNew(bool onPeer) const
    {
        for (const QString &name : collectionPeerNew()) {
            if (collectionPeerExists(remote(name)) != onPeer || !collectionPeerExists(local + QLatin1Char('/') + name))
                return name;
        }
        return {};
    }
};

// Runs one scan to its end; the arguments of `finished`, or empty when the
// scan does not start, finish or stop running in time.
QList<QVariant> collectionPeerRun(const QString &profileId, bool execute)
{
    CollectionService *service = CollectionService::instance();
    QSignalSpy finished(service, &CollectionService::finished);
    QSignalSpy stages(service, &CollectionService::stageChanged);
    // A run that does not end says where it stopped.
    const auto stuck = [&](const char *what) {
        QStringList seen;
        for (const QList<QVariant> &stage : std::as_const(stages))
            seen << QString::number(int(stage.at(0).value<CollectionService::Stage>()));
        qWarning("collection run %s: stage now %d, stages seen %s", what, int(service->stage()),
                 qPrintable(seen.join(QLatin1Char(','))));
        return QList<QVariant>();
    };
    if (!service->startScan(profileId, execute))
        return stuck("refused");
    if (!QTest::qWaitFor([&] { return finished.size() == 1; }, 60000))
        return stuck("did not finish");
    if (!QTest::qWaitFor([service] { return !service->isRunning(); }, 60000))
        return stuck("still running after it finished");
    return finished.at(0);
}

} // namespace

class TestCollectionPeer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void previewWritesNothing();
    void copyCollectsOnlyNewFiles();
    void scanThenExecuteFromTheStatusWindow();
    void settingsPageChoosesTheSourceThroughThePicker();
    void moveDeletesExactlyTheVerifiedFiles();
    void readOnlySharePendsAndRetryClears();
    void sortRuleFilesTheDownloads();
    void startupCheckRunsInTheBackground();
    void mainWindowStartsTheCheckAndOpensTheStatusWindow();
    void cancelInEachStage_data();
    void cancelInEachStage();
    void peerKilledMidDownloadLosesNothing();
    void crashBetweenDownloadAndDeletes();
};

void TestCollectionPeer::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("collectionpeer"));
    AppSettingsStore::reload();
    LanSettings::setRuntimeOverrides({});
    PeerRegistry::instance()->load();
    CollectionService::instance()->initialize();
    CollectionProfileStore::instance()->load();
    CollectionService::instance()->setRuleRepository(nullptr);
    CollectionService::instance()->setBeforeDeletesHookForTesting({});
    CollectionService::instance()->setEnumerateTimeLimitMs(120000);
}

void TestCollectionPeer::cleanup()
{
    CollectionService::instance()->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(!CollectionService::instance()->isRunning(), 60000);
    LanTransferManager::instance()->shutdown();
    LanSettings::setRuntimeOverrides({});
}

// A preview plans and records its history; nothing is written or deleted.
void TestCollectionPeer::previewWritesNothing()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    const QStringList before = lanTestTreeFiles(rig.local);
    const QStringList shareBefore = lanTestTreeFiles(rig.share);
    QSignalSpy plans(CollectionService::instance(), &CollectionService::scanFinished);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QVERIFY2(end.at(1).toBool(), qPrintable(end.at(2).toString()));
    QCOMPARE(plans.size(), 1);
    const CollectionScanResult plan = plans.at(0).at(1).value<CollectionScanResult>();
    QCOMPARE(plan.remoteOnly, 3);
    QCOMPARE(plan.same, 1);
    QCOMPARE(plan.different, 1);
    QCOMPARE(plan.ignored, 1);
    QCOMPARE(lanTestTreeFiles(rig.local), before);
    QCOMPARE(lanTestTreeFiles(rig.share), shareBefore);
    const QList<CollectionHistoryEntry> history = CollectionHistoryStore::load(50);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().message, QStringLiteral("プレビュー（実行なし）"));
    QCOMPARE(history.first().remoteOnly, 3);
    QCOMPARE(history.first().copied, 0);
    QVERIFY(CollectionProfileStore::instance()->profileById(rig.profile.id).lastSuccessfulScan.isValid());
}

// Copy brings exactly the new recordings byte for byte and leaves the peer alone.
void TestCollectionPeer::copyCollectsOnlyNewFiles()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Copy;
    QVERIFY(rig.store());
    const QStringList shareBefore = lanTestTreeFiles(rig.share);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QVERIFY2(end.at(1).toBool(), qPrintable(end.at(2).toString()));
    QStringList expected = collectionPeerNew();
    expected << QStringLiteral("changed.ts") << QStringLiteral("here.ts");
    expected.sort();
    QCOMPARE(lanTestTreeFiles(rig.local), expected);
    const QMap<QString, QByteArray> files = collectionPeerRecordings();
    for (const QString &name : collectionPeerNew())
        QCOMPARE(lanTestReadFile(rig.local + QLatin1Char('/') + name), files.value(QStringLiteral("Rec/") + name));
    QCOMPARE(lanTestReadFile(rig.local + QStringLiteral("/changed.ts")), QByteArray("older and shorter"));
    QCOMPARE(lanTestTreeFiles(rig.share), shareBefore);
    const QList<CollectionHistoryEntry> history = CollectionHistoryStore::load(50);
    QCOMPARE(history.size(), 1);
    QCOMPARE(history.first().copied, 3);
    QCOMPARE(history.first().moved, 0);
    QVERIFY(CollectionProfileStore::instance()->profileById(rig.profile.id).lastSuccessfulRun.isValid());
}

// A scan without execution shows its plan in the status window; the window's
// execute button carries out that plan.
void TestCollectionPeer::scanThenExecuteFromTheStatusWindow()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Copy;
    QVERIFY(rig.store());
    CollectionStatusWindow window(nullptr, nullptr);
    window.reload();
    window.show();
    QCOMPARE(window.selectedProfileId(), rig.profile.id);
    CollectionService *service = CollectionService::instance();
    QSignalSpy finished(service, &CollectionService::finished);
    window.findChild<QPushButton *>(QStringLiteral("CollectionStatusScan"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QTRY_VERIFY(!service->isRunning());
    QVERIFY(finished.at(0).at(1).toBool());
    QCOMPARE(window.planView()->topLevelItemCount(), 6);
    for (const QString &name : collectionPeerNew())
        QVERIFY(!collectionPeerExists(rig.local + QLatin1Char('/') + name));
    QPushButton *execute = window.findChild<QPushButton *>(QStringLiteral("CollectionStatusExecute"));
    QTRY_VERIFY(execute->isEnabled());
    execute->click();
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 2, 60000);
    QTRY_VERIFY(!service->isRunning());
    QVERIFY2(finished.at(1).at(1).toBool(), qPrintable(finished.at(1).at(2).toString()));
    const QMap<QString, QByteArray> files = collectionPeerRecordings();
    for (const QString &name : collectionPeerNew())
        QCOMPARE(lanTestReadFile(rig.local + QLatin1Char('/') + name), files.value(QStringLiteral("Rec/") + name));
    QCOMPARE(window.historyView()->topLevelItemCount(), 2);
    // A plan is carried out once.
    QVERIFY(!execute->isEnabled());
    QVERIFY(!service->executeLastPlan());
}

// The settings page takes the source share and folder from the remote folder
// picker, opened on the profile's peer.
void TestCollectionPeer::settingsPageChoosesTheSourceThroughThePicker()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    CollectionSettingsWidget page;
    page.loadFromStore();
    page.findChild<QLineEdit *>(QStringLiteral("CollectionShare"))->setText(QString());
    page.findChild<QLineEdit *>(QStringLiteral("CollectionRemoteRoot"))->setText(QString());
    bool chosen = false;
    auto *driver = new QTimer(&page);
    connect(driver, &QTimer::timeout, driver, [driver, &chosen] {
        auto *dialog = qobject_cast<RemoteFolderPickerDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        QTreeWidgetItem *share = nullptr;
        for (int i = 0; i < dialog->tree()->topLevelItemCount(); ++i) {
            if (dialog->tree()->topLevelItem(i)->text(0) == QLatin1String("Recorder"))
                share = dialog->tree()->topLevelItem(i);
        }
        if (!share)
            return;
        share->setExpanded(true);
        QTreeWidgetItem *folder = nullptr;
        for (int i = 0; i < share->childCount(); ++i) {
            if (share->child(i)->text(0) == QLatin1String("Rec"))
                folder = share->child(i);
        }
        if (!folder)
            return;
        dialog->tree()->setCurrentItem(folder);
        dialog->okButton()->click();
        chosen = true;
        driver->stop();
    });
    driver->start(20);
    page.findChild<QPushButton *>(QStringLiteral("CollectionBrowseRemote"))->click();
    QVERIFY(chosen);
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("CollectionShare"))->text(), rig.shareId);
    QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("CollectionRemoteRoot"))->text(), QStringLiteral("Rec"));
    QVERIFY(page.saveToStore());
    const CollectionProfile stored = CollectionProfileStore::instance()->profileById(rig.profile.id);
    QCOMPARE(stored.shareId, rig.shareId);
    QCOMPARE(stored.remoteRelativeRoot, QStringLiteral("Rec"));
}

// Move deletes at the peer exactly the files whose copies here were verified,
// then the folder they emptied; nothing stays pending.
void TestCollectionPeer::moveDeletesExactlyTheVerifiedFiles()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Move;
    rig.profile.removeEmptySourceFolders = true;
    QVERIFY(rig.store());
    // An edit made meanwhile survives the run: only the times are written.
    QSignalSpy plans(CollectionService::instance(), &CollectionService::scanFinished);
    CollectionService *service = CollectionService::instance();
    QObject listener;
    connect(service, &CollectionService::scanFinished, &listener, [&rig] {
        CollectionProfile edited = CollectionProfileStore::instance()->profileById(rig.profile.id);
        edited.name = QStringLiteral("途中で変更");
        CollectionProfileStore::instance()->upsertProfile(edited);
    }, Qt::SingleShotConnection);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QVERIFY2(end.at(1).toBool(), qPrintable(end.at(2).toString()));
    QVERIFY2(rig.misplacedNew(false).isEmpty(), qPrintable(rig.misplacedNew(false)));
    QCOMPARE(lanTestTreeFiles(rig.share),
             (QStringList{QStringLiteral("Rec/changed.ts"), QStringLiteral("Rec/here.ts"),
                          QStringLiteral("Rec/recording.tmp")}));
    QVERIFY(!collectionPeerExists(rig.remote(QStringLiteral("2026/ShowA"))));
    QVERIFY(collectionPeerExists(rig.share + QStringLiteral("/Rec")));
    QVERIFY(CollectionStateStore::pendingDeletesForProfile(rig.profile.id).isEmpty());
    const CollectionProfile stored = CollectionProfileStore::instance()->profileById(rig.profile.id);
    QCOMPARE(stored.name, QStringLiteral("途中で変更"));
    QVERIFY(stored.lastSuccessfulRun.isValid());
    const CollectionHistoryEntry entry = CollectionHistoryStore::load(1).value(0);
    QCOMPARE(entry.moved, 3);
    QCOMPARE(entry.remoteDeleteFailed, 0);
    QVERIFY(entry.removedSourceFolders >= 1);
}

// A read-only share: the files arrive, their deletes stay pending, the next
// scan does not collect them again, and a retry once the share is writable
// deletes them and clears the records.
void TestCollectionPeer::readOnlySharePendsAndRetryClears()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp(true));
    rig.profile.mode = CollectionMode::Move;
    QVERIFY(rig.store());
    QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QVERIFY2(rig.misplacedNew(true).isEmpty(), qPrintable(rig.misplacedNew(true)));
    QCOMPARE(CollectionStateStore::pendingDeletesForProfile(rig.profile.id).size(), 3);

    // The next scan sees them as owed deletes, not as files to collect.
    QSignalSpy plans(CollectionService::instance(), &CollectionService::scanFinished);
    end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QCOMPARE(plans.size(), 1);
    const CollectionScanResult plan = plans.at(0).at(1).value<CollectionScanResult>();
    QCOMPARE(plan.remoteOnly, 0);
    int pendingItems = 0;
    for (const CollectionPlanItem &item : plan.items) {
        QVERIFY(item.plannedAction != CollectionPlannedAction::Move);
        if (item.result == CollectionItemResult::PendingDelete)
            ++pendingItems;
    }
    QCOMPARE(pendingItems, 3);
    QCOMPARE(CollectionStateStore::pendingDeletesForProfile(rig.profile.id).size(), 3);

    // The share becomes writable (the peer restarts with the same identity and port).
    rig.stopPeer();
    QVERIFY(rig.startPeer(false));
    CollectionService *service = CollectionService::instance();
    QSignalSpy finished(service, &CollectionService::finished);
    QVERIFY(service->retryPendingDeletes(rig.profile.id));
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QVERIFY(CollectionStateStore::pendingDeletesForProfile(rig.profile.id).isEmpty());
    QVERIFY2(rig.misplacedNew(false).isEmpty(), qPrintable(rig.misplacedNew(false)));
}

// A real rule set chooses the folders of the downloads.
void TestCollectionPeer::sortRuleFilesTheDownloads()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    SortRuleRepository rules;
    rules.load();
    SortRuleSet set;
    set.id = SortRuleSet::newId();
    set.name = QStringLiteral("番組別");
    set.fileNameTabEnabled = true;
    set.fileNameCondition.firstCandidate = QStringLiteral("ShowA");
    set.migrateSetLevelFieldsIntoConditions();
    QVERIFY(rules.upsert(set));
    CollectionService::instance()->setRuleRepository(&rules);
    rig.profile.mode = CollectionMode::Copy;
    rig.profile.applySortRules = true;
    rig.profile.selectedRuleSetIds = {set.id};
    QVERIFY(rig.store());
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    CollectionService::instance()->setRuleRepository(nullptr);
    QVERIFY(!end.isEmpty());
    QVERIFY2(end.at(1).toBool(), qPrintable(end.at(2).toString()));
    const QStringList files = lanTestTreeFiles(rig.local);
    QVERIFY2(files.contains(QStringLiteral("ShowA/ShowA ep01.ts")), qPrintable(files.join(QLatin1Char('\n'))));
    QVERIFY2(files.contains(QStringLiteral("ShowA/ShowA ep02.ts")), qPrintable(files.join(QLatin1Char('\n'))));
    QVERIFY(!files.contains(QStringLiteral("2026/ShowA/ShowA ep01.ts")));
    const CollectionHistoryEntry entry = CollectionHistoryStore::load(1).value(0);
    QVERIFY(entry.sortRulesEnabled);
    QCOMPARE(entry.ruleSetNames, QStringList{QStringLiteral("番組別")});
}

// The start-up check scans each qualifying profile once per program run and
// executes in the background without asking.
void TestCollectionPeer::startupCheckRunsInTheBackground()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Copy;
    rig.profile.enabled = true;
    rig.profile.checkOnStartup = true;
    rig.profile.autoExecuteOnStartup = true;
    rig.profile.runInBackground = true;
    CollectionProfile disabled = CollectionProfileStore::makeDefaultProfile();
    disabled.peerDeviceId = rig.profile.peerDeviceId;
    disabled.shareId = rig.shareId;
    disabled.localDestinationRoot = rig.local + QStringLiteral("-other");
    QVERIFY(CollectionProfileStore::instance()->setProfiles({rig.profile, disabled}));
    CollectionService *service = CollectionService::instance();
    service->resetStartupChecksForTesting();
    QSignalSpy finished(service, &CollectionService::finished);
    QSignalSpy notices(service, &CollectionService::backgroundNotice);
    bool suppressedWhileRunning = true;
    QObject listener; // the connection ends with this test
    connect(service, &CollectionService::stageChanged, &listener, [&](CollectionService::Stage stage) {
        if (stage != CollectionService::Stage::Idle)
            suppressedWhileRunning = suppressedWhileRunning && service->suppressesProgressAutoShow();
    });
    service->runStartupChecks();
    QVERIFY(service->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
    QTRY_VERIFY(!service->isRunning());
    QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(finished.at(0).at(2).toString()));
    QCOMPARE(finished.at(0).at(0).toString(), rig.profile.id);
    QVERIFY(suppressedWhileRunning);
    QCOMPARE(notices.size(), 1);
    for (const QString &name : collectionPeerNew())
        QVERIFY2(collectionPeerExists(rig.local + QLatin1Char('/') + name), qPrintable(name));
    QVERIFY(!collectionPeerExists(rig.local + QStringLiteral("-other")));
    // Once per program run.
    service->runStartupChecks();
    QVERIFY(!service->isRunning());
    QCOMPARE(finished.size(), 1);
}

// The main window starts the check after its delay; the run executes in the
// background and no window of its own comes up. The status window opens once
// and is reused.
void TestCollectionPeer::mainWindowStartsTheCheckAndOpensTheStatusWindow()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Copy;
    rig.profile.enabled = true;
    rig.profile.checkOnStartup = true;
    rig.profile.autoExecuteOnStartup = true;
    rig.profile.runInBackground = true;
    QVERIFY(rig.store());
    CollectionService *service = CollectionService::instance();
    service->resetStartupChecksForTesting();
    QSignalSpy finished(service, &CollectionService::finished);
    QSignalSpy started(service, &CollectionService::statusChanged);
    MainWindow::setCollectionStartupDelayForTesting(300);
    {
        MainWindow window;
        // Not at once: nothing starts before the event loop has run (after
        // the window is exposed, a busy machine may already be past the delay).
        QCOMPARE(started.size(), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
        QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(finished.at(0).at(2).toString()));
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const QString kind = QString::fromLatin1(widget->metaObject()->className());
            QVERIFY2(!widget->isVisible() || (!kind.contains(QStringLiteral("Progress")) && !qobject_cast<QDialog *>(widget)
                                              && !qobject_cast<CollectionStatusWindow *>(widget)),
                     qPrintable(kind));
        }
        for (const QString &name : collectionPeerNew())
            QVERIFY2(collectionPeerExists(rig.local + QLatin1Char('/') + name), qPrintable(name));
        window.openCollectionStatusWindow();
        CollectionStatusWindow *status = window.collectionStatusWindow();
        QVERIFY(status && status->isVisible());
        QCOMPARE(status->historyView()->topLevelItemCount(), 1);
        window.openCollectionStatusWindow();
        QCOMPARE(window.collectionStatusWindow(), status);
        delete status;
    }
    MainWindow::setCollectionStartupDelayForTesting(2500);
}

void TestCollectionPeer::cancelInEachStage_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("connecting") << int(CollectionService::Stage::Connecting);
    QTest::newRow("enumerating") << int(CollectionService::Stage::Enumerating);
    QTest::newRow("walking") << int(CollectionService::Stage::Walking);
    QTest::newRow("downloading") << int(CollectionService::Stage::Downloading);
    QTest::newRow("deleting") << int(CollectionService::Stage::Deleting);
}

// Cancelling in any stage ends the run once, unsuccessfully; no remote file
// is gone without its verified copy here, and every one still at the peer
// whose copy arrived is owed as a pending delete.
void TestCollectionPeer::cancelInEachStage()
{
    QFETCH(int, stage);
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Move;
    QVERIFY(rig.store());
    CollectionService *service = CollectionService::instance();
    bool reached = false;
    // Queued calls still waiting when the test ends die with this object.
    auto listener = std::make_unique<QObject>();
    connect(
        service, &CollectionService::stageChanged, listener.get(),
        [&](CollectionService::Stage now) {
            if (int(now) == stage && !reached) {
                reached = true;
                service->cancel();
            }
        },
        Qt::QueuedConnection);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    listener.reset();
    QVERIFY(!end.isEmpty());
    QVERIFY(reached);
    QVERIFY(!service->isRunning());
    if (stage != int(CollectionService::Stage::Deleting))
        QVERIFY(!end.at(1).toBool());
    QSet<QString> pending;
    for (const CollectionPendingDelete &record : CollectionStateStore::pendingDeletesForProfile(rig.profile.id))
        pending.insert(record.remoteRelativePath);
    const QMap<QString, QByteArray> files = collectionPeerRecordings();
    for (const QString &name : collectionPeerNew()) {
        const bool remote = collectionPeerExists(rig.remote(name));
        const bool here = lanTestReadFile(rig.local + QLatin1Char('/') + name) == files.value(QStringLiteral("Rec/") + name);
        QVERIFY2(remote || here, qPrintable(name)); // never lost
        // Only a verified copy here can be owed a delete.
        if (pending.contains(QStringLiteral("Rec/") + name))
            QVERIFY2(here, qPrintable(name));
    }
    QCOMPARE(CollectionHistoryStore::load(5).size(), 1);
}

// The peer dies in the middle of the downloads: nothing at the peer is lost.
void TestCollectionPeer::peerKilledMidDownloadLosesNothing()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    // Large enough that the transfer is still under way when the peer dies.
    for (int i = 0; i < 4; ++i)
        QVERIFY(lanTestWriteFile(rig.remote(QStringLiteral("big/part%1.ts").arg(i)),
                                 collectionPeerBytes(32 * 1024 * 1024, char(i))));
    rig.profile.mode = CollectionMode::Move;
    QVERIFY(rig.store());
    // The peer dies as soon as the first bytes of the big files land here.
    bool killed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&rig, &killed, &watch] {
        if (!killed && collectionPeerExists(rig.local + QStringLiteral("/big"))
            && !lanTestTreeFiles(rig.local + QStringLiteral("/big")).isEmpty()) {
            killed = true;
            watch.stop();
            rig.stopPeer();
        }
    });
    watch.start(1);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    watch.stop();
    QVERIFY(!end.isEmpty());
    QVERIFY(killed);
    QVERIFY(!end.at(1).toBool());
    for (int i = 0; i < 4; ++i)
        QVERIFY(collectionPeerExists(rig.remote(QStringLiteral("big/part%1.ts").arg(i))));
    for (const QString &name : collectionPeerNew())
        QVERIFY2(collectionPeerExists(rig.remote(name)), qPrintable(name));
}

// A child process collects in move mode and is killed by SIGKILL after the
// downloads, before its deletes. The next run here finds every remote file
// either deleted with its copy here, or owed as a pending delete; a retry
// then deletes each exactly once.
void TestCollectionPeer::crashBetweenDownloadAndDeletes()
{
    CollectionPeerRig rig;
    QVERIFY(rig.setUp());
    rig.profile.mode = CollectionMode::Move;
    QVERIFY(rig.store());
    // The child uses this process's data folder (the pairing and the profile).
    LanTransferManager::instance()->shutdown();
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("tst_collectionpeer"), QStringLiteral("--test-helper"),
                        QStringLiteral("--collection-crash-child"), rig.profile.id});
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    QVERIFY(child.waitForStarted(60000));
    QVERIFY(child.waitForFinished(300000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QSet<QString> pending;
    for (const CollectionPendingDelete &record : CollectionStateStore::pendingDeletesForProfile(rig.profile.id))
        pending.insert(record.remoteRelativePath);
    const QMap<QString, QByteArray> files = collectionPeerRecordings();
    for (const QString &name : collectionPeerNew()) {
        QVERIFY2(lanTestReadFile(rig.local + QLatin1Char('/') + name) == files.value(QStringLiteral("Rec/") + name),
                 qPrintable(name));
        QVERIFY2(!collectionPeerExists(rig.remote(name)) || pending.contains(QStringLiteral("Rec/") + name),
                 qPrintable(name));
    }
    // The next run here collects none of them again; the retry deletes them.
    LanTransferManager::instance()->initialize();
    QTRY_VERIFY_WITH_TIMEOUT(LanTransferManager::instance()->isListening(), 60000);
    QSignalSpy plans(CollectionService::instance(), &CollectionService::scanFinished);
    const QList<QVariant> end = collectionPeerRun(rig.profile.id, true);
    QVERIFY(!end.isEmpty());
    QCOMPARE(plans.size(), 1);
    QCOMPARE(plans.at(0).at(1).value<CollectionScanResult>().remoteOnly, 0);
    if (!CollectionStateStore::pendingDeletesForProfile(rig.profile.id).isEmpty()) {
        QSignalSpy finished(CollectionService::instance(), &CollectionService::finished);
        QVERIFY(CollectionService::instance()->retryPendingDeletes(rig.profile.id));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 60000);
        QVERIFY2(finished.at(0).at(1).toBool(), qPrintable(finished.at(0).at(2).toString()));
    }
    QVERIFY(CollectionStateStore::pendingDeletesForProfile(rig.profile.id).isEmpty());
    QVERIFY2(rig.misplacedNew(false).isEmpty(), qPrintable(rig.misplacedNew(false)));
}

// The crash child: the parent's data folder, its own LAN port, a move run of
// the profile that kills the process once the verified files are written
// down as pending, before the first remote delete.
static int collectionPeerCrashChild(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "collection-crash-child";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    lanTestUseLoopback();
    PeerRegistry::instance()->load();
    LanTransferManager::instance()->initialize();
    CollectionService *service = CollectionService::instance();
    service->initialize();
    service->setBeforeDeletesHookForTesting([] { ::kill(::getpid(), SIGKILL); });
    QObject::connect(service, &CollectionService::finished, &app, [&app] { app.exit(2); });
    const QString profileId = arguments.value(arguments.indexOf(QStringLiteral("--collection-crash-child")) + 1);
    QTimer::singleShot(0, &app, [service, profileId, &app] {
        if (!service->startScan(profileId, true))
            app.exit(3);
    });
    QTimer::singleShot(240000, &app, [&app] { app.exit(4); });
    const int code = app.exec();
    LanTransferManager::instance()->shutdown();
    return code;
}

static int collectionPeerHelper(const QStringList &arguments)
{
    if (arguments.contains(QStringLiteral("--collection-crash-child")))
        return collectionPeerCrashChild(arguments);
    return LanTestPeer::run(arguments);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestCollectionPeer, collectionPeerHelper)
#include "tst_collectionpeer.moc"
