#include "TestSupport.h"

#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "FixtureCloudEvidenceSource.h"
#include "cloud/LinuxCloudEvidenceSource.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>

#include <atomic>

namespace {

// Collects every info line written while it lives (from any thread).
class LogCapture
{
public:
    LogCapture()
    {
        s_active = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_active = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Lines starting with the prefix, in order.
    QStringList linesWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines())
            if (line.startsWith(prefix))
                out << line;
        return out;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtInfoMsg && s_active) {
            QMutexLocker lock(&s_active->m_mutex);
            s_active->m_lines << message;
        }
    }
    static inline LogCapture *s_active = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

CloudSyncRootRecord record(const QString &id, const QString &provider, const QString &path,
                           const QString &displayName = QString())
{
    CloudSyncRootRecord r;
    r.id = id;
    r.providerName = provider;
    r.rootPath = path;
    r.displayName = displayName;
    return r;
}

ShellDriveInfo drive(const QString &root, const QString &shell, qint32 kind = 2, quint32 type = CloudDriveType::Fixed)
{
    ShellDriveInfo d;
    d.rootPath = root;
    d.shellDisplayName = shell;
    d.volumeKind = kind;
    d.driveType = type;
    d.accessible = true;
    return d;
}

// Holds the n-th scan (1-based) at its start until released.
struct ScanGates
{
    std::atomic<int> calls{0};
    QSemaphore entered;
    QSemaphore proceed[4];
    QList<int> held;
    std::function<void()> gate()
    {
        return [this]() {
            const int n = ++calls;
            if (held.contains(n)) {
                entered.release();
                proceed[n].acquire();
            }
        };
    }
};
} // namespace

class TestCloudStorageDetector : public QObject
{
    Q_OBJECT
private slots:
    void detectLogsCachesAndAnnounces();
    void rootsForPathsAskOnlyTheirScope();
    void laterDetectionWins();
    void earlierDetectionFinishingFirstStoresNothing();
    void queuedAnnouncementDroppedWhenOvertaken();
    void overtakenDetectionReturnsNoOlderList();
    void numberedDetectionsFollowTheirNumbers();
    void driveDiagnostics();
    void profileNamesStayOutOfTheLog();
    void linuxSourceFindsClientFoldersAndMounts();
    void linuxSourceOnThisMachine();
    void probe();
    void mountSourceLabels_data();
    void mountSourceLabels();
    void presenceTests();
};

void TestCloudStorageDetector::detectLogsCachesAndAnnounces()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Dropbox"))));
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    source->setSyncRoots({record(QStringLiteral("Dropbox!1"), QStringLiteral("Dropbox"), dir.filePath(QStringLiteral("Dropbox"))),
                          record(QStringLiteral("Acct"), QString(), dir.filePath(QStringLiteral("gone")),
                                 QStringLiteral("me@example.com"))});
    source->setSyncEngineMountPoints({record(QStringLiteral("SyncEngines/Box|x"), QStringLiteral("Box Drive"), QString())});
    source->setShellDrives({drive(QStringLiteral("/"), QString(), 1), drive(QStringLiteral("/mnt/gd"), QStringLiteral("Google Drive"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);
    QVERIFY(!detector.hasCachedResult());
    QVERIFY(detector.cached().isEmpty());

    LogCapture log;
    const QList<CloudStorageRoot> roots = detector.detect();
    QCOMPARE(detector.generation(), 1);
    QCOMPARE(roots.size(), 4);
    QCOMPARE(roots[0].status, CloudStorageStatus::Available);
    QCOMPARE(roots[1].status, CloudStorageStatus::Unavailable);
    QCOMPARE(roots[2].status, CloudStorageStatus::Undetermined);
    QCOMPARE(roots[3].rootPath, QStringLiteral("/mnt/gd"));
    QCOMPARE(detector.cached(), roots);
    QVERIFY(detector.hasCachedResult());
    QCOMPARE(spy.count(), 1); // same thread: emitted directly
    QCOMPARE(spy.at(0).at(0).value<QList<CloudStorageRoot>>(), roots);

    const QStringList lines = log.lines();
    QCOMPARE(lines.first(), QStringLiteral("[Cloud] Detection started"));
    QCOMPARE(lines.at(1), QStringLiteral("[Cloud][Detect] Primary scan started"));
    QCOMPARE(lines.at(2), QStringLiteral("[Cloud][Detect] SyncRootManager roots=2"));
    // The account address never reaches the log; the empty provider becomes "cloud".
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud][Detect] Primary root")).at(1).section(QLatin1Char(' '), 0, 3),
             QStringLiteral("[Cloud][Detect] Primary root provider=クラウドストレージ"));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud][Detect] Primary root")).at(2),
             QStringLiteral("[Cloud][Detect] Primary root provider=Box path="));
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] Shell fallback started")));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud][Detect] reconciled=")), QStringList{QStringLiteral("[Cloud][Detect] reconciled=true")});
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud][Detect] added root=")),
             QStringList{QStringLiteral("[Cloud][Detect] added root=/mnt/gd")});
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] Merge complete cloudRoots=4")));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud] Root ")),
             (QStringList{QStringLiteral("[Cloud] Root available provider=Dropbox"),
                          QStringLiteral("[Cloud] Root unavailable provider=クラウドストレージ"),
                          QStringLiteral("[Cloud] Root unknown provider=Box"),
                          QStringLiteral("[Cloud] Root available provider=Google Drive")}));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud] Google Drive root type=")),
             QStringList{QStringLiteral("[Cloud] Google Drive root type=virtual-drive")});
    QCOMPARE(lines.last(), QStringLiteral("[Cloud] Detection finished roots=4"));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QStringLiteral("me@example.com")), qPrintable(line));
}

