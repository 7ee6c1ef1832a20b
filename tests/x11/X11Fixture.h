#pragma once

// What the tests on a real X server share: a small real tree, the main
// window shown on the test server, and a watch on the menus the program
// shows. Helpers are inline: the area's files are compiled in batches.

#include "TestSupport.h"
#include "X11Driver.h"
#include "X11Script.h"
#include "X11TestServer.h"

#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelFileOperations.h"
#include "panels/FilePanelManager.h"

#include <QAbstractItemView>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>
#include <QTemporaryDir>

#include <memory>

// Runs the test server's window manager `manager` (none: a bare server);
// empty, or why it could not.
inline QString x11UseWindowManager(X11TestServer::WindowManager manager)
{
    X11TestServer *server = X11TestServer::running();
    if (!server)
        return QStringLiteral("no test X server runs");
    QString error;
    if (!server->useWindowManager(manager, &error))
        return error.isEmpty() ? QStringLiteral("the window manager did not start") : error;
    return {};
}

// Files and folders with ASCII names (the driver types paths key by key).
struct X11Tree
{
    QTemporaryDir dir{PelmoraTest::sandboxRoot() + QStringLiteral("/x11tree-XXXXXX")};
    X11Tree()
    {
        for (const char *name : {"a.ts", "b.ts", "c.ts", "d.ts"})
            PelmoraTest::writeFile(dir.filePath(QString::fromLatin1(name)), "data");
        QDir(dir.path()).mkpath(QStringLiteral("x/a/b/c"));
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("x/a/b/c/only.ts")), "o");
    }
    QString path() const { return QFileInfo(dir.path()).canonicalFilePath(); }
};

inline void x11StoreSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

// The settings every test starts from, in a data folder of its own (no
// layout or session of an earlier test): one panel side by side, no update
// check (its line in the log is not wanted), the given UI language.
inline void x11StoreStartSettings(const QString &language)
{
    PelmoraTest::useFreshDataRoot(QStringLiteral("x11"));
    AppSettingsStore::reload();
    x11StoreSetting(QStringLiteral("startup/language"), language);
    x11StoreSetting(QStringLiteral("ui/panelLayoutMode"), 0);
    x11StoreSetting(QStringLiteral("startup/panelCount"), 1);
    x11StoreSetting(QStringLiteral("update/checkOnStartup"), false);
    FilePanelFileOperations::clearClipboardState();
}

// The main window as the program opens it on this screen (placed and sized
// by the program from the saved layout, or from nothing on a fresh
// profile), shown and active (the window manager gives it the keyboard).
inline std::unique_ptr<MainWindow> x11ShownMainWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get(), PELMORA_TEST_WAIT_MS)
        || !QTest::qWaitForWindowActive(window.get(), PELMORA_TEST_WAIT_MS))
        return nullptr;
    return window;
}

inline QModelIndex x11RowNamed(QAbstractItemView *view, const QString &name)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return {};
    const QModelIndex parent = view->rootIndex();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(Qt::DisplayRole).toString() == name)
            return index;
    }
    return {};
}

// The middle of the named row of the view, in global coordinates; null
// when the row is not shown.
inline QPoint x11RowPoint(QAbstractItemView *view, const QString &name)
{
    const QModelIndex index = x11RowNamed(view, name);
    if (!index.isValid())
        return {};
    QRect rect = view->visualRect(index);
    rect = rect.intersected(view->viewport()->rect());
    if (rect.isEmpty())
        return {};
    // The name's own cell: a details view's first column.
    return view->viewport()->mapToGlobal(QPoint(rect.left() + qMin(rect.width() / 2, 40), rect.center().y()));
}

inline QPoint x11Center(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// A new top-level window is where Qt says only once the window manager has
// placed, mapped and activated it: before that a click aimed at one of its
// widgets may land elsewhere.
inline bool x11WindowSettled(const QWidget *widget)
{
    const QWidget *top = widget ? widget->window() : nullptr;
    return top && top->isVisible() && top->windowHandle() && top->windowHandle()->isExposed()
           && top->isActiveWindow();
}

// The server has the window where and as large as Qt has it: the window
// manager has carried out the last move or resize, so a click lands where it
// is aimed (while the window manager still moves or grows a window, Qt may
// already report it where it is going, and a click meant for one control
// reaches the one beside it, or the desktop).
inline bool x11WindowInPlace(X11Driver &x, QWidget *widget)
{
    const QWidget *top = widget ? widget->window() : nullptr;
    return x11WindowSettled(top)
           && x.windowGeometry(top->winId()) == QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
}

inline QLineEdit *x11AddressBar(FilePanel *panel)
{
    return panel ? panel->findChild<QLineEdit *>(QStringLiteral("PathBar")) : nullptr;
}

// Counts the menus the program shows, and keeps tool tips away: a tool tip
// is a window of its own on X and would count as a popup where the pointer
// rests.
class X11MenuWatch : public QObject
{
public:
    X11MenuWatch() { qApp->installEventFilter(this); }
    ~X11MenuWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip)
            return true;
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *menu = qobject_cast<QMenu *>(watched);
            if (menu && menu->isWindow())
                ++shown;
        }
        return false;
    }
};

// Nothing popped up or modal in the program and nothing override-redirect
// mapped on the server.
inline bool x11NothingOpen(X11Driver &x)
{
    return !QApplication::activePopupWidget() && !QApplication::activeModalWidget() && x.viewablePopupCount() == 0;
}

inline QAction *x11ActionNamed(QMenu *menu, const QString &objectName)
{
    for (QAction *action : menu ? menu->actions() : QList<QAction *>()) {
        if (action->objectName() == objectName)
            return action;
    }
    return nullptr;
}

// Appends the steps that choose an entry of the window's menu bar (named by
// its object name) with two clicks, as a user does.
inline void x11ChooseFromMenuBar(X11Script &script, X11Driver &x, QMainWindow *window, const QString &objectName)
{
    script
        .then(QStringLiteral("open the menu with ") + objectName,
              [&x, window, objectName] {
                  QMenuBar *bar = window->menuBar();
                  for (QAction *top : bar->actions()) {
                      if (x11ActionNamed(top->menu(), objectName)) {
                          x.click(bar->mapToGlobal(bar->actionGeometry(top).center()));
                          return;
                      }
                  }
              })
        .waitUntil(objectName + QStringLiteral(" in the open menu"),
                   [objectName] {
                       auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                       return menu && menu->isVisible() && x11ActionNamed(menu, objectName);
                   })
        .then(QStringLiteral("choose ") + objectName, [&x, objectName] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (QAction *action = x11ActionNamed(menu, objectName))
                x.click(menu->mapToGlobal(menu->actionGeometry(action).center()));
        });
}
