#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "PlannerDecisionsExpected.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "distribution/TransferPlanningContext.h"
#include "platform/NativePath.h"

#include <QDirIterator>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

using namespace DistributionTest;

// Pins the planner's decisions on a generated library: keyword, fixed
// subfolder, dictionary and group rules, sets gated by extension and by date,
// a set without patterns, unmatched files, hidden entries and links. The
// expected listings in PlannerDecisionsExpected.h were written by the planner
// before its scan and matching were rewritten for speed; a difference means a
// decision changed, and the listing must not be regenerated to hide one.

namespace {

// Deterministic across platforms and Qt versions.
struct DecisionLcg
{
    quint64 state;
    quint32 next(quint32 bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33) % bound;
    }
};

const QStringList kKeywords{QStringLiteral("drama"), QStringLiteral("DRAMA"), QStringLiteral("news"),
                            QStringLiteral("ニュース"), QStringLiteral("ニュース特集"), QStringLiteral("anime"),
                            QStringLiteral("ＡＢＣ"), QStringLiteral("abc"), QStringLiteral("Movie"),
                            QStringLiteral("映画"), QStringLiteral("sport"), QStringLiteral("İstanbul"),
                            QStringLiteral("x:y"), QStringLiteral("nothing"), QStringLiteral("ドキュメント"),
                            QStringLiteral("plain")};
const QStringList kPlaces{QStringLiteral("tokyo"), QStringLiteral("Tokyo Tower"), QStringLiteral("Osaka"),
                          QStringLiteral("名古屋"), QStringLiteral("sapporo"), QStringLiteral("fukuoka"),
                          QStringLiteral("kyoto"), QStringLiteral("東京"), QStringLiteral("nowhere"),
                          QStringLiteral("")};
const QStringList kExtras{QStringLiteral("ep1"), QStringLiteral("ep10"), QStringLiteral("SP"), QStringLiteral("sp"),
                          QStringLiteral("a_b"), QStringLiteral(""), QStringLiteral("第2話"), QStringLiteral("")};
const QStringList kExtensions{QStringLiteral(".ts"), QStringLiteral(".mp4"), QStringLiteral(".TS"),
                              QStringLiteral(".m2ts"), QString(), QStringLiteral(".txt")};
const QStringList kFolders{QString(), QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("c"),
                           QStringLiteral("日本語フォルダ")};
// Around local midnight and noon in Tokyo (the tests run with TZ=Asia/Tokyo).
const QList<qint64> kTimes{QDateTime(QDate(2023, 12, 31), QTime(14, 59, 59), Qt::UTC).toSecsSinceEpoch(),
                           QDateTime(QDate(2023, 12, 31), QTime(15, 0, 0), Qt::UTC).toSecsSinceEpoch(),
                           QDateTime(QDate(2024, 3, 1), QTime(2, 59, 59), Qt::UTC).toSecsSinceEpoch(),
                           QDateTime(QDate(2024, 3, 1), QTime(3, 0, 0), Qt::UTC).toSecsSinceEpoch(),
                           QDateTime(QDate(2024, 6, 15), QTime(0, 0, 0), Qt::UTC).toSecsSinceEpoch(),
                           QDateTime(QDate(2010, 1, 1), QTime(0, 0, 0), Qt::UTC).toSecsSinceEpoch()};

struct GeneratedFile
{
    QString relativePath;
    qint64 size = 0;
    qint64 mtime = 0;
};

