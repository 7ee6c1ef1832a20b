#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "reservations/TransferPreferences.h"

class TestTransferPreferences : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void postActionFromStored_data();
    void postActionFromStored();
    void postActionIdsRoundTrip();
    void labels();

    void defaultPostActionDerivedOnceFromLast();
    void defaultPostActionWithNothingStored();
    void defaultPostActionStoredWins();

    void conflictForms_data();
    void conflictForms();
    void lastConflictPolicy_data();
    void lastConflictPolicy();
    void conflictWritersSaveCanonicalIds();

    void autoShow_data();
    void autoShow();

    void classifyTasks_data();
    void classifyTasks();
    void classifyReservations_data();
    void classifyReservations();

    void operationFromStored_data();
    void operationFromStored();

    void normalizePath_data();
    void normalizePath();
    void folderDistributionDefaults();
    void blankDistributionDestinationWritesNothing();
};

void TestTransferPreferences::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("transferprefs"));
    AppSettingsStore::reload();
}

void TestTransferPreferences::postActionFromStored_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<TransferPostAction>("expected");
    QTest::newRow("Exit_App") << QVariant(QStringLiteral("Exit_App")) << TransferPostAction::ExitApp;
    QTest::newRow("exitApp") << QVariant(QStringLiteral("exitApp")) << TransferPostAction::ExitApp;
    QTest::newRow("exit") << QVariant(QStringLiteral("exit")) << TransferPostAction::ExitApp;
    QTest::newRow(" CLOSE ") << QVariant(QStringLiteral(" CLOSE ")) << TransferPostAction::CloseWindow;
    QTest::newRow("close_window") << QVariant(QStringLiteral("close_window")) << TransferPostAction::CloseWindow;
    QTest::newRow("closeWindow") << QVariant(QStringLiteral("closeWindow")) << TransferPostAction::CloseWindow;
    QTest::newRow("Sleep") << QVariant(QStringLiteral("Sleep")) << TransferPostAction::Sleep;
    QTest::newRow("SHUTDOWN") << QVariant(QStringLiteral("SHUTDOWN")) << TransferPostAction::Shutdown;
    QTest::newRow("number 3") << QVariant(3) << TransferPostAction::ExitApp;
    QTest::newRow("double 2") << QVariant(2.0) << TransferPostAction::Shutdown;
    QTest::newRow("text 4") << QVariant(QStringLiteral("4")) << TransferPostAction::CloseWindow;
    QTest::newRow("bool true") << QVariant(true) << TransferPostAction::Sleep;
    QTest::newRow("bool false") << QVariant(false) << TransferPostAction::None;
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << TransferPostAction::None;
    QTest::newRow("text 5") << QVariant(QStringLiteral("5")) << TransferPostAction::None;
    QTest::newRow("number 7") << QVariant(7) << TransferPostAction::None;
    QTest::newRow("huge text number") << QVariant(QStringLiteral("4294967297")) << TransferPostAction::None;
    QTest::newRow("hibernate") << QVariant(QStringLiteral("hibernate")) << TransferPostAction::None;
    QTest::newRow("empty") << QVariant(QString()) << TransferPostAction::None;
    QTest::newRow("absent") << QVariant() << TransferPostAction::None;
}

void TestTransferPreferences::postActionFromStored()
{
    QFETCH(QVariant, stored);
    QFETCH(TransferPostAction, expected);
    QCOMPARE(transferPostActionFromStored(stored), expected);
    // The same through the store and its JSON file.
    if (stored.isValid()) {
        AppSettingsStore::setValue(QStringLiteral("transfer/lastPostAction"), stored);
        QVERIFY(AppSettingsStore::save());
        QVERIFY(AppSettingsStore::reload());
    }
    QCOMPARE(loadPersistedTransferPostAction(), expected);
}

