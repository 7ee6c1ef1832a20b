#include "TestSupport.h"

#include "lan/service/LanTransferManager.h"
#include "platform/NativePath.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kInvalidNameText = QStringLiteral("この名前は使えません。");
const QString kIoErrorText = QStringLiteral("保存先がありません。");
const QString kFailedText = QStringLiteral("操作に失敗しました。");
const QString kDisconnectedText = QStringLiteral("接続が切れました。");

struct Finished
{
    QString requestId;
    bool ok = false;
    QString errorCode;
    QString message;
    QString deviceId;
    QString shareId;
    QString relativePath;
};

Finished takeFinished(QSignalSpy &spy)
{
    const QList<QVariant> args = spy.takeFirst();
    return Finished{args.at(0).toString(), args.at(1).toBool(), args.at(2).toString(), args.at(3).toString(),
                    args.at(4).toString(), args.at(5).toString(), args.at(6).toString()};
}

FileEndpointId lan(const QString &device, const QString &share, const QString &path)
{
    return FileEndpointId::lan(device, share, path);
}
} // namespace

class TestFileEndpointOps : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void localRequestsReportInsideTheCall();
    void renameLocal_data();
    void renameLocal();
    void unsafeNamesAreRefusedEverywhere_data();
    void unsafeNamesAreRefusedEverywhere();
    void createDirectoryLocal();
    void createFileLocal();
    void relativeLocalPathsAreRefused();
    void nonFileSystemPathsAreRefused_data();
    void nonFileSystemPathsAreRefused();
    void endpointTextsKeepSpacesOfNames();
    void namesThatAreNotUtf8_data();
    void namesThatAreNotUtf8();
    void removeItemsLocal();
    void removeKeepsWhatLinksPointTo();
    void mixedListsAreRefused_data();
    void mixedListsAreRefused();
    void lanRequestsCarryTheirPayloadAndAnswerDisconnected();
    void lanAnswersReachEveryListener();
    void removalsCarryTheirExpectations();
    void progressIsPassedOn();

private:
    QTemporaryDir m_dir;
    QString path(const QString &relative) const { return m_dir.filePath(relative); }
};

void TestFileEndpointOps::init()
{
    QVERIFY(m_dir.isValid());
    QDir(m_dir.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_dir.path()));
}

void TestFileEndpointOps::localRequestsReportInsideTheCall()
{
    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    const QString id = FileEndpointOps::instance()->createDirectory(FileEndpointId::local(m_dir.path()),
                                                                    QStringLiteral("new"));
    QCOMPARE(spy.count(), 1);
    const Finished result = takeFinished(spy);
    QCOMPARE(result.requestId, id);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                .match(id)
                .hasMatch());
    QVERIFY(result.ok);
    QVERIFY(result.errorCode.isEmpty());
    QVERIFY(result.message.isEmpty());
    QCOMPARE(result.relativePath, path(QStringLiteral("new")));

    const QString second = FileEndpointOps::instance()->removeItems({});
    QVERIFY(second != id);
    QCOMPARE(spy.count(), 1);
    QVERIFY(takeFinished(spy).ok);
}

void TestFileEndpointOps::renameLocal_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("ok");

    QTest::newRow("file") << QStringLiteral("a.ts") << QStringLiteral("b.ts") << true;
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("renamed") << true;
    QTest::newRow("target exists") << QStringLiteral("a.ts") << QStringLiteral("taken.ts") << false;
    QTest::newRow("folder onto existing folder") << QStringLiteral("folder") << QStringLiteral("other") << false;
    QTest::newRow("source missing") << QStringLiteral("missing.ts") << QStringLiteral("c.ts") << false;
}

