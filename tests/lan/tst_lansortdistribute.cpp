#include "TestSupport.h"

#include "../distribution/DistributionTestRules.h"

#include "app/AppSettingsStore.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "lan/protocol/LanRemoteFs.h"
#include "lan/protocol/LanShareRegistry.h"
#include "platform/NativePath.h"

#include <QDirIterator>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {
void sortTestAddShare(const QString &id, const QString &path, LanSharePermission permission)
{
    LanShare share;
    share.id = id;
    share.displayName = id;
    share.localPath = path;
    share.permissions = permission;
    QVERIFY(LanShareRegistry::instance()->upsert(share));
}

QString sortTestCompact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QJsonArray sortTestRules()
{
    using namespace DistributionTest;
    QJsonArray sets;
    sets.append(ruleSet(QStringLiteral("News"), {dictionaryPattern(QStringLiteral("news"), QStringLiteral("cities"))}).toJson());
    sets.append(ruleSet(QStringLiteral("Drama"), {keywordPattern(QStringLiteral("drama"))}).toJson());
    return sets;
}

QJsonArray sortTestDictionaries()
{
    using namespace DistributionTest;
    return QJsonArray{dictionary(QStringLiteral("cities"), {{QStringLiteral("Tokyo"), {QStringLiteral("tokyo")}},
                                                            {QStringLiteral("Osaka"), {QStringLiteral("osaka")}}})
                          .toJson()};
}

QStringList sortTestFiles(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

bool sortTestSetMtime(const QString &path, qint64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = ms / 1000;
    times[0].tv_nsec = (ms % 1000) * 1000000;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0) == 0;
}

// Milliseconds since the epoch, or -1 when the file cannot be read.
qint64 sortTestMtime(const QString &path)
{
    struct stat st {};
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}
} // namespace

class TestLanSortDistribute : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void acceptedForms_data();
    void acceptedForms();
    void refusals_data();
    void refusals();
    void skipPolicyCountsBytes();
    void changedAndVanishedSourcesAreSkipped();
    void sourceChangedBeforeCommitKeepsOldDestination();
    void moveAcrossFileSystemsKeepsChangedSource_data();
    void moveAcrossFileSystemsKeepsChangedSource();
    void cancel();
    void neverReadsThisPcsDictionaries();
    void swappedFolderIsNeverFollowed();

private:
    bool run(const QStringList &folders, const QString &destination, bool move, const QString &rules,
             const QString &dictionaries, QString *error, TransferConflictPolicy policy = TransferConflictPolicy::Skip,
             const std::atomic_bool *cancel = nullptr)
    {
        return LanRemoteFs::sortDistribute(QStringLiteral("src"), folders, QStringLiteral("dst"), destination, move, rules,
                                           dictionaries, cancel,
                                           [this](const LanSortProgress &p) { m_progress.append(p); }, error, policy);
    }

    QTemporaryDir m_dir;
    QString m_base;
    QString m_src;
    QString m_dst;
    QList<LanSortProgress> m_progress;
};

void TestLanSortDistribute::init()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("lansort"));
    AppSettingsStore::reload();
    SubfolderDictionaryStore::instance().replaceAll({});
    m_base = m_dir.path() + QStringLiteral("/s");
    QDir(m_base).removeRecursively();
    m_src = m_base + QStringLiteral("/Src");
    m_dst = m_base + QStringLiteral("/Dst");
    QVERIFY(QDir().mkpath(m_src + QStringLiteral("/in/sub")));
    QVERIFY(QDir().mkpath(m_src + QStringLiteral("/empty")));
    QVERIFY(QDir().mkpath(m_dst));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/outside")));
    QVERIFY(QDir().mkpath(m_base + QStringLiteral("/ReadOnly")));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/in/news tokyo.ts"), "tokyo"));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/in/news osaka.ts"), "osaka!!"));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/in/sub/drama one.ts"), "drama one"));
    QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/notafolder.ts"), "x"));
    QVERIFY(::symlink(NativePath::encode(m_base + QStringLiteral("/outside")).constData(),
                      NativePath::encode(m_dst + QStringLiteral("/outLink")).constData()) == 0);
    QVERIFY(::symlink(NativePath::encode(m_base + QStringLiteral("/outside")).constData(),
                      NativePath::encode(m_src + QStringLiteral("/srcLink")).constData()) == 0);
    LanShareRegistry::instance()->load();
    sortTestAddShare(QStringLiteral("src"), m_src, LanSharePermission::ReadWrite);
    sortTestAddShare(QStringLiteral("dst"), m_dst, LanSharePermission::ReadWrite);
    sortTestAddShare(QStringLiteral("ro"), m_base + QStringLiteral("/ReadOnly"), LanSharePermission::Read);
    m_progress.clear();
}

