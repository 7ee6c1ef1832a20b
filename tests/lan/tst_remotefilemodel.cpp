#include "TestSupport.h"

#include "app/ThemeManager.h"
#include "app/UiLanguage.h"
#include "lan/ui/RemoteFileModel.h"
#include "transfer/engine/FileClipboard.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QMimeData>
#include <QSignalSpy>

namespace {
RemoteFileEntry remoteEntry(const QString &name, RemoteEntryType type, const QString &relativePath,
                            qint64 size = 0, qint64 modified = 0)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.type = type;
    entry.relativePath = relativePath;
    entry.size = size;
    entry.modifiedTime = modified;
    return entry;
}

LanShareInfo share(const QString &id, const QString &name, bool writable)
{
    LanShareInfo info;
    info.id = id;
    info.displayName = name;
    info.writable = writable;
    info.permissions = writable ? LanSharePermission::ReadWrite : LanSharePermission::Read;
    return info;
}

// A writable (or read-only) share "rec" of device "dev1" shown at TV/2026,
// holding a folder and a file.
void showListing(RemoteFileModel &model, bool writable)
{
    model.setPeer(QStringLiteral("dev1"), QStringLiteral("居間のPC"));
    model.setStatus(RemoteFileModel::Loading, QString());
    model.setLocation(QStringLiteral("rec"), QStringLiteral("録画"), QStringLiteral("/TV//2026/"), writable);
    model.setFreeBytes(1234);
    model.setEntries({remoteEntry(QStringLiteral("sub"), RemoteEntryType::Directory, QStringLiteral("TV/2026/sub")),
                      remoteEntry(QStringLiteral("a.ts"), RemoteEntryType::File, QStringLiteral("TV/2026/a.ts"),
                                  4096, 1765670400000)});
}

QStringList endpointLines(const QMimeData *mime)
{
    return QString::fromUtf8(mime->data(FileClipboard::endpointsMimeType())).split(QLatin1Char('\n'));
}
} // namespace

class TestRemoteFileModel : public QObject
{
    Q_OBJECT
private slots:
    void statusRows_data();
    void statusRows();
    void statusReadyAndIdleKeepRows();
    void shareList();
    void emptyShareList();
    void emptyFolderTakesDrops();
    void displayAndRoles();
    void headers();
    void flagsAndDropTargets_data();
    void flagsAndDropTargets();
    void dragPayload();
    void breadcrumb_data();
    void breadcrumb();
    void entryOutsideTheRows();
    void iconsFollowTheTheme();
    void modelTesterRunsClean();
};

void TestRemoteFileModel::statusRows_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("row");
    QTest::newRow("loading without text") << int(RemoteFileModel::Loading) << QString()
                                          << QStringLiteral("読み込み中...");
    QTest::newRow("connecting") << int(RemoteFileModel::Connecting) << QStringLiteral("接続中...")
                                << QStringLiteral("接続中...");
    QTest::newRow("authenticating") << int(RemoteFileModel::Authenticating) << QString()
                                    << QStringLiteral("読み込み中...");
    QTest::newRow("offline") << int(RemoteFileModel::Offline) << QStringLiteral("オフライン")
                             << QStringLiteral("オフライン");
    QTest::newRow("failed") << int(RemoteFileModel::Failed) << QStringLiteral("失敗") << QStringLiteral("失敗");
}

void TestRemoteFileModel::statusRows()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, row);
    RemoteFileModel model;
    showListing(model, true);
    model.setStatus(RemoteFileModel::Status(status), text);
    QCOMPARE(model.status(), RemoteFileModel::Status(status));
    QCOMPARE(model.statusText(), text);
    // The state is shown in place of rows, never as an entry: nothing to
    // select, open, drag or drop onto.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.placeholderText(), row);
    QVERIFY(!model.index(0, 0).isValid());
    QCOMPARE(model.entryAt(0).name, QString());
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    QCOMPARE(model.mimeData({model.index(0, 0)}), nullptr);
    QVERIFY(model.dropTargetPath(QModelIndex()).isEmpty());
    QCOMPARE(model.supportedDropActions(), Qt::IgnoreAction);
    // Rows come back with the next listing, and the state text goes.
    showListing(model, true);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.placeholderText().isEmpty());
}

