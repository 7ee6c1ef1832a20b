#include "TestSupport.h"

#include "platform/NativePath.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenameModel.h"
#include "transfer/engine/TransferCommon.h"

#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Listed
{
    ino_t inode = 0;
    QByteArray content;
};

bool createRunFile(const QString &path, const QByteArray &content)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

QByteArray readAll(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

ino_t runInodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every entry of the folder by name, with its inode and content.
QHash<QString, Listed> listing(const QString &folder)
{
    QList<TransferCommon::ListedEntry> entries;
    TransferCommon::listFolder(folder, true, &entries);
    QHash<QString, Listed> out;
    for (const auto &entry : entries) {
        const QString path = folder + QLatin1Char('/') + entry.name;
        out.insert(entry.name, {runInodeOf(path), readAll(path)});
    }
    return out;
}

QString recordingName(int number)
{
    return QStringLiteral("番組A_%1.ts").arg(number);
}

// "第0001話 " in front of every recording: a fixed text and a sequence.
BatchRenameRule episodeRule()
{
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAtStart;
    InsertPart before;
    before.text = QStringLiteral("第");
    InsertPart number;
    number.kind = 1;
    number.sequence.digits = 4;
    number.sequence.zeroPad = true;
    InsertPart after;
    after.text = QStringLiteral("話 ");
    rule.parts = {before, number, after};
    return rule;
}

QString renamedName(int number)
{
    return QStringLiteral("第%1話 ").arg(number, 4, 10, QLatin1Char('0')) + recordingName(number);
}

// Crash-mode child: renames the folder's recordings and dies by SIGKILL
// right after the rename of the chosen row.
int g_killRow = -1;

void killAfterRow(int row, bool)
{
    if (row == g_killRow)
        ::raise(SIGKILL);
}

int renameCrashHelper(const QStringList &args)
{
    // <folder> <count> <kill row>
    if (args.size() != 3)
        return 2;
    const QString folder = args.at(0);
    const int count = args.at(1).toInt();
    g_killRow = args.at(2).toInt();
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths.append(folder + QLatin1Char('/') + recordingName(i));
    BatchRenameModel model;
    model.setFiles(paths);
    model.addRule(episodeRule());
    BatchRenameModel::setRenameHookForTesting(&killAfterRow);
    model.performRename();
    return 3; // only reached when the hook did not fire
}

} // namespace

class TestBatchRenameRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void threeThousandRecordings();
    void longJapaneseNamesNearTheLimit();
    void killedMidRunLosesNothing_data();
    void killedMidRunLosesNothing();
};

void TestBatchRenameRun::init()
{
    PelmoraTest::useFreshDataRoot(QString::fromLatin1(QTest::currentTestFunction()));
}

void TestBatchRenameRun::threeThousandRecordings()
{
    constexpr int kCount = 3000;
    constexpr int kTaken = 1500; // its target appears after the preview
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList paths;
    for (int i = 1; i <= kCount; ++i) {
        const QString path = dir.filePath(recordingName(i));
        QVERIFY(createRunFile(path, QByteArray("recording ") + QByteArray::number(i)));
        paths.append(path);
    }
    const QHash<QString, Listed> before = listing(dir.path());
    QCOMPARE(before.size(), kCount);

    BatchRenameModel model;
    model.setFiles(paths);
    model.addRule(episodeRule());
    for (int i = 0; i < kCount; ++i) {
        QCOMPARE(model.entries().at(i).newName, renamedName(i + 1));
        QCOMPARE(model.entries().at(i).status, qint32(BatchRenameModel::Pending));
    }

    QVERIFY(createRunFile(dir.filePath(renamedName(kTaken)), "intruder"));
    const BatchRenameModel::RenameOutcome outcome = model.performRename();

    QCOMPARE(outcome.renamedCount, kCount - 1);
    QCOMPARE(outcome.failedNames, QStringList{recordingName(kTaken)});
    QCOMPARE(outcome.failureMessages, QStringList{u"既存ファイルと衝突"_qs});
    QCOMPARE(outcome.renamedPaths.size(), kCount - 1);
    QCOMPARE(outcome.logLines.size(), kCount);
    int next = 0;
    for (int i = 1; i <= kCount; ++i) {
        const QString line = outcome.logLines.at(i - 1);
        if (i == kTaken) {
            QCOMPARE(line, QStringLiteral("NG : %1  →  %2").arg(recordingName(i), renamedName(i)));
            continue;
        }
        QCOMPARE(line, QStringLiteral("OK : %1  →  %2").arg(recordingName(i), renamedName(i)));
        QCOMPARE(outcome.renamedPaths.at(next).first, dir.filePath(recordingName(i)));
        QCOMPARE(outcome.renamedPaths.at(next).second, dir.filePath(renamedName(i)));
        ++next;
    }

    // Every recording exists once, by inode and content, under its new name;
    // the one whose target was taken keeps its name, and the newcomer stays.
    const QHash<QString, Listed> after = listing(dir.path());
    QCOMPARE(after.size(), kCount + 1);
    QHash<ino_t, int> seen;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        ++seen[it.value().inode];
    for (int i = 1; i <= kCount; ++i) {
        const Listed original = before.value(recordingName(i));
        const QString now = i == kTaken ? recordingName(i) : renamedName(i);
        QVERIFY2(after.contains(now), qPrintable(now));
        QCOMPARE(after.value(now).inode, original.inode);
        QCOMPARE(after.value(now).content, original.content);
        QCOMPARE(seen.value(original.inode), 1);
    }
    QCOMPARE(after.value(renamedName(kTaken)).content, QByteArray("intruder"));

    // The model shows the new names; the one failure is back to unchanged.
    QCOMPARE(model.entries().at(kTaken - 1).currentName, recordingName(kTaken));
    QCOMPARE(model.entries().at(0).currentName, renamedName(1));
    QVERIFY(model.rules().isEmpty());

    // The rename log lists exactly the renamed pairs of the outcome.
    BatchRenameHistoryService history;
    const QString logPath = history.saveRenameLog(outcome.renamedPaths);
    QVERIFY(!logPath.isEmpty());
    const QJsonObject log = QJsonDocument::fromJson(PelmoraTest::readFile(logPath)).object();
    QCOMPARE(log.value(u"count"_qs).toInt(), kCount - 1);
    const QJsonArray entries = log.value(u"entries"_qs).toArray();
    QCOMPARE(entries.size(), kCount - 1);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).toObject().value(u"before"_qs).toString(), outcome.renamedPaths.at(i).first);
        QCOMPARE(entries.at(i).toObject().value(u"after"_qs).toString(), outcome.renamedPaths.at(i).second);
    }
}

