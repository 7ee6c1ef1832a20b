#include "X11Fixture.h"

#include "mainwindow/QuickActionBar.h"
#include "panels/FilePanelToolbar.h"
#include "search/DuplicateFileCard.h"
#include "search/DuplicateSearchWindow.h"
#include "search/SearchController.h"
#include "search/SearchCriteria.h"
#include "search/SearchResultPanel.h"
#include "settings/PanelLayoutMode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QToolButton>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

// The panel area on a real X server with a window manager, with real clicks
// and keys: after Settings -> OK, after each way of adding a panel ("+",
// Ctrl+T, "+" after closing sub-panels with their x, opening a search hit or
// a duplicate card in a new panel), after a restart with the log shown, and
// two to five panels side by side or arranged automatically, beside the
// tools dock or not, in the window as the program opens it, every panel is
// on screen at a usable size with its address bar.
namespace {

// What is wrong with the window's panels; empty when every panel is shown
// inside the window at least at its least size, with a list at least
// `listHeight` pixels high (a row by default) and an address bar.
QString x11PanelTrouble(MainWindow *window, int listHeight = 16)
{
    QStringList trouble;
    const QRect inside = window->rect();
    const QList<FilePanel *> panels = window->panelManager()->panels();
    for (qsizetype i = 0; i < panels.size(); ++i) {
        FilePanel *panel = panels.at(i);
        const QString name = QStringLiteral("panel %1 (%2)").arg(i + 1).arg(panel->panelTitle());
        if (!panel->isVisible()) {
            trouble << name + QStringLiteral(" is hidden");
            continue;
        }
        const QRect rect(panel->mapTo(window, QPoint(0, 0)), panel->size());
        if (rect.width() < panel->minimumWidth() || rect.height() < panel->minimumHeight())
            trouble << name + QStringLiteral(" is %1x%2").arg(rect.width()).arg(rect.height());
        if (!inside.contains(rect))
            trouble << name + QStringLiteral(" reaches out of the window");
        QAbstractItemView *view = panel->currentItemView();
        if (!view || !view->isVisible() || view->viewport()->height() < listHeight)
            trouble << name
                           + QStringLiteral(" %1x%2 shows a list of %3 px")
                                 .arg(rect.width())
                                 .arg(rect.height())
                                 .arg(view ? view->viewport()->height() : -1);
        QLineEdit *bar = x11AddressBar(panel);
        if (!bar || !bar->isVisible() || bar->width() < 40 || bar->height() <= 0) {
            auto *toolbar = panel->findChild<FilePanelToolbar *>();
            trouble << name
                           + QStringLiteral(" %1 px wide has no address bar (toolbar %2 px, width class %3)")
                                 .arg(rect.width())
                                 .arg(toolbar ? toolbar->width() : -1)
                                 .arg(toolbar ? toolbar->layoutWidthClass() : -1);
        }
    }
    return trouble.join(QStringLiteral("; "));
}

QToolButton *x11QuickButton(MainWindow *window, const QString &id)
{
    auto *bar = window->findChild<QuickActionBar *>();
    return bar ? bar->button(id) : nullptr;
}

// Every panel lists a folder of its own, so a panel that was closed and
// opened again shows up as a changed folder.
QStringList x11PanelFolders(MainWindow *window)
{
    QStringList folders;
    for (FilePanel *panel : window->panelManager()->panels())
        folders << panel->currentPath();
    return folders;
}

// Adds the steps of "open in a new panel" from a context menu: a right-click
// where `at` says, the entry chosen in the menu that opens, then one panel
// more and nothing left open.
void x11OpenInNewPanelSteps(X11Script &script, X11Driver &x, const std::function<QPoint()> &at, const QString &entry,
                            FilePanelManager *manager, int before)
{
    script.then(QStringLiteral("right-click"), [&x, at] { x.click(at(), Qt::RightButton); })
        .waitUntil(QStringLiteral("its menu open"),
                   [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; })
        .then(QStringLiteral("choose the new panel"),
              [&x, entry] {
                  auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                  for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
                      if (action->text() == entry)
                          x.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                  }
              })
        .waitUntil(QStringLiteral("one panel more, nothing open"),
                   [&x, manager, before] { return manager->panels().size() == before + 1 && x11NothingOpen(x); });
}
// What is wrong with the window on its screen: its frame or its minimum size
// beyond the screen's available area, the server still moving or resizing
// it, a panel reaching off the screen, an address bar narrower than 56 px or
// a list not shown. `narrowest` gets the narrowest address bar.
QString x11ScreenTrouble(X11Driver &x, MainWindow *window, int *narrowest = nullptr)
{
    // Layouts follow a change on their next request, one level of the widget
    // tree a request (a panel's toolbar narrowing reaches the window a dozen
    // levels up): the figures below are read after every request due.
    for (int level = 0; level < 16; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList trouble;
    if (!x11WindowInPlace(x, window))
        trouble << QStringLiteral("the server has the window elsewhere or not yet active");
    const QRect screen = window->screen()->availableGeometry();
    const QSize least = window->minimumSize();
    // The window's minimum follows its layout once the layout has been
    // activated; until then the figures are those of the arrangement before.
    const QSize laidOut = window->layout()->totalMinimumSize();
    if (least != laidOut)
        trouble << QStringLiteral("minimum %1x%2 not yet that of the layout, %3x%4")
                       .arg(least.width())
                       .arg(least.height())
                       .arg(laidOut.width())
                       .arg(laidOut.height());
    if (least.width() > screen.width() || least.height() > screen.height())
        trouble << QStringLiteral("minimum %1x%2 on a screen of %3x%4")
                       .arg(least.width())
                       .arg(least.height())
                       .arg(screen.width())
                       .arg(screen.height());
    // A maximised window's frame is the window manager's to lay over the edges.
    if (!window->isMaximized() && !screen.contains(window->frameGeometry()))
        trouble << QStringLiteral("frame %1,%2 %3x%4 off the screen")
                       .arg(window->frameGeometry().x())
                       .arg(window->frameGeometry().y())
                       .arg(window->frameGeometry().width())
                       .arg(window->frameGeometry().height());
    int barLeast = std::numeric_limits<int>::max();
    const QList<FilePanel *> panels = window->panelManager()->panels();
    for (qsizetype i = 0; i < panels.size(); ++i) {
        FilePanel *panel = panels.at(i);
        const QString name = QStringLiteral("panel %1").arg(i + 1);
        if (!panel->isVisible()) {
            trouble << name + QStringLiteral(" is hidden");
            continue;
        }
        const QRect onScreen(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        if (!screen.contains(onScreen))
            trouble << name + QStringLiteral(" reaches off the screen");
        QLineEdit *bar = x11AddressBar(panel);
        const int barWidth = bar && bar->isVisible() ? bar->width() : 0;
        barLeast = qMin(barLeast, barWidth);
        if (barWidth < 56)
            trouble << name + QStringLiteral(" has an address bar of %1 px").arg(barWidth);
        QAbstractItemView *view = panel->currentItemView();
        if (!view || !view->isVisible() || view->viewport()->height() < 16 || view->viewport()->width() < 16)
            trouble << name + QStringLiteral(" shows no list");
    }
    if (narrowest)
        *narrowest = barLeast;
    return trouble.join(QStringLiteral("; "));
}

// Waits until `trouble` names nothing, reading it once a round: a check
// that lays the window out again must not pass in one reading and be judged
// on the next. Returns the last reading.
QString x11SettledTrouble(const std::function<QString()> &trouble)
{
    QString last;
    // The last reading says why when the wait runs out.
    if (!QTest::qWaitFor([&] { return (last = trouble()).isEmpty(); }, PELMORA_TEST_WAIT_MS))
        return last;
    return {};
}

// What is wrong with a button the user needs: off the screen's available
// area, hidden or covered by nothing of its own window.
QString x11ButtonTrouble(const QWidget *button, const QString &name)
{
    if (!button || !button->isVisible())
        return name + QStringLiteral(" not shown");
    const QRect screen = button->window()->screen()->availableGeometry();
    const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
    if (!screen.contains(onScreen))
        return name
               + QStringLiteral(" at %1,%2 %3x%4 off the screen")
                     .arg(onScreen.x())
                     .arg(onScreen.y())
                     .arg(onScreen.width())
                     .arg(onScreen.height());
    return {};
}

// Closes the last panel as the user does: its x where the toolbar shows
// one, else "⋮" and its entry.
void x11CloseLastPanelSteps(X11Script &script, X11Driver &x, MainWindow *window)
{
    FilePanelManager *manager = window->panelManager();
    const int before = int(manager->panels().size());
    const QString entry = QCoreApplication::translate("FilePanelToolbar", "このパネルを閉じる");
    const auto last = [manager] { return manager->panels().constLast(); };
    script.waitUntil(QStringLiteral("the window in place"), [&x, window] { return x11WindowInPlace(x, window); })
        .then(QStringLiteral("x or ⋮ of the last panel"),
              [&x, last] {
                  auto *close = last()->findChild<QToolButton *>(QStringLiteral("PanelCloseButton"));
                  auto *more = last()->findChild<QToolButton *>(QStringLiteral("PanelMoreButton"));
                  if (close && close->isVisible())
                      x.click(x11Center(close));
                  else if (more && more->isVisible())
                      x.click(x11Center(more));
              })
        .waitUntil(QStringLiteral("the panel closed or its menu open"),
                   [manager, before] {
                       return manager->panels().size() == before - 1
                              || qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr;
                   })
        .then(QStringLiteral("choose the entry if the menu is open"),
              [&x, entry] {
                  auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                  for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
                      if (action->text() == entry && action->isVisible())
                          x.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
                  }
              })
        .waitUntil(QStringLiteral("one panel fewer, nothing open"),
                   [&x, manager, before] { return manager->panels().size() == before - 1 && x11NothingOpen(x); });
}
} // namespace