QList<GeneratedFile> generatedFiles()
{
    QList<GeneratedFile> files;
    DecisionLcg lcg{20240301};
    QSet<QString> seen;
    for (int i = 0; files.size() < 120; ++i) {
        QString name = kKeywords.at(lcg.next(quint32(kKeywords.size())));
        const QString place = kPlaces.at(lcg.next(quint32(kPlaces.size())));
        const QString extra = kExtras.at(lcg.next(quint32(kExtras.size())));
        if (!place.isEmpty())
            name += QLatin1Char(' ') + place;
        if (!extra.isEmpty())
            name += QLatin1Char(' ') + extra;
        name += QStringLiteral(" %1").arg(i) + kExtensions.at(lcg.next(quint32(kExtensions.size())));
        if (lcg.next(5) == 0)
            name = name.toUpper();
        const QString folder = kFolders.at(lcg.next(quint32(kFolders.size())));
        const QString relative = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
        if (seen.contains(relative))
            continue;
        seen.insert(relative);
        files.append(GeneratedFile{relative, qint64(lcg.next(7)) * 100 + qint64(lcg.next(3)),
                                   kTimes.at(lcg.next(quint32(kTimes.size())))});
    }
    return files;
}

QList<SubfolderDictionarySet> dictionaries()
{
    return {dictionary(QStringLiteral("cities"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo"), QStringLiteral("東京")}},
                                                  {QStringLiteral("Tower"), {QStringLiteral("tokyo tower")}},
                                                  {QStringLiteral("Osaka"), {QStringLiteral("osaka")}},
                                                  {QStringLiteral("  "), {QStringLiteral("sapporo")}},
                                                  {QStringLiteral("Kyoto:Old"), {QStringLiteral("KYOTO")}},
                                                  {QStringLiteral("Nagoya"), {QStringLiteral("名古屋"), QStringLiteral("nagoya")}}}),
            dictionary(QStringLiteral("episodes"), {{QStringLiteral("SP"), {QStringLiteral("sp")}},
                                                    {QStringLiteral("Ep10"), {QStringLiteral("ep10")}},
                                                    {QStringLiteral("Ep1"), {QStringLiteral("ep1")}},
                                                    {QStringLiteral("第2話"), {QStringLiteral("第2話")}}})};
}