void TestCloudStorageDetector::rootsForPathsAskOnlyTheirScope()
{
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    source->setShellDrives({drive(QStringLiteral("/mnt/d"), QStringLiteral("Dropbox")),
                            drive(QStringLiteral("/mnt/e"), QStringLiteral("OneDrive"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);
    const QStringList paths{QStringLiteral("/mnt/d/a.ts"), QStringLiteral("/srv/b.ts")};
    const QList<CloudStorageRoot> roots = detector.rootsForPaths(paths);
    QCOMPARE(roots.size(), 1);
    QCOMPARE(roots.first().rootPath, QStringLiteral("/mnt/d"));
    QCOMPARE(source->scanCount(), 1);
    // Not the machine's list: neither stored nor announced.
    QVERIFY(!detector.hasCachedResult());
    QCOMPARE(spy.count(), 0);
    // The same scope is not asked again, in whatever order.
    QCOMPARE(detector.rootsForPaths({paths.at(1), paths.at(0)}).size(), 1);
    QCOMPARE(source->scanCount(), 1);
    // Once a full detection stored its list, that list serves every path.
    QCOMPARE(detector.detect().size(), 2);
    QCOMPARE(detector.rootsForPaths({QStringLiteral("/mnt/e/c.ts")}).size(), 2);
    QCOMPARE(source->scanCount(), 2);
}

void TestCloudStorageDetector::laterDetectionWins()
{
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ScanGates gates;
    gates.held = {1};
    source->setScanGate(gates.gate());
    source->setShellDrives({drive(QStringLiteral("/mnt/a"), QStringLiteral("Dropbox"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);

    QFuture<QList<CloudStorageRoot>> a = QtConcurrent::run([&detector]() { return detector.detect(); });
    gates.entered.acquire(); // A is scanning
    source->setShellDrives({drive(QStringLiteral("/mnt/b"), QStringLiteral("OneDrive"))});
    const QList<CloudStorageRoot> b = detector.detect();
    QCOMPARE(b.size(), 1);
    QCOMPARE(b[0].rootPath, QStringLiteral("/mnt/b"));
    QCOMPARE(spy.count(), 1);
    source->setShellDrives({drive(QStringLiteral("/mnt/c"), QStringLiteral("Box"))});
    gates.proceed[1].release();
    a.waitForFinished();
    QCOMPARE(a.result(), b); // A scanned /mnt/c but returns what B stored
    QCOMPARE(detector.cached(), b);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(detector.generation(), 2);
}

void TestCloudStorageDetector::earlierDetectionFinishingFirstStoresNothing()
{
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ScanGates gates;
    gates.held = {1, 2};
    source->setScanGate(gates.gate());
    source->setShellDrives({drive(QStringLiteral("/mnt/a"), QStringLiteral("Dropbox"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);

    QFuture<QList<CloudStorageRoot>> a = QtConcurrent::run([&detector]() { return detector.detect(); });
    gates.entered.acquire();
    QFuture<QList<CloudStorageRoot>> b = QtConcurrent::run([&detector]() { return detector.detect(); });
    gates.entered.acquire();
    gates.proceed[1].release();
    a.waitForFinished();
    QCOMPARE(a.result().size(), 1); // its own scan: nothing was stored yet
    QVERIFY(!detector.hasCachedResult());
    gates.proceed[2].release();
    b.waitForFinished();
    QVERIFY(detector.hasCachedResult());
    QTRY_COMPARE(spy.count(), 1); // B's queued announcement arrives on this thread
}

void TestCloudStorageDetector::queuedAnnouncementDroppedWhenOvertaken()
{
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ScanGates gates;
    gates.held = {2};
    source->setScanGate(gates.gate());
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);
    // A thread of its own: a future's wait could run the task on this thread.
    std::unique_ptr<QThread> first(QThread::create([&detector]() { detector.detect(); }));
    first->start();
    QVERIFY(first->wait(60000));
    QVERIFY(detector.hasCachedResult());
    QFuture<QList<CloudStorageRoot>> second = QtConcurrent::run([&detector]() { return detector.detect(); });
    gates.entered.acquire(); // a newer detection has started
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    gates.proceed[2].release();
    second.waitForFinished();
    QTRY_COMPARE(spy.count(), 1);
}

void TestCloudStorageDetector::overtakenDetectionReturnsNoOlderList()
{
    // A stored list, then A and B start; A ends while B still scans. The
    // stored list is older than what A scanned: A gives its own scan, never
    // that list, and stores and announces nothing.
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ScanGates gates;
    gates.held = {2, 3};
    source->setScanGate(gates.gate());
    source->setShellDrives({drive(QStringLiteral("/mnt/a"), QStringLiteral("Dropbox"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);
    const QList<CloudStorageRoot> old = detector.detect();
    QCOMPARE(spy.count(), 1);

    source->setShellDrives({drive(QStringLiteral("/mnt/b"), QStringLiteral("OneDrive"))});
    QFuture<QList<CloudStorageRoot>> a = QtConcurrent::run([&detector]() { return detector.detect(); });
    gates.entered.acquire();
    QFuture<CloudStorageDetector::Detection> b = QtConcurrent::run([&detector]() {
        return detector.run(detector.beginDetection());
    });
    gates.entered.acquire();
    gates.proceed[2].release();
    a.waitForFinished();
    QVERIFY(a.result() != old);
    QCOMPARE(a.result().size(), 1);
    QCOMPARE(a.result().at(0).rootPath, QStringLiteral("/mnt/b"));
    QCOMPARE(detector.cached(), old);

    gates.proceed[3].release();
    b.waitForFinished();
    QVERIFY(b.result().stored);
    QCOMPARE(b.result().number, detector.generation());
    QCOMPARE(detector.cached(), b.result().roots);
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).value<QList<CloudStorageRoot>>(), b.result().roots);
}

void TestCloudStorageDetector::numberedDetectionsFollowTheirNumbers()
{
    // Numbered in one order and run in the other: the one numbered last
    // stores, the other tells it was overtaken and keeps its own scan.
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    source->setShellDrives({drive(QStringLiteral("/mnt/a"), QStringLiteral("Dropbox"))});
    CloudStorageDetector detector(source);
    QSignalSpy spy(&detector, &CloudStorageDetector::rootsUpdated);
    const qint64 first = detector.beginDetection();
    const qint64 second = detector.beginDetection();
    QVERIFY(second > first);
    const CloudStorageDetector::Detection newer = detector.run(second);
    QVERIFY(newer.stored);
    QCOMPARE(spy.count(), 1);
    source->setShellDrives({drive(QStringLiteral("/mnt/c"), QStringLiteral("Box"))});
    const CloudStorageDetector::Detection older = detector.run(first);
    QVERIFY(!older.stored);
    QCOMPARE(older.number, first);
    QCOMPARE(older.roots.size(), 1);
    QCOMPARE(older.roots.at(0).rootPath, QStringLiteral("/mnt/c"));
    QCOMPARE(detector.cached(), newer.roots);
    QCOMPARE(spy.count(), 1);
}

void TestCloudStorageDetector::driveDiagnostics()
{
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ShellDriveInfo odd = drive(QStringLiteral("/mnt/odd"), QStringLiteral("me@example.com"), 0, 9);
    odd.storageDisplayName = QStringLiteral("   ");
    odd.volumeLabel = QString(100, QLatin1Char('v'));
    odd.fileSystem = QStringLiteral("two\nlines");
    ShellDriveInfo google = drive(QStringLiteral("/mnt/g"), QStringLiteral("Google Drive"));
    google.googleDriveAppRegistered = true;
    source->setShellDrives({odd, google});
    CloudSyncRootRecord folder = record(QStringLiteral("G1"), QStringLiteral("Google Drive"), QStringLiteral("/nonexistent/gd"));
    source->setSyncRoots({folder});
    CloudStorageDetector detector(source);
    LogCapture log;
    detector.detect();
    const QStringList lines = log.lines();
    const qsizetype first = lines.indexOf(QStringLiteral("[Cloud][Detect] mounted root=/mnt/odd"));
    QVERIFY(first > 0);
    const QStringList expected{
        QStringLiteral("[Cloud][Detect] mounted root=/mnt/odd"),
        QStringLiteral("[Cloud][Detect] Drive root=/mnt/odd"),
        QStringLiteral("[Cloud][Detect] drive=/mnt/odd"),
        QStringLiteral("[Cloud][Detect] Drive type=DRIVE_9"),
        QStringLiteral("[Cloud][Detect] driveType=DRIVE_9"),
        QStringLiteral("[Cloud][Detect] Shell display name=(redacted)"),
        QStringLiteral("[Cloud][Detect] shellDisplayName=(redacted)"),
        QStringLiteral("[Cloud][Detect] storageDisplayName=(empty)"),
        QStringLiteral("[Cloud][Detect] qStorageValid=false"),
        QStringLiteral("[Cloud][Detect] qStorageReady=false"),
        QStringLiteral("[Cloud][Detect] storageReady=false"),
        QStringLiteral("[Cloud][Detect] Volume label=") + QString(80, QLatin1Char('v')),
        QStringLiteral("[Cloud][Detect] volumeLabel=") + QString(80, QLatin1Char('v')),
        QStringLiteral("[Cloud][Detect] fileSystem=two lines"),
        QStringLiteral("[Cloud][Detect] volumeKind=Unknown"),
        QStringLiteral("[Cloud][Detect] Accessible=true"),
        QStringLiteral("[Cloud][Detect] accessible=true"),
        QStringLiteral("[Cloud][Detect] googleDriveAppRegistered=false"),
        QStringLiteral("[Cloud][Detect] Classified provider=Local"),
        QStringLiteral("[Cloud][Detect] provider=Local"),
        QStringLiteral("[Cloud][Detect] providerGuess=Local"),
        QStringLiteral("[Cloud][Detect] cloud=false"),
        QStringLiteral("[Cloud][Detect] reason=shell-name-not-a-cloud-provider"),
        QStringLiteral("[Cloud][Detect] acceptedAsCloud=false reason=shell-name-not-a-cloud-provider"),
        QStringLiteral("[Cloud][Detect] Ignored"),
        QStringLiteral("[Cloud][Detect] mounted root=/mnt/g"),
    };
    QCOMPARE(lines.mid(first, expected.size()), expected);
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] Added fallback cloud root provider=GoogleDrive root=/mnt/g")));
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] volumeKind=Virtual")));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud] Google Drive root type=")),
             (QStringList{QStringLiteral("[Cloud] Google Drive root type=folder"),
                          QStringLiteral("[Cloud] Google Drive root type=virtual-drive")}));
    QCOMPARE(log.linesWith(QStringLiteral("[Cloud] SyncRoot detected")).first(),
             QStringLiteral("[Cloud] SyncRoot detected provider=Google Drive path=/nonexistent/gd"));
}

void TestCloudStorageDetector::profileNamesStayOutOfTheLog()
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString profiles = QFileInfo(home).absolutePath();
    QVERIFY(profiles != QLatin1String("/"));
    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    ShellDriveInfo foreign = drive(profiles + QStringLiteral("/intruder"), QStringLiteral("Data"));
    foreign.storageDisplayName = profiles + QStringLiteral("/intruder"); // an unlabelled volume is named by its path
    ShellDriveInfo own = drive(home + QStringLiteral("/Dropbox"), QStringLiteral("Dropbox"));
    source->setShellDrives({foreign, own});
    source->setSyncRoots({record(QStringLiteral("X"), QStringLiteral("Nextcloud"), profiles + QStringLiteral("/intruder/Nextcloud"))});
    CloudStorageDetector detector(source);
    LogCapture log;
    detector.detect();
    const QStringList lines = log.lines();
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QStringLiteral("intruder")), qPrintable(line));
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] storageDisplayName=%1/%OTHERUSER%").arg(profiles)));
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] mounted root=%1/%OTHERUSER%").arg(profiles)));
    QVERIFY(lines.contains(QStringLiteral("[Cloud][Detect] added root=%USERPROFILE%/Dropbox")));

    // The Linux source does not name a mounted profile folder after its user.
    const MountTable::Mount entry{QStringLiteral("0:55"), profiles + QStringLiteral("/intruder"), QStringLiteral("nfs4"),
                                  QStringLiteral("server:/home/intruder")};
    const ShellDriveInfo mounted = LinuxCloudEvidenceSource::driveFromMount(entry);
    QVERIFY(mounted.shellDisplayName.isEmpty());
    QCOMPARE(mounted.volumeLabel, QStringLiteral("server"));
    QCOMPARE(mounted.driveType, CloudDriveType::Remote);
}

