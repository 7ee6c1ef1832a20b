#include "TestSupport.h"

#include "LanTestTree.h"
#include "lan/protocol/LanItemEnumerator.h"
#include "lan/service/LanDownloadMoveCleanup.h"
#include "lan/service/LanUploadMoveCleanup.h"
#include "platform/NativePath.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool uploadCleanupExists(const QString &path)
{
    struct stat st;
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

TransferFileOutcome uploadCleanupOutcome(const QString &relativePath, TransferItemResult result,
                                         const QString &destination = QString())
{
    TransferFileOutcome outcome;
    outcome.relativePath = relativePath;
    outcome.itemResult = result;
    outcome.destinationPath = destination;
    return outcome;
}

// Every enumerated file reported done, as a clean transfer reports it: with
// the stat the sender took when it opened the file.
QList<TransferFileOutcome> uploadCleanupAllDone(const QList<TransferItem> &items)
{
    QList<TransferFileOutcome> outcomes;
    for (const TransferItem &item : items) {
        if (item.type != TransferItemType::File)
            continue;
        TransferFileOutcome outcome = uploadCleanupOutcome(item.relativePath, TransferItemResult::Done);
        outcome.sourceSeen = ::stat(NativePath::encode(item.localPath).constData(), &outcome.sourceAtOpen) == 0;
        outcomes << outcome;
    }
    return outcomes;
}

} // namespace

class TestLanUploadMoveCleanup : public QObject
{
    Q_OBJECT
private slots:
    void keepsWhatTheTransferDidNotCarry_data();
    void keepsWhatTheTransferDidNotCarry();
    void cleanMoveRemovesEverything();
    void downloadDeletesOnlyCommittedFilesBelowTheSources();
};

void TestLanUploadMoveCleanup::keepsWhatTheTransferDidNotCarry_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("skipped because the destination exists") << "skipped";
    QTest::newRow("changed after it was sent") << "changed";
    QTest::newRow("rewritten after it was sent, its time put back") << "timeputback";
    QTest::newRow("replaced by another file of the same size and time") << "replaced";
    QTest::newRow("sent without a stat of its read") << "unseen";
    QTest::newRow("added after the enumeration") << "added";
    QTest::newRow("a link in the folder") << "link";
    QTest::newRow("no outcome at all") << "nooutcome";
}

void TestLanUploadMoveCleanup::keepsWhatTheTransferDidNotCarry()
{
    QFETCH(QString, situation);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/album");
    QVERIFY(lanTestWriteFile(root + QStringLiteral("/a.ts"), "aaaa"));
    QVERIFY(lanTestWriteFile(root + QStringLiteral("/sub/b.ts"), "bbbb"));
    QVERIFY(lanTestWriteFile(dir.path() + QStringLiteral("/outside.txt"), "outside"));
    if (situation == QLatin1String("link"))
        QVERIFY(::symlink("../outside.txt", NativePath::encode(root + QStringLiteral("/sub/link")).constData()) == 0);

    QList<TransferItem> items;
    QString error;
    QVERIFY2(LanItemEnumerator::enumerate({root}, nullptr, &items, &error), qPrintable(error));
    QList<TransferFileOutcome> outcomes = uploadCleanupAllDone(items);
    const QString kept = root + QStringLiteral("/sub/b.ts");
    if (situation == QLatin1String("skipped")) {
        outcomes.removeIf([](const TransferFileOutcome &o) { return o.relativePath.endsWith(QLatin1String("b.ts")); });
        outcomes << uploadCleanupOutcome(QStringLiteral("album/sub/b.ts"), TransferItemResult(3));
    } else if (situation == QLatin1String("changed")) {
        QVERIFY(lanTestWriteFile(kept, "bbbb-changed"));
    } else if (situation == QLatin1String("timeputback") || situation == QLatin1String("replaced")) {
        // The same size and modification time as sent: only the change time
        // (and, for another file, the inode) tells.
        const QByteArray path = NativePath::encode(kept);
        struct stat sent {};
        QVERIFY(::stat(path.constData(), &sent) == 0);
        if (situation == QLatin1String("replaced")) {
            const QByteArray other = NativePath::encode(kept + QStringLiteral(".new"));
            QVERIFY(lanTestWriteFile(kept + QStringLiteral(".new"), "BBBB"));
            QVERIFY(::rename(other.constData(), path.constData()) == 0);
        } else {
            QVERIFY(lanTestWriteFile(kept, "BBBB"));
        }
        const struct timespec times[2] = {sent.st_atim, sent.st_mtim};
        QVERIFY(::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
    } else if (situation == QLatin1String("unseen")) {
        for (TransferFileOutcome &o : outcomes) {
            if (o.relativePath.endsWith(QLatin1String("b.ts")))
                o.sourceSeen = false;
        }
    } else if (situation == QLatin1String("added")) {
        QVERIFY(lanTestWriteFile(root + QStringLiteral("/sub/new.ts"), "new"));
    } else if (situation == QLatin1String("nooutcome")) {
        outcomes.removeIf([](const TransferFileOutcome &o) { return o.relativePath.endsWith(QLatin1String("b.ts")); });
    }

    const LanUploadMoveCleanup::Result result = LanUploadMoveCleanup::removeTransferredSources(items, outcomes);

    QVERIFY(!uploadCleanupExists(root + QStringLiteral("/a.ts")));
    QVERIFY(uploadCleanupExists(root + QStringLiteral("/sub")));
    QVERIFY(uploadCleanupExists(root));
    QCOMPARE(lanTestReadFile(dir.path() + QStringLiteral("/outside.txt")), QByteArray("outside"));
    if (situation == QLatin1String("added")) {
        QCOMPARE(lanTestReadFile(root + QStringLiteral("/sub/new.ts")), QByteArray("new"));
        QVERIFY(!uploadCleanupExists(kept));
    } else if (situation == QLatin1String("link")) {
        QVERIFY(uploadCleanupExists(root + QStringLiteral("/sub/link")));
        QVERIFY(!uploadCleanupExists(kept));
    } else {
        QVERIFY(uploadCleanupExists(kept));
        QVERIFY(result.keptLines.join(QLatin1Char('\n')).contains(QStringLiteral("b.ts")));
    }
    QVERIFY(!result.keptLines.isEmpty());
}

void TestLanUploadMoveCleanup::cleanMoveRemovesEverything()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QStringLiteral("/album");
    QVERIFY(lanTestWriteFile(root + QStringLiteral("/a.ts"), "aaaa"));
    QVERIFY(lanTestWriteFile(root + QStringLiteral("/sub/deeper/b.ts"), "bbbb"));
    QVERIFY(lanTestWriteFile(dir.path() + QStringLiteral("/single.ts"), "single"));
    QList<TransferItem> items;
    QString error;
    QVERIFY(LanItemEnumerator::enumerate({root, dir.path() + QStringLiteral("/single.ts")}, nullptr, &items, &error));
    const LanUploadMoveCleanup::Result result =
        LanUploadMoveCleanup::removeTransferredSources(items, uploadCleanupAllDone(items));
    QCOMPARE(result.removedFiles, 3);
    QCOMPARE(result.removedFolders, 3);
    QVERIFY(result.keptLines.isEmpty());
    QVERIFY(!uploadCleanupExists(root));
    QVERIFY(!uploadCleanupExists(dir.path() + QStringLiteral("/single.ts")));
}

