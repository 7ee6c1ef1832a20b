// A pattern's own unmatched choice for files that have its keyword but none
// of its fixed subfolders: "leave it where it is" keeps the file out of the
// plan, "send to the folder" files it under the pattern's named folder.
#include "TestSupport.h"

#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "sortrules/SortRuleSet.h"

class TestPatternUnmatchedLeave : public QObject
{
    Q_OBJECT

private slots:
    void planOverRealFolder_data();
    void planOverRealFolder();
};

namespace {

SortRuleSet setWithPattern(bool useOwnSetting, UnmatchedFileAction action, const QString &folder)
{
    SortRuleSetCondition pattern;
    pattern.id = QStringLiteral("p1");
    pattern.parentFolderName = QStringLiteral("Show");
    pattern.fileNameCondition.firstCandidate = QStringLiteral("show");
    pattern.fileNameCondition.searchSameAsPattern = false;
    pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    pattern.fileNameCondition.subFolders = {QStringLiteral("S1")};
    pattern.fileNameCondition.syncSubfolderModeFlags();
    pattern.useParentUnmatchedFolder = useOwnSetting;
    pattern.parentUnmatchedAction = action;
    pattern.parentUnmatchedSubfolder = folder;
    SortRuleSet set;
    set.id = QStringLiteral("s1");
    set.name = QStringLiteral("Set");
    set.conditions = {pattern};
    set.useGlobalUnmatchedFolder = false;  // files no pattern claims stay out
    return set;
}

} // namespace

void TestPatternUnmatchedLeave::planOverRealFolder_data()
{
    QTest::addColumn<bool>("useOwnSetting");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");  // destinations below the root, sorted

    const QString inS1 = QStringLiteral("Show/S1/show S1 ep1.ts");
    QTest::newRow("leave-in-place") << true << int(UnmatchedFileAction::Exclude) << QStringLiteral("Other")
                                    << QStringList{inS1};
    QTest::newRow("send-to-named-folder")
        << true << int(UnmatchedFileAction::SendToDefaultFolder) << QStringLiteral("Other")
        << QStringList{QStringLiteral("Show/Other/show ep2.ts"), inS1};
    QTest::newRow("own-setting-off-ignores-leave")
        << false << int(UnmatchedFileAction::Exclude) << QString()
        << QStringList{inS1, QStringLiteral("Show/該当なし/show ep2.ts")};
}

void TestPatternUnmatchedLeave::planOverRealFolder()
{
    QFETCH(bool, useOwnSetting);
    QFETCH(int, action);
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString root = dir.filePath(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/show S1 ep1.ts"), "a"));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/show ep2.ts"), "b"));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/unrelated.ts"), "c"));

    DistributionPlanInput input;
    input.sources = {src};
    input.destinationRoot = root;
    input.ruleSets = {setWithPattern(useOwnSetting, UnmatchedFileAction(action), folder)};
    input.options.skipUnmatched = true;  // files no pattern claims stay out
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));

    QStringList destinations;
    for (const TransferTask &task : result.tasks)
        destinations << task.destinationPath.mid(root.size() + 1);
    destinations.sort();
    QCOMPARE(destinations, expected);
    // Nothing of the plan touches the source files.
    QVERIFY(QFileInfo::exists(src + QStringLiteral("/show ep2.ts")));
}

PELMORA_TEST_MAIN(TestPatternUnmatchedLeave)
#include "tst_patternunmatchedleave.moc"