void TestFileEndpointOps::renameLocal()
{
    QFETCH(QString, source);
    QFETCH(QString, newName);
    QFETCH(bool, ok);

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "data"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("taken.ts")), "keep"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("folder/inner.txt")), "x"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("other"))));

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps::instance()->rename(FileEndpointId::local(path(source)), newName);
    QCOMPARE(spy.count(), 1);
    const Finished result = takeFinished(spy);
    QCOMPARE(result.ok, ok);
    if (ok) {
        QCOMPARE(result.relativePath, path(newName));
        QVERIFY(QFileInfo::exists(path(newName)));
        QVERIFY(!QFileInfo::exists(path(source)));
    } else {
        QCOMPARE(result.errorCode, QStringLiteral("io_error"));
        QCOMPARE(result.message, kIoErrorText);
        QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("taken.ts"))), QByteArray("keep"));
    }
}

void TestFileEndpointOps::unsafeNamesAreRefusedEverywhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("climbing") << QStringLiteral("../escaped");
    QTest::newRow("absolute") << QStringLiteral("/tmp/escaped");
    QTest::newRow("device name") << QStringLiteral("CON");
    QTest::newRow("colon") << QStringLiteral("a:b");
}

void TestFileEndpointOps::unsafeNamesAreRefusedEverywhere()
{
    QFETCH(QString, name);
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("inner/a.ts")), "data"));
    const FileEndpointId parent = FileEndpointId::local(path(QStringLiteral("inner")));
    const FileEndpointId lanItem = lan(QStringLiteral("dev1"), QStringLiteral("share"), QStringLiteral("a.ts"));

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    QSignalSpy sent(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    FileEndpointOps *ops = FileEndpointOps::instance();
    ops->rename(FileEndpointId::local(path(QStringLiteral("inner/a.ts"))), name);
    ops->rename(lanItem, name);
    ops->createDirectory(parent, name);
    ops->createFile(parent, name);
    QCOMPARE(spy.count(), 4);
    for (int i = 0; i < 4; ++i) {
        const Finished result = takeFinished(spy);
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode, QStringLiteral("invalid_name"));
        QCOMPARE(result.message, kInvalidNameText);
        if (i == 1) {
            QCOMPARE(result.deviceId, QStringLiteral("dev1"));
            QCOMPARE(result.shareId, QStringLiteral("share"));
            QCOMPARE(result.relativePath, QStringLiteral("a.ts"));
        }
    }
    QCOMPARE(sent.count(), 0);
    // Nothing was created or moved anywhere.
    QCOMPARE(QDir(path(QStringLiteral("inner"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("a.ts")});
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("inner")});
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped")));
}

void TestFileEndpointOps::createDirectoryLocal()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("exists"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("file")), "x"));
    const FileEndpointId parent = FileEndpointId::local(m_dir.path());
    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps *ops = FileEndpointOps::instance();

    ops->createDirectory(parent, QStringLiteral("新しいフォルダー"));
    Finished result = takeFinished(spy);
    QVERIFY(result.ok);
    QVERIFY(QFileInfo(path(QStringLiteral("新しいフォルダー"))).isDir());

    ops->createDirectory(parent, QStringLiteral("exists"));
    QVERIFY(takeFinished(spy).ok);

    ops->createDirectory(parent, QStringLiteral("file"));
    result = takeFinished(spy);
    QCOMPARE(result.errorCode, QStringLiteral("io_error"));
    QCOMPARE(result.message, kIoErrorText);
    QVERIFY(QFileInfo(path(QStringLiteral("file"))).isFile());

    // A missing parent is created along with the folder.
    ops->createDirectory(FileEndpointId::local(path(QStringLiteral("p/q"))), QStringLiteral("r"));
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(QFileInfo(path(QStringLiteral("p/q/r"))).isDir());
}

