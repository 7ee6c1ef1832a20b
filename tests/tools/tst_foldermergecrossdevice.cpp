#include "TestSupport.h"

#include "FolderMergeTestTree.h"
#include "panels/LocalItemDeletion.h"
#include "tools/FolderMergeUtils.h"

#include <QScopeGuard>

#include <csignal>
#include <sys/mount.h>

namespace {

using Step = TransferOperationContext::DurabilityStep;

// Child: merges argv[2] into argv[1] and kills itself without warning at the
// n-th durability step named by argv[3] ("remove" or "syncfolder").
int crossDeviceMergeHelper(const QStringList &args)
{
    if (args.size() < 5 || args.at(0) != u"merge"_qs)
        return 2;
    const QString target = args.at(1);
    const QString source = args.at(2);
    const Step killAt = args.at(3) == u"remove"_qs ? Step::RemoveSource : Step::SyncFolder;
    const int n = args.at(4).toInt();
    FolderMergeTestHooks hooks;
    auto seen = std::make_shared<int>(0);
    hooks.durability = [killAt, n, seen](Step step, const QString &) {
        if (step == killAt && ++*seen == n)
            ::raise(SIGKILL);
        return true;
    };
    setFolderMergeTestHooks(hooks);
    return mergeSourceFoldersIntoTarget(target, {source}) ? 0 : 1;
}

dev_t crossDeviceOf(const QString &path)
{
    struct stat st;
    return ::stat(NativePath::encode(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// name -> content of every regular file below root (names relative).
QMap<QString, QByteArray> crossDeviceFiles(const QString &root)
{
    QMap<QString, QByteArray> out;
    for (const QString &line : mergeTreeSnapshot(root)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && !line.endsWith(QLatin1Char('/')))
            out.insert(line.left(eq), mergeTreeRead(root + QLatin1Char('/') + line.left(eq)));
    }
    return out;
}

} // namespace

class TestFolderMergeCrossDevice : public QObject
{
    Q_OBJECT

    QTemporaryDir m_disk;
    QTemporaryDir m_mountBase;
    QString m_other; // a folder on another file system
    bool m_mounted = false;

    // A fresh pair of folders on the two file systems.
    QString fresh(const QString &base, const QString &name)
    {
        static int counter = 0;
        const QString path = base + QStringLiteral("/%1-%2").arg(name).arg(++counter);
        TransferCommon::makePath(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        const QString mountPoint = m_mountBase.path() + u"/mnt"_qs;
        TransferCommon::makePath(mountPoint);
        if (::mount("tmpfs", NativePath::encode(mountPoint).constData(), "tmpfs", 0, "size=128m,mode=0700") == 0) {
            m_mounted = true;
            m_other = mountPoint;
        } else if (crossDeviceOf(u"/dev/shm"_qs) != 0 && crossDeviceOf(u"/dev/shm"_qs) != crossDeviceOf(m_disk.path())) {
            m_other = fresh(u"/dev/shm"_qs, u"pelmora-merge-test"_qs);
        }
        if (m_other.isEmpty() || crossDeviceOf(m_other) == crossDeviceOf(m_disk.path()))
            QSKIP("No second file system: a tmpfs cannot be mounted here and /dev/shm is not one.");
    }
    void cleanupTestCase()
    {
        if (m_mounted)
            ::umount2(NativePath::encode(m_other).constData(), MNT_DETACH);
        else if (!m_other.isEmpty())
            LocalItemDeletion::removePermanently(m_other);
        LocalItemDeletion::removePermanently(m_disk.path());
    }
    void cleanup() { setFolderMergeTestHooks({}); }

    void mergeAcrossMovesEveryFileIntact()
    {
        const QString source = fresh(m_other, u"S"_qs);
        const QString target = fresh(m_disk.path(), u"T"_qs);
        mergeTreeBuild(source, {u"a.ts"_qs, u".hidden"_qs, u"deep/er/b.ts"_qs, mergeTreeLongName(255),
                                NativePath::decode(QByteArray("bad\xff.ts")), u"l->../../elsewhere"_qs,
                                u"clash.txt"_qs});
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < big.size(); ++i)
            big[i] = char((i * 7919) >> 3);
        QVERIFY(mergeTreeWrite(source + u"/big.bin"_qs, big));
        QVERIFY(mergeTreeWrite(target + u"/clash.txt"_qs, "target's own"));
        const QMap<QString, QByteArray> before = crossDeviceFiles(source);

        QString error;
        QVERIFY2(mergeSourceFoldersIntoTarget(target, {source}, &error), qPrintable(error));
        QVERIFY(!TransferCommon::entryExists(source));
        QMap<QString, QByteArray> after = crossDeviceFiles(target);
        QCOMPARE(after.take(u"clash.txt"_qs), QByteArray("target's own"));
        QCOMPARE(after.take(u"clash (1).txt"_qs), before.value(u"clash.txt"_qs));
        QMap<QString, QByteArray> expected = before;
        expected.remove(u"clash.txt"_qs);
        QCOMPARE(after, expected);
        QVERIFY(mergeTreeSnapshot(target).contains(u"l->../../elsewhere"_qs));
    }

    void noSourceRemovedBeforeItsCopyIsSynced()
    {
        const QString source = fresh(m_other, u"S"_qs);
        const QString target = fresh(m_disk.path(), u"T"_qs);
        mergeTreeBuild(source, {u"one.ts"_qs, u"two.ts"_qs, u"sub/three.ts"_qs});
        QList<QPair<Step, QString>> steps;
        FolderMergeTestHooks hooks;
        hooks.durability = [&steps](Step step, const QString &path) {
            steps.append({step, path});
            return true;
        };
        setFolderMergeTestHooks(hooks);
        QVERIFY(mergeSourceFoldersIntoTarget(target, {source}));
        int removals = 0;
        bool fileSynced = false;
        bool folderSynced = false;
        for (const auto &s : std::as_const(steps)) {
            if (s.first == Step::SyncFile)
                fileSynced = true;
            if (s.first == Step::SyncFolder)
                folderSynced = true;
            if (s.first == Step::RemoveSource) {
                QVERIFY2(fileSynced && folderSynced, qPrintable(s.second));
                fileSynced = folderSynced = false;
                ++removals;
            }
        }
        QCOMPARE(removals, 3);

        // A sync that fails keeps the source and stops the merge.
        const QString source2 = fresh(m_other, u"S"_qs);
        mergeTreeBuild(source2, {u"kept.ts"_qs});
        hooks.durability = [](Step step, const QString &) { return step != Step::SyncFolder; };
        setFolderMergeTestHooks(hooks);
        QString error;
        QVERIFY(!mergeSourceFoldersIntoTarget(target, {source2}, &error));
        QCOMPARE(error, u"フォルダの統合に失敗しました: %1"_qs.arg(source2));
        QCOMPARE(mergeTreeRead(source2 + u"/kept.ts"_qs), QByteArray("kept.ts"));
    }

    void specialEntryStopsTheMergeWithItsSourceKept()
    {
        const QString s1 = fresh(m_other, u"S1"_qs);
        const QString s2 = fresh(m_other, u"S2"_qs);
        const QString s3 = fresh(m_other, u"S3"_qs);
        const QString target = fresh(m_disk.path(), u"T"_qs);
        mergeTreeBuild(s1, {u"first.ts"_qs});
        mergeTreeBuild(s2, {u"fifo|"_qs});
        mergeTreeBuild(s3, {u"third.ts"_qs});
        QString error;
        QVERIFY(!mergeSourceFoldersIntoTarget(target, {s1, s2, s3}, &error));
        QCOMPARE(error, u"フォルダの統合に失敗しました: %1"_qs.arg(s2));
        QVERIFY(!TransferCommon::entryExists(s1));
        QCOMPARE(mergeTreeSnapshot(s2), QStringList{u"fifo|"_qs});
        QCOMPARE(mergeTreeSnapshot(s3), QStringList{u"third.ts=third.ts"_qs});
        QCOMPARE(mergeTreeSnapshot(target), QStringList{u"first.ts=first.ts"_qs});
    }

    void groupMergeStopsAtTheFailingSource()
    {
        const QString target = fresh(m_disk.path(), u"T"_qs) + u"/Music"_qs;
        const QString first = fresh(m_other, u"A"_qs) + u"/music"_qs;
        const QString second = fresh(m_other, u"B"_qs) + u"/MUSIC"_qs;
        mergeTreeBuild(target, {u"sub/kept.ts"_qs});
        mergeTreeBuild(first, {u"one.ts"_qs});
        mergeTreeBuild(second, {u"fifo|"_qs});
        FolderMergeGroup group;
        group.folderPaths = {first, target, second};
        int counter = 0;
        QVERIFY(!mergeDuplicateSubfoldersGroupToTarget(group, target, &counter));
        QCOMPARE(counter, 1);
        // No flattening after a failure: the target's sub-folder stays.
        QCOMPARE(mergeTreeSnapshot(target), (QStringList{u"one.ts=one.ts"_qs, u"sub/"_qs, u"sub/kept.ts=sub/kept.ts"_qs}));
        QCOMPARE(mergeTreeSnapshot(second), QStringList{u"fifo|"_qs});
    }

    // A sub-folder that holds a mount point: what lies on the other file
    // system is copied up, synced before each source goes, and the mount
    // point itself stays.
    void flattenCopiesUpFromAMountBelowTheTarget()
    {
        const QString target = fresh(m_disk.path(), u"T"_qs);
        mergeTreeBuild(target, {u"a/x.ts"_qs, u"b/keep.ts"_qs});
        const QString mountPoint = target + u"/a/mnt"_qs;
        TransferCommon::makePath(mountPoint);
        if (::mount("tmpfs", NativePath::encode(mountPoint).constData(), "tmpfs", 0, "size=16m,mode=0700") != 0)
            QSKIP("A tmpfs cannot be mounted here.");
        const auto unmount = qScopeGuard([&] { ::umount2(NativePath::encode(mountPoint).constData(), MNT_DETACH); });
        mergeTreeBuild(mountPoint, {u"x.ts"_qs, u"deep/y.ts"_qs});
        QList<QPair<Step, QString>> steps;
        FolderMergeTestHooks hooks;
        hooks.durability = [&steps](Step step, const QString &path) {
            steps.append({step, path});
            return true;
        };
        setFolderMergeTestHooks(hooks);

        QVERIFY(mergeDuplicateFoldersIntoTarget(target, {}, FolderMergeLayoutMode::FlattenToTarget));
        QCOMPARE(mergeTreeRead(target + u"/x.ts"_qs), QByteArray("a/x.ts"));
        QCOMPARE(mergeTreeRead(target + u"/x (1).ts"_qs), QByteArray("x.ts"));
        QCOMPARE(mergeTreeRead(target + u"/y.ts"_qs), QByteArray("deep/y.ts"));
        QCOMPARE(mergeTreeRead(target + u"/keep.ts"_qs), QByteArray("b/keep.ts"));
        QVERIFY(!TransferCommon::entryExists(target + u"/b"_qs));
        QCOMPARE(mergeTreeSnapshot(mountPoint), QStringList{});
        int removals = 0;
        bool fileSynced = false;
        for (const auto &s : std::as_const(steps)) {
            if (s.first == Step::SyncFile)
                fileSynced = true;
            if (s.first == Step::RemoveSource) {
                QVERIFY2(fileSynced, qPrintable(s.second));
                fileSynced = false;
                ++removals;
            }
        }
        QCOMPARE(removals, 2);
    }

    void childKilledMidMergeLosesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("n");
        QTest::newRow("before the third removal") << u"remove"_qs << 3;
        QTest::newRow("at the fifth folder sync") << u"syncfolder"_qs << 5;
    }
    void childKilledMidMergeLosesNothing()
    {
        QFETCH(QString, step);
        QFETCH(int, n);
        const QString source = fresh(m_other, u"S"_qs);
        const QString target = fresh(m_disk.path(), u"T"_qs);
        QStringList spec;
        for (int i = 0; i < 12; ++i)
            spec << QStringLiteral("f%1.ts").arg(i) << QStringLiteral("sub/g%1.ts").arg(i);
        mergeTreeBuild(source, spec);
        QVERIFY(mergeTreeWrite(target + u"/f1.ts"_qs, "the target's own"));
        const QMap<QString, QByteArray> before = crossDeviceFiles(source);

        const PelmoraTest::HelperResult r = PelmoraTest::runHelper({u"merge"_qs, target, source, step, QString::number(n)});
        QVERIFY(r.started);
        QCOMPARE(r.exitStatus, QProcess::CrashExit);

        // Every file is still at its source or complete in the target.
        const QMap<QString, QByteArray> left = crossDeviceFiles(source);
        QList<QByteArray> inTarget = crossDeviceFiles(target).values();
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (left.value(it.key()) == it.value())
                continue;
            QVERIFY2(inTarget.removeOne(it.value()), qPrintable(it.key()));
        }
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestFolderMergeCrossDevice, crossDeviceMergeHelper)
#include "tst_foldermergecrossdevice.moc"
