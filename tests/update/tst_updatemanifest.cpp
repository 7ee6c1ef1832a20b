#include "TestSupport.h"

#include "ZipTestWriter.h"
#include "platform/NativePath.h"
#include "update/UpdateConfig.h"
#include "update/UpdateManifest.h"
#include "update/UpdateProcess.h"
#include "update/UpdateSafePath.h"
#include "update/UpdateZip.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace ZipTestWriter;

namespace {
QByteArray manifestJson(const QStringList &files, int format = 1, const QString &product = QStringLiteral("Pelmora"))
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), format},
                                     {QStringLiteral("product"), product},
                                     {QStringLiteral("version"), QStringLiteral("1.11.0")},
                                     {QStringLiteral("platform"), QStringLiteral("linux-x86_64")},
                                     {QStringLiteral("files"), QJsonArray::fromStringList(files)}})
        .toJson();
}

const QStringList manifestGoodFiles = {QStringLiteral("pelmora"), QStringLiteral("pelmora-updater"),
                                       QStringLiteral("libpelmora.so"), QStringLiteral("themes/dark.qss"),
                                       QStringLiteral("package_manifest.json")};

QByteArray manifestPackage(const QByteArray &manifest, bool withUpdater = true)
{
    ZipTestArchive archive;
    ZipTestEntry program = zipTestFile("pelmora", "#!/bin/sh\nexit 0\n");
    program.external = 0100755u << 16;
    archive.entries = {program, zipTestFile("libpelmora.so", "lib"), zipTestFile("themes/dark.qss", "qss"),
                       zipTestFile("package_manifest.json", manifest)};
    if (withUpdater) {
        ZipTestEntry updater = zipTestFile("pelmora-updater", "#!/bin/sh\nexit 0\n");
        updater.external = 0100755u << 16;
        archive.entries.append(updater);
    }
    return zipTestBuild(archive);
}
} // namespace

class TestUpdateManifest : public QObject
{
    Q_OBJECT
private slots:
    void manifests_data();
    void manifests();
    void saveWritesAtomically();
    void entryNames_data();
    void entryNames();
    void containment_data();
    void containment();
    void protectedNames_data();
    void protectedNames();
    void installTargets_data();
    void installTargets();
    void packageRoots_data();
    void packageRoots();
    void rootWithLinkedProgram();
    void processes();
    void releasePackageOfTheBuild();
};

void TestUpdateManifest::manifests_data()
{
    QTest::addColumn<QByteArray>("json"); // "-": no file
    QTest::addColumn<QString>("error"); // empty: valid
    QTest::newRow("valid") << manifestJson(manifestGoodFiles) << QString();
    QTest::newRow("other platform loads") << QByteArray(R"({"format":1,"product":"Pelmora","platform":"win64","files":["pelmora"]})")
                                          << QString();
    QTest::newRow("format 2") << manifestJson(manifestGoodFiles, 2) << QStringLiteral("unsupported package manifest");
    QTest::newRow("product in other case") << manifestJson(manifestGoodFiles, 1, QStringLiteral("pelmora"))
                                           << QStringLiteral("unsupported package manifest");
    QTest::newRow("no format") << QByteArray(R"({"product":"Pelmora","files":["pelmora"]})")
                               << QStringLiteral("unsupported package manifest");
    QTest::newRow("only empty strings and numbers") << QByteArray(R"({"format":1,"product":"Pelmora","files":["",1,2]})")
                                                    << QStringLiteral("package manifest has no files");
    QTest::newRow("files not an array") << QByteArray(R"({"format":1,"product":"Pelmora","files":"pelmora"})")
                                        << QStringLiteral("package manifest has no files");
    QTest::newRow("climbs out") << manifestJson({QStringLiteral("pelmora"), QStringLiteral("../evil")})
                                << QStringLiteral("zip path traversal");
    QTest::newRow("absolute") << manifestJson({QStringLiteral("pelmora"), QStringLiteral("/etc/passwd")})
                              << QStringLiteral("absolute zip entry");
    QTest::newRow("user key") << manifestJson({QStringLiteral("pelmora"), QStringLiteral("config/lan.private.KEY")})
                              << QStringLiteral("manifest lists protected user data");
    QTest::newRow("lock file") << manifestJson({QStringLiteral("pelmora"), QStringLiteral("x/.pelmora-update.lock")})
                               << QStringLiteral("manifest lists protected user data");
    QTest::newRow("program missing") << manifestJson({QStringLiteral("pelmora-updater")})
                                     << QStringLiteral("manifest is missing pelmora");
    QTest::newRow("program in other case") << manifestJson({QStringLiteral("Pelmora")})
                                           << QStringLiteral("manifest is missing pelmora");
    QTest::newRow("an array") << QByteArray("[1,2]") << QStringLiteral("package manifest is invalid");
    QTest::newRow("not json") << QByteArray("{format") << QStringLiteral("package manifest is invalid");
    QTest::newRow("no file") << QByteArray("-") << QStringLiteral("package manifest is missing");
}

