#include "TestSupport.h"

#include "app/AppDataPaths.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveService.h"
#include "platform/ProcessIdentity.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Staging folders of extractions that died: a process killed while its
// 7-Zip was writing leaves its folder of partial data in the destination;
// the next extraction there removes it, and never the folder of a run that
// still goes on. The owner is told apart from a later process with the same
// id by its start time.
class TestArchiveStaging : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void ownerStates_data();
    void ownerStates();
    void deadRunsFolderGoesLiveOneStays_data();
    void deadRunsFolderGoesLiveOneStays();
};

namespace {

// "<7-Zip> <archive> <destination>": extracts with that 7-Zip and exits
// with 0 on success, 1 on failure.
int archiveStagingHelper(const QStringList &arguments)
{
    int argc = 1;
    char name[] = "helper";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    if (arguments.size() != 3)
        return 2;
    ArchiveService service;
    service.setProgram(arguments.at(0));
    QObject::connect(&service, &ArchiveService::finished, &app,
                     [](bool ok, const QString &) { QCoreApplication::exit(ok ? 0 : 1); });
    QTimer::singleShot(0, &service, [&service, arguments] { service.extractArchive(arguments.at(1), arguments.at(2)); });
    return app.exec();
}

QStringList archiveStagingFolders(const QString &destination)
{
    return QDir(destination)
        .entryList({u".pelmora-extract-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

bool archiveStagingProcessGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

void TestArchiveStaging::initTestCase()
{
    if (ArchiveBackendCatalog::findSevenZip().isEmpty())
        QSKIP("7-Zip (7z, 7zz or 7za) is not installed");
}

void TestArchiveStaging::ownerStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("state");
    QTest::newRow("this process") << u"self"_s << int(ProcessIdentity::State::Running);
    QTest::newRow("same id, other start time") << u"restarted"_s << int(ProcessIdentity::State::Gone);
    QTest::newRow("ended process") << u"ended"_s << int(ProcessIdentity::State::Gone);
    QTest::newRow("written before the last boot") << u"boot"_s << int(ProcessIdentity::State::Gone);
    QTest::newRow("not a token") << u"garbage"_s << int(ProcessIdentity::State::Unknown);
    QTest::newRow("no start time") << u"nostart"_s << int(ProcessIdentity::State::Unknown);
}

void TestArchiveStaging::ownerStates()
{
    QFETCH(QString, kind);
    QFETCH(int, state);
    const QByteArray self = ProcessIdentity::currentToken();
    const QList<QByteArray> parts = self.split('.');
    QCOMPARE(parts.size(), 3);
    QByteArray token = self;
    if (kind == u"restarted"_s) {
        token = parts.at(0) + '.' + QByteArray::number(parts.at(1).toULongLong() + 1) + '.' + parts.at(2);
    } else if (kind == u"ended"_s) {
        QProcess child;
        child.start(u"/bin/true"_s, {});
        QVERIFY(child.waitForStarted(30000));
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(30000));
        token = QByteArray::number(pid) + '.' + parts.at(1) + '.' + parts.at(2);
    } else if (kind == u"boot"_s) {
        token = parts.at(0) + '.' + parts.at(1) + '.' + (parts.at(2) == "00000000" ? "00000001" : "00000000");
    } else if (kind == u"garbage"_s) {
        token = "XXXXXX";
    } else if (kind == u"nostart"_s) {
        token = parts.at(0) + ".0." + parts.at(2);
    }
    QCOMPARE(int(ProcessIdentity::stateOf(token)), state);
}

void TestArchiveStaging::deadRunsFolderGoesLiveOneStays_data()
{
    QTest::addColumn<bool>("atStart"); // false: the next extraction into the folder finds it
    QTest::newRow("next extraction") << false;
    QTest::newRow("next start") << true;
}

void TestArchiveStaging::deadRunsFolderGoesLiveOneStays()
{
    QFETCH(bool, atStart);
    PelmoraTest::useFreshDataRoot(u"staging"_s);
    const QString records = AppDataPaths::recoveryDirectory() + u"/extract-stagings"_s;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString sevenZip = ArchiveBackendCatalog::findSevenZip();
    QVERIFY(PelmoraTest::writeFile(root + u"/src/sub/a.txt"_s, "alpha"));
    QVERIFY(PelmoraTest::writeFile(root + u"/src/b.bin"_s, QByteArray(1 << 20, 'b')));
    const QString archive = root + u"/set.zip"_s;
    {
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(sevenZip, {u"a"_s, u"-tzip"_s, u"--"_s, archive, root + u"/src/sub"_s, root + u"/src/b.bin"_s});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
    }
    // A 7-Zip that extracts for real, says so, and then holds the job
    // until released: the run is in the middle of its extraction.
    const QString fake = root + u"/bin/7z"_s;
    const QString notes = root + u"/notes"_s;
    QVERIFY(QDir().mkpath(notes));
    const QByteArray script = "#!/bin/sh\n"
                              "if [ \"$1\" = x ]; then\n"
                              "  echo $$ > '" + notes.toUtf8() + "/pid-'$PPID\n"
                              "  '" + sevenZip.toUtf8() + "' \"$@\" >/dev/null 2>&1\n"
                              "  : > '" + notes.toUtf8() + "/written-'$PPID\n"
                              "  while [ ! -e '" + notes.toUtf8() + "/release' ]; do sleep 0.05; done\n"
                              "  exit 1\n"
                              "fi\n"
                              "exec '" + sevenZip.toUtf8() + "' \"$@\"\n";
    QVERIFY(PelmoraTest::writeFile(fake, script));
    QVERIFY(QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QString destination = root + u"/out"_s;
    QVERIFY(QDir().mkpath(destination));
    // A folder from before owners were recorded: nobody can tell whose it is.
    QVERIFY(PelmoraTest::writeFile(destination + u"/.pelmora-extract-AbC123/partial.bin"_s, "old"));

    const QStringList arguments{fake, archive, destination};
    std::unique_ptr<QProcess> dead(PelmoraTest::startHelper(arguments));
    std::unique_ptr<QProcess> live(PelmoraTest::startHelper(arguments));
    QVERIFY(dead->waitForStarted(10000));
    QVERIFY(live->waitForStarted(10000));
    const qint64 deadPid = dead->processId();
    const qint64 livePid = live->processId();
    auto release = qScopeGuard([&] {
        PelmoraTest::writeFile(notes + u"/release"_s, "go");
        live->waitForFinished(60000);
    });
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(notes + u"/written-%1"_s.arg(deadPid)), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(notes + u"/written-%1"_s.arg(livePid)), 60000);
    const auto stagingOf = [&destination](qint64 pid) {
        const QStringList folders = archiveStagingFolders(destination).filter(u".pelmora-extract-%1."_s.arg(pid));
        return folders.size() == 1 ? destination + u'/' + folders.constFirst() : QString();
    };
    const QString deadStaging = stagingOf(deadPid);
    const QString liveStaging = stagingOf(livePid);
    QVERIFY(!deadStaging.isEmpty());
    QVERIFY(!liveStaging.isEmpty());
    QCOMPARE(PelmoraTest::readFile(deadStaging + u"/sub/a.txt"_s), QByteArray("alpha"));

    // The run dies; its 7-Zip goes with it.
    const qint64 deadSevenZip = PelmoraTest::readFile(notes + u"/pid-%1"_s.arg(deadPid)).trimmed().toLongLong();
    QVERIFY(deadSevenZip > 0);
    QCOMPARE(::kill(pid_t(deadPid), SIGKILL), 0);
    QVERIFY(dead->waitForFinished(30000));
    QCOMPARE(dead->exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY_WITH_TIMEOUT(archiveStagingProcessGone(deadSevenZip), 30000);
    QVERIFY(QFileInfo::exists(deadStaging));

    // Each run recorded its destination for the next start.
    const auto recordsOf = [&records](qint64 pid) {
        return QDir(records).entryList(QDir::Files).filter(QRegularExpression(u"^%1\\."_s.arg(pid))).size();
    };
    QCOMPARE(recordsOf(deadPid), 1);
    QCOMPARE(recordsOf(livePid), 1);

    if (atStart) {
        // What the program does when it starts.
        QCOMPARE(ArchiveExtractionStaging::removeAbandonedRecorded(), 1);
        QCOMPARE(recordsOf(deadPid), 0);
        QCOMPARE(recordsOf(livePid), 1);
    } else {
        // The next extraction into the same folder.
        ArchiveService service;
        service.setProgram(sevenZip);
        QSignalSpy done(&service, &ArchiveService::finished);
        service.extractArchive(archive, destination);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
        QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
        QCOMPARE(PelmoraTest::readFile(destination + u"/sub/a.txt"_s), QByteArray("alpha"));
    }
    QVERIFY(!QFileInfo::exists(deadStaging));
    QCOMPARE(PelmoraTest::readFile(liveStaging + u"/sub/a.txt"_s), QByteArray("alpha"));
    QCOMPARE(PelmoraTest::readFile(destination + u"/.pelmora-extract-AbC123/partial.bin"_s), QByteArray("old"));
    QStringList left{u".pelmora-extract-AbC123"_s, QFileInfo(liveStaging).fileName()};
    left.sort();
    QCOMPARE(archiveStagingFolders(destination), left);

    // Released, the live run fails and removes its own folder.
    release.dismiss();
    QVERIFY(PelmoraTest::writeFile(notes + u"/release"_s, "go"));
    QVERIFY(live->waitForFinished(60000));
    QCOMPARE(live->exitStatus(), QProcess::NormalExit);
    QCOMPARE(live->exitCode(), 1);
    QVERIFY(!QFileInfo::exists(liveStaging));
    QCOMPARE(recordsOf(livePid), 0);
}

PELMORA_TEST_MAIN_WITH_HELPER(TestArchiveStaging, archiveStagingHelper)
#include "tst_archivestaging.moc"