void TestFileEndpointOps::createFileLocal()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("taken.txt")), "keep"));
    QVERIFY(QFile::link(path(QStringLiteral("nowhere/target.txt")), path(QStringLiteral("dangling.txt"))));
    const FileEndpointId parent = FileEndpointId::local(m_dir.path());
    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps *ops = FileEndpointOps::instance();

    ops->createFile(parent, QStringLiteral("new.txt"));
    Finished result = takeFinished(spy);
    QVERIFY(result.ok);
    QCOMPARE(result.relativePath, path(QStringLiteral("new.txt")));
    QCOMPARE(QFileInfo(path(QStringLiteral("new.txt"))).size(), 0);

    ops->createFile(parent, QStringLiteral("taken.txt"));
    result = takeFinished(spy);
    QCOMPARE(result.errorCode, QStringLiteral("io_error"));
    QCOMPARE(result.message, kIoErrorText);
    QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("taken.txt"))), QByteArray("keep"));

    ops->createFile(parent, QStringLiteral("dangling.txt"));
    QCOMPARE(takeFinished(spy).errorCode, QStringLiteral("io_error"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("nowhere/target.txt"))));

    ops->createFile(FileEndpointId::local(path(QStringLiteral("missing"))), QStringLiteral("x.txt"));
    QCOMPARE(takeFinished(spy).errorCode, QStringLiteral("io_error"));
}

void TestFileEndpointOps::relativeLocalPathsAreRefused()
{
    // A relative local endpoint would act on the working directory.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("rel.txt")), "x"));
    const FileEndpointId relative = FileEndpointId::local(QStringLiteral("rel.txt"));
    FileEndpointId unclean;
    unclean.path = m_dir.path() + QStringLiteral("/sub/../rel.txt");

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps *ops = FileEndpointOps::instance();
    ops->rename(relative, QStringLiteral("moved.txt"));
    ops->createDirectory(FileEndpointId::local(QStringLiteral(".")), QStringLiteral("made"));
    ops->createFile(FileEndpointId::local(QStringLiteral("sub")), QStringLiteral("made.txt"));
    ops->removeItems({relative});
    ops->removeItems({unclean});
    QDir::setCurrent(previous);

    QCOMPARE(spy.count(), 5);
    while (!spy.isEmpty()) {
        const Finished result = takeFinished(spy);
        QCOMPARE(result.errorCode, QStringLiteral("operation_failed"));
        QCOMPARE(result.message, kFailedText);
    }
    QVERIFY(QFileInfo::exists(path(QStringLiteral("rel.txt"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("made"))));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("sub"))));
}

void TestFileEndpointOps::nonFileSystemPathsAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("qt resource file") << QStringLiteral(":/translations/en.json");
    QTest::newRow("qt resource folder") << QStringLiteral("local::/translations");
    QTest::newRow("resource alias") << QStringLiteral("local::secret");
    QTest::newRow("relative") << QStringLiteral("local:sub");
    QTest::newRow("nul inside") << QStringLiteral("local:%1/sub") + QChar(0) + QStringLiteral("x");
}

void TestFileEndpointOps::nonFileSystemPathsAreRefused()
{
    QFETCH(QString, text);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const FileEndpointId endpoint = FileEndpointId::parse(text.contains(QLatin1String("%1")) ? text.arg(m_dir.path()) : text);
    QVERIFY(!endpoint.isFileSystemPath());

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps *ops = FileEndpointOps::instance();
    ops->rename(endpoint, QStringLiteral("moved.json"));
    ops->createDirectory(endpoint, QStringLiteral("made"));
    ops->createFile(endpoint, QStringLiteral("made.txt"));
    ops->removeItems({endpoint});
    QDir::setCurrent(previous);

    QCOMPARE(spy.count(), 4);
    while (!spy.isEmpty()) {
        const Finished result = takeFinished(spy);
        QCOMPARE(result.errorCode, QStringLiteral("operation_failed"));
        QCOMPARE(result.message, kFailedText);
    }
    // Nothing was made in the working folder or in a cut-short path.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(QFile::exists(QStringLiteral(":/translations/en.json")));
}

void TestFileEndpointOps::endpointTextsKeepSpacesOfNames()
{
    // "report " and "report" are two files; the text form of the one with the
    // space, even with a line break after it, names only that one.
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("report")), "plain"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("report ")), "spaced"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral(" lead")), "lead"));
    const FileEndpointId spaced = FileEndpointId::parse(QStringLiteral("local:") + path(QStringLiteral("report ")) + QStringLiteral("\r\n"));
    QCOMPARE(spaced.path, path(QStringLiteral("report ")));

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps::instance()->rename(FileEndpointId::parse(FileEndpointId::local(path(QStringLiteral(" lead"))).toString()),
                                        QStringLiteral("led "));
    FileEndpointOps::instance()->removeItems({spaced});
    QCOMPARE(spy.count(), 2);
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(takeFinished(spy).ok);
    QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("report"))), QByteArray("plain"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("report "))));
    QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("led "))), QByteArray("lead"));
}

