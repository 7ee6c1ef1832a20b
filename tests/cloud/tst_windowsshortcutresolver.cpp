#include "TestSupport.h"

#include "cloud/WindowsShortcutResolver.h"

#include <QtEndian>

using namespace WindowsShortcutResolver;

namespace {

// Builds shortcut files after the published shell-link layout.
void put16(QByteArray &b, quint16 v)
{
    char raw[2];
    qToLittleEndian(v, raw);
    b.append(raw, 2);
}

void put32(QByteArray &b, quint32 v)
{
    char raw[4];
    qToLittleEndian(v, raw);
    b.append(raw, 4);
}

QByteArray utf16z(const QString &s)
{
    QByteArray out;
    for (const QChar c : s)
        put16(out, c.unicode());
    put16(out, 0);
    return out;
}

QByteArray header(quint32 flags, quint32 attributes)
{
    QByteArray b;
    put32(b, 0x4C);
    b.append(QByteArray::fromHex("0114020000000000c000000000000046"));
    put32(b, flags);
    put32(b, attributes);
    b.append(QByteArray(76 - b.size(), '\0'));
    return b;
}

// Link information naming a local base path (8-bit, or UTF-16 as well).
QByteArray localLinkInfo(const QByteArray &base, const QByteArray &suffix, const QString &unicodeBase = QString())
{
    const bool unicode = !unicodeBase.isEmpty();
    const quint32 headerSize = unicode ? 0x24 : 0x1C;
    QByteArray volume;
    put32(volume, 0x11);
    put32(volume, 3);
    put32(volume, 0x1234);
    put32(volume, 0x10);
    volume.append('\0');
    const quint32 baseOffset = headerSize + quint32(volume.size());
    const quint32 suffixOffset = baseOffset + quint32(base.size()) + 1;
    const quint32 unicodeBaseOffset = suffixOffset + quint32(suffix.size()) + 1;
    const QByteArray ubase = unicode ? utf16z(unicodeBase) : QByteArray();
    const quint32 unicodeSuffixOffset = unicodeBaseOffset + quint32(ubase.size());
    QByteArray body;
    put32(body, headerSize);
    put32(body, 1);
    put32(body, headerSize);
    put32(body, baseOffset);
    put32(body, 0);
    put32(body, suffixOffset);
    if (unicode) {
        put32(body, unicodeBaseOffset);
        put32(body, unicodeSuffixOffset);
    }
    body.append(volume);
    body.append(base).append('\0');
    body.append(suffix).append('\0');
    if (unicode)
        body.append(ubase).append(utf16z(QString()));
    QByteArray info;
    put32(info, quint32(body.size() + 4));
    return info + body;
}

QByteArray networkLinkInfo(const QByteArray &share, const QByteArray &suffix)
{
    QByteArray network;
    put32(network, quint32(0x14 + share.size() + 1));
    put32(network, 0);
    put32(network, 0x14);
    put32(network, 0);
    put32(network, 0);
    network.append(share).append('\0');
    QByteArray body;
    put32(body, 0x1C);
    put32(body, 2);
    put32(body, 0);
    put32(body, 0);
    put32(body, 0x1C);
    put32(body, quint32(0x1C + network.size()));
    body.append(network);
    body.append(suffix).append('\0');
    QByteArray info;
    put32(info, quint32(body.size() + 4));
    return info + body;
}

QByteArray unicodeString(const QString &s)
{
    QByteArray b;
    put16(b, quint16(s.size()));
    for (const QChar c : s)
        put16(b, c.unicode());
    return b;
}

QByteArray thisPcItemList()
{
    QByteArray items;
    put16(items, 0x14);
    items.append(char(0x1F)).append(char(0x50));
    items.append(QByteArray::fromHex("e04fd020ea3a6910a2d808002b30309d")); // {20D04FE0-3AEA-1069-A2D8-08002B30309D}
    put16(items, 0);
    QByteArray list;
    put16(list, quint16(items.size()));
    return list + items;
}

QByteArray environmentBlock(const QString &target)
{
    QByteArray block;
    put32(block, 0x314);
    put32(block, 0xA0000001);
    QByteArray ansi = target.toLatin1();
    ansi.resize(260, '\0');
    QByteArray wide = utf16z(target);
    wide.resize(520, '\0');
    block.append(ansi).append(wide);
    put32(block, 0); // terminal block
    return block;
}

QByteArray localLink(const QByteArray &base, quint32 attributes)
{
    return header(0x2, attributes) + localLinkInfo(base, QByteArray());
}

} // namespace

