#include "TestSupport.h"

#include "panels/FilePanelFileOperations.h"
#include "panels/RenameDialog.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/FileClipboard.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Stands in for a file panel: counts calls of its refresh slot.
class RefreshCounter : public QObject
{
    Q_OBJECT
public:
    int refreshes = 0;
public slots:
    void refresh() { ++refreshes; }
};

void putForeignClipboard(const QList<QUrl> &urls, const QString &plainText = QString(),
                         const QByteArray &operation = QByteArray())
{
    auto *mime = new QMimeData;
    if (!urls.isEmpty())
        mime->setUrls(urls);
    if (!plainText.isEmpty())
        mime->setText(plainText);
    if (!operation.isNull())
        mime->setData(FileClipboard::operationMimeType(), operation);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

QString existsText()
{
    return QStringLiteral("同じ名前のファイルまたはフォルダーが既に存在します。");
}
// A folder holding old.ts that a stand-in mount table names a FUSE share,
// whose calls hang from the start until letGo() (or the end of the test):
// the guard has given up on a call there.
class HangingShare
{
public:
    explicit HangingShare(const QString &pattern)
        : m_dir(pattern)
        , m_share(m_dir.path() + u"/nas"_qs)
    {
        const QString table = m_dir.path() + u"/mountinfo"_qs;
        if (!m_dir.isValid() || !QDir().mkpath(m_share) || !PelmoraTest::writeFile(m_share + u"/old.ts"_qs, "x")
            || !PelmoraTest::writeFile(table, "1 0 0:1 / / rw - ext4 root rw\n36 1 0:51 / " + NativePath::encode(m_share)
                                                  + " rw - fuse.bindfs bindfs rw\n"))
            return;
        ShareCallGuard::setMountInfoPathForTesting(table);
        const std::shared_future<void> open = m_gate.get_future().share();
        m_hangs = ShareCallGuard::post(m_share, [open] { open.wait(); }) && !ShareCallGuard::run(m_share, [] {}, 50);
    }
    ~HangingShare()
    {
        letGo();
        ShareCallGuard::setMountInfoPathForTesting(QString());
    }
    HangingShare(const HangingShare &) = delete;
    HangingShare &operator=(const HangingShare &) = delete;

    bool hangs() const { return m_hangs; }
    QString path() const { return m_share; }
    void letGo()
    {
        if (!m_letGo) {
            m_letGo = true;
            m_gate.set_value();
        }
    }

private:
    PelmoraTest::SandboxFolder m_dir;
    QString m_share;
    std::promise<void> m_gate;
    bool m_letGo = false;
    bool m_hangs = false;
};

} // namespace

class TestFilePanelFileOperations : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void copyAndCutPublishTheThreeFormats_data();
    void copyAndCutPublishTheThreeFormats();
    void foreignClipboardGivesCleanLocalPaths();
    void foreignClipboardWithoutUrls();
    void clearedStateFallsBackToTheSystemClipboard();
    void lanPayloadOfTheFileClipboardClearsTheState();
    void completeCutTransferRefreshesTheSourcePanel();
    void completeCutTransferAfterThePanelClosed();

    void createFolder_data();
    void createFolder();
    void createFile_data();
    void createFile();
    void createFileNeverTruncatesAnEntryThatAppeared();
    void createInAFolderThatIsNotUtf8();
    void rename_data();
    void rename();
    void shareThatDoesNotAnswerFailsAtOnce();
    void dialogOnShareThatDoesNotAnswer_data();
    void dialogOnShareThatDoesNotAnswer();
};

void TestFilePanelFileOperations::init()
{
    FilePanelFileOperations::clearClipboardState();
    FileClipboard::adopt(FileClipboardPayload());
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void TestFilePanelFileOperations::copyAndCutPublishTheThreeFormats_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("copy") << QStringLiteral("copy");
    QTest::newRow("cut") << QStringLiteral("cut");
}