void TestFileEndpointOps::namesThatAreNotUtf8_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("shift_jis") << QByteArray("\x83\x6a\x83\x85\x81\x5b\x83\x58.ts"); // ニュース.ts in Shift_JIS
    QTest::newRow("stray byte") << QByteArray("rec\xff.ts");
    QTest::newRow("latin-1") << QByteArray("caf\xe9 ");
}

void TestFileEndpointOps::namesThatAreNotUtf8()
{
    QFETCH(QByteArray, name);
    const QByteArray root = NativePath::encode(m_dir.path());
    auto exists = [](const QByteArray &bytes) {
        struct stat st;
        return ::lstat(bytes.constData(), &st) == 0;
    };
    auto makeFile = [](const QByteArray &bytes) {
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::close(fd) == 0;
    };
    // tree/<name>/<name> and tree/<name>.file
    QCOMPARE(::mkdir((root + "/tree").constData(), 0755), 0);
    QCOMPARE(::mkdir((root + "/tree/" + name).constData(), 0755), 0);
    QVERIFY(makeFile(root + "/tree/" + name + "/" + name));
    QVERIFY(makeFile(root + "/" + name));
    auto endpoint = [&](const QByteArray &relative) { return FileEndpointId::local(NativePath::decode(root + "/" + relative)); };

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps *ops = FileEndpointOps::instance();
    ops->rename(endpoint(name), QStringLiteral("renamed.ts"));
    ops->createDirectory(endpoint("tree/" + name), QStringLiteral("new folder"));
    ops->createFile(endpoint("tree/" + name), QStringLiteral("new file"));
    QCOMPARE(spy.count(), 3);
    while (!spy.isEmpty()) {
        const Finished result = takeFinished(spy);
        QVERIFY2(result.ok, qPrintable(result.errorCode));
    }
    QVERIFY(!exists(root + "/" + name));
    QVERIFY(exists(root + "/renamed.ts"));
    QVERIFY(exists(root + "/tree/" + name + "/new folder"));
    QVERIFY(exists(root + "/tree/" + name + "/new file"));

    // Renaming back onto the odd name, then deleting the whole tree.
    ops->rename(FileEndpointId::local(path(QStringLiteral("renamed.ts"))), NativePath::decode(name));
    ops->removeItems({endpoint("tree")});
    QCOMPARE(spy.count(), 2);
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(exists(root + "/" + name));
    QVERIFY(!exists(root + "/tree"));
    ops->removeItems({endpoint(name)});
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(!exists(root + "/" + name));
}

void TestFileEndpointOps::removeItemsLocal()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "a"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("tree/sub/b.ts")), "b"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("tree/.hidden")), "h"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("c.ts")), "c"));

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps::instance()->removeItems({FileEndpointId::local(path(QStringLiteral("a.ts"))),
                                              FileEndpointId::local(path(QStringLiteral("missing.ts"))),
                                              FileEndpointId::local(path(QStringLiteral("tree"))),
                                              FileEndpointId::local(path(QStringLiteral("c.ts")))});
    QCOMPARE(spy.count(), 1);
    const Finished result = takeFinished(spy);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorCode, QStringLiteral("io_error"));
    QCOMPARE(result.message, kIoErrorText);
    QVERIFY(result.relativePath.isEmpty());
    // Every item was attempted despite the missing one.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("d.ts")), "d"));
    FileEndpointOps::instance()->removeItems({FileEndpointId::local(path(QStringLiteral("d.ts")))});
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("d.ts"))));
}

