#include "TestSupport.h"

#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>

using Resolver = TransferConflictResolver;
using Claim = TransferConflictResolver::DestinationClaim;

namespace {

QString makeConflictFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("data"))
{
    PelmoraTest::writeFile(path, bytes);
    return path;
}

} // namespace

class TestTransferConflictResolver : public QObject
{
    Q_OBJECT
private slots:
    void decisionPerPolicy_data();
    void decisionPerPolicy();
    void existingFolderFailsEveryPolicy();
    void claimsConflictAndRelease();
    void claimedFreePath_data();
    void claimedFreePath();
    void autoRenameNumbering();
    void autoRenameLongNames();
    void partialNames();
    void commitReplacesAndCleansUp();
    void commitFailures();
    void commitToAFreeNameNeverClobbersALateArrival();
    void orphanedBackupIsRestored();
    void copyViaPartial();
    void racingThreadsOneWinner();
};

void TestTransferConflictResolver::decisionPerPolicy_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("finalName");
    QTest::addColumn<QString>("message");
    QTest::newRow("skip") << 0 << true << false << false << false << u"a.ts"_qs << u"同名ファイルが存在するためスキップ"_qs;
    QTest::newRow("auto-rename") << 1 << false << true << false << false << u"a (2).ts"_qs
                                 << u"名前を変更して転送: a (2).ts"_qs;
    QTest::newRow("overwrite") << 2 << false << false << true << false << u"a.ts"_qs << u"既存ファイルを置き換えています"_qs;
    QTest::newRow("unknown policy") << 7 << false << false << false << true << u"a.ts"_qs << QString();
}

void TestTransferConflictResolver::decisionPerPolicy()
{
    QFETCH(int, policy);
    QTemporaryDir dir;
    const QString existing = makeConflictFile(dir.filePath(u"a.ts"_qs));
    Claim claim;
    const TransferConflictDecision d = Resolver::resolveFileDestination(existing, TransferConflictPolicy(policy), &claim);
    QTEST(d.skip, "skip");
    QTEST(d.renamed, "renamed");
    QTEST(d.replacing, "replacing");
    QTEST(d.failed, "failed");
    QTEST(QFileInfo(d.finalPath).fileName(), "finalName");
    QTEST(d.message, "message");
    QCOMPARE(d.skipReason, d.skip ? TransferSkipReason::DestinationExists : TransferSkipReason::None);
    QCOMPARE(claim.isActive(), !d.skip && !d.failed);
    if (d.failed)
        QCOMPARE(d.error, u"既に存在するためコピーできません: %1"_qs.arg(existing));
    // A free path needs no decision at all.
    Claim other;
    const TransferConflictDecision free =
        Resolver::resolveFileDestination(dir.filePath(u"free.ts"_qs), TransferConflictPolicy(policy), &other);
    QVERIFY(!free.skip && !free.failed && !free.renamed && !free.replacing);
    QVERIFY(other.isActive());
}

void TestTransferConflictResolver::existingFolderFailsEveryPolicy()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"name.ts"_qs);
    QDir().mkpath(folder);
    for (int policy = 0; policy <= 2; ++policy) {
        Claim claim;
        const TransferConflictDecision d = Resolver::resolveFileDestination(folder, TransferConflictPolicy(policy), &claim);
        QVERIFY(d.failed);
        QCOMPARE(d.error, u"ファイルのコピー先に同名フォルダが存在します: %1"_qs.arg(folder));
        QVERIFY(!claim.isActive());
    }
}