void TestUpdateManifest::manifests()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package_manifest.json"));
    if (json != "-")
        QVERIFY(PelmoraTest::writeFile(path, json));
    PackageManifest manifest;
    manifest.format = 7;
    QString text;
    QCOMPARE(UpdateManifest::loadFromFile(path, &manifest, &text), error.isEmpty());
    QCOMPARE(text, error);
    if (error.isEmpty()) {
        QCOMPARE(manifest.format, 1);
        QCOMPARE(manifest.product, QStringLiteral("Pelmora"));
        QVERIFY(manifest.files.contains(QStringLiteral("pelmora")));
    }
    QVERIFY(!UpdateManifest::loadFromFile(path, nullptr, &text));
    // Reading never changes the file.
    if (json != "-")
        QCOMPARE(PelmoraTest::readFile(path), json);
}

void TestUpdateManifest::saveWritesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package_manifest.json"));
    PackageManifest manifest;
    manifest.format = 1;
    manifest.product = QStringLiteral("Pelmora");
    manifest.version = QStringLiteral("1.11.0");
    manifest.files = manifestGoodFiles;
    QString error;
    QVERIFY2(UpdateManifest::saveToFile(path, manifest, &error), qPrintable(error));
    PackageManifest back;
    QVERIFY(UpdateManifest::loadFromFile(path, &back, &error));
    QCOMPARE(back.files, manifestGoodFiles);
    QCOMPARE(back.platform, UpdateConfig::platformId()); // an empty platform is written as this build's
    QCOMPARE(back.version, QStringLiteral("1.11.0"));

    manifest.files.append(QStringLiteral("../x"));
    QVERIFY(!UpdateManifest::saveToFile(path, manifest, &error));
    QCOMPARE(error, QStringLiteral("zip path traversal"));
    QVERIFY(UpdateManifest::loadFromFile(path, &back)); // the earlier file is untouched
    manifest.files = manifestGoodFiles;
    QVERIFY(!UpdateManifest::saveToFile(dir.filePath(QStringLiteral("missing/folder/m.json")) + QStringLiteral("/"), manifest,
                                        &error));
    QCOMPARE(error, QStringLiteral("could not write package manifest"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("package_manifest.json")});
}

void TestUpdateManifest::entryNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("error");
    QTest::newRow("file") << QStringLiteral("pelmora") << QString();
    QTest::newRow("nested") << QStringLiteral("themes/dark/style.qss") << QString();
    QTest::newRow("folder with trailing slash") << QStringLiteral("themes/") << QString();
    QTest::newRow("backslashes") << QStringLiteral("themes\\dark.qss") << QString();
    QTest::newRow("empty") << QString() << QStringLiteral("empty zip entry");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("empty zip entry");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << QStringLiteral("absolute zip entry");
    QTest::newRow("network style") << QStringLiteral("\\\\server\\share") << QStringLiteral("absolute zip entry");
    QTest::newRow("drive relative") << QStringLiteral("C:file") << QStringLiteral("drive or alternate stream");
    QTest::newRow("two slashes") << QStringLiteral("a//b") << QStringLiteral("empty zip path segment");
    QTest::newRow("dot dot") << QStringLiteral("a/../b") << QStringLiteral("zip path traversal");
    QTest::newRow("dot") << QStringLiteral("./a") << QStringLiteral("zip path traversal");
    QTest::newRow("only dot dot") << QStringLiteral("..") << QStringLiteral("zip path traversal");
}

void TestUpdateManifest::entryNames()
{
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString text;
    QCOMPARE(UpdateSafePath::entryNameIsSafe(name, &text), error.isEmpty());
    QCOMPARE(text, error);
}

void TestUpdateManifest::containment_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("resolved"); // empty: refused
    QTest::newRow("file") << QStringLiteral("/opt/Pelmora") << QStringLiteral("lib/x.so")
                          << QStringLiteral("/opt/Pelmora/lib/x.so");
    QTest::newRow("folder") << QStringLiteral("/opt/Pelmora/") << QStringLiteral("themes/") << QStringLiteral("/opt/Pelmora/themes");
    QTest::newRow("letter case differs: another path") << QStringLiteral("/opt/Pelmora") << QStringLiteral("X")
                                                        << QStringLiteral("/opt/Pelmora/X");
    QTest::newRow("climbs") << QStringLiteral("/opt/Pelmora") << QStringLiteral("../x") << QString();
    QTest::newRow("empty root") << QString() << QStringLiteral("x") << QString();
}

