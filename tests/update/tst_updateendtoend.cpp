#include "TestSupport.h"

#include "HttpsTestServer.h"
#include "TestTlsCertificates.h"
#include "ZipTestWriter.h"
#include "app/AppDataPaths.h"
#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateApply.h"
#include "update/UpdateConfig.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString endToEndBuildFile(const QString &name)
{
    return QStringLiteral(PELMORA_BUILD_DIR) + QLatin1Char('/') + name;
}

QByteArray endToEndManifest(const QString &version)
{
    const QJsonObject manifest{
        {QStringLiteral("format"), 1},
        {QStringLiteral("product"), QStringLiteral("Pelmora")},
        {QStringLiteral("version"), version},
        {QStringLiteral("platform"), UpdateConfig::platformId()},
        {QStringLiteral("files"), QJsonArray{UpdateConfig::programFileName(), UpdateConfig::updaterProgramFileName()}}};
    return QJsonDocument(manifest).toJson();
}

QMap<QString, QByteArray> endToEndSnapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path),
                     it.fileInfo().isFile() ? PelmoraTest::readFile(path) + QByteArray::number(int(it.fileInfo().permissions()))
                                            : "<dir>");
    }
    return files;
}

bool endToEndCopy(const QString &from, const QString &to)
{
    return QFile::copy(from, to)
        && QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                         | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                         | QFileDevice::ExeOther);
}

QStringList endToEndLogMessages(const QByteArray &bytes)
{
    QStringList messages;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype marker = line.indexOf(" [UPDATE] ");
        if (marker > 0)
            messages.append(QString::fromUtf8(line.mid(marker + 10)));
    }
    return messages;
}

bool endToEndLockHeld(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

class TestUpdateEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void updateRunsThrough();
    void wrongDigestLeavesTheFolder();

private:
    // Lays out the 1.10.0 program folder and serves the 1.11.0 release.
    void prepare(bool rightDigest);
    QProcess *startProgram();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HttpsTestServer> m_server;
    QString m_folder;
    QString m_marker;
    QString m_caFile;
    QString m_logPath;
    qint64 m_logStart = 0;
};

void TestUpdateEndToEnd::initTestCase()
{
    qputenv("NO_PROXY", "127.0.0.1");
    qputenv("no_proxy", "127.0.0.1");
    QVERIFY(QFileInfo(endToEndBuildFile(QStringLiteral("tests/update_e2e_program"))).isExecutable());
    QVERIFY(QFileInfo(endToEndBuildFile(UpdateConfig::updaterProgramFileName())).isExecutable());
}

void TestUpdateEndToEnd::prepare(bool rightDigest)
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->filePath(QStringLiteral("apps/Pelmora"));
    m_marker = m_dir->filePath(QStringLiteral("restarted.txt"));
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(endToEndCopy(endToEndBuildFile(QStringLiteral("tests/update_e2e_program")),
                         m_folder + QLatin1Char('/') + UpdateConfig::programFileName()));
    QVERIFY(endToEndCopy(endToEndBuildFile(UpdateConfig::updaterProgramFileName()),
                         m_folder + QLatin1Char('/') + UpdateConfig::updaterProgramFileName()));
    QVERIFY(PelmoraTest::writeFile(m_folder + QStringLiteral("/package_manifest.json"),
                                   endToEndManifest(UpdateConfig::applicationVersion())));
    QVERIFY(PelmoraTest::writeFile(m_folder + QStringLiteral("/user.ini"), "mine"));

    // The new version: its program is a marker that records its arguments.
    using namespace ZipTestWriter;
    ZipTestArchive archive;
    ZipTestEntry program = zipTestFile(UpdateConfig::programFileName().toUtf8(),
                                       "#!/bin/sh\necho \"$@\" > '" + m_marker.toUtf8() + "'\n");
    program.external = 0100755u << 16;
    ZipTestEntry updater = zipTestFile(UpdateConfig::updaterProgramFileName().toUtf8(), "#!/bin/sh\nexit 0\n");
    updater.external = 0100755u << 16;
    archive.entries << program << updater << zipTestFile("package_manifest.json", endToEndManifest(QStringLiteral("1.11.0")));
    const QByteArray package = zipTestBuild(archive);

    m_server = std::make_unique<HttpsTestServer>();
    QVERIFY(m_server->isListening());
    const QString name = UpdateConfig::windowsPackageAssetName(QVersionNumber(1, 11, 0));
    const QByteArray target = "/pkg/" + name.toUtf8();
    const QString digest = rightDigest
        ? QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex())
        : QString(64, QLatin1Char('c'));
    const QJsonObject release{
        {QStringLiteral("tag_name"), QStringLiteral("v1.11.0")},
        {QStringLiteral("name"), QStringLiteral("v1.11.0")},
        {QStringLiteral("html_url"), m_server->url("/web/octocat/Pelmora/releases/tag/v1.11.0").toString()},
        {QStringLiteral("assets"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), name},
                                {QStringLiteral("browser_download_url"), m_server->url(target).toString()},
                                {QStringLiteral("size"), package.size()},
                                {QStringLiteral("digest"), QStringLiteral("sha256:") + digest}}}}};
    HttpsTestRoute latest;
    latest.body = QJsonDocument(release).toJson();
    latest.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    m_server->setRoute("/repos/octocat/Pelmora/releases/latest", latest);
    HttpsTestRoute zip;
    zip.body = package;
    m_server->setRoute(target, zip);

    m_caFile = m_dir->filePath(QStringLiteral("ca.pem"));
    QVERIFY(PelmoraTest::writeFile(m_caFile, TestTlsCertificates::instance().authority.toPem()));
    // The programs run outside this process's test mode of the standard
    // paths: their log is the one below the sandbox's XDG data folder.
    m_logPath = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Pelmora/logs/update.log");
    m_logStart = QFileInfo(m_logPath).size();
}

