#include "TestSupport.h"

#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "update/UpdateApply.h"
#include "update/UpdateLog.h"
#include "update/UpdatePackagePreparation.h"
#include "update/UpdatePaths.h"
#include "update/UpdaterProgram.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMap>
#include <QStandardPaths>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ApplyTestFile
{
    QByteArray content;
    mode_t mode = 0644;
};

using ApplyTestTree = QMap<QString, QPair<QByteArray, int>>; // path -> (sha256, mode)

QByteArray applyTestManifest(const QString &version, const QStringList &files)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), 1},
                                     {QStringLiteral("product"), QStringLiteral("Pelmora")},
                                     {QStringLiteral("version"), version},
                                     {QStringLiteral("platform"), QStringLiteral("linux-x86_64")},
                                     {QStringLiteral("files"), QJsonArray::fromStringList(files)}})
        .toJson();
}

QByteArray applyTestProgram(const QString &version)
{
    // Started again by the updater: notes its arguments beside the folder.
    return QStringLiteral("#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../restarted-%1.txt\"\n").arg(version).toUtf8();
}

void applyTestWrite(const QString &root, const QString &relative, const QByteArray &content, mode_t mode)
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    PelmoraTest::writeFile(path, content);
    ::chmod(NativePath::encode(path).constData(), mode);
}

// Every file below `root` with its digest and mode.
ApplyTestTree applyTestSnapshot(const QString &root)
{
    ApplyTestTree tree;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        ::lstat(NativePath::encode(path).constData(), &info);
        tree.insert(QDir(root).relativeFilePath(path),
                    {QCryptographicHash::hash(PelmoraTest::readFile(path), QCryptographicHash::Sha256).toHex(),
                     int(info.st_mode & 07777)});
    }
    return tree;
}

// The program folder, the package beside it and the backups.
struct ApplyTestFixture
{
    QTemporaryDir dir;
    QString target;
    QString source;
    QString backup;
    ApplyTestTree oldVersion; // the program files of 1.10.0
    ApplyTestTree newVersion; // the package of 1.11.0

    ApplyTestFixture()
    {
        target = dir.filePath(QStringLiteral("Pelmora"));
        // The unpacked package, named as the program names it.
        source = UpdatePackagePreparation::unpackedFolder(target, QStringLiteral("1.11.0"));
        backup = dir.filePath(QStringLiteral("Pelmora-backups"));
        const QStringList oldFiles = {QStringLiteral("pelmora"), QStringLiteral("pelmora-updater"),
                                      QStringLiteral("libpelmora.so"), QStringLiteral("themes/dark.qss"),
                                      QStringLiteral("obsolete.txt"), QStringLiteral("package_manifest.json")};
        applyTestWrite(target, QStringLiteral("pelmora"), applyTestProgram(QStringLiteral("1.10.0")), 0755);
        applyTestWrite(target, QStringLiteral("pelmora-updater"), "old updater", 0755);
        applyTestWrite(target, QStringLiteral("libpelmora.so"), "old library", 0644);
        applyTestWrite(target, QStringLiteral("themes/dark.qss"), "old theme", 0644);
        applyTestWrite(target, QStringLiteral("obsolete.txt"), "gone in 1.11.0", 0644);
        applyTestWrite(target, QStringLiteral("package_manifest.json"), applyTestManifest(QStringLiteral("1.10.0"), oldFiles), 0644);
        oldVersion = applyTestSnapshot(target);
        // The user's own files in the program folder.
        applyTestWrite(target, QStringLiteral("lan.private.key"), "secret", 0600);
        applyTestWrite(target, QStringLiteral("user/notes.txt"), "mine", 0640);
        applyTestWrite(target, QStringLiteral("themes/custom.qss"), "my theme", 0644);

        const QStringList newFiles = {QStringLiteral("pelmora"), QStringLiteral("pelmora-updater"),
                                      QStringLiteral("libpelmora.so"), QStringLiteral("themes/dark.qss"),
                                      QStringLiteral("assets/new.png"), QStringLiteral("package_manifest.json")};
        applyTestWrite(source, QStringLiteral("pelmora"), applyTestProgram(QStringLiteral("1.11.0")), 0755);
        applyTestWrite(source, QStringLiteral("pelmora-updater"), "new updater", 0755);
        applyTestWrite(source, QStringLiteral("libpelmora.so"), "new library", 0644);
        applyTestWrite(source, QStringLiteral("themes/dark.qss"), "new theme", 0644);
        applyTestWrite(source, QStringLiteral("assets/new.png"), "png", 0644);
        applyTestWrite(source, QStringLiteral("package_manifest.json"), applyTestManifest(QStringLiteral("1.11.0"), newFiles), 0644);
        newVersion = applyTestSnapshot(source);

        QDir().mkpath(backup + QStringLiteral("/1.9.0"));
        PelmoraTest::writeFile(backup + QStringLiteral("/1.9.0/") + UpdateApply::backupMarkerName(), "1.9.0\n");
        QDir().mkpath(backup + QStringLiteral("/keepme"));
        PelmoraTest::writeFile(backup + QStringLiteral("/keepme/file.txt"), "not the engine's");
    }

