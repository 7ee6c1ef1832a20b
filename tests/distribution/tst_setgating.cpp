#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SubfolderDictionaryStore.h"

using namespace DistributionTest;

namespace {

ScannedFileEntry entryFor(const QString &fileName, const QDateTime &modified = QDateTime(),
                          const QDateTime &created = QDateTime())
{
    ScannedFileEntry entry;
    entry.fileName = fileName;
    entry.extension = ScannedFileEntry::extensionOf(fileName);
    entry.modifiedTime = modified;
    entry.createdTime = created;
    return entry;
}

} // namespace

class TestSetGating : public QObject
{
    Q_OBJECT
private slots:
    void extensions_data();
    void extensions();
    void extensionGroup();
    void keywordOrExtensionPatterns_data();
    void keywordOrExtensionPatterns();
    void keywordPieces_data();
    void keywordPieces();
    void dates_data();
    void dates();
    void missingTimesFallBack();
    void setWithoutPatterns();
    void gateDecidesWhichSetPlans();
    void gateUsesSnapshotDictionaries();
};

void TestSetGating::extensions_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("matched");
    QTest::newRow("upper-case file, bare entry") << "a.TS" << "ts" << true;
    QTest::newRow("last dot decides") << "archive.tar.gz" << ".gz" << true;
    QTest::newRow("not the earlier dot") << "archive.tar.gz" << ".tar" << false;
    QTest::newRow("dot file has none") << ".profile" << ".profile" << false;
    QTest::newRow("no extension matches empty entry") << "README" << "" << true;
    QTest::newRow("dot file matches empty entry") << ".profile" << "" << true;
}

void TestSetGating::extensions()
{
    QFETCH(QString, fileName);
    QFETCH(QString, entry);
    const SortRuleSet set = ruleSet(QStringLiteral("S"), {extensionPattern({entry})});
    // An empty entry alone still counts as an extension part here.
    const SortRuleEvaluationContext context = SortRuleEvaluator::buildContext(set, entryFor(fileName));
    QTEST(context.extensionMatched, "matched");
    QTEST(context.patternMatched, "matched");
}

void TestSetGating::extensionGroup()
{
    SortRuleSetCondition pattern;
    pattern.fileNameTabEnabled = false;
    pattern.extensionTabEnabled = true;
    pattern.extensionMode = ExtensionSortMode::PerGroup;
    pattern.extensionGroupName = QStringLiteral("Video:HD");
    pattern.extensionGroupExtensions = {QStringLiteral("TS"), QStringLiteral(".m2ts")};
    const SortRuleSet set = ruleSet(QStringLiteral("S"), {pattern});
    SortRuleEvaluationContext context = SortRuleEvaluator::buildContext(set, entryFor(QStringLiteral("x.m2ts")));
    QVERIFY(context.extensionMatched);
    QCOMPARE(context.extensionGroupName, QStringLiteral("Video_HD"));
    context = SortRuleEvaluator::buildContext(set, entryFor(QStringLiteral("x.mp4")));
    QVERIFY(!context.extensionMatched);
}

void TestSetGating::keywordOrExtensionPatterns_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("open");
    QTest::newRow("keyword pattern matches whole") << "abc.mp4" << true;
    QTest::newRow("extension pattern matches") << "xyz.ts" << true;
    QTest::newRow("neither") << "xyz.mp4" << false;
}

void TestSetGating::keywordOrExtensionPatterns()
{
    QFETCH(QString, fileName);
    const SortRuleSet set =
        ruleSet(QStringLiteral("S"), {keywordPattern(QStringLiteral("abc")), extensionPattern({QStringLiteral("ts")})});
    QVERIFY(set.hasExtensionConditions());
    const SortRuleEvaluationContext context = SortRuleEvaluator::buildContext(set, entryFor(fileName));
    QTEST(context.extensionMatched, "open");
}

void TestSetGating::keywordPieces_data()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("matched");
    QTest::newRow("second piece, any case") << "abc, def" << "x_DEF.ts" << true;
    QTest::newRow("no piece") << "abc, def" << "x_ghi.ts" << false;
    QTest::newRow("comma only") << "," << "x,y.ts" << false;
    QTest::newRow("comma with blanks") << " , " << "x , y.ts" << false;
}

void TestSetGating::keywordPieces()
{
    QFETCH(QString, candidate);
    QFETCH(QString, fileName);
    SortRuleSetCondition pattern = extensionPattern({QStringLiteral("ts")});
    pattern.fileNameTabEnabled = true;
    pattern.fileNameCondition.firstCandidate = candidate;
    const SortRuleEvaluationContext context =
        SortRuleEvaluator::buildContext(ruleSet(QStringLiteral("S"), {pattern}), entryFor(fileName));
    QTEST(context.patternMatched, "matched");
}