void TestTransferPreferences::postActionIdsRoundTrip()
{
    const QList<QPair<TransferPostAction, QString>> rows = {
        {TransferPostAction::None, QStringLiteral("none")},
        {TransferPostAction::Sleep, QStringLiteral("sleep")},
        {TransferPostAction::Shutdown, QStringLiteral("shutdown")},
        {TransferPostAction::ExitApp, QStringLiteral("exitApp")},
        {TransferPostAction::CloseWindow, QStringLiteral("closeWindow")},
    };
    for (const auto &row : rows) {
        persistTransferPostAction(row.first);
        QVERIFY(AppSettingsStore::reload());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/lastPostAction")).toString(), row.second);
        QCOMPARE(loadPersistedTransferPostAction(), row.first);
    }
    QCOMPARE(transferPostActionId(static_cast<TransferPostAction>(9)), QStringLiteral("none"));
}

void TestTransferPreferences::labels()
{
    QCOMPARE(transferPostActionLabel(TransferPostAction::ExitApp), QStringLiteral("Pelmoraを終了"));
    QCOMPARE(transferPostActionLabel(static_cast<TransferPostAction>(9)), QStringLiteral("何もしない"));
    QCOMPARE(transferOperationLabel(TransferOperation::Move), QStringLiteral("切り取り"));
    QCOMPARE(transferOperationLabel(static_cast<TransferOperation>(5)), QStringLiteral("コピー"));
    QCOMPARE(transferOperationId(static_cast<TransferOperation>(5)), QStringLiteral("copy"));
    QCOMPARE(transferConflictPolicyId(static_cast<TransferConflictPolicy>(7)), QStringLiteral("skip"));
}

void TestTransferPreferences::defaultPostActionDerivedOnceFromLast()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/lastPostAction"), QStringLiteral("shutdown"));
    QCOMPARE(loadDefaultTransferPostAction(), TransferPostAction::Shutdown);
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/defaultPostAction")).toString(), QStringLiteral("shutdown"));
    persistTransferPostAction(TransferPostAction::Sleep);
    QCOMPARE(loadDefaultTransferPostAction(), TransferPostAction::Shutdown);
}

void TestTransferPreferences::defaultPostActionWithNothingStored()
{
    QCOMPARE(loadDefaultTransferPostAction(), TransferPostAction::None);
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/defaultPostAction")).toString(), QStringLiteral("none"));
}

void TestTransferPreferences::defaultPostActionStoredWins()
{
    AppSettingsStore::setValue(QStringLiteral("transfer/lastPostAction"), QStringLiteral("sleep"));
    persistDefaultTransferPostAction(TransferPostAction::ExitApp);
    QCOMPARE(loadDefaultTransferPostAction(), TransferPostAction::ExitApp);
    // A blank default counts as absent and is derived again.
    AppSettingsStore::setValue(QStringLiteral("transfer/defaultPostAction"), QStringLiteral("   "));
    QCOMPARE(loadDefaultTransferPostAction(), TransferPostAction::Sleep);
}

void TestTransferPreferences::conflictForms_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<TransferConflictPolicy>("expected");
    QTest::newRow(" Auto-Rename ") << QVariant(QStringLiteral(" Auto-Rename ")) << TransferConflictPolicy::AutoRename;
    QTest::newRow("autoRename") << QVariant(QStringLiteral("autoRename")) << TransferConflictPolicy::AutoRename;
    QTest::newRow("auto_rename") << QVariant(QStringLiteral("auto_rename")) << TransferConflictPolicy::AutoRename;
    QTest::newRow("rename") << QVariant(QStringLiteral("rename")) << TransferConflictPolicy::AutoRename;
    QTest::newRow("OVERWRITE") << QVariant(QStringLiteral("OVERWRITE")) << TransferConflictPolicy::Overwrite;
    QTest::newRow("skip") << QVariant(QStringLiteral("skip")) << TransferConflictPolicy::Skip;
    QTest::newRow("number 2 is skip") << QVariant(2) << TransferConflictPolicy::Skip;
    QTest::newRow("bogus") << QVariant(QStringLiteral("bogus")) << TransferConflictPolicy::Skip;
}

void TestTransferPreferences::conflictForms()
{
    QFETCH(QVariant, stored);
    QFETCH(TransferConflictPolicy, expected);
    AppSettingsStore::setValue(QStringLiteral("transfer/defaultConflictPolicy"), stored);
    QCOMPARE(loadDefaultTransferConflictPolicy(), expected);
}

