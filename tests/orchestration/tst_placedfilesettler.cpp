#include "TestSupport.h"

#include "FuseShare.h"
#include "PrivateMountNamespace.h"

#include "orchestration/PlacedFileSettler.h"
#include "orchestration/SettledWatchCopies.h"
#include "orchestration/UnsettledPlacements.h"
#include "platform/NativePath.h"
#include "transfer/engine/PlacedFileRecord.h"

#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstdio>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The records a killed run left of the files it had put in place are
// settled at the next start, each once, whatever its share does: sources on
// a share answering 100 ms a call, a destination share stopped, its daemon
// killed and mounted again, not mounted yet, or mounted again with another
// device number (a FUSE share after another mount, an ext4 disk from
// another loop device). A record waits for what it cannot see and is settled once
// that is back; another file under a moved recording's name (the next
// recording) is kept beside the first one's only copy.
class TestPlacedFileSettler : public QObject
{
    Q_OBJECT
private slots:
    void nextRecordingKeptBesideTheOnlyCopy();
    void olderRecordSettledByItsDevice_data();
    void olderRecordSettledByItsDevice();
    void settledOnceTheShareIsBack_data();
    void settledOnceTheShareIsBack();
};

// Named, not anonymous: the area's sources are built together.
namespace PlacedSettler {

constexpr int kNoNamespace = 7;

QByteArray settlerBytes(int seed)
{
    QByteArray bytes(256 * 1024 + seed, Qt::Uninitialized);
    for (qsizetype k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 31 + seed) & 0xff);
    return bytes;
}

// What a run records right before its rename: the source as read and the
// copy as made (here copied whole first).
QString placeAndRecord(const QString &source, const QString &destination, bool move, const QByteArray &bytes,
                       PlacedFileRecord *record)
{
    if (!PelmoraTest::writeFile(source, bytes) || !PelmoraTest::writeFile(destination, bytes))
        return u"cannot write %1"_s.arg(source);
    struct stat read;
    struct stat made;
    if (::lstat(NativePath::encode(source).constData(), &read) != 0
        || ::lstat(NativePath::encode(destination).constData(), &made) != 0)
        return u"cannot look at %1"_s.arg(source);
    *record = PlacedFileRecord::of(source, destination, move, made, read);
    if (record->fileSystem.isEmpty() || record->sourceFileSystem.isEmpty())
        return u"no file system identity for %1"_s.arg(source);
    return QString();
}

// A recording moved between two local folders, its record made as a run
// makes it, with a data folder of its own.
struct LocalMove
{
    PelmoraTest::SandboxFolder dir{u"settle-XXXXXX"_s};
    QString source;
    QString copy;
    QByteArray bytes;
    PlacedFileRecord record;
    QString problem;
    explicit LocalMove(int seed)
    {
        PelmoraTest::useFreshDataRoot(u"placedsettler"_s);
        source = dir.path() + u"/rec/drama 1.ts"_s;
        copy = dir.path() + u"/out/drama 1.ts"_s;
        bytes = settlerBytes(seed);
        problem = dir.isValid() ? placeAndRecord(source, copy, true, bytes, &record) : u"no sandbox folder"_s;
    }
};

// Hands one record to the program's settler and waits until it is settled
// and the settler's thread has ended.
bool settleAlone(const PlacedFileRecord &record)
{
    if (!UnsettledPlacements::add({record}))
        return false;
    QSignalSpy settled(PlacedFileSettler::shared(), &PlacedFileSettler::recordSettled);
    PlacedFileSettler::resumeShared();
    return QTest::qWaitFor([&] { return settled.size() == 1; }, 20000)
           && PlacedFileSettler::shared()->waitUntilIdle(20000);
}

bool waitSettled(int timeoutMs)
{
    return QTest::qWaitFor([] { return UnsettledPlacements::isEmpty(); }, timeoutMs);
}

