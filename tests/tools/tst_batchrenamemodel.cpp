#include "TestSupport.h"

#include "app/JsonTranslator.h"
#include "lan/service/LanTransferManager.h"
#include "platform/NativePath.h"
#include "tools/BatchRenameModel.h"
#include "transfer/engine/TransferCommon.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder removed by bytes: QTemporaryDir cannot remove names
// that are not valid UTF-8.
class TempFolder
{
public:
    TempFolder() { m_dir.setAutoRemove(false); }
    ~TempFolder() { TransferCommon::deletePath(m_dir.path()); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Shift_JIS "テスト": a name that is not valid UTF-8.
const QByteArray kSjisName = QByteArrayLiteral("\x83\x65\x83\x58\x83\x67.ts");

QString sjisName()
{
    return NativePath::decode(kSjisName);
}

bool createFile(const QString &path, const QByteArray &content = QByteArray())
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

QByteArray fileContent(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(NativePath::encode(path).constData(), &st) == 0 ? st.st_ino : 0;
}

bool present(const QString &path)
{
    return inodeOf(path) != 0;
}

QStringList namesIn(const QString &folder)
{
    QList<TransferCommon::ListedEntry> listed;
    TransferCommon::listFolder(folder, true, &listed);
    QStringList names;
    for (const auto &entry : listed)
        names.append(entry.name);
    names.sort();
    return names;
}

// "f:name" a file (its content is its name), "d:name" a folder, "l:name" a
// link to nowhere.
bool createEntry(const QString &folder, const QString &entry)
{
    const QString name = entry.mid(2);
    const QString path = folder + QLatin1Char('/') + name;
    switch (entry.at(0).unicode()) {
    case 'f':
        return createFile(path, NativePath::encode(name));
    case 'd':
        return ::mkdir(NativePath::encode(path).constData(), 0755) == 0;
    case 'l':
        return ::symlink("nowhere", NativePath::encode(path).constData()) == 0;
    default:
        return false;
    }
}

QString japanese(int characters)
{
    return QString(characters, QChar(0x9332)); // 録: three bytes in UTF-8
}

BatchRenameRule insertRule(BatchRenameRule::Type type, const QString &text, const QString &matchText = QString())
{
    BatchRenameRule rule;
    rule.type = type;
    rule.text = matchText;
    InsertPart part;
    part.text = text;
    rule.parts = {part};
    return rule;
}

QString lanPath(const QString &device, const QString &share, const QString &path)
{
    return QStringLiteral("lan:%1:%2:%3").arg(device, share, path);
}

} // namespace

class TestBatchRenameModel : public QObject
{
    Q_OBJECT

private slots:
    void loadingKeepsOneRowPerItem();
    void localNamesSplitAtTheLastDot();
    void pathsLoadInCleanForm_data();
    void pathsLoadInCleanForm();
    void linksLoadAsWhatTheyPointTo();
    void lanItemsSplitAsTheirShareShowsThem();
    void listHoldsOneKind_data();
    void listHoldsOneKind();
    void rolesOfTheSourceTable();
    void noRulesLeaveEveryRowUnchanged();
    void statusesOverARealFolder_data();
    void statusesOverARealFolder();
    void foldingFileSystemComparesIgnoringCase();
    void searchFindsMatchesWithoutOverlap_data();
    void searchFindsMatchesWithoutOverlap();
    void searchScopeLimitsMatches();
    void manualNamesAndExtensionDisplay();
    void rulesReplaceTypedNames();
    void emptyBaseNameOfFileAndFolder();
    void messagesInEnglish();
    void spacesAroundANameAreNoError();
    void localRunRenamesPendingRows();
    void renamedRowCanBeRenamedAgain();
    void failedRenameDoesNotStopTheRun();
    void targetThatAppearsAfterThePreviewIsNeverReplaced();
    void snapshotsRestoreExactly();
    void restoreAnnouncesResetOnlyWhenRowCountChanges();
    void lanRunSendsOneRequest();
    void lanRunWithoutPendingRowSendsNothing();
    void lanRefusalInsideTheCallIsReported();
};

void TestBatchRenameModel::loadingKeepsOneRowPerItem()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(QStringLiteral("a.txt"))));
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(QStringLiteral("sub"))).constData(), 0755) == 0);
    BatchRenameModel model;
    QSignalSpy updated(&model, &BatchRenameModel::previewUpdated);
    const QString a = dir.filePath(QStringLiteral("a.txt"));
    model.setFiles({a, a, dir.path() + QStringLiteral("/sub/../a.txt"), dir.filePath(QStringLiteral("missing")),
                    QString(), QStringLiteral("/"), dir.filePath(QStringLiteral("sub"))});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.entries().at(0).sourcePath, a);
    QCOMPARE(model.entries().at(0).folder, dir.path());
    QVERIFY(!model.entries().at(0).isDir);
    QVERIFY(model.entries().at(1).isDir);
    QCOMPARE(updated.count(), 1);

    // Adding again adds nothing but still recomputes.
    model.addFiles({a});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(updated.count(), 2);

    // A relative path is taken against the working folder.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    BatchRenameEntry entry;
    const bool built = BatchRenameModel::buildEntry(QStringLiteral("a.txt"), entry);
    QDir::setCurrent(before);
    QVERIFY(built);
    QCOMPARE(entry.sourcePath, a);

    model.clearFiles();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(updated.count(), 3);
}