void TestRemoteFileModel::statusReadyAndIdleKeepRows()
{
    RemoteFileModel model;
    showListing(model, true);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setStatus(RemoteFileModel::Ready, QStringLiteral("x"));
    model.setStatus(RemoteFileModel::Idle, QString());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(model.status(), RemoteFileModel::Idle);
}

void TestRemoteFileModel::shareList()
{
    RemoteFileModel model;
    showListing(model, true);
    model.setShares({share(QStringLiteral("rec"), QStringLiteral("録画"), true),
                     share(QStringLiteral("doc"), QStringLiteral("文書"), false)});
    QCOMPARE(model.status(), RemoteFileModel::Ready);
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(model.shareId().isEmpty());
    QVERIFY(model.path().isEmpty());
    QCOMPARE(model.writable(), false);
    QCOMPARE(model.shareName(), QStringLiteral("録画")); // cleared by the panel, not here
    const RemoteFileEntry first = model.entryAt(0);
    QCOMPARE(first.name, QStringLiteral("録画"));
    QCOMPARE(first.shareId, QStringLiteral("rec"));
    QCOMPARE(first.type, RemoteEntryType::Share);
    QCOMPARE(first.writable, true);
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("読み書き"));
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("読み取り専用"));
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("-"));
    QCOMPARE(model.data(model.index(1, 0), RemoteFileModel::ShareIdRole).toString(), QStringLiteral("doc"));
    QCOMPARE(model.data(model.index(1, 0), RemoteFileModel::IsFolderRole).toBool(), true);
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
    // Shares alone give no drag data.
    QCOMPARE(model.mimeData({model.index(0, 0), model.index(1, 0)}), nullptr);
    QVERIFY(model.dropTargetPath(model.index(0, 0)).isEmpty());
}

void TestRemoteFileModel::emptyShareList()
{
    RemoteFileModel model;
    model.setPeer(QStringLiteral("dev1"), QString());
    model.setShares({});
    QCOMPARE(model.status(), RemoteFileModel::NoShares);
    QCOMPARE(model.statusText(), QStringLiteral("このデバイスでは共有フォルダが設定されていません。"));
    // Both lines are the panel's state, not rows.
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.placeholderText(),
             model.statusText() + QLatin1Char('\n')
                 + QStringLiteral("相手側のPelmoraで 設定 → ネットワーク → 共有フォルダ から公開フォルダを追加してください。"));
}

void TestRemoteFileModel::emptyFolderTakesDrops()
{
    RemoteFileModel model;
    showListing(model, true);
    model.setEntries({});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.status(), RemoteFileModel::Ready);
    QVERIFY(model.statusText().isEmpty());
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    QCOMPARE(model.supportedDropActions(), Qt::CopyAction);
    QCOMPARE(model.dropTargetPath(QModelIndex()), QStringLiteral("lan:dev1:rec:TV/2026"));
}

