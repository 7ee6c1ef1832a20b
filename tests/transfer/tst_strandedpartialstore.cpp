#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/OwnedPartialSearch.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/StrandedPartialSweeper.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <dirent.h>


using namespace Qt::StringLiterals;

// The list of partial files that failed copies left on folders that did not
// answer, and its sweeper on local folders: only the engine's own partial
// file under the exact recorded name is ever removed, whatever the list says.
namespace {

const QString StoreRunId = u"0b5b6a4e-9a8c-4f43-8d3e-6b2f1c7d9e01"_s;
const QString StoreOtherRunId = u"7d1e2f3a-4b5c-4d6e-8f70-819203a4b5c6"_s;

enum class StoreEntryKind { File, Folder, LinkToUserFile };

void writeStoreList(const QJsonArray &partials)
{
    QJsonObject root;
    root.insert(u"schemaVersion"_s, StrandedPartialStore::kSchemaVersion);
    root.insert(u"partials"_s, partials);
    QDir().mkpath(QFileInfo(StrandedPartialStore::filePath()).absolutePath());
    QVERIFY(JsonFileIO::save(StrandedPartialStore::filePath(), root));
}

// Runs a sweeper for its first sweep; the records it left (-1: no sweep).
int recordsLeftAfterOneSweep()
{
    int rounds = 0;
    int lastRemaining = -1;
    StrandedPartialSweeper sweeper;
    // Reported from the sweeper's thread, counted on this one.
    QObject::connect(&sweeper, &StrandedPartialSweeper::sweepFinished, &sweeper, [&](int, int remaining) {
        ++rounds;
        lastRemaining = remaining;
    });
    sweeper.start();
    const bool swept = QTest::qWaitFor([&] { return rounds >= 1; }, PELMORA_TEST_WAIT_MS);
    sweeper.stop();
    return swept ? lastRemaining : -1;
}

} // namespace

class TestStrandedPartialStore : public QObject
{
    Q_OBJECT
private slots:
    void init() { PelmoraTest::useFreshDataRoot(u"stranded-store"_s); }