void TestBatchRenameModel::localNamesSplitAtTheLastDot()
{
    TempFolder dir;
    for (const char *name : {"a.tar.gz", ".profile", "noext", "folder.d"}) {
        if (QByteArray(name) == "folder.d")
            QVERIFY(::mkdir(NativePath::encode(dir.filePath(QString::fromLatin1(name))).constData(), 0755) == 0);
        else
            QVERIFY(createFile(dir.filePath(QString::fromLatin1(name))));
    }
    QVERIFY(createFile(dir.filePath(sjisName())));
    BatchRenameModel model;
    model.setFiles({dir.filePath(QStringLiteral("a.tar.gz")), dir.filePath(QStringLiteral(".profile")),
                    dir.filePath(QStringLiteral("noext")), dir.filePath(QStringLiteral("folder.d")),
                    dir.filePath(sjisName())});
    QCOMPARE(model.rowCount(), 5);
    const auto &e = model.entries();
    QCOMPARE(e.at(0).baseName, QStringLiteral("a.tar"));
    QCOMPARE(e.at(0).extension, QStringLiteral("gz"));
    QCOMPARE(e.at(1).baseName, QString());
    QCOMPARE(e.at(1).extension, QStringLiteral("profile"));
    QCOMPARE(e.at(2).baseName, QStringLiteral("noext"));
    QCOMPARE(e.at(2).extension, QString());
    QCOMPARE(e.at(3).baseName, QStringLiteral("folder.d"));
    QCOMPARE(e.at(3).extension, QString());
    // The name that is not UTF-8 is held by its exact bytes.
    QCOMPARE(NativePath::encode(e.at(4).currentName), kSjisName);
    QCOMPARE(e.at(4).extension, QStringLiteral("ts"));
    for (const BatchRenameEntry &entry : e) {
        QCOMPARE(entry.status, qint32(BatchRenameModel::Unchanged));
        QCOMPARE(entry.newName, entry.currentName);
    }
}

void TestBatchRenameModel::pathsLoadInCleanForm_data()
{
    QTest::addColumn<QString>("path"); // "@" is the test folder
    QTest::addColumn<QString>("expected");

    QTest::newRow("clean") << "@/sub/a.txt" << "@/sub/a.txt";
    QTest::newRow("double slash") << "@//sub//a.txt" << "@/sub/a.txt";
    QTest::newRow("dot") << "@/./sub/./a.txt" << "@/sub/a.txt";
    QTest::newRow("dot dot") << "@/sub/x/../a.txt" << "@/sub/a.txt";
    QTest::newRow("trailing slash on a folder") << "@/sub/" << "@/sub";
    QTest::newRow("trailing dot") << "@/sub/." << "@/sub";
    QTest::newRow("name starting with dots") << "@/sub/..a" << "@/sub/..a";
    QTest::newRow("missing") << "@/sub/none" << "";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("NUL inside") << QStringLiteral("@/sub/a.txt") + QChar(0) + u"x"_qs << "";
}

void TestBatchRenameModel::pathsLoadInCleanForm()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    TempFolder dir;
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"sub"_qs)).constData(), 0755) == 0);
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"sub/x"_qs)).constData(), 0755) == 0);
    QVERIFY(createFile(dir.filePath(u"sub/a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"sub/..a"_qs)));
    path.replace(QLatin1Char('@'), dir.path());
    expected.replace(QLatin1Char('@'), dir.path());

    BatchRenameEntry entry;
    QCOMPARE(BatchRenameModel::buildEntry(path, entry), !expected.isEmpty());
    BatchRenameModel model;
    model.setFiles({path});
    QCOMPARE(model.rowCount(), expected.isEmpty() ? 0 : 1);
    if (expected.isEmpty())
        return;
    QCOMPARE(entry.sourcePath, expected);
    QCOMPARE(model.entries().at(0).sourcePath, expected);
    QCOMPARE(model.entries().at(0).folder + QLatin1Char('/') + model.entries().at(0).currentName, expected);
}

void TestBatchRenameModel::linksLoadAsWhatTheyPointTo()
{
    TempFolder dir;
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"real.d"_qs)).constData(), 0755) == 0);
    QVERIFY(::symlink("real.d", NativePath::encode(dir.filePath(u"link.d"_qs)).constData()) == 0);
    QVERIFY(::symlink("nowhere.x", NativePath::encode(dir.filePath(u"dangling.x"_qs)).constData()) == 0);
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"link.d"_qs), dir.filePath(u"dangling.x"_qs)});
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.entries().at(0).isDir);
    QCOMPARE(model.entries().at(0).baseName, u"link.d"_qs);
    QVERIFY(!model.entries().at(1).isDir);
    QCOMPARE(model.entries().at(1).extension, u"x"_qs);

    // The links themselves are renamed; what they point to stays.
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"new_"_qs));
    QCOMPARE(model.performRename().renamedCount, 2);
    QVERIFY(TransferCommon::isLink(dir.filePath(u"new_link.d"_qs)));
    QVERIFY(TransferCommon::isLink(dir.filePath(u"new_dangling.x"_qs)));
    QVERIFY(TransferCommon::isRealDirectory(dir.filePath(u"real.d"_qs)));
}

void TestBatchRenameModel::lanItemsSplitAsTheirShareShowsThem()
{
    BatchRenameEntry entry;
    QVERIFY(BatchRenameModel::buildEntry(lanPath(u"dev"_qs, u"share"_qs, u"tv/.profile"_qs), entry));
    QCOMPARE(entry.folder, QStringLiteral("tv"));
    QCOMPARE(entry.currentName, QStringLiteral(".profile"));
    QCOMPARE(entry.baseName, QStringLiteral(".profile"));
    QCOMPARE(entry.extension, QString());
    QVERIFY(!entry.isDir);

    BatchRenameEntry top;
    QVERIFY(BatchRenameModel::buildEntry(lanPath(u"dev"_qs, u"share"_qs, u"番組.ts"_qs), top));
    QCOMPARE(top.folder, QString());
    QCOMPARE(top.baseName, QStringLiteral("番組"));
    QCOMPARE(top.extension, QStringLiteral("ts"));

    BatchRenameEntry bad;
    QVERIFY(!BatchRenameModel::buildEntry(QStringLiteral("lan:dev:share:"), bad));
    QVERIFY(!BatchRenameModel::buildEntry(QStringLiteral("lan:dev"), bad));
    QVERIFY(!BatchRenameModel::buildEntry(QStringLiteral("lan: :share:a.ts"), bad));
}