void TestSetGating::dates_data()
{
    QTest::addColumn<int>("compare");
    QTest::addColumn<QTime>("conditionTime");
    QTest::addColumn<QDate>("dateEnd");
    QTest::addColumn<QDateTime>("fileTime");
    QTest::addColumn<bool>("matched");

    const QDate d(2024, 5, 10);
    const int after = int(DateCompareType::After);
    QTest::newRow("after: same day, no time") << after << QTime() << QDate() << QDateTime(d, QTime(0, 0)) << true;
    QTest::newRow("after: before the time") << after << QTime(12, 0) << QDate() << QDateTime(d, QTime(11, 59, 59))
                                            << false;
    QTest::newRow("after: at the time") << after << QTime(12, 0) << QDate() << QDateTime(d, QTime(12, 0)) << true;
    QTest::newRow("after: next day") << after << QTime(23, 0) << QDate() << QDateTime(d.addDays(1), QTime(1, 0))
                                     << true;
    QTest::newRow("after: day before") << after << QTime() << QDate() << QDateTime(d.addDays(-1), QTime(23, 0))
                                       << false;
    QTest::newRow("before: same day") << int(DateCompareType::Before) << QTime() << QDate()
                                      << QDateTime(d, QTime(0, 0)) << false;
    QTest::newRow("before: day before") << int(DateCompareType::Before) << QTime() << QDate()
                                        << QDateTime(d.addDays(-1), QTime(0, 0)) << true;
    QTest::newRow("between: one day") << int(DateCompareType::Between) << QTime() << d
                                      << QDateTime(d, QTime(23, 59)) << true;
    QTest::newRow("between: no end") << int(DateCompareType::Between) << QTime() << QDate()
                                     << QDateTime(d, QTime(12, 0)) << false;
    QTest::newRow("same day") << int(DateCompareType::SameDay) << QTime() << QDate() << QDateTime(d, QTime(5, 0))
                              << true;
    QTest::newRow("same month") << int(DateCompareType::SameMonth) << QTime() << QDate()
                                << QDateTime(QDate(2024, 5, 31), QTime(5, 0)) << true;
    QTest::newRow("other month") << int(DateCompareType::SameMonth) << QTime() << QDate()
                                 << QDateTime(QDate(2023, 5, 10), QTime(5, 0)) << false;
    QTest::newRow("same year") << int(DateCompareType::SameYear) << QTime() << QDate()
                               << QDateTime(QDate(2024, 12, 31), QTime(5, 0)) << true;
}

void TestSetGating::dates()
{
    QFETCH(int, compare);
    QFETCH(QTime, conditionTime);
    QFETCH(QDate, dateEnd);
    QFETCH(QDateTime, fileTime);
    const SortRuleSetCondition pattern = withDate(keywordPattern(QStringLiteral("rec")),
                                                  DateCompareType(compare), QDate(2024, 5, 10), conditionTime, dateEnd);
    const SortRuleEvaluationContext context =
        SortRuleEvaluator::buildContext(ruleSet(QStringLiteral("S"), {pattern}), entryFor(QStringLiteral("rec.ts"), fileTime));
    QTEST(context.dateMatched, "matched");
}

void TestSetGating::missingTimesFallBack()
{
    const QDate d(2024, 5, 10);
    // No time at all and no file on disk: only "Before" matches.
    for (DateCompareType type : {DateCompareType::After, DateCompareType::SameDay, DateCompareType::SameYear,
                                 DateCompareType::Before}) {
        SortRuleSetCondition pattern = withDate(keywordPattern(QStringLiteral("rec")), type, d, QTime(), d);
        ScannedFileEntry entry = entryFor(QStringLiteral("rec.ts"));
        entry.filePath = QStringLiteral("/nonexistent/rec.ts");
        const bool matched =
            SortRuleEvaluator::buildContext(ruleSet(QStringLiteral("S"), {pattern}), entry).dateMatched;
        QCOMPARE(matched, type == DateCompareType::Before);
    }

    // Created time missing: falls back to the modified time.
    SortRuleSetCondition created = withDate(keywordPattern(QStringLiteral("rec")), DateCompareType::SameDay, d);
    created.dateCondition.fieldType = DateFieldType::CreatedTime;
    QVERIFY(SortRuleEvaluator::buildContext(ruleSet(QStringLiteral("S"), {created}),
                                            entryFor(QStringLiteral("rec.ts"), QDateTime(d, QTime(1, 0))))
                .dateMatched);

    // Modified time missing: read from the file on disk.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rec.ts"));
    QVERIFY(PelmoraTest::writeFile(path, "x"));
    const QDateTime stamp(d, QTime(8, 0));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    ScannedFileEntry entry = entryFor(QStringLiteral("rec.ts"));
    entry.filePath = path;
    const SortRuleSetCondition modified = withDate(keywordPattern(QStringLiteral("rec")), DateCompareType::SameDay, d);
    QVERIFY(SortRuleEvaluator::buildContext(ruleSet(QStringLiteral("S"), {modified}), entry).dateMatched);
}