void TestTransferConflictResolver::claimsConflictAndRelease()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rec/a.ts"_qs);
    Claim first;
    QVERIFY(first.tryAcquire(path, false));
    QCOMPARE(first.path(), path);
    Claim second;
    // Another spelling of the same path is the same key.
    QVERIFY(!second.tryAcquire(dir.filePath(u"rec/./x/../a.ts"_qs), true));
    QVERIFY(!second.isActive());
    QVERIFY(second.tryAcquire(dir.filePath(u"rec/A.ts"_qs), false)); // Linux names are case-sensitive
    first.release();
    first.release();
    QVERIFY(!Resolver::isClaimed(path));
    QVERIFY(second.tryAcquire(path, false));
    {
        Claim scoped;
        QVERIFY(scoped.tryAcquire(dir.filePath(u"scoped"_qs), false));
    }
    QVERIFY(!Resolver::isClaimed(dir.filePath(u"scoped"_qs)));
    Claim empty;
    QVERIFY(!empty.tryAcquire(QString(), true));
    makeConflictFile(dir.filePath(u"exists.ts"_qs));
    QVERIFY(!empty.tryAcquire(dir.filePath(u"exists.ts"_qs), false));
    QVERIFY(empty.tryAcquire(dir.filePath(u"exists.ts"_qs), true));
}

void TestTransferConflictResolver::claimedFreePath_data()
{
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("finalName");
    QTest::newRow("skip") << 0 << true << false << u"a.ts"_qs;
    QTest::newRow("auto-rename") << 1 << false << false << u"a (2).ts"_qs;
    QTest::newRow("overwrite") << 2 << false << true << u"a.ts"_qs;
}

void TestTransferConflictResolver::claimedFreePath()
{
    QFETCH(int, policy);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"a.ts"_qs);
    Claim receiving; // a LAN receive or another local transfer holds the name
    QVERIFY(receiving.tryAcquire(path, false));
    Claim claim;
    const TransferConflictDecision d = Resolver::resolveFileDestination(path, TransferConflictPolicy(policy), &claim);
    QTEST(d.skip, "skip");
    QTEST(d.failed, "failed");
    QTEST(QFileInfo(d.finalPath).fileName(), "finalName");
    if (d.failed)
        QCOMPARE(d.error, u"別の転送が同じ転送先を使用中です: %1"_qs.arg(path));
    // Without a claim object the resolver only tests.
    const TransferConflictDecision probe = Resolver::resolveFileDestination(path, TransferConflictPolicy::Overwrite, nullptr);
    QVERIFY(!probe.failed);
}

void TestTransferConflictResolver::autoRenameNumbering()
{
    QTemporaryDir dir;
    makeConflictFile(dir.filePath(u"movie.ts"_qs));
    makeConflictFile(dir.filePath(u"movie (2).ts"_qs));
    QCOMPARE(QFileInfo(Resolver::uniqueSiblingPath(dir.filePath(u"movie.ts"_qs))).fileName(), u"movie (3).ts"_qs);
    Claim held;
    QVERIFY(held.tryAcquire(dir.filePath(u"movie (3).ts"_qs), false));
    Claim claim;
    const TransferConflictDecision d =
        Resolver::resolveFileDestination(dir.filePath(u"movie.ts"_qs), TransferConflictPolicy::AutoRename, &claim);
    QCOMPARE(QFileInfo(d.finalPath).fileName(), u"movie (4).ts"_qs);
    makeConflictFile(dir.filePath(u".profile"_qs));
    QCOMPARE(QFileInfo(Resolver::uniqueSiblingPath(dir.filePath(u".profile"_qs))).fileName(), u".profile (2)"_qs);
    makeConflictFile(dir.filePath(u"show.part1.ts"_qs));
    QCOMPARE(QFileInfo(Resolver::uniqueSiblingPath(dir.filePath(u"show.part1.ts"_qs))).fileName(),
             u"show.part1 (2).ts"_qs);
    // The parent folder is created for the caller.
    QCOMPARE(Resolver::uniqueSiblingPath(dir.filePath(u"new/x.ts"_qs)), dir.filePath(u"new/x.ts"_qs));
    QVERIFY(QFileInfo(dir.filePath(u"new"_qs)).isDir());
}