void TestCloudStorageDetector::linuxSourceFindsClientFoldersAndMounts()
{
    QTemporaryDir home;
    for (const char *name : {"Dropbox", "OneDrive - Work", "Nextcloud", "notes", "MEGA", ".dropbox"})
        QVERIFY(QDir(home.path()).mkpath(QLatin1String(name)));
    QVERIFY(QFile::link(home.filePath(QStringLiteral("missing-target")), home.filePath(QStringLiteral("Google Drive"))));
    QVERIFY(PelmoraTest::writeFile(home.filePath(QStringLiteral("Box")), "a file, not a folder"));
    const QString mountInfo = home.filePath(QStringLiteral("mountinfo"));
    const QByteArray table =
        "22 1 0:21 / /proc rw - proc proc rw\n"
        "25 1 253:1 / / rw,relatime - ext4 /dev/vda1 rw\n"
        "40 25 0:50 / " + QFile::encodeName(home.path()) + "/gd rw - fuse.google-drive-ocamlfuse google-drive-ocamlfuse rw\n"
        "41 25 0:51 / /mnt/remote\\040box rw - fuse.rclone dropbox: rw\n"
        "42 25 0:52 / /mnt/share rw - cifs //nas/share rw\n"
        "43 25 0:53 / /mnt/dav rw - davfs https://user:secret@cloud.example.com/dav rw\n"
        "44 25 0:54 / /run/x rw - tmpfs tmpfs rw\n"
        "45 25 0:55 / " + QFile::encodeName(home.filePath(QStringLiteral("gvfs"))) + " rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("gvfs/google-drive:host=example.com,user=me")));
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("gvfs/smb-share:server=nas,share=x")));
    QVERIFY(PelmoraTest::writeFile(mountInfo, table));
    const QString proc = home.filePath(QStringLiteral("proc"));
    QVERIFY(QDir().mkpath(proc + QStringLiteral("/4242")));
    QVERIFY(PelmoraTest::writeFile(proc + QStringLiteral("/4242/comm"), "onedrive\n"));

    auto source = std::make_shared<LinuxCloudEvidenceSource>(home.path(), mountInfo, proc);
    const QList<CloudSyncRootRecord> records = source->readSyncRoots();
    QStringList names;
    for (const CloudSyncRootRecord &r : records)
        names << r.displayName;
    QCOMPARE(names, (QStringList{QStringLiteral("Dropbox"), QStringLiteral("Google Drive"), QStringLiteral("MEGA"),
                                 QStringLiteral("Nextcloud"), QStringLiteral("OneDrive - Work")}));

    const QList<CloudSyncRootRecord> accounts = source->readSyncEngineMountPoints();
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].providerName, QStringLiteral("Google Drive"));
    QCOMPARE(accounts[0].rootPath, home.filePath(QStringLiteral("gvfs/google-drive:host=example.com,user=me")));
    QVERIFY(accounts[0].id.startsWith(QStringLiteral("SyncEngines/Google Drive|")));

    const QList<ShellDriveInfo> drives = source->readShellDrives();
    QCOMPARE(drives.size(), 6);
    QCOMPARE(drives[0].rootPath, QStringLiteral("/"));
    QCOMPARE(drives[2].rootPath, QStringLiteral("/mnt/remote box"));
    QCOMPARE(drives[2].volumeLabel, QStringLiteral("dropbox"));
    QCOMPARE(drives[2].driveType, CloudDriveType::Remote);
    QCOMPARE(drives[2].volumeKind, 2);
    QCOMPARE(drives[4].volumeLabel, QStringLiteral("cloud.example.com")); // never the user or password
    for (const ShellDriveInfo &d : drives) {
        QVERIFY(d.oneDriveAppRunning && d.dropboxAppRegistered && !d.googleDriveAppRegistered);
        QVERIFY(!d.volumeLabel.contains(QStringLiteral("secret")));
    }

    CloudStorageDetector detector(source);
    const QList<CloudStorageRoot> roots = detector.detect();
    QStringList found;
    for (const CloudStorageRoot &root : roots) {
        found << QStringLiteral("%1|%2|%3").arg(root.rootPath.startsWith(home.path()) ? QDir(home.path()).relativeFilePath(root.rootPath)
                                                                                        : root.rootPath,
                                               root.providerName, QString::number(int(root.status)));
    }
    QCOMPARE(found, (QStringList{QStringLiteral("Dropbox|Dropbox|0"), QStringLiteral("Google Drive|Google Drive|1"),
                                 QStringLiteral("MEGA|MEGA|0"), QStringLiteral("Nextcloud|Nextcloud|0"),
                                 QStringLiteral("OneDrive - Work|OneDrive|0"),
                                 QStringLiteral("gvfs/google-drive:host=example.com,user=me|Google Drive|0"),
                                 QStringLiteral("gd|Google Drive|0"),
                                 QStringLiteral("/mnt/remote box|Dropbox|0")}));
    QCOMPARE(roots[0].displayName, QStringLiteral("Dropbox"));
    QCOMPARE(roots[4].displayName, QStringLiteral("OneDrive"));
}

