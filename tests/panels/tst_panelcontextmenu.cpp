#include "TestSupport.h"

#include "app/AppSettingsStore.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"
#include "lan/protocol/RemoteFileEntry.h"
#include "lan/ui/RemoteFileModel.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/PanelDriveListWidget.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "platform/DriveList.h"
#include "transfer/engine/FileClipboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

struct MenuBox
{
    QString title;
    QString text;
};

// Answers every message box that comes up while it lives with `button`.
class MenuBoxAnswerer : public QObject
{
public:
    explicit MenuBoxAnswerer(QMessageBox::StandardButton button = QMessageBox::Ok)
        : m_button(button)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            boxes << MenuBox{box->windowTitle(), box->text()};
            QAbstractButton *b = box->button(m_button);
            if (!b)
                b = box->buttons().value(0);
            if (b)
                b->click();
        });
        m_timer.start(10);
    }
    QList<MenuBox> boxes;

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_button;
    QPointer<QMessageBox> m_last;
};

// A menu as text: entries in order, "-" for separators, "[name]" for submenus;
// states holds "1"/"0" per non-separator entry.
struct MenuShape
{
    QStringList texts;
    QString states;
};

MenuShape shapeOf(QMenu *menu)
{
    MenuShape shape;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator()) {
            shape.texts << QStringLiteral("-");
            continue;
        }
        shape.texts << (a->menu() ? QLatin1Char('[') + a->text() + QLatin1Char(']') : a->text());
        shape.states += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return shape;
}

QAction *findAction(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu()) {
            if (QAction *inner = findAction(a->menu(), text))
                return inner;
        }
    }
    return nullptr;
}

QMenu *findSubmenu(QMenu *menu, const QString &text)
{
    QAction *a = findAction(menu, text);
    return a ? a->menu() : nullptr;
}

QModelIndex rowNamed(QAbstractItemView *view, const QString &name)
{
    QAbstractItemModel *model = view->model();
    const QModelIndex parent = view->rootIndex();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(Qt::DisplayRole).toString() == name)
            return index;
    }
    return {};
}

// Selects the named rows of the current view (all must be listed).
void selectNames(FilePanel &panel, const QStringList &names)
{
    QAbstractItemView *view = panel.currentItemView();
    view->selectionModel()->clearSelection();
    for (const QString &name : names) {
        QModelIndex index;
        QTRY_VERIFY_WITH_TIMEOUT((index = rowNamed(view, name)).isValid(), 5000);
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Opens the context menu of the current view on the first selected row (or
// on empty space) and hands the menu to fn.
void withFileMenu(FilePanel &panel, const std::function<void(QMenu *)> &fn)
{
    QAbstractItemView *view = panel.currentItemView();
    QPoint pos(view->viewport()->width() - 3, view->viewport()->height() - 3);
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    if (!selected.isEmpty())
        pos = view->visualRect(selected.first()).center();
    FilePanel::setContextMenuHookForTesting(fn);
    emit view->customContextMenuRequested(pos);
    FilePanel::setContextMenuHookForTesting({});
}

RemoteFileEntry contextRemoteRow(const QString &name, RemoteEntryType type)
{
    RemoteFileEntry entry;
    entry.name = name;
    entry.type = type;
    entry.relativePath = QStringLiteral("a/") + name;
    entry.readable = true;
    return entry;
}

RemoteFileModel *goRemote(FilePanel &panel, bool writable, const QString &share)
{
    RemoteFileModel *model = panel.findChild<RemoteFileModel *>();
    model->setPeer(QStringLiteral("dev1"), QStringLiteral("PC1"));
    model->setLocation(share, QStringLiteral("TV録画"), QStringLiteral("a"), writable);
    model->setEntries({contextRemoteRow(QStringLiteral("Season.2"), RemoteEntryType::Directory),
                       contextRemoteRow(QStringLiteral("b.zip"), RemoteEntryType::File)});
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(panel.findChild<PanelTreeView *>())})
        view->setModel(model);
    for (PanelListView *view : panel.findChildren<PanelListView *>())
        view->setModel(model);
    return model;
}

const QStringList FileMenuHead{QStringLiteral("削除"), QStringLiteral("新しいパネルで開く"), QStringLiteral("-"),
                               QStringLiteral("切り取り"), QStringLiteral("コピー"), QStringLiteral("貼り付け"),
                               QStringLiteral("-"), QStringLiteral("[新規作成]"), QStringLiteral("-"),
                               QStringLiteral("名前の変更"), QStringLiteral("一括リネーム"), QStringLiteral("パスのコピー")};
const QStringList FileMenuTail{QStringLiteral("プロパティ"), QStringLiteral("-"), QStringLiteral("[アーカイブ]"),
                               QStringLiteral("-"), QStringLiteral("Pelmoraへ送る..."), QStringLiteral("-"),
                               QStringLiteral("現在のフォルダ内のファイルを振り分ける"), QStringLiteral("同名フォルダを統合")};
// The same menu when a selected folder can be distributed.
const QStringList FileMenuTailSelected{QStringLiteral("プロパティ"), QStringLiteral("-"), QStringLiteral("[アーカイブ]"),
                                       QStringLiteral("-"), QStringLiteral("Pelmoraへ送る..."), QStringLiteral("-"),
                                       QStringLiteral("選択フォルダ内のファイルを振り分ける"), QStringLiteral("同名フォルダを統合")};
const QStringList SearchEntries{QStringLiteral("-"), QStringLiteral("デバイス内検索"), QStringLiteral("Web検索")};

} // namespace