QProcess *TestUpdateEndToEnd::startProgram()
{
    auto *process = new QProcess(this);
    process->setProgram(m_folder + QLatin1Char('/') + UpdateConfig::programFileName());
    process->setArguments({QStringLiteral("https://127.0.0.1:%1").arg(m_server->port()), m_caFile});
    process->setWorkingDirectory(m_dir->path());
    process->start();
    return process;
}

void TestUpdateEndToEnd::updateRunsThrough()
{
    prepare(true);
    std::unique_ptr<QProcess> program(startProgram());
    QVERIFY(program->waitForStarted(10000));
    const qint64 programPid = program->processId();
    QVERIFY(program->waitForFinished(90000));
    const QByteArray output = program->readAllStandardOutput();
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QVERIFY2(program->exitCode() == 0, output.constData());
    QVERIFY2(!output.contains("BOX:"), output.constData());

    // The updater waits for the program, switches and starts the new one.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(m_marker),
                              qPrintable(endToEndLogMessages(PelmoraTest::readFile(m_logPath).mid(m_logStart))
                                             .join(QStringLiteral(" | "))),
                              30000);
    QTRY_VERIFY_WITH_TIMEOUT(endToEndLogMessages(PelmoraTest::readFile(m_logPath).mid(m_logStart))
                                 .contains(QStringLiteral("restart started")),
                             10000);
    const QString restarted = QString::fromUtf8(PelmoraTest::readFile(m_marker)).trimmed();
    QVERIFY2(restarted.startsWith(QStringLiteral("--restart-after-pid ")), qPrintable(restarted));

    // The folder holds 1.11.0 with its execute bits and the user's file.
    QVERIFY(PelmoraTest::readFile(m_folder + QStringLiteral("/package_manifest.json")).contains("1.11.0"));
    const QFileInfo newProgram(m_folder + QLatin1Char('/') + UpdateConfig::programFileName());
    QVERIFY(newProgram.isExecutable());
    QVERIFY(PelmoraTest::readFile(newProgram.filePath()).startsWith("#!/bin/sh"));
    QCOMPARE(PelmoraTest::readFile(m_folder + QStringLiteral("/user.ini")), QByteArray("mine"));
    // The backup is 1.10.0; no lock is held and nothing else lies beside.
    const QString backup = m_folder + QStringLiteral("-backups/") + UpdateConfig::applicationVersion();
    QVERIFY(PelmoraTest::readFile(backup + QStringLiteral("/package_manifest.json")).contains(UpdateConfig::applicationVersion().toUtf8()));
    QVERIFY(!endToEndLockHeld(UpdateApply::lockFilePath(m_folder)));
    QStringList beside = QDir(QFileInfo(m_folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    beside.removeAll(QFileInfo(UpdateApply::lockFilePath(m_folder)).fileName());
    beside.sort();
    QCOMPARE(beside, (QStringList{QStringLiteral("Pelmora"), QStringLiteral("Pelmora-backups")}));

    // update.log: the program's steps, then the updater's, in order. The
    // program notes that the updater started once it has started it, and the
    // updater notes its own start meanwhile: the two processes write those
    // two lines in either order.
    const QStringList log = endToEndLogMessages(PelmoraTest::readFile(m_logPath).mid(m_logStart));
    const qsizetype verified = log.indexOf(QStringLiteral("sha256 verified"));
    QVERIFY2(verified >= 0 && log.indexOf(QStringLiteral("updater started"), verified) > verified,
             qPrintable(log.join(QStringLiteral(" | "))));
    QStringList steps{QStringLiteral("download completed"), QStringLiteral("sha256 verified"),
                      QStringLiteral("updater started pid=%1 version=1.11.0").arg(programPid),
                      QStringLiteral("backup start old=%1 new=1.11.0").arg(UpdateConfig::applicationVersion()),
                      QStringLiteral("copy end"), QStringLiteral("result ok version=1.11.0"),
                      QStringLiteral("apply code=0 message=%1").arg(backup), QStringLiteral("restart started")};
    qsizetype at = 0;
    for (const QString &step : std::as_const(steps)) {
        const qsizetype found = log.indexOf(step, at);
        QVERIFY2(found >= 0, qPrintable(step + QStringLiteral(" | ") + log.join(QStringLiteral(" | "))));
        at = found + 1;
    }
}

void TestUpdateEndToEnd::wrongDigestLeavesTheFolder()
{
    prepare(false);
    const QMap<QString, QByteArray> before = endToEndSnapshot(m_folder);
    std::unique_ptr<QProcess> program(startProgram());
    QVERIFY(program->waitForStarted(10000));
    QVERIFY(program->waitForFinished(90000));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    const QByteArray output = program->readAllStandardOutput();
    QVERIFY2(output.contains("BOX:更新ファイルの検証に失敗しました。|安全のため更新を中止します。"), output.constData());
    QVERIFY(endToEndLogMessages(PelmoraTest::readFile(m_logPath).mid(m_logStart)).contains(QStringLiteral("sha256 mismatch")));
    QCOMPARE(endToEndSnapshot(m_folder), before);
    QCOMPARE(QDir(QFileInfo(m_folder).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("Pelmora")});
    QVERIFY(!QFileInfo::exists(m_marker));
    // The package that failed its digest was deleted at once.
    const QString download = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Pelmora/update/download");
    QVERIFY(QFileInfo(download).isDir());
    QCOMPARE(QDir(download).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

PELMORA_TEST_MAIN(TestUpdateEndToEnd)
#include "tst_updateendtoend.moc"