// One round in a private mount namespace; empty when every check held.
// kind: "slow" (sources on a share at 100 ms a call, 5 moves), "stopped",
// "killed", "unmounted" or "other device" (the destination on bindfs).
QString settleRound(const QString &root, const QString &kind, bool move)
{
    const QString server = root + u"/server"_s;
    const QString mountPoint = root + u"/share"_s;
    const QString local = root + u"/local"_s;
    QDir().mkpath(server);
    QDir().mkpath(mountPoint);
    QDir().mkpath(local);
    PelmoraTest::FuseShare share;
    QString why;
    const bool slow = kind == u"slow"_s;
    if (!(slow ? share.mountSlow(server, mountPoint, 100, &why) : share.mount(server, mountPoint, &why)))
        return u"the share cannot be mounted: %1"_s.arg(why);
    const int count = slow ? 5 : 1;
    QList<PlacedFileRecord> records;
    QList<QByteArray> contents;
    for (int i = 0; i < count; ++i) {
        const QString name = u"drama %1.ts"_s.arg(i + 1);
        // Sources on the share for the slow one, copies on it for the others.
        const QString source = (slow ? mountPoint + u"/rec/"_s : local + u"/rec/"_s) + name;
        const QString copy = (slow ? local + u"/out/"_s : mountPoint + u"/out/"_s) + name;
        PlacedFileRecord record;
        contents.append(settlerBytes(i));
        const QString problem = placeAndRecord(source, copy, move, contents.last(), &record);
        if (!problem.isEmpty())
            return problem;
        records.append(record);
    }
    struct stat before;
    if (::stat(NativePath::encode(mountPoint).constData(), &before) != 0)
        return u"cannot look at the share"_s;

    // What the share does while the program is down and at the start.
    std::unique_ptr<PelmoraTest::FuseShare> other;
    if (kind == u"stopped"_s && !share.stop())
        return u"the share cannot be stopped"_s;
    if (kind == u"killed"_s)
        share.kill();
    if (kind == u"unmounted"_s || kind == u"other device"_s)
        share.unmount();
    if (kind == u"other device"_s) {
        // Another share mounted first takes the device number.
        const QString otherPoint = root + u"/other"_s;
        QDir().mkpath(otherPoint);
        QDir().mkpath(root + u"/otherserver"_s);
        other = std::make_unique<PelmoraTest::FuseShare>();
        if (!other->mount(root + u"/otherserver"_s, otherPoint, &why) || !share.mount(server, mountPoint, &why))
            return u"the shares cannot be mounted again: %1"_s.arg(why);
        struct stat after;
        if (::stat(NativePath::encode(mountPoint).constData(), &after) != 0 || after.st_dev == before.st_dev)
            return u"the share came back with the same device number"_s;
    }

    if (!UnsettledPlacements::add(records))
        return u"the records cannot be kept"_s;
    PlacedFileSettler *settler = PlacedFileSettler::shared();
    QSignalSpy lines(settler, &PlacedFileSettler::logLine);
    PlacedFileSettler::resumeShared();
    const bool waits = kind == u"stopped"_s || kind == u"killed"_s || kind == u"unmounted"_s;
    if (waits) {
        // Told once that it waits; nothing settled meanwhile.
        if (!QTest::qWaitFor([&] { return !lines.isEmpty(); }, 30000))
            return u"the settler says nothing of the share"_s;
        if (!lines.first().first().toString().contains(u"wait"_s))
            return u"the first line is not a wait: %1"_s.arg(lines.first().first().toString());
        if (UnsettledPlacements::all().size() != count || !QFileInfo::exists(records.first().source))
            return u"a record was settled while its share was out of reach"_s;
        if (kind == u"stopped"_s)
            share.resume();
        else if (kind == u"killed"_s && !share.remount(&why))
            return u"the share cannot be mounted again: %1"_s.arg(why);
        else if (kind == u"unmounted"_s && !share.mount(server, mountPoint, &why))
            return u"the share cannot be mounted: %1"_s.arg(why);
    }
    if (!waitSettled(60000))
        return u"%1 records are still waiting"_s.arg(UnsettledPlacements::all().size());
    if (!settler->waitUntilIdle(30000))
        return u"the settler's thread does not end"_s;
    for (int i = 0; i < count; ++i) {
        const PlacedFileRecord &record = records.at(i);
        if (PelmoraTest::readFile(record.destination) != contents.at(i))
            return u"the copy of %1 is not whole"_s.arg(record.destination);
        if (QFileInfo::exists(record.source) == move)
            return move ? u"the source %1 is left beside its finished copy"_s.arg(record.source)
                        : u"the copied source %1 is gone"_s.arg(record.source);
    }
    if (!move) {
        const QList<SettledWatchCopies::Entry> filed = SettledWatchCopies::waiting();
        if (filed.size() != count || filed.first().path != records.first().source)
            return u"the finished copy is not handed to the watch as filed"_s;
    }
    for (const QVariantList &line : std::as_const(lines)) {
        if (line.first().toString().contains(u"left as it is"_s))
            return u"a line says a record was left: %1"_s.arg(line.first().toString());
    }
    return QString();
}