void TestTransferConflictResolver::autoRenameLongNames()
{
    QTemporaryDir dir;
    const QString longName = QString(252, QLatin1Char('n')) + u".ts"_qs;
    makeConflictFile(dir.filePath(longName));
    const QString second = QFileInfo(Resolver::uniqueSiblingPath(dir.filePath(longName))).fileName();
    QCOMPARE(second.size(), 255);
    QCOMPARE(second, QString(248, QLatin1Char('n')) + u" (2).ts"_qs);

    // An extension of 250 characters leaves no room for " (2)".
    const QString hugeExtension = u"a."_qs + QString(250, QLatin1Char('e'));
    QString error;
    const QString clash = dir.filePath(u"b."_qs + QString(250, QLatin1Char('e')));
    Claim taken;
    QVERIFY(taken.tryAcquire(clash, false));
    QCOMPARE(Resolver::uniqueSiblingPath(clash, &error), QString());
    QCOMPARE(error, u"自動リネーム後のファイル名が長すぎます: %1"_qs.arg(QFileInfo(clash).fileName()));
}

void TestTransferConflictResolver::partialNames()
{
    QCOMPARE(Resolver::partialFilePath(u"/d/a.ts"_qs, u"  "_qs), u"/d/a.ts.pelmora-partial"_qs);
    const QString owned = Resolver::partialFilePath(u"/d/a.ts"_qs, u" abc "_qs);
    QCOMPARE(owned, u"/d/a.ts.pelmora-partial.abc"_qs);
    QVERIFY(Resolver::isOwnedPartialPath(owned, u"abc"_qs));
    QVERIFY(Resolver::isOwnedPartialPath(owned, u"ABC"_qs));
    QVERIFY(!Resolver::isOwnedPartialPath(owned, QString()));
    QVERIFY(!Resolver::isOwnedPartialPath(owned, u"ab"_qs));
    QVERIFY(Resolver::isPartialPath(owned));
    QVERIFY(!Resolver::isPartialPath(u"/d/a.ts"_qs));
}

void TestTransferConflictResolver::commitReplacesAndCleansUp()
{
    QTemporaryDir dir;
    const QString destination = makeConflictFile(dir.filePath(u"a.ts"_qs), "old");
    const QString partial = makeConflictFile(Resolver::partialFilePath(destination, u"run1"_qs), "new");
    QString error;
    QVERIFY(Resolver::commitPartialReplace(partial, destination, &error));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("new"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.ts"_qs});

    const QString fresh = dir.filePath(u"b.ts"_qs);
    QVERIFY(Resolver::commitPartialReplace(makeConflictFile(Resolver::partialFilePath(fresh, {}), "b"), fresh, &error));
    QCOMPARE(PelmoraTest::readFile(fresh), QByteArray("b"));
}

void TestTransferConflictResolver::commitFailures()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!Resolver::commitPartialReplace(QString(), dir.filePath(u"a"_qs), &error));
    QCOMPARE(error, u"置き換え対象のパスが空です。"_qs);
    const QString missing = dir.filePath(u"a.ts.pelmora-partial"_qs);
    QVERIFY(!Resolver::commitPartialReplace(missing, dir.filePath(u"a.ts"_qs), &error));
    QCOMPARE(error, u"転送一時ファイルが見つかりません: %1"_qs.arg(missing));

    // A folder in the way is never replaced; the partial file goes.
    const QString folder = dir.filePath(u"f.ts"_qs);
    makeConflictFile(folder + u"/inner"_qs);
    const QString partial = makeConflictFile(Resolver::partialFilePath(folder, {}));
    QVERIFY(!Resolver::commitPartialReplace(partial, folder, &error));
    QVERIFY(!QFile::exists(partial));
    QVERIFY(QFile::exists(folder + u"/inner"_qs));
}