class TestWindowsShortcutResolver : public QObject
{
    Q_OBJECT
private slots:
    void linkForms_data();
    void linkForms();
    void targetsOnThisMachine();
    void suffixesAndMissingFiles();
    void symbolicLinks();
    void damagedFilesGiveNothing();
    void openingShowsFolders();
};

void TestWindowsShortcutResolver::linkForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("target"); // "@" stands for the shortcut's folder
    QTest::addColumn<QString>("parsingName");

    QTest::newRow("folder on a drive that is not here") << localLink("C:\\Users\\me\\Docs", 0x10) << 0 << "C:/Users/me/Docs"
                                                        << "C:/Users/me/Docs";
    QTest::newRow("file on a drive that is not here") << localLink("C:\\Users\\me\\a.ts", 0x20) << 1 << "C:/Users/me/a.ts"
                                                      << "C:/Users/me/a.ts";
    QTest::newRow("unicode base path") << header(0x2, 0x10) + localLinkInfo("C:\\??", "", QStringLiteral("C:\\録画\\番組")) << 0
                                       << "C:/録画/番組" << "C:/録画/番組";
    QTest::newRow("base and suffix") << header(0x2, 0) + localLinkInfo("D:\\Media\\", "Show\\ep1.ts") << 1 << "D:/Media/Show/ep1.ts"
                                     << "D:/Media/Show/ep1.ts";
    QTest::newRow("network share") << header(0x2, 0x10) + networkLinkInfo("\\\\nas\\share", "dir") << 0 << "//nas/share/dir"
                                   << "//nas/share/dir";
    QTest::newRow("relative path") << header(0x8 | 0x80, 0x10) + unicodeString(QStringLiteral("..\\Data")) << 0 << "@/../Data" << "";
    QTest::newRow("environment target stays raw")
        << header(0x200 | 0x80, 0x10) + environmentBlock(QStringLiteral("%USERPROFILE%\\Docs")) << 0 << "@/%USERPROFILE%/Docs" << "";
    QTest::newRow("shell item only") << header(0x1, 0) + thisPcItemList() << 2 << ""
                                     << "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
    QTest::newRow("item list and link info") << header(0x1 | 0x2, 0x10) + thisPcItemList() + localLinkInfo("E:\\x", "") << 0 << "E:/x"
                                             << "E:/x";
    QTest::newRow("link info ignored when forced off") << header(0x2 | 0x100, 0x10) + localLinkInfo("E:\\x", "") << 3 << "" << "";
    QTest::newRow("no target at all") << header(0x4 | 0x80, 0) + unicodeString(QStringLiteral("just a name")) << 3 << "" << "";
}

void TestWindowsShortcutResolver::linkForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, target);
    QFETCH(QString, parsingName);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("links"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/Target.lnk");
    QVERIFY(PelmoraTest::writeFile(file, bytes));
    const ShortcutResolution r = resolve(file);
    QTEST(navigationKindFor(r), "kind");
    target.replace(QLatin1Char('@'), folder);
    QCOMPARE(r.targetPath, target.isEmpty() || target.startsWith(QLatin1String("//")) ? target : QDir::cleanPath(target));
    QCOMPARE(r.hasTargetPath, !target.isEmpty());
    if (!parsingName.isEmpty())
        QCOMPARE(QDir::fromNativeSeparators(r.parsingName), parsingName);
    if (r.parsingName.startsWith(QLatin1String("::")))
        QCOMPARE(r.displayName, QStringLiteral("This PC"));
}

