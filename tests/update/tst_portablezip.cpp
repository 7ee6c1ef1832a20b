#include "TestSupport.h"

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "ZipTestWriter.h"

#include <zlib.h>

#include <QDirIterator>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipTestWriter;

namespace {

QByteArray zipTestOne(const ZipTestEntry &entry)
{
    ZipTestArchive archive;
    archive.entries = {zipTestFile("ok/first.txt", "first"), entry};
    return zipTestBuild(archive);
}

mode_t zipTestMode(const QString &path)
{
    struct stat info;
    return ::lstat(NativePath::encode(path).constData(), &info) == 0 ? (info.st_mode & 07777) : mode_t(-1);
}

QStringList zipTestTree(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

} // namespace

class TestPortableZip : public QObject
{
    Q_OBJECT
private slots:
    void failuresLeaveNothing_data();
    void failuresLeaveNothing();
    void extractsFilesFoldersAndModes();
    void emptyArchiveAndLongComment();
    void plantedLinksAreNeverFollowed_data();
    void plantedLinksAreNeverFollowed();
    void destinationThatCannotBeMade();
    void removeTreeKeepsLinkTargets();
};

void TestPortableZip::failuresLeaveNothing_data()
{
    QTest::addColumn<QByteArray>("archive"); // "-": no archive file
    QTest::addColumn<QString>("error");

    QTest::newRow("no archive") << QByteArray("-") << QStringLiteral("could not open zip");
    QTest::newRow("21 bytes") << QByteArray(21, 'x') << QStringLiteral("zip is too large");
    QTest::newRow("no end record") << QByteArray(4096, 'x') << QStringLiteral("zip directory is missing");
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("f", "x")};
        a.trailing = QByteArray(65536, 'c'); // the end record lies before the search window
        QTest::newRow("end record beyond the window") << zipTestBuild(a) << QStringLiteral("zip directory is missing");
    }
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("f", "x")};
        a.directorySize = 0xFFFFFFFFu;
        QTest::newRow("zip64 directory size") << zipTestBuild(a) << QStringLiteral("zip64 is not supported");
        a.directorySize.reset();
        a.directoryOffset = 0xFFFFFFFFu;
        QTest::newRow("zip64 directory offset") << zipTestBuild(a) << QStringLiteral("zip64 is not supported");
        a.directoryOffset.reset();
        a.zip64Locator = true;
        QTest::newRow("zip64 locator") << zipTestBuild(a) << QStringLiteral("zip64 is not supported");
    }
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("f", "x")};
        a.directoryOffset = 0xFFFFFFF0u; // offset + size wraps in 32 bits
        a.directorySize = 0x20;
        QTest::newRow("directory offset wraps around") << zipTestBuild(a) << QStringLiteral("zip directory is truncated");
        a.directoryOffset = 10;
        a.directorySize = 0x7FFFFFFF;
        QTest::newRow("directory past the end") << zipTestBuild(a) << QStringLiteral("zip directory is truncated");
    }
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("f", "x")};
        a.countOverride = 2;
        QTest::newRow("more records counted than present") << zipTestBuild(a) << QStringLiteral("zip directory is invalid");
    }
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("f", "x")};
        a.countOverride = 2;
        QByteArray tail;
        zipTestPut32(tail, 0x02014b50);
        tail.append(QByteArray(24, '\0'));
        zipTestPut16(tail, 0xFFFF); // a name longer than the archive
        tail.append(QByteArray(16, '\0'));
        a.directoryTail = tail;
        QTest::newRow("name past the end") << zipTestBuild(a) << QStringLiteral("zip entry name is truncated");
    }
    ZipTestEntry e = zipTestFile("secret.txt", "x");
    e.flags |= 1;
    QTest::newRow("encrypted") << zipTestOne(e) << QStringLiteral("unsafe zip entry");
    e = zipTestFile("link", "/etc/passwd", 0);
    e.external = 0120777u << 16;
    QTest::newRow("unix symbolic link") << zipTestOne(e) << QStringLiteral("unsafe zip entry");
    e.external = 0010644u << 16;
    QTest::newRow("unix pipe") << zipTestOne(e) << QStringLiteral("unsafe zip entry");
    e = zipTestFile("big", "x");
    e.uncompressedSize = 0xFFFFFFFFu;
    QTest::newRow("zip64 entry size") << zipTestOne(e) << QStringLiteral("unsafe zip entry");
    e = zipTestFile("far", "x");
    e.localOffset = 0xFFFFFFFFu;
    QTest::newRow("zip64 entry offset") << zipTestOne(e) << QStringLiteral("unsafe zip entry");
    QTest::newRow("empty name") << zipTestOne(zipTestFile("", "x")) << QStringLiteral("unsafe zip entry");
    QTest::newRow("invalid UTF-8 name") << zipTestOne(zipTestFile("bad\xC3(.txt", "x")) << QStringLiteral("unsafe zip entry");
    e = zipTestFile("\x82\xA0\xFF\xFF.txt", "x"); // not CP932
    e.flags = 0;
    QTest::newRow("undecodable legacy name") << zipTestOne(e) << QStringLiteral("unsafe zip entry");

    const QList<QByteArray> escaping = {"a/b/../c", "./x", "/abs", "C:x", "a//b", QByteArray("a\0b", 3), "..",
                                        "../outside.txt", "a\\..\\..\\b", "\\abs", "x/./y", "a/../"};
    for (const QByteArray &name : escaping)
        QTest::addRow("escapes: %s", QByteArray(name).replace('\0', "\\0").constData())
            << zipTestOne(zipTestFile(name, "x")) << QStringLiteral("zip entry escapes extract root");
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("x", "file"), zipTestFile("x/", "")};
        QTest::newRow("folder over a file") << zipTestBuild(a) << QStringLiteral("could not create directory");
    }
    QTest::newRow("method 12") << zipTestOne(zipTestFile("f", "x", 12)) << QStringLiteral("unsupported zip method");
    e = zipTestFile("huge", "x", 0);
    e.uncompressedSize = 536870913u;
    e.compressedSize = 1;
    QTest::newRow("entry over 512 MiB") << zipTestOne(e) << QStringLiteral("zip entry is too large");
    e = zipTestFile("f", "x");
    e.localOffset = 0xFFFFFFF0u;
    QTest::newRow("local offset wraps around") << zipTestOne(e) << QStringLiteral("zip local header is invalid");
    e.localOffset = 2; // inside the first entry's header: no signature there
    QTest::newRow("local header unsigned") << zipTestOne(e) << QStringLiteral("zip local header is invalid");
    e = zipTestFile("f", "0123456789", 0);
    e.compressedSize = 0xFFFFFFF0u; // data start + size wraps in 32 bits
    e.uncompressedSize = 10;
    QTest::newRow("data size wraps around") << zipTestOne(e) << QStringLiteral("zip entry is truncated");
    e.compressedSize = 5000;
    e.uncompressedSize = 5000;
    QTest::newRow("data truncated") << zipTestOne(e) << QStringLiteral("zip entry is truncated");
    e = zipTestFile("f", "0123456789", 0);
    e.uncompressedSize = 9;
    QTest::newRow("stored sizes differ") << zipTestOne(e) << QStringLiteral("stored zip size mismatch");
    e = zipTestFile("f", "hello");
    e.rawData = QByteArray("\xff\xff\xff\xff garbage");
    QTest::newRow("not deflate data") << zipTestOne(e) << QStringLiteral("zip inflate failed");
    e = zipTestFile("bomb", QByteArray(20 * 1024 * 1024, '\0'));
    e.uncompressedSize = 1024; // declares little, expands to 20 MiB
    QTest::newRow("deflate bomb") << zipTestOne(e) << QStringLiteral("zip inflate failed");
    e = zipTestFile("short", QByteArray(1000, 'a'));
    e.uncompressedSize = 2000;
    QTest::newRow("deflate shorter than declared") << zipTestOne(e) << QStringLiteral("zip inflate failed");
    e = zipTestFile("f", "hello");
    e.crc = 1;
    QTest::newRow("crc, deflate") << zipTestOne(e) << QStringLiteral("zip crc mismatch");
    e.method = 0;
    QTest::newRow("crc, stored") << zipTestOne(e) << QStringLiteral("zip crc mismatch");
    {
        ZipTestArchive a;
        a.entries = {zipTestFile("same.txt", "one"), zipTestFile("same.txt", "two")};
        QTest::newRow("same name twice") << zipTestBuild(a) << QStringLiteral("could not write extracted file");
        a.entries = {zipTestFile("f.txt", "x"), zipTestFile("f.txt/inner", "y")};
        QTest::newRow("file used as folder") << zipTestBuild(a) << QStringLiteral("could not write extracted file");
    }
    {
        ZipTestArchive a;
        ZipTestEntry second = zipTestFile("b.bin", QByteArray(4096, 'z'), 0);
        second.localOffset = 0; // reuses the first entry's bytes
        a.entries = {zipTestFile("a.bin", QByteArray(4096, 'z'), 0), second};
        QTest::newRow("overlapping entries") << zipTestBuild(a) << QStringLiteral("zip entries overlap");
    }
}