class TestPanelContextMenu : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = QFileInfo(m_dir->path()).canonicalFilePath();
        QDir(m_root).mkpath(QStringLiteral("Season.2"));
        QDir(m_root).mkpath(QStringLiteral("show/inner"));
        for (const char *name : {"a.ts", "b.ts", "rec.zip", "link.LNK", ".profile"})
            PelmoraTest::writeFile(m_root + QLatin1Char('/') + QString::fromLatin1(name), "x");
        FilePanelFileOperations::clearClipboardState();
        FileClipboard::adopt(FileClipboardPayload());
        QApplication::clipboard()->clear();
        FilePanel::setSaveDialogHookForTesting({});
    }
    void cleanup()
    {
        FilePanel::setSaveDialogHookForTesting({});
        FilePanel::setContextMenuHookForTesting({});
        DriveList::setMountInfoForTesting({});
    }

    void fileMenus_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("searchText");
        QTest::newRow("empty space") << QStringList{} << FileMenuHead + FileMenuTail
                                     << QStringLiteral("00000" "1" "000" "0" "1" "0" "10") << QString();
        QTest::newRow("one folder") << QStringList{QStringLiteral("Season.2")}
                                    << FileMenuHead + FileMenuTailSelected + SearchEntries
                                    << QStringLiteral("11110" "1" "111" "1" "1" "1" "11" "11") << QStringLiteral("Season");
        QTest::newRow("multi-selection") << QStringList{QStringLiteral("a.ts"), QStringLiteral("b.ts")}
                                         << FileMenuHead + FileMenuTail
                                         << QStringLiteral("10110" "1" "010" "0" "1" "1" "10") << QString();
        QTest::newRow("shortcut file")
            << QStringList{QStringLiteral("link.LNK")}
            << FileMenuHead + QStringList{QStringLiteral("ファイルマネージャーで開く")} + FileMenuTail + SearchEntries
            << QStringLiteral("11110" "1" "111" "1" "1" "1" "1" "10" "11") << QStringLiteral("link");
        QTest::newRow("name starting with its only dot")
            << QStringList{QStringLiteral(".profile")} << FileMenuHead + FileMenuTail + SearchEntries
            << QStringLiteral("11110" "1" "111" "1" "1" "1" "10" "11") << QStringLiteral(".profile");
    }
    void fileMenus()
    {
        QFETCH(QStringList, selection);
        QFETCH(QStringList, texts);
        QFETCH(QString, states);
        QFETCH(QString, searchText);
        AppSettingsStore::setValue(QStringLiteral("view/showHiddenFiles"), true);
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        panel.applyShowHiddenFilesFromSettings();
        selectNames(panel, selection);
        QSignalSpy deviceSearch(&panel, &FilePanel::deviceSearchRequested);
        QSignalSpy webSearch(&panel, &FilePanel::webSearchRequested);
        withFileMenu(panel, [&](QMenu *menu) {
            const MenuShape shape = shapeOf(menu);
            QCOMPARE(shape.texts, texts);
            QCOMPARE(shape.states, states);
            if (!searchText.isEmpty()) {
                findAction(menu, QStringLiteral("デバイス内検索"))->trigger();
                findAction(menu, QStringLiteral("Web検索"))->trigger();
            }
        });
        QCOMPARE(panel.selectedCount(), int(selection.size()));
        if (!searchText.isEmpty()) {
            QCOMPARE(deviceSearch.size(), 1);
            QCOMPARE(deviceSearch.first().at(0).toString(), searchText);
            QCOMPARE(deviceSearch.first().at(1).toString(), m_root);
            QCOMPARE(webSearch.first().at(0).toString(), searchText);
        }
    }

    // A right-click reaches a view as a press and then the context-menu event
    // the window makes of it; the menu key brings that event alone. Either
    // way the panel builds one menu: a second request would map a second
    // menu as soon as the first one closes.
    void oneMenuPerRequest_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("byKey"); // 0 right-click, 1 menu key, 2 Shift+F10
        QTest::newRow("details, right-click") << int(FilePanel::Details) << 0;
        QTest::newRow("list, right-click") << int(FilePanel::List) << 0;
        QTest::newRow("icons, right-click") << int(FilePanel::Icons) << 0;
        QTest::newRow("drive list, right-click") << -1 << 0;
        QTest::newRow("details, menu key") << int(FilePanel::Details) << 1;
        QTest::newRow("list, Shift+F10") << int(FilePanel::List) << 2;
        QTest::newRow("drive list, Shift+F10") << -1 << 2;
    }
    void oneMenuPerRequest()
    {
        QFETCH(int, mode);
        QFETCH(int, byKey);
        FilePanel panel;
        panel.resize(700, 500);
        QVERIFY(panel.applyRootPath(m_root, true, false));
        if (mode < 0)
            panel.navigateToPc();
        else
            panel.setViewMode(FilePanel::ViewMode(mode));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QAbstractItemView *view = panel.currentItemView();
        QVERIFY(view && view->isVisible());
        if (mode >= 0)
            QTRY_VERIFY(rowNamed(view, QStringLiteral("a.ts")).isValid());
        int menus = 0;
        FilePanel::setContextMenuHookForTesting([&menus](QMenu *) { ++menus; });
        const QPoint inViewport(view->viewport()->width() / 2, view->viewport()->height() - 4);
        if (byKey == 2) {
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
        } else if (byKey == 1) {
            view->setFocus();
            QTRY_VERIFY(view->hasFocus());
            QContextMenuEvent key(QContextMenuEvent::Keyboard, inViewport, view->viewport()->mapToGlobal(inViewport));
            QApplication::sendEvent(view, &key);
        } else {
            // Through the window, as the window system delivers it.
            const QPoint inWindow = view->viewport()->mapTo(view->window(), inViewport);
            QTest::mousePress(view->window()->windowHandle(), Qt::RightButton, {}, inWindow);
            QTest::mouseRelease(view->window()->windowHandle(), Qt::RightButton, {}, inWindow);
        }
        QCoreApplication::processEvents();
        FilePanel::setContextMenuHookForTesting({});
        QCOMPARE(menus, 1);
    }

    // The distribution entry runs the panel's distribution command: a selected
    // folder holding only a subfolder gives no file to distribute.
    void distributionEntryRunsTheCommand()
    {
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, {QStringLiteral("show")});
        QSignalSpy raised(&panel, qOverload<const TransferReservationItem &>(&FilePanel::transferReservationRequested));
        MenuBoxAnswerer boxes;
        withFileMenu(panel, [&](QMenu *menu) {
            QAction *distribute = findAction(menu, QStringLiteral("選択フォルダ内のファイルを振り分ける"));
            QVERIFY(distribute && distribute->isEnabled());
            distribute->trigger();
        });
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("振り分け"));
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("フォルダ内に振り分け対象のファイルがありません。"));
        QVERIFY(raised.isEmpty());
    }

    void pasteFollowsEitherClipboard()
    {
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        auto pasteEnabled = [&panel] {
            bool enabled = false;
            withFileMenu(panel, [&](QMenu *menu) { enabled = findAction(menu, QStringLiteral("貼り付け"))->isEnabled(); });
            return enabled;
        };
        QVERIFY(!pasteEnabled());
        FileClipboardPayload payload;
        payload.operation = QStringLiteral("copy");
        FileClipboardItem item;
        item.endpoint = FileEndpointId::lan(QStringLiteral("dev1"), QStringLiteral("tv"), QStringLiteral("a/b.ts"));
        item.displayName = QStringLiteral("b.ts");
        payload.items << item;
        FileClipboard::adopt(payload);
        QVERIFY(pasteEnabled());
    }

    void fileMenuActionsReachTheirTargets()
    {
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, {QStringLiteral("a.ts"), QStringLiteral("b.ts")});
        QSignalSpy rename(&panel, &FilePanel::batchRenameRequested);
        QSignalSpy send(&panel, &FilePanel::lanSendRequested);
        QSignalSpy activated(&panel, &FilePanel::panelActivated);
        withFileMenu(panel, [](QMenu *menu) {
            findAction(menu, QStringLiteral("一括リネーム"))->trigger();
            findAction(menu, QStringLiteral("Pelmoraへ送る..."))->trigger();
        });
        const QStringList both{m_root + QStringLiteral("/a.ts"), m_root + QStringLiteral("/b.ts")};
        QCOMPARE(rename.size(), 1);
        QCOMPARE(rename.first().first().toStringList(), both);
        QCOMPARE(send.first().first().toStringList(), both);
        QVERIFY(activated.size() >= 2);

        selectNames(panel, {QStringLiteral("Season.2")});
        QSignalSpy newPanel(&panel, &FilePanel::openInNewPanelRequested);
        withFileMenu(panel, [](QMenu *menu) {
            findAction(menu, QStringLiteral("新しいパネルで開く"))->trigger();
            findAction(menu, QStringLiteral("パスのコピー"))->trigger();
        });
        QCOMPARE(newPanel.first().first().toString(), m_root + QStringLiteral("/Season.2"));
        QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("Season.2")));
        withFileMenu(panel, [](QMenu *menu) { findAction(menu, QStringLiteral("コピー"))->trigger(); });
        QCOMPARE(FilePanelFileOperations::clipboardPaths(), QStringList{m_root + QStringLiteral("/Season.2")});
    }

    void archiveSubmenu_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("states"); // 圧縮, 開く, ここに展開, フォルダーへ展開, 使用するアーカイバ
        QTest::newRow("empty space") << QStringList{} << "00001";
        QTest::newRow("one archive") << QStringList{QStringLiteral("rec.zip")} << "11111";
        QTest::newRow("one file") << QStringList{QStringLiteral("a.ts")} << "10001";
        QTest::newRow("two files") << QStringList{QStringLiteral("a.ts"), QStringLiteral("rec.zip")} << "10001";
    }
    void archiveSubmenu()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, states);
        if (!ArchiveBackendCatalog::instance()->canCompress())
            QSKIP("7-Zip is not installed");
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, selection);
        withFileMenu(panel, [&](QMenu *menu) {
            QMenu *archive = findSubmenu(menu, QStringLiteral("アーカイブ"));
            QVERIFY(archive);
            const MenuShape shape = shapeOf(archive);
            QCOMPARE(shape.texts, (QStringList{QStringLiteral("圧縮..."), QStringLiteral("開く"), QStringLiteral("ここに展開"),
                                               QStringLiteral("フォルダーへ展開..."), QStringLiteral("[使用するアーカイバ]")}));
            QCOMPARE(shape.states, states);
            QMenu *choice = findSubmenu(archive, QStringLiteral("使用するアーカイバ"));
            QCOMPARE(choice->actions().size(), 1); // the associated application is not offered
            QAction *sevenZip = choice->actions().first();
            QCOMPARE(sevenZip->text(), QStringLiteral("7-Zip"));
            QVERIFY(sevenZip->isChecked());
            sevenZip->trigger();
        });
        QCOMPARE(AppSettingsStore::value(QStringLiteral("archive/defaultCompressBackend")).toString(),
                 QStringLiteral("sevenzip"));
    }

    void remoteMenus_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("states");
        // 削除 新しいパネル 切り取り コピー 貼り付け [新規作成] 名前 一括 パス プロパティ [アーカイブ] 送る 振り分け 統合 検索 Web 再接続
        QTest::newRow("read-only share") << false << "tv" << "0001000011" "1" "010" "111";
        QTest::newRow("share list") << true << "" << "0001010111" "1" "000" "111";
        QTest::newRow("writable share") << true << "tv" << "1011011111" "1" "010" "111";
    }
    void remoteMenus()
    {
        QFETCH(bool, writable);
        QFETCH(QString, share);
        QFETCH(QString, states);
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        RemoteFileModel *model = goRemote(panel, writable, share);
        QVERIFY(panel.isRemoteMode());
        selectNames(panel, {QStringLiteral("Season.2")});
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        withFileMenu(panel, [&](QMenu *menu) {
            const MenuShape shape = shapeOf(menu);
            QCOMPARE(shape.texts, FileMenuHead + (share.isEmpty() ? FileMenuTail : FileMenuTailSelected) + SearchEntries
                                      + QStringList{QStringLiteral("再接続")});
            const QString distributeText = share.isEmpty() ? QStringLiteral("現在のフォルダ内のファイルを振り分ける")
                                                           : QStringLiteral("選択フォルダ内のファイルを振り分ける");
            QCOMPARE(findAction(menu, distributeText)->toolTip(),
                     writable ? distributeText
                              : QStringLiteral("コピー先はこのPCまたは書き込み可能な共有を選べます。移動はできません。"));
            QCOMPARE(shape.states, states);
            QCOMPARE(findAction(menu, QStringLiteral("新しいパネルで開く"))->toolTip(),
                     QStringLiteral("Remote では新しいパネルで開くは未対応です。"));
            QCOMPARE(findAction(menu, QStringLiteral("Pelmoraへ送る..."))->toolTip(),
                     QStringLiteral("Remote Panel ではローカルからの送信ダイアログは使いません。コピー／貼り付けを使ってください。"));
            QCOMPARE(findAction(menu, QStringLiteral("同名フォルダを統合"))->toolTip(),
                     QStringLiteral("Remote の同名フォルダ統合は未対応です。"));
            QMenu *archive = findSubmenu(menu, QStringLiteral("アーカイブ"));
            QCOMPARE(archive->menuAction()->toolTip(), QStringLiteral("Remote の圧縮／展開はこのバージョンでは未対応です。"));
            QCOMPARE(shapeOf(archive).states.left(4), QStringLiteral("0000"));
            if (!writable) {
                QCOMPARE(findAction(menu, QStringLiteral("削除"))->toolTip(), QStringLiteral("このLAN共有は読み取り専用です"));
                QVERIFY(!findSubmenu(menu, QStringLiteral("新規作成"))->isEnabled());
            }
            // Even when called anyway, the archive commands ignore LAN texts.
            findAction(menu, QStringLiteral("圧縮..."))->trigger();
            findAction(menu, QStringLiteral("再接続"))->trigger();
        });
        QVERIFY(compress.isEmpty());
        // Without a LAN worker the manager answers at once that the peer is
        // offline, and the row shows that answer.
        QCOMPARE(model->status(), RemoteFileModel::Offline);
        QCOMPARE(model->statusText(), QStringLiteral("オフライン"));
    }

    void archiveCommandsDoNothingInRemoteMode()
    {
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        goRemote(panel, true, QStringLiteral("tv"));
        selectNames(panel, {QStringLiteral("b.zip")});
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        QSignalSpy extract(&panel, &FilePanel::decompressRequested);
        QSignalSpy open(&panel, &FilePanel::openArchiveRequested);
        MenuBoxAnswerer boxes;
        bool dialogAsked = false;
        FilePanel::setSaveDialogHookForTesting([&](const QString &, const QString &, QString *) {
            dialogAsked = true;
            return QString();
        });
        for (const char *slot : {"compressSelectedItems", "decompressSelectedItemsHere",
                                 "decompressSelectedItemsToFolder", "openSelectedArchiveWithAssociatedApp"})
            QVERIFY(QMetaObject::invokeMethod(&panel, slot, Qt::DirectConnection));
        QVERIFY(compress.isEmpty() && extract.isEmpty() && open.isEmpty());
        QVERIFY(!dialogAsked);
        QVERIFY(boxes.boxes.isEmpty());
    }

    void compressRefusals_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("chosen"); // relative to the folder
        QTest::addColumn<QString>("formatId");
        QTest::addColumn<QString>("message");
        QTest::newRow("gzip with a folder") << QStringList{QStringLiteral("show")} << "show" << "gzip"
                                            << "GZIP はフォルダーを直接圧縮できません。ZIP または 7Z を選んでください。";
        QTest::newRow("gzip with two files") << QStringList{QStringLiteral("a.ts"), QStringLiteral("b.ts")} << "two"
                                             << "gzip" << "GZIP は1つのファイルだけ圧縮できます。";
        QTest::newRow("inside a selected folder") << QStringList{QStringLiteral("show")} << "show/inner/x" << "zip"
                                                  << "保存先が圧縮対象フォルダの内部になっています。親フォルダなど、対象の外へ保存してください。";
        QTest::newRow("the source itself") << QStringList{QStringLiteral("rec.zip")} << "rec.zip" << "zip"
                                           << "圧縮元と保存先が同じパスです。別のファイル名を指定してください。";
    }
    void compressRefusals()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, chosen);
        QFETCH(QString, formatId);
        QFETCH(QString, message);
        if (!ArchiveBackendCatalog::instance()->canCompress())
            QSKIP("7-Zip is not installed");
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, selection);
        FilePanel::setSaveDialogHookForTesting([&](const QString &, const QString &, QString *filter) {
            *filter = ArchiveFormatRegistry::filterForFormat(formatId);
            return m_root + QLatin1Char('/') + chosen;
        });
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        MenuBoxAnswerer boxes(QMessageBox::Yes);
        QVERIFY(QMetaObject::invokeMethod(&panel, "compressSelectedItems", Qt::DirectConnection));
        QVERIFY(compress.isEmpty());
        QVERIFY(!boxes.boxes.isEmpty());
        QCOMPARE(boxes.boxes.last().title, QStringLiteral("圧縮"));
        QCOMPARE(boxes.boxes.last().text, message);
    }

    void compressOfADriveRoot()
    {
        DriveList::setMountInfoForTesting("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n");
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(DrivePathRole).toString() == QLatin1String("/"))
                list->item(i)->setSelected(true);
        }
        MenuBoxAnswerer boxes;
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        QVERIFY(QMetaObject::invokeMethod(&panel, "compressSelectedItems", Qt::DirectConnection));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("ドライブ全体を圧縮することはできません。"));
        QVERIFY(compress.isEmpty());
    }

    void compressAsksBeforeOverwriting_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("emitted");
        QTest::newRow("answered No") << int(QMessageBox::No) << false;
        QTest::newRow("answered Yes") << int(QMessageBox::Yes) << true;
    }
    void compressAsksBeforeOverwriting()
    {
        QFETCH(int, answer);
        QFETCH(bool, emitted);
        if (!ArchiveBackendCatalog::instance()->canCompress())
            QSKIP("7-Zip is not installed");
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, {QStringLiteral("a.ts")});
        QString suggestion;
        FilePanel::setSaveDialogHookForTesting([&](const QString &suggested, const QString &, QString *filter) {
            suggestion = suggested;
            *filter = ArchiveFormatRegistry::filterForFormat(QStringLiteral("zip"));
            return m_root + QStringLiteral("/rec"); // the suffix is added: rec.zip exists
        });
        MenuBoxAnswerer boxes{QMessageBox::StandardButton(answer)};
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        QVERIFY(QMetaObject::invokeMethod(&panel, "compressSelectedItems", Qt::DirectConnection));
        QCOMPARE(suggestion, m_root + QStringLiteral("/a.zip"));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("上書き確認"));
        QCOMPARE(compress.size(), emitted ? 1 : 0);
        if (emitted) {
            QCOMPARE(compress.first().at(0).toStringList(), QStringList{m_root + QStringLiteral("/a.ts")});
            QCOMPARE(compress.first().at(1).toString(), m_root + QStringLiteral("/rec.zip"));
            QCOMPARE(compress.first().at(2).toString(), QStringLiteral("zip"));
            QCOMPARE(compress.first().at(3).toString(), QStringLiteral("sevenzip"));
        }
    }

    void compressFromTheMenu()
    {
        if (!ArchiveBackendCatalog::instance()->canCompress())
            QSKIP("7-Zip is not installed");
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        selectNames(panel, {QStringLiteral("show")});
        FilePanel::setSaveDialogHookForTesting([&](const QString &suggested, const QString &, QString *filter) {
            *filter = ArchiveFormatRegistry::filterForFormat(QStringLiteral("7z"));
            return suggested.left(suggested.lastIndexOf(QLatin1Char('.'))); // no suffix
        });
        QSignalSpy compress(&panel, &FilePanel::compressRequested);
        withFileMenu(panel, [](QMenu *menu) { findAction(menu, QStringLiteral("圧縮..."))->trigger(); });
        QCOMPARE(compress.size(), 1);
        QCOMPARE(compress.first().at(1).toString(), m_root + QStringLiteral("/show.7z"));
        QCOMPARE(compress.first().at(2).toString(), QStringLiteral("7z"));
    }

    void extractAndOpen()
    {
        if (!ArchiveBackendCatalog::instance()->canExtractFormat(QStringLiteral("zip")))
            QSKIP("7-Zip is not installed");
        FilePanel panel;
        QVERIFY(panel.applyRootPath(m_root, true, false));
        QSignalSpy extract(&panel, &FilePanel::decompressRequested);
        QSignalSpy open(&panel, &FilePanel::openArchiveRequested);
        MenuBoxAnswerer boxes;

        selectNames(panel, {QStringLiteral("rec.zip"), QStringLiteral("a.ts")});
        QVERIFY(QMetaObject::invokeMethod(&panel, "decompressSelectedItemsHere", Qt::DirectConnection));
        QVERIFY(QMetaObject::invokeMethod(&panel, "openSelectedArchiveWithAssociatedApp", Qt::DirectConnection));
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("展開するアーカイブを1つ選択してください。"));
        QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("開くアーカイブを1つ選択してください。"));

        selectNames(panel, {QStringLiteral("a.ts")});
        QVERIFY(QMetaObject::invokeMethod(&panel, "decompressSelectedItemsToFolder", Qt::DirectConnection));
        QCOMPARE(boxes.boxes.last().text, QStringLiteral("対応するアーカイブファイルを選択してください。"));
        // Opening does not test the file itself.
        QVERIFY(QMetaObject::invokeMethod(&panel, "openSelectedArchiveWithAssociatedApp", Qt::DirectConnection));
        QCOMPARE(open.size(), 1);
        QCOMPARE(extract.size(), 0);

        selectNames(panel, {QStringLiteral("rec.zip")});
        withFileMenu(panel, [](QMenu *menu) {
            findAction(menu, QStringLiteral("ここに展開"))->trigger();
            findAction(menu, QStringLiteral("フォルダーへ展開..."))->trigger();
            QMenu *archive = findSubmenu(menu, QStringLiteral("アーカイブ"));
            archive->actions().at(1)->trigger(); // 開く
        });
        QCOMPARE(extract.size(), 2);
        QCOMPARE(extract.at(0).at(0).toString(), m_root + QStringLiteral("/rec.zip"));
        QCOMPARE(extract.at(0).at(1).toString(), m_root);
        QCOMPARE(extract.at(0).at(2).toString(), QStringLiteral("sevenzip"));
        QCOMPARE(extract.at(1).at(1).toString(), m_root + QStringLiteral("/rec"));
        QCOMPARE(open.size(), 2);
        QCOMPARE(open.last().first().toString(), m_root + QStringLiteral("/rec.zip"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

PELMORA_TEST_MAIN(TestPanelContextMenu)
#include "tst_panelcontextmenu.moc"