void TestFilePanelFileOperations::copyAndCutPublishTheThreeFormats()
{
    QFETCH(QString, operation);
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("録画/a.ts")), "12345"));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("録画/b.ts")), "1"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("録画/sub"))));
    // Passed as the panel gave them: no cleaning, no de-duplication.
    const QStringList paths{dir.filePath(QStringLiteral("録画/a.ts")), dir.filePath(QStringLiteral("録画/sub")),
                            dir.filePath(QStringLiteral("録画/b.ts"))};
    RefreshCounter panel;
    FilePanelFileOperations::setClipboardData(paths, operation, &panel);

    QCOMPARE(FilePanelFileOperations::clipboardOperation(), operation);
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), paths);
    QVERIFY(FilePanelFileOperations::hasClipboardData());
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), &panel);

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    QVERIFY(mime);
    QCOMPARE(mime->urls(), (QList<QUrl>{QUrl::fromLocalFile(paths.at(0)), QUrl::fromLocalFile(paths.at(1)),
                                        QUrl::fromLocalFile(paths.at(2))}));
    QCOMPARE(mime->text(), paths.join(QLatin1Char('\n')));
    QCOMPARE(mime->data(FileClipboard::operationMimeType()), operation.toUtf8());

    const FileClipboardPayload payload = FileClipboard::current();
    QCOMPARE(payload.operation, operation);
    QCOMPARE(payload.source, FileEndpointId::local(dir.filePath(QStringLiteral("録画"))));
    QCOMPARE(payload.sourceDisplayName, QStringLiteral("録画"));
    QCOMPARE(payload.items.size(), 3);
    QCOMPARE(payload.items.at(0).endpoint, FileEndpointId::local(paths.at(0)));
    QCOMPARE(payload.items.at(0).displayName, QStringLiteral("a.ts"));
    QCOMPARE(payload.items.at(0).size, 5);
    QCOMPARE(payload.items.at(0).type, TransferItemType::File);
    QCOMPARE(payload.items.at(1).type, TransferItemType::Directory);
    QCOMPARE(payload.items.at(1).size, 0);
    QCOMPARE(payload.items.at(2).size, 1);
}

void TestFilePanelFileOperations::foreignClipboardGivesCleanLocalPaths()
{
    putForeignClipboard({QUrl::fromLocalFile(QStringLiteral("/data/TV/./a.ts")),
                         QUrl(QStringLiteral("https://example.org/x.ts")),
                         QUrl::fromLocalFile(QStringLiteral("/data/TV/sub/../b.ts")),
                         QUrl::fromLocalFile(QStringLiteral("/data/TV/a.ts")),
                         QUrl::fromLocalFile(QStringLiteral("/data/番組/"))},
                        QStringLiteral("ignored text"));
    QCOMPARE(FilePanelFileOperations::clipboardPaths(),
             (QStringList{QStringLiteral("/data/TV/a.ts"), QStringLiteral("/data/TV/b.ts"),
                          QStringLiteral("/data/番組")}));
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));
    QVERIFY(FilePanelFileOperations::hasClipboardData());
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);

    putForeignClipboard({QUrl::fromLocalFile(QStringLiteral("/data/a.ts"))}, QString(), QByteArray("cut"));
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("cut"));
}

void TestFilePanelFileOperations::foreignClipboardWithoutUrls()
{
    QGuiApplication::clipboard()->setText(QStringLiteral("/data/TV/a.ts"));
    QVERIFY(FilePanelFileOperations::clipboardPaths().isEmpty());
    QVERIFY(!FilePanelFileOperations::hasClipboardData());
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));

    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    QVERIFY(FilePanelFileOperations::clipboardPaths().isEmpty());
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QString());
}

void TestFilePanelFileOperations::clearedStateFallsBackToTheSystemClipboard()
{
    const QStringList paths{QStringLiteral("/data/a.ts"), QStringLiteral("/data/b.ts")};
    FilePanelFileOperations::setClipboardData(paths, QStringLiteral("cut"), nullptr);
    FilePanelFileOperations::clearClipboardState();
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), paths);
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("cut"));
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);
}