// What a program prints, trimmed; empty when it failed.
QString runProgram(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    const QString out = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? u"ok"_s : out;
}

// An ext4 disk image on a loop device, mounted at mountPoint; unmounted and
// its loop devices detached when this goes.
class LoopDisk
{
public:
    ~LoopDisk()
    {
        unmount();
        for (const QString &device : std::as_const(m_devices))
            runProgram(u"losetup"_s, {u"-d"_s, device});
    }
    QString attach(const QString &image)
    {
        const QString device = runProgram(u"losetup"_s, {u"-f"_s, u"--show"_s, image});
        if (device.startsWith(u"/dev/"_s))
            m_devices.append(device);
        return device.startsWith(u"/dev/"_s) ? device : QString();
    }
    void detach(const QString &device)
    {
        runProgram(u"losetup"_s, {u"-d"_s, device});
        m_devices.removeAll(device);
    }
    bool mount(const QString &device, const QString &mountPoint)
    {
        m_mountPoint = mountPoint;
        return ::mount(NativePath::encode(device).constData(), NativePath::encode(mountPoint).constData(), "ext4", 0,
                       nullptr)
               == 0;
    }
    void unmount()
    {
        if (!m_mountPoint.isEmpty())
            ::umount2(NativePath::encode(m_mountPoint).constData(), MNT_DETACH);
        m_mountPoint.clear();
    }

private:
    QStringList m_devices;
    QString m_mountPoint;
};

// The copy on an ext4 disk whose loop device is another after the restart:
// the same file, recognised.
QString loopRound(const QString &root)
{
    const QString image = root + u"/disk.img"_s;
    const QString disk = root + u"/disk"_s;
    QDir().mkpath(disk);
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
        return u"cannot make the disk image"_s;
    file.close();
    if (runProgram(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, image}).isEmpty())
        return u"mkfs.ext4 failed"_s;
    LoopDisk loops;
    const QString first = loops.attach(image);
    if (first.isEmpty() || !loops.mount(first, disk))
        return u"the disk cannot be mounted"_s;
    PlacedFileRecord record;
    const QByteArray bytes = settlerBytes(7);
    const QString problem =
        placeAndRecord(root + u"/local/rec/drama 1.ts"_s, disk + u"/out/drama 1.ts"_s, true, bytes, &record);
    if (!problem.isEmpty())
        return problem;
    struct stat before;
    ::stat(NativePath::encode(disk).constData(), &before);
    loops.unmount();
    // The disk comes back on another loop device: attached there while the
    // first still holds it, so no other user of loop devices can hand the
    // first one back meanwhile.
    const QString second = loops.attach(image);
    loops.detach(first);
    if (second.isEmpty() || second == first || !loops.mount(second, disk))
        return u"the disk cannot be mounted again from another loop device"_s;
    struct stat after;
    if (::stat(NativePath::encode(disk).constData(), &after) != 0 || after.st_dev == before.st_dev)
        return u"the disk came back with the same device number"_s;
    if (!UnsettledPlacements::add({record}))
        return u"the record cannot be kept"_s;
    PlacedFileSettler::resumeShared();
    if (!waitSettled(60000) || !PlacedFileSettler::shared()->waitUntilIdle(30000))
        return u"the record is not settled"_s;
    if (QFileInfo::exists(record.source))
        return u"the moved source is left beside its copy (the copy was not recognised)"_s;
    if (PelmoraTest::readFile(record.destination) != bytes)
        return u"the copy is not whole"_s;
    return QString();
}