void TestBatchRenameModel::listHoldsOneKind_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("loadedNames");

    // "@" stands for the test folder.
    QTest::newRow("local first, LAN item dropped")
        << QStringList{u"@/a.txt"_qs, lanPath(u"dev"_qs, u"s"_qs, u"x.ts"_qs), u"@/b.txt"_qs}
        << QStringList{u"a.txt"_qs, u"b.txt"_qs};
    QTest::newRow("LAN first, local item dropped")
        << QStringList{lanPath(u"dev"_qs, u"s"_qs, u"x.ts"_qs), u"@/a.txt"_qs, lanPath(u"dev"_qs, u"s"_qs, u"y.ts"_qs)}
        << QStringList{u"x.ts"_qs, u"y.ts"_qs};
    QTest::newRow("other share dropped")
        << QStringList{lanPath(u"dev"_qs, u"s"_qs, u"x.ts"_qs), lanPath(u"dev"_qs, u"t"_qs, u"y.ts"_qs)}
        << QStringList{u"x.ts"_qs};
    QTest::newRow("other device dropped")
        << QStringList{lanPath(u"dev"_qs, u"s"_qs, u"x.ts"_qs), lanPath(u"dev2"_qs, u"s"_qs, u"y.ts"_qs)}
        << QStringList{u"x.ts"_qs};
    QTest::newRow("unloadable first item does not fix the kind")
        << QStringList{u"@/missing.txt"_qs, lanPath(u"dev"_qs, u"s"_qs, u"x.ts"_qs), u"@/a.txt"_qs}
        << QStringList{u"x.ts"_qs};
}

void TestBatchRenameModel::listHoldsOneKind()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, loadedNames);
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"b.txt"_qs)));
    for (QString &path : paths)
        path.replace(QLatin1Char('@'), dir.path());

    BatchRenameModel model;
    model.setFiles(paths);
    QStringList names;
    for (const BatchRenameEntry &entry : model.entries())
        names.append(entry.currentName);
    QCOMPARE(names, loadedNames);

    // A later addition is held to the kind of the first row as well.
    model.addFiles(paths);
    QCOMPARE(model.rowCount(), loadedNames.size());
}

void TestBatchRenameModel::rolesOfTheSourceTable()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"banana.mp4"_qs)));
    QVERIFY(createFile(dir.filePath(sjisName())));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"banana.mp4"_qs), dir.filePath(sjisName())});
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"X"_qs));
    model.setSearch(u"a"_qs, true, {});

    const QModelIndex first = model.index(0, 0);
    QCOMPARE(model.data(first, Qt::DisplayRole).toString(), u"banana.mp4"_qs);
    QCOMPARE(model.data(first, Qt::ToolTipRole).toString(), dir.filePath(u"banana.mp4"_qs));
    QCOMPARE(model.data(first, 257).toList(), (QVariantList{2, 1, 4, 1, 6, 1}));
    QCOMPARE(model.data(first, 258).toInt(), 1);
    QCOMPARE(model.data(first, 259).toString(), u"Xbanana"_qs);
    // A name that is not UTF-8 is shown with U+FFFD, one for each byte.
    const QString shown = model.data(model.index(1, 0), Qt::DisplayRole).toString();
    QCOMPARE(shown.size(), sjisName().size());
    QVERIFY(shown.contains(QChar::ReplacementCharacter));

    QVERIFY(!model.data(model.index(5, 0), Qt::DisplayRole).isValid());
    QVERIFY(!model.data(QModelIndex(), 258).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DisplayRole).isValid());
    QCOMPARE(model.rowCount(first), 0);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.columnCount(first), 0);
}

void TestBatchRenameModel::noRulesLeaveEveryRowUnchanged()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"b.txt"_qs)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs)});
    for (const BatchRenameEntry &entry : model.entries()) {
        QCOMPARE(entry.status, qint32(BatchRenameModel::Unchanged));
        QVERIFY(entry.message.isEmpty());
    }
    QCOMPARE(model.previewNames(), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
}