void TestRemoteFileModel::displayAndRoles()
{
    RemoteFileModel model;
    showListing(model, true);
    QCOMPARE(model.freeBytes(), 1234);
    QCOMPARE(model.path(), QStringLiteral("TV/2026"));
    QCOMPARE(model.columnCount(), 4);
    // Folder row.
    QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("sub"));
    QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("-"));
    QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("フォルダ"));
    QCOMPARE(model.data(model.index(0, 3)).toString(), QString());
    QCOMPARE(model.data(model.index(0, 0), RemoteFileModel::IsFolderRole).toBool(), true);
    // File row: the size in the local panels' words; the time is local.
    QCOMPARE(model.data(model.index(1, 1)).toString(), UiLanguage::dataSize(4096));
    QCOMPARE(Qt::Alignment(model.data(model.index(1, 1), Qt::TextAlignmentRole).toInt()),
             Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(model.data(model.index(1, 2)).toString(), QStringLiteral("ファイル"));
    QCOMPARE(model.data(model.index(1, 3)).toString(),
             QDateTime::fromMSecsSinceEpoch(1765670400000, Qt::UTC).toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    QCOMPARE(model.data(model.index(1, 0), RemoteFileModel::RelativePathRole).toString(), QStringLiteral("TV/2026/a.ts"));
    QCOMPARE(model.data(model.index(1, 0), RemoteFileModel::ShareIdRole).toString(), QStringLiteral("rec"));
    QCOMPARE(model.data(model.index(1, 0), RemoteFileModel::IsFolderRole).toBool(), false);
    const RemoteFileEntry entry = model.data(model.index(1, 2), RemoteFileModel::EntryRole).value<RemoteFileEntry>();
    QCOMPARE(entry.name, QStringLiteral("a.ts"));
    QCOMPARE(entry.size, 4096);
    QVERIFY(!model.data(model.index(0, 0), Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(!model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
    // Other roles and places give nothing.
    QVERIFY(!model.data(model.index(1, 0), Qt::ToolTipRole).isValid());
    QVERIFY(!model.data(model.index(1, 1), Qt::DecorationRole).isValid());
    QVERIFY(!model.data(model.index(1, 0), Qt::TextAlignmentRole).isValid());
    QVERIFY(!model.data(model.index(5, 0)).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
}

void TestRemoteFileModel::headers()
{
    RemoteFileModel model;
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("サイズ"));
    QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("種類"));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("更新日時"));
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(model.mimeTypes(), QStringList{QStringLiteral("application/x-pelmora-file-endpoints")});
}

void TestRemoteFileModel::flagsAndDropTargets_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drops");
    QTest::newRow("writable, listed") << true << int(RemoteFileModel::Ready) << true;
    QTest::newRow("read-only") << false << int(RemoteFileModel::Ready) << false;
    QTest::newRow("writable, idle") << true << int(RemoteFileModel::Idle) << false;
}

void TestRemoteFileModel::flagsAndDropTargets()
{
    QFETCH(bool, writable);
    QFETCH(int, status);
    QFETCH(bool, drops);
    RemoteFileModel model;
    showListing(model, writable);
    model.setStatus(RemoteFileModel::Status(status), QString());
    QCOMPARE(model.acceptsDrops(), drops);
    const Qt::ItemFlags folderFlags = model.flags(model.index(0, 0));
    const Qt::ItemFlags fileFlags = model.flags(model.index(1, 0));
    QCOMPARE(fileFlags, Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    QCOMPARE(folderFlags.testFlag(Qt::ItemIsDropEnabled), drops);
    QVERIFY(folderFlags.testFlag(Qt::ItemIsDragEnabled));
    QCOMPARE(model.flags(QModelIndex()).testFlag(Qt::ItemIsDropEnabled), drops);
    QCOMPARE(model.supportedDropActions(), drops ? Qt::CopyAction : Qt::IgnoreAction);
    QCOMPARE(model.dropTargetPath(model.index(0, 0)), drops ? QStringLiteral("lan:dev1:rec:TV/2026/sub") : QString());
    QCOMPARE(model.dropTargetPath(model.index(1, 0)), drops ? QStringLiteral("lan:dev1:rec:TV/2026") : QString());
}

void TestRemoteFileModel::dragPayload()
{
    RemoteFileModel model;
    showListing(model, false);
    // Two cells of one row and one cell of the other: two lines, in order.
    std::unique_ptr<QMimeData> mime(
        model.mimeData({model.index(1, 0), model.index(1, 2), QModelIndex(), model.index(0, 3)}));
    QVERIFY(mime);
    QCOMPARE(mime->formats(), QStringList{QStringLiteral("application/x-pelmora-file-endpoints")});
    QCOMPARE(endpointLines(mime.get()),
             (QStringList{QStringLiteral("lan:dev1:rec:TV/2026/a.ts"), QStringLiteral("lan:dev1:rec:TV/2026/sub")}));
    QVERIFY(!mime->data(FileClipboard::endpointsMimeType()).endsWith('\n'));
    QVERIFY(!mime->hasUrls());
    QVERIFY(!mime->hasText());

    // An entry of another share keeps its own share id.
    RemoteFileEntry other = remoteEntry(QStringLiteral("x.ts"), RemoteEntryType::File, QStringLiteral("x.ts"));
    other.shareId = QStringLiteral("doc");
    RemoteFileEntry nameless = remoteEntry(QString(), RemoteEntryType::File, QStringLiteral("y.ts"));
    model.setEntries({other, nameless});
    mime.reset(model.mimeData({model.index(0, 0), model.index(1, 0)}));
    QCOMPARE(endpointLines(mime.get()), QStringList{QStringLiteral("lan:dev1:doc:x.ts")});
    QCOMPARE(model.mimeData({model.index(1, 0)}), nullptr);
    QCOMPARE(model.mimeData({}), nullptr);
}

void TestRemoteFileModel::breadcrumb_data()
{
    QTest::addColumn<QString>("deviceName");
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("shareName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("share list, no device name") << QString() << QString() << QString() << QString() << false
                                                << QStringLiteral("[LAN] dev1");
    QTest::newRow("share root") << QStringLiteral("A") << QStringLiteral("b") << QStringLiteral("B") << QString()
                                << true << QStringLiteral("[LAN] A > B");
    QTest::newRow("read-only folder") << QStringLiteral("A") << QStringLiteral("b") << QStringLiteral("B")
                                      << QStringLiteral("x/y") << false
                                      << QStringLiteral("[LAN] A > B > x > y  （読み取り専用）");
}

void TestRemoteFileModel::breadcrumb()
{
    QFETCH(QString, deviceName);
    QFETCH(QString, shareId);
    QFETCH(QString, shareName);
    QFETCH(QString, path);
    QFETCH(bool, writable);
    RemoteFileModel model;
    model.setPeer(QStringLiteral("dev1"), deviceName);
    model.setLocation(shareId, shareName, path, writable);
    QTEST(model.breadcrumb(), "expected");
}

void TestRemoteFileModel::entryOutsideTheRows()
{
    RemoteFileModel model;
    const RemoteFileEntry entry = model.entryAt(3);
    QVERIFY(entry.name.isEmpty());
    QCOMPARE(entry.type, RemoteEntryType::File);
    QCOMPARE(entry.readable, true);
    QCOMPARE(entry.writable, false);
    QCOMPARE(entry.freeBytes, -1);
    QCOMPARE(model.entryAt(-1).size, 0);
}

void TestRemoteFileModel::iconsFollowTheTheme()
{
    RemoteFileModel model;
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    emit ThemeManager::instance()->themeChanged(QStringLiteral("x"));
    QCOMPARE(changes.count(), 0); // no rows, nothing to repaint
    showListing(model, true);
    emit ThemeManager::instance()->themeChanged(QStringLiteral("y"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(changes.at(0).at(1).toModelIndex(), model.index(1, 0));
    QCOMPARE(changes.at(0).at(2).value<QList<int>>(), QList<int>{Qt::DecorationRole});
}

void TestRemoteFileModel::modelTesterRunsClean()
{
    RemoteFileModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setPeer(QStringLiteral("dev1"), QStringLiteral("PC"));
    model.setStatus(RemoteFileModel::Connecting, QString());
    model.setStatus(RemoteFileModel::Authenticating, QString());
    model.setShares({share(QStringLiteral("rec"), QStringLiteral("録画"), true)});
    model.setShares({});
    model.setLocation(QStringLiteral("rec"), QStringLiteral("録画"), QString(), true);
    model.setStatus(RemoteFileModel::Loading, QString());
    showListing(model, true);
    model.setEntries({});
    model.setStatus(RemoteFileModel::NoResponse, QStringLiteral("応答がありません"));
    emit ThemeManager::instance()->themeChanged(QStringLiteral("z"));
}

PELMORA_TEST_MAIN(TestRemoteFileModel)
#include "tst_remotefilemodel.moc"
