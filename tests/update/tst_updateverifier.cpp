#include "TestSupport.h"

#include "update/UpdatePaths.h"
#include "update/UpdateRuntime.h"
#include "update/UpdateVerifier.h"

#include <QCryptographicHash>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString verifierHex = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"); // "test"

mode_t verifierMode(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}
} // namespace

class TestUpdateVerifier : public QObject
{
    Q_OBJECT
private slots:
    void digests_data();
    void digests();
    void verifyFile_data();
    void verifyFile();
    void hashesLikeQt();
    void signedManifestsAreRefused();
    void workFolders();
    void downloadNames_data();
    void downloadNames();
    void prepareMakesPrivateFolders();
    void prepareRefusesWhatIsNotOurs_data();
    void prepareRefusesWhatIsNotOurs();
    void spaceAndWritability();
    void stagesTheUpdater();
};

void TestUpdateVerifier::digests_data()
{
    QTest::addColumn<QString>("digest");
    QTest::addColumn<bool>("ok");
    QTest::newRow("prefixed") << QStringLiteral("sha256:") + verifierHex << true;
    QTest::newRow("prefix and digits in capitals") << QStringLiteral("SHA256:") + verifierHex.toUpper() << true;
    QTest::newRow("bare with blanks") << QStringLiteral("  ") + verifierHex + QStringLiteral(" \n") << true;
    QTest::newRow("blank after prefix") << QStringLiteral("sha256: ") + verifierHex << true;
    QTest::newRow("63 digits") << verifierHex.left(63) << false;
    QTest::newRow("65 digits") << verifierHex + QStringLiteral("0") << false;
    QTest::newRow("not hex") << verifierHex.left(63) + QStringLiteral("g") << false;
    QTest::newRow("other algorithm") << QStringLiteral("sha512:") + verifierHex << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << QStringLiteral("   ") << false;
    QTest::newRow("prefix only") << QStringLiteral("sha256:") << false;
}

void TestUpdateVerifier::digests()
{
    QFETCH(QString, digest);
    QFETCH(bool, ok);
    QString normalized = QStringLiteral("untouched");
    QCOMPARE(UpdateVerifier::parseSha256Digest(digest, &normalized), ok);
    QCOMPARE(normalized, ok ? verifierHex : QStringLiteral("untouched"));
    QCOMPARE(UpdateVerifier::parseSha256Digest(digest), ok);
}

void TestUpdateVerifier::verifyFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "-": no file
    QTest::addColumn<QString>("digest");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("match") << QByteArray("test") << QStringLiteral("sha256:") + verifierHex << 0 << QString();
    QTest::newRow("match in capitals") << QByteArray("test") << verifierHex.toUpper() << 0 << QString();
    QTest::newRow("mismatch") << QByteArray("tesT") << verifierHex << 1 << QStringLiteral("sha256 mismatch");
    QTest::newRow("empty file") << QByteArray()
                                << QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") << 0
                                << QString();
    QTest::newRow("malformed digest") << QByteArray("test") << verifierHex.left(63) << 2 << QStringLiteral("missing digest");
    QTest::newRow("malformed digest, no file") << QByteArray("-") << QString() << 2 << QStringLiteral("missing digest");
    QTest::newRow("no file") << QByteArray("-") << verifierHex << 3 << QStringLiteral("unreadable update file");
}

void TestUpdateVerifier::verifyFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    QFETCH(int, code);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.zip"));
    if (content != "-")
        QVERIFY(PelmoraTest::writeFile(path, content));
    QString text = QStringLiteral("untouched");
    QCOMPARE(UpdateVerifier::verifyFile(path, digest, &text), code);
    QCOMPARE(text, code == 0 ? QStringLiteral("untouched") : error);
}

