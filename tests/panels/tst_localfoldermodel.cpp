#include "TestSupport.h"

#include "panels/FolderListing.h"
#include "panels/LocalFolderModel.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a file under its raw bytes name.
bool touchRaw(const QByteArray &path, const QByteArray &contents = QByteArray())
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = contents.isEmpty() || ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    ::close(fd);
    return written;
}

// QTemporaryDir cannot remove names that are not UTF-8; this works on the bytes.
void removeTree(const QString &path)
{
    ::nftw(
        NativePath::encode(path).constData(),
        [](const char *entry, const struct stat *, int, FTW *) { return ::remove(entry); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

QStringList utf8List(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

bool setModified(const QString &path, const QDateTime &when)
{
    const qint64 ms = when.toMSecsSinceEpoch();
    const timespec times[2] = {{ms / 1000, (ms % 1000) * 1000000}, {ms / 1000, (ms % 1000) * 1000000}};
    return ::utimensat(AT_FDCWD, NativePath::encode(path).constData(), times, 0) == 0;
}

QStringList namesOf(const LocalFolderModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data(LocalFolderModel::FileNameRole).toString();
    return names;
}

// Shows `path` and waits for its rows, their sizes and times.
bool listed(LocalFolderModel &model, const QString &path)
{
    QSignalSpy details(&model, &LocalFolderModel::detailsLoaded);
    model.setRootPath(path);
    return details.wait(10000) || !details.isEmpty();
}

} // namespace

// The folder model of the file panel, on real folders.
class TestLocalFolderModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void passesTheModelTester();
    void listsWhatTheFolderHolds();
    void hiddenNamesFollowTheSetting();
    void namesThatAreNotUtf8KeepTheirBytes();
    void naturalNameOrder_data();
    void naturalNameOrder();
    void sortingByColumns_data();
    void sortingByColumns();
    void refreshChangesOnlyWhatDiffers();
    void changesOutsideAppearByThemselves();
    void missingFolderListsNothing();
    void tenThousandEntries();

private:
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestLocalFolderModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestLocalFolderModel::cleanup()
{
    removeTree(m_dir->path());
    m_dir.reset();
}

void TestLocalFolderModel::passesTheModelTester()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("other/deeper"))));
    for (int i = 0; i < 30; ++i)
        QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("file %1.ts").arg(i)), QByteArray(i, 'x')));
    QVERIFY(touchRaw(NativePath::encode(m_dir->path()) + "/caf\xe9.ts"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral(".hidden")), "h"));

    LocalFolderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(listed(model, m_dir->path()));
    QCOMPARE(model.rowCount(), 33);
    for (int column = 0; column < LocalFolderModel::ColumnCount; ++column) {
        model.sort(column, Qt::AscendingOrder);
        model.sort(column, Qt::DescendingOrder);
    }
    model.sort(0, Qt::AscendingOrder);

    // Rows come and go through a refresh, and through the hidden filter.
    QVERIFY(QFile::remove(path(QStringLiteral("file 3.ts"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("file 3b.ts")), "n"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("file 7.ts")), "grown to a new size"));
    QSignalSpy loaded(&model, &LocalFolderModel::directoryLoaded);
    model.refresh();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(model.rowCount(), 33);
    model.setShowHidden(true);
    QTRY_COMPARE(model.rowCount(), 34);
    model.setShowHidden(false);
    QTRY_COMPARE(model.rowCount(), 33);

    // Another folder, a missing one, none.
    QVERIFY(listed(model, path(QStringLiteral("other"))));
    QCOMPARE(namesOf(model), QStringList{QStringLiteral("deeper")});
    QVERIFY(listed(model, path(QStringLiteral("missing"))));
    QCOMPARE(model.rowCount(), 0);
    model.setRootPath(QString());
    QCOMPARE(model.rowCount(), 0);
}