void TestCloudStorageDetector::linuxSourceOnThisMachine()
{
    // The real mount table always has the root file system; it is no cloud drive.
    LinuxCloudEvidenceSource source;
    const QList<ShellDriveInfo> drives = source.readShellDrives();
    bool rootSeen = false;
    for (const ShellDriveInfo &d : drives) {
        if (d.rootPath == QLatin1String("/")) {
            rootSeen = true;
            QVERIFY(!CloudStoragePaths::classifyCloudDrive(d).isCloud);
        }
        QVERIFY(!d.rootPath.startsWith(QLatin1String("/proc")));
    }
    QVERIFY(rootSeen);
    // A FUSE mount of a client, if this machine has one, is found as such.
    for (const ShellDriveInfo &d : drives) {
        if (d.fileSystem.startsWith(QLatin1String("fuse")))
            QCOMPARE(d.volumeKind, 2);
    }
}

void TestCloudStorageDetector::probe()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder"))));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("file")), "x"));
    const QString profiles = QFileInfo(QDir::cleanPath(QDir::homePath())).absolutePath();
    const QString foreign = profiles + QStringLiteral("/someone-else");
    QVERIFY(QDir().mkpath(foreign));
    const struct
    {
        QString path;
        bool probed, exists, isDirectory, accessible;
    } rows[] = {
        {dir.filePath(QStringLiteral("folder")), true, true, true, true},
        {dir.filePath(QStringLiteral("file")), true, true, false, false},
        {dir.filePath(QStringLiteral("missing")), true, false, false, false},
        {QStringLiteral("G:\\"), true, false, false, false},       // no drive letters here
        {foreign, true, true, true, false},                          // never listed
        {QStringLiteral("\\\\server\\share"), false, false, false, true}, // left alone
        {QStringLiteral("   "), false, false, false, true},
    };
    for (const auto &row : rows) {
        CloudSyncRootRecord record;
        record.rootPath = row.path;
        record.exists = record.isDirectory = record.probed = true;
        LinuxCloudEvidenceSource::probePath(record);
        QVERIFY2(record.probed == row.probed && record.exists == row.exists && record.isDirectory == row.isDirectory
                     && record.accessible == row.accessible,
                 qPrintable(row.path));
    }
    QDir(foreign).removeRecursively();
}