void TestFilePanelFileOperations::lanPayloadOfTheFileClipboardClearsTheState()
{
    RefreshCounter panel;
    FilePanelFileOperations::setClipboardData({QStringLiteral("/data/a.ts")}, QStringLiteral("cut"), &panel);

    // A local payload stored by the file clipboard leaves the panels' state alone.
    FileClipboardPayload local;
    local.operation = QStringLiteral("copy");
    local.items = {FileClipboardItem{FileEndpointId::local(QStringLiteral("/data/b.ts")), QStringLiteral("b.ts"),
                                     TransferItemType::File, 1}};
    FileClipboard::adopt(local);
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), &panel);

    FileClipboardPayload remote;
    remote.operation = QStringLiteral("copy");
    remote.items = {FileClipboardItem{FileEndpointId::lan(QStringLiteral("dev"), QStringLiteral("s"),
                                                          QStringLiteral("x.ts")),
                                      QStringLiteral("x.ts"), TransferItemType::File, 1}};
    FileClipboard::set(remote);
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);
    QVERIFY(FilePanelFileOperations::clipboardPaths().isEmpty());
    QCOMPARE(FilePanelFileOperations::clipboardOperation(), QStringLiteral("copy"));
    QCOMPARE(panel.refreshes, 0);
}

void TestFilePanelFileOperations::completeCutTransferRefreshesTheSourcePanel()
{
    RefreshCounter panel;
    FilePanelFileOperations::setClipboardData({QStringLiteral("/data/a.ts")}, QStringLiteral("cut"), &panel);
    FilePanelFileOperations::completeCutTransfer();
    QCOMPARE(panel.refreshes, 1);
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);
    // The state is gone; only the system clipboard still names the file.
    FilePanelFileOperations::completeCutTransfer();
    QCOMPARE(panel.refreshes, 1);
}

void TestFilePanelFileOperations::completeCutTransferAfterThePanelClosed()
{
    auto *panel = new RefreshCounter;
    FilePanelFileOperations::setClipboardData({QStringLiteral("/data/a.ts")}, QStringLiteral("cut"), panel);
    delete panel;
    FilePanelFileOperations::completeCutTransfer();
    QCOMPARE(FilePanelFileOperations::clipboardSourcePanel(), nullptr);
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), QStringList{QStringLiteral("/data/a.ts")});
}

void TestFilePanelFileOperations::createFolder_data()
{
    QTest::addColumn<QString>("folder"); // relative to the temporary folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("new folder") << QString() << QStringLiteral("新しいフォルダー") << true;
    QTest::newRow("nested existing folder") << QStringLiteral("existing") << QStringLiteral("x") << true;
    QTest::newRow("name exists") << QString() << QStringLiteral("existing") << false;
    QTest::newRow("folder missing") << QStringLiteral("missing") << QStringLiteral("x") << false;
    QTest::newRow("folder is a file") << QStringLiteral("file.txt") << QStringLiteral("x") << false;
    QTest::newRow("name with a slash") << QString() << QStringLiteral("a/b") << false;
    QTest::newRow("dot dot") << QString() << QStringLiteral("..") << false;
    QTest::newRow("empty name") << QString() << QString() << false;
    QTest::newRow("name longer than 255 bytes") << QString() << QString(86, QChar(0x3042)) << false;
}

void TestFilePanelFileOperations::createFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("existing")));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("file.txt")), "x"));
    const QString parent = folder.isEmpty() ? dir.path() : dir.filePath(folder);

    QString created = QStringLiteral("untouched");
    QString error = QStringLiteral("untouched");
    QCOMPARE(FilePanelFileOperations::createFolderAt(parent, name, &created, &error), ok);
    if (ok) {
        QCOMPARE(created, parent + QLatin1Char('/') + name);
        QVERIFY(QFileInfo(created).isDir());
        QCOMPARE(error, QStringLiteral("untouched"));
    } else {
        QCOMPARE(created, QStringLiteral("untouched"));
        QCOMPARE(error, QStringLiteral("フォルダーを作成できませんでした。"));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
    }
    // Null out-parameters are allowed.
    FilePanelFileOperations::createFolderAt(parent, QStringLiteral("again"), nullptr, nullptr);
}

void TestFilePanelFileOperations::createFile_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("new file") << QString() << QStringLiteral("新しいテキスト ドキュメント.txt") << true;
    QTest::newRow("name exists") << QString() << QStringLiteral("file.txt") << false;
    QTest::newRow("folder of that name exists") << QString() << QStringLiteral("existing") << false;
    QTest::newRow("folder missing") << QStringLiteral("missing") << QStringLiteral("x.txt") << false;
    QTest::newRow("name with a slash") << QString() << QStringLiteral("existing/x.txt") << false;
}

