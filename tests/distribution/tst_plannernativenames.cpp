#include "TestSupport.h"

#include "DistributionTestRules.h"
#include "distribution/FolderSegment.h"
#include "distribution/SortDistributionEngine.h"
#include "distribution/SortRuleEvaluator.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "platform/NativePath.h"
#include "transfer/engine/MoveOperation.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace DistributionTest;

// File names are bytes: the planner lists, decides and addresses files whose
// names are not UTF-8 exactly like any other, and never lets a control
// character into a folder it plans.

namespace {

// "ニュース" in Shift_JIS, as old recorders wrote it.
const QByteArray kShiftJisNews("\x83\x6a\x83\x85\x81\x5b\x83\x58");

bool writeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && ok;
}

bool setModified(const QByteArray &path, const QDateTime &time)
{
    const struct timespec times[2] = {{time_t(time.toSecsSinceEpoch()), 0}, {time_t(time.toSecsSinceEpoch()), 0}};
    return utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
}

bool rawExists(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// Restores the working folder when a test changed it.
struct WorkingFolder
{
    QByteArray previous;
    explicit WorkingFolder(const QByteArray &folder)
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer))
            previous = buffer;
        ok = ::chdir(folder.constData()) == 0;
    }
    ~WorkingFolder()
    {
        if (!previous.isEmpty())
            (void)::chdir(previous.constData());
    }
    bool ok = false;
};

} // namespace

class TestPlannerNativeNames : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void namesThatAreNotUtf8AreListedAndAddressedByTheirBytes();
    void escapedNamesAreShownWithReplacementCharacters();
    void controlCharactersNeverReachAFolderName_data();
    void controlCharactersNeverReachAFolderName();
    void listedEntryDateGate_data();
    void listedEntryDateGate();
    void specialAndUnreadableFiles();

private:
    QTemporaryDir m_dir;
    QString m_base;
    QString m_src;
    QString m_root;
    int m_run = 0;
};

void TestPlannerNativeNames::init()
{
    QVERIFY(m_dir.isValid());
    m_base = QFileInfo(m_dir.path()).canonicalFilePath() + QLatin1Char('/')
             + QString::fromLatin1(QTest::currentTestFunction()) + QString::number(++m_run);
    m_src = m_base + QStringLiteral("/src");
    m_root = m_base + QStringLiteral("/dst");
    QVERIFY(QDir().mkpath(m_src + QStringLiteral("/sub")));
    QVERIFY(QDir().mkpath(m_root));
    SubfolderDictionaryStore::instance().replaceAll({});
}

void TestPlannerNativeNames::namesThatAreNotUtf8AreListedAndAddressedByTheirBytes()
{
    const QByteArray src = NativePath::encode(m_src);
    // name bytes -> (size, folder below the root the rules send it to)
    const QList<std::tuple<QByteArray, int, QByteArray>> files{
        {kShiftJisNews + QByteArray(".ts"), 3, QByteArray("該当なし_全体")},
        {QByteArray("news ") + kShiftJisNews + QByteArray(" 01.ts"), 5, QByteArray("news")},
        {QByteArray("drama \xff.ts"), 7, QByteArray("ドラマ")},
        {QByteArray("sub/drama \xfe\xff end.ts"), 11, QByteArray("ドラマ")},
        {QByteArray("drama ok.ts"), 13, QByteArray("ドラマ")},
    };
    const QDateTime stamp(QDate(2024, 5, 10), QTime(8, 30));
    for (const auto &[name, size, folder] : files) {
        QVERIFY(writeRaw(src + '/' + name, QByteArray(size, 'x')));
        QVERIFY(setModified(src + '/' + name, stamp));
    }

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.operation = TransferOperation::Move;
    input.ruleSets = {ruleSet(QStringLiteral("TV"), {keywordPattern(QStringLiteral("drama"), QStringLiteral("ドラマ")),
                                                     keywordPattern(QStringLiteral("news"))})};
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(result.tasks.size(), files.size());

    const QByteArray root = NativePath::encode(m_root);
    QSet<QByteArray> expectedSources;
    for (const auto &[name, size, folder] : files)
        expectedSources.insert(src + '/' + name);
    for (const TransferTask &task : result.tasks) {
        const QByteArray source = NativePath::encode(task.sourcePath);
        QVERIFY2(expectedSources.remove(source), source.constData());
        const QByteArray name = source.mid(source.lastIndexOf('/') + 1);
        const auto it = std::find_if(files.cbegin(), files.cend(), [&](const auto &f) {
            return std::get<0>(f).endsWith(name);
        });
        QVERIFY(it != files.cend());
        // The destination ends in exactly the same bytes.
        QCOMPARE(NativePath::encode(task.destinationPath), root + '/' + std::get<2>(*it) + '/' + name);
        QCOMPARE(task.size, qint64(std::get<1>(*it)));
        QCOMPARE(task.modifiedTime, stamp);
        QCOMPARE(task.operationType, QStringLiteral("Move"));
    }
    QVERIFY(expectedSources.isEmpty());

    // The planned tasks carry the files: the engine's move, given the tasks'
    // paths, puts every file where the plan says, under its own bytes.
    std::atomic<bool> cancel{false};
    std::atomic<bool> skip{false};
    TransferOperationContext context;
    context.cancelRequested = &cancel;
    context.skipRequested = &skip;
    for (const TransferTask &task : result.tasks) {
        const QByteArray from = NativePath::encode(task.sourcePath);
        const QByteArray to = NativePath::encode(task.destinationPath);
        QString error;
        QVERIFY2(MoveOperation::runToPath(context, task.sourcePath, task.destinationPath, &error), qPrintable(error));
        QVERIFY(!rawExists(from));
        QVERIFY(rawExists(to));
    }
}