void TestBatchRenameRun::longJapaneseNamesNearTheLimit()
{
    // Base names of 78 to 84 kanji (234 to 252 bytes) with ".ts": the insert
    // of "第NN話" adds 8 bytes, so the longest three would pass NAME_MAX.
    QTemporaryDir dir;
    QStringList paths;
    for (int k = 78; k <= 84; ++k) {
        const QString name = QString(k, QChar(0x9332)) + u".ts"_qs;
        QVERIFY(NativePath::encodedLength(name) <= 255);
        const QString path = dir.filePath(name);
        QVERIFY2(createRunFile(path, QByteArray::number(k)), qPrintable(name));
        paths.append(path);
    }
    BatchRenameModel model;
    model.setFiles(paths);
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAtStart;
    InsertPart before;
    before.text = u"第"_qs;
    InsertPart number;
    number.kind = 1;
    number.sequence.zeroPad = true;
    InsertPart after;
    after.text = u"話"_qs;
    rule.parts = {before, number, after};
    model.addRule(rule);

    QList<int> bytes;
    for (const BatchRenameEntry &entry : model.entries()) {
        bytes.append(int(NativePath::encodedLength(entry.newName)));
        const bool fits = NativePath::encodedLength(entry.newName) <= 255;
        QCOMPARE(entry.status, qint32(fits ? BatchRenameModel::Pending : BatchRenameModel::Error));
        if (!fits)
            QCOMPARE(entry.message, u"名前が長すぎます (255バイトを超えています)"_qs);
    }
    QCOMPARE(bytes, (QList<int>{245, 248, 251, 254, 257, 260, 263}));

    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(outcome.renamedCount, 4);
    QVERIFY(outcome.failedNames.isEmpty());
    for (int k = 78; k <= 84; ++k) {
        const QString old = QString(k, QChar(0x9332)) + u".ts"_qs;
        const QString renamed = QStringLiteral("第%1話").arg(k - 77, 2, 10, QLatin1Char('0')) + old;
        const QString expected = k <= 81 ? renamed : old;
        QCOMPARE(readAll(dir.filePath(expected)), QByteArray::number(k));
    }
    QCOMPARE(listing(dir.path()).size(), 7);
}

void TestBatchRenameRun::killedMidRunLosesNothing_data()
{
    QTest::addColumn<int>("killRow");

    QTest::newRow("after the first rename") << 0;
    QTest::newRow("in the middle") << 199;
    QTest::newRow("after the last rename") << 399;
}

void TestBatchRenameRun::killedMidRunLosesNothing()
{
    QFETCH(int, killRow);
    constexpr int kCount = 400;
    QTemporaryDir dir;
    for (int i = 1; i <= kCount; ++i)
        QVERIFY(createRunFile(dir.filePath(recordingName(i)), QByteArray("recording ") + QByteArray::number(i)));
    const QHash<QString, Listed> before = listing(dir.path());

    const PelmoraTest::HelperResult child =
        PelmoraTest::runHelper({dir.path(), QString::number(kCount), QString::number(killRow)});
    QVERIFY(child.started);
    QCOMPARE(child.exitStatus, QProcess::CrashExit);

    // Every recording is there once, under its old or its new name, never
    // under a third one; the rows up to the killed one carry the new name.
    const QHash<QString, Listed> after = listing(dir.path());
    QCOMPARE(after.size(), kCount);
    for (int i = 1; i <= kCount; ++i) {
        const Listed original = before.value(recordingName(i));
        const bool renamed = i - 1 <= killRow;
        const QString now = renamed ? renamedName(i) : recordingName(i);
        const QString other = renamed ? recordingName(i) : renamedName(i);
        QVERIFY2(after.contains(now), qPrintable(now));
        QVERIFY(!after.contains(other));
        QCOMPARE(after.value(now).inode, original.inode);
        QCOMPARE(after.value(now).content, original.content);
    }
}

PELMORA_TEST_MAIN_WITH_HELPER(TestBatchRenameRun, renameCrashHelper)
#include "tst_batchrenamerun.moc"