void TestFilePanelFileOperations::createFile()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("existing")));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("file.txt")), "keep me"));
    const QString parent = folder.isEmpty() ? dir.path() : dir.filePath(folder);

    QString created;
    QString error;
    QCOMPARE(FilePanelFileOperations::createFileAt(parent, name, &created, &error), ok);
    if (ok) {
        QCOMPARE(created, parent + QLatin1Char('/') + name);
        QCOMPARE(QFileInfo(created).size(), 0);
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(created.isEmpty());
        QCOMPARE(error, QStringLiteral("ファイルを作成できませんでした。"));
    }
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("file.txt"))), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("existing/x.txt"))));
}

void TestFilePanelFileOperations::createFileNeverTruncatesAnEntryThatAppeared()
{
    // The dialog found the name free; another program creates the file
    // before the panel does.
    QTemporaryDir dir;
    const QString name = QStringLiteral("memo.txt");
    QVERIFY(!QFileInfo::exists(dir.filePath(name)));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(name), "written by someone else"));
    QString error;
    QVERIFY(!FilePanelFileOperations::createFileAt(dir.path(), name, nullptr, &error));
    QCOMPARE(error, QStringLiteral("ファイルを作成できませんでした。"));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(name)), QByteArray("written by someone else"));

    // A link of that name to a file elsewhere is not followed either.
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("target.txt")), "target"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("target.txt")), dir.filePath(QStringLiteral("link.txt"))));
    QVERIFY(!FilePanelFileOperations::createFileAt(dir.path(), QStringLiteral("link.txt"), nullptr, &error));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("target.txt"))), QByteArray("target"));
}