void TestLanUploadMoveCleanup::downloadDeletesOnlyCommittedFilesBelowTheSources()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(lanTestWriteFile(dir.path() + QStringLiteral("/got/a.ts"), "aaaa"));
    QVERIFY(lanTestWriteFile(dir.path() + QStringLiteral("/got/sub/b.ts"), "bbbbbb"));
    const QList<FileEndpointId> sources{FileEndpointId::lan(QStringLiteral("dev"), QStringLiteral("rec"),
                                                            QStringLiteral("tv/got")),
                                        FileEndpointId::lan(QStringLiteral("dev"), QStringLiteral("rec"),
                                                            QStringLiteral("tv/one.ts"))};
    const QList<TransferFileOutcome> outcomes{
        uploadCleanupOutcome(QStringLiteral("got/a.ts"), TransferItemResult::Done, dir.path() + QStringLiteral("/got/a.ts")),
        uploadCleanupOutcome(QStringLiteral("got/sub/b.ts"), TransferItemResult::Done,
                             dir.path() + QStringLiteral("/got/sub/b.ts")),
        uploadCleanupOutcome(QStringLiteral("got/sub/c.ts"), TransferItemResult(3)),
        uploadCleanupOutcome(QStringLiteral("one.ts"), TransferItemResult(9)),
        uploadCleanupOutcome(QStringLiteral("other/x.ts"), TransferItemResult::Done, dir.path() + QStringLiteral("/got/a.ts")),
    };
    QStringList kept;
    const QList<LanDownloadMoveCleanup::Step> steps = LanDownloadMoveCleanup::planSteps(sources, outcomes, &kept);
    QStringList shown;
    for (const LanDownloadMoveCleanup::Step &step : steps)
        shown << (step.emptyOnly ? QStringLiteral("dir:") : QStringLiteral("file:")) + step.relativePath;
    QCOMPARE(shown, QStringList({QStringLiteral("file:tv/got/a.ts"), QStringLiteral("file:tv/got/sub/b.ts"),
                              QStringLiteral("dir:tv/got/sub"), QStringLiteral("dir:tv/got")}));
    QCOMPARE(steps.at(1).expectedSize, qint64(6));
    QCOMPARE(steps.at(1).expectedModifiedMs, QFileInfo(dir.path() + QStringLiteral("/got/sub/b.ts")).lastModified().toMSecsSinceEpoch());
    QCOMPARE(steps.at(3).mustBeUnder, QStringLiteral("tv"));
    QCOMPARE(kept.size(), 2);
}

PELMORA_TEST_MAIN(TestLanUploadMoveCleanup)
#include "tst_lanuploadmovecleanup.moc"