QList<SortRuleSet> ruleSets()
{
    SortRuleSetCondition special = keywordPattern(QStringLiteral("ニュース特集"), QStringLiteral("特集"));
    SortRuleSetCondition news = fixedSubfolderPattern(
        QStringLiteral("news"), {QStringLiteral("Tokyo"), QStringLiteral("tokyo"), QStringLiteral("a:b"),
                                 QStringLiteral("ep1"), QStringLiteral("ep10"), QStringLiteral("  ")});
    news.parentUnmatchedSubfolder = QStringLiteral("その他:ニュース");
    SortRuleSetCondition anime = dictionaryPattern(QStringLiteral("anime"), QStringLiteral("gone"));
    SortRuleSetCondition sport = dictionaryPattern(QStringLiteral("sport"), QString());
    SortRuleSetCondition oddFolder = keywordPattern(QStringLiteral("x:y"), QStringLiteral(" x/y\\z "));
    SortRuleSet broadcast = ruleSet(
        QStringLiteral("Broadcast"),
        {keywordPattern(QStringLiteral("drama"), QStringLiteral("ドラマ")), special, news,
         dictionaryPattern(QStringLiteral("ニュース"), QStringLiteral("cities")), anime, sport,
         groupPattern(QStringLiteral("ABC group"), {QStringLiteral("abc"), QStringLiteral("ep1")}, FileNameMatchMode::Or),
         groupPattern(QStringLiteral("Films"), {QStringLiteral("映画"), QStringLiteral(" "), QStringLiteral("movie")},
                      FileNameMatchMode::And),
         oddFolder});

    SortRuleSetCondition tsTokyo = keywordPattern(QStringLiteral("tokyo"), QStringLiteral("TS東京"));
    tsTokyo.extensionTabEnabled = true;
    tsTokyo.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("ts"), QString()},
                                   ExtensionPerEntry{QStringLiteral(".M2TS"), QString()}};
    SortRuleSetCondition tsOsaka = dictionaryPattern(QStringLiteral("osaka"), QStringLiteral("cities"));
    tsOsaka.extensionTabEnabled = true;
    tsOsaka.extensionMode = ExtensionSortMode::PerGroup;
    tsOsaka.extensionGroupExtensions = {QStringLiteral("ts")};
    const SortRuleSet tsOnly = ruleSet(QStringLiteral("TS only"), {tsTokyo, tsOsaka});

    const SortRuleSet recent = ruleSet(
        QStringLiteral("Recent"),
        {withDate(keywordPattern(QStringLiteral("kyoto"), QStringLiteral("京都")), DateCompareType::After,
                  QDate(2024, 3, 1), QTime(12, 0)),
         withDate(dictionaryPattern(QStringLiteral("sapporo"), QStringLiteral("cities")), DateCompareType::SameMonth,
                  QDate(2024, 1, 20)),
         withDate(fixedSubfolderPattern(QStringLiteral("ドキュメント"), {QStringLiteral("SP"), QStringLiteral("sp")}),
                  DateCompareType::Between, QDate(2024, 1, 1), QTime(), QDate(2024, 6, 15)),
         withDate(keywordPattern(QStringLiteral("plain"), QStringLiteral("Old plain")), DateCompareType::Before,
                  QDate(2011, 1, 1))});

    SortRuleSetCondition createdAlways =
        withDate(keywordPattern(QStringLiteral("fukuoka"), QStringLiteral("福岡")), DateCompareType::After, QDate(2000, 1, 1));
    createdAlways.dateCondition.fieldType = DateFieldType::CreatedTime;
    SortRuleSetCondition createdNever =
        withDate(keywordPattern(QStringLiteral("名古屋"), QStringLiteral("never")), DateCompareType::Before, QDate(2000, 1, 1));
    createdNever.dateCondition.fieldType = DateFieldType::CreatedTime;
    const SortRuleSet created = ruleSet(QStringLiteral("Created"), {createdAlways, createdNever});

    SortRuleSet legacy;
    legacy.id = legacy.name = QStringLiteral("Legacy");
    legacy.fileNameTabEnabled = true;
    legacy.fileNameCondition.firstCandidate = QStringLiteral("movie");
    legacy.extensionTabEnabled = true;
    legacy.extensionPerEntries = {ExtensionPerEntry{QStringLiteral("mp4"), QStringLiteral("MP4")}};

    SortRuleSetCondition lateEpisodes = dictionaryPattern(QStringLiteral("İstanbul"), QStringLiteral("episodes"));
    const SortRuleSet late = ruleSet(
        QStringLiteral("Late"),
        {lateEpisodes, keywordPattern(QStringLiteral("名古屋"), QStringLiteral("中部")),
         fixedSubfolderPattern(QStringLiteral("y"), {QStringLiteral("ep1"), QStringLiteral("EP10"), QStringLiteral("第2話")}),
         keywordPattern(QStringLiteral("東京"))});
    return {broadcast, tsOnly, recent, created, legacy, late};
}

QStringList g_logLines;
QMutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

void collectSortLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("[Sort] "))) {
        QMutexLocker locker(&g_logMutex);
        g_logLines.append(message);
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString formatTime(const QDateTime &time)
{
    return time.isValid() ? QString::number(time.toSecsSinceEpoch()) : QStringLiteral("-");
}

class TestPlannerDecisionsPinned : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void plans_data();
    void plans();
    void listedEntries_data();
    void listedEntries();

private:
    QString listing(const QString &rowName) const;
    QString relative(const QString &path) const;

    QTemporaryDir m_dir;
    QString m_base;
    QString m_src;
    QString m_root;
    QList<GeneratedFile> m_files;
    QHash<QString, QString> m_expected;
    QString m_dump;
};

} // namespace