void TestBatchRenameModel::statusesOverARealFolder_data()
{
    QTest::addColumn<QStringList>("entries");  // what the folder holds
    QTest::addColumn<QStringList>("loaded");   // rows, in order
    QTest::addColumn<QStringList>("newNames"); // typed new names, one per row
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("messages"); // "", "empty", "chars", "long", "dup", "exists"

    // 84 three-byte characters and "xyz" make 255 bytes; one more byte is 256.
    const QString name255 = japanese(84) + u"xyz"_qs;
    const QString name256 = japanese(84) + u"xyzw"_qs;
    const QString sjis = sjisName();

    QTest::newRow("plain rename") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                                  << QStringList{u"b.txt"_qs} << QList<int>{1} << QStringList{u""_qs};
    QTest::newRow("unchanged") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                               << QStringList{u"a.txt"_qs} << QList<int>{0} << QStringList{u""_qs};
    QTest::newRow("hidden entry") << QStringList{u"f:a.txt"_qs, u"f:.b.txt"_qs} << QStringList{u"a.txt"_qs}
                                  << QStringList{u".b.txt"_qs} << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("sub-folder") << QStringList{u"f:a.txt"_qs, u"d:sub"_qs} << QStringList{u"a.txt"_qs}
                                << QStringList{u"sub"_qs} << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("dangling link") << QStringList{u"f:a.txt"_qs, u"l:lnk"_qs} << QStringList{u"a.txt"_qs}
                                   << QStringList{u"lnk"_qs} << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("file not loaded") << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs} << QStringList{u"a.txt"_qs}
                                     << QStringList{u"b.txt"_qs} << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("case-only rename") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                                      << QStringList{u"A.txt"_qs} << QList<int>{1} << QStringList{u""_qs};
    QTest::newRow("case-only onto another file")
        << QStringList{u"f:a.txt"_qs, u"f:A.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{u"A.txt"_qs}
        << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("chain") << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs} << QStringList{u"a.txt"_qs, u"b.txt"_qs}
                           << QStringList{u"b.txt"_qs, u"c.txt"_qs} << QList<int>{2, 1}
                           << QStringList{u"exists"_qs, u""_qs};
    QTest::newRow("swap") << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs} << QStringList{u"a.txt"_qs, u"b.txt"_qs}
                          << QStringList{u"b.txt"_qs, u"a.txt"_qs} << QList<int>{2, 2}
                          << QStringList{u"exists"_qs, u"exists"_qs};
    QTest::newRow("cycle of three")
        << QStringList{u"f:a"_qs, u"f:b"_qs, u"f:c"_qs} << QStringList{u"a"_qs, u"b"_qs, u"c"_qs}
        << QStringList{u"b"_qs, u"c"_qs, u"a"_qs} << QList<int>{2, 2, 2}
        << QStringList{u"exists"_qs, u"exists"_qs, u"exists"_qs};
    QTest::newRow("dot dot") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{u".."_qs}
                             << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("dot") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{u"."_qs}
                         << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("dots inside a name are fine") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                                                 << QStringList{u"...txt"_qs} << QList<int>{1} << QStringList{u""_qs};
    QTest::newRow("255 bytes") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{name255}
                               << QList<int>{1} << QStringList{u""_qs};
    QTest::newRow("256 bytes") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{name256}
                               << QList<int>{2} << QStringList{u"long"_qs};
    QTest::newRow("non-UTF-8 name renamed to text")
        << QStringList{u"f:"_qs + sjis} << QStringList{sjis} << QStringList{u"テスト.ts"_qs} << QList<int>{1}
        << QStringList{u""_qs};
    QTest::newRow("name kept as bytes")
        << QStringList{u"f:"_qs + sjis} << QStringList{sjis} << QStringList{u"済_"_qs + sjis} << QList<int>{1}
        << QStringList{u""_qs};
    QTest::newRow("non-UTF-8 target exists")
        << QStringList{u"f:a.ts"_qs, u"f:"_qs + sjis} << QStringList{u"a.ts"_qs} << QStringList{sjis}
        << QList<int>{2} << QStringList{u"exists"_qs};
    QTest::newRow("duplicates") << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs}
                                << QStringList{u"a.txt"_qs, u"b.txt"_qs} << QStringList{u"x.txt"_qs, u"x.txt"_qs}
                                << QList<int>{3, 3} << QStringList{u"dup"_qs, u"dup"_qs};
    QTest::newRow("duplicate of an unchanged row")
        << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs} << QStringList{u"a.txt"_qs, u"b.txt"_qs}
        << QStringList{u"b.txt"_qs, u"b.txt"_qs} << QList<int>{3, 3} << QStringList{u"dup"_qs, u"dup"_qs};
    QTest::newRow("names differing in case on a case-sensitive folder")
        << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs} << QStringList{u"a.txt"_qs, u"b.txt"_qs}
        << QStringList{u"x.txt"_qs, u"X.txt"_qs} << QList<int>{1, 1} << QStringList{u""_qs, u""_qs};
    QTest::newRow("blank name") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                                << QStringList{u" \u3000 "_qs} << QList<int>{2} << QStringList{u"empty"_qs};
    QTest::newRow("colon") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{u"a:b.txt"_qs}
                           << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("slash") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
                           << QStringList{u"../a.txt"_qs} << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("tab") << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs} << QStringList{u"a\tb.txt"_qs}
                         << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("half a surrogate pair")
        << QStringList{u"f:a.txt"_qs} << QStringList{u"a.txt"_qs}
        << QStringList{QString(QChar(0xD83D)) + u"a.txt"_qs} << QList<int>{2} << QStringList{u"chars"_qs};
    QTest::newRow("error row beside renamed rows")
        << QStringList{u"f:a.txt"_qs, u"f:b.txt"_qs, u"f:c.txt"_qs, u"d:keep"_qs}
        << QStringList{u"a.txt"_qs, u"b.txt"_qs, u"c.txt"_qs} << QStringList{u"keep"_qs, u"b2.txt"_qs, u"c?.txt"_qs}
        << QList<int>{2, 1, 2} << QStringList{u"exists"_qs, u""_qs, u"chars"_qs};
}

void TestBatchRenameModel::statusesOverARealFolder()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, newNames);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, messages);

    TempFolder dir;
    QVERIFY(dir.isValid());
    for (const QString &entry : entries)
        QVERIFY2(createEntry(dir.path(), entry), qPrintable(entry));
    QHash<QString, ino_t> inodes;
    const QStringList before = namesIn(dir.path());
    for (const QString &name : before)
        inodes.insert(name, inodeOf(dir.filePath(name)));

    BatchRenameModel model;
    QStringList paths;
    for (const QString &name : loaded)
        paths.append(dir.path() + QLatin1Char('/') + name);
    model.setFiles(paths);
    QCOMPARE(model.rowCount(), loaded.size());
    model.applyManualNames(newNames);

    const QHash<QString, QString> texts{{u""_qs, QString()},
                                        {u"empty"_qs, u"名前が空です"_qs},
                                        {u"chars"_qs, u"使用できない文字"_qs},
                                        {u"long"_qs, u"名前が長すぎます (255バイトを超えています)"_qs},
                                        {u"dup"_qs, u"同フォルダ内で重複"_qs},
                                        {u"exists"_qs, u"既存ファイルと衝突"_qs}};
    for (int i = 0; i < loaded.size(); ++i) {
        const BatchRenameEntry &entry = model.entries().at(i);
        QCOMPARE(entry.newName, newNames.at(i).trimmed().isEmpty() ? newNames.at(i).trimmed() : newNames.at(i));
        QVERIFY2(entry.status == statuses.at(i), qPrintable(QStringLiteral("row %1 status %2").arg(i).arg(entry.status)));
        QCOMPARE(entry.message, texts.value(messages.at(i)));
    }

    // Every pending row renames; no other row does, and nothing else moves.
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QVERIFY(outcome.failedNames.isEmpty());
    QCOMPARE(outcome.renamedCount, qint32(statuses.count(1)));
    QStringList expected = before;
    for (int i = 0; i < loaded.size(); ++i) {
        const QString oldPath = dir.path() + QLatin1Char('/') + loaded.at(i);
        const QString newPath = dir.path() + QLatin1Char('/') + newNames.at(i);
        if (statuses.at(i) == 1) {
            QVERIFY2(!present(oldPath) || oldPath == newPath, qPrintable(loaded.at(i)));
            QCOMPARE(inodeOf(newPath), inodes.value(loaded.at(i)));
            expected.removeOne(loaded.at(i));
            expected.append(newNames.at(i));
        } else {
            QCOMPARE(inodeOf(oldPath), inodes.value(loaded.at(i)));
        }
    }
    expected.sort();
    QCOMPARE(namesIn(dir.path()), expected);
    // Every other entry keeps its inode.
    for (auto it = inodes.cbegin(); it != inodes.cend(); ++it) {
        if (!loaded.contains(it.key()))
            QCOMPARE(inodeOf(dir.filePath(it.key())), it.value());
    }
}