    UpdateApplyRequest request() const
    {
        UpdateApplyRequest r;
        r.source = source;
        r.target = target;
        r.backup = backup;
        r.version = QStringLiteral("1.11.0");
        r.oldVersion = QStringLiteral("1.10.0");
        return r;
    }

    QStringList updaterArguments(qint64 pid) const
    {
        return {QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--source"), source,
                QStringLiteral("--target"), target, QStringLiteral("--version"), QStringLiteral("1.11.0"),
                QStringLiteral("--old-version"), QStringLiteral("1.10.0"), QStringLiteral("--restart-exe"),
                target + QStringLiteral("/pelmora"), QStringLiteral("--backup"), backup, QStringLiteral("--release-url"),
                QStringLiteral("https://web.example.test/r"), QStringLiteral("--asset-name"), QStringLiteral("p.zip")};
    }
};

// The program path holds exactly one complete version: its manifest names
// it, and every packaged file has that version's bytes.
QString applyTestCompleteVersion(const ApplyTestFixture &f)
{
    const ApplyTestTree now = applyTestSnapshot(f.target);
    for (const auto *version : {&f.oldVersion, &f.newVersion}) {
        bool all = true;
        for (auto it = version->cbegin(); all && it != version->cend(); ++it)
            all = now.value(it.key()) == it.value();
        if (all)
            return version == &f.oldVersion ? QStringLiteral("1.10.0") : QStringLiteral("1.11.0");
    }
    return QString();
}

// The version whose program files lie in the backup of 1.10.0, or empty.
QString applyTestBackupOf(const ApplyTestFixture &f)
{
    const ApplyTestTree saved = applyTestSnapshot(f.backup + QStringLiteral("/1.10.0"));
    for (auto it = f.oldVersion.cbegin(); it != f.oldVersion.cend(); ++it) {
        if (saved.value(it.key()) != it.value())
            return QString();
    }
    return QStringLiteral("1.10.0");
}

// What lies beside the program folder, the lock file aside.
QStringList applyTestBeside(const ApplyTestFixture &f)
{
    QStringList names = QDir(f.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    names.removeAll(QFileInfo(UpdateApply::lockFilePath(f.target)).fileName());
    names.removeAll(QStringLiteral("update.log"));
    for (const QString &name : QStringList(names)) {
        if (name.startsWith(QStringLiteral("restarted-")))
            names.removeAll(name);
    }
    return names;
}

qint64 applyTestEndedPid()
{
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    child.waitForFinished();
    return child.processId() > 0 ? child.processId() : 999999;
}

int applyHelper(const QStringList &arguments)
{
    // <step to die at or "none"> <file to wait for at "locked" or "-"> <updater arguments>
    const QString crashAt = arguments.value(0);
    const QString waitFile = arguments.value(1);
    UpdateApply::setStepHookForTesting([crashAt, waitFile](const char *step) {
        const QString name = QString::fromLatin1(step);
        if (name == QLatin1String("locked") && waitFile != QLatin1String("-")) {
            for (int i = 0; i < 3000 && !QFileInfo::exists(waitFile); ++i)
                ::usleep(10000);
        }
        if (name == crashAt)
            ::raise(SIGKILL);
    });
    return UpdaterProgram::run(arguments.mid(2), 10000);
}

} // namespace