void TestTransferConflictResolver::commitToAFreeNameNeverClobbersALateArrival()
{
    // The destination was free when the conflict was decided; another program
    // wrote a file there while the copy ran. That file must survive.
    QTemporaryDir dir;
    const QString destination = dir.filePath(u"rec.ts"_qs);
    const QString partial = makeConflictFile(Resolver::partialFilePath(destination, u"run1"_qs), "copied");
    makeConflictFile(destination, "written meanwhile");
    QString error;
    QVERIFY(!Resolver::commitPartialReplace(partial, destination, &error, false));
    QCOMPARE(error, u"コピー中に同じ名前の項目が作成されたため上書きしませんでした: %1"_qs.arg(destination));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("written meanwhile"));
    QVERIFY(!QFile::exists(partial));

    // Still free: the commit goes through.
    const QString other = dir.filePath(u"other.ts"_qs);
    QVERIFY(Resolver::commitPartialReplace(makeConflictFile(Resolver::partialFilePath(other, {}), "x"), other, &error, false));
    QCOMPARE(PelmoraTest::readFile(other), QByteArray("x"));

    // The same holds for renames that must not overwrite.
    const QString a = makeConflictFile(dir.filePath(u"a.ts"_qs), "a");
    const QString b = makeConflictFile(dir.filePath(u"b.ts"_qs), "b");
    QCOMPARE(TransferCommon::renameNoReplace(a, b), EEXIST);
    QVERIFY(!TransferCommon::renamePath(a, b, false, &error));
    QCOMPARE(PelmoraTest::readFile(b), QByteArray("b"));
    QCOMPARE(TransferCommon::renameNoReplace(a, dir.filePath(u"c.ts"_qs)), 0);
}

void TestTransferConflictResolver::orphanedBackupIsRestored()
{
    QTemporaryDir dir;
    const QString destination = dir.filePath(u"a.ts"_qs);
    makeConflictFile(Resolver::backupPath(destination), "old");
    // The next transfer to that name first puts the user's file back.
    Claim claim;
    const TransferConflictDecision d = Resolver::resolveFileDestination(destination, TransferConflictPolicy::Skip, &claim);
    QVERIFY(d.skip);
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("old"));
    QVERIFY(!QFile::exists(Resolver::backupPath(destination)));
    // A backup beside an existing destination is left alone.
    makeConflictFile(Resolver::backupPath(destination), "stale");
    QVERIFY(!Resolver::restoreOrphanedBackup(destination));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("old"));
}

void TestTransferConflictResolver::copyViaPartial()
{
    QTemporaryDir dir;
    const QString source = makeConflictFile(dir.filePath(u"s.ts"_qs), "content");
    const QString destination = makeConflictFile(dir.filePath(u"out/d.ts"_qs), "old");
    makeConflictFile(Resolver::partialFilePath(destination, {}), "leftover");
    QString error;
    QVERIFY(Resolver::copyFileViaPartial(source, destination, &error));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("content"));
    QVERIFY(!QFile::exists(Resolver::partialFilePath(destination, {})));
    QVERIFY(!Resolver::copyFileViaPartial(dir.filePath(u"missing"_qs), destination, &error));
    QCOMPARE(error, u"ファイルのコピーに失敗しました: %1"_qs.arg(dir.filePath(u"missing"_qs)));
    QCOMPARE(PelmoraTest::readFile(destination), QByteArray("content"));
}

void TestTransferConflictResolver::racingThreadsOneWinner()
{
    QTemporaryDir dir;
    const QString path = makeConflictFile(dir.filePath(u"race.ts"_qs));
    for (int round = 0; round < 200; ++round) {
        QSemaphore start;
        QSemaphore decided;
        QSemaphore done;
        std::atomic<int> winners{0};
        QStringList errors[2];
        QThread *threads[2];
        for (int i = 0; i < 2; ++i) {
            threads[i] = QThread::create([&, i] {
                start.acquire();
                Claim claim;
                const TransferConflictDecision d =
                    Resolver::resolveFileDestination(path, TransferConflictPolicy::Overwrite, &claim);
                if (!d.failed)
                    ++winners;
                else
                    errors[i].append(d.error);
                decided.release();
                done.acquire(); // hold the claim until both have decided
            });
            threads[i]->start();
        }
        start.release(2);
        decided.acquire(2);
        done.release(2);
        for (QThread *t : threads) {
            t->wait();
            delete t;
        }
        QCOMPARE(winners.load(), 1);
        const QStringList lost = errors[0] + errors[1];
        QCOMPARE(lost, QStringList{u"別の転送が同じ転送先を使用中です: %1"_qs.arg(path)});
        QVERIFY(!Resolver::isClaimed(path));
    }
}

PELMORA_TEST_MAIN(TestTransferConflictResolver)
#include "tst_transferconflictresolver.moc"