void TestPortableZip::failuresLeaveNothing()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    if (archive != "-")
        QVERIFY(PelmoraTest::writeFile(archivePath, archive));
    const QString destination = dir.filePath(QStringLiteral("work/extract/1.11.0"));
    const QStringList before = zipTestTree(dir.path());
    std::string text;
    QVERIFY(!PortableZip::extract(NativePath::encode(archivePath).toStdString(),
                                  NativePath::encode(destination).toStdString(), &text));
    QCOMPARE(QString::fromStdString(text), error);
    QVERIFY(!QFileInfo::exists(destination));
    // Nothing outside the destination either: at most the folders above it.
    QStringList after = zipTestTree(dir.path());
    after.removeAll(QStringLiteral("work"));
    after.removeAll(QStringLiteral("work/extract"));
    QCOMPARE(after, before);
}

void TestPortableZip::extractsFilesFoldersAndModes()
{
    ZipTestArchive a;
    const QByteArray programBytes = QByteArray(300000, 'p') + QByteArray("end");
    ZipTestEntry program = zipTestFile("pelmora", programBytes);
    program.external = 0100775u << 16; // group write is dropped
    ZipTestEntry setuid = zipTestFile("bin/helper", "#!/bin/sh\n", 0);
    setuid.external = 0104777u << 16; // setuid and world write are dropped
    ZipTestEntry windows = zipTestFile("assets/readme.txt", "made on Windows", 0);
    windows.madeBy = 20;
    windows.external = 0x20;
    ZipTestEntry noBits = zipTestFile("themes/dark.qss", "QWidget{}");
    noBits.external = 0;
    ZipTestEntry legacy = zipTestFile(QByteArray("\x93\xfa\x96\x7b\x8c\xea.txt"), "cp932"); // 日本語.txt
    legacy.flags = 0;
    ZipTestEntry folder = zipTestFile("empty/", "", 0);
    folder.external = 040755u << 16;
    a.entries = {program, setuid, windows, noBits, legacy, folder, zipTestFile("dir\\file.txt", "backslash"),
                 zipTestFile("zero.bin", "", 0), zipTestFile("deep/a/b/c.txt", "deep")};
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(PelmoraTest::writeFile(archivePath, zipTestBuild(a)));
    const QString destination = dir.filePath(QStringLiteral("out"));
    std::string error;
    QVERIFY2(PortableZip::extract(NativePath::encode(archivePath).toStdString(), NativePath::encode(destination).toStdString(),
                                  &error),
             error.c_str());
    const QStringList expected = {
        QStringLiteral("assets"), QStringLiteral("assets/readme.txt"), QStringLiteral("bin"), QStringLiteral("bin/helper"),
        QStringLiteral("deep"), QStringLiteral("deep/a"), QStringLiteral("deep/a/b"), QStringLiteral("deep/a/b/c.txt"),
        QStringLiteral("dir"), QStringLiteral("dir/file.txt"), QStringLiteral("empty"), QStringLiteral("pelmora"),
        QStringLiteral("themes"), QStringLiteral("themes/dark.qss"), QStringLiteral("zero.bin"),
        QStringLiteral("日本語.txt"),
    };
    QStringList actual = zipTestTree(destination);
    QStringList sortedExpected = expected;
    sortedExpected.sort();
    QCOMPARE(actual, sortedExpected);
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/pelmora")), programBytes);
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/dir/file.txt")), QByteArray("backslash"));
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/日本語.txt")), QByteArray("cp932"));
    QCOMPARE(QFileInfo(destination + QStringLiteral("/zero.bin")).size(), qint64(0));
    QCOMPARE(zipTestMode(destination + QStringLiteral("/pelmora")), mode_t(0755));
    QCOMPARE(zipTestMode(destination + QStringLiteral("/bin/helper")), mode_t(0755));
    QCOMPARE(zipTestMode(destination + QStringLiteral("/assets/readme.txt")), mode_t(0644));
    QCOMPARE(zipTestMode(destination + QStringLiteral("/themes/dark.qss")), mode_t(0644));
    QVERIFY(QFileInfo(destination + QStringLiteral("/empty")).isDir());
}