void TestPlannerDecisionsPinned::initTestCase()
{
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath();
    m_src = m_base + QStringLiteral("/src");
    m_root = m_base + QStringLiteral("/dst");
    QVERIFY(QDir().mkpath(m_root));

    m_files = generatedFiles();
    for (const GeneratedFile &file : std::as_const(m_files)) {
        const QString path = m_src + QLatin1Char('/') + file.relativePath;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(PelmoraTest::writeFile(path, QByteArray(int(file.size), 'x')));
        const struct timespec times[2] = {{file.mtime, 0}, {file.mtime, 0}};
        QVERIFY(utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0) == 0);
    }
    // Entries the scan leaves out, and links it follows or not.
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/.hidden drama.ts"), "x"));
    QVERIFY(QDir().mkpath(m_src + QStringLiteral("/.hiddendir")));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/.hiddendir/drama hidden.ts"), "x"));
    QVERIFY(QFile::link(m_src + QStringLiteral("/nowhere.ts"), m_src + QStringLiteral("/c/broken drama.ts")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/elsewhere")));
    QVERIFY(PelmoraTest::writeFile(m_base + QStringLiteral("/elsewhere/drama outside.ts"), "xyz"));
    QVERIFY(QFile::link(m_base + QStringLiteral("/elsewhere/drama outside.ts"),
                        m_src + QStringLiteral("/a/drama link.ts")));
    QVERIFY(QFile::link(m_base + QStringLiteral("/elsewhere"), m_src + QStringLiteral("/a/folder link")));
    QVERIFY(mkfifo(NativePath::encode(m_src + QStringLiteral("/drama fifo.ts")).constData(), 0600) == 0);
    const struct timespec linkedTimes[2] = {{kTimes.at(4), 0}, {kTimes.at(4), 0}};
    QVERIFY(utimensat(AT_FDCWD, NativePath::encode(m_base + QStringLiteral("/elsewhere/drama outside.ts")).constData(),
                      linkedTimes, 0)
            == 0);

    // The expected listings: blocks that start with "== <row>".
    QString current;
    QStringList lines;
    const auto flush = [&]() {
        if (!current.isEmpty())
            m_expected.insert(current, lines.join(QLatin1Char('\n')));
        lines.clear();
    };
    for (const QString &line : QString::fromUtf8(kPlannerDecisionsExpected).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("== "))) {
            flush();
            current = line.mid(3);
        } else if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    flush();
    m_dump = qEnvironmentVariable("PELMORA_DUMP_PLANS");

    g_previousHandler = qInstallMessageHandler(collectSortLines);
}

void TestPlannerDecisionsPinned::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
    SubfolderDictionaryStore::instance().replaceAll({});
}

QString TestPlannerDecisionsPinned::relative(const QString &path) const
{
    return path.startsWith(m_base + QLatin1Char('/')) ? path.mid(m_base.size() + 1) : path;
}

QString TestPlannerDecisionsPinned::listing(const QString &rowName) const
{
    return m_expected.value(rowName);
}

void TestPlannerDecisionsPinned::plans_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("liveDictionaries");
    QTest::addColumn<bool>("skipUnmatched");
    QTest::addColumn<bool>("unmatchedFromRuleSets");
    QTest::addColumn<bool>("group");
    QTest::addColumn<bool>("localFirst");
    QTest::addColumn<bool>("larger");
    QTest::addColumn<QString>("noMatchFolder");
    QTest::addColumn<int>("operation");

    QTest::newRow("live dictionaries") << false << true << false << false << true << true << true << QString() << 1;
    QTest::newRow("snapshot dictionaries") << true << false << false << false << true << true << true
                                           << QStringLiteral(" 残り:物 ") << 0;
    QTest::newRow("snapshot shadows the live store") << true << true << false << false << true << true << true
                                                     << QString() << 1;
    QTest::newRow("no dictionaries anywhere") << false << false << false << false << true << true << true << QString() << 1;
    QTest::newRow("unmatched left out") << true << false << true << false << true << true << true << QString() << 1;
    QTest::newRow("unmatched from the first set") << true << false << false << true << true << true << true
                                                  << QString() << 1;
    QTest::newRow("larger first only") << true << false << false << false << false << false << true << QString() << 0;
    QTest::newRow("grouped, sources only") << true << false << false << false << true << false << false << QString() << 0;
    QTest::newRow("scan order") << true << false << false << false << false << false << false << QString() << 0;
}