void TestWindowsShortcutResolver::targetsOnThisMachine()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Folder"))));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("file.ts")), "x"));
    // The recorded attributes say "file", the disk says "folder": the disk wins.
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("a.lnk")), localLink(QFile::encodeName(dir.filePath(QStringLiteral("Folder"))), 0)));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("b.lnk")),
                                   localLink(QFile::encodeName(dir.filePath(QStringLiteral("file.ts"))), 0x10)));
    ShortcutResolution r = resolve(dir.filePath(QStringLiteral("a.lnk")));
    QCOMPARE(navigationKindFor(r), int(Folder));
    QCOMPARE(r.targetPath, dir.filePath(QStringLiteral("Folder")));
    QCOMPARE(r.displayName, QStringLiteral("Folder"));
    r = resolve(dir.filePath(QStringLiteral("b.lnk")));
    QCOMPARE(navigationKindFor(r), int(File));
}

void TestWindowsShortcutResolver::suffixesAndMissingFiles()
{
    QTemporaryDir dir;
    const QByteArray link = localLink("C:\\Cloud", 0x10);
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("Cloud.LNK")), link));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("Cloud.lnk.txt")), link));
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("Cloud.LNK")))), int(Folder));
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("Cloud.lnk.txt")))), int(Nothing));
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("missing.lnk")))), int(Nothing));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder.lnk"))));
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("folder.lnk")))), int(Nothing));
    QCOMPARE(navigationKindFor(ShortcutResolution()), int(Nothing));
    ShortcutResolution blank;
    blank.resolved = blank.hasTargetPath = true;
    blank.targetPath = QStringLiteral("  ");
    QCOMPARE(navigationKindFor(blank), int(Nothing));
}

void TestWindowsShortcutResolver::symbolicLinks()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Real"))));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("real.txt")), "x"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Real")), dir.filePath(QStringLiteral("to-folder"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real.txt")), dir.filePath(QStringLiteral("to-file.lnk"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling"))));
    ShortcutResolution r = resolve(dir.filePath(QStringLiteral("to-folder")));
    QCOMPARE(navigationKindFor(r), int(Folder));
    QCOMPARE(r.targetPath, QFileInfo(dir.filePath(QStringLiteral("Real"))).canonicalFilePath());
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("to-file.lnk")))), int(File));
    QCOMPARE(navigationKindFor(resolve(dir.filePath(QStringLiteral("dangling")))), int(Nothing));
}

void TestWindowsShortcutResolver::damagedFilesGiveNothing()
{
    const QByteArray full = header(0x1 | 0x2 | 0x8 | 0x80 | 0x200, 0x10) + thisPcItemList() + localLinkInfo("C:\\x", "y")
                            + unicodeString(QStringLiteral("rel")) + environmentBlock(QStringLiteral("%X%"));
    QCOMPARE(navigationKindFor(resolveBytes(full, QStringLiteral("/tmp"))), int(Folder));
    // Every truncation and a run of flipped bytes either resolves or gives nothing; none crashes.
    for (qsizetype n = 0; n < full.size(); ++n)
        resolveBytes(full.left(n), QStringLiteral("/tmp"));
    for (qsizetype at = 76; at < full.size(); ++at) {
        QByteArray damaged = full;
        damaged[at] = char(0xFF);
        resolveBytes(damaged, QStringLiteral("/tmp"));
    }
    QCOMPARE(navigationKindFor(resolveBytes(full.left(75), QStringLiteral("/tmp"))), int(Nothing));
    QByteArray wrongClass = full;
    wrongClass[4] = 0;
    QCOMPARE(navigationKindFor(resolveBytes(wrongClass, QStringLiteral("/tmp"))), int(Nothing));
    // A link-info size running past the end is refused.
    QByteArray oversized = header(0x2, 0x10) + localLinkInfo("C:\\x", "");
    oversized[76] = char(0x7F);
    QCOMPARE(navigationKindFor(resolveBytes(oversized, QStringLiteral("/tmp"))), int(Nothing));
}

void TestWindowsShortcutResolver::openingShowsFolders()
{
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("run.sh")), "#!/bin/sh\n"));
    QCOMPARE(folderToOpen(dir.filePath(QStringLiteral("run.sh"))), dir.path());
    QCOMPARE(folderToOpen(dir.path() + QStringLiteral("/")), dir.path());
    QCOMPARE(folderToOpen(QStringLiteral("   ")), QString());
    QVERIFY(!openInExplorer(QStringLiteral("   ")));
}

PELMORA_TEST_MAIN(TestWindowsShortcutResolver)
#include "tst_windowsshortcutresolver.moc"
