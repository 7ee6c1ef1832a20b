#include "TestSupport.h"

#include "archive/ArchiveBackend.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveExtractionStaging.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchivePathUtils.h"
#include "archive/ArchiveService.h"
#include "app/AppSettingsStore.h"
#include "platform/DriveList.h"

namespace {

// The start of a real 7-Zip "i" listing (7zz 26), cut to a few formats.
const char *const SevenZipListing =
    "\n7-Zip (z) 26.02 (x64)\n\n"
    "Formats:\n"
    "   C...F..........c.a.m+..  7z       7z            7 z BC AF ' 1C\n"
    "    ......................  Arj      arj           ` EA\n"
    "   CK.....................  bzip2    bz2 bzip2 tbz2 (.tar) tbz (.tar) B Z h\n"
    "   CK.................m+..  gzip     gz gzip tgz (.tar) tpz (.tar) apk (.tar) 1F 8B 08\n"
    "   C......O...LH......m+..  tar      tar ova       offset=257 u s t a r\n"
    "   CK.....................  xz       xz txz (.tar) FD 7 z X Z 00\n"
    "   C...FMG........c.a.m+..  zip      zip z01 zipx jar xpi odt P K 03 04\n"
    "    ......................  Rar5     rar r00       R a r ! 1A 07 01 00\n"
    "\nCodecs:\n"
    "   4ED   303011B BCJ2\n";

} // namespace