class TestUpdateApply : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void switchesFolders();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void failedVerificationSwitchesBack();
    void refusedSwitchChangesNothing();
    void liveLockHolderRefuses();
    void pidInLockIsOnlyInformation();
    void twoUpdatersOneProceeds();
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void interruptedSwitchFinishedAtStart_data();
    void interruptedSwitchFinishedAtStart();
    void finishingLeavesOtherFoldersAlone_data();
    void finishingLeavesOtherFoldersAlone();
    void refusedPackageIsRemovedAndTold_data();
    void refusedPackageIsRemovedAndTold();
    void updaterArguments_data();
    void updaterArguments();
};

void TestUpdateApply::init()
{
    UpdateApply::setStepHookForTesting(nullptr);
    PelmoraTest::useFreshDataRoot(QStringLiteral("apply"));
}

void TestUpdateApply::switchesFolders()
{
    ApplyTestFixture f;
    QVERIFY(f.dir.isValid());
    const QString log = f.dir.filePath(QStringLiteral("update.log"));
    UpdateLog::setFilePath(log);
    const int code = UpdaterProgram::run(f.updaterArguments(applyTestEndedPid()), 5000);
    UpdateLog::setFilePath(QString());
    QCOMPARE(code, 0);
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.11.0"));
    const ApplyTestTree now = applyTestSnapshot(f.target);
    // User data came along with its modes; the old program's files did not.
    QCOMPARE(now.value(QStringLiteral("lan.private.key")).second, 0600);
    QCOMPARE(PelmoraTest::readFile(f.target + QStringLiteral("/lan.private.key")), QByteArray("secret"));
    QCOMPARE(now.value(QStringLiteral("user/notes.txt")).second, 0640);
    QVERIFY(now.contains(QStringLiteral("themes/custom.qss")));
    QVERIFY(!now.contains(QStringLiteral("obsolete.txt")));
    QCOMPARE(now.size(), f.newVersion.size() + 3);
    // The previous version is the backup under its label, marked.
    const QString saved = f.backup + QStringLiteral("/1.10.0");
    const ApplyTestTree backup = applyTestSnapshot(saved);
    for (auto it = f.oldVersion.cbegin(); it != f.oldVersion.cend(); ++it)
        QCOMPARE(backup.value(it.key()), it.value());
    QVERIFY(backup.contains(UpdateApply::backupMarkerName()));
    QVERIFY(!QFileInfo::exists(f.backup + QStringLiteral("/1.9.0"))); // an older marked backup goes
    QVERIFY(QFileInfo::exists(f.backup + QStringLiteral("/keepme/file.txt"))); // an unmarked folder stays
    QVERIFY(!QFileInfo::exists(f.source));
    // The lock is free again.
    const int fd = ::open(NativePath::encode(UpdateApply::lockFilePath(f.target)).constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    // The new program was started again with the updater's id.
    QTRY_VERIFY(QFileInfo::exists(f.dir.filePath(QStringLiteral("restarted-1.11.0.txt"))));
    QTRY_VERIFY(PelmoraTest::readFile(f.dir.filePath(QStringLiteral("restarted-1.11.0.txt")))
                    .startsWith("--restart-after-pid " + QByteArray::number(QCoreApplication::applicationPid())));
    const QByteArray lines = PelmoraTest::readFile(log);
    for (const char *line : {"backup start old=1.10.0 new=1.11.0", "backup end", "copy start", "copy end",
                             "result ok version=1.11.0"})
        QVERIFY2(lines.contains(line), line);
    QVERIFY(lines.indexOf("backup end") < lines.indexOf("copy start"));

    // A second update of the same label replaces the marked backup.
    ApplyTestFixture g;
    QDir().mkpath(g.backup + QStringLiteral("/1.10.0"));
    PelmoraTest::writeFile(g.backup + QStringLiteral("/1.10.0/") + UpdateApply::backupMarkerName(), "x");
    PelmoraTest::writeFile(g.backup + QStringLiteral("/1.10.0/stale.txt"), "x");
    QCOMPARE(UpdateApply::apply(g.request()).code, int(Applied));
    QVERIFY(!QFileInfo::exists(g.backup + QStringLiteral("/1.10.0/stale.txt")));
    QVERIFY(QFileInfo::exists(g.backup + QStringLiteral("/1.10.0/pelmora")));
}

void TestUpdateApply::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("version differs") << QStringLiteral("version") << int(ManifestRejected) << QStringLiteral("manifest version mismatch");
    QTest::newRow("segment count differs") << QStringLiteral("segments") << int(ManifestRejected) << QStringLiteral("manifest version mismatch");
    QTest::newRow("manifest broken") << QStringLiteral("manifest") << int(ManifestRejected) << QStringLiteral("package manifest is invalid");
    QTest::newRow("packaged file missing") << QStringLiteral("missing") << int(PreparationFailed) << QStringLiteral("package file missing");
    QTest::newRow("packaged file is a link") << QStringLiteral("link") << int(PreparationFailed) << QStringLiteral("package file missing");
    QTest::newRow("old version with a slash") << QStringLiteral("label") << int(TargetRejected) << QStringLiteral("invalid old version");
    QTest::newRow("source elsewhere") << QStringLiteral("source") << int(TargetRejected) << QStringLiteral("source must lie beside target");
    QTest::newRow("backup elsewhere") << QStringLiteral("backup") << int(TargetRejected) << QStringLiteral("backup must lie beside target");
    QTest::newRow("no program in the target") << QStringLiteral("program") << int(TargetRejected) << QStringLiteral("target pelmora is missing");
    QTest::newRow("system folder") << QStringLiteral("system") << int(TargetRejected) << QStringLiteral("system directory");
}