void TestBatchRenameModel::foldingFileSystemComparesIgnoringCase()
{
    TempFolder dir;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        QVERIFY(createFile(dir.filePath(QString::fromLatin1(name)), name));
    // The folder stands on a FAT mount as far as the model can tell.
    MountTable::Mount root{u"0:1"_qs, u"/"_qs, u"ext4"_qs, u"/dev/sda1"_qs};
    MountTable::Mount stick{u"8:17"_qs, dir.path(), u"vfat"_qs, u"/dev/sdb1"_qs};
    BatchRenameModel model;
    model.setMountTableForTesting({root, stick});
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs), dir.filePath(u"c.txt"_qs),
                    dir.filePath(u"d.txt"_qs)});
    model.applyManualNames({u"A.TXT"_qs, u"D.TXT"_qs, u"x.txt"_qs, u"X.TXT"_qs});
    const auto &e = model.entries();
    QCOMPARE(e.at(0).status, qint32(BatchRenameModel::Pending)); // only the case changes
    QCOMPARE(e.at(1).status, qint32(BatchRenameModel::Error));   // d.txt is there
    QCOMPARE(e.at(1).message, u"既存ファイルと衝突"_qs);
    QCOMPARE(e.at(2).status, qint32(BatchRenameModel::Duplicate));
    QCOMPARE(e.at(3).status, qint32(BatchRenameModel::Duplicate));

    const ino_t inode = inodeOf(dir.filePath(u"a.txt"_qs));
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(outcome.renamedCount, 1);
    QCOMPARE(inodeOf(dir.filePath(u"A.TXT"_qs)), inode);
    QCOMPARE(namesIn(dir.path()), (QStringList{u"A.TXT"_qs, u"b.txt"_qs, u"c.txt"_qs, u"d.txt"_qs}));

    // A case-only rename goes through a temporary name; when its second step
    // is refused (here the disk does tell the names apart and "B.TXT" came
    // since the preview) the item goes back to its old name.
    model.setFiles({dir.filePath(u"b.txt"_qs)});
    model.applyManualNames({u"B.TXT"_qs});
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QVERIFY(createFile(dir.filePath(u"B.TXT"_qs), "newcomer"));
    const BatchRenameModel::RenameOutcome refused = model.performRename();
    QCOMPARE(refused.renamedCount, 0);
    QCOMPARE(refused.failureMessages, QStringList{u"既存ファイルと衝突"_qs});
    QCOMPARE(fileContent(dir.filePath(u"b.txt"_qs)), QByteArray("b.txt"));
    QCOMPARE(fileContent(dir.filePath(u"B.TXT"_qs)), QByteArray("newcomer"));
    QCOMPARE(namesIn(dir.path()), (QStringList{u"A.TXT"_qs, u"B.TXT"_qs, u"b.txt"_qs, u"c.txt"_qs, u"d.txt"_qs}));
}

void TestBatchRenameModel::searchFindsMatchesWithoutOverlap_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("flat");

    QTest::newRow("banana") << "banana" << "a" << QList<int>{1, 1, 3, 1, 5, 1};
    QTest::newRow("aaaa") << "aaaa" << "aa" << QList<int>{0, 2, 2, 2};
    QTest::newRow("case-sensitive") << "Banana" << "b" << QList<int>{};
    QTest::newRow("Japanese") << "第01話 第02話" << "話" << QList<int>{3, 1, 8, 1};
    QTest::newRow("empty search") << "banana" << "" << QList<int>{};
}

void TestBatchRenameModel::searchFindsMatchesWithoutOverlap()
{
    QFETCH(QString, name);
    QFETCH(QString, search);
    QFETCH(QList<int>, flat);
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(name)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(name)});
    model.setSearch(search, true, {});
    QList<int> found;
    for (const auto &range : model.entries().at(0).matchRanges)
        found << range.first << range.second;
    QCOMPARE(found, flat);
    QCOMPARE(model.searchText(), search);
}

void TestBatchRenameModel::searchScopeLimitsMatches()
{
    TempFolder dir;
    QStringList paths;
    for (const char *name : {"a1", "a2", "a3"}) {
        QVERIFY(createFile(dir.filePath(QString::fromLatin1(name))));
        paths.append(dir.filePath(QString::fromLatin1(name)));
    }
    BatchRenameModel model;
    model.setFiles(paths);
    model.setSearch(u"a"_qs, false, {1});
    QVERIFY(model.entries().at(0).matchRanges.isEmpty());
    QCOMPARE(model.entries().at(1).matchRanges.size(), 1);
    QVERIFY(model.entries().at(2).matchRanges.isEmpty());
    QVERIFY(!model.isRowInSearchScope(0));
    QVERIFY(model.isRowInSearchScope(1));
    model.setSearch(u"a"_qs, false, {});
    QVERIFY(!model.isRowInSearchScope(1));

    // Sequence numbers count from the first row of the whole list.
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAtEnd;
    InsertPart number;
    number.kind = 1;
    rule.parts = {number};
    model.addRule(rule);
    QCOMPARE(model.previewNames(), (QStringList{u"a11"_qs, u"a22"_qs, u"a33"_qs}));
}