void TestFileEndpointOps::removeKeepsWhatLinksPointTo()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("target/keep.ts")), "keep"));
    QVERIFY(QFile::link(path(QStringLiteral("target")), path(QStringLiteral("link-to-folder"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("holder/own.ts")), "own"));
    QVERIFY(QFile::link(path(QStringLiteral("target")), path(QStringLiteral("holder/inner-link"))));
    QVERIFY(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("dangling"))));

    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    FileEndpointOps::instance()->removeItems({FileEndpointId::local(path(QStringLiteral("link-to-folder"))),
                                              FileEndpointId::local(path(QStringLiteral("holder"))),
                                              FileEndpointId::local(path(QStringLiteral("dangling")))});
    QVERIFY(takeFinished(spy).ok);
    QVERIFY(!QFileInfo(path(QStringLiteral("link-to-folder"))).isSymLink());
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("holder"))));
    QVERIFY(!QFileInfo(path(QStringLiteral("dangling"))).isSymLink());
    QCOMPARE(PelmoraTest::readFile(path(QStringLiteral("target/keep.ts"))), QByteArray("keep"));
}

void TestFileEndpointOps::mixedListsAreRefused_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QList<FileEndpointId>>("items");
    QTest::addColumn<FileEndpointId>("destination");
    QTest::addColumn<QString>("message");

    const FileEndpointId a1 = lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("x"));
    const FileEndpointId a1b = lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("y"));
    const FileEndpointId a2 = lan(QStringLiteral("devA"), QStringLiteral("s2"), QStringLiteral("z"));
    const FileEndpointId b1 = lan(QStringLiteral("devB"), QStringLiteral("s1"), QStringLiteral("x"));
    const FileEndpointId broken = FileEndpointId::parse(QStringLiteral("lan:devA:s1"));
    const FileEndpointId local = FileEndpointId::local(path(QStringLiteral("never-touched")));
    const FileEndpointId destA = lan(QStringLiteral("devA"), QStringLiteral("s3"), QStringLiteral("dest"));
    const QString distributionText = QStringLiteral("同一LAN端末内の振り分けだけをサーバー側で実行できます。");

    QTest::newRow("delete lan then local") << "delete" << QList<FileEndpointId>{a1, local} << FileEndpointId() << kFailedText;
    QTest::newRow("delete local then lan") << "delete" << QList<FileEndpointId>{local, a1} << FileEndpointId() << kFailedText;
    QTest::newRow("delete two devices") << "delete" << QList<FileEndpointId>{a1, b1} << FileEndpointId() << kFailedText;
    QTest::newRow("delete malformed lan") << "delete" << QList<FileEndpointId>{a1, broken} << FileEndpointId() << kFailedText;
    QTest::newRow("copy later source elsewhere") << "copy" << QList<FileEndpointId>{a1, b1} << destA << kFailedText;
    QTest::newRow("copy local source") << "copy" << QList<FileEndpointId>{a1, local} << destA << kFailedText;
    QTest::newRow("copy no source") << "copy" << QList<FileEndpointId>{} << destA << kFailedText;
    QTest::newRow("copy local destination") << "copy" << QList<FileEndpointId>{a1} << local << kFailedText;
    QTest::newRow("move later source elsewhere") << "move" << QList<FileEndpointId>{a1, b1} << destA << kFailedText;
    QTest::newRow("distribute local source") << "sortDistribute" << QList<FileEndpointId>{a1, local} << destA
                                             << distributionText;
    QTest::newRow("distribute other device") << "sortDistribute" << QList<FileEndpointId>{b1} << destA
                                             << distributionText;
    QTest::newRow("distribute two shares") << "sortDistribute" << QList<FileEndpointId>{a1, a2} << destA
                                           << kFailedText;
    QTest::newRow("distribute no source") << "sortDistribute" << QList<FileEndpointId>{} << destA << kFailedText;
    QTest::newRow("distribute local destination") << "sortDistribute" << QList<FileEndpointId>{a1} << local
                                                  << kFailedText;
    QTest::newRow("rename malformed lan item") << "rename" << QList<FileEndpointId>{broken} << FileEndpointId()
                                               << kFailedText;
    QTest::newRow("new folder in share without id") << "createDirectory"
                                                    << QList<FileEndpointId>{lan(QStringLiteral("devA"), QString(), QStringLiteral("x"))}
                                                    << FileEndpointId() << kFailedText;
    QTest::newRow("rename batch two shares") << "batchRename" << QList<FileEndpointId>{a1, a2} << FileEndpointId()
                                             << kFailedText;
    QTest::newRow("rename batch two devices") << "batchRename" << QList<FileEndpointId>{a1, a1b, b1}
                                              << FileEndpointId() << kFailedText;
    QTest::newRow("rename batch local first") << "batchRename" << QList<FileEndpointId>{local, a1}
                                              << FileEndpointId() << kFailedText;
}

