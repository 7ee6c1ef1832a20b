#include "TestSupport.h"

#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"
#include "archive/ArchiveProgressDialog.h"
#include "archive/ArchiveService.h"
#include "LayoutAudit.h"
#include "platform/NativeFileStatus.h"
#include "platform/NativePath.h"

#include <QRandomGenerator>
#include <QTimer>

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString sevenZip()
{
    return ArchiveBackendCatalog::findSevenZip();
}

// A ustar header block for one member.
QByteArray tarHeader(const QByteArray &name, char type, qint64 size, const QByteArray &link = {})
{
    QByteArray h(512, '\0');
    auto put = [&](int offset, const QByteArray &value) { h.replace(offset, value.size(), value); };
    put(0, name.left(100));
    put(100, "0000644");
    put(108, "0001750");
    put(116, "0001750");
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "14707111111");
    put(148, "        ");
    h[156] = type;
    put(157, link.left(100));
    put(257, "ustar");
    put(263, "00");
    int sum = 0;
    for (char c : h)
        sum += uchar(c);
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ');
    return h;
}

struct TarMember
{
    QByteArray name;
    char type = '0'; // '0' file, '2' symlink, '1' hard link, '5' folder
    QByteArray data;
    QByteArray link;
};

QByteArray tarArchive(const QList<TarMember> &members)
{
    QByteArray out;
    for (const TarMember &m : members) {
        out += tarHeader(m.name, m.type, m.type == '0' ? m.data.size() : 0, m.link);
        if (m.type == '0') {
            out += m.data;
            out += QByteArray((512 - m.data.size() % 512) % 512, '\0');
        }
    }
    out += QByteArray(1024, '\0');
    return out;
}

void le16(QByteArray &b, quint16 v)
{
    b += char(v & 0xff);
    b += char(v >> 8);
}
void le32(QByteArray &b, quint32 v)
{
    le16(b, quint16(v & 0xffff));
    le16(b, quint16(v >> 16));
}

// A stored zip whose member names are taken as given.
QByteArray zipArchive(const QList<QPair<QByteArray, QByteArray>> &members)
{
    QByteArray out;
    QByteArray central;
    for (const auto &[name, data] : members) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
        const quint32 offset = quint32(out.size());
        QByteArray local;
        le32(local, 0x04034b50);
        le16(local, 20);
        le16(local, 0);
        le16(local, 0);
        le16(local, 0);
        le16(local, 0);
        le32(local, crc);
        le32(local, quint32(data.size()));
        le32(local, quint32(data.size()));
        le16(local, quint16(name.size()));
        le16(local, 0);
        out += local + name + data;
        le32(central, 0x02014b50);
        le16(central, 20);
        le16(central, 20);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, crc);
        le32(central, quint32(data.size()));
        le32(central, quint32(data.size()));
        le16(central, quint16(name.size()));
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0);
        le32(central, 0);
        le32(central, offset);
        central += name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, quint16(members.size()));
    le16(out, quint16(members.size()));
    le32(out, quint32(central.size()));
    le32(out, centralOffset);
    le16(out, 0);
    return out;
}

QStringList entriesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