void TestBatchRenameModel::manualNamesAndExtensionDisplay()
{
    TempFolder dir;
    QStringList paths;
    for (const char *name : {"old.MP4", "two.MP4", "three.MP4", "folder.d"}) {
        if (QByteArray(name) == "folder.d")
            QVERIFY(::mkdir(NativePath::encode(dir.filePath(QString::fromLatin1(name))).constData(), 0755) == 0);
        else
            QVERIFY(createFile(dir.filePath(QString::fromLatin1(name))));
        paths.append(dir.filePath(QString::fromLatin1(name)));
    }
    BatchRenameModel model;
    model.setFiles(paths);
    QSignalSpy updated(&model, &BatchRenameModel::previewUpdated);
    model.setEditPanelShowExtension(false);
    QCOMPARE(updated.count(), 1);
    model.setEditPanelShowExtension(false);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(model.editPanelLines(), (QStringList{u"old"_qs, u"two"_qs, u"three"_qs, u"folder.d"_qs}));

    model.applyManualNames({u" new "_qs, u"new.mp4"_qs, u""_qs, u"renamed.d"_qs, u"surplus"_qs});
    QVERIFY(model.manualNamesApplied());
    QCOMPARE(model.previewNames(),
             (QStringList{u"new.MP4"_qs, u"new.mp4"_qs, u""_qs, u"renamed.d"_qs}));
    QCOMPARE(model.entries().at(2).status, qint32(BatchRenameModel::Error));
    QCOMPARE(model.entries().at(2).message, u"名前が空です"_qs);
    // new.MP4 and new.mp4 differ on a case-sensitive folder.
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.entries().at(1).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.data(model.index(1, 0), 259).toString(), u"new"_qs);

    // Fewer lines than rows: the other rows keep their names.
    model.applyManualNames({u"first"_qs});
    QCOMPARE(model.previewNames().at(0), u"first.MP4"_qs);
    QCOMPARE(model.previewNames().at(1), u"new.mp4"_qs);

    // With the extension shown, the line is the whole name.
    model.setEditPanelShowExtension(true);
    model.applyManualNames({u"plain"_qs});
    QCOMPARE(model.previewNames().at(0), u"plain"_qs);
    QCOMPARE(model.fullNameFromEditText(model.entries().at(0), u" x "_qs), u"x"_qs);
}

void TestBatchRenameModel::rulesReplaceTypedNames()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"b.txt"_qs)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs)});
    model.applyManualNames({u"typed.txt"_qs});
    model.addFiles({}); // leaves manual mode
    QVERIFY(model.manualNamesApplied());
    model.addRule(insertRule(BatchRenameRule::InsertAtEnd, u"_x"_qs));
    QVERIFY(!model.manualNamesApplied());
    QCOMPARE(model.previewNames(), (QStringList{u"a_x.txt"_qs, u"b_x.txt"_qs}));
    model.applyManualNames({u"typed.txt"_qs});
    model.clearRules();
    QVERIFY(!model.manualNamesApplied());
    QCOMPARE(model.previewNames(), (QStringList{u"a.txt"_qs, u"b.txt"_qs}));
    QVERIFY(model.rules().isEmpty());
}

void TestBatchRenameModel::emptyBaseNameOfFileAndFolder()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"abc.txt"_qs)));
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"abc"_qs)).constData(), 0755) == 0);
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"abc.txt"_qs), dir.filePath(u"abc"_qs)});
    BatchRenameRule rule;
    rule.type = BatchRenameRule::DeleteFromStart;
    rule.count = 10;
    model.addRule(rule);
    QCOMPARE(model.entries().at(0).newName, u".txt"_qs);
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.entries().at(1).newName, QString());
    QCOMPARE(model.entries().at(1).status, qint32(BatchRenameModel::Error));
    QCOMPARE(model.entries().at(1).message, u"名前が空です"_qs);
}

void TestBatchRenameModel::messagesInEnglish()
{
    TempFolder dir;
    QStringList paths;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "g.txt", "h.txt", "f.txt"}) {
        QVERIFY(createFile(dir.filePath(QString::fromLatin1(name))));
        paths.append(dir.filePath(QString::fromLatin1(name)));
    }
    paths.removeLast(); // f.txt stays unloaded
    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(u"en"_qs));
    QCoreApplication::installTranslator(&translator);
    BatchRenameModel model;
    model.setFiles(paths);
    model.applyManualNames({u""_qs, u"x:y"_qs, japanese(90), u"f.txt"_qs, u"z.txt"_qs, u"dup.txt"_qs, u"dup.txt"_qs});
    QStringList messages;
    for (const BatchRenameEntry &entry : model.entries())
        messages.append(entry.message);
    QVERIFY(QFile::remove(dir.filePath(u"e.txt"_qs)));
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(messages, (QStringList{u"The name is empty"_qs, u"Invalid characters"_qs,
                                    u"The name is too long (over 255 bytes)"_qs, u"Conflicts with an existing file"_qs,
                                    QString(), u"Duplicate in the same folder"_qs, u"Duplicate in the same folder"_qs}));
    QCOMPARE(outcome.logLines, QStringList{u"NG : e.txt  →  z.txt"_qs});
    QCOMPARE(outcome.failureMessages.size(), 1);
    QVERIFY(outcome.failureMessages.first().startsWith(u"Cannot rename: "_qs));
}

void TestBatchRenameModel::spacesAroundANameAreNoError()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs)});
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"\u3000 "_qs));
    QCOMPARE(model.entries().at(0).newName, u"\u3000 a.txt"_qs);
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.performRename().renamedCount, 1);
    QVERIFY(present(dir.filePath(u"\u3000 a.txt"_qs)));
}