void TestUpdateManifest::containment()
{
    QFETCH(QString, root);
    QFETCH(QString, name);
    QFETCH(QString, resolved);
    QString out;
    QCOMPARE(UpdateSafePath::resolvedPathIsInside(root, name, &out), !resolved.isEmpty());
    QCOMPARE(out, resolved);
    QVERIFY(UpdateSafePath::equalsOrChild(QStringLiteral("/opt/Pelmora"), QStringLiteral("/opt/Pelmora/a")));
    QVERIFY(!UpdateSafePath::equalsOrChild(QStringLiteral("/opt/Pelmora"), QStringLiteral("/opt/PelmoraX")));
    QVERIFY(!UpdateSafePath::equalsOrChild(QStringLiteral("/opt/Pelmora"), QStringLiteral("/opt/pelmora")));
}

void TestUpdateManifest::protectedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("protectedData");
    QTest::newRow("key") << QStringLiteral("lan.key") << true;
    QTest::newRow("private key in capitals") << QStringLiteral("keys\\peer.PRIVATE.KEY") << true;
    QTest::newRow("lock anywhere") << QStringLiteral("a/b/.pelmora-update.lock") << true;
    QTest::newRow("folder named keys") << QStringLiteral("keys/readme.txt") << false;
    QTest::newRow("keyboard") << QStringLiteral("keyboard.json") << false;
    QTest::newRow("program") << QStringLiteral("pelmora") << false;
}

void TestUpdateManifest::protectedNames()
{
    QFETCH(QString, name);
    QFETCH(bool, protectedData);
    QCOMPARE(UpdateSafePath::isProtectedUserDataPath(name), protectedData);
}

void TestUpdateManifest::installTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason"); // empty: acceptable
    QTest::newRow("opt") << QStringLiteral("/opt/Pelmora") << QString();
    QTest::newRow("home") << QDir::homePath() + QStringLiteral("/Apps/Pelmora") << QString();
    QTest::newRow("blanks around") << QStringLiteral("  /opt/Pelmora  ") << QString();
    QTest::newRow("empty") << QStringLiteral("   ") << QStringLiteral("empty target");
    QTest::newRow("relative") << QStringLiteral("Pelmora") << QStringLiteral("relative target");
    QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("drive root");
    QTest::newRow("root via dot dot") << QStringLiteral("/opt/..") << QStringLiteral("drive root");
    QTest::newRow("short") << QStringLiteral("/ab") << QStringLiteral("drive root");
    QTest::newRow("usr") << QStringLiteral("/usr") << QStringLiteral("system directory");
    QTest::newRow("inside usr") << QStringLiteral("/usr/local/Pelmora") << QStringLiteral("system directory");
    QTest::newRow("etc") << QStringLiteral("/etc/pelmora") << QStringLiteral("system directory");
    QTest::newRow("lib64") << QStringLiteral("/lib64") << QStringLiteral("system directory");
    QTest::newRow("libx32 inside") << QStringLiteral("/libx32/a") << QStringLiteral("system directory");
    QTest::newRow("boot") << QStringLiteral("/boot/efi") << QStringLiteral("system directory");
    QTest::newRow("proc") << QStringLiteral("/proc/self") << QStringLiteral("system directory");
    QTest::newRow("sys") << QStringLiteral("/sys") << QStringLiteral("system directory");
    QTest::newRow("dev") << QStringLiteral("/dev/shm/x") << QStringLiteral("system directory");
    QTest::newRow("sbin") << QStringLiteral("/sbin") << QStringLiteral("system directory");
    QTest::newRow("bin") << QStringLiteral("/bin/") << QStringLiteral("system directory");
    QTest::newRow("usrx is not usr") << QStringLiteral("/usrx/Pelmora") << QString();
    QTest::newRow("link into usr") << QStringLiteral("link") << QStringLiteral("system directory");
}

void TestUpdateManifest::installTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    if (target == QLatin1String("link")) {
        target = dir.filePath(QStringLiteral("looks-harmless"));
        QVERIFY(::symlink("/usr/share", NativePath::encode(target).constData()) == 0);
    }
    QString text;
    QCOMPARE(UpdateSafePath::isDangerousInstallTarget(target, &text), !reason.isEmpty());
    QCOMPARE(text, reason);
}

