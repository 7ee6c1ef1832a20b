// What the editor stores is what the planner does: each unmatched-file card,
// saved from the window and planned over a real folder, does what its label
// says; names typed as ".." or "../x" never lead outside the destination; the
// folder the editor shows when it says 「保存済み」 is the folder the planner
// files into, in both forms of the file-name part.
#include "TestSupport.h"

#include "RuleEditorTestHelpers.h"

#include "distribution/DistributionPlanInput.h"
#include "distribution/DistributionPlanResult.h"
#include "distribution/SortDistributionEngine.h"
#include "ruleeditor/FileNameConditionEditor.h"
#include "ruleeditor/SortPatternEditor.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>

class TestRuleEditorPlanning : public QObject
{
    Q_OBJECT

private slots:
    void unmatchedCards_data();
    void unmatchedCards();
    void dotDotNamesStayInside();
    void newsFolder_data();
    void newsFolder();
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

// The set "s1" named `name` holding the one pattern.
SortRuleSet oneSet(const QString &name, const SortRuleSetCondition &pattern)
{
    SortRuleSet set;
    set.id = QStringLiteral("s1");
    set.name = name;
    set.conditions = {pattern};
    return set;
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
    SortRuleSet set = oneSet(QStringLiteral("Set"), keywordPattern(QStringLiteral("p1"), QStringLiteral("News"), QStringLiteral("News")));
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
    SortRuleSetCondition pattern = keywordPattern(QStringLiteral("p1"), QStringLiteral(".."), QStringLiteral("news"));
    pattern.fileNameCondition.subfolderMode = SubfolderMode::Fixed;
    pattern.fileNameCondition.subFolders = {QStringLiteral("../x")};
    pattern.fileNameCondition.syncSubfolderModeFlags();
    SortRuleSet set = oneSet(QStringLiteral("Escape"), pattern);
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

void TestRuleEditorPlanning::newsFolder_data()
{
    QTest::addColumn<bool>("fixedForm");
    QTest::newRow("keyword form") << false;
    QTest::newRow("fixed-folder form") << true;
}

// A pattern 「ニュース」 whose user wants the recordings in "News".
void TestRuleEditorPlanning::newsFolder()
{
    QFETCH(bool, fixedForm);
    PelmoraTest::useFreshDataRoot(QStringLiteral("ruleeditor-planning-news-") + QString::fromLatin1(fixedForm ? "fixed" : "keyword"));
    {
        SortRuleRepository seed;
        seed.load();
        SortRuleSetCondition pattern = keywordPattern(QStringLiteral("p1"), QStringLiteral("ニュース"), QStringLiteral("ニュース"));
        pattern.fileNameCondition.searchSameAsPattern = true;
        SortRuleSet set = oneSet(QStringLiteral("録画"), pattern);
        QVERIFY(seed.upsert(set));
    }
    SortRuleRepository repository;
    repository.load();

    QString shownFolder;
    {
        SortRuleSettingsDialog dialog(&repository, nullptr, QStringLiteral("s1"), QStringLiteral("p1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        FileNameConditionEditor *editor = dialog.patternEditor()->fileNameEditor();
        QLineEdit *output = nullptr;
        QLineEdit *fixedFolder = nullptr;
        QLineEdit *patternName = nullptr;
        for (QLineEdit *field : dialog.patternEditor()->findChildren<QLineEdit *>()) {
            if (field->isReadOnly())
                output = field;
            else if (field->placeholderText() == QStringLiteral("例: アニメ (必須)"))
                fixedFolder = field;
            else if (field->placeholderText() == QStringLiteral("パターン名を入力 (例: あかね噺)"))
                patternName = field;
        }
        QVERIFY(output && fixedFolder && patternName);
        if (!fixedForm) {
            // The keyword form files into the keyword's own folder: no other
            // output folder is offered, and typing at it changes nothing.
            for (QCheckBox *box : editor->findChildren<QCheckBox *>())
                QVERIFY(box->text() != QStringLiteral("出力フォルダ名を変更"));
            QVERIFY(!output->isEnabled() && output->isReadOnly());
            QTest::keyClicks(output, QStringLiteral("News"));
            QCOMPARE(output->text(), QStringLiteral("ニュース"));
        } else {
            for (QRadioButton *radio : editor->findChildren<QRadioButton *>()) {
                if (radio->text() == QStringLiteral("指定した固定フォルダへ入れる"))
                    radio->click();
            }
            auto *matchTexts = editor->findChild<QPlainTextEdit *>();
            matchTexts->setFocus();
            typeText(matchTexts, QStringLiteral("ニュース"));
            fixedFolder->setFocus();
            fixedFolder->selectAll();
            typeText(fixedFolder, QStringLiteral("News"));
            // The folder is the pattern's name: the pattern is renamed.
            QCOMPARE(patternName->text(), QStringLiteral("News"));
        }
        QVERIFY(dialog.saveCurrentSetToRepository());
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("● 保存済み"));
        shownFolder = fixedForm ? fixedFolder->text() : output->text();
        QCOMPARE(shownFolder, fixedForm ? QStringLiteral("News") : QStringLiteral("ニュース"));
        QCOMPARE(patternName->text(), shownFolder);
    }

    SortRuleRepository onDisk;
    onDisk.load();
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("src"));
    const QString root = dir.filePath(QStringLiteral("dst"));
    QVERIFY(QDir().mkpath(src));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(PelmoraTest::writeFile(src + QStringLiteral("/ニュース7_20261201.ts"), "a"));
    const DistributionPlanResult result = planOver(onDisk.ruleSets(), src, root);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(destinationsBelow(result, root), QStringList{shownFolder + QStringLiteral("/ニュース7_20261201.ts")});
}

PELMORA_TEST_MAIN(TestRuleEditorPlanning)
#include "tst_ruleeditorplanning.moc"