void TestPortableZip::emptyArchiveAndLongComment()
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    const QString destination = dir.filePath(QStringLiteral("out"));
    QVERIFY(PelmoraTest::writeFile(archivePath, zipTestBuild(ZipTestArchive())));
    std::string error;
    QVERIFY(PortableZip::extract(NativePath::encode(archivePath).toStdString(), NativePath::encode(destination).toStdString(),
                                 &error));
    QVERIFY(QFileInfo(destination).isDir());
    QVERIFY(zipTestTree(destination).isEmpty());

    ZipTestArchive commented;
    commented.entries = {zipTestFile("f.txt", "found")};
    commented.comment = QByteArray(65535, 'c'); // the end record at the edge of the window
    QVERIFY(PelmoraTest::writeFile(archivePath, zipTestBuild(commented)));
    PortableZip::removeTree(NativePath::encode(destination).toStdString());
    QVERIFY(PortableZip::extract(NativePath::encode(archivePath).toStdString(), NativePath::encode(destination).toStdString(),
                                 &error));
    QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/f.txt")), QByteArray("found"));
}

void TestPortableZip::plantedLinksAreNeverFollowed_data()
{
    QTest::addColumn<QByteArray>("entryName");
    QTest::addColumn<QString>("link"); // planted in the destination, pointing outside
    QTest::newRow("link as folder") << QByteArray("sub/file.txt") << QStringLiteral("sub");
    QTest::newRow("link as file") << QByteArray("file.txt") << QStringLiteral("file.txt");
    QTest::newRow("link as folder entry") << QByteArray("sub/") << QStringLiteral("sub");
}