void TestUpdateVerifier::hashesLikeQt()
{
    QTemporaryDir dir;
    // Across several 1 MiB reads and a partial last one.
    QByteArray bytes(3 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    QVERIFY(PelmoraTest::writeFile(path, bytes));
    QCOMPARE(UpdateVerifier::fileSha256Hex(path),
             QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    QString error;
    QVERIFY(UpdateVerifier::fileSha256Hex(dir.path(), &error).isEmpty()); // a folder
    QCOMPARE(error, QStringLiteral("unreadable update file"));
}

void TestUpdateVerifier::signedManifestsAreRefused()
{
    QTemporaryDir dir;
    const QString manifest = dir.filePath(QStringLiteral("package_manifest.json"));
    QVERIFY(PelmoraTest::writeFile(manifest, "{}"));
    QString error;
    QVERIFY(!UpdateVerifier::verifySignedManifest(manifest, manifest, &error));
    QCOMPARE(error, QStringLiteral("update signing key is not configured"));
    QVERIFY(!UpdateVerifier::verifySignedManifest(QStringLiteral("/nonexistent"), QString()));
}

void TestUpdateVerifier::workFolders()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QVERIFY(cache.startsWith(PelmoraTest::sandboxRoot()));
    QCOMPARE(UpdatePaths::workRoot(), cache + QStringLiteral("/Pelmora/update"));
    QCOMPARE(UpdatePaths::downloadDirectory(), UpdatePaths::workRoot() + QStringLiteral("/download"));
    QCOMPARE(UpdatePaths::extractDirectory(), UpdatePaths::workRoot() + QStringLiteral("/extract"));
    QCOMPARE(UpdatePaths::updaterDirectory(), UpdatePaths::workRoot() + QStringLiteral("/updater"));
    QVERIFY(!UpdatePaths::workRoot().startsWith(QDir::tempPath() + QLatin1Char('/')) || cache.startsWith(QDir::tempPath()));
    QCOMPARE(UpdatePaths::backupDirectory(QStringLiteral("/opt/Pelmora/")), QStringLiteral("/opt/Pelmora-backups"));
    QCOMPARE(QFileInfo(UpdatePaths::backupDirectory()).path(),
             QFileInfo(QCoreApplication::applicationDirPath()).path());
}

void TestUpdateVerifier::downloadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file"); // empty: refused
    QTest::newRow("empty") << QString() << QStringLiteral("update.zip");
    QTest::newRow("package") << QStringLiteral("Pelmora-1.11.0-linux-x86_64.zip")
                             << QStringLiteral("Pelmora-1.11.0-linux-x86_64.zip");
    QTest::newRow("path") << QStringLiteral("../../.bashrc") << QString();
    QTest::newRow("dot dot") << QStringLiteral("..") << QString();
    QTest::newRow("too long") << QString(201, QLatin1Char('a')) << QString();
}

void TestUpdateVerifier::downloadNames()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    const QString path = UpdatePaths::downloadFilePath(name);
    QCOMPARE(path, file.isEmpty() ? QString() : UpdatePaths::downloadDirectory() + QLatin1Char('/') + file);
}

void TestUpdateVerifier::prepareMakesPrivateFolders()
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("verifier"));
    QDir(UpdatePaths::workRoot()).removeRecursively();
    QString error;
    QVERIFY2(UpdatePaths::prepareWorkDirectory(UpdatePaths::downloadDirectory(), &error), qPrintable(error));
    QCOMPARE(verifierMode(UpdatePaths::workRoot()), mode_t(0700));
    QCOMPARE(verifierMode(UpdatePaths::downloadDirectory()), mode_t(0700));
    // A folder of ours left with a looser mode is tightened at the next use.
    QVERIFY(::chmod(QFile::encodeName(UpdatePaths::downloadDirectory()).constData(), 0777) == 0);
    QVERIFY(UpdatePaths::prepareWorkDirectory(UpdatePaths::downloadDirectory(), &error));
    QCOMPARE(verifierMode(UpdatePaths::downloadDirectory()), mode_t(0700));
    QVERIFY(!UpdatePaths::prepareWorkDirectory(QDir::tempPath(), &error));
    QCOMPARE(error, QStringLiteral("work directory is unsafe"));
    QVERIFY(!UpdatePaths::prepareWorkDirectory(UpdatePaths::workRoot() + QStringLiteral("/../elsewhere"), &error));
}

void TestUpdateVerifier::prepareRefusesWhatIsNotOurs_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("link as root") << QStringLiteral("root-link");
    QTest::newRow("link as work folder") << QStringLiteral("folder-link");
    QTest::newRow("file as work folder") << QStringLiteral("file");
    QTest::newRow("another user's folder") << QStringLiteral("foreign");
}