void TestPlannerDecisionsPinned::plans()
{
    QFETCH(bool, snapshot);
    QFETCH(bool, liveDictionaries);
    QFETCH(bool, skipUnmatched);
    QFETCH(bool, unmatchedFromRuleSets);
    QFETCH(bool, group);
    QFETCH(bool, localFirst);
    QFETCH(bool, larger);
    QFETCH(QString, noMatchFolder);
    QFETCH(int, operation);

    QList<SortRuleSet> sets = ruleSets();
    if (unmatchedFromRuleSets) {
        sets.first().useGlobalUnmatchedFolder = true;
        sets.first().defaultUnmatchedSubfolder = QString();  // into the root
    }
    QList<SubfolderDictionarySet> live = dictionaries();
    if (snapshot && liveDictionaries) {
        // The live store knows a dictionary the snapshot lacks.
        live.append(dictionary(QStringLiteral("gone"), {{QStringLiteral("Live"), {QStringLiteral("anime")}}}));
    }
    SubfolderDictionaryStore::instance().replaceAll(liveDictionaries ? live : QList<SubfolderDictionarySet>());

    QDir(m_root).removeRecursively();
    QVERIFY(QDir().mkpath(m_root));
    {
        QMutexLocker locker(&g_logMutex);
        g_logLines.clear();
    }

    QList<TransferPlanningProgress> reports;
    TransferPlanningContext context;
    context.progressCallback = [&](const TransferPlanningProgress &p) { reports.append(p); };

    DistributionPlanInput input;
    input.sources = {m_src, m_src + QStringLiteral("/a/drama link.ts")};
    input.destinationRoot = m_root;
    input.operation = TransferOperation(operation);
    input.ruleSets = sets;
    input.noMatchFolderName = noMatchFolder;
    input.options.skipUnmatched = skipUnmatched;
    input.options.unmatchedFromRuleSets = unmatchedFromRuleSets;
    input.options.groupByDestinationFolder = group;
    input.options.localBeforeNetwork = localFirst;
    input.options.largerFirst = larger;
    input.context = &context;
    if (snapshot)
        input.dictionaries = dictionaries();
    const DistributionPlanResult result = SortDistributionEngine::plan(input);

    QStringList lines;
    lines.append(QStringLiteral("ok=%1 stage=%2 message=%3").arg(result.ok).arg(result.stage, result.message));
    QStringList tasks;
    for (const TransferTask &t : result.tasks) {
        tasks.append(QStringLiteral("task %1 -> %2 | %3 | %4 | %5 | %6 | net=%7 | %8 | policy=%9")
                         .arg(relative(t.sourcePath), relative(t.destinationPath), t.ruleName, t.operationType)
                         .arg(t.size)
                         .arg(formatTime(t.modifiedTime))
                         .arg(t.networkDestination)
                         .arg(t.status)
                         .arg(t.conflictPolicy));
        // The task's time is the file's own, as the file system gives it.
        QCOMPARE(t.modifiedTime, QFileInfo(t.sourcePath).lastModified());
        QCOMPARE(t.modifiedTime.date(), QFileInfo(t.sourcePath).lastModified().date());
        QCOMPARE(t.modifiedTime.time(), QFileInfo(t.sourcePath).lastModified().time());
    }
    if (!group && !localFirst && !larger)
        tasks.sort();  // scan order is the file system's order
    lines += tasks;
    for (const QString &folder : result.targetFolders)
        lines.append(QStringLiteral("folder %1").arg(relative(folder)));
    QStringList logLines;
    {
        QMutexLocker locker(&g_logMutex);
        logLines = g_logLines;
    }
    logLines.sort();
    for (const QString &line : std::as_const(logLines))
        lines.append(QStringLiteral("log %1").arg(line));

    // Progress: the first file, then nothing within the throttle interval.
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.first().current, 0);
    QCOMPARE(reports.first().stage, QStringLiteral("ルール判定中"));

    const QString actual = lines.join(QLatin1Char('\n'));
    if (!m_dump.isEmpty()) {
        QFile dump(m_dump);
        QVERIFY(dump.open(QIODevice::Append));
        dump.write(QStringLiteral("== plan %1\n%2\n").arg(QString::fromUtf8(QTest::currentDataTag()), actual).toUtf8());
    }
    const QString expected = listing(QStringLiteral("plan ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(!expected.isEmpty(), "no expected listing for this row");
    if (actual != expected) {
        const QStringList a = actual.split(QLatin1Char('\n'));
        const QStringList e = expected.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < qMax(a.size(), e.size()); ++i) {
            const QString left = e.value(i);
            const QString right = a.value(i);
            if (left != right)
                qInfo().noquote() << "line" << i << "\n expected:" << left << "\n actual:  " << right;
        }
    }
    QCOMPARE(actual, expected);
}