void TestBatchRenameModel::localRunRenamesPendingRows()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs), "A"));
    QVERIFY(createFile(dir.filePath(u"c.txt"_qs), "C"));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"c.txt"_qs)});
    model.applyManualNames({u"b.txt"_qs, u"c.txt"_qs});
    model.setSearch(u"b"_qs, false, {0});
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));

    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(outcome.renamedCount, 1);
    QCOMPARE(outcome.renamedPaths,
             (QList<QPair<QString, QString>>{{dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs)}}));
    QCOMPARE(outcome.logLines, (QStringList{u"OK : a.txt  →  b.txt"_qs}));
    QVERIFY(outcome.failedNames.isEmpty());
    QVERIFY(!outcome.lanRequestSent);
    QCOMPARE(fileContent(dir.filePath(u"b.txt"_qs)), QByteArray("A"));
    QVERIFY(!present(dir.filePath(u"a.txt"_qs)));

    QCOMPARE(model.entries().at(0).sourcePath, dir.filePath(u"b.txt"_qs));
    QCOMPARE(model.entries().at(0).currentName, u"b.txt"_qs);
    QCOMPARE(model.entries().at(0).baseName, u"b"_qs);
    for (const BatchRenameEntry &entry : model.entries())
        QCOMPARE(entry.status, qint32(BatchRenameModel::Unchanged));
    QVERIFY(model.rules().isEmpty());
    QVERIFY(model.searchText().isEmpty());
    QVERIFY(!model.manualNamesApplied());
    QVERIFY(!model.searchAllRows()); // the scope is kept
}

void TestBatchRenameModel::renamedRowCanBeRenamedAgain()
{
    TempFolder dir;
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"season.1"_qs)).constData(), 0755) == 0);
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"season.1"_qs)});
    model.addRule(insertRule(BatchRenameRule::InsertAtEnd, u"_done"_qs));
    QCOMPARE(model.previewNames(), QStringList{u"season.1_done"_qs});
    QCOMPARE(model.performRename().renamedCount, 1);
    QCOMPARE(model.entries().at(0).baseName, u"season.1_done"_qs);
    QVERIFY(model.entries().at(0).isDir);
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"old_"_qs));
    QCOMPARE(model.performRename().renamedCount, 1);
    QVERIFY(present(dir.filePath(u"old_season.1_done"_qs)));
}

void TestBatchRenameModel::failedRenameDoesNotStopTheRun()
{
    TempFolder dir;
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        QVERIFY(createFile(dir.filePath(QString::fromLatin1(name))));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs), dir.filePath(u"c.txt"_qs)});
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"x"_qs));
    QVERIFY(QFile::remove(dir.filePath(u"b.txt"_qs)));
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(outcome.renamedCount, 2);
    QCOMPARE(outcome.failedNames, QStringList{u"b.txt"_qs});
    QCOMPARE(outcome.failureMessages.size(), 1);
    QVERIFY(outcome.failureMessages.first().startsWith(u"名前を変更できません: "_qs));
    QCOMPARE(outcome.logLines, (QStringList{u"OK : a.txt  →  xa.txt"_qs, u"NG : b.txt  →  xb.txt"_qs,
                                            u"OK : c.txt  →  xc.txt"_qs}));
    QCOMPARE(model.entries().at(1).currentName, u"b.txt"_qs);
    QCOMPARE(model.entries().at(1).status, qint32(BatchRenameModel::Unchanged));
}

void TestBatchRenameModel::targetThatAppearsAfterThePreviewIsNeverReplaced()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"rec.ts"_qs), "recording"));
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"dir"_qs)).constData(), 0755) == 0);
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"rec.ts"_qs), dir.filePath(u"dir"_qs)});
    model.applyManualNames({u"new.ts"_qs, u"newdir"_qs});
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.entries().at(1).status, qint32(BatchRenameModel::Pending));

    // Another program creates both targets after the preview; the folder one
    // empty, which rename(2) alone would happily replace.
    QVERIFY(createFile(dir.filePath(u"new.ts"_qs), "someone else"));
    QVERIFY(::mkdir(NativePath::encode(dir.filePath(u"newdir"_qs)).constData(), 0755) == 0);
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(outcome.renamedCount, 0);
    QCOMPARE(outcome.failedNames, (QStringList{u"rec.ts"_qs, u"dir"_qs}));
    QCOMPARE(outcome.failureMessages, (QStringList{u"既存ファイルと衝突"_qs, u"既存ファイルと衝突"_qs}));
    QCOMPARE(fileContent(dir.filePath(u"rec.ts"_qs)), QByteArray("recording"));
    QCOMPARE(fileContent(dir.filePath(u"new.ts"_qs)), QByteArray("someone else"));
    QVERIFY(TransferCommon::isRealDirectory(dir.filePath(u"dir"_qs)));
}

void TestBatchRenameModel::snapshotsRestoreExactly()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"b.txt"_qs)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs), dir.filePath(u"b.txt"_qs)});
    model.addRule(insertRule(BatchRenameRule::InsertAtStart, u"x"_qs));
    model.applyManualNames({u"b.txt"_qs});
    model.setSearch(u"b"_qs, false, {0});
    QVERIFY(!model.entries().at(0).message.isEmpty());

    const BatchRenameModel::Snapshot snapshot = model.captureSnapshot();
    QCOMPARE(snapshot.entries.size(), 2);
    for (const BatchRenameEntry &entry : snapshot.entries) {
        QVERIFY(entry.matchRanges.isEmpty());
        QVERIFY(entry.message.isEmpty());
    }
    QCOMPARE(snapshot.rules, model.rules());
    QCOMPARE(snapshot.searchText, u"b"_qs);
    QVERIFY(!snapshot.searchAllRows);
    QVERIFY(snapshot.manualNamesApplied);

    const QList<BatchRenameEntry> shown = model.entries();
    model.clearRules();
    model.setSearch(QString(), true, {});
    model.addFiles({});
    QVERIFY(model.captureSnapshot() != snapshot);

    model.restoreSnapshot(snapshot);
    QCOMPARE(model.captureSnapshot(), snapshot);
    // The scope rows are not part of a snapshot: no row is in scope now.
    QVERIFY(model.searchScopeRows().isEmpty());
    for (const BatchRenameEntry &entry : model.entries())
        QVERIFY(entry.matchRanges.isEmpty());
    for (int i = 0; i < shown.size(); ++i) {
        QCOMPARE(model.entries().at(i).newName, shown.at(i).newName);
        QCOMPARE(model.entries().at(i).status, shown.at(i).status);
        QCOMPARE(model.entries().at(i).message, shown.at(i).message);
    }
}