void TestPlannerNativeNames::escapedNamesAreShownWithReplacementCharacters()
{
    const QByteArray name = QByteArray("news ") + kShiftJisNews + QByteArray(" tokyo.ts");
    QVERIFY(writeRaw(NativePath::encode(m_src) + '/' + name, "x"));
    SubfolderDictionaryStore::instance().replaceAll(
        {dictionary(QStringLiteral("cities"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}}})});

    const QString shown = NativePath::displayText(NativePath::decode(name));
    QVERIFY(shown.contains(QChar::ReplacementCharacter));
    QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("[Sort] Dictionary matched: file=%1 dictionary=cities-name "
                                                               "entry=Tokyo keyword=tokyo")
                                                   .arg(shown)));
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = {ruleSet(QStringLiteral("TV"), {dictionaryPattern(QStringLiteral("news"), QStringLiteral("cities"))})};
    DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QCOMPARE(NativePath::encode(result.tasks.first().destinationPath),
             NativePath::encode(m_root) + "/news/Tokyo/" + name);

    // A missing source whose name is not UTF-8 is named readably.
    const QString missing = m_src + QLatin1Char('/') + NativePath::decode(QByteArray("gone \xff.ts"));
    input.sources = {missing};
    result = SortDistributionEngine::plan(input);
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QStringLiteral("存在しないパス: %1").arg(NativePath::displayText(missing)));
    QVERIFY(!NativePath::hasEscapedBytes(result.message));
}

void TestPlannerNativeNames::controlCharactersNeverReachAFolderName_data()
{
    QTest::addColumn<QString>("folderText");
    QTest::addColumn<QString>("expected");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b") << QStringLiteral("a_b");
    QTest::newRow("tab inside") << QStringLiteral("tab\there") << QStringLiteral("tab_here");
    QTest::newRow("line break inside") << QStringLiteral("two\nlines") << QStringLiteral("two_lines");
    QTest::newRow("escape") << QStringLiteral("esc\x1b[31m") << QStringLiteral("esc_[31m");
    QTest::newRow("DEL") << QStringLiteral("del\x7f") << QStringLiteral("del_");
    QTest::newRow("C1 next line") << QStringLiteral("c1") + QChar(0x85) + QStringLiteral("x") << QStringLiteral("c1_x");
    QTest::newRow("slash and colon as before") << QStringLiteral("a/b:c") << QStringLiteral("a_b_c");
    QTest::newRow("blanks around are trimmed") << QStringLiteral("\t Drama \n") << QStringLiteral("Drama");
    QTest::newRow("Japanese untouched") << QStringLiteral("ドラマ（再）") << QStringLiteral("ドラマ（再）");
}