void TestLanSortDistribute::cleanup()
{
    LanRemoteFs::setBeforeCommitHookForTesting({});
    LanRemoteFs::setBeforeSourceLookHookForTesting({});
}

void TestLanSortDistribute::acceptedForms_data()
{
    QTest::addColumn<bool>("rulesAsObject");
    QTest::addColumn<bool>("dictionariesAsObject");
    QTest::addColumn<bool>("move");
    QTest::newRow("arrays, copy") << false << false << false;
    QTest::newRow("objects, copy") << true << true << false;
    QTest::newRow("mixed, move") << true << false << true;
}

void TestLanSortDistribute::acceptedForms()
{
    QFETCH(bool, rulesAsObject);
    QFETCH(bool, dictionariesAsObject);
    QFETCH(bool, move);
    const QString rules = rulesAsObject ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("ruleSets"), sortTestRules()}}).toJson())
                                        : sortTestCompact(sortTestRules());
    const QString dictionaries =
        dictionariesAsObject ? QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("dictionaries"), sortTestDictionaries()}}).toJson())
                             : sortTestCompact(sortTestDictionaries());
    QString error = QStringLiteral("untouched");
    QVERIFY(run({QStringLiteral("in")}, QStringLiteral("sorted"), move, rules, dictionaries, &error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(sortTestFiles(m_dst + QStringLiteral("/sorted")),
             (QStringList{QStringLiteral("drama/drama one.ts"), QStringLiteral("news/Osaka/news osaka.ts"),
                          QStringLiteral("news/Tokyo/news tokyo.ts")}));
    QCOMPARE(PelmoraTest::readFile(m_dst + QStringLiteral("/sorted/news/Tokyo/news tokyo.ts")), QByteArray("tokyo"));
    QCOMPARE(QFile::exists(m_src + QStringLiteral("/in/news tokyo.ts")), !move);
    // Progress runs 1..total; the bytes reach the total.
    QCOMPARE(m_progress.size(), 3);
    for (int i = 0; i < m_progress.size(); ++i) {
        QCOMPARE(m_progress.at(i).completed, i + 1);
        QCOMPARE(m_progress.at(i).total, 3);
        QCOMPARE(m_progress.at(i).totalBytes, qint64(5 + 7 + 9));
        QCOMPARE(m_progress.at(i).skipped, 0);
    }
    QCOMPARE(m_progress.last().completedBytes, m_progress.last().totalBytes);
    QVERIFY(!sortTestFiles(m_dst).join(QLatin1Char(' ')).contains(QLatin1String("pelmora-partial")));
}

void TestLanSortDistribute::refusals_data()
{
    QTest::addColumn<QString>("sourceShare");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("destinationShare");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("code");
    const QString rules = sortTestCompact(sortTestRules());
    const QStringList in{QStringLiteral("in")};
    QTest::newRow("unknown destination share") << "src" << in << "nope" << "" << false << rules << "share_not_found";
    QTest::newRow("read-only destination") << "src" << in << "ro" << "" << false << rules << "not_writable";
    QTest::newRow("moving out of a read-only share") << "ro" << QStringList{QString()} << "dst" << "" << true << rules << "not_writable";
    QTest::newRow("destination through a link") << "src" << in << "dst" << "outLink/x" << false << rules << "path_unsafe";
    QTest::newRow("climbing destination") << "src" << in << "dst" << "../outside" << false << rules << "path_unsafe";
    QTest::newRow("source names a file") << "src" << QStringList{QStringLiteral("notafolder.ts")} << "dst" << "" << false << rules << "path_unsafe";
    QTest::newRow("source is a link") << "src" << QStringList{QStringLiteral("srcLink")} << "dst" << "" << false << rules << "path_unsafe";
    QTest::newRow("source missing") << "src" << QStringList{QStringLiteral("gone")} << "dst" << "" << false << rules << "path_unsafe";
    QTest::newRow("unknown source share") << "nope" << in << "dst" << "" << false << rules << "path_unsafe";
    QTest::newRow("rules not JSON") << "src" << in << "dst" << "" << false << "not json" << "operation_failed";
    QTest::newRow("empty rule array") << "src" << in << "dst" << "" << false << "[]" << "operation_failed";
    QTest::newRow("object without ruleSets") << "src" << in << "dst" << "" << false << R"({"sets":[]})" << "operation_failed";
    QTest::newRow("no files found") << "src" << QStringList{QStringLiteral("empty")} << "dst" << "" << false << rules << "operation_failed";
    QTest::newRow("no source folders") << "src" << QStringList() << "dst" << "" << false << rules << "operation_failed";
}

void TestLanSortDistribute::refusals()
{
    QFETCH(QString, sourceShare);
    QFETCH(QStringList, folders);
    QFETCH(QString, destinationShare);
    QFETCH(QString, destination);
    QFETCH(bool, move);
    QFETCH(QString, rules);
    QFETCH(QString, code);
    const QStringList before = sortTestFiles(m_base);
    QStringList foldersBefore;
    QDirIterator it(m_base, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        foldersBefore.append(it.next());
    QString error;
    QVERIFY(!LanRemoteFs::sortDistribute(sourceShare, folders, destinationShare, destination, move, rules,
                                         sortTestCompact(sortTestDictionaries()), nullptr, {}, &error,
                                         TransferConflictPolicy::Skip));
    QCOMPARE(error, code);
    QCOMPARE(sortTestFiles(m_base), before);
    QStringList foldersAfter;
    QDirIterator again(m_base, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (again.hasNext())
        foldersAfter.append(again.next());
    // The planner names folders without creating them: a failed plan leaves none.
    QCOMPARE(foldersAfter, foldersBefore);
}

void TestLanSortDistribute::skipPolicyCountsBytes()
{
    QVERIFY(PelmoraTest::writeFile(m_dst + QStringLiteral("/news/Tokyo/news tokyo.ts"), "theirs"));
    QString error;
    QVERIFY(run({QStringLiteral("in")}, QString(), true, sortTestCompact(sortTestRules()),
                sortTestCompact(sortTestDictionaries()), &error));
    QCOMPARE(PelmoraTest::readFile(m_dst + QStringLiteral("/news/Tokyo/news tokyo.ts")), QByteArray("theirs"));
    QVERIFY(QFile::exists(m_src + QStringLiteral("/in/news tokyo.ts"))); // stays also when moving
    int skipped = 0;
    for (const LanSortProgress &p : m_progress)
        skipped += p.skipped;
    QCOMPARE(skipped, 1);
    QCOMPARE(m_progress.last().completedBytes, m_progress.last().totalBytes);
}

void TestLanSortDistribute::changedAndVanishedSourcesAreSkipped()
{
    const QString tokyo = m_src + QStringLiteral("/in/news tokyo.ts");
    const QString osaka = m_src + QStringLiteral("/in/news osaka.ts");
    const QString drama = m_src + QStringLiteral("/in/sub/drama one.ts");
    const qint64 base = 1700000000000;
    for (const QString &path : {tokyo, osaka, drama}) {
        QVERIFY(sortTestSetMtime(path, base));
        QCOMPARE(sortTestMtime(path), base);
    }
    QStringList changedOnFirst;
    qint64 shiftedMtime = -1;
    bool first = true;
    const bool ok = LanRemoteFs::sortDistribute(
        QStringLiteral("src"), {QStringLiteral("in")}, QStringLiteral("dst"), QString(), false,
        sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()), nullptr,
        [&](const LanSortProgress &p) {
            m_progress.append(p);
            if (!first)
                return;
            first = false;
            // After the first file: one of the others vanishes, one is
            // moved in time by exactly 2000 ms (not a change), the rest
            // changes its size.
            QStringList others;
            for (const QString &path : {tokyo, osaka, drama}) {
                if (!path.endsWith(p.currentFile))
                    others.append(path);
            }
            QFile::remove(others.at(0));
            if (sortTestSetMtime(others.at(1), base + 2000))
                shiftedMtime = sortTestMtime(others.at(1));
            changedOnFirst = others;
        },
        nullptr, TransferConflictPolicy::Skip);
    QVERIFY(ok);
    // The tolerance check below means something only if the time really moved.
    QCOMPARE(shiftedMtime, base + 2000);
    QCOMPARE(m_progress.size(), 3);
    QCOMPARE(m_progress.at(0).skipped, 0);
    int skipped = 0;
    for (const LanSortProgress &p : m_progress)
        skipped += p.skipped;
    QCOMPARE(skipped, 1); // the vanished one; 2000 ms is within the tolerance
    QCOMPARE(m_progress.last().completed, 3);

    // A size change is a change.
    m_progress.clear();
    QDir(m_dst).removeRecursively();
    QVERIFY(QDir().mkpath(m_dst));
    first = true;
    QVERIFY(LanRemoteFs::sortDistribute(
        QStringLiteral("src"), {QStringLiteral("in")}, QStringLiteral("dst"), QString(), false,
        sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()), nullptr,
        [&](const LanSortProgress &p) {
            m_progress.append(p);
            if (first) {
                first = false;
                for (const QString &path : changedOnFirst) {
                    if (QFile::exists(path))
                        PelmoraTest::writeFile(path, "changed size!");
                }
            }
        },
        nullptr, TransferConflictPolicy::Overwrite));
    skipped = 0;
    for (const LanSortProgress &p : m_progress)
        skipped += p.skipped;
    QCOMPARE(skipped, m_progress.size() - 1);
}

void TestLanSortDistribute::sourceChangedBeforeCommitKeepsOldDestination()
{
    QVERIFY(PelmoraTest::writeFile(m_dst + QStringLiteral("/news/Tokyo/news tokyo.ts"), "old destination"));
    const QString source = m_src + QStringLiteral("/in/news tokyo.ts");
    LanRemoteFs::setBeforeCommitHookForTesting([&](const QString &destination) {
        if (destination.endsWith(QLatin1String("news tokyo.ts")))
            PelmoraTest::writeFile(source, "rewritten while copied");
    });
    QString error;
    QVERIFY(run({QStringLiteral("in")}, QString(), false, sortTestCompact(sortTestRules()),
                sortTestCompact(sortTestDictionaries()), &error, TransferConflictPolicy::Overwrite));
    QCOMPARE(PelmoraTest::readFile(m_dst + QStringLiteral("/news/Tokyo/news tokyo.ts")), QByteArray("old destination"));
    QVERIFY(!sortTestFiles(m_dst).join(QLatin1Char(' ')).contains(QLatin1String("pelmora-partial")));
    int skipped = 0;
    for (const LanSortProgress &p : m_progress)
        skipped += p.skipped;
    QCOMPARE(skipped, 1);
    QCOMPARE(PelmoraTest::readFile(source), QByteArray("rewritten while copied"));

}

void TestLanSortDistribute::moveAcrossFileSystemsKeepsChangedSource_data()
{
    // when: "read" appends once the partial copy holds all bytes read;
    // "look N" right before the Nth last look at the source (the proof
    // before a replacement, then the one before the removal).
    QTest::addColumn<bool>("destinationExists");
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("target"); // "none", "old" or "read" (the 300,000 bytes read)
    QTest::newRow("unchanged: moved") << false << "" << "read";
    QTest::newRow("grown once the copy holds the rest") << false << "read" << "none";
    QTest::newRow("grown right before the removal") << false << "look 1" << "none";
    QTest::newRow("overwrite: grown right before the replacement") << true << "look 1" << "old";
    QTest::newRow("overwrite: grown right before the removal") << true << "look 2" << "read";
}

void TestLanSortDistribute::moveAcrossFileSystemsKeepsChangedSource()
{
    QFETCH(bool, destinationExists);
    QFETCH(QString, when);
    QFETCH(QString, target);
    struct stat here {};
    struct stat shm {};
    if (::stat(NativePath::encode(m_base).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        QSKIP("no second file system (/dev/shm) to move across");
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/pelmora-lansort-XXXXXX"));
    if (!elsewhere.isValid())
        QSKIP("/dev/shm is not writable");
    sortTestAddShare(QStringLiteral("shm"), elsewhere.path(), LanSharePermission::ReadWrite);
    QByteArray read(300000, '\0');
    for (int i = 0; i < read.size(); ++i)
        read[i] = char('a' + i % 26);
    const QString source = m_src + QStringLiteral("/in/news tokyo.ts");
    QVERIFY(PelmoraTest::writeFile(source, read));
    const QString destination = elsewhere.path() + QStringLiteral("/news/Tokyo/news tokyo.ts");
    if (destinationExists)
        QVERIFY(PelmoraTest::writeFile(destination, "old"));
    std::atomic_int looks{0};
    std::atomic_int changes{0};
    const auto grow = [&] {
        ++changes;
        QFile file(source);
        QVERIFY(file.open(QIODevice::Append));
        QCOMPARE(file.write(QByteArray(47, 'Z')), qint64(47));
    };
    if (when == QLatin1String("read")) {
        LanRemoteFs::setBeforeCommitHookForTesting([&](const QString &path) {
            if (path.endsWith(QLatin1String("news tokyo.ts")))
                grow();
        });
    } else if (when.startsWith(QLatin1String("look "))) {
        const int at = when.mid(5).toInt();
        LanRemoteFs::setBeforeSourceLookHookForTesting([&, at](const QString &name) {
            if (name == QLatin1String("news tokyo.ts") && ++looks == at)
                grow();
        });
    }
    QString error;
    QVERIFY(LanRemoteFs::sortDistribute(QStringLiteral("src"), {QStringLiteral("in")}, QStringLiteral("shm"), QString(),
                                        true, sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()),
                                        nullptr, [this](const LanSortProgress &p) { m_progress.append(p); }, &error,
                                        destinationExists ? TransferConflictPolicy::Overwrite
                                                          : TransferConflictPolicy::Skip));
    QCOMPARE(changes.load(), when.isEmpty() ? 0 : 1);
    int skipped = 0;
    for (const LanSortProgress &p : std::as_const(m_progress))
        skipped += p.skipped;
    QCOMPARE(skipped, when.isEmpty() ? 0 : 1);
    if (when.isEmpty()) {
        QVERIFY(!QFileInfo::exists(source));
    } else {
        // The source stays whole, with the 47 bytes.
        QCOMPARE(PelmoraTest::readFile(source), read + QByteArray(47, 'Z'));
    }
    const QByteArray atTarget = QFileInfo::exists(destination) ? PelmoraTest::readFile(destination) : QByteArray("<none>");
    if (target == QLatin1String("none"))
        QCOMPARE(atTarget, QByteArray("<none>"));
    else if (target == QLatin1String("old"))
        QCOMPARE(atTarget, QByteArray("old"));
    else
        QCOMPARE(atTarget, read);
    // The other files moved as planned.
    QCOMPARE(PelmoraTest::readFile(elsewhere.path() + QStringLiteral("/news/Osaka/news osaka.ts")), QByteArray("osaka!!"));
    QVERIFY(!QFileInfo::exists(m_src + QStringLiteral("/in/news osaka.ts")));
    QVERIFY(!sortTestFiles(elsewhere.path()).join(QLatin1Char(' ')).contains(QLatin1String("pelmora-partial")));
}

void TestLanSortDistribute::cancel()
{
    std::atomic_bool cancelFlag{true};
    QString error;
    QVERIFY(!run({QStringLiteral("in")}, QStringLiteral("out"), false, sortTestCompact(sortTestRules()),
                 sortTestCompact(sortTestDictionaries()), &error, TransferConflictPolicy::Skip, &cancelFlag));
    QCOMPARE(error, QStringLiteral("cancelled"));
    QVERIFY(sortTestFiles(m_dst).isEmpty());

    // Between files: the first stays at its destination.
    cancelFlag = false;
    const bool ok = LanRemoteFs::sortDistribute(
        QStringLiteral("src"), {QStringLiteral("in")}, QStringLiteral("dst"), QString(), false,
        sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()), &cancelFlag,
        [&](const LanSortProgress &p) {
            m_progress.append(p);
            cancelFlag = true;
        },
        &error, TransferConflictPolicy::Skip);
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("cancelled"));
    QCOMPARE(m_progress.size(), 1);
    QCOMPARE(sortTestFiles(m_dst).size(), 1);
    QVERIFY(!sortTestFiles(m_dst).join(QLatin1Char(' ')).contains(QLatin1String("pelmora-partial")));

    // From another thread during planning of a larger tree.
    for (int i = 0; i < 3000; ++i)
        QVERIFY(PelmoraTest::writeFile(m_src + QStringLiteral("/big/%1/news tokyo %2.ts").arg(i % 50).arg(i), "x"));
    cancelFlag = false;
    bool result = true;
    QString threadError;
    QThread *worker = QThread::create([&] {
        for (int round = 0; round < 200 && result; ++round)
            result = LanRemoteFs::sortDistribute(QStringLiteral("src"), {QStringLiteral("big")}, QStringLiteral("dst"),
                                                 QStringLiteral("r%1").arg(round), false,
                                                 sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()),
                                                 &cancelFlag, {}, &threadError, TransferConflictPolicy::Skip);
    });
    worker->start();
    cancelFlag = true;
    QVERIFY(worker->wait(120000));
    delete worker;
    QVERIFY(!result);
    QCOMPARE(threadError, QStringLiteral("cancelled"));
}