void TestBatchRenameModel::restoreAnnouncesResetOnlyWhenRowCountChanges()
{
    TempFolder dir;
    QVERIFY(createFile(dir.filePath(u"a.txt"_qs)));
    QVERIFY(createFile(dir.filePath(u"b.txt"_qs)));
    BatchRenameModel model;
    model.setFiles({dir.filePath(u"a.txt"_qs)});
    const BatchRenameModel::Snapshot one = model.captureSnapshot();
    model.addFiles({dir.filePath(u"b.txt"_qs)});
    const BatchRenameModel::Snapshot two = model.captureSnapshot();

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.restoreSnapshot(two);
    QCOMPARE(reset.count(), 0);
    QVERIFY(changed.count() >= 1);
    model.restoreSnapshot(one);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 1);
}

void TestBatchRenameModel::lanRunSendsOneRequest()
{
    BatchRenameModel model;
    model.setFiles({lanPath(u"dev"_qs, u"tv"_qs, u"drama/ep1.ts"_qs), lanPath(u"dev"_qs, u"tv"_qs, u"drama/ep2.ts"_qs),
                    lanPath(u"dev"_qs, u"tv"_qs, u"drama/ep3.ts"_qs), lanPath(u"dev"_qs, u"tv"_qs, u"drama/x.ts"_qs)});
    QCOMPARE(model.rowCount(), 4);
    BatchRenameRule rule;
    rule.type = BatchRenameRule::InsertAfterMatch;
    rule.text = u"ep"_qs;
    rule.parts = {InsertPart{0, u"0"_qs, {}}};
    model.addRule(rule);
    model.setSearch(u"ep"_qs, true, {});
    QCOMPARE(model.entries().at(3).status, qint32(BatchRenameModel::Unchanged));

    QSignalSpy requested(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    QSignalSpy finished(&model, &BatchRenameModel::lanRenameFinished);
    const BatchRenameModel::Snapshot before = model.captureSnapshot();
    const BatchRenameModel::RenameOutcome outcome = model.performRename();

    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toString(), u"dev"_qs);
    QCOMPARE(requested.at(0).at(1).toString(), u"batchRename"_qs);
    const QJsonObject payload = requested.at(0).at(2).toJsonObject();
    QCOMPARE(payload.value(u"shareId"_qs).toString(), u"tv"_qs);
    QCOMPARE(payload.value(u"requestId"_qs).toString(), outcome.lanRequestId);
    const QJsonArray items = payload.value(u"items"_qs).toArray();
    QCOMPARE(items.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(items.at(i).toObject().value(u"relativePath"_qs).toString(), QStringLiteral("drama/ep%1.ts").arg(i + 1));
        QCOMPARE(items.at(i).toObject().value(u"newName"_qs).toString(), QStringLiteral("ep0%1.ts").arg(i + 1));
    }
    QVERIFY(outcome.lanRequestSent);
    QCOMPARE(outcome.renamedCount, 3);
    QCOMPARE(outcome.logLines.size(), 3);
    QCOMPARE(outcome.logLines.at(0), u"予定 : ep1.ts  →  ep01.ts"_qs);
    QVERIFY(outcome.failedNames.isEmpty());
    QVERIFY(outcome.renamedPaths.isEmpty());
    // The model waits for the peer: nothing changes.
    QCOMPARE(model.captureSnapshot(), before);
    QCOMPARE(model.rules().size(), 1);

    // The stand-in has no peer and answers "disconnected"; it reaches the caller.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), outcome.lanRequestId);
    QCOMPARE(finished.at(0).at(1).toBool(), false);
    QCOMPARE(finished.at(0).at(2).toString(), u"disconnected"_qs);
    QVERIFY(!finished.at(0).at(3).toString().isEmpty());
}

void TestBatchRenameModel::lanRunWithoutPendingRowSendsNothing()
{
    BatchRenameModel model;
    model.setFiles({lanPath(u"dev"_qs, u"tv"_qs, u"a.ts"_qs)});
    QSignalSpy requested(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(requested.count(), 0);
    QVERIFY(!outcome.lanRequestSent);
    QCOMPARE(outcome.renamedCount, 0);
    QVERIFY(outcome.logLines.isEmpty());
}

void TestBatchRenameModel::lanRefusalInsideTheCallIsReported()
{
    // A restored state can hold rows of two shares, which one request cannot
    // carry: the call refuses at once, and the outcome says so.
    BatchRenameModel::Snapshot snapshot;
    for (const QString &share : {u"tv"_qs, u"movies"_qs}) {
        BatchRenameEntry entry;
        QVERIFY(BatchRenameModel::buildEntry(lanPath(u"dev"_qs, share, share + u".ts"_qs), entry));
        snapshot.entries.append(entry);
    }
    snapshot.rules = {insertRule(BatchRenameRule::InsertAtStart, u"x"_qs)};
    BatchRenameModel model;
    model.restoreSnapshot(snapshot);
    QCOMPARE(model.entries().at(0).status, qint32(BatchRenameModel::Pending));
    QCOMPARE(model.entries().at(1).status, qint32(BatchRenameModel::Pending));

    QSignalSpy requested(LanTransferManager::instance(), &LanTransferManager::fsOpRequested);
    QSignalSpy finished(&model, &BatchRenameModel::lanRenameFinished);
    const BatchRenameModel::RenameOutcome outcome = model.performRename();
    QCOMPARE(requested.count(), 0);
    QVERIFY(!outcome.lanRequestSent);
    QCOMPARE(outcome.renamedCount, 0);
    QCOMPARE(outcome.lanErrorCode, u"operation_failed"_qs);
    QVERIFY(!outcome.lanErrorMessage.isEmpty());
    QCOMPARE(outcome.failedNames, (QStringList{u"tv.ts"_qs, u"movies.ts"_qs}));
    QCOMPARE(outcome.failureMessages, (QStringList{outcome.lanErrorMessage, outcome.lanErrorMessage}));
    QCOMPARE(outcome.logLines.first(), u"NG : tv.ts  →  xtv.ts"_qs);
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
}

PELMORA_TEST_MAIN(TestBatchRenameModel)
#include "tst_batchrenamemodel.moc"