void TestUpdateVerifier::prepareRefusesWhatIsNotOurs()
{
    QFETCH(QString, planted);
    QDir(UpdatePaths::workRoot()).removeRecursively();
    QFile::remove(UpdatePaths::workRoot());
    QTemporaryDir elsewhere;
    const QByteArray target = QFile::encodeName(elsewhere.path());
    QVERIFY(QDir().mkpath(QFileInfo(UpdatePaths::workRoot()).path()));
    if (planted == QLatin1String("root-link")) {
        QVERIFY(::symlink(target.constData(), QFile::encodeName(UpdatePaths::workRoot()).constData()) == 0);
    } else {
        QVERIFY(UpdatePaths::prepareWorkDirectory(UpdatePaths::workRoot()));
        const QByteArray download = QFile::encodeName(UpdatePaths::downloadDirectory());
        if (planted == QLatin1String("folder-link")) {
            QVERIFY(::symlink(target.constData(), download.constData()) == 0);
        } else if (planted == QLatin1String("file")) {
            QVERIFY(PelmoraTest::writeFile(UpdatePaths::downloadDirectory(), "x"));
        } else {
            if (::geteuid() != 0)
                QSKIP("handing a folder to another user needs root");
            QVERIFY(::mkdir(download.constData(), 0700) == 0);
            QVERIFY(::chown(download.constData(), 65534, 65534) == 0);
        }
    }
    QString error;
    QVERIFY(!UpdatePaths::prepareWorkDirectory(UpdatePaths::downloadDirectory(), &error));
    QCOMPARE(error, QStringLiteral("work directory is unsafe"));
    QVERIFY(QDir(elsewhere.path()).isEmpty()); // nothing was made through a link
    QFile::remove(UpdatePaths::workRoot());
    QFile::remove(UpdatePaths::downloadDirectory());
    ::rmdir(QFile::encodeName(UpdatePaths::downloadDirectory()).constData());
}

void TestUpdateVerifier::spaceAndWritability()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("program/Pelmora"));
    QVERIFY(UpdatePaths::hasFreeSpace(folder, 0));
    QVERIFY(!UpdatePaths::hasFreeSpace(folder, std::numeric_limits<qint64>::max()));
    QString error;
    QVERIFY2(UpdatePaths::installDirectoryIsWritable(folder, &error), qPrintable(error));
    QVERIFY(QDir(folder).isEmpty());
    QVERIFY(QDir(dir.filePath(QStringLiteral("program"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(!UpdatePaths::installDirectoryIsWritable(QStringLiteral("   "), &error));
    QCOMPARE(error, QStringLiteral("not writable"));
    if (::geteuid() != 0) {
        QVERIFY(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("program"))).constData(), 0555) == 0);
        QVERIFY(!UpdatePaths::installDirectoryIsWritable(folder, &error));
        ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("program"))).constData(), 0755);
    }
}

void TestUpdateVerifier::stagesTheUpdater()
{
    QTemporaryDir dir;
    const QString app = dir.filePath(QStringLiteral("Pelmora"));
    const QString staged = dir.filePath(QStringLiteral("updater"));
    QVERIFY(QDir().mkpath(staged));
    QVERIFY(PelmoraTest::writeFile(staged + QStringLiteral("/left-over"), "old"));
    QString error;
    QVERIFY(!UpdateRuntime::stageUpdaterRuntime(app, staged, &error));
    QCOMPARE(error, QStringLiteral("pelmora-updater is missing"));
    QVERIFY(QFileInfo::exists(staged + QStringLiteral("/left-over"))); // nothing touched
    QVERIFY(PelmoraTest::writeFile(app + QStringLiteral("/pelmora-updater"), "#!/bin/sh\n"));
    QVERIFY(::chmod(QFile::encodeName(app + QStringLiteral("/pelmora-updater")).constData(), 0755) == 0);
    QVERIFY(PelmoraTest::writeFile(app + QStringLiteral("/libpelmora.so"), "library"));
    QVERIFY(PelmoraTest::writeFile(app + QStringLiteral("/pelmora"), "program"));
    QVERIFY(QDir().mkpath(app + QStringLiteral("/platforms")));
    QVERIFY(UpdateRuntime::stageUpdaterRuntime(app, staged, &error));
    QStringList names = QDir(staged).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("libpelmora.so"), QStringLiteral("pelmora-updater")}));
    QCOMPARE(verifierMode(staged + QStringLiteral("/pelmora-updater")), mode_t(0755));
    QCOMPARE(verifierMode(staged), mode_t(0700));
    QVERIFY(!UpdateRuntime::stageUpdaterRuntime(app, app + QStringLiteral("/pelmora-updater/x"))); // no error text asked
}

PELMORA_TEST_MAIN(TestUpdateVerifier)
#include "tst_updateverifier.moc"