void TestPlannerNativeNames::controlCharactersNeverReachAFolderName()
{
    QFETCH(QString, folderText);
    QFETCH(QString, expected);
    QCOMPARE(sanitizeFolderSegment(folderText), expected);

    // Through a rule's folder, a dictionary folder and the unmatched folder.
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/drama.ts"), "x"));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/news tokyo.ts"), "x"));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/misc.ts"), "x"));
    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.noMatchFolderName = folderText;
    input.dictionaries = {dictionary(QStringLiteral("d"), {{folderText, {QStringLiteral("tokyo")}}})};
    input.ruleSets = {ruleSet(QStringLiteral("S"), {keywordPattern(QStringLiteral("drama"), folderText),
                                                    dictionaryPattern(QStringLiteral("news"), QStringLiteral("d"))})};
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QStringList destinations;
    for (const TransferTask &task : result.tasks) {
        destinations.append(QDir(m_root).relativeFilePath(task.destinationPath));
        for (const QChar c : task.destinationPath)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F), qPrintable(task.destinationPath));
    }
    destinations.sort();
    QStringList wanted{expected + QStringLiteral("/drama.ts"), expected + QStringLiteral("/misc.ts"),
                       QStringLiteral("news/") + expected + QStringLiteral("/news tokyo.ts")};
    wanted.sort();
    QCOMPARE(destinations, wanted);
    for (const QString &folder : result.targetFolders)
        QVERIFY(QFileInfo(folder).isDir());
}

void TestPlannerNativeNames::listedEntryDateGate_data()
{
    QTest::addColumn<bool>("withLocalPath");
    QTest::addColumn<QString>("expected");
    // The file on disk has the date the gate asks for; the listed entry has no time.
    QTest::newRow("peer entry: the local file of that name is never read") << false
                                                                           << QStringLiteral("該当なし_全体/news.ts");
    QTest::newRow("entry with a local path: its file is read") << true << QStringLiteral("Dated/news.ts");
}

void TestPlannerNativeNames::listedEntryDateGate()
{
    QFETCH(bool, withLocalPath);
    // A file named like the peer's listed path, relative to the working folder.
    const QByteArray base = NativePath::encode(m_base);
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/rec")));
    QVERIFY(writeRaw(base + "/rec/news.ts", "x"));
    QVERIFY(setModified(base + "/rec/news.ts", QDateTime(QDate(2024, 5, 10), QTime(12, 0))));
    WorkingFolder cwd(base);
    QVERIFY(cwd.ok);

    const SortRuleSet set = ruleSet(QStringLiteral("Dated"), {withDate(keywordPattern(QStringLiteral("news"), QStringLiteral("Dated")),
                                                                       DateCompareType::SameDay, QDate(2024, 5, 10))});
    SortInputEntry entry;
    entry.name = QStringLiteral("news.ts");
    entry.path = QStringLiteral("rec/news.ts");
    entry.localPath = withLocalPath ? m_base + QStringLiteral("/rec/news.ts") : QString();
    const DistributionRelativePlan plan = SortDistributionEngine::planFromEntries({entry}, {set}, nullptr, nullptr);
    QVERIFY(plan.ok);
    QTEST(plan.tasks.first().relativeDestination, "expected");

    // Same through the gate itself.
    ScannedFileEntry scanned;
    scanned.fileName = entry.name;
    scanned.filePath = entry.path;
    scanned.listedPath = entry.path;
    scanned.mayReadLocalFile = false;
    QVERIFY(!SortRuleEvaluator::buildContext(set, scanned).dateMatched);
}

void TestPlannerNativeNames::specialAndUnreadableFiles()
{
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/drama locked.ts"), "secret"));
    QVERIFY(QFile::setPermissions(m_src + QStringLiteral("/drama locked.ts"), QFileDevice::Permissions()));
    QVERIFY(mkfifo(NativePath::encode(m_src + QStringLiteral("/drama pipe.ts")).constData(), 0600) == 0);
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/drama plain.ts"), "x"));

    DistributionPlanInput input;
    input.sources = {m_src};
    input.destinationRoot = m_root;
    input.ruleSets = {ruleSet(QStringLiteral("TV"), {keywordPattern(QStringLiteral("drama"))})};
    const DistributionPlanResult result = SortDistributionEngine::plan(input);
    QVERIFY2(result.ok, qPrintable(result.message));
    QStringList sources;
    for (const TransferTask &task : result.tasks)
        sources.append(QFileInfo(task.sourcePath).fileName());
    sources.sort();
    // A file that cannot be read is planned; its transfer reports the error.
    // A pipe is never listed.
    QCOMPARE(sources, (QStringList{QStringLiteral("drama locked.ts"), QStringLiteral("drama plain.ts")}));
    QVERIFY(QFile::setPermissions(m_src + QStringLiteral("/drama locked.ts"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

PELMORA_TEST_MAIN(TestPlannerNativeNames)
#include "tst_plannernativenames.moc"