void TestFilePanelFileOperations::createInAFolderThatIsNotUtf8()
{
    QTemporaryDir dir;
    const QByteArray raw = NativePath::encode(dir.path()) + "/\x98\x5e\x89\xe6"; // Shift_JIS
    QCOMPARE(::mkdir(raw.constData(), 0700), 0);
    const QString folder = NativePath::decode(raw);
    const auto cleanup = qScopeGuard([&] {
        ::unlink((raw + "/a.txt").constData());
        ::unlink((raw + "/b.txt").constData());
        ::rmdir((raw + "/sub").constData());
        ::rmdir(raw.constData());
    });

    QString created;
    QVERIFY(FilePanelFileOperations::createFileAt(folder, QStringLiteral("a.txt"), &created, nullptr));
    QCOMPARE(NativePath::encode(created), raw + "/a.txt");
    struct stat st;
    QCOMPARE(::stat((raw + "/a.txt").constData(), &st), 0);
    QVERIFY(FilePanelFileOperations::createFolderAt(folder, QStringLiteral("sub"), &created, nullptr));
    QCOMPARE(::stat((raw + "/sub").constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QVERIFY(FilePanelFileOperations::renamePath(folder + QStringLiteral("/a.txt"), QStringLiteral("b.txt"), nullptr));
    QCOMPARE(::stat((raw + "/b.txt").constData(), &st), 0);

    // A copy of that folder is a folder on the file clipboard, and its URL
    // carries the name's bytes, so a paste after the state is gone (or in
    // another program) finds the same folder.
    FilePanelFileOperations::setClipboardData({folder}, QStringLiteral("copy"), nullptr);
    QCOMPARE(FileClipboard::current().items.value(0).type, TransferItemType::Directory);
    FilePanelFileOperations::clearClipboardState();
    QCOMPARE(FilePanelFileOperations::clipboardPaths(), QStringList{folder});
    QVERIFY(QGuiApplication::clipboard()->mimeData()->urls().value(0).toEncoded().endsWith("/%98%5E%89%E6"));
}

void TestFilePanelFileOperations::rename_data()
{
    QTest::addColumn<QString>("source"); // relative to the temporary folder
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("error"); // empty: succeeds
    QTest::addColumn<QStringList>("afterwards"); // names in the folder afterwards
    const QStringList initial{QStringLiteral("A.txt"), QStringLiteral("a.txt"), QStringLiteral("dir"),
                              QStringLiteral("movie.ts")};
    QTest::newRow("file") << QStringLiteral("movie.ts") << QStringLiteral("film.ts") << QString()
                          << QStringList{QStringLiteral("A.txt"), QStringLiteral("a.txt"), QStringLiteral("dir"),
                                         QStringLiteral("film.ts")};
    QTest::newRow("folder") << QStringLiteral("dir") << QStringLiteral("フォルダ") << QString()
                            << QStringList{QStringLiteral("A.txt"), QStringLiteral("a.txt"),
                                           QStringLiteral("movie.ts"), QStringLiteral("フォルダ")};
    QTest::newRow("own name") << QStringLiteral("movie.ts") << QStringLiteral("movie.ts") << QString() << initial;
    QTest::newRow("other letter case, free") << QStringLiteral("movie.ts") << QStringLiteral("Movie.ts")
                                             << QString()
                                             << QStringList{QStringLiteral("A.txt"), QStringLiteral("Movie.ts"),
                                                            QStringLiteral("a.txt"), QStringLiteral("dir")};
    QTest::newRow("other letter case beside an existing entry")
        << QStringLiteral("a.txt") << QStringLiteral("A.txt") << existsText() << initial;
    QTest::newRow("onto a file") << QStringLiteral("movie.ts") << QStringLiteral("a.txt") << existsText()
                                 << initial;
    QTest::newRow("onto a folder") << QStringLiteral("movie.ts") << QStringLiteral("dir") << existsText() << initial;
    QTest::newRow("source missing") << QStringLiteral("gone.ts") << QStringLiteral("x.ts")
                                    << QStringLiteral("対象が見つかりません。") << initial;
    QTest::newRow("name with a slash") << QStringLiteral("movie.ts") << QStringLiteral("dir/movie.ts")
                                       << QStringLiteral("名前を変更できませんでした。") << initial;
    QTest::newRow("name longer than 255 bytes")
        << QStringLiteral("movie.ts") << QString(86, QChar(0x3042)) << QStringLiteral("名前を変更できませんでした。")
        << initial;
}

void TestFilePanelFileOperations::rename()
{
    QFETCH(QString, source);
    QFETCH(QString, newName);
    QFETCH(QString, error);
    QFETCH(QStringList, afterwards);
    QTemporaryDir dir;
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("A.txt")), "upper"));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("a.txt")), "lower"));
    QVERIFY(PelmoraTest::writeFile(dir.filePath(QStringLiteral("movie.ts")), "movie"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir")));

    QString message = QStringLiteral("untouched");
    QCOMPARE(FilePanelFileOperations::renamePath(dir.filePath(source), newName, &message), error.isEmpty());
    QCOMPARE(message, error.isEmpty() ? QStringLiteral("untouched") : error);
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    afterwards.sort();
    QCOMPARE(names, afterwards);
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("A.txt"))), QByteArray("upper"));
    QCOMPARE(PelmoraTest::readFile(dir.filePath(QStringLiteral("a.txt"))), QByteArray("lower"));
}

// Creating or renaming in a folder on a share whose calls hang fails at once
// with the usual message, and does nothing behind the user's back later;
// once the share answers, the same works. The share is a folder a
// stand-in mount table names a FUSE file system; a call the test holds
// makes it hang.
void TestFilePanelFileOperations::shareThatDoesNotAnswerFailsAtOnce()
{
    HangingShare hanging(u"ops-share-XXXXXX"_qs);
    QVERIFY(hanging.hangs());
    const QString share = hanging.path();

    QElapsedTimer clock;
    clock.start();
    QString created;
    QString error;
    QVERIFY(!FilePanelFileOperations::createFolderAt(share, u"new folder"_qs, &created, &error));
    QCOMPARE(error, u"フォルダーを作成できませんでした。"_qs);
    QVERIFY(!FilePanelFileOperations::createFileAt(share, u"new.txt"_qs, &created, &error));
    QCOMPARE(error, u"ファイルを作成できませんでした。"_qs);
    QVERIFY(!FilePanelFileOperations::renamePath(share + u"/old.ts"_qs, u"renamed.ts"_qs, &error));
    QCOMPARE(error, u"名前を変更できませんでした。"_qs);
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    hanging.letGo();
    QTRY_VERIFY(ShareCallGuard::answersPromptly(share));
    QCOMPARE(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"old.ts"_qs});
    QVERIFY(FilePanelFileOperations::createFolderAt(share, u"new folder"_qs, &created, &error));
    QVERIFY(FilePanelFileOperations::renamePath(share + u"/old.ts"_qs, u"renamed.ts"_qs, &error));
    QVERIFY(QFileInfo::exists(share + u"/new folder"_qs) && QFileInfo::exists(share + u"/renamed.ts"_qs));
}