void TestUpdateApply::refusalsChangeNothing()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, message);
    ApplyTestFixture f;
    UpdateApplyRequest request = f.request();
    if (kind == QLatin1String("version"))
        request.version = QStringLiteral("1.12.0");
    else if (kind == QLatin1String("segments"))
        request.version = QStringLiteral("1.11");
    else if (kind == QLatin1String("manifest"))
        PelmoraTest::writeFile(f.source + QStringLiteral("/package_manifest.json"), "[]");
    else if (kind == QLatin1String("missing"))
        QFile::remove(f.source + QStringLiteral("/assets/new.png"));
    else if (kind == QLatin1String("link")) {
        QFile::remove(f.source + QStringLiteral("/assets/new.png"));
        QVERIFY(::symlink("/etc/passwd", NativePath::encode(f.source + QStringLiteral("/assets/new.png")).constData()) == 0);
    } else if (kind == QLatin1String("label"))
        request.oldVersion = QStringLiteral("../1.10.0");
    else if (kind == QLatin1String("source"))
        request.source = f.dir.filePath(QStringLiteral("deeper/Pelmora.new"));
    else if (kind == QLatin1String("backup"))
        request.backup = QDir::tempPath() + QStringLiteral("/backups");
    else if (kind == QLatin1String("program"))
        QFile::remove(f.target + QStringLiteral("/pelmora"));
    else if (kind == QLatin1String("system"))
        request.target = QStringLiteral("/usr/lib/Pelmora");
    const ApplyTestTree before = applyTestSnapshot(f.dir.path());
    const UpdateApplyResult result = UpdateApply::apply(request);
    QCOMPARE(result.code, code);
    QCOMPARE(result.message, message);
    QVERIFY(!result.applied);
    QVERIFY(!result.targetChanged);
    ApplyTestTree after = applyTestSnapshot(f.dir.path());
    after.remove(QFileInfo(UpdateApply::lockFilePath(f.target)).fileName()); // the lock file may be made
    QCOMPARE(after, before);
}