void TestPortableZip::plantedLinksAreNeverFollowed()
{
    QFETCH(QByteArray, entryName);
    QFETCH(QString, link);
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(PelmoraTest::writeFile(outside + QStringLiteral("/file.txt"), "keep"));
    const QString destination = dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(destination));
    const QString linkTarget = link == QLatin1String("file.txt") ? outside + QStringLiteral("/file.txt") : outside;
    QVERIFY(::symlink(NativePath::encode(linkTarget).constData(),
                      NativePath::encode(destination + QLatin1Char('/') + link).constData()) == 0);
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(PelmoraTest::writeFile(archivePath, zipTestOne(zipTestFile(entryName, entryName.endsWith('/') ? "" : "evil"))));
    std::string error;
    QVERIFY(!PortableZip::extract(NativePath::encode(archivePath).toStdString(), NativePath::encode(destination).toStdString(),
                                  &error));
    QVERIFY(!QFileInfo::exists(destination));
    QCOMPARE(zipTestTree(outside), QStringList{QStringLiteral("file.txt")});
    QCOMPARE(PelmoraTest::readFile(outside + QStringLiteral("/file.txt")), QByteArray("keep"));
}

void TestPortableZip::destinationThatCannotBeMade()
{
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("blocker")), "file"));
    const QString archivePath = dir.filePath(QStringLiteral("package.zip"));
    QVERIFY(PelmoraTest::writeFile(archivePath, zipTestOne(zipTestFile("f", "x"))));
    std::string error;
    QVERIFY(!PortableZip::extract(NativePath::encode(archivePath).toStdString(),
                                  NativePath::encode(dir.filePath(QStringLiteral("blocker/out"))).toStdString(), &error));
    QCOMPARE(QString::fromStdString(error), QStringLiteral("could not create directory"));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("blocker"))), QByteArray("file"));
    // A link in place of the destination is not entered either.
    QVERIFY(::symlink(NativePath::encode(dir.path()).constData(), NativePath::encode(dir.filePath(QStringLiteral("linked"))).constData()) == 0);
    QVERIFY(!PortableZip::extract(NativePath::encode(archivePath).toStdString(),
                                  NativePath::encode(dir.filePath(QStringLiteral("linked"))).toStdString(), &error));
    QCOMPARE(QString::fromStdString(error), QStringLiteral("could not create directory"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("ok"))));
}

void TestPortableZip::removeTreeKeepsLinkTargets()
{
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/inner")));
    QVERIFY(PelmoraTest::writeFile(outside + QStringLiteral("/inner/keep.txt"), "keep"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b")));
    QVERIFY(PelmoraTest::writeFile(tree + QStringLiteral("/a/b/f.txt"), "x"));
    QVERIFY(::symlink(NativePath::encode(outside).constData(), NativePath::encode(tree + QStringLiteral("/a/link")).constData()) == 0);
    const QByteArray oddName = QByteArray("odd-\xff\xfe-name");
    QVERIFY(PelmoraTest::writeFile(NativePath::decode(NativePath::encode(tree) + "/" + oddName), "bytes"));
    PortableZip::removeTree(NativePath::encode(tree).toStdString());
    QVERIFY(!QFileInfo::exists(tree));
    QCOMPARE(PelmoraTest::readFile(outside + QStringLiteral("/inner/keep.txt")), QByteArray("keep"));
    // A link given as the tree is removed as a link.
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(::symlink(NativePath::encode(outside).constData(), NativePath::encode(link).constData()) == 0);
    PortableZip::removeTree(NativePath::encode(link).toStdString());
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/inner/keep.txt")));
}

PELMORA_TEST_MAIN(TestPortableZip)
#include "tst_portablezip.moc"