void TestFileEndpointOps::mixedListsAreRefused()
{
    QFETCH(QString, operation);
    QFETCH(QList<FileEndpointId>, items);
    QFETCH(FileEndpointId, destination);
    QFETCH(QString, message);

    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("never-touched")), "x"));
    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::finished);
    QSignalSpy sent(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    FileEndpointOps *ops = FileEndpointOps::instance();
    QString id;
    if (operation == QLatin1String("delete"))
        id = ops->removeItems(items);
    else if (operation == QLatin1String("copy"))
        id = ops->copyItems(items, destination, TransferConflictPolicy::Skip);
    else if (operation == QLatin1String("move"))
        id = ops->moveItems(items, destination, TransferConflictPolicy::Skip);
    else if (operation == QLatin1String("sortDistribute"))
        id = ops->sortDistribute(items, destination, true, {}, {}, TransferConflictPolicy::Skip);
    else if (operation == QLatin1String("rename"))
        id = ops->rename(items.first(), QStringLiteral("x"));
    else if (operation == QLatin1String("createDirectory"))
        id = ops->createDirectory(items.first(), QStringLiteral("x"));
    else
        id = ops->batchRename(items, {QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3")});

    QCOMPARE(spy.count(), 1);
    const Finished result = takeFinished(spy);
    QCOMPARE(result.requestId, id);
    QVERIFY(!result.ok);
    QCOMPARE(result.errorCode, QStringLiteral("operation_failed"));
    QCOMPARE(result.message, message);
    QCOMPARE(sent.count(), 0);
    if (operation == QLatin1String("delete"))
        QVERIFY(QFileInfo::exists(path(QStringLiteral("never-touched"))));
    if (destination.isLan()) {
        QCOMPARE(result.deviceId, destination.deviceId);
        QCOMPARE(result.shareId, destination.shareId);
        QCOMPARE(result.relativePath, destination.path);
    }
}

void TestFileEndpointOps::lanRequestsCarryTheirPayloadAndAnswerDisconnected()
{
    FileEndpointOps *ops = FileEndpointOps::instance();
    QSignalSpy spy(ops, &FileEndpointOps::finished);
    QSignalSpy sent(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    const FileEndpointId root = lan(QStringLiteral("devA"), QStringLiteral("s1"), QString());
    const FileEndpointId item = lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("dir/a.ts"));
    const FileEndpointId other = lan(QStringLiteral("devA"), QStringLiteral("s2"), QStringLiteral("b.ts"));
    const FileEndpointId dest = lan(QStringLiteral("devA"), QStringLiteral("s3"), QStringLiteral("out"));

    QStringList ids;
    ids << ops->rename(item, QStringLiteral(" new name.ts"));
    ids << ops->createDirectory(root, QStringLiteral("folder"));
    ids << ops->createFile(root, QStringLiteral("file.txt"));
    ids << ops->removeItems({item, other});
    ids << ops->copyItems({item, other}, dest, TransferConflictPolicy::AutoRename);
    ids << ops->moveItems({item}, dest, TransferConflictPolicy::Overwrite);
    const QJsonArray ruleSets{QJsonObject{{QStringLiteral("id"), QStringLiteral("r1")}}};
    const QJsonArray dictionaries{QJsonObject{{QStringLiteral("name"), QStringLiteral("d")}}};
    ids << ops->sortDistribute({item, lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("c"))}, dest,
                               false, ruleSets, dictionaries, TransferConflictPolicy::Skip);
    ids << ops->batchRename({item, lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("b")),
                             lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("c"))},
                            {QStringLiteral("x"), QStringLiteral("y")});

    // Nothing reported inside the calls: the answers come later.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(sent.count(), 8);
    const QStringList expectedOps{QStringLiteral("rename"), QStringLiteral("createDirectory"),
                                  QStringLiteral("createFile"), QStringLiteral("delete"),
                                  QStringLiteral("copy"), QStringLiteral("move"),
                                  QStringLiteral("sortDistribute"), QStringLiteral("batchRename")};
    QList<QJsonObject> payloads;
    for (int i = 0; i < sent.count(); ++i) {
        QCOMPARE(sent.at(i).at(0).toString(), QStringLiteral("devA"));
        QCOMPARE(sent.at(i).at(1).toString(), expectedOps.at(i));
        payloads << sent.at(i).at(2).toJsonObject();
        QCOMPARE(payloads.last().value(QStringLiteral("requestId")).toString(), ids.at(i));
    }
    QCOMPARE(payloads[0].value(QStringLiteral("newName")).toString(), QStringLiteral(" new name.ts"));
    QCOMPARE(payloads[0].value(QStringLiteral("relativePath")).toString(), QStringLiteral("dir/a.ts"));
    QCOMPARE(payloads[1].value(QStringLiteral("relativePath")).toString(), QString());
    QCOMPARE(payloads[1].value(QStringLiteral("name")).toString(), QStringLiteral("folder"));
    const QJsonArray deleted = payloads[3].value(QStringLiteral("items")).toArray();
    QCOMPARE(deleted.size(), 2);
    QCOMPARE(deleted.at(1).toObject().value(QStringLiteral("shareId")).toString(), QStringLiteral("s2"));
    const QJsonArray copied = payloads[4].value(QStringLiteral("items")).toArray();
    QCOMPARE(copied.size(), 2);
    QCOMPARE(copied.at(1).toObject(),
             (QJsonObject{{QStringLiteral("sourceShareId"), QStringLiteral("s2")},
                          {QStringLiteral("sourceRelativePath"), QStringLiteral("b.ts")},
                          {QStringLiteral("destinationShareId"), QStringLiteral("s3")},
                          {QStringLiteral("destinationRelativePath"), QStringLiteral("out")}}));
    QCOMPARE(payloads[4].value(QStringLiteral("conflictPolicy")).toString(), QStringLiteral("autoRename"));
    QCOMPARE(payloads[5].value(QStringLiteral("conflictPolicy")).toString(), QStringLiteral("overwrite"));
    QCOMPARE(payloads[6].value(QStringLiteral("sourceShareId")).toString(), QStringLiteral("s1"));
    QCOMPARE(payloads[6].value(QStringLiteral("sourceFolders")).toArray(),
             (QJsonArray{QStringLiteral("dir/a.ts"), QStringLiteral("c")}));
    QCOMPARE(payloads[6].value(QStringLiteral("move")), QJsonValue(false));
    QCOMPARE(payloads[6].value(QStringLiteral("ruleSets")).toArray(), ruleSets);
    QCOMPARE(payloads[6].value(QStringLiteral("dictionaries")).toArray(), dictionaries);
    QCOMPARE(payloads[6].value(QStringLiteral("conflictPolicy")).toString(), QStringLiteral("skip"));
    QCOMPARE(payloads[7].value(QStringLiteral("shareId")).toString(), QStringLiteral("s1"));
    QCOMPARE(payloads[7].value(QStringLiteral("items")).toArray().size(), 2);

    // Without a LAN connection every request is answered, none dropped.
    QTRY_COMPARE(spy.count(), 8);
    QStringList answered;
    while (!spy.isEmpty()) {
        const Finished result = takeFinished(spy);
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode, QStringLiteral("disconnected"));
        QCOMPARE(result.message, kDisconnectedText);
        QCOMPARE(result.deviceId, QStringLiteral("devA"));
        answered << result.requestId;
    }
    QCOMPARE(answered, ids);
}