void TestTransferPreferences::lastConflictPolicy_data()
{
    QTest::addColumn<QVariant>("last"); // invalid: absent
    QTest::addColumn<TransferConflictPolicy>("expected");
    QTest::newRow("bogus reads as skip, not the default") << QVariant(QStringLiteral("bogus")) << TransferConflictPolicy::Skip;
    QTest::newRow("absent reads the default") << QVariant() << TransferConflictPolicy::Overwrite;
    QTest::newRow("blank reads the default") << QVariant(QStringLiteral("  ")) << TransferConflictPolicy::Overwrite;
    QTest::newRow("rename") << QVariant(QStringLiteral("rename")) << TransferConflictPolicy::AutoRename;
}

void TestTransferPreferences::lastConflictPolicy()
{
    QFETCH(QVariant, last);
    QFETCH(TransferConflictPolicy, expected);
    persistDefaultTransferConflictPolicy(TransferConflictPolicy::Overwrite);
    if (last.isValid())
        AppSettingsStore::setValue(QStringLiteral("transfer/lastConflictPolicy"), last);
    QCOMPARE(loadLastOrDefaultTransferConflictPolicy(), expected);
}

void TestTransferPreferences::conflictWritersSaveCanonicalIds()
{
    QCOMPARE(loadDefaultTransferConflictPolicy(), TransferConflictPolicy::Skip);
    persistLastTransferConflictPolicy(TransferConflictPolicy::AutoRename);
    persistDefaultTransferConflictPolicy(TransferConflictPolicy::Overwrite);
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/lastConflictPolicy")).toString(), QStringLiteral("autoRename"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("transfer/defaultConflictPolicy")).toString(), QStringLiteral("overwrite"));
}

void TestTransferPreferences::autoShow_data()
{
    QTest::addColumn<ProgressAutoShowKind>("kind");
    QTest::addColumn<QString>("key");
    QTest::newRow("lan") << ProgressAutoShowKind::Lan << QStringLiteral("transfer/autoShowProgressLan");
    QTest::newRow("sort") << ProgressAutoShowKind::Sort << QStringLiteral("transfer/autoShowProgressSort");
    QTest::newRow("same-volume move") << ProgressAutoShowKind::SameVolumeMove << QStringLiteral("transfer/autoShowProgressSameVolumeMove");
    QTest::newRow("same-volume copy") << ProgressAutoShowKind::SameVolumeCopy << QStringLiteral("transfer/autoShowProgressSameVolumeCopy");
    QTest::newRow("cross-volume") << ProgressAutoShowKind::CrossVolume << QStringLiteral("transfer/autoShowProgressCrossVolume");
}

void TestTransferPreferences::autoShow()
{
    QFETCH(ProgressAutoShowKind, kind);
    QFETCH(QString, key);
    QVERIFY(progressWindowAutoShowEnabled(kind));
    AppSettingsStore::setValue(key, false);
    QVERIFY(!progressWindowAutoShowEnabled(kind));
    AppSettingsStore::setValue(key, QStringLiteral("true"));
    QVERIFY(progressWindowAutoShowEnabled(kind));
    // Mixed always shows, whatever every key holds.
    const QList<ProgressAutoShowKind> all = {ProgressAutoShowKind::Lan, ProgressAutoShowKind::Sort, ProgressAutoShowKind::SameVolumeMove,
                                             ProgressAutoShowKind::SameVolumeCopy, ProgressAutoShowKind::CrossVolume};
    for (ProgressAutoShowKind k : all)
        AppSettingsStore::setValue(progressAutoShowSettingsKey(k), false);
    QVERIFY(progressWindowAutoShowEnabled(ProgressAutoShowKind::Mixed));
    QVERIFY(progressWindowAutoShowEnabled(static_cast<ProgressAutoShowKind>(42)));
}