void TestLocalFolderModel::listsWhatTheFolderHolds()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("録画"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("movie.ts")), QByteArray(1536, 'm')));
    QVERIFY(QFile::link(path(QStringLiteral("録画")), path(QStringLiteral("to-folder"))));
    QVERIFY(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling"))));

    LocalFolderModel model;
    QSignalSpy rootChanged(&model, &LocalFolderModel::rootPathChanged);
    QSignalSpy loaded(&model, &LocalFolderModel::directoryLoaded);
    QVERIFY(listed(model, m_dir->path() + QStringLiteral("/")));
    QCOMPARE(rootChanged.size(), 1);
    QCOMPARE(rootChanged.at(0).at(0).toString(), m_dir->path());
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.at(0).at(0).toString(), m_dir->path());
    QCOMPARE(model.rootPath(), m_dir->path());
    // Folders (a link to one included) first, then files in name order.
    QCOMPARE(namesOf(model), (QStringList{QStringLiteral("to-folder"), QStringLiteral("録画"),
                                          QStringLiteral("dangling"), QStringLiteral("movie.ts")}));

    const QModelIndex movie = model.index(path(QStringLiteral("movie.ts")));
    QVERIFY(movie.isValid());
    QCOMPARE(model.filePath(movie), path(QStringLiteral("movie.ts")));
    QCOMPARE(model.fileName(movie), QStringLiteral("movie.ts"));
    QVERIFY(!model.isDir(movie));
    QCOMPARE(model.size(movie), 1536);
    QVERIFY(model.lastModified(movie).isValid());
    QVERIFY(!movie.siblingAtColumn(LocalFolderModel::SizeColumn).data().toString().isEmpty());
    QVERIFY(!movie.siblingAtColumn(LocalFolderModel::ModifiedColumn).data().toString().isEmpty());
    QVERIFY(model.flags(movie) & Qt::ItemIsDragEnabled);
    QVERIFY(!(model.flags(movie) & Qt::ItemIsDropEnabled));

    const QModelIndex link = model.index(path(QStringLiteral("to-folder")));
    QVERIFY(model.isDir(link));
    QVERIFY(model.entry(link)->symlink);
    QVERIFY(model.flags(link) & Qt::ItemIsDropEnabled);
    QVERIFY(model.index(path(QStringLiteral("dangling"))).isValid());
    QVERIFY(!model.isDir(model.index(path(QStringLiteral("dangling")))));
    QVERIFY(model.flags(QModelIndex()) & Qt::ItemIsDropEnabled);

    // Paths outside the shown folder have no row.
    QVERIFY(!model.index(path(QStringLiteral("録画/movie.ts"))).isValid());
    QVERIFY(!model.index(QStringLiteral("/movie.ts")).isValid());
    QVERIFY(!model.hasChildren(movie));
    QCOMPARE(model.rowCount(movie), 0);

    // Drag data: the rows as file URLs, each once.
    std::unique_ptr<QMimeData> mime(model.mimeData({movie, movie.siblingAtColumn(1), link}));
    QCOMPARE(mime->urls().size(), 2);
    QCOMPARE(NativeFileUrl::toPath(mime->urls().at(0)), path(QStringLiteral("movie.ts")));
    QVERIFY(model.supportedDragActions() & Qt::MoveAction);
}

void TestLocalFolderModel::hiddenNamesFollowTheSetting()
{
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral(".config")), "c"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("shown.ts")), "s"));
    LocalFolderModel model;
    QVERIFY(listed(model, m_dir->path()));
    QCOMPARE(namesOf(model), QStringList{QStringLiteral("shown.ts")});
    model.setShowHidden(true);
    QTRY_COMPARE(namesOf(model), (QStringList{QStringLiteral(".config"), QStringLiteral("shown.ts")}));
    QVERIFY(model.entry(model.index(0, 0))->hidden);
}