// The rename and new-item dialogs on a share whose calls hang: accepting a
// name does not hold the window; the dialog says that it waits for the
// share, and the user may cancel. It fails, saying that the share does not
// answer and nothing was changed, once the share counts as not answering
// (its limit, shortened here). Either way
// nothing is created or renamed, then or once the share answers: the
// command waiting on the share's thread finds itself withdrawn.
void TestFilePanelFileOperations::dialogOnShareThatDoesNotAnswer_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("message");
    const QString renameFailed = u"共有が応答しないため、名前を変更できませんでした。何も変更していません。"_qs;
    const QString folderFailed = u"共有が応答しないため、フォルダーを作成できませんでした。何も変更していません。"_qs;
    const QString fileFailed = u"共有が応答しないため、ファイルを作成できませんでした。何も変更していません。"_qs;
    QTest::newRow("rename, no answer") << int(RenameDialog::Rename) << false << renameFailed;
    QTest::newRow("new folder, no answer") << int(RenameDialog::NewFolder) << false << folderFailed;
    QTest::newRow("new text file, no answer") << int(RenameDialog::NewFile) << false << fileFailed;
    QTest::newRow("rename, cancelled") << int(RenameDialog::Rename) << true << QString();
    QTest::newRow("new folder, cancelled") << int(RenameDialog::NewFolder) << true << QString();
    QTest::newRow("new text file, cancelled") << int(RenameDialog::NewFile) << true << QString();
}

void TestFilePanelFileOperations::dialogOnShareThatDoesNotAnswer()
{
    QFETCH(int, mode);
    QFETCH(bool, cancelled);
    QFETCH(QString, message);
    HangingShare hanging(u"ops-dialog-share-XXXXXX"_qs);
    QVERIFY(hanging.hangs());
    const QString share = hanging.path();
    const auto restore = qScopeGuard([] { ShareCallGuard::setHungAfterMsForTesting(0); });
    if (!cancelled)
        ShareCallGuard::setHungAfterMsForTesting(1500);

    RenameDialog dialog{RenameDialog::Mode(mode)};
    if (mode == RenameDialog::Rename)
        dialog.initializeRename(share + u"/old.ts"_qs, false);
    else if (mode == RenameDialog::NewFolder)
        dialog.initializeNewFolder(share);
    else
        dialog.initializeNewFile(share);
    dialog.findChild<QLineEdit *>()->setText(u"made"_qs);
    QElapsedTimer clock;
    clock.start();
    QPushButton *accept = nullptr;
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    for (QAbstractButton *button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            accept = qobject_cast<QPushButton *>(button);
    }
    QVERIFY(accept);
    accept->click();
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(dialog.isWaitingForShare());
    auto *wait = dialog.findChild<QLabel *>(u"RenameWaitLabel"_qs);
    QVERIFY(wait && !wait->isHidden());
    QVERIFY(!accept->isEnabled());
    if (cancelled) {
        dialog.reject();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    } else {
        const auto shown = [&] {
            for (QLabel *label : dialog.findChildren<QLabel *>()) {
                if (label->text() == message && !label->isHidden())
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 10000);
        QVERIFY(dialog.result() != int(QDialog::Accepted));
        QVERIFY(wait->isHidden() && accept->isEnabled());
    }
    QVERIFY(!dialog.isWaitingForShare());

    // The share answers again: what waited for it ends, having changed
    // nothing.
    hanging.letGo();
    QObject receiver;
    bool drained = false;
    OffThreadTask::run(
        &receiver, {share}, [share] { ShareCallGuard::run(share, [] {}); }, [&drained] { drained = true; });
    QTRY_VERIFY_WITH_TIMEOUT(drained, 20000);
    QCOMPARE(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{u"old.ts"_qs});
}

PELMORA_TEST_MAIN(TestFilePanelFileOperations)
#include "tst_filepanelfileoperations.moc"