int settlerHelper(const QStringList &args)
{
    // <sandbox folder> <kind> <move|copy>
    if (args.size() != 3)
        return 2;
    if (args.at(1) == u"loop"_s) {
        if (::geteuid() != 0 || runProgram(u"losetup"_s, {u"-f"_s}).isEmpty()
            || QStandardPaths::findExecutable(u"mkfs.ext4"_s).isEmpty()) {
            std::puts("no loop devices or mkfs.ext4 here");
            return kNoNamespace;
        }
        return PelmoraTest::runInPrivateMountNamespace(
            "placed-settler-loop", [args] { return loopRound(args.at(0)); }, kNoNamespace);
    }
    return PelmoraTest::runInPrivateMountNamespace(
        "placed-settler", [args] { return settleRound(args.at(0), args.at(1), args.at(2) == u"move"_s); },
        kNoNamespace);
}

} // namespace PlacedSettler

using namespace PlacedSettler;

void TestPlacedFileSettler::nextRecordingKeptBesideTheOnlyCopy()
{
    const LocalMove move(1);
    QVERIFY2(move.problem.isEmpty(), qPrintable(move.problem));
    // The move finished (its source went), then the next recording took
    // the name: another file, though it may get the freed inode.
    QVERIFY(QFile::remove(move.source));
    const QByteArray next = settlerBytes(2);
    QVERIFY(PelmoraTest::writeFile(move.source, next));

    QVERIFY(UnsettledPlacements::add({move.record}));
    QVERIFY(UnsettledPlacements::holds(move.source));
    QVERIFY(settleAlone(move.record));
    QVERIFY(!UnsettledPlacements::holds(move.source));
    QCOMPARE(PelmoraTest::readFile(move.copy), move.bytes);
    QCOMPARE(PelmoraTest::readFile(move.source), next);
}

// A record an older version wrote (device numbers, no file system identity)
// still reads; it knows its copy only on the device it names, and where it
// cannot tell, both the source and the copy stay.
void TestPlacedFileSettler::olderRecordSettledByItsDevice_data()
{
    QTest::addColumn<bool>("sameDevice");
    QTest::newRow("the same device") << true;
    QTest::newRow("another device number") << false;
}

void TestPlacedFileSettler::olderRecordSettledByItsDevice()
{
    QFETCH(bool, sameDevice);
    const LocalMove move(4);
    QVERIFY2(move.problem.isEmpty(), qPrintable(move.problem));
    QJsonObject older = move.record.toJson();
    for (const QString &key : {u"fileSystem"_s, u"sourceFileSystem"_s, u"sourceBirthSec"_s, u"sourceBirthNsec"_s,
                               u"sourceShare"_s, u"destinationShare"_s})
        older.remove(key);
    if (!sameDevice)
        older.insert(u"device"_s, QString::number(move.record.device + 1));
    const PlacedFileRecord record = PlacedFileRecord::fromJson(older);
    QVERIFY(record.isValid());
    QVERIFY(record.fileSystem.isEmpty());

    QVERIFY(settleAlone(record));
    QCOMPARE(PelmoraTest::readFile(move.copy), move.bytes);
    // Not known for its own: its source stays, to be filed again.
    QCOMPARE(QFileInfo::exists(move.source), !sameDevice);
}

void TestPlacedFileSettler::settledOnceTheShareIsBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("move");
    QTest::newRow("sources on a share at 100 ms a call, 5 moves") << u"slow"_s << true;
    QTest::newRow("destination share stopped, move") << u"stopped"_s << true;
    QTest::newRow("destination share stopped, copy") << u"stopped"_s << false;
    QTest::newRow("destination share's daemon killed and mounted again") << u"killed"_s << true;
    QTest::newRow("destination share not mounted, then mounted") << u"unmounted"_s << true;
    QTest::newRow("destination share mounted again with another device number") << u"other device"_s << true;
    QTest::newRow("destination disk mounted again from another loop device") << u"loop"_s << true;
}

void TestPlacedFileSettler::settledOnceTheShareIsBack()
{
    QFETCH(QString, kind);
    QFETCH(bool, move);
    PelmoraTest::runScenarioHelper(u"settle-XXXXXX"_s, {kind, move ? u"move"_s : u"copy"_s}, 180000, kNoNamespace);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestPlacedFileSettler, settlerHelper)
#include "tst_placedfilesettler.moc"