void TestLocalFolderModel::namesThatAreNotUtf8KeepTheirBytes()
{
    const QByteArray raw = NativePath::encode(m_dir->path()) + "/\x98\x5e\x89\xe6 caf\xe9.ts";
    QVERIFY(touchRaw(raw, "recording"));
    LocalFolderModel model;
    QVERIFY(listed(model, m_dir->path()));
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex row = model.index(0, 0);
    // Shown with replacement characters, kept as the exact bytes.
    const QString shown = row.data().toString();
    QVERIFY2(shown.contains(QChar(0xFFFD)), qPrintable(shown));
    QVERIFY(shown.endsWith(QStringLiteral(" caf\uFFFD.ts")));
    QCOMPARE(model.fileName(row), shown);
    const QString exact = model.filePath(row);
    QCOMPARE(NativePath::encode(exact), raw);
    QCOMPARE(row.data(LocalFolderModel::FilePathRole).toString(), exact);
    const NativeStat stat = NativeStat::query(exact, NativeStat::Size);
    QVERIFY(stat.ok);
    QCOMPARE(stat.size, 9);
    QCOMPARE(model.size(row), 9);
    QCOMPARE(model.index(exact), row);
    // Another program gets the bytes percent-encoded.
    std::unique_ptr<QMimeData> mime(model.mimeData({row}));
    QCOMPARE(NativeFileUrl::toPath(mime->urls().value(0)), exact);
    QVERIFY(mime->urls().value(0).toEncoded().contains("%E9.ts"));
}

void TestLocalFolderModel::naturalNameOrder_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numbers by value") << utf8List({"録画 10.ts", "録画 2.ts", "録画 1.ts"})
                                      << utf8List({"録画 1.ts", "録画 2.ts", "録画 10.ts"});
    QTest::newRow("case folded") << utf8List({"b.ts", "A.ts", "a.ts", "B.ts"})
                                 << utf8List({"A.ts", "a.ts", "B.ts", "b.ts"});
    QTest::newRow("leading zeros") << utf8List({"ep010", "ep9", "ep0010", "ep10"})
                                   << utf8List({"ep9", "ep0010", "ep010", "ep10"});
    QTest::newRow("digits before letters") << utf8List({"x-a", "x-1", "x-"}) << utf8List({"x-", "x-1", "x-a"});
    QTest::newRow("long numbers") << utf8List({"n99999999999999999999", "n100000000000000000000", "n5"})
                                  << utf8List({"n5", "n99999999999999999999", "n100000000000000000000"});
}

void TestLocalFolderModel::naturalNameOrder()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QList<FolderEntry> entries;
    for (const QString &name : names) {
        FolderEntry entry;
        entry.name = name;
        entries << entry;
    }
    FolderListing::sort(entries, FolderListing::ByName, Qt::AscendingOrder);
    QStringList sorted;
    for (const FolderEntry &entry : entries)
        sorted << entry.name;
    QCOMPARE(sorted, expected);
    // The pairwise comparison agrees with the sort.
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY(FolderListing::lessThan(entries.at(i - 1), entries.at(i), FolderListing::ByName, Qt::AscendingOrder));
}

void TestLocalFolderModel::sortingByColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("name") << 0 << int(Qt::AscendingOrder)
                          << utf8List({"dir", "a.txt", "b.ts", "c.mkv"});
    QTest::newRow("name descending") << 0 << int(Qt::DescendingOrder)
                                     << utf8List({"c.mkv", "b.ts", "a.txt", "dir"});
    QTest::newRow("size") << 1 << int(Qt::AscendingOrder) << utf8List({"dir", "c.mkv", "a.txt", "b.ts"});
    QTest::newRow("type") << 2 << int(Qt::AscendingOrder) << utf8List({"dir", "c.mkv", "b.ts", "a.txt"});
    QTest::newRow("modified") << 3 << int(Qt::AscendingOrder) << utf8List({"b.ts", "dir", "a.txt", "c.mkv"});
}

void TestLocalFolderModel::sortingByColumns()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.txt")), QByteArray(20, 'a')));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("b.ts")), QByteArray(30, 'b')));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("c.mkv")), QByteArray(10, 'c')));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dir"))));
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const struct
    {
        const char *name;
        int minutes;
    } times[] = {{"b.ts", 0}, {"dir", 1}, {"a.txt", 2}, {"c.mkv", 3}};
    for (const auto &time : times)
        QVERIFY(setModified(path(QString::fromLatin1(time.name)), base.addSecs(60 * time.minutes)));

    // Sorted on arrival when the order is set before the folder is shown...
    LocalFolderModel model;
    model.sort(column, Qt::SortOrder(order));
    QVERIFY(listed(model, m_dir->path()));
    QCOMPARE(namesOf(model), expected);
    // ...and when it changes afterwards, keeping what points at a row.
    LocalFolderModel other;
    QVERIFY(listed(other, m_dir->path()));
    const QPersistentModelIndex a(other.index(path(QStringLiteral("a.txt"))));
    other.sort(column, Qt::SortOrder(order));
    QCOMPARE(namesOf(other), expected);
    QCOMPARE(a.data(LocalFolderModel::FileNameRole).toString(), QStringLiteral("a.txt"));
}