class TestArchiveRules : public QObject
{
    Q_OBJECT

private slots:
    void formatOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("formatId");
        QTest::newRow("zip") << "/tv/rec.zip" << "zip";
        QTest::newRow("upper case") << "/tv/REC.ZIP" << "zip";
        QTest::newRow("7z") << "/tv/rec.7z" << "7z";
        QTest::newRow("tar.gz before gz") << "/tv/a.tar.gz" << "tar.gz";
        QTest::newRow("tgz") << "/tv/a.tgz" << "tar.gz";
        QTest::newRow("tar.bz2") << "/tv/a.tar.bz2" << "tar.bz2";
        QTest::newRow("tar.xz") << "/tv/a.tar.xz" << "tar.xz";
        QTest::newRow("gz") << "/tv/a.ts.gz" << "gzip";
        QTest::newRow("bz2") << "/tv/a.bz2" << "bzip2";
        QTest::newRow("xz") << "/tv/a.xz" << "xz";
        QTest::newRow("rar") << "/tv/a.rar" << "rar";
        QTest::newRow("tar") << "/tv/a.tar" << "tar";
        QTest::newRow("no archive") << "/tv/a.ts" << "";
        QTest::newRow("only a suffix") << "/tv/.zip" << "";
        QTest::newRow("folder named like one") << "/tv.zip/a.ts" << "";
    }
    void formatOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, formatId);
        QCOMPARE(ArchiveFormatRegistry::formatIdForPath(path), formatId);
        QCOMPARE(ArchiveFormatRegistry::isArchivePath(path), !formatId.isEmpty());
    }

    void formatsAndFilters()
    {
        QCOMPARE(ArchiveFormatRegistry::formatById(QStringLiteral("gzip")).displayName, QStringLiteral("GZIP"));
        QVERIFY(!ArchiveFormatRegistry::formatById(QStringLiteral("gzip")).canHoldFolders);
        QVERIFY(!ArchiveFormatRegistry::formatById(QStringLiteral("gzip")).canHoldMultipleFiles);
        QVERIFY(ArchiveFormatRegistry::formatById(QStringLiteral("zip")).canHoldFolders);
        QVERIFY(!ArchiveFormatRegistry::formatById(QStringLiteral("nope")).isValid());
        QCOMPARE(ArchiveFormatRegistry::ensureArchiveSuffix(QStringLiteral("/a/rec"), QStringLiteral("zip")),
                 QStringLiteral("/a/rec.zip"));
        QCOMPARE(ArchiveFormatRegistry::ensureArchiveSuffix(QStringLiteral("/a/rec.ZIP"), QStringLiteral("zip")),
                 QStringLiteral("/a/rec.ZIP"));
        QCOMPARE(ArchiveFormatRegistry::ensureArchiveSuffix(QStringLiteral("/a/rec.zip"), QStringLiteral("7z")),
                 QStringLiteral("/a/rec.zip.7z"));
        QCOMPARE(ArchiveFormatRegistry::filterForFormat(QStringLiteral("zip")), QStringLiteral("ZIPアーカイブ (*.zip)"));
        const QString filter = ArchiveFormatRegistry::fileDialogFilter({QStringLiteral("zip"), QStringLiteral("7z"),
                                                                        QStringLiteral("unknown")});
        QCOMPARE(filter.split(QStringLiteral(";;")).size(), 2);
        for (const QString &id : {QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("gzip"),
                                  QStringLiteral("tar.gz")})
            QCOMPARE(ArchiveFormatRegistry::formatIdFromFileDialogFilter(ArchiveFormatRegistry::filterForFormat(id)),
                     id);
        QCOMPARE(ArchiveFormatRegistry::formatIdFromFileDialogFilter(QStringLiteral("XZ archive (*.xz)")),
                 QStringLiteral("xz"));
        QCOMPARE(ArchiveFormatRegistry::fileDialogFilter({}), QString());
    }

    void unsafeMembers_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("unsafe");
        QTest::newRow("plain") << "a/b.txt" << false;
        QTest::newRow("dots in a name") << "a/..b/c..d" << false;
        QTest::newRow("colon later") << "a/b:c" << false;
        QTest::newRow("leading ..") << "../x" << true;
        QTest::newRow("inner ..") << "a/../../x" << true;
        QTest::newRow("backslash ..") << "a\\..\\x" << true;
        QTest::newRow("absolute") << "/abs" << true;
        QTest::newRow("backslash absolute") << "\\abs" << true;
        QTest::newRow("drive name") << "C:x" << true;
        QTest::newRow("drive root") << "c:/x" << true;
        QTest::newRow("empty") << "" << true;
    }
    void unsafeMembers()
    {
        QFETCH(QString, path);
        QFETCH(bool, unsafe);
        QCOMPARE(ArchivePathUtils::isUnsafeEntryPath(path), unsafe);
        QList<ArchiveEntry> entries{ArchiveEntry{QStringLiteral("fine"), false, 0, {}, {}},
                                    ArchiveEntry{path, false, 0, {}, {}}};
        QCOMPARE(ArchiveService::firstUnsafeEntry(entries), unsafe ? path : QString());
    }

    void linkTargets_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("escapes");
        QTest::newRow("sibling") << "a/l" << "b" << false;
        QTest::newRow("up to the top") << "a/l" << "../b" << false;
        QTest::newRow("above the top") << "a/l" << "../../b" << true;
        QTest::newRow("top-level ..") << "l" << ".." << true;
        QTest::newRow("absolute") << "l" << "/etc/passwd" << true;
        QTest::newRow("down and up") << "l" << "x/y/../../z" << false;
        QTest::newRow("down and too far up") << "l" << "x/../../z" << true;
    }
    void linkTargets()
    {
        QFETCH(QString, entry);
        QFETCH(QString, target);
        QFETCH(bool, escapes);
        QCOMPARE(ArchivePathUtils::linkTargetEscapes(entry, target), escapes);
    }

    void stagingFindsLinksThatEscapePhysically()
    {
        QTemporaryDir dir;
        const QString destination = QFileInfo(dir.path()).canonicalFilePath();
        ArchiveExtractionStaging staging;
        QVERIFY(staging.create(destination, nullptr));
        QVERIFY(QFileInfo(staging.path()).fileName().startsWith(QStringLiteral(".pelmora-extract-")));
        QDir(staging.path()).mkpath(QStringLiteral("d/e"));
        // "b/.." reads as the top lexically, but b is the top itself.
        QVERIFY(QFile::link(QStringLiteral("."), staging.path() + QStringLiteral("/b")));
        QVERIFY(QFile::link(QStringLiteral("b/.."), staging.path() + QStringLiteral("/c")));
        QVERIFY(QFile::link(QStringLiteral("../e"), staging.path() + QStringLiteral("/d/e/inside")));
        QVERIFY(QFile::link(QStringLiteral("missing"), staging.path() + QStringLiteral("/dangling")));
        QVERIFY(QFile::link(QStringLiteral("../../gone"), staging.path() + QStringLiteral("/d/dangling-out")));
        QStringList escaping = staging.escapingLinks();
        for (QString &p : escaping)
            p = p.mid(staging.path().size() + 1);
        escaping.sort();
        QCOMPARE(escaping, (QStringList{QStringLiteral("c"), QStringLiteral("d/dangling-out")}));
        const QString path = staging.path();
        staging.discard();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void pathRules()
    {
        QTemporaryDir dir;
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("tv/show"));
        PelmoraTest::writeFile(root + QStringLiteral("/tv/a.ts"), "x");
        const QString show = root + QStringLiteral("/tv/show");
        const QString file = root + QStringLiteral("/tv/a.ts");

        QVERIFY(ArchivePathUtils::isFilesystemRoot(QStringLiteral("/")));
        QVERIFY(!ArchivePathUtils::isFilesystemRoot(show));
        QVERIFY(ArchivePathUtils::containsFilesystemRoot({show, QStringLiteral("/")}));
        DriveList::setMountInfoForTesting("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                          "2 1 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n");
        QVERIFY(ArchivePathUtils::isFilesystemRoot(QStringLiteral("/media/usb/")));
        DriveList::setMountInfoForTesting({});

        QCOMPARE(ArchivePathUtils::commonParentDirectory({show, file}), root + QStringLiteral("/tv"));
        QCOMPARE(ArchivePathUtils::relativeSourceArguments({show, file}, root + QStringLiteral("/tv")),
                 (QStringList{QStringLiteral("show"), QStringLiteral("a.ts")}));
        QCOMPARE(ArchivePathUtils::suggestedArchivePath({show}, root), root + QStringLiteral("/tv/show"));
        QCOMPARE(ArchivePathUtils::suggestedArchivePath({file}, root + QStringLiteral("/tv")),
                 root + QStringLiteral("/tv/a.ts"));
        QCOMPARE(ArchivePathUtils::suggestedArchivePath({show, file}, root + QStringLiteral("/tv")),
                 root + QStringLiteral("/tv/tv"));
        QCOMPARE(ArchivePathUtils::zipPathConflict({file}, file), 1);
        QCOMPARE(ArchivePathUtils::zipPathConflict({show}, show + QStringLiteral("/x.zip")), 2);
        QCOMPARE(ArchivePathUtils::zipPathConflict({show}, root + QStringLiteral("/tv/show.zip")), 0);
        // Exact names, as Linux compares them.
        QCOMPARE(ArchivePathUtils::zipPathConflict({file}, root + QStringLiteral("/tv/A.ts")), 0);
    }

    void listingOfSevenZip()
    {
        QStringList compress;
        const QStringList extract = ArchiveBackendCatalog::parseFormatListing(SevenZipListing, &compress);
        QCOMPARE(compress, (QStringList{QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("tar"),
                                        QStringLiteral("gzip"), QStringLiteral("bzip2"), QStringLiteral("xz")}));
        QCOMPARE(extract, (QStringList{QStringLiteral("zip"), QStringLiteral("7z"), QStringLiteral("tar"),
                                       QStringLiteral("gzip"), QStringLiteral("bzip2"), QStringLiteral("xz"),
                                       QStringLiteral("tar.gz"), QStringLiteral("tar.bz2"), QStringLiteral("tar.xz"),
                                       QStringLiteral("rar")}));
        QCOMPARE(ArchiveBackendCatalog::parseFormatListing("garbage", &compress), QStringList());
        QVERIFY(compress.isEmpty());
    }

    void catalogWithoutSevenZip()
    {
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", QFile::encodeName(empty.path()));
        ArchiveBackendCatalog catalog;
        qputenv("PATH", path);
        QVERIFY(!catalog.canCompress());
        QVERIFY(!catalog.canExtractFormat(QStringLiteral("zip")));
        QVERIFY(catalog.effectiveCompressBackend().id.isEmpty());
        const ArchiveBackend sevenZip = catalog.backendById(QStringLiteral("sevenzip"));
        QVERIFY(!sevenZip.executableAvailable());
        QCOMPARE(ArchiveBackend::kindId(sevenZip.kind), QStringLiteral("sevenzip"));
        const ArchiveBackend associated = catalog.backendById(QStringLiteral("windows-associated"));
        QVERIFY(associated.executableAvailable());
        QCOMPARE(ArchiveBackend::kindId(associated.kind), QStringLiteral("windows-associated"));
        QCOMPARE(catalog.effectiveOpenBackend().id, QStringLiteral("windows-associated"));

        ArchiveService service;
        service.setProgram(catalog.backendById(QStringLiteral("sevenzip")).executablePath);
        QSignalSpy done(&service, &ArchiveService::finished);
        service.extractArchive(QStringLiteral("/nowhere/a.zip"), QStringLiteral("/tmp"));
        QCOMPARE(done.size(), 1);
        QVERIFY(!done.first().at(0).toBool());
    }

    void kindIds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("sevenzip") << 0 << "sevenzip";
        QTest::newRow("associated") << 1 << "windows-associated";
        QTest::newRow("custom") << 2 << "custom";
        QTest::newRow("detected") << 3 << "detected";
    }
    void kindIds()
    {
        QFETCH(int, kind);
        QFETCH(QString, id);
        QCOMPARE(ArchiveBackend::kindId(ArchiveBackendKind(kind)), id);
        QCOMPARE(int(ArchiveBackend::kindFromId(id)), kind);
    }

    void defaultsAreSaved()
    {
        ArchiveBackendCatalog catalog;
        catalog.setDefaultCompressBackendId(QStringLiteral("windows-associated"));
        catalog.setDefaultExtractBackendId(QStringLiteral("sevenzip"));
        QVERIFY(catalog.save());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("archive/defaultCompressBackend")).toString(),
                 QStringLiteral("windows-associated"));
        ArchiveBackendCatalog reread;
        QCOMPARE(reread.defaultCompressBackendId(), QStringLiteral("windows-associated"));
        // A default that cannot compress falls back to a command-line archiver.
        if (!ArchiveBackendCatalog::findSevenZip().isEmpty())
            QCOMPARE(reread.effectiveCompressBackend().id, QStringLiteral("sevenzip"));
        AppSettingsStore::remove(QStringLiteral("archive/defaultCompressBackend"));
        AppSettingsStore::save();
    }
};

PELMORA_TEST_MAIN(TestArchiveRules)
#include "tst_archiverules.moc"
