#include "X11Fixture.h"

#include "panels/DriveListRole.h"
#include "panels/PanelDriveListWidget.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>

// The file panel's context menu on a real X server with a window manager,
// driven by real clicks and keys. One right-click (or the menu key) maps one
// menu; once it is closed - by Escape, by a click outside it, or by an entry
// whose dialog is then closed - the server shows no menu, the program holds
// no popup, and the next click lands where it is aimed.
namespace {

// How the menu is closed (a _data column holds it as an int).
enum MenuClose { CloseByEscape, CloseByClickOutside, CloseRenameDialog, CloseDistributionDialog, MenuKeyThenEscape,
                 ShiftF10ThenEscape };

// The first drive tile with a path (not a cloud root).
QListWidgetItem *x11FirstDriveTile(QListWidget *list)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        if (!item->data(DriveHeaderRole).toBool() && !item->data(DrivePathRole).toString().isEmpty()
            && !item->data(DriveIsCloudRole).toBool())
            return item;
    }
    return nullptr;
}

// The middle of the first drive tile, in global coordinates: where a
// right-click opens the drive menu. Null while no tile is shown.
QPoint x11DriveTilePoint(QListWidget *list)
{
    QListWidgetItem *tile = x11FirstDriveTile(list);
    if (!tile)
        return {};
    const QRect rect = list->visualItemRect(tile).intersected(list->viewport()->rect());
    return rect.isEmpty() ? QPoint() : list->viewport()->mapToGlobal(rect.center());
}

// A point of the drive list's viewport below its last row: no tile there.
QPoint x11DriveListEmptyPoint(QListWidget *list)
{
    int bottom = 0;
    for (int row = 0; row < list->count(); ++row) {
        if (!list->item(row)->isHidden())
            bottom = qMax(bottom, list->visualItemRect(list->item(row)).bottom());
    }
    const QRect viewport = list->viewport()->rect();
    const QPoint point(viewport.left() + 20, bottom + 30);
    if (!viewport.contains(point) || list->itemAt(point))
        return {};
    return list->viewport()->mapToGlobal(point);
}

