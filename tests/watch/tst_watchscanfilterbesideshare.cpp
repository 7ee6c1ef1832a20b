#include "FuseShare.h"
#include "PrivateMountNamespace.h"
#include "TestSupport.h"

#include "platform/ShareCallGuard.h"
#include "watch/WatchScanFilter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;

// A watch folder's scan learns where its destination really lies, to leave
// what is filed there out of what it reads. A destination on a share other
// than the watch folder's, mounted outside it, cannot hold anything the
// scan reads: the scan takes it as written and never waits on that share,
// however slow or silent it is. A share mounted below the watch folder is
// still looked at, so what is filed there stays out of the scan.
class TestWatchScanFilterBesideShare : public QObject
{
    Q_OBJECT
private slots:
    void destinationOnAnotherShare_data();
    void destinationOnAnotherShare();
};

// Named, not anonymous: the area's sources are built together.
namespace FilterBesideShare {

constexpr int kNoNamespace = 7;

// "local": a local watch folder, its destination on a share that stopped
// answering; "below": the share mounted below the watch folder.
QString filterScenario(const QString &root, const QString &kind)
{
    QString why;
    const QString server = root + u"/server"_s;
    const QString watch = root + u"/rec"_s;
    const QString mountPoint = kind == u"below"_s ? watch + u"/nas"_s : root + u"/nas"_s;
    if (!QDir().mkpath(server + u"/out"_s) || !QDir().mkpath(watch) || !QDir().mkpath(mountPoint))
        return u"cannot make the folders"_s;
    // Long enough that a scan waiting for the share's guard would show.
    ShareCallGuard::setHungAfterMsForTesting(60000);
    PelmoraTest::FuseShare share;
    if (!share.mountSlow(server, mountPoint, 20, &why))
        return u"the share cannot be mounted: %1"_s.arg(why);
    if (ShareCallGuard::shareOf(mountPoint + u"/out"_s) != mountPoint)
        return u"the guard does not see the share"_s;
    const QString destination = mountPoint + u"/out"_s;
    if (kind == u"below"_s) {
        // The share answers: the destination below the watch folder is left out.
        const WatchScanFilter filter(watch, destination, true, {u"ts"_s}, {});
        if (!filter.shouldSkip(destination + u"/drama 1.ts"_s))
            return u"a file filed below the watch folder would be scanned"_s;
        if (filter.shouldSkip(watch + u"/drama 2.ts"_s))
            return u"a recording of the watch folder would be left out"_s;
        return QString();
    }
    if (!share.stop())
        return u"the share's daemon cannot be stopped"_s;
    QElapsedTimer clock;
    clock.start();
    auto made = std::async(std::launch::async, [watch, destination] {
        const WatchScanFilter filter(watch, destination, true, {u"ts"_s}, {});
        return std::make_pair(filter.destinationKey(), filter.shouldSkip(watch + u"/drama 2.ts"_s));
    });
    const bool ready = made.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    const qint64 tookMs = clock.elapsed();
    share.resume();
    if (!ready) {
        made.wait();
        return u"the scan of a local folder waited %1 ms for its destination's share"_s.arg(tookMs);
    }
    const auto [destinationKey, skipped] = made.get();
    if (destinationKey != destination)
        return u"the destination is taken as %1"_s.arg(destinationKey);
    if (skipped)
        return u"a recording of the watch folder would be left out"_s;
    return QString();
}

int filterHelper(const QStringList &args)
{
    if (args.size() != 2)
        return 2;
    return PelmoraTest::runInPrivateMountNamespace(
        "filter-beside-share", [args]() { return filterScenario(args.at(0), args.at(1)); }, kNoNamespace);
}

} // namespace FilterBesideShare

void TestWatchScanFilterBesideShare::destinationOnAnotherShare_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("local watch folder, destination's share stopped") << u"local"_s;
    QTest::newRow("share mounted below the watch folder") << u"below"_s;
}

void TestWatchScanFilterBesideShare::destinationOnAnotherShare()
{
    QFETCH(QString, kind);
    QTemporaryDir dir(PelmoraTest::sandboxRoot() + u"/filter-XXXXXX"_s);
    QVERIFY(dir.isValid());
    const PelmoraTest::HelperResult child =
        PelmoraTest::runHelper({QDir(dir.path()).canonicalPath(), kind}, 120000);
    QVERIFY(child.started);
    if (child.exitStatus == QProcess::NormalExit && child.exitCode == FilterBesideShare::kNoNamespace)
        QSKIP(qPrintable(QString::fromLocal8Bit(child.standardOutput.trimmed())));
    QVERIFY2(child.exitStatus == QProcess::NormalExit && child.exitCode == 0,
             qPrintable(QString::fromLocal8Bit(child.standardOutput + child.standardError)));
}

PELMORA_TEST_MAIN_WITH_HELPER(TestWatchScanFilterBesideShare, FilterBesideShare::filterHelper)
#include "tst_watchscanfilterbesideshare.moc"