// Each task is written "<op>:<where>", where is "same" (both paths in one
// temporary folder), "cross" (destination on the /proc mount) or "unknown"
// (no source path, so no volume can be found); "sorted" gives the task a rule name.
void TestTransferPreferences::classifyTasks_data()
{
    QTest::addColumn<QStringList>("tasks");
    QTest::addColumn<ProgressAutoShowKind>("expected");
    const auto list = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    QTest::newRow("empty") << QStringList() << ProgressAutoShowKind::Mixed;
    QTest::newRow("same-volume moves") << list("Move:same move:same") << ProgressAutoShowKind::SameVolumeMove;
    QTest::newRow("same-volume copies") << list("Copy:same Copy:same") << ProgressAutoShowKind::SameVolumeCopy;
    QTest::newRow("two moves and a copy") << list("Move:same Move:same Copy:same") << ProgressAutoShowKind::Mixed;
    QTest::newRow("plus an undetermined task") << list("Move:same Move:same Copy:same Copy:unknown") << ProgressAutoShowKind::Mixed;
    QTest::newRow("moves and one cross-volume copy") << list("Move:same Move:same Copy:cross") << ProgressAutoShowKind::CrossVolume;
    QTest::newRow("undetermined wins over cross") << list("Copy:cross Move:unknown") << ProgressAutoShowKind::Mixed;
    QTest::newRow("a blank rule name is no sort") << list("Copy:blankrule Copy:same") << ProgressAutoShowKind::SameVolumeCopy;
    QTest::newRow("a rule name means sort") << list("Copy:cross Move:sorted") << ProgressAutoShowKind::Sort;
}

void TestTransferPreferences::classifyTasks()
{
    QFETCH(QStringList, tasks);
    QFETCH(ProgressAutoShowKind, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TransferTask> list;
    for (const QString &spec : tasks) {
        const QString op = spec.section(QLatin1Char(':'), 0, 0);
        const QString where = spec.section(QLatin1Char(':'), 1, 1);
        TransferTask task;
        task.operationType = op;
        task.sourcePath = where == QLatin1String("unknown") ? QString() : dir.filePath(QStringLiteral("src/a.ts"));
        task.destinationPath = where == QLatin1String("cross") ? QStringLiteral("/proc/self/a.ts") : dir.filePath(QStringLiteral("dst/a.ts"));
        if (where == QLatin1String("sorted"))
            task.ruleName = QStringLiteral("Drama");
        if (where == QLatin1String("blankrule"))
            task.ruleName = QStringLiteral("   ");
        list.append(task);
    }
    QCOMPARE(classifyTaskProgressAutoShow(list), expected);
}

void TestTransferPreferences::classifyReservations_data()
{
    // Each word: <copy|move>:<same|cross|unknown|lan|rules|sortkind>
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<ProgressAutoShowKind>("expected");
    const auto list = [](const char *text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); };
    QTest::newRow("empty") << QStringList() << ProgressAutoShowKind::Mixed;
    QTest::newRow("LAN item and local item with rules") << list("copy:lan copy:rules") << ProgressAutoShowKind::Sort;
    QTest::newRow("distribution kind is sort") << list("move:same copy:sortkind") << ProgressAutoShowKind::Sort;
    QTest::newRow("LAN wins over volumes") << list("copy:cross move:lan") << ProgressAutoShowKind::Lan;
    QTest::newRow("same-volume moves") << list("move:same move:same") << ProgressAutoShowKind::SameVolumeMove;
    QTest::newRow("same-volume copies") << list("copy:same") << ProgressAutoShowKind::SameVolumeCopy;
    QTest::newRow("move and copy") << list("move:same copy:same") << ProgressAutoShowKind::Mixed;
    QTest::newRow("cross volume") << list("move:same copy:cross") << ProgressAutoShowKind::CrossVolume;
    QTest::newRow("no source path is undetermined") << list("copy:cross move:unknown") << ProgressAutoShowKind::Mixed;
}