void TestUpdateApply::failedVerificationSwitchesBack()
{
    ApplyTestFixture f;
    const ApplyTestTree before = applyTestSnapshot(f.target);
    // Something breaks the new program right after the switch.
    const QString program = f.target + QStringLiteral("/pelmora");
    UpdateApply::setStepHookForTesting([program](const char *step) {
        if (qstrcmp(step, "switched") == 0)
            QFile::remove(program);
    });
    const UpdateApplyResult result = UpdateApply::apply(f.request());
    UpdateApply::setStepHookForTesting(nullptr);
    QCOMPARE(result.code, int(VerificationRolledBack));
    QCOMPARE(result.message, QStringLiteral("post-update verification failed"));
    QVERIFY(result.rolledBack);
    QCOMPARE(applyTestSnapshot(f.target), before);
    QVERIFY(QFileInfo::exists(f.backup + QStringLiteral("/1.9.0"))); // nothing is cleaned after a failure
}

void TestUpdateApply::refusedSwitchChangesNothing()
{
    // A file system that refuses the exchange is stood in for by an
    // immutable program folder (root and ext4 only).
    const QString chattr = QStandardPaths::findExecutable(QStringLiteral("chattr"));
    if (::geteuid() != 0 || chattr.isEmpty())
        QSKIP("needs root and chattr");
    ApplyTestFixture f;
    const ApplyTestTree before = applyTestSnapshot(f.target);
    if (QProcess::execute(chattr, {QStringLiteral("+i"), f.target}) != 0)
        QSKIP("this file system has no immutable flag");
    const UpdateApplyResult result = UpdateApply::apply(f.request());
    QProcess::execute(chattr, {QStringLiteral("-i"), f.target});
    QCOMPARE(result.code, int(PreparationFailed));
    QVERIFY(result.message.startsWith(QStringLiteral("folder switch failed")));
    QVERIFY(!result.targetChanged);
    QCOMPARE(applyTestSnapshot(f.target), before);
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.10.0"));
}

void TestUpdateApply::liveLockHolderRefuses()
{
    ApplyTestFixture f;
    const QByteArray lockPath = NativePath::encode(UpdateApply::lockFilePath(f.target));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const ApplyTestTree before = applyTestSnapshot(f.target);
    const UpdateApplyResult result = UpdateApply::apply(f.request());
    QCOMPARE(result.code, int(LockBusy));
    QCOMPARE(result.message, QStringLiteral("update already running"));
    QCOMPARE(applyTestSnapshot(f.target), before);
    ::close(fd);
    QCOMPARE(UpdateApply::apply(f.request()).code, int(Applied));
}

void TestUpdateApply::pidInLockIsOnlyInformation()
{
    ApplyTestFixture f;
    // A live process id in an unlocked file (say, a reused PID) admits the run.
    QVERIFY(PelmoraTest::writeFile(UpdateApply::lockFilePath(f.target), QByteArray::number(QCoreApplication::applicationPid())));
    QCOMPARE(UpdateApply::apply(f.request()).code, int(Applied));
}

void TestUpdateApply::twoUpdatersOneProceeds()
{
    ApplyTestFixture f;
    const QString go = f.dir.filePath(QStringLiteral("go"));
    const QStringList arguments = QStringList{QStringLiteral("none"), go} + f.updaterArguments(applyTestEndedPid());
    std::unique_ptr<QProcess> first(PelmoraTest::startHelper(arguments));
    std::unique_ptr<QProcess> second(PelmoraTest::startHelper(arguments));
    QVERIFY(first->waitForStarted());
    QVERIFY(second->waitForStarted());
    // The one that holds the lock waits at "locked" for the go; the other
    // must have given up by then.
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning || second->state() == QProcess::NotRunning, 30000);
    QVERIFY(PelmoraTest::writeFile(go, "go"));
    QTRY_VERIFY_WITH_TIMEOUT(first->state() == QProcess::NotRunning && second->state() == QProcess::NotRunning, 60000);
    QList<int> codes = {first->exitCode(), second->exitCode()};
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{int(Applied), int(LockBusy)}));
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.11.0"));
}