void TestLanSortDistribute::neverReadsThisPcsDictionaries()
{
    // This PC's own store has a dictionary of the id the peer's rule names;
    // the peer sent none: the job must not use this PC's.
    SubfolderDictionaryStore::instance().replaceAll(
        {DistributionTest::dictionary(QStringLiteral("cities"), {{QStringLiteral("HostFolder"), {QStringLiteral("tokyo")}}})});
    QVERIFY(SubfolderDictionaryStore::instance().save());
    QString error;
    run({QStringLiteral("in")}, QString(), false, sortTestCompact(sortTestRules()), QStringLiteral("[]"), &error);
    for (const QString &file : sortTestFiles(m_dst))
        QVERIFY2(!file.contains(QLatin1String("HostFolder")), qPrintable(file));
    SubfolderDictionaryStore::instance().replaceAll({});
    QVERIFY(SubfolderDictionaryStore::instance().save());
}

void TestLanSortDistribute::swappedFolderIsNeverFollowed()
{
    const QString swapped = m_dst + QStringLiteral("/d");
    QVERIFY(QDir().mkpath(swapped));
    const QByteArray swappedBytes = NativePath::encode(swapped);
    const QByteArray realBytes = NativePath::encode(swapped + QStringLiteral(".real"));
    const QByteArray outsideBytes = NativePath::encode(m_base + QStringLiteral("/outside"));
    std::atomic_bool stop{false};
    std::atomic_int swaps{0};
    QThread *swapper = QThread::create([&] {
        while (!stop.load()) {
            if (::rename(swappedBytes.constData(), realBytes.constData()) != 0)
                continue;
            ::symlink(outsideBytes.constData(), swappedBytes.constData());
            ::unlink(swappedBytes.constData());
            ::rename(realBytes.constData(), swappedBytes.constData());
            ++swaps;
        }
    });
    swapper->start();
    for (int i = 0; i < 150; ++i) {
        QString error;
        LanRemoteFs::sortDistribute(QStringLiteral("src"), {QStringLiteral("in")}, QStringLiteral("dst"), QStringLiteral("d"),
                                    false, sortTestCompact(sortTestRules()), sortTestCompact(sortTestDictionaries()),
                                    nullptr, {}, &error, TransferConflictPolicy(i % 3));
    }
    stop = true;
    QVERIFY(swapper->wait(60000));
    delete swapper;
    QVERIFY(swaps.load() > 0);
    QVERIFY(sortTestFiles(m_base + QStringLiteral("/outside")).isEmpty());
    QDirIterator it(m_base + QStringLiteral("/outside"), QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY(!it.hasNext());
}

PELMORA_TEST_MAIN(TestLanSortDistribute)
#include "tst_lansortdistribute.moc"