QAction *x11MenuEntry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The test class sits with the helper types its lambdas capture.
class TestX11ContextMenu : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { X11Script::closeEverythingOpen(); }

    void oneMenuPerRightClick_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("closeBy");
        const int pc = -1;
        QTest::newRow("details, Escape, ja") << "ja" << int(FilePanel::Details) << int(CloseByEscape);
        QTest::newRow("details, Escape, en") << "en" << int(FilePanel::Details) << int(CloseByEscape);
        QTest::newRow("list, Escape, ja") << "ja" << int(FilePanel::List) << int(CloseByEscape);
        QTest::newRow("icons, click outside, en") << "en" << int(FilePanel::Icons) << int(CloseByClickOutside);
        QTest::newRow("details, click outside, ja") << "ja" << int(FilePanel::Details) << int(CloseByClickOutside);
        QTest::newRow("details, rename dialog, ja") << "ja" << int(FilePanel::Details) << int(CloseRenameDialog);
        QTest::newRow("list, rename dialog, en") << "en" << int(FilePanel::List) << int(CloseRenameDialog);
        QTest::newRow("details, distribution, ja")
            << "ja" << int(FilePanel::Details) << int(CloseDistributionDialog);
        QTest::newRow("details, menu key, en") << "en" << int(FilePanel::Details) << int(MenuKeyThenEscape);
        QTest::newRow("list, Shift+F10, ja") << "ja" << int(FilePanel::List) << int(ShiftF10ThenEscape);
        QTest::newRow("drive list, Escape, ja") << "ja" << pc << int(CloseByEscape);
    }

    void oneMenuPerRightClick()
    {
        QFETCH(QString, language);
        QFETCH(int, mode);
        QFETCH(int, closeBy);
        const auto closing = MenuClose(closeBy);
        x11StoreStartSettings(language);
        X11Tree tree;
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch menus;
        FilePanel *panel = window->panelManager()->activePanel();
        QVERIFY(panel);
        if (mode < 0) {
            panel->navigateToPc();
        } else {
            panel->navigateTo(tree.path());
            panel->setViewMode(FilePanel::ViewMode(mode));
        }
        QAbstractItemView *view = panel->currentItemView();
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QLineEdit *address = x11AddressBar(panel);
        QVERIFY(address && address->isVisible());

        QPoint target;
        if (mode < 0) {
            auto *drives = qobject_cast<QListWidget *>(view);
            QVERIFY(drives);
            QTRY_VERIFY(!(target = x11DriveTilePoint(drives)).isNull());
        } else {
            QTRY_VERIFY(!(target = x11RowPoint(view, QStringLiteral("a.ts"))).isNull());
            QTRY_VERIFY(!x11RowPoint(view, QStringLiteral("c.ts")).isNull());
        }
        // The entries are looked up in the UI's language.
        const QString renameText = QCoreApplication::translate("FilePanel", "名前の変更");
        const QString distributeText = QCoreApplication::translate("FilePanel", "現在のフォルダ内のファイルを振り分ける");
        QCOMPARE(renameText == QStringLiteral("名前の変更"), language == QLatin1String("ja"));

        const auto openMenu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        const auto chooseEntry = [&](const QString &text) {
            QMenu *menu = openMenu();
            QAction *entry = menu ? x11MenuEntry(menu, text) : nullptr;
            if (entry && entry->isEnabled())
                x.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
        };
        // Escape for each dialog the entry brings up, one after the other.
        QElapsedTimer lastEscape;
        const auto escapeDialogs = [&] {
            if (!QApplication::activeModalWidget())
                return true;
            if (!lastEscape.isValid() || lastEscape.elapsed() > 500) {
                x.tap(X11Driver::Escape);
                lastEscape.restart();
            }
            return false;
        };

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open before"), [&] { return x11NothingOpen(x); });
        if (closing == MenuKeyThenEscape || closing == ShiftF10ThenEscape) {
            script.then(QStringLiteral("click a.ts"), [&] { x.click(target); })
                .waitUntil(QStringLiteral("a.ts current in the focused list"),
                           [&] {
                               return view->hasFocus()
                                      && view->currentIndex() == x11RowNamed(view, QStringLiteral("a.ts"));
                           })
                .then(QStringLiteral("menu key or Shift+F10"), [&] {
                    if (closing == MenuKeyThenEscape)
                        x.tap(X11Driver::Menu);
                    else
                        x.tap(X11Driver::F10, Qt::ShiftModifier);
                });
        } else {
            script.then(QStringLiteral("right-click"), [&] { x.click(target, Qt::RightButton); });
        }
        script.waitUntil(QStringLiteral("one menu mapped"), [&] { return openMenu() && x.viewablePopupCount() == 1; });
        switch (closing) {
        case CloseByEscape:
        case MenuKeyThenEscape:
        case ShiftF10ThenEscape:
            script.then(QStringLiteral("Escape"), [&] { x.tap(X11Driver::Escape); });
            break;
        case CloseByClickOutside:
            script.then(QStringLiteral("click outside the menu"), [&] {
                QMenu *menu = openMenu();
                auto *title = panel->findChild<QLabel *>(QStringLiteral("PanelTitleLabel"));
                QPoint outside = x11Center(title);
                if (menu && menu->geometry().contains(outside))
                    outside = window->mapToGlobal(QPoint(window->width() - 5, window->height() - 5));
                x.click(outside);
            });
            break;
        case CloseRenameDialog:
        case CloseDistributionDialog: {
            const QString text = closing == CloseRenameDialog ? renameText : distributeText;
            script.then(QStringLiteral("choose the entry"), [&, text] { chooseEntry(text); })
                .waitUntil(QStringLiteral("its dialog open, the menu gone"),
                           [&] { return QApplication::activeModalWidget() && !QApplication::activePopupWidget(); })
                .waitUntil(QStringLiteral("dialogs closed with Escape"), escapeDialogs);
            break;
        }
        }
        // Aimed where the target is when the click goes (a dialog's end may
        // have laid the panel out again), with the server showing the window
        // where Qt has it.
        script.waitUntil(QStringLiteral("no menu, no dialog, nothing mapped, the window in place"),
                         [&] { return x11NothingOpen(x) && x11WindowInPlace(x, window.get()); })
            .then(QStringLiteral("click where the user aims next"), [&] {
                x.click(mode < 0 ? x11Center(address) : x11RowPoint(view, QStringLiteral("c.ts")));
            });
        if (mode < 0) {
            script.waitUntil(QStringLiteral("the address bar has the focus"),
                             [&] { return address->hasFocus() && x11NothingOpen(x); });
        } else {
            script.waitUntil(QStringLiteral("c.ts alone selected"), [&] {
                const QModelIndex c = x11RowNamed(view, QStringLiteral("c.ts"));
                return view->currentIndex() == c && panel->selectedCount() == 1 && x11NothingOpen(x);
            });
        }
        QVERIFY2(script.run(), qPrintable(script.error()));
        QCOMPARE(menus.shown, 1);
        QCOMPARE(x.viewablePopupCount(), 0);
    }

    // A right-click on a drive tile selects it and opens its menu with the
    // tile's entries enabled (also when a left click selected it first);
    // パスのコピー copies the drive's path and the tile stays selected. A
    // right-click below the tiles opens the menu for no tile.
    void driveTileRightClick_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("leftClickFirst");
        QTest::addColumn<bool>("onTile");
        const int details = int(FilePanel::Details);
        const int icons = int(FilePanel::Icons);
        QTest::newRow("tile, details, ja") << "ja" << details << false << true;
        QTest::newRow("tile, icons, en") << "en" << icons << false << true;
        QTest::newRow("tile, icons, ja") << "ja" << icons << false << true;
        QTest::newRow("tile selected by a left click, details, en") << "en" << details << true << true;
        QTest::newRow("tile selected by a left click, icons, ja") << "ja" << icons << true << true;
        QTest::newRow("empty space, details, ja") << "ja" << details << false << false;
        QTest::newRow("empty space after a left click, icons, en") << "en" << icons << true << false;
    }

    void driveTileRightClick()
    {
        QFETCH(QString, language);
        QFETCH(int, mode);
        QFETCH(bool, leftClickFirst);
        QFETCH(bool, onTile);
        x11StoreStartSettings(language);
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch menus;
        FilePanel *panel = window->panelManager()->activePanel();
        QVERIFY(panel);
        panel->navigateToPc();
        panel->setViewMode(FilePanel::ViewMode(mode));
        auto *drives = qobject_cast<QListWidget *>(panel->currentItemView());
        QVERIFY(drives);
        QTRY_VERIFY(drives->isVisible());
        QListWidgetItem *tile = nullptr;
        QTRY_VERIFY((tile = x11FirstDriveTile(drives)) != nullptr);
        const QString tilePath = tile->data(DrivePathRole).toString();
        QPoint tilePoint;
        QTRY_VERIFY(!(tilePoint = x11DriveTilePoint(drives)).isNull());
        QCOMPARE(drives->itemAt(drives->viewport()->mapFromGlobal(tilePoint)), tile);
        QPoint target = tilePoint;
        if (!onTile)
            QTRY_VERIFY(!(target = x11DriveListEmptyPoint(drives)).isNull());
        const QString copyPathText = QCoreApplication::translate("FilePanel", "パスのコピー");
        QCOMPARE(copyPathText == QStringLiteral("パスのコピー"), language == QLatin1String("ja"));
        const QStringList tileEntries{QCoreApplication::translate("FilePanel", "開く"),
                                      QCoreApplication::translate("FilePanel", "新しいパネルで開く"), copyPathText,
                                      QCoreApplication::translate("FilePanel", "プロパティ")};
        const QString clipboardBefore = QStringLiteral("before the right-click");
        QApplication::clipboard()->setText(clipboardBefore);

        const auto openMenu = [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); };
        const auto onlyTileSelected = [&] {
            const QList<QListWidgetItem *> selected = drives->selectedItems();
            return selected.size() == 1 && selected.first() == tile;
        };
        // What the open menu shows, kept for the checks after the script.
        QStringList enabledEntries;
        QStringList disabledEntries;
        int selectedWhileOpen = -1;
        bool tileSelectedWhileOpen = false;

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open before"), [&] { return x11NothingOpen(x); });
        if (leftClickFirst) {
            script.then(QStringLiteral("left click on the tile"), [&] { x.click(tilePoint); })
                .waitUntil(QStringLiteral("the tile selected and current"),
                           [&] { return onlyTileSelected() && drives->currentItem() == tile; });
        }
        script.then(QStringLiteral("right-click"), [&] { x.click(target, Qt::RightButton); })
            .waitUntil(QStringLiteral("one menu mapped"), [&] { return openMenu() && x.viewablePopupCount() == 1; })
            .then(QStringLiteral("read the menu"), [&] {
                for (QAction *action : openMenu()->actions()) {
                    if (action->isSeparator())
                        continue;
                    (action->isEnabled() ? enabledEntries : disabledEntries) << action->text();
                }
                selectedWhileOpen = int(drives->selectedItems().size());
                tileSelectedWhileOpen = onlyTileSelected();
            });
        if (onTile) {
            script
                .then(QStringLiteral("choose パスのコピー"),
                      [&] {
                          QMenu *menu = openMenu();
                          QAction *entry = menu ? x11MenuEntry(menu, copyPathText) : nullptr;
                          if (entry && entry->isEnabled())
                              x.click(menu->mapToGlobal(menu->actionGeometry(entry).center()));
                          else
                              x.tap(X11Driver::Escape);
                      })
                .waitUntil(QStringLiteral("the menu gone"), [&] { return x11NothingOpen(x); });
        } else {
            script.then(QStringLiteral("Escape"), [&] { x.tap(X11Driver::Escape); })
                .waitUntil(QStringLiteral("the menu gone"), [&] { return x11NothingOpen(x); });
        }
        QVERIFY2(script.run(), qPrintable(script.error()));
        QCOMPARE(menus.shown, 1);

        if (onTile) {
            for (const QString &entry : tileEntries)
                QVERIFY2(enabledEntries.contains(entry),
                         qPrintable(entry + QStringLiteral(" is not enabled; disabled: ")
                                    + disabledEntries.join(QStringLiteral(", "))));
            QVERIFY(tileSelectedWhileOpen);
            QTRY_COMPARE(QApplication::clipboard()->text(), QDir::toNativeSeparators(tilePath));
            QVERIFY(onlyTileSelected());
            QCOMPARE(drives->currentItem(), tile);
        } else {
            // The menu for no tile: the tile's entries there but disabled,
            // and no tile selected.
            for (const QString &entry : tileEntries)
                QVERIFY2(disabledEntries.contains(entry), qPrintable(entry + QStringLiteral(" is not disabled")));
            QCOMPARE(selectedWhileOpen, 0);
            QVERIFY(drives->selectedItems().isEmpty());
            QCOMPARE(QApplication::clipboard()->text(), clipboardBefore);
        }
    }
};

} // namespace

PELMORA_TEST_MAIN_ON_X11(TestX11ContextMenu)
#include "tst_x11contextmenu.moc"