void TestUpdateApply::killedAtEveryStep_data()
{
    QTest::addColumn<QString>("step");
    for (const char *step : {"locked", "carried", "switched", "verified", "backed-up", "cleaned"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

void TestUpdateApply::killedAtEveryStep()
{
    QFETCH(QString, step);
    ApplyTestFixture f;
    const QStringList updater = f.updaterArguments(applyTestEndedPid());
    const PelmoraTest::HelperResult crashed = PelmoraTest::runHelper(QStringList{step, QStringLiteral("-")} + updater);
    QVERIFY(crashed.started);
    QCOMPARE(crashed.exitStatus, QProcess::CrashExit);
    const QString afterCrash = applyTestCompleteVersion(f);
    QVERIFY2(!afterCrash.isEmpty(), "the program folder holds a mixture");
    // The lock died with the process: a second run may go at once.
    const PelmoraTest::HelperResult again = PelmoraTest::runHelper(QStringList{QStringLiteral("none"), QStringLiteral("-")} + updater);
    QCOMPARE(again.exitStatus, QProcess::NormalExit);
    const QString afterRerun = applyTestCompleteVersion(f);
    QVERIFY(!afterRerun.isEmpty());
    if (afterCrash == QLatin1String("1.10.0")) {
        QCOMPARE(again.exitCode, int(Applied)); // the switch had not happened: the re-run completes it
        QCOMPARE(afterRerun, QStringLiteral("1.11.0"));
    } else {
        QCOMPARE(afterRerun, QStringLiteral("1.11.0")); // the new version stays
    }
    QCOMPARE(PelmoraTest::readFile(f.target + QStringLiteral("/lan.private.key")), QByteArray("secret"));
    // Whatever the step, the previous version ends in the backups and
    // nothing of the run stays beside the program folder.
    QVERIFY(!QFileInfo::exists(f.source));
    QCOMPARE(applyTestBackupOf(f), QStringLiteral("1.10.0"));
    QCOMPARE(applyTestBeside(f), (QStringList{QStringLiteral("Pelmora"), QStringLiteral("Pelmora-backups")}));
    // The re-run starts the new program again, unless it found nothing to
    // do (the earlier run had got past its backup move).
    if (step != QLatin1String("backed-up") && step != QLatin1String("cleaned"))
        QTRY_VERIFY(QFileInfo::exists(f.dir.filePath(QStringLiteral("restarted-1.11.0.txt"))));
}

void TestUpdateApply::interruptedSwitchFinishedAtStart_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::newRow("killed right after the switch") << QStringLiteral("switched");
    QTest::newRow("killed after the verification") << QStringLiteral("verified");
    QTest::newRow("backup move failed") << QStringLiteral("rename");
}

void TestUpdateApply::interruptedSwitchFinishedAtStart()
{
    QFETCH(QString, interruption);
    ApplyTestFixture f;
    // The new version's program is the real one: it is started below.
    const QString program = f.source + QStringLiteral("/pelmora");
    QVERIFY(QFile::remove(program));
    QVERIFY(QFile::copy(PelmoraTest::pelmoraExecutable(), program));
    QVERIFY(::chmod(NativePath::encode(program).constData(), 0755) == 0);
    f.newVersion = applyTestSnapshot(f.source);
    if (interruption == QLatin1String("rename")) {
        // The move into the backups fails: something else holds their name.
        QVERIFY(QDir(f.backup).removeRecursively());
        QVERIFY(PelmoraTest::writeFile(f.backup, "not a folder"));
        const UpdateApplyResult result = UpdateApply::apply(f.request());
        QCOMPARE(result.code, int(Applied));
        QCOMPARE(result.message, f.source); // the previous version stayed there
        QVERIFY(QFile::remove(f.backup));
    } else {
        const PelmoraTest::HelperResult crashed = PelmoraTest::runHelper(
            QStringList{interruption, QStringLiteral("-")} + f.updaterArguments(applyTestEndedPid()));
        QCOMPARE(crashed.exitStatus, QProcess::CrashExit);
    }
    // The new version is in place, the previous one lies hidden beside it.
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.11.0"));
    QVERIFY(QFileInfo::exists(f.source + QStringLiteral("/package_manifest.json")));
    QVERIFY(PelmoraTest::readFile(f.source + QStringLiteral("/package_manifest.json")).contains("1.10.0"));

    // The program folder's program starts once.
    QProcess started;
    started.setProgram(f.target + QStringLiteral("/pelmora"));
    started.setArguments({QStringLiteral("--smoke-test")});
    started.setWorkingDirectory(f.dir.path());
    started.start();
    QVERIFY(started.waitForStarted(30000));
    const bool ended = started.waitForFinished(240000);
    QVERIFY2(ended, started.readAllStandardError().right(4000).constData());
    QCOMPARE(started.exitStatus(), QProcess::NormalExit);
    QVERIFY2(started.exitCode() == 0, started.readAllStandardError().constData());

    QVERIFY(!QFileInfo::exists(f.source));
    QCOMPARE(applyTestBackupOf(f), QStringLiteral("1.10.0"));
    QVERIFY(QFileInfo(f.backup + QStringLiteral("/1.10.0/") + UpdateApply::backupMarkerName()).isFile());
    QCOMPARE(applyTestBeside(f), (QStringList{QStringLiteral("Pelmora"), QStringLiteral("Pelmora-backups")}));
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.11.0"));
    QCOMPARE(PelmoraTest::readFile(f.target + QStringLiteral("/lan.private.key")), QByteArray("secret"));
    // Once done, there is nothing more to finish.
    QCOMPARE(UpdateApply::finishInterruptedSwitch(f.target, f.backup), 0);
}

void TestUpdateApply::finishingLeavesOtherFoldersAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("package not yet switched in") << QStringLiteral("package");
    QTest::newRow("folder without a program") << QStringLiteral("noProgram");
    QTest::newRow("a link to the previous version") << QStringLiteral("link");
    QTest::newRow("an updater holds the lock") << QStringLiteral("locked");
    QTest::newRow("another name") << QStringLiteral("otherName");
}

void TestUpdateApply::finishingLeavesOtherFoldersAlone()
{
    QFETCH(QString, kind);
    ApplyTestFixture f;
    if (kind == QLatin1String("package")) {
        // Killed before the switch: the folder holds the package, the
        // program folder the old version.
    } else {
        QCOMPARE(UpdateApply::apply(f.request()).code, int(Applied));
        const QString saved = f.backup + QStringLiteral("/1.10.0");
        QString leftover = f.source;
        if (kind == QLatin1String("otherName"))
            leftover = f.dir.filePath(QStringLiteral(".Pelmora.pelmora-unpacked"));
        if (kind == QLatin1String("link")) {
            QVERIFY(::symlink(NativePath::encode(saved).constData(), NativePath::encode(leftover).constData()) == 0);
        } else {
            QVERIFY(::rename(NativePath::encode(saved).constData(), NativePath::encode(leftover).constData()) == 0);
            if (kind == QLatin1String("noProgram"))
                QVERIFY(QFile::remove(leftover + QStringLiteral("/pelmora")));
        }
    }
    const ApplyTestTree before = applyTestSnapshot(f.dir.path());
    int fd = -1;
    if (kind == QLatin1String("locked")) {
        fd = ::open(NativePath::encode(UpdateApply::lockFilePath(f.target)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    QCOMPARE(UpdateApply::finishInterruptedSwitch(f.target, f.backup), 0);
    if (fd >= 0)
        ::close(fd);
    ApplyTestTree after = applyTestSnapshot(f.dir.path());
    after.remove(QFileInfo(UpdateApply::lockFilePath(f.target)).fileName());
    ApplyTestTree expected = before;
    expected.remove(QFileInfo(UpdateApply::lockFilePath(f.target)).fileName());
    QCOMPARE(after, expected);
}

void TestUpdateApply::refusedPackageIsRemovedAndTold_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("removed");
    QTest::newRow("manifest names another version") << QStringLiteral("lying") << int(ManifestRejected) << true;
    QTest::newRow("manifest is broken") << QStringLiteral("broken") << int(ManifestRejected) << true;
    QTest::newRow("packaged file missing") << QStringLiteral("missing") << int(PreparationFailed) << true;
    QTest::newRow("verification failed, switched back") << QStringLiteral("verify") << int(VerificationRolledBack) << true;
    QTest::newRow("folder without the marker") << QStringLiteral("unmarked") << int(ManifestRejected) << false;
    QTest::newRow("folder holding the previous version") << QStringLiteral("previous") << int(ManifestRejected) << false;
}

void TestUpdateApply::refusedPackageIsRemovedAndTold()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(bool, removed);
    ApplyTestFixture f;
    QFile::remove(UpdatePaths::outcomeFilePath());
    if (kind != QLatin1String("unmarked"))
        QVERIFY(PelmoraTest::writeFile(f.source + QLatin1Char('/') + UpdatePackagePreparation::unpackedMarkerName(), "x"));
    if (kind == QLatin1String("lying") || kind == QLatin1String("unmarked"))
        applyTestWrite(f.source, QStringLiteral("package_manifest.json"),
                       applyTestManifest(QStringLiteral("1.12.0"), {QStringLiteral("pelmora"), QStringLiteral("package_manifest.json")}),
                       0644);
    else if (kind == QLatin1String("broken"))
        PelmoraTest::writeFile(f.source + QStringLiteral("/package_manifest.json"), "{\"format\":");
    else if (kind == QLatin1String("missing"))
        QVERIFY(QFile::remove(f.source + QStringLiteral("/assets/new.png")));
    else if (kind == QLatin1String("previous"))
        applyTestWrite(f.source, QStringLiteral("package_manifest.json"),
                       applyTestManifest(QStringLiteral("1.10.0"), {QStringLiteral("pelmora"), QStringLiteral("package_manifest.json")}),
                       0644);
    const QString program = f.target + QStringLiteral("/pelmora");
    if (kind == QLatin1String("verify")) {
        UpdateApply::setStepHookForTesting([program](const char *step) {
            if (qstrcmp(step, "switched") == 0)
                QFile::remove(program);
        });
    }
    const ApplyTestTree before = applyTestSnapshot(f.target);
    const int result = UpdaterProgram::run(f.updaterArguments(applyTestEndedPid()), 5000);
    UpdateApply::setStepHookForTesting(nullptr);
    QCOMPARE(result, code);
    QCOMPARE(applyTestSnapshot(f.target), before);
    QCOMPARE(applyTestCompleteVersion(f), QStringLiteral("1.10.0"));
    QCOMPARE(!QFileInfo::exists(f.source), removed);
    // The old program is started again and finds why in the record.
    QTRY_VERIFY(QFileInfo::exists(f.dir.filePath(QStringLiteral("restarted-1.10.0.txt"))));
    const JsonFileIO::LoadResult record = JsonFileIO::load(UpdatePaths::outcomeFilePath());
    QVERIFY(record.ok());
    QCOMPARE(record.object().value(QStringLiteral("code")).toInt(), code);
    QCOMPARE(record.object().value(QStringLiteral("target")).toString(), f.target);
    QCOMPARE(record.object().value(QStringLiteral("version")).toString(), QStringLiteral("1.11.0"));
    QVERIFY(!record.object().value(QStringLiteral("message")).toString().isEmpty());
    QFile::remove(UpdatePaths::outcomeFilePath());
}

void TestUpdateApply::updaterArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("odd count") << QStringList{QStringLiteral("--pid")};
    QStringList valid = ApplyTestFixture().updaterArguments(1);
    QStringList duplicate = valid;
    duplicate[2] = QStringLiteral("--pid");
    QTest::newRow("an option twice") << duplicate;
    QStringList unknown = valid;
    unknown[16] = QStringLiteral("--exec");
    QTest::newRow("unknown option") << unknown;
    QStringList badPid = valid;
    badPid[1] = QStringLiteral("12abc");
    QTest::newRow("pid not a number") << badPid;
}

void TestUpdateApply::updaterArguments()
{
    QFETCH(QStringList, arguments);
    QCOMPARE(UpdaterProgram::run(arguments, 1000), UpdaterProgram::ArgumentsRejected);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestUpdateApply, applyHelper)
#include "tst_updateapply.moc"