void TestFileEndpointOps::lanAnswersReachEveryListener()
{
    QStringList firstSeen;
    QStringList secondSeen;
    QString message;
    const QString wanted1 = QStringLiteral("11111111-1111-1111-1111-111111111111");
    const QString wanted2 = QStringLiteral("22222222-2222-2222-2222-222222222222");
    QObject context;
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, &context,
            [&](const QString &id, bool, const QString &, const QString &text) {
                if (id == wanted1) {
                    firstSeen << id;
                    message = text;
                }
                if (id == wanted2)
                    secondSeen << id;
            });
    LanFsOpResult answer;
    answer.requestId = wanted1;
    answer.op = QStringLiteral("delete");
    answer.errorCode = QStringLiteral("not_empty");
    answer.deviceId = QStringLiteral("devA");
    emit LanTransferManager::instance()->fsOpFinished(answer);
    answer.requestId = wanted2;
    answer.ok = true;
    answer.errorCode.clear();
    emit LanTransferManager::instance()->fsOpFinished(answer);

    QCOMPARE(firstSeen, QStringList{wanted1});
    QCOMPARE(secondSeen, QStringList{wanted2});
    QCOMPARE(message, QStringLiteral("フォルダが空ではないため削除しませんでした。"));
}

// A removal with expectations sends each item's size and time in the batch
// form; an item without one (or a plain removal) sends neither.
void TestFileEndpointOps::removalsCarryTheirExpectations()
{
    FileEndpointOps *ops = FileEndpointOps::instance();
    QSignalSpy sent(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    const FileEndpointId a = lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("dir/a.ts"));
    const FileEndpointId b = lan(QStringLiteral("devA"), QStringLiteral("s1"), QStringLiteral("b.ts"));
    FileEndpointExpectation expected;
    expected.size = 4096;
    expected.modifiedMs = 1700000000123;
    ops->removeItems({a, b}, {expected});
    ops->removeItems({a});
    QCOMPARE(sent.count(), 2);
    const QJsonArray withExpectations = sent.at(0).at(2).toJsonObject().value(QStringLiteral("items")).toArray();
    QCOMPARE(withExpectations.size(), 2);
    const QJsonObject first = withExpectations.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("relativePath")).toString(), QStringLiteral("dir/a.ts"));
    QCOMPARE(first.value(QStringLiteral("expectedSize")).toVariant().toLongLong(), qint64(4096));
    QCOMPARE(first.value(QStringLiteral("expectedModifiedTime")).toVariant().toLongLong(), qint64(1700000000123));
    QVERIFY(!withExpectations.at(1).toObject().contains(QStringLiteral("expectedSize")));
    QVERIFY(!withExpectations.at(1).toObject().contains(QStringLiteral("expectedModifiedTime")));
    const QJsonObject plain = sent.at(1).at(2).toJsonObject().value(QStringLiteral("items")).toArray().at(0).toObject();
    QVERIFY(!plain.contains(QStringLiteral("expectedSize")));
    QVERIFY(!plain.contains(QStringLiteral("expectedModifiedTime")));
}

void TestFileEndpointOps::progressIsPassedOn()
{
    QSignalSpy spy(FileEndpointOps::instance(), &FileEndpointOps::progress);
    TransferProgressState state;
    state.requestId = QStringLiteral("job");
    state.completedFiles = 3;
    emit LanTransferManager::instance()->remoteOpProgress(state);
    QCOMPARE(spy.count(), 1);
    const auto passed = spy.at(0).at(0).value<TransferProgressState>();
    QCOMPARE(passed.requestId, QStringLiteral("job"));
    QCOMPARE(passed.completedFiles, 3);
}

PELMORA_TEST_MAIN(TestFileEndpointOps)
#include "tst_fileendpointops.moc"