// Where the mouse presses of a step went: the widget each reached and at
// which point, so a click that did nothing says whether it reached its
// button, another widget, or none of the program's.
class X11PressWitness : public QObject
{
public:
    X11PressWitness() { qApp->installEventFilter(this); }
    ~X11PressWitness() override { qApp->removeEventFilter(this); }
    QString seen() const { return m_seen.isEmpty() ? QStringLiteral("no press reached the program") : m_seen.join(u"; "); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
            && watched->isWidgetType() && m_seen.size() < 8) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint at = mouse->globalPosition().toPoint();
            m_seen << QStringLiteral("%1 at %2,%3 reached %4 \"%5\"")
                          .arg(event->type() == QEvent::MouseButtonPress ? QStringLiteral("press")
                                                                         : QStringLiteral("release"),
                               QString::number(at.x()), QString::number(at.y()),
                               QString::fromLatin1(watched->metaObject()->className()), watched->objectName());
        }
        return false;
    }

private:
    QStringList m_seen;
};

class TestX11Panels : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { X11Script::closeEverythingOpen(); }

    void settingsOkKeepsEveryPanel()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Tree tree;
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        QToolButton *add = x11QuickButton(window.get(), QStringLiteral("add-panel"));
        QVERIFY(add);
        FilePanelManager *manager = window->panelManager();

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("+"), [&] { x.click(x11Center(add)); })
            .waitUntil(QStringLiteral("two panels"), [&] { return manager->panels().size() == 2; })
            .then(QStringLiteral("+ again"), [&] { x.click(x11Center(add)); })
            .waitUntil(QStringLiteral("three panels"), [&] { return manager->panels().size() == 3; });
        QVERIFY2(script.run(), qPrintable(script.error()));
        const QStringList subfolders{tree.path(), tree.path() + QStringLiteral("/x"),
                                     tree.path() + QStringLiteral("/x/a")};
        for (qsizetype i = 0; i < manager->panels().size(); ++i)
            manager->panels().at(i)->navigateTo(subfolders.at(i));
        QTRY_COMPARE(x11PanelFolders(window.get()), subfolders);
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());

        X11Script apply;
        QPushButton *ok = nullptr;
        x11ChooseFromMenuBar(apply, x, window.get(), QStringLiteral("app.settings"));
        apply.waitUntil(QStringLiteral("the settings dialog open"),
                       [&] {
                           QWidget *modal = QApplication::activeModalWidget();
                           auto *buttons = modal && modal->objectName() == QLatin1String("SettingsDialog")
                                               ? modal->findChild<QDialogButtonBox *>()
                                               : nullptr;
                           ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
                           return ok && ok->isVisible() && x11WindowSettled(ok);
                       })
            .then(QStringLiteral("OK"), [&] { x.click(x11Center(ok)); })
            .waitUntil(QStringLiteral("the dialog closed"), [&] { return x11NothingOpen(x); });
        QVERIFY2(apply.run(), qPrintable(apply.error()));
        QTRY_COMPARE(x11PanelFolders(window.get()), subfolders);
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
    }

    void everyAddShowsItsPanel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("+") << "plus";
        QTest::newRow("Ctrl+T") << "ctrl+t";
        QTest::newRow("+ after closing sub-panels with x") << "after close";
    }

    void everyAddShowsItsPanel()
    {
        QFETCH(QString, how);
        x11StoreStartSettings(QStringLiteral("ja"));
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        QToolButton *add = x11QuickButton(window.get(), QStringLiteral("add-panel"));
        QVERIFY(add);
        FilePanelManager *manager = window->panelManager();
        const auto closeButtonOf = [&](int index) {
            FilePanel *panel = manager->panels().value(index);
            return panel ? panel->findChild<QToolButton *>(QStringLiteral("PanelCloseButton")) : nullptr;
        };

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); });
        if (how == QLatin1String("after close")) {
            script.then(QStringLiteral("+"), [&] { x.click(x11Center(add)); })
                .waitUntil(QStringLiteral("two panels"), [&] { return manager->panels().size() == 2; })
                .then(QStringLiteral("+ again"), [&] { x.click(x11Center(add)); })
                .waitUntil(QStringLiteral("three panels, the last one's x shown"),
                           [&] { return manager->panels().size() == 3 && closeButtonOf(2) && closeButtonOf(2)->isVisible(); })
                .then(QStringLiteral("x of the third"), [&] { x.click(x11Center(closeButtonOf(2))); })
                .waitUntil(QStringLiteral("two panels, the second one's x shown"),
                           [&] { return manager->panels().size() == 2 && closeButtonOf(1) && closeButtonOf(1)->isVisible(); })
                .then(QStringLiteral("x of the second"), [&] { x.click(x11Center(closeButtonOf(1))); })
                .waitUntil(QStringLiteral("the main panel alone"), [&] { return manager->panels().size() == 1; });
        }
        const int before = how == QLatin1String("after close") ? 1 : int(manager->panels().size());
        if (how == QLatin1String("ctrl+t"))
            script.then(QStringLiteral("Ctrl+T"), [&] { x.tap('t', Qt::ControlModifier); });
        else
            script.then(QStringLiteral("+"), [&] { x.click(x11Center(add)); });
        script.waitUntil(QStringLiteral("one panel more"), [&] { return manager->panels().size() == before + 1; });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
    }

    void searchHitOpensInANewPanel()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Tree tree;
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        FilePanelManager *manager = window->panelManager();
        window->showSearchPanel();
        SearchController *controller = window->searchController();
        QVERIFY(controller);
        QSignalSpy finished(controller, &SearchController::searchFinished);
        SearchCriteria criteria;
        criteria.roots = {tree.path() + QStringLiteral("/x")};
        criteria.text = QStringLiteral("only");
        controller->startSearch(criteria);
        QTRY_COMPARE(finished.count(), 1);
        SearchResultPanel *results = controller->resultPanel();
        QVERIFY(results);
        QTRY_VERIFY(results->isVisible());
        QTRY_COMPARE(results->results().size(), 1);
        // Where the hit is shown: the tree (the panel's first view) or the table.
        const auto hitPoint = [results]() -> QPoint {
            if (results->isTreeViewActive()) {
                QTreeWidget *tree = results->tree();
                for (QTreeWidgetItemIterator it(tree); *it; ++it) {
                    if ((*it)->text(0).contains(QLatin1String("only.ts"))) {
                        tree->scrollToItem(*it);
                        const QRect rect = tree->visualItemRect(*it);
                        return rect.isEmpty() ? QPoint() : tree->viewport()->mapToGlobal(rect.center());
                    }
                }
                return {};
            }
            QTableWidget *table = results->table();
            if (!table->isVisible() || table->rowCount() < 1)
                return {};
            return table->viewport()->mapToGlobal(table->visualRect(table->model()->index(0, 0)).center());
        };
        QTRY_VERIFY(!hitPoint().isNull());
        const QString entry = QCoreApplication::translate("SearchResultPanel", "新しいPanelで開く");
        const int before = int(manager->panels().size());

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); });
        x11OpenInNewPanelSteps(script, x, hitPoint, entry, manager, before);
        QVERIFY2(script.run(), qPrintable(script.error()));
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
    }

    void duplicateCardOpensInANewPanel()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Tree tree;
        for (const char *name : {"d1.bin", "d2.bin"})
            PelmoraTest::writeFile(tree.path() + QStringLiteral("/x/") + QLatin1String(name), "the same bytes");
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        FilePanelManager *manager = window->panelManager();
        SearchCriteria criteria;
        criteria.roots = {tree.path() + QStringLiteral("/x")};
        window->onDuplicateSearchRequested(criteria);
        DuplicateSearchWindow *duplicates = nullptr;
        QTRY_VERIFY((duplicates = window->findChild<DuplicateSearchWindow *>()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(duplicates, PELMORA_TEST_WAIT_MS));
        DuplicateFileCard *card = nullptr;
        QTRY_VERIFY((card = duplicates->findChild<DuplicateFileCard *>()) != nullptr && card->isVisible());
        const QString entry = QCoreApplication::translate("DuplicateFileCard", "新しいPanelで開く");
        const int before = int(manager->panels().size());

        X11Script script;
        script.waitUntil(QStringLiteral("nothing open, the duplicates window settled"),
                         [&] { return x11NothingOpen(x) && x11WindowSettled(card); });
        x11OpenInNewPanelSteps(script, x, [card] { return x11Center(card); }, entry, manager, before);
        QVERIFY2(script.run(), qPrintable(script.error()));
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
        duplicates->close();
    }

    void restartWithTheLogShown()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        {
            auto window = x11ShownMainWindow();
            QVERIFY(window);
            X11Driver x;
            QVERIFY2(x.isOpen(), qPrintable(x.error()));
            X11MenuWatch noToolTips;
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); });
            x11ChooseFromMenuBar(script, x, window.get(), QStringLiteral("view.log"));
            script.waitUntil(QStringLiteral("the log shown"),
                           [&] { return window->isLogExpanded() && window->logContainer()->isVisible(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
            QVERIFY(window->close());
        }
        const int savedLogHeight = AppSettingsStore::value(QStringLiteral("ui/logHeight")).toInt();
        QVERIFY(AppSettingsStore::value(QStringLiteral("ui/logExpanded")).toBool());

        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        QTRY_VERIFY(window->logContainer()->isVisible());
        // The log at its saved height leaves the panel lists rows to show.
        QTRY_COMPARE(x11PanelTrouble(window.get(), 60), QString());
        // The saved height, or less where the panels need the room.
        QVERIFY2(window->logContainer()->height() <= qMax(savedLogHeight, 140) + 60,
                 qPrintable(QStringLiteral("log %1 px, saved %2").arg(window->logContainer()->height()).arg(savedLogHeight)));
        QToolButton *add = x11QuickButton(window.get(), QStringLiteral("add-panel"));
        QVERIFY(add);
        FilePanelManager *manager = window->panelManager();
        const int before = int(manager->panels().size());
        X11Script script;
        script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
            .then(QStringLiteral("+"), [&] { x.click(x11Center(add)); })
            .waitUntil(QStringLiteral("one panel more"), [&] { return manager->panels().size() == before + 1; });
        QVERIFY2(script.run(), qPrintable(script.error()));
        QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
    }

    // "+" up to five panels in the window at the size it opens with (1229 px
    // on a 1366x768 screen): every panel keeps its address bar, a narrow one
    // giving up its title and buttons instead.
    void everyArrangementKeepsTheAddressBars_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("toolsDock");
        const int side = int(PanelLayoutMode::SideBySide);
        const int automatic = int(PanelLayoutMode::Automatic);
        QTest::newRow("side by side") << side << false;
        QTest::newRow("side by side, tools dock open") << side << true;
        QTest::newRow("automatic") << automatic << false;
        QTest::newRow("automatic, tools dock open") << automatic << true;
    }
    void everyArrangementKeepsTheAddressBars()
    {
        QFETCH(int, mode);
        QFETCH(bool, toolsDock);
        x11StoreStartSettings(QStringLiteral("ja"));
        x11StoreSetting(QStringLiteral("ui/panelLayoutMode"), mode);
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        const QRect screen = window->screen()->availableGeometry();
        QVERIFY2(window->frameGeometry().width() <= screen.width(),
                 qPrintable(QStringLiteral("window %1 px on a screen of %2").arg(window->width()).arg(screen.width())));
        const int openedWidth = window->width();
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        QToolButton *add = x11QuickButton(window.get(), QStringLiteral("add-panel"));
        QVERIFY(add);
        FilePanelManager *manager = window->panelManager();
        QDockWidget *dock = window->toolPanelDock();
        if (toolsDock) {
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .then(QStringLiteral("Ctrl+F"), [&] { x.tap('f', Qt::ControlModifier); })
                .waitUntil(QStringLiteral("the tools dock shown"), [&] { return dock && dock->isVisible(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
        }
        for (int count = 2; count <= 5; ++count) {
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .then(QStringLiteral("+"), [&] { x.click(x11Center(add)); })
                .waitUntil(QStringLiteral("one panel more"), [&] { return manager->panels().size() == count; });
            QVERIFY2(script.run(), qPrintable(script.error()));
            QTRY_COMPARE(x11PanelTrouble(window.get()), QString());
            QCOMPARE(window->panelLayoutMode(), PanelLayoutMode(mode));
            QCOMPARE(dock->isVisible(), toolsDock);
        }
        // The panels were made room for inside the window the program chose.
        QCOMPARE(window->width(), openedWidth);
    }
    // Five and eight panels side by side, with the tools dock opened after
    // them or not, and eight arranged automatically: the window never needs
    // more than the screen, every panel keeps an address bar and a list on
    // it, and closing the panels gives the window back its least size.
    void manyPanelsFitTheScreen_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("toolsDock");
        const int side = int(PanelLayoutMode::SideBySide);
        QTest::newRow("five side by side") << side << 5 << false;
        QTest::newRow("five side by side, tools dock") << side << 5 << true;
        QTest::newRow("eight side by side") << side << 8 << false;
        QTest::newRow("eight side by side, tools dock") << side << 8 << true;
        QTest::newRow("eight automatic, tools dock") << int(PanelLayoutMode::Automatic) << 8 << true;
    }
    void manyPanelsFitTheScreen()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(bool, toolsDock);
        x11StoreStartSettings(QStringLiteral("ja"));
        x11StoreSetting(QStringLiteral("ui/panelLayoutMode"), mode);
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        QToolButton *add = x11QuickButton(window.get(), QStringLiteral("add-panel"));
        QVERIFY(add);
        FilePanelManager *manager = window->panelManager();
        QDockWidget *dock = window->toolPanelDock();
        QVERIFY(dock);
        QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());
        const QSize leastWithOne = window->minimumSize();

        // Each added panel may make the window give way (grow, then come
        // back within the screen): the next click waits until the server has
        // the window where Qt has it, or it may land beside the button.
        const auto windowInPlace = [&] { return x11WindowInPlace(x, window.get()); };
        for (int panels = 2; panels <= count; ++panels) {
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .waitUntil(QStringLiteral("the window in place"), windowInPlace)
                .then(QStringLiteral("+"), [&] { x.click(x11Center(add)); })
                .waitUntil(QStringLiteral("one panel more"), [&] { return manager->panels().size() == panels; });
            QVERIFY2(script.run(), qPrintable(script.error()));
        }
        if (toolsDock) {
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .waitUntil(QStringLiteral("the window in place"), windowInPlace)
                .then(QStringLiteral("Ctrl+F"), [&] { x.tap('f', Qt::ControlModifier); })
                .waitUntil(QStringLiteral("the tools dock shown"), [&] { return dock->isVisible(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
        }
        int narrowest = 0;
        QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get(), &narrowest); }), QString());
        qInfo("%d panels%s: window minimum %dx%d, narrowest address bar %d px", count,
              toolsDock ? " with the tools dock" : "", window->minimumWidth(), window->minimumHeight(), narrowest);
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode(mode));
        QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/panelLayoutMode")).toInt(), mode);

        const QList<FilePanel *> panels = manager->panels();
        for (FilePanel *panel : panels) {
            if (panel != manager->mainPanel())
                QVERIFY(manager->removePanel(panel));
        }
        // The dock closed as its own x closes it.
        if (toolsDock)
            QVERIFY(dock->close());
        QTRY_COMPARE(window->minimumSize(), leastWithOne);
        QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());
    }

    // The window as the program opens it on a fresh profile, or as it
    // restores it from the last session, walked through what grows it:
    // panels added side by side or stacked, the tools dock, panels closed
    // until the rows unwrap, maximised and restored. After every step its
    // frame and minimum are inside the screen's available area and every
    // panel has its address bar; at the end the dock's close button and the
    // log toggle are on the screen and work.
    void windowStaysOnTheScreen_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<QStringList>("steps");
        const int side = int(PanelLayoutMode::SideBySide);
        const QStringList growing{u"5"_s, u"dock"_s, u"8"_s, u"12"_s, u"20"_s};
        QTest::newRow("side by side: 5, the dock, 8, 12, 20") << side << false << growing;
        QTest::newRow("side by side from the last session's size") << side << true << growing;
        QTest::newRow("stacked: 5, the dock, 20") << int(PanelLayoutMode::Stacked) << false
                                                  << QStringList{u"5"_s, u"dock"_s, u"20"_s};
        QTest::newRow("side by side: 8, the dock, closed to 3 and to 1")
            << side << false << QStringList{u"8"_s, u"dock"_s, u"close to 3"_s, u"close to 1"_s};
        QTest::newRow("side by side: maximised with 8 and the dock, restored, 12, maximised with 20, restored")
            << side << false
            << QStringList{u"maximise"_s, u"8"_s,        u"dock"_s, u"restore"_s,
                           u"12"_s,       u"maximise"_s, u"20"_s,   u"restore"_s};
        QTest::newRow("side by side: 5, the dock, English, 8")
            << side << false << QStringList{u"5"_s, u"dock"_s, u"English"_s, u"8"_s};
        QTest::newRow("automatic from the last session's size: the dock, 8, closed to 2")
            << int(PanelLayoutMode::Automatic) << true << QStringList{u"dock"_s, u"8"_s, u"close to 2"_s};
    }

    void windowStaysOnTheScreen()
    {
        QFETCH(int, mode);
        QFETCH(bool, restored);
        QFETCH(QStringList, steps);
        x11StoreStartSettings(QStringLiteral("ja"));
        x11StoreSetting(QStringLiteral("ui/panelLayoutMode"), mode);
        if (restored) {
            auto last = x11ShownMainWindow();
            QVERIFY(last);
            QVERIFY(last->close());
            QVERIFY(!AppSettingsStore::value(QStringLiteral("ui/mainWindowGeometry")).toByteArray().isEmpty());
        }
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        X11MenuWatch noToolTips;
        FilePanelManager *manager = window->panelManager();
        QDockWidget *dock = window->toolPanelDock();
        QVERIFY(dock);
        QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());

        QSize maximisedSize;
        for (const QString &step : steps) {
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); });
            bool ok = false;
            const int count = step.toInt(&ok);
            if (ok) {
                for (int panels = int(manager->panels().size()) + 1; panels <= count; ++panels) {
                    script.then(QStringLiteral("Ctrl+T"), [&] { x.tap('t', Qt::ControlModifier); })
                        .waitUntil(QStringLiteral("%1 panels").arg(panels),
                                   [&, panels] { return manager->panels().size() == panels; });
                }
            } else if (step == QLatin1String("dock")) {
                script.then(QStringLiteral("Ctrl+F"), [&] { x.tap('f', Qt::ControlModifier); })
                    .waitUntil(QStringLiteral("the tools dock shown"), [&] { return dock->isVisible(); });
            } else if (step.startsWith(QLatin1String("close to "))) {
                const int target = step.mid(9).toInt();
                while (target < int(manager->panels().size())) {
                    x11CloseLastPanelSteps(script, x, window.get());
                    QVERIFY2(script.run(), qPrintable(step + QStringLiteral(": ") + script.error()));
                    QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());
                    script = X11Script();
                }
            } else if (step == QLatin1String("English")) {
                // As the settings dialog's OK applies a new language.
                script.then(QStringLiteral("switch to English"), [&] {
                          x11StoreSetting(QStringLiteral("startup/language"), QStringLiteral("en"));
                          window->applySettingsDialogChanges();
                      })
                    .waitUntil(QStringLiteral("the window in English"),
                               [&] { return QCoreApplication::translate("MainWindow", "ツール") != u"ツール"_s; });
            } else if (step == QLatin1String("maximise")) {
                // Qt says maximised at once; the window manager resizes later.
                script.then(QStringLiteral("maximise"), [&] { window->showMaximized(); })
                    .waitUntil(QStringLiteral("maximised over the screen"), [&] {
                        return window->isMaximized()
                               && window->frameGeometry().contains(window->screen()->availableGeometry());
                    });
            } else if (step == QLatin1String("restore")) {
                script.then(QStringLiteral("restore"), [&] {
                          maximisedSize = window->size();
                          window->showNormal();
                      })
                    .waitUntil(QStringLiteral("restored by the window manager"),
                               [&] { return !window->isMaximized() && window->size() != maximisedSize; });
            }
            QVERIFY2(script.run(), qPrintable(step + QStringLiteral(": ") + script.error()));
            QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());
            const QRect frame = window->frameGeometry();
            qInfo("after %s: frame %d,%d %dx%d, minimum %dx%d", qPrintable(step), frame.x(), frame.y(), frame.width(),
                  frame.height(), window->minimumWidth(), window->minimumHeight());
        }
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode(mode));

        // The dock's own close button and the status bar's log toggle are
        // on the screen, and a click on each does what it says.
        auto *closeDock = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
        auto *logToggle = window->findChild<QToolButton *>(QStringLiteral("LogToggleButton"));
        QVERIFY(closeDock && logToggle);
        QTRY_COMPARE(x11ButtonTrouble(closeDock, QStringLiteral("the dock's close button")), QString());
        QTRY_COMPARE(x11ButtonTrouble(logToggle, QStringLiteral("the log toggle")), QString());
        QVERIFY(!window->isLogExpanded());
        X11Script buttons;
        QPoint aimed;
        std::optional<X11PressWitness> witness;
        // Each click waits until the window has settled on the server: a late
        // layout pass may still grow it, and a click aimed by Qt's figures
        // would land beside the window.
        const auto settled = [&] { return x11NothingOpen(x) && x11ScreenTrouble(x, window.get()).isEmpty(); };
        buttons.waitUntil(QStringLiteral("nothing open, the window settled"), settled)
            .then(QStringLiteral("the dock's close button"), [&] { x.click(x11Center(closeDock)); })
            .waitUntil(QStringLiteral("the dock closed"), [&] { return !dock->isVisible(); })
            .waitUntil(QStringLiteral("the window settled"), settled)
            // The window may still be resized after the dock went (a layout
            // pass widens it): the toggle is aimed at once neither it nor the
            // window has moved for ten rounds in a row.
            .waitUntil(QStringLiteral("the log toggle at rest"),
                       [&, last = QRect(), rounds = 0]() mutable {
                           const QRect now(x11Center(logToggle), window->frameGeometry().size());
                           rounds = now == last ? rounds + 1 : 0;
                           last = now;
                           return rounds >= 10 && settled();
                       })
            .then(QStringLiteral("the log toggle"), [&] {
                aimed = x11Center(logToggle);
                witness.emplace();
                x.click(aimed);
            })
            .waitUntil(QStringLiteral("the log shown"),
                       [&] { return window->isLogExpanded() && window->logContainer()->isVisible(); });
        const bool clicked = buttons.run();
        QVERIFY2(clicked, qPrintable(QStringLiteral("%1; aimed at %2,%3 with the toggle at %4,%5 now; %6")
                                         .arg(buttons.error(), QString::number(aimed.x()), QString::number(aimed.y()),
                                              QString::number(x11Center(logToggle).x()),
                                              QString::number(x11Center(logToggle).y()),
                                              witness ? witness->seen() : QStringLiteral("not clicked"))));
        QCOMPARE(x11SettledTrouble([&] { return x11ScreenTrouble(x, window.get()); }), QString());
        QTRY_COMPARE(x11ButtonTrouble(logToggle, QStringLiteral("the log toggle")), QString());
    }
};

PELMORA_TEST_MAIN_ON_X11(TestX11Panels)
#include "tst_x11panels.moc"
