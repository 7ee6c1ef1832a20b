// What the editor stores is what the planner does: each unmatched-file card,
// saved from the window and planned over a real folder, does what its label
// says; names typed as ".." or "../x" never lead outside the destination.
#include "TestSupport.h"

#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

class TestRuleEditorPlanning : public QObject
{
    Q_OBJECT

private slots:
    void unmatchedCards_data();
    void unmatchedCards();
    void dotDotNamesStayInside();
};

namespace {

SortRuleSetCondition keywordPattern(const QString &id, const QString &name, const QString &keyword)
{
    SortRuleSetCondition pattern;
    pattern.id = id;
    pattern.parentFolderName = name;
    pattern.fileNameCondition.firstCandidate = keyword;
    pattern.fileNameCondition.searchSameAsPattern = false;
    return pattern;
}

DistributionPlanResult planOver(const QList<SortRuleSet> &sets, const QString &src, const QString &root)
{
    DistributionPlanInput input;
    input.sources = {src};
    input.destinationRoot = root;
    input.ruleSets = sets;
    input.options.unmatchedFromRuleSets = true;
    return SortDistributionEngine::plan(input);
}

QStringList destinationsBelow(const DistributionPlanResult &result, const QString &root)
{
    QStringList out;
    for (const TransferTask &task : result.tasks)
        out << task.destinationPath.mid(root.size() + 1);
    out.sort();
    return out;
}

} // namespace

void TestRuleEditorPlanning::unmatchedCards_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("planOk");
    QTest::addColumn<QStringList>("expected");
    const QString news = QStringLiteral("News/News 1.ts");
    QTest::newRow("leave") << QStringLiteral("leave") << true << QStringList{news};
    QTest::newRow("root") << QStringLiteral("root") << true << QStringList{news, QStringLiteral("other.ts")};
    QTest::newRow("folder") << QStringLiteral("folder") << true
                            << QStringList{news, QStringLiteral("_rest/other.ts")};
    QTest::newRow("abort") << QStringLiteral("abort") << false << QStringList{};
}

void TestRuleEditorPlanning::unmatchedCards()
{
    QFETCH(QString, card);
    QFETCH(bool, planOk);
    QFETCH(QStringList, expected);

    PelmoraTest::useFreshDataRoot(QStringLiteral("ruleeditor-planning-") + card);
    SortRuleRepository repository;
    repository.load();
    SortRuleSet set;
    set.id = QStringLiteral("s1");
    set.name = QStringLiteral("Set");
    set.conditions = {keywordPattern(QStringLiteral("p1"), QStringLiteral("News"), QStringLiteral("News"))};
    QVERIFY(repository.upsert(set));

    {
        SortRuleSettingsDialog dialog(&repository, nullptr, QStringLiteral("s1"), QString());
        dialog.show();
        UnmatchedActionEditor *editor = dialog.unmatchedEditor();
        if (card == QLatin1String("leave"))
            editor->leaveButton()->click();
        else if (card == QLatin1String("root"))
            editor->rootButton()->click();
        else if (card == QLatin1String("abort"))
            editor->abortButton()->click();
        else {
            editor->folderButton()->click();
            editor->folderEdit()->setText(QStringLiteral("_rest"));
        }
        QVERIFY(dialog.saveCurrentSetToRepository());
    }

    SortRuleRepository onDisk;
    onDisk.load();
    QCOMPARE(onDisk.ruleSets().size(), 1);

    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString root = dir.filePath(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/News 1.ts"), "a"));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/other.ts"), "b"));

    const DistributionPlanResult result = planOver(onDisk.ruleSets(), src, root);
    QCOMPARE(result.ok, planOk);
    if (planOk)
        QCOMPARE(destinationsBelow(result, root), expected);
}

void TestRuleEditorPlanning::dotDotNamesStayInside()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("ruleeditor-planning-dotdot"));
    SortRuleRepository repository;
    repository.load();
    SortRuleSet set;
    set.id = QStringLiteral("s1");
    set.name = QStringLiteral("Escape");
    SortRuleSetCondition pattern = keywordPattern(QStringLiteral("p1"), QStringLiteral(".."), QStringLiteral("news"));
    pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    pattern.fileNameCondition.subFolders = {QStringLiteral("../x")};
    pattern.fileNameCondition.syncSubfolderModeFlags();
    set.conditions = {pattern};
    set.defaultUnmatchedSubfolder = QStringLiteral("../..");
    QVERIFY(repository.upsert(set));

    // Exported and imported again into another rule file.
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("escape.json"));
    QVERIFY(SortRuleFileCodec::writeToFile(exported, repository.ruleSets(), repository.extensionHistory()));
    PelmoraTest::useFreshDataRoot(QStringLiteral("ruleeditor-planning-dotdot-imported"));
    SortRuleRepository imported;
    imported.load();
    QString error;
    QVERIFY2(imported.importSetsFromFile(exported, &error), qPrintable(error));

    const QString src = dir.filePath(QStringLiteral("src"));
    const QString root = dir.filePath(QStringLiteral("dst/inner"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/news x 1.ts"), "a"));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/news 2.ts"), "b"));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/other.ts"), "c"));

    for (const QList<SortRuleSet> &sets : {repository.ruleSets(), imported.ruleSets()}) {
        const DistributionPlanResult result = planOver(sets, src, root);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(result.tasks.size(), 3);
        for (const TransferTask &task : result.tasks) {
            const QString cleaned = QDir::cleanPath(task.destinationPath);
            QVERIFY2(cleaned.startsWith(root + QLatin1Char('/')), qPrintable(task.destinationPath));
            QVERIFY2(!task.destinationPath.contains(QStringLiteral("/../")), qPrintable(task.destinationPath));
        }
        for (const QString &folder : result.targetFolders)
            QVERIFY2(QDir::cleanPath(folder).startsWith(root), qPrintable(folder));
    }
}

PELMORA_TEST_MAIN(TestRuleEditorPlanning)
#include "tst_ruleeditorplanning.moc"