void TestSetGating::setWithoutPatterns()
{
    SortRuleSet set;
    set.name = QStringLiteral("Legacy");
    set.fileNameTabEnabled = true;
    set.fileNameCondition.firstCandidate = QStringLiteral("abc");
    set.extensionTabEnabled = true;
    set.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QStringLiteral("TS")}};

    SortRuleEvaluationContext context = SortRuleEvaluator::buildContext(set, entryFor(QStringLiteral("abc.ts")));
    QVERIFY(context.patternMatched);
    QCOMPARE(context.extensionName, QStringLiteral("TS"));

    // No match: flags are true exactly for the parts the set lacks.
    context = SortRuleEvaluator::buildContext(set, entryFor(QStringLiteral("abc.mp4")));
    QVERIFY(!context.patternMatched);
    QVERIFY(!context.fileNameMatched);
    QVERIFY(!context.extensionMatched);
    QVERIFY(context.dateMatched);
}

void TestSetGating::gateDecidesWhichSetPlans()
{
    // The first set names .ts only; its keyword occurs but the extension
    // test fails, so the second set gets the file.
    const SortRuleSet tsOnly =
        ruleSet(QStringLiteral("TS"), {[] {
                    SortRuleSetCondition p = keywordPattern(QStringLiteral("drama"));
                    p.extensionTabEnabled = true;
                    p.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()}};
                    return p;
                }()});
    const SortRuleSet dated = ruleSet(QStringLiteral("May"), {withDate(keywordPattern(QStringLiteral("drama")),
                                                                        DateCompareType::SameMonth, QDate(2024, 5, 1))});
    const SortRuleSet fallback = ruleSet(QStringLiteral("Any"), {keywordPattern(QStringLiteral("drama"))});
    const QList<SortRuleSet> sets{tsOnly, dated, fallback};

    struct Row
    {
        QString fileName;
        QDateTime modified;
        QString setName;
    };
    const QList<Row> rows{
        {QStringLiteral("drama.ts"), QDateTime(QDate(2023, 1, 1), QTime(1, 0)), QStringLiteral("TS")},
        {QStringLiteral("drama.mp4"), QDateTime(QDate(2024, 5, 20), QTime(1, 0)), QStringLiteral("May")},
        {QStringLiteral("drama.mp4"), QDateTime(QDate(2024, 6, 1), QTime(1, 0)), QStringLiteral("Any")},
    };
    for (const Row &row : rows) {
        QStringList segments;
        QString setName;
        QVERIFY(SortDistributionEngine::matchFileDestination(entryFor(row.fileName, row.modified), sets,
                                                             QStringLiteral("Unmatched"), false, &segments, &setName,
                                                             nullptr));
        QCOMPARE(setName, row.setName);
        QCOMPARE(segments, QStringList{QStringLiteral("drama")});
    }
    QStringList segments;
    QString setName;
    QVERIFY(!SortDistributionEngine::matchFileDestination(entryFor(QStringLiteral("other.ts")), sets,
                                                          QStringLiteral("Unmatched"), true, &segments, &setName,
                                                          nullptr));
    QVERIFY(SortDistributionEngine::matchFileDestination(entryFor(QStringLiteral("other.ts")), sets,
                                                         QStringLiteral("Unmatched"), false, &segments, &setName,
                                                         nullptr));
    QCOMPARE(segments, QStringList{QStringLiteral("Unmatched")});
    QCOMPARE(setName, QStringLiteral("(未一致)"));
}

void TestSetGating::gateUsesSnapshotDictionaries()
{
    // The live store lacks the snapshot's dictionary: with the snapshot the
    // gate still opens, so the job plans the same on every route.
    SubfolderDictionaryStore::instance().replaceAll({});
    SortRuleSetCondition pattern = dictionaryPattern(QStringLiteral("news"), QStringLiteral("snap"));
    pattern.extensionTabEnabled = true;
    pattern.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()}};
    const QList<SortRuleSet> sets{ruleSet(QStringLiteral("News"), {pattern})};
    const QList<SubfolderDictionarySet> snapshot{
        dictionary(QStringLiteral("snap"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}}})};

    const ScannedFileEntry entry = entryFor(QStringLiteral("news tokyo.ts"));
    QVERIFY(SortRuleEvaluator::buildContext(sets.first(), entry, &snapshot).extensionMatched);

    QStringList segments;
    QString setName;
    QVERIFY(SortDistributionEngine::matchFileDestination(entry, sets, QStringLiteral("Unmatched"), false, &segments,
                                                         &setName, &snapshot));
    QCOMPARE(segments, (QStringList{QStringLiteral("news"), QStringLiteral("Tokyo")}));
    QCOMPARE(setName, QStringLiteral("News"));

    // Without the snapshot the live store is asked and says the dictionary is missing.
    QTest::ignoreMessage(QtWarningMsg, "[Sort] Dictionary missing: file=news tokyo.ts dictionaryId=snap");
    QVERIFY(!SortRuleEvaluator::buildContext(sets.first(), entry).extensionMatched);
}

PELMORA_TEST_MAIN(TestSetGating)
#include "tst_setgating.moc"
