#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "orchestration/TransferRecoveryJournal.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/StrandedPartialStore.h"
#include "transfer/engine/StrandedPartialSweeper.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// A run killed while it wrote to a share whose share is not there at the
// next start: unmounted (its mount point an empty local folder), or another
// file system mounted in its place that holds a file of the partial's very
// name. The folder keeps its record, nothing on the other file system is
// touched, and the partial file goes once the share is mounted again. The
// shares are bindfs in a helper child's private mount namespace; the helper
// does what the next start does (the journal's clean-up, the sweeper).
namespace {

constexpr int MissingNoMountNamespace = 77;

enum class MissingShare { Unmounted, Replaced };

bool missingFolder(const QString &path)
{
    return QDir().mkpath(path);
}

bool missingPresent(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0;
}

QString runMissingShare(const QString &root, MissingShare mode)
{
    const QString backing = root + u"/nas-backing"_s;
    const QString otherBacking = root + u"/other-backing"_s;
    const QString mountPoint = root + u"/nas"_s;
    const QString folder = mountPoint + u"/録画"_s;
    if (!missingFolder(backing + u"/録画"_s) || !missingFolder(otherBacking + u"/録画"_s) || !missingFolder(mountPoint))
        return u"cannot make the folders"_s;
    auto share = std::make_unique<PelmoraTest::FuseShare>();
    QString why;
    if (!share->mount(backing, mountPoint, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);

    TransferReservationItem item;
    item.sourcePaths = {u"/rec/a.ts"_s};
    item.destinationDir = folder;
    if (!TransferRecoveryJournal::begin({item}, {}, {}, ReservationKind::Transfer, {}))
        return u"the journal was not begun"_s;
    TransferTask task;
    task.sourcePath = u"/rec/a.ts"_s;
    task.destinationPath = folder + u"/a.ts"_s;
    task.size = 4 * 1024 * 1024;
    if (!TransferRecoveryJournal::noteWriteFolders({task}))
        return u"the folders were not noted"_s;
    const QString partialName = u"a.ts.pelmora-partial."_s + TransferRecoveryJournal::currentExecutionId();
    if (!PelmoraTest::writeFile(folder + u"/"_s + partialName, QByteArray(4 * 1024 * 1024, 'p'))
        || !PelmoraTest::writeFile(folder + u"/b.ts"_s, "the user's"))
        return u"cannot write on the share"_s;
    const TransferRecoveryState state = TransferRecoveryJournal::load();
    if (state.writeShares.size() != 1 || state.writeShares.first().share != mountPoint)
        return u"the journal does not note the folder's share"_s;

    // The program is killed; the share goes, or another comes in its place.
    share->unmount();
    share.reset();
    std::unique_ptr<PelmoraTest::FuseShare> other;
    const QString otherFile = otherBacking + u"/録画/"_s + partialName;
    if (mode == MissingShare::Replaced) {
        if (!PelmoraTest::writeFile(otherFile, "another file system's"))
            return u"cannot write the other file system's file"_s;
        other = std::make_unique<PelmoraTest::FuseShare>();
        if (!other->mount(otherBacking, mountPoint, &why))
            return u"the other file system cannot be mounted: %1"_s.arg(why);
    }
    ShareCallGuard::lookAtMountTableNow();

    // The next start.
    TransferRecoveryJournal::removeOwnedPartials(state);
    TransferRecoveryJournal::clear();
    if (StrandedPartialStore::load().size() != 1)
        return u"the folder's record was not kept (%1 records)"_s.arg(StrandedPartialStore::load().size());
    int rounds = 0;
    int remaining = -1;
    StrandedPartialSweeper sweeper;
    QObject::connect(&sweeper, &StrandedPartialSweeper::sweepFinished, QCoreApplication::instance(),
                     [&](int, int left) {
                         ++rounds;
                         remaining = left;
                     });
    sweeper.start();
    if (!QTest::qWaitFor([&] { return rounds >= 1; }, 30000))
        return u"the sweeper's first round did not end"_s;
    if (remaining != 1 || !StrandedPartialStore::hasRecords())
        return u"the record went while its share was missing"_s;
    if (mode == MissingShare::Replaced && !missingPresent(otherFile))
        return u"the other file system's file of the partial's name was removed"_s;
    if (!missingPresent(backing + u"/録画/"_s + partialName))
        return u"the partial went while its share was missing"_s;

    // The share comes back.
    if (other) {
        other->unmount();
        other.reset();
    }
    share = std::make_unique<PelmoraTest::FuseShare>();
    if (!share->mount(backing, mountPoint, &why))
        return u"the share cannot be mounted again: %1"_s.arg(why);
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor([&] { return !missingPresent(backing + u"/録画/"_s + partialName); }, 60000))
        return u"the partial file is still there 60 s after its share came back"_s;
    const qint64 goneMs = clock.elapsed();
    if (!QTest::qWaitFor([&] { return !StrandedPartialStore::hasRecords(); }, 30000))
        return u"the record stays after its file went"_s;
    sweeper.stop();
    std::printf("partial file removed %lld ms after its share was mounted again\n", static_cast<long long>(goneMs));
    if (!missingPresent(backing + u"/録画/b.ts"_s) || (mode == MissingShare::Replaced && !missingPresent(otherFile)))
        return u"a file of the user's or of the other file system went"_s;
    share->unmount();
    return QString();
}

int missingShareHelper(const QStringList &arguments)
{
    if (arguments.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "missing-share-helper",
        [&arguments] {
            return runMissingShare(arguments.at(0),
                                   arguments.at(1) == u"replaced"_s ? MissingShare::Replaced : MissingShare::Unmounted);
        },
        MissingNoMountNamespace);
}

} // namespace

class TestRecoveryOnMissingShare : public QObject
{
    Q_OBJECT
private slots:
    void partialGoesOnlyFromItsOwnShare_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("unmounted at start, mounted again") << u"unmounted"_s;
        QTest::newRow("another file system in its place, then the share again") << u"replaced"_s;
    }

    void partialGoesOnlyFromItsOwnShare()
    {
        QFETCH(QString, mode);
        PelmoraTest::runScenarioHelper(u"missing-share"_s, {mode}, 240000, MissingNoMountNamespace);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestRecoveryOnMissingShare, missingShareHelper)
#include "tst_recoveryonmissingshare.moc"