void TestPlannerDecisionsPinned::listedEntries_data()
{
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("withLocalPaths");
    QTest::newRow("listed by a peer") << true << false;
    QTest::newRow("listed with local paths") << false << true;
}

void TestPlannerDecisionsPinned::listedEntries()
{
    QFETCH(bool, snapshot);
    QFETCH(bool, withLocalPaths);
    SubfolderDictionaryStore::instance().replaceAll(snapshot ? QList<SubfolderDictionarySet>() : dictionaries());
    {
        QMutexLocker locker(&g_logMutex);
        g_logLines.clear();
    }

    QList<SortInputEntry> entries;
    for (const GeneratedFile &file : std::as_const(m_files)) {
        SortInputEntry entry;
        entry.path = file.relativePath;
        entry.name = entries.size() % 3 == 0 ? QString() : QFileInfo(file.relativePath).fileName();
        entry.localPath = withLocalPaths ? m_src + QLatin1Char('/') + file.relativePath : QString();
        entry.size = file.size;
        // A third carries no time; the gate then finds none for them.
        if (entries.size() % 3 != 1)
            entry.modified = QDateTime::fromSecsSinceEpoch(file.mtime);
        entries.append(entry);
    }
    const QList<SubfolderDictionarySet> snapshotList = dictionaries();
    const DistributionRelativePlan plan = SortDistributionEngine::planFromEntries(
        entries, ruleSets(), nullptr, snapshot ? &snapshotList : nullptr, SortOptions());

    QStringList lines;
    lines.append(QStringLiteral("ok=%1 message=%2").arg(plan.ok).arg(plan.message));
    for (const DistributionRelativeTask &t : plan.tasks)
        lines.append(QStringLiteral("entry %1 | %2 -> %3 | %4 | %5")
                         .arg(t.name, t.path, t.relativeDestination, t.setName)
                         .arg(t.size));
    QStringList logLines;
    {
        QMutexLocker locker(&g_logMutex);
        logLines = g_logLines;
    }
    logLines.sort();
    for (const QString &line : std::as_const(logLines))
        lines.append(QStringLiteral("log %1").arg(line));

    const QString actual = lines.join(QLatin1Char('\n'));
    if (!m_dump.isEmpty()) {
        QFile dump(m_dump);
        QVERIFY(dump.open(QIODevice::Append));
        dump.write(QStringLiteral("== entries %1\n%2\n").arg(QString::fromUtf8(QTest::currentDataTag()), actual).toUtf8());
    }
    const QString expected = listing(QStringLiteral("entries ") + QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY2(!expected.isEmpty(), "no expected listing for this row");
    QCOMPARE(actual, expected);
}

PELMORA_TEST_MAIN(TestPlannerDecisionsPinned)
#include "tst_plannerdecisions.moc"