void TestCloudStorageDetector::mountSourceLabels_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("label");
    QTest::newRow("rclone remote") << QStringLiteral("gdrive:") << QStringLiteral("gdrive");
    QTest::newRow("rclone remote path") << QStringLiteral("onedrive:Documents") << QStringLiteral("onedrive");
    QTest::newRow("sshfs user") << QStringLiteral("me@host.example:/x") << QStringLiteral("host.example");
    QTest::newRow("smb share") << QStringLiteral("//nas/share") << QStringLiteral("nas");
    QTest::newRow("url with password") << QStringLiteral("https://u:p@dav.example.org/r") << QStringLiteral("dav.example.org");
    QTest::newRow("nfs") << QStringLiteral("server:/export") << QStringLiteral("server");
}

void TestCloudStorageDetector::mountSourceLabels()
{
    QFETCH(QString, source);
    QTEST(LinuxCloudEvidenceSource::labelFromMountSource(source), "label");
}

void TestCloudStorageDetector::presenceTests()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("Cloud"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/folder")));
    const QString file = dir.filePath(QStringLiteral("plain.txt"));
    QVERIFY(PelmoraTest::writeFile(file, "x"));
    // An online-only placeholder: a link whose target is not on the disk.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("offline")), root + QStringLiteral("/placeholder")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("offline")), dir.filePath(QStringLiteral("outside"))));

    auto source = std::make_shared<FixtureCloudEvidenceSource>();
    source->setSyncRoots({record(QStringLiteral("C"), QStringLiteral("Dropbox"), root)});
    CloudStorageDetector *detector = CloudStorageDetector::instance();
    detector->setEvidenceSource(source);
    QVERIFY(!detector->hasCachedResult());

    using namespace CloudStoragePaths;
    QVERIFY(entryVisible(file));
    QVERIFY(!entryIsDirectory(file));
    QCOMPARE(source->scanCount(), 0); // existing entries need no detection

    QVERIFY(entryVisible(root + QStringLiteral("/placeholder")));
    QCOMPARE(source->scanCount(), 1); // the first missing entry detects on this thread
    // Only for the volumes and folders of that path: no full list is stored.
    QVERIFY(!detector->hasCachedResult());
    QVERIFY(!entryIsDirectory(root + QStringLiteral("/placeholder")));
    QCOMPARE(source->scanCount(), 1); // the same path's scope is not asked again
    QVERIFY(entryIsDirectory(root + QStringLiteral("/folder")));
    QVERIFY(!entryVisible(dir.filePath(QStringLiteral("outside"))));
    QVERIFY(!entryVisible(root + QStringLiteral("/nothing")));
    bool isDir = true;
    QVERIFY(!cloudEntryAttributes(QString(), &isDir));
    QVERIFY(!isDir);
    // Once a full detection stored its list, nothing is asked again.
    detector->detect();
    const int scans = source->scanCount();
    QVERIFY(!entryVisible(root + QStringLiteral("/nothing else")));
    QVERIFY(entryVisible(root + QStringLiteral("/placeholder")));
    QCOMPARE(source->scanCount(), scans);
    detector->setEvidenceSource(nullptr);
}

PELMORA_TEST_MAIN(TestCloudStorageDetector)
#include "tst_cloudstoragedetector.moc"