void TestLocalFolderModel::refreshChangesOnlyWhatDiffers()
{
    for (const char *name : {"b.ts", "c.ts", "d.ts"})
        QVERIFY(PelmoraTest::writeFile(path(QString::fromLatin1(name)), "x"));
    LocalFolderModel model;
    QVERIFY(listed(model, m_dir->path()));
    const QPersistentModelIndex d(model.index(path(QStringLiteral("d.ts"))));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QVERIFY(QFile::remove(path(QStringLiteral("c.ts"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("a.ts")), "x"));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("d.ts")), "longer now"));
    QSignalSpy loaded(&model, &LocalFolderModel::directoryLoaded);
    model.refresh();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(namesOf(model), (utf8List({"a.ts", "b.ts", "d.ts"})));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(changed.size(), 1);
    // The row of d.ts is still the one a view points at, with its new size.
    QVERIFY(d.isValid());
    QCOMPARE(d.row(), 2);
    QCOMPARE(model.size(d), 10);

    // A refresh that finds nothing new announces nothing.
    reset.clear();
    inserted.clear();
    removed.clear();
    changed.clear();
    model.refresh();
    QVERIFY(loaded.wait(10000));
    QCOMPARE(reset.size() + inserted.size() + removed.size() + changed.size(), 0);
}

void TestLocalFolderModel::changesOutsideAppearByThemselves()
{
    LocalFolderModel model;
    QVERIFY(listed(model, m_dir->path()));
    QCOMPARE(model.rowCount(), 0);
    for (int i = 0; i < 5; ++i)
        QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("new %1.ts").arg(i)), "n"));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 5, 5000);
    QVERIFY(QFile::remove(path(QStringLiteral("new 0.ts"))));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4, 5000);
}

void TestLocalFolderModel::missingFolderListsNothing()
{
    LocalFolderModel model;
    QSignalSpy loaded(&model, &LocalFolderModel::directoryLoaded);
    model.setRootPath(path(QStringLiteral("not/there")));
    QVERIFY(loaded.wait(10000));
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.filePath(model.index(0, 0)), QString());
    // A shown folder that disappears empties the model.
    QVERIFY(QDir().mkpath(path(QStringLiteral("going"))));
    QVERIFY(PelmoraTest::writeFile(path(QStringLiteral("going/a.ts")), "a"));
    QVERIFY(listed(model, path(QStringLiteral("going"))));
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(QDir(path(QStringLiteral("going"))).removeRecursively());
    model.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 0, 5000);
}

void TestLocalFolderModel::tenThousandEntries()
{
    constexpr int Count = 10000;
    const QByteArray base = NativePath::encode(m_dir->path());
    for (int i = 0; i < Count; ++i)
        QVERIFY(touchRaw(base + "/recording " + QByteArray::number(i) + ".ts"));
    QVERIFY(touchRaw(base + "/\xff odd.ts"));
    LocalFolderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(listed(model, m_dir->path()));
    // Rows arrive in slices, in order: on a busy machine the last slices may
    // still be on their way when the first details are in.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), Count + 1, 10000);
    QVERIFY(inserted.size() >= 1);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("recording 0.ts"));
    QCOMPARE(model.index(Count - 1, 0).data().toString(), QStringLiteral("recording 9999.ts"));
    QCOMPARE(model.index(Count, 0).data().toString(), QStringLiteral("\uFFFD odd.ts"));
    QVERIFY(model.index(path(QStringLiteral("recording 5000.ts"))).isValid());
    for (int row = 0; row < model.rowCount(); row += 997)
        QVERIFY(model.entry(model.index(row, 0))->factsKnown);
}

PELMORA_TEST_MAIN(TestLocalFolderModel)
#include "tst_localfoldermodel.moc"