void TestUpdateManifest::packageRoots_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");
    QTest::newRow("valid") << manifestPackage(manifestJson(manifestGoodFiles)) << QString();
    QTest::newRow("updater missing") << manifestPackage(manifestJson(manifestGoodFiles), false)
                                     << QStringLiteral("pelmora-updater is missing");
    QTest::newRow("manifest lists only the program") << manifestPackage(manifestJson({QStringLiteral("pelmora")}))
                                                     << QStringLiteral("manifest is missing pelmora-updater");
    QTest::newRow("manifest climbs out") << manifestPackage(manifestJson({QStringLiteral("pelmora"), QStringLiteral("pelmora-updater"), QStringLiteral("../../x")}))
                                         << QStringLiteral("zip path traversal");
    QTest::newRow("other product") << manifestPackage(manifestJson(manifestGoodFiles, 1, QStringLiteral("Other")))
                                   << QStringLiteral("unsupported package manifest");
    QTest::newRow("broken archive") << QByteArray("not a zip at all, but long enough") << QStringLiteral("zip directory is missing");
}

void TestUpdateManifest::packageRoots()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(PelmoraTest::writeFile(archivePath, archive));
    const QString destination = dir.filePath(QStringLiteral("extract/1.11.0"));
    QString text;
    QCOMPARE(UpdateZip::extractUpdatePackage(archivePath, destination, &text), error.isEmpty());
    QCOMPARE(text, error);
    QCOMPARE(QFileInfo::exists(destination), error.isEmpty());
    if (error.isEmpty()) {
        QVERIFY(QFileInfo(destination + QStringLiteral("/pelmora")).isExecutable());
        QVERIFY(UpdateZip::packageRootLooksValid(destination));
    }
}

void TestUpdateManifest::rootWithLinkedProgram()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/pelmora")));
    QVERIFY(PelmoraTest::writeFile(root + QStringLiteral("/pelmora-updater"), "u"));
    QVERIFY(PelmoraTest::writeFile(root + QStringLiteral("/package_manifest.json"), manifestJson(manifestGoodFiles)));
    QString error;
    QVERIFY(!UpdateZip::packageRootLooksValid(root, &error)); // a folder
    QCOMPARE(error, QStringLiteral("pelmora is missing"));
    QVERIFY(QDir(root + QStringLiteral("/pelmora")).removeRecursively());
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("real")), "p"));
    QVERIFY(::symlink(NativePath::encode(dir.filePath(QStringLiteral("real"))).constData(),
                      NativePath::encode(root + QStringLiteral("/pelmora")).constData()) == 0);
    QVERIFY(UpdateSafePath::isReparsePoint(root + QStringLiteral("/pelmora")));
    QVERIFY(!UpdateSafePath::isReparsePoint(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!UpdateZip::packageRootLooksValid(root, &error)); // a link to a file
    QCOMPARE(error, QStringLiteral("pelmora is missing"));
}

void TestUpdateManifest::processes()
{
    QVERIFY(UpdateProcess::isProcessRunning(QCoreApplication::applicationPid()));
    QVERIFY(!UpdateProcess::isProcessRunning(0));
    QVERIFY(!UpdateProcess::isProcessRunning(-5));
    QVERIFY(UpdateProcess::waitForProcessExit(0, 1000));
    QVERIFY(!UpdateProcess::waitForProcessExit(QCoreApplication::applicationPid(), 50));
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    QVERIFY(child.waitForFinished());
    QVERIFY(UpdateProcess::waitForProcessExit(pid, 1000)); // reaped: gone at once
    QVERIFY(!UpdateProcess::isProcessRunning(pid));
}

void TestUpdateManifest::releasePackageOfTheBuild()
{
    const QString package = QStringLiteral(PELMORA_BUILD_DIR "/")
        + UpdateConfig::windowsPackageAssetName(UpdateConfig::applicationVersionNumber());
    if (!QFileInfo::exists(package))
        QSKIP("no release package built (cmake --build build --target package_zip)");
    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("extract"));
    QString error;
    QVERIFY2(UpdateZip::extractUpdatePackage(package, destination, &error), qPrintable(error));
    PackageManifest manifest;
    QVERIFY(UpdateManifest::loadFromFile(destination + QStringLiteral("/package_manifest.json"), &manifest, &error));
    QCOMPARE(manifest.version, UpdateConfig::applicationVersion());
    QVERIFY(QFileInfo(destination + QStringLiteral("/pelmora")).isExecutable());
    QVERIFY(QFileInfo(destination + QStringLiteral("/pelmora-updater")).isExecutable());
    for (const QString &file : std::as_const(manifest.files))
        QVERIFY2(QFileInfo(destination + QLatin1Char('/') + file).isFile(), qPrintable(file));
}

PELMORA_TEST_MAIN(TestUpdateManifest)
#include "tst_updatemanifest.moc"