void TestTransferPreferences::classifyReservations()
{
    QFETCH(QStringList, items);
    QFETCH(ProgressAutoShowKind, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<TransferReservationItem> list;
    for (const QString &spec : items) {
        const QString op = spec.section(QLatin1Char(':'), 0, 0);
        const QString where = spec.section(QLatin1Char(':'), 1, 1);
        TransferReservationItem item;
        item.operation = op == QLatin1String("move") ? TransferOperation::Move : TransferOperation::Copy;
        if (where != QLatin1String("unknown"))
            item.sourcePaths = {dir.filePath(QStringLiteral("src/a.ts")), QStringLiteral("/proc/self/b.ts")};
        item.destinationDir = where == QLatin1String("cross") ? QStringLiteral("/proc/self") : dir.filePath(QStringLiteral("dst"));
        if (where == QLatin1String("lan")) {
            item.sourceEndpointIds = {QStringLiteral("local:") + dir.filePath(QStringLiteral("src/a.ts"))};
            item.destinationEndpointId = QStringLiteral("lan:dev:share:/x");
        }
        item.applySortRules = where == QLatin1String("rules");
        if (where == QLatin1String("sortkind"))
            item.kind = ReservationKind::SortDistribution;
        list.append(item);
    }
    QCOMPARE(classifyReservationProgressAutoShow(list), expected);
}

void TestTransferPreferences::operationFromStored_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<TransferOperation>("expected");
    QTest::newRow("Cut") << QVariant(QStringLiteral("Cut")) << TransferOperation::Move;
    QTest::newRow(" MOVE ") << QVariant(QStringLiteral(" MOVE ")) << TransferOperation::Move;
    QTest::newRow("number 1") << QVariant(1) << TransferOperation::Copy;
    QTest::newRow("copy") << QVariant(QStringLiteral("copy")) << TransferOperation::Copy;
    QTest::newRow("absent") << QVariant() << TransferOperation::Copy;
}

void TestTransferPreferences::operationFromStored()
{
    QFETCH(QVariant, stored);
    QFETCH(TransferOperation, expected);
    QCOMPARE(transferOperationFromStored(stored), expected);
    if (stored.isValid())
        AppSettingsStore::setValue(QStringLiteral("sort/lastFolderDistributionOperation"), stored);
    QCOMPARE(loadLastFolderDistributionOperation(), expected);
}

void TestTransferPreferences::normalizePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks") << QStringLiteral("   ") << QString();
    QTest::newRow("trimmed, trailing slash") << QStringLiteral("  /media/rec/TV/ ") << QStringLiteral("/media/rec/TV");
    QTest::newRow("repeated separators and dots") << QStringLiteral("/media//rec/./a/../TV") << QStringLiteral("/media/rec/TV");
    QTest::newRow("root keeps its slash") << QStringLiteral("/") << QStringLiteral("/");
    QTest::newRow("network double slash kept") << QStringLiteral("//server/share/dir/") << QStringLiteral("//server/share/dir");
    QTest::newRow("backslash is a name character") << QStringLiteral("/tmp/a\\b") << QStringLiteral("/tmp/a\\b");
}

void TestTransferPreferences::normalizePath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(normalizeStoredFilesystemPath(path), expected);
}

void TestTransferPreferences::folderDistributionDefaults()
{
    QCOMPARE(loadLastFolderDistributionDestination(), QString());
    persistFolderDistributionDefaults(QStringLiteral(" /media/rec//TV/ "), TransferOperation::Move);
    QVERIFY(AppSettingsStore::reload());
    QCOMPARE(AppSettingsStore::value(QStringLiteral("sort/lastFolderDistributionDestination")).toString(), QStringLiteral("/media/rec/TV"));
    QCOMPARE(AppSettingsStore::value(QStringLiteral("sort/lastFolderDistributionOperation")).toString(), QStringLiteral("move"));
    QCOMPARE(loadLastFolderDistributionOperation(), TransferOperation::Move);
    AppSettingsStore::setValue(QStringLiteral("sort/lastFolderDistributionDestination"), QStringLiteral("/a/b/../c/"));
    QCOMPARE(loadLastFolderDistributionDestination(), QStringLiteral("/a/c"));
}

void TestTransferPreferences::blankDistributionDestinationWritesNothing()
{
    persistFolderDistributionDefaults(QStringLiteral("/keep/me"), TransferOperation::Copy);
    persistFolderDistributionDefaults(QStringLiteral("  "), TransferOperation::Move);
    QCOMPARE(loadLastFolderDistributionDestination(), QStringLiteral("/keep/me"));
    QCOMPARE(loadLastFolderDistributionOperation(), TransferOperation::Copy);
}

PELMORA_TEST_MAIN(TestTransferPreferences)
#include "tst_transferpreferences.moc"