    void onlyOwnPartialNamesAreRecorded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("executionId");
        QTest::addColumn<bool>("recorded");
        QTest::newRow("own run's partial") << u"a.ts.pelmora-partial."_s + StoreRunId << StoreRunId << true;
        QTest::newRow("partial of a run without id") << u"a.ts.pelmora-partial"_s << QString() << true;
        QTest::newRow("another run's partial") << u"a.ts.pelmora-partial."_s + StoreOtherRunId << StoreRunId << false;
        QTest::newRow("a user's file") << u"a.ts"_s << StoreRunId << false;
        QTest::newRow("a user's file without id") << u"a.ts"_s << QString() << false;
    }

    void onlyOwnPartialNamesAreRecorded()
    {
        QFETCH(QString, name);
        QFETCH(QString, executionId);
        QFETCH(bool, recorded);
        StrandedPartial entry;
        entry.path = u"/nas/rec/"_s + name;
        entry.destination = u"/nas/rec/a.ts"_s;
        entry.executionId = executionId;
        QCOMPARE(StrandedPartialStore::isOwnPartialName(entry), recorded);
        if (!recorded) {
            // Refused before anything is saved or any sweeper is woken.
            QVERIFY(!StrandedPartialStore::add(entry));
            QVERIFY(!StrandedPartialStore::hasRecords());
        }
    }

    void relativeAndClimbingPathsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("relative") << u"rec/a.ts.pelmora-partial"_s;
        QTest::newRow("climbing") << u"/nas/rec/../../home/a.ts.pelmora-partial"_s;
        QTest::newRow("empty") << QString();
    }

    void relativeAndClimbingPathsAreRefused()
    {
        QFETCH(QString, path);
        StrandedPartial entry;
        entry.path = path;
        QVERIFY(!StrandedPartialStore::isOwnPartialName(entry));
    }

    void brokenListIsKeptAsideAndReadsEmpty()
    {
        QVERIFY(PelmoraTest::writeFile(StrandedPartialStore::filePath(), "{ not json"));
        QVERIFY(StrandedPartialStore::load().isEmpty());
        const QStringList aside = QDir(QFileInfo(StrandedPartialStore::filePath()).absolutePath())
                                      .entryList({u"stranded_partials.json.broken-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // Kept aside once, not at every later look.
        QVERIFY(!StrandedPartialStore::hasRecords());
        QVERIFY(StrandedPartialStore::load().isEmpty());
    }

    void sweeperRemovesOnlyTheEngineOwnFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("removed");
        const QString own = u"a.ts.pelmora-partial."_s + StoreRunId;
        QTest::newRow("own partial file") << own << int(StoreEntryKind::File) << true;
        QTest::newRow("a user's file listed") << u"a.ts"_s << int(StoreEntryKind::File) << false;
        QTest::newRow("another run's partial listed")
            << u"a.ts.pelmora-partial."_s + StoreOtherRunId << int(StoreEntryKind::File) << false;
        QTest::newRow("a folder under the own name") << own << int(StoreEntryKind::Folder) << false;
        QTest::newRow("a link under the own name") << own << int(StoreEntryKind::LinkToUserFile) << false;
    }

    void sweeperRemovesOnlyTheEngineOwnFile()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(name);
        const QString userFile = dir.filePath(u"user.ts"_s);
        QVERIFY(PelmoraTest::writeFile(userFile, "the user's"));
        switch (StoreEntryKind(kind)) {
        case StoreEntryKind::File:
            QVERIFY(PelmoraTest::writeFile(path, "partial"));
            break;
        case StoreEntryKind::Folder:
            QVERIFY(QDir().mkpath(path));
            break;
        case StoreEntryKind::LinkToUserFile:
            QVERIFY(QFile::link(userFile, path));
            break;
        }
        // A hand-edited or damaged list: the sweeper checks every entry itself.
        QJsonObject entry;
        entry.insert(u"path"_s, path);
        entry.insert(u"destination"_s, dir.filePath(u"a.ts"_s));
        entry.insert(u"executionId"_s, StoreRunId);
        writeStoreList({entry});

        QCOMPARE(recordsLeftAfterOneSweep(), 0);
        QVERIFY(!StrandedPartialStore::hasRecords());
        QFileInfo after(path);
        QCOMPARE(after.exists() || after.isSymLink(), !removed);
        QCOMPARE(PelmoraTest::readFile(userFile), QByteArray("the user's"));
    }

    // A run killed while it wrote to a share leaves its folder to be searched:
    // only the files below it that carry that run's suffix go, and the
    // record goes once the folder was searched.
    void folderSearchRemovesOnlyTheRunsOwnFiles_data()
    {
        QTest::addColumn<QString>("executionId");
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<bool>("ownRemoved");
        QTest::newRow("the run's folder") << StoreRunId << true << true;
        QTest::newRow("an id that is not a run's") << u"a.ts"_s << true << false;
        QTest::newRow("a folder that is gone") << StoreRunId << false << false;
    }

    void folderSearchRemovesOnlyTheRunsOwnFiles()
    {
        QFETCH(QString, executionId);
        QFETCH(bool, folderThere);
        QFETCH(bool, ownRemoved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(u"nas"_s);
        const QString own = folder + u"/drama/a.ts.pelmora-partial."_s + StoreRunId;
        const QStringList kept{folder + u"/drama/a.ts"_s, folder + u"/b.ts.pelmora-partial."_s + StoreOtherRunId,
                               folder + u"/b.ts.pelmora-partial"_s};
        if (folderThere) {
            const QStringList written = kept + QStringList{own};
            for (const QString &path : written)
                QVERIFY(PelmoraTest::writeFile(path, "bytes"));
        }
        QJsonObject entry;
        entry.insert(u"path"_s, folder);
        entry.insert(u"executionId"_s, executionId);
        entry.insert(u"searchFolder"_s, true);
        writeStoreList({entry});
        QCOMPARE(StrandedPartialStore::load().size(), 1);
        QVERIFY(StrandedPartialStore::load().constFirst().searchFolder);

        QCOMPARE(recordsLeftAfterOneSweep(), 0);
        QVERIFY(!StrandedPartialStore::hasRecords());
        QCOMPARE(QFileInfo::exists(own), folderThere && !ownRemoved);
        for (const QString &path : kept)
            QCOMPARE(QFileInfo::exists(path), folderThere);
    }

    // A search reads its folder alone or walks below it, and one saved
    // part-way goes on from its progress: the folders it had read are not
    // read again, the rest is, and the record goes when it is done.
    void folderSearchKeepsItsReachAndProgress_data()
    {
        QTest::addColumn<bool>("walkBelow");
        QTest::addColumn<bool>("resumed"); // saved with "later" left to read
        QTest::addColumn<bool>("topRemoved");
        QTest::addColumn<bool>("earlierRemoved");
        QTest::addColumn<bool>("laterRemoved");
        QTest::newRow("the folder alone") << false << false << true << false << false;
        QTest::newRow("below the folder") << true << false << true << true << true;
        QTest::newRow("below the folder, gone on from its progress") << true << true << false << false << true;
    }

    void folderSearchKeepsItsReachAndProgress()
    {
        QFETCH(bool, walkBelow);
        QFETCH(bool, resumed);
        QFETCH(bool, topRemoved);
        QFETCH(bool, earlierRemoved);
        QFETCH(bool, laterRemoved);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath() + u"/nas"_s;
        const QString suffix = u".pelmora-partial."_s + StoreRunId;
        const QString top = folder + u"/top.ts"_s + suffix;
        const QString earlier = folder + u"/earlier/a.ts"_s + suffix;
        const QString later = folder + u"/later/b.ts"_s + suffix;
        const QStringList user{folder + u"/top.ts"_s, folder + u"/earlier/a.ts"_s, folder + u"/later/b.ts"_s};
        for (const QString &path : user + QStringList{top, earlier, later})
            QVERIFY(PelmoraTest::writeFile(path, "bytes"));
        QJsonObject entry;
        entry.insert(u"path"_s, folder);
        entry.insert(u"executionId"_s, StoreRunId);
        entry.insert(u"searchFolder"_s, true);
        entry.insert(u"walkBelow"_s, walkBelow);
        if (resumed) {
            entry.insert(u"searchStarted"_s, true);
            entry.insert(u"searchLeft"_s, QJsonArray{folder + u"/later"_s});
            entry.insert(u"searchPassed"_s, 0);
            entry.insert(u"searchRemoved"_s, 2);
        }
        writeStoreList({entry});
        const StrandedPartial loaded = StrandedPartialStore::load().value(0);
        QCOMPARE(loaded.walkBelow, walkBelow);
        QCOMPARE(loaded.searchStarted, resumed);
        QCOMPARE(loaded.searchLeft.size(), resumed ? 1 : 0);

        QCOMPARE(recordsLeftAfterOneSweep(), 0);
        QVERIFY(!StrandedPartialStore::hasRecords());
        QCOMPARE(QFileInfo::exists(top), !topRemoved);
        QCOMPARE(QFileInfo::exists(earlier), !earlierRemoved);
        QCOMPARE(QFileInfo::exists(later), !laterRemoved);
        for (const QString &path : user)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }

    // A search stopped right before an entry (a kill after a slice's save)
    // goes on after entries it had read were removed meanwhile (a recording
    // the user deleted on the NAS): it reads the folder again rather than
    // passing as many entries as before, so the entry it had not read yet
    // (a partial file, or a folder holding one) is not passed.
    void stoppedSearchGoesOnAfterEntriesBeforeItWent_data()
    {
        QTest::addColumn<bool>("inFolder");
        QTest::addColumn<int>("removedBefore");
        QTest::newRow("a partial file, one entry before it gone") << false << 1;
        QTest::newRow("a partial file, three entries before it gone") << false << 3;
        QTest::newRow("a folder holding one, one entry before it gone") << true << 1;
    }

    void stoppedSearchGoesOnAfterEntriesBeforeItWent()
    {
        QFETCH(bool, inFolder);
        QFETCH(int, removedBefore);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QDir(dir.path()).canonicalPath() + u"/nas"_s;
        const QString suffix = u".pelmora-partial."_s + StoreRunId;
        QStringList user;
        for (int i = 0; i < 24; ++i)
            user.append(folder + u"/rec-%1.ts"_s.arg(i));
        // Several candidates: the one the listing gives last is the one the
        // search is stopped in front of, with user files before it.
        QStringList candidates;
        for (int i = 0; i < 4; ++i)
            candidates.append(inFolder ? u"show-%1"_s.arg(i) : u"cut-%1.ts"_s.arg(i) + suffix);
        for (const QString &path : std::as_const(user))
            QVERIFY(PelmoraTest::writeFile(path, "the user's"));
        for (const QString &name : std::as_const(candidates))
            QVERIFY(PelmoraTest::writeFile(folder + u"/"_s + name + (inFolder ? u"/a.ts"_s + suffix : QString()),
                                           "partial"));
        const QStringList order = PelmoraTest::listingOrder(folder);
        qsizetype stopAt = -1;
        for (const QString &name : std::as_const(candidates))
            stopAt = std::max(stopAt, order.indexOf(name));
        const QString target = folder + u"/"_s + order.at(stopAt) + (inFolder ? u"/a.ts"_s + suffix : QString());
        QStringList readBefore;
        for (qsizetype i = 0; i < stopAt; ++i) {
            if (order.at(i).startsWith(u"rec-"_s))
                readBefore.append(folder + u"/"_s + order.at(i));
        }
        QVERIFY2(readBefore.size() >= removedBefore, qPrintable(order.join(u", "_s)));

        StrandedPartial entry;
        entry.path = folder;
        entry.executionId = StoreRunId;
        entry.searchFolder = true;
        StrandedPartial saved;
        {
            OwnedPartialSearch first(entry);
            // One entry a step: stopped with every entry before the target read.
            for (qsizetype i = 0; i < stopAt; ++i)
                QCOMPARE(int(first.step(60000, 1).step), int(OwnedPartialSearch::Step::More));
            saved = first.progress();
        }
        QVERIFY(saved.searchStarted);
        QVERIFY(QFileInfo::exists(target));
        for (int i = 0; i < removedBefore; ++i)
            QVERIFY(QFile::remove(readBefore.at(i)));

        OwnedPartialSearch resumed(saved);
        OwnedPartialSearch::Step step = OwnedPartialSearch::Step::More;
        for (int round = 0; round < 1000 && step == OwnedPartialSearch::Step::More; ++round)
            step = resumed.step(60000, 7).step;
        QCOMPARE(int(step), int(OwnedPartialSearch::Step::Done));
        QVERIFY2(!QFileInfo::exists(target), qPrintable(target));
        QCOMPARE(resumed.progress().searchRemoved, int(candidates.size()));
        for (const QString &path : std::as_const(user))
            QCOMPARE(QFileInfo::exists(path), !readBefore.mid(0, removedBefore).contains(path));
    }

    // Filing to a share waits for a search there only until the share has
    // answered it once, and not for a share found gone.
    void searchHoldsFilingOnlyUntilTheShareAnswered_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("shareGone");
        QTest::addColumn<bool>("waits");
        QTest::newRow("no answer yet") << false << false << true;
        QTest::newRow("answered once") << true << false << false;
        QTest::newRow("the share was found gone") << false << true << false;
    }

    void searchHoldsFilingOnlyUntilTheShareAnswered()
    {
        QFETCH(bool, started);
        QFETCH(bool, shareGone);
        QFETCH(bool, waits);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString nas = dir.filePath(u"nas"_s);
        const QString table = dir.filePath(u"mountinfo"_s);
        QVERIFY(PelmoraTest::writeFile(table, "1 1 0:1 / / rw,relatime - ext4 source rw\n2 1 0:2 / " + nas.toUtf8()
                                                  + " rw,relatime - fuse.sshfs source rw\n"));
        ShareCallGuard::setMountInfoPathForTesting(table);
        const auto restore = qScopeGuard([] { ShareCallGuard::setMountInfoPathForTesting(QString()); });
        QJsonObject entry;
        entry.insert(u"path"_s, nas + u"/drama"_s);
        entry.insert(u"executionId"_s, StoreRunId);
        entry.insert(u"searchFolder"_s, true);
        entry.insert(u"walkBelow"_s, false);
        entry.insert(u"share"_s, nas);
        if (started) {
            entry.insert(u"searchStarted"_s, true);
            entry.insert(u"searchLeft"_s, QJsonArray{nas + u"/drama"_s});
        }
        if (shareGone)
            entry.insert(u"shareGone"_s, true);
        writeStoreList({entry});
        QCOMPARE(ShareCallGuard::shareOf(nas + u"/drama"_s), nas);
        QCOMPARE(StrandedPartialStore::searchWaitsOnShare(nas), waits);
        QVERIFY(!StrandedPartialStore::searchWaitsOnShare(dir.path()));
        QCOMPARE(StrandedPartialStore::load().value(0).shareGone, shareGone);
    }
};

PELMORA_TEST_MAIN(TestStrandedPartialStore)
#include "tst_strandedpartialstore.moc"