bool runSevenZip(const QStringList &arguments, const QString &workingFolder = {})
{
    QProcess p;
    p.setWorkingDirectory(workingFolder);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(sevenZip(), arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct JobResult
{
    bool ok = false;
    QString message;
};

JobResult waitFor(QSignalSpy &spy)
{
    if (spy.isEmpty() && !spy.wait(60000))
        return {false, QStringLiteral("timeout")};
    return {spy.first().at(0).toBool(), spy.first().at(1).toString()};
}

} // namespace

class TestArchiveService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (sevenZip().isEmpty())
            QSKIP("7-Zip (7z, 7zz or 7za) is not installed; scripts/setup.sh installs the 7zip package");
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_root = QFileInfo(m_dir->path()).canonicalFilePath();
        QDir(m_root).mkpath(QStringLiteral("src/sub"));
        QDir(m_root).mkpath(QStringLiteral("out"));
        PelmoraTest::writeFile(m_root + QStringLiteral("/src/sub/a.txt"), "alpha");
        PelmoraTest::writeFile(m_root + QStringLiteral("/src/番組.ts"), "recording");
        PelmoraTest::writeFile(m_root + QStringLiteral("/src/-sdel"), "keep me");
    }

    void catalogFindsSevenZip()
    {
        ArchiveBackendCatalog catalog;
        const ArchiveBackend backend = catalog.backendById(QStringLiteral("sevenzip"));
        QVERIFY(backend.executableAvailable());
        QVERIFY(backend.supportsCompress(QStringLiteral("zip")));
        QVERIFY(backend.supportsCompress(QStringLiteral("7z")));
        QVERIFY(backend.supportsExtract(QStringLiteral("tar.gz")));
        QVERIFY(catalog.canCompress());
        QCOMPARE(catalog.effectiveCompressBackend().id, QStringLiteral("sevenzip"));
    }

    void compressAndList_data()
    {
        QTest::addColumn<QString>("formatId");
        QTest::newRow("zip") << "zip";
        QTest::newRow("7z") << "7z";
    }
    void compressAndList()
    {
        QFETCH(QString, formatId);
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        QSignalSpy progress(&service, &ArchiveService::progress);
        const QString archive = m_root + QStringLiteral("/out/set.") + formatId;
        service.compressToArchive({m_root + QStringLiteral("/src/sub"), m_root + QStringLiteral("/src/番組.ts"),
                                   m_root + QStringLiteral("/src/-sdel")},
                                  archive, formatId);
        QVERIFY(service.isRunning());
        const JobResult result = waitFor(done);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(!service.isRunning());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toInt(), 100);
        // Only the archive: no partial file is left beside it.
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out")), QStringList{QStringLiteral("set.") + formatId});
        // "-sdel" was a file operand, not a switch: archived and kept.
        QVERIFY(NativeFileStatus::exists(m_root + QStringLiteral("/src/-sdel")));

        QList<ArchiveEntry> entries;
        QString error;
        QVERIFY2(ArchiveService::listEntries(sevenZip(), archive, &entries, &error), qPrintable(error));
        QStringList paths;
        for (const ArchiveEntry &e : entries)
            paths << e.path;
        paths.sort();
        QCOMPARE(paths, (QStringList{QStringLiteral("-sdel"), QStringLiteral("sub"), QStringLiteral("sub/a.txt"),
                                     QStringLiteral("番組.ts")}));
    }

    void longListingKeepsEveryMember_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("tar") << "many.tar";
        QTest::newRow("tar.gz") << "many.tar.gz";
    }
    // A listing of megabytes is read while 7-Zip writes it: no member may be
    // lost, doubled or cut where one piece ends and the next begins.
    void longListingKeepsEveryMember()
    {
        QFETCH(QString, fileName);
        QList<TarMember> members;
        for (int i = 0; i < 6000; ++i) {
            // Names of varied lengths, so that line ends fall everywhere.
            const QByteArray name = "many/" + QByteArray(1 + i % 61, 'n') + QByteArray::number(i) + ".txt";
            members.append({name, '0', QByteArray(i % 7, 'x'), {}});
        }
        members.append({"many/\xff\xfe raw.txt", '0', "raw", {}});
        members.append({"many/link", '2', {}, "n1.txt"});
        QByteArray bytes = tarArchive(members);
        const QString archive = m_root + QLatin1Char('/') + fileName;
        if (fileName.endsWith(QLatin1String(".gz"))) {
            QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/many.tar"), bytes));
            QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-tgzip"), QStringLiteral("--"), archive,
                                 m_root + QStringLiteral("/many.tar")}));
        } else {
            QVERIFY(PelmoraTest::writeFile(archive, bytes));
        }

        QList<ArchiveEntry> entries;
        QString error;
        QVERIFY2(ArchiveService::listEntries(sevenZip(), archive, &entries, &error), qPrintable(error));
        QCOMPARE(entries.size(), members.size());
        for (qsizetype i = 0; i < members.size(); ++i) {
            QCOMPARE(NativePath::encode(entries.at(i).path), members.at(i).name);
            if (members.at(i).type == '0')
                QCOMPARE(entries.at(i).size, qint64(members.at(i).data.size()));
        }
        QCOMPARE(entries.constLast().linkTarget, QStringLiteral("n1.txt"));
        QCOMPARE(ArchiveService::firstUnsafeEntry(entries), QString());
    }

    void wildcardCharactersAreNames()
    {
        // A file named "*" is that file, not every file of its folder.
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/src/*"), "star"));
        const QString archive = m_root + QStringLiteral("/out/a*.zip");
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({m_root + QStringLiteral("/src/*")}, archive, QStringLiteral("zip"));
        QVERIFY(waitFor(done).ok);
        QList<ArchiveEntry> entries;
        QVERIFY(ArchiveService::listEntries(sevenZip(), archive, &entries, nullptr));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().path, QStringLiteral("*"));
        // An archive named "a*.zip" is that archive, not every "a....zip".
        QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"),
                             m_root + QStringLiteral("/out/ab.zip"), m_root + QStringLiteral("/src/sub")}));
        done.clear();
        const QString destination = m_root + QStringLiteral("/out/x");
        service.extractArchive(archive, destination);
        QVERIFY(waitFor(done).ok);
        QCOMPARE(entriesIn(destination), QStringList{QStringLiteral("*")});
    }

    void namesThatAreNotUtf8()
    {
        // A Shift_JIS name: bytes that are not UTF-8, in the folder and the archive name.
        const QString sjis = NativePath::decode(QByteArray("\x83\x65\x83\x58\x83\x67"));
        const QString folder = m_root + QLatin1Char('/') + sjis;
        QVERIFY(::mkdir(NativePath::encode(folder).constData(), 0700) == 0);
        const QString file = folder + QLatin1Char('/') + sjis + QStringLiteral(".ts");
        const int fd = ::open(NativePath::encode(file).constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "sjis", 4), ssize_t(4));
        ::close(fd);

        const QString archive = m_root + QStringLiteral("/out/") + sjis + QStringLiteral(".zip");
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({folder}, archive, QStringLiteral("zip"));
        JobResult result = waitFor(done);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(NativeFileStatus::isFile(archive));

        done.clear();
        const QString destination = m_root + QStringLiteral("/out/") + sjis;
        service.extractArchive(archive, destination);
        result = waitFor(done);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(NativeFileStatus::isDirectory(destination + QLatin1Char('/') + sjis));
        QVERIFY(NativeFileStatus::isFile(destination + QLatin1Char('/') + sjis + QLatin1Char('/') + sjis
                                         + QStringLiteral(".ts")));
    }

    void overwriteReplacesTheOldArchive()
    {
        const QString archive = m_root + QStringLiteral("/out/set.zip");
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({m_root + QStringLiteral("/src/sub")}, archive, QStringLiteral("zip"));
        QVERIFY(waitFor(done).ok);
        done.clear();
        service.compressToArchive({m_root + QStringLiteral("/src/-sdel")}, archive, QStringLiteral("zip"));
        QVERIFY(waitFor(done).ok);
        QList<ArchiveEntry> entries;
        QVERIFY(ArchiveService::listEntries(sevenZip(), archive, &entries, nullptr));
        QCOMPARE(entries.size(), 1); // replaced, not added to
        QCOMPARE(entries.first().path, QStringLiteral("-sdel"));
    }

    void extract_data()
    {
        QTest::addColumn<QString>("formatId");
        QTest::newRow("zip") << "zip";
        QTest::newRow("7z") << "7z";
        QTest::newRow("tar.gz") << "tar.gz";
    }
    void extract()
    {
        QFETCH(QString, formatId);
        const QString archive = m_root + QStringLiteral("/set.") + formatId;
        if (formatId == QLatin1String("tar.gz")) {
            QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-ttar"), QStringLiteral("--"),
                                 m_root + QStringLiteral("/set.tar"), m_root + QStringLiteral("/src/sub"),
                                 m_root + QStringLiteral("/src/番組.ts")}));
            QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-tgzip"), QStringLiteral("--"), archive,
                                 m_root + QStringLiteral("/set.tar")}));
        } else {
            QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-t") + formatId, QStringLiteral("--"), archive,
                                 m_root + QStringLiteral("/src/sub"), m_root + QStringLiteral("/src/番組.ts")}));
        }
        // A name already in the destination takes the auto-rename name.
        const QString destination = m_root + QStringLiteral("/out/new folder");
        QDir().mkpath(destination);
        PelmoraTest::writeFile(destination + QStringLiteral("/番組.ts"), "older");

        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        QSignalSpy progress(&service, &ArchiveService::progress);
        service.extractArchive(archive, destination);
        const JobResult result = waitFor(done);
        QVERIFY2(result.ok, qPrintable(result.message));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(entriesIn(destination),
                 (QStringList{QStringLiteral("sub"), QStringLiteral("番組 (2).ts"), QStringLiteral("番組.ts")}));
        QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/sub/a.txt")), QByteArray("alpha"));
        QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/番組.ts")), QByteArray("older"));
        QCOMPARE(PelmoraTest::readFile(destination + QStringLiteral("/番組 (2).ts")), QByteArray("recording"));
    }

    void extractCreatesTheFolder()
    {
        const QString archive = m_root + QStringLiteral("/set.zip");
        QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), archive,
                             m_root + QStringLiteral("/src/sub")}));
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.extractArchive(archive, m_root + QStringLiteral("/out/set"));
        QVERIFY(waitFor(done).ok);
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out/set")), QStringList{QStringLiteral("sub")});
    }

    void hostileArchivesExtractNothing_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray payload = "owned";
        QTest::newRow("tar ../x") << "evil.tar"
                                  << tarArchive({{"fine.txt", '0', "ok", {}}, {"../x", '0', payload, {}}});
        QTest::newRow("tar nested ..") << "evil.tar" << tarArchive({{"a/../../x", '0', payload, {}}});
        QTest::newRow("tar /abs") << "evil.tar" << tarArchive({{"fine.txt", '0', "ok", {}}, {"/abs", '0', payload, {}}});
        QTest::newRow("tar link out") << "evil.tar"
                                      << tarArchive({{"fine.txt", '0', "ok", {}}, {"lnk", '2', {}, "../../outside"}});
        QTest::newRow("tar absolute link") << "evil.tar" << tarArchive({{"lnk", '2', {}, "/etc"}});
        QTest::newRow("tar link then write through it")
            << "evil.tar" << tarArchive({{"d", '2', {}, ".."}, {"d/x", '0', payload, {}}});
        QList<TarMember> many;
        for (int i = 0; i < 8000; ++i)
            many.append({"many/f" + QByteArray::number(i) + ".txt", '0', "x", {}});
        many.append({"../x", '0', payload, {}});
        // The listing of this one runs to megabytes: the last member still counts.
        QTest::newRow("tar ../x after 8000 members") << "evil.tar" << tarArchive(many);
        QTest::newRow("tar hard link out") << "evil.tar" << tarArchive({{"h", '1', {}, "../outside"}});
        QTest::newRow("zip ../x") << "evil.zip" << zipArchive({{"fine.txt", "ok"}, {"../x", payload}});
        QTest::newRow("zip backslash ..") << "evil.zip" << zipArchive({{"..\\x", payload}});
        QTest::newRow("zip /abs") << "evil.zip" << zipArchive({{"/abs", payload}});
        QTest::newRow("zip drive name") << "evil.zip" << zipArchive({{"C:/x", payload}});
    }
    void hostileArchivesExtractNothing()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        const QString archive = m_root + QLatin1Char('/') + fileName;
        QVERIFY(PelmoraTest::writeFile(archive, bytes));
        const QString destination = m_root + QStringLiteral("/out/a/b");
        QDir().mkpath(destination);
        const QStringList before = entriesIn(m_root);

        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.extractArchive(archive, destination);
        const JobResult result = waitFor(done);
        QVERIFY(!result.ok);
        // Refused by the member check, before 7-Zip writes anything.
        QVERIFY2(result.message.startsWith(QStringLiteral("安全でないパスを含むため展開しませんでした")),
                 qPrintable(result.message));
        QCOMPARE(entriesIn(destination), QStringList());
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out/a")), QStringList{QStringLiteral("b")});
        QCOMPARE(entriesIn(m_root), before);
        QVERIFY(!NativeFileStatus::exists(QStringLiteral("/abs")));
    }

    void cancelKeepsTheOldArchive()
    {
        QByteArray noise(32 * 1024 * 1024, '\0');
        QRandomGenerator generator(17);
        generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/src/big.bin"), noise));
        const QString archive = m_root + QStringLiteral("/out/set.7z");
        QVERIFY(PelmoraTest::writeFile(archive, "the old archive"));

        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({m_root + QStringLiteral("/src")}, archive, QStringLiteral("7z"));
        service.cancel();
        const JobResult result = waitFor(done);
        QVERIFY(!result.ok);
        QCOMPARE(PelmoraTest::readFile(archive), QByteArray("the old archive"));
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out")), QStringList{QStringLiteral("set.7z")});
    }

    void busyServiceRefuses()
    {
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({m_root + QStringLiteral("/src")}, m_root + QStringLiteral("/out/a.zip"),
                                  QStringLiteral("zip"));
        service.extractArchive(m_root + QStringLiteral("/out/a.zip"), m_root + QStringLiteral("/out"));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(), QStringLiteral("現在処理中です。"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 60000);
        QVERIFY(done.at(1).at(0).toBool());
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("formatId");
        QTest::addColumn<QString>("message");
        QTest::newRow("volume root") << QStringList{QStringLiteral("/")} << "/out/a.zip" << "zip"
                                     << "ドライブ全体を圧縮することはできません。";
        QTest::newRow("gzip with a folder") << QStringList{QStringLiteral("/src/sub")} << "/out/a.gz" << "gzip"
                                            << "GZIP はフォルダーを直接圧縮できません。ZIP または 7Z を選んでください。";
        QTest::newRow("gzip with two files")
            << QStringList{QStringLiteral("/src/-sdel"), QStringLiteral("/src/番組.ts")} << "/out/a.gz" << "gzip"
            << "GZIP は1つのファイルだけ圧縮できます。";
        QTest::newRow("inside a selected folder") << QStringList{QStringLiteral("/src")} << "/src/sub/a.zip" << "zip"
                                                  << "保存先が圧縮対象フォルダの内部になっています。親フォルダなど、対象の外へ保存してください。";
        QTest::newRow("source is the archive") << QStringList{QStringLiteral("/src/-sdel")} << "/src/-sdel" << "zip"
                                               << "圧縮元と保存先が同じパスです。別のファイル名を指定してください。";
        QTest::newRow("lan text") << QStringList{QStringLiteral("lan:dev1:tv:a")} << "/out/a.zip" << "zip"
                                  << "圧縮元が見つかりません: lan:dev1:tv:a";
    }
    void refusals()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, archive);
        QFETCH(QString, formatId);
        QFETCH(QString, message);
        for (QString &s : sources) {
            if (s.startsWith(QLatin1Char('/')) && s != QLatin1String("/"))
                s = m_root + s;
        }
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive(sources, m_root + archive, formatId);
        QCOMPARE(done.size(), 1);
        QVERIFY(!service.isRunning());
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(), message);
    }

    void missingSevenZipIsNamed_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("operation");
        for (const char *operation : {"extract", "compress", "list"}) {
            QTest::addRow("no such file, %s", operation) << "/no/such/dir/7z" << operation;
            QTest::addRow("not executable, %s", operation) << "/plain/7z" << operation;
            QTest::addRow("a folder, %s", operation) << "/out" << operation;
        }
    }
    void missingSevenZipIsNamed()
    {
        QFETCH(QString, program);
        QFETCH(QString, operation);
        program = m_root + program;
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/plain/7z"), "#!/bin/sh\nexit 0\n"));
        const QString archive = m_root + QStringLiteral("/set.zip");
        QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("--"), archive,
                             m_root + QStringLiteral("/src/sub")}));
        const QString expected = QStringLiteral("7-Zip が見つかりません: ") + program;
        if (operation == QLatin1String("list")) {
            QString error;
            QVERIFY(!ArchiveService::listEntries(program, archive, nullptr, &error));
            QCOMPARE(error, expected);
            return;
        }
        ArchiveService service;
        service.setProgram(program);
        QSignalSpy done(&service, &ArchiveService::finished);
        if (operation == QLatin1String("extract"))
            service.extractArchive(archive, m_root + QStringLiteral("/out/set"));
        else
            service.compressToArchive({m_root + QStringLiteral("/src")}, m_root + QStringLiteral("/out/a.zip"),
                                      QStringLiteral("zip"));
        // Refused before any job starts: nothing was made.
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().at(0).toBool(), false);
        QCOMPARE(done.first().at(1).toString(), expected);
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out")), QStringList());
    }

    void passwordArchiveFailsInsteadOfWaiting()
    {
        const QString archive = m_root + QStringLiteral("/secret.7z");
        QVERIFY(runSevenZip({QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-psecret"),
                             QStringLiteral("-mhe=on"), QStringLiteral("--"), archive,
                             m_root + QStringLiteral("/src/sub")}));
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.extractArchive(archive, m_root + QStringLiteral("/out"));
        QVERIFY(!waitFor(done).ok);
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out")), QStringList());
    }

    void progressDialogLayout()
    {
        ArchiveService service;
        const QStringList problems = PelmoraTest::auditInLanguages([&service] {
            auto dialog = std::make_unique<ArchiveProgressDialog>(&service, QStringLiteral("set.zip"));
            return std::unique_ptr<QWidget>(std::move(dialog));
        });
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void progressDialogCancelsTheJob()
    {
        QByteArray noise(32 * 1024 * 1024, '\0');
        QRandomGenerator generator(5);
        generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        QVERIFY(PelmoraTest::writeFile(m_root + QStringLiteral("/src/big.bin"), noise));
        ArchiveService service;
        QSignalSpy done(&service, &ArchiveService::finished);
        service.compressToArchive({m_root + QStringLiteral("/src")}, m_root + QStringLiteral("/out/a.7z"),
                                  QStringLiteral("7z"));
        ArchiveProgressDialog dialog(&service, QStringLiteral("a.7z"));
        QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(done.size(), 1);
        QVERIFY(!done.first().at(0).toBool());
        QCOMPARE(entriesIn(m_root + QStringLiteral("/out")), QStringList());
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

PELMORA_TEST_MAIN(TestArchiveService)
#include "tst_archiveservice.moc"
