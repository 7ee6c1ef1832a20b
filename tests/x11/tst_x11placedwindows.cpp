#include "X11Fixture.h"
#include "X11TestServer.h"

#include "mainwindow/HelpDialog.h"
#include "settings/AppShortcutManager.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <xcb/xcb.h>

// The windows the program places come back where the user (or another
// program) put them after the window manager takes them through a round
// trip of its own, under each window manager the tests run, the screen's
// bottom edge included (fluxbox keeps a toolbar there, outside the area it
// says is available); the help window's first frame lies inside the screen
// when it opens over a main window half past the screen's right edge, and
// other programs' moves of it land where asked.
namespace {

QString placedRectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The gravity by which the window manager reads a window's requests to
// move by its frame's corner.
constexpr int kPlacedNorthWestGravity = 1;

const QList<std::pair<X11TestServer::WindowManager, const char *>> &placedManagers()
{
    static const QList<std::pair<X11TestServer::WindowManager, const char *>> managers = {
        {X11TestServer::WindowManager::Openbox, "openbox"},
        {X11TestServer::WindowManager::Metacity, "metacity"},
        {X11TestServer::WindowManager::Fluxbox, "fluxbox"}};
    return managers;
}

// The window framed by the window manager (the frame it says it draws) and
// where Qt has it.
bool placedFramedInPlace(X11Driver &x, QWidget *window)
{
    return x11WindowInPlace(x, window) && !x.frameExtents(window->winId()).isNull()
           && x.frameGeometry(window->winId()).contains(x.windowGeometry(window->winId()));
}

// The program has caught up with the window: Qt has it where the server
// has it, the window manager reads its requests by the frame's corner, and
// no look at its place is due. False when it has not by the wait's end.
bool placedCaughtUp(X11Driver &x, QWidget *window)
{
    const auto *check =
        window->findChild<QTimer *>(QStringLiteral("_pelmoraPlaceConfirmTimer"), Qt::FindDirectChildrenOnly);
    const auto *corner =
        window->findChild<QTimer *>(QStringLiteral("_pelmoraFrameCornerTimer"), Qt::FindDirectChildrenOnly);
    return QTest::qWaitFor(
        [&] {
            return placedFramedInPlace(x, window) && x.windowGravity(window->winId()) == kPlacedNorthWestGravity
                   && (!check || !check->isActive()) && (!corner || !corner->isActive());
        },
        PELMORA_TEST_WAIT_MS);
}

// Where the user starts under `manager`: a fresh profile in Japanese, the
// window manager running, the main window shown where the program places it
// and the program caught up with its place. The window, or nothing with
// *why said.
std::unique_ptr<MainWindow> placedStart(int manager, std::optional<X11Driver> &x, QString *why)
{
    x11StoreStartSettings(QStringLiteral("ja"));
    *why = x11UseWindowManager(X11TestServer::WindowManager(manager));
    if (!why->isEmpty())
        return nullptr;
    x.emplace();
    if (!x->isOpen()) {
        *why = x->error();
        return nullptr;
    }
    auto window = x11ShownMainWindow();
    if (!window) {
        *why = QStringLiteral("the main window did not show");
        return nullptr;
    }
    if (!placedCaughtUp(*x, window.get())) {
        *why = QStringLiteral("the program did not catch up with the main window's place");
        return nullptr;
    }
    return window;
}

bool placedNear(const QRect &a, const QRect &b)
{
    return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 && qAbs(a.right() - b.right()) <= 1
           && qAbs(a.bottom() - b.bottom()) <= 1;
}

// The command's action (as the menus and shortcuts carry it).
QAction *placedCommandAction(QWidget *window, const QString &id)
{
    if (QAction *shared = AppShortcutManager::instance().actionFor(id))
        return shared;
    const QList<QAction *> actions = window->findChildren<QAction *>(id);
    return actions.isEmpty() ? nullptr : actions.first();
}

// The shown top-level window of that class; null when none is shown.
QWidget *placedShownWindowOf(const char *className)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget *top : tops) {
        if (top->isVisible() && top->inherits(className))
            return top;
    }
    return nullptr;
}


// Whether the window manager offers to maximise the window
// (_NET_WM_ALLOWED_ACTIONS; metacity does not maximise a modal dialog). True
// when it says nothing.
bool placedMaximisable(quintptr window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const auto atom = [connection](const char *name) {
        auto *reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(qstrlen(name)), name),
                                            nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    };
    bool maximisable = true;
    if (!xcb_connection_has_error(connection)) {
        const xcb_atom_t allowed = atom("_NET_WM_ALLOWED_ACTIONS");
        const xcb_atom_t vertically = atom("_NET_WM_ACTION_MAXIMIZE_VERT");
        auto *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, xcb_window_t(window), allowed, XCB_ATOM_ATOM, 0, 64), nullptr);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto *actions = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
            maximisable = std::find(actions, actions + count, vertically) != actions + count;
        }
        std::free(reply);
    }
    xcb_disconnect(connection);
    return maximisable;
}

enum class PlacedKind
{
    MainWindow,
    Help,
    Settings,
    RuleEditor,
    BatchRename
};

// The user puts the window with its frame on the screen's bottom edge (as
// another program asks the window manager to move it: xdotool), and the window
// manager then maximises and restores it, or minimises it and activates it
// again. Empty when its frame came back within a pixel, and stayed there
// once the program caught up; else what happened. `figures` gets the
// frame's places.
QString placedBottomEdgeRoundTrip(X11Driver &x, QWidget *window, bool maximise, QString *figures)
{
    const quintptr id = window->winId();
    const QRect screen = window->screen()->geometry();
    if (!placedCaughtUp(x, window))
        return QStringLiteral("not framed in place: the frame %1, gravity %2")
            .arg(placedRectText(x.visibleFrameGeometry(id)), QString::number(x.windowGravity(id)));
    // As xdotool moves a window: a ConfigureRequest of its place, read by
    // the frame's corner (fluxbox takes a _NET_MOVERESIZE_WINDOW that names
    // no size as one to make the window taller by its title bar). Asked
    // again while the window's height still changes.
    QPoint asked;
    const auto there = [&] {
        const QRect frame = x.visibleFrameGeometry(id);
        return frame.topLeft() == asked && frame.bottom() == screen.bottom() && placedFramedInPlace(x, window);
    };
    const bool onEdge = QTest::qWaitFor(
        [&] {
            if (there())
                return true;
            const QRect frame = x.visibleFrameGeometry(id);
            const QPoint edge(frame.left(), screen.bottom() + 1 - frame.height());
            if (edge != asked) {
                asked = edge;
                x.askMoveByConfigure(id, asked);
            }
            return false;
        },
        PELMORA_TEST_WAIT_MS);
    if (!onEdge || !placedCaughtUp(x, window) || !there())
        return QStringLiteral("asked to %1,%2 (the bottom edge): the frame %3")
            .arg(QString::number(asked.x()), QString::number(asked.y()), placedRectText(x.visibleFrameGeometry(id)));
    const QRect before = x.visibleFrameGeometry(id);
    QString refused;
    if (maximise) {
        // A window manager that does not maximise the window is asked all
        // the same: the window stays where it is.
        const bool maximisable = placedMaximisable(id);
        x.askMaximised(id, true);
        if (maximisable
            && !QTest::qWaitFor([&] { return window->isMaximized() && x.visibleFrameGeometry(id).size() != before.size(); },
                                PELMORA_TEST_WAIT_MS))
            return QStringLiteral("not maximised: the frame %1").arg(placedRectText(x.visibleFrameGeometry(id)));
        if (!maximisable)
            refused = QStringLiteral(" (the window manager does not maximise it)");
        x.askMaximised(id, false);
    } else {
        x.askMinimised(id);
        if (!QTest::qWaitFor([&] { return !x.isViewable(id) && window->isMinimized(); }, PELMORA_TEST_WAIT_MS))
            return QStringLiteral("not minimised");
        x.askActivated(id);
    }
    const auto back = [&] {
        return !window->isMaximized() && !window->isMinimized() && placedFramedInPlace(x, window)
               && placedNear(x.visibleFrameGeometry(id), before);
    };
    const bool cameBack = QTest::qWaitFor(back, PELMORA_TEST_WAIT_MS);
    const QMargins extents = x.frameExtents(id);
    *figures = QStringLiteral("frame %1 before, %2 after%3 (asked to %4,%5; the window %6 in the frame window %7, "
                              "extents %8,%9,%10,%11)")
                   .arg(placedRectText(before), placedRectText(x.visibleFrameGeometry(id)), refused,
                        QString::number(asked.x()), QString::number(asked.y()), placedRectText(x.windowGeometry(id)),
                        placedRectText(x.frameGeometry(id)), QString::number(extents.left()), QString::number(extents.top()))
                   .arg(QString::number(extents.right()), QString::number(extents.bottom()));
    if (!cameBack)
        return QStringLiteral("frame %1 before, %2 after, %3 in Qt")
            .arg(placedRectText(before), placedRectText(x.visibleFrameGeometry(id)), placedRectText(window->frameGeometry()));
    placedCaughtUp(x, window);
    if (!back())
        return QStringLiteral("frame %1 before, %2 once the program caught up")
            .arg(placedRectText(before), placedRectText(x.visibleFrameGeometry(id)));
    return {};
}

// Every place the server showed the frame windows at (the children of the
// root a window manager puts windows in), as it reports them: a connection
// of its own that hears the root's children created, mapped, moved and
// resized. Polling the server can miss a place a window held for a moment.
class PlacedFrameHistory
{
public:
    PlacedFrameHistory()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~PlacedFrameHistory()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    PlacedFrameHistory(const PlacedFrameHistory &) = delete;
    PlacedFrameHistory &operator=(const PlacedFrameHistory &) = delete;

    bool isOpen() const { return m_connection != nullptr; }

    // Reads what the server has reported so far.
    void take()
    {
        if (!m_connection)
            return;
        // A round trip: everything the server did before now is reported.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                if (created->parent == m_root)
                    m_frames[created->window] = {QRect(created->x, created->y, created->width + 2 * created->border_width,
                                                       created->height + 2 * created->border_width),
                                                 false};
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto *configured = reinterpret_cast<xcb_configure_notify_event_t *>(event);
                if (configured->event == m_root) {
                    Frame &frame = m_frames[configured->window];
                    frame.place = QRect(configured->x, configured->y, configured->width + 2 * configured->border_width,
                                        configured->height + 2 * configured->border_width);
                    if (frame.mapped)
                        m_shown.append({configured->window, frame.place});
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (mapped->event == m_root && m_frames.contains(mapped->window)) {
                    Frame &frame = m_frames[mapped->window];
                    frame.mapped = true;
                    m_shown.append({mapped->window, frame.place});
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                const auto *unmapped = reinterpret_cast<xcb_unmap_notify_event_t *>(event);
                if (unmapped->event == m_root && m_frames.contains(unmapped->window))
                    m_frames[unmapped->window].mapped = false;
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
    }

    // Forgets the places shown so far.
    void clearShown() { m_shown.clear(); }

    // The places the frame window holding `client` was shown at, in order,
    // since the last clearShown().
    QList<QRect> shownPlaces(quintptr client)
    {
        take();
        const std::uint32_t frame = frameOf(std::uint32_t(client));
        QList<QRect> places;
        for (const auto &[window, place] : std::as_const(m_shown)) {
            if (window == frame)
                places.append(place);
        }
        return places;
    }

private:
    struct Frame
    {
        QRect place;
        bool mapped = false;
    };

    std::uint32_t frameOf(std::uint32_t window)
    {
        for (;;) {
            auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return window;
            const std::uint32_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    QHash<std::uint32_t, Frame> m_frames;
    QList<std::pair<std::uint32_t, QRect>> m_shown;
};

// Another program pushes the main window half past the screen's right edge
// (metacity, which keeps a window's frame on the screen, lets it go only as
// far right as that). Empty once it is there and the program caught up; else
// what happened.
QString placedPushHalfOff(X11Driver &x, QWidget *window, X11TestServer::WindowManager manager)
{
    const quintptr mainId = window->winId();
    const QRect opened = x.visibleFrameGeometry(mainId);
    const QPoint pushed(window->screen()->geometry().right() + 1 - opened.width() / 2, opened.top());
    x.askMoveByMessage(mainId, pushed);
    const bool keptOnScreen = manager == X11TestServer::WindowManager::Metacity;
    const bool moved = QTest::qWaitFor(
        [&] {
            const QPoint corner = x.visibleFrameGeometry(mainId).topLeft();
            return keptOnScreen ? corner.x() > opened.left() : corner == pushed;
        },
        PELMORA_TEST_WAIT_MS);
    if (!moved || !placedCaughtUp(x, window) || (!keptOnScreen && x.visibleFrameGeometry(mainId).topLeft() != pushed))
        return QStringLiteral("asked to %1,%2: the main window's frame %3")
            .arg(QString::number(pushed.x()), QString::number(pushed.y()), placedRectText(x.visibleFrameGeometry(mainId)));
    return {};
}

// The places of `places` (frame windows as the server showed them) that do
// not lie inside `available`, taken at the frame the window manager says it
// draws around `id` (metacity's frame window reaches past it).
QStringList placedOutside(X11Driver &x, quintptr id, const QList<QRect> &places, const QRect &available)
{
    const QRect shown = x.visibleFrameGeometry(id);
    const QRect frameWindow = x.frameGeometry(id);
    const QMargins unseen(shown.left() - frameWindow.left(), shown.top() - frameWindow.top(),
                          frameWindow.right() - shown.right(), frameWindow.bottom() - shown.bottom());
    QStringList outside;
    for (const QRect &place : places) {
        if (!available.contains(place.marginsRemoved(unseen)))
            outside.append(placedRectText(place.marginsRemoved(unseen)));
    }
    if (places.isEmpty())
        outside.append(QStringLiteral("none heard"));
    return outside;
}

// Opens the window of that kind over `window` (its command, as a menu
// does) and closes it once it is framed where the program has it: the places
// the server showed its frame at until then that lie outside the screen's
// available area (see placedOutside). `shownAt` gets where it was framed.
QStringList placedOpenedOutside(X11Driver &x, QWidget *window, PlacedKind kind, QString *shownAt)
{
    PlacedFrameHistory history;
    if (!history.isOpen())
        return {QStringLiteral("no connection to hear the frames on")};
    const QRect available = window->screen()->availableGeometry();
    const char *className = kind == PlacedKind::Settings     ? "SettingsDialog"
                            : kind == PlacedKind::RuleEditor ? "SortRuleSettingsDialog"
                                                             : "BatchRenameWindow";
    const QString command = kind == PlacedKind::Settings     ? QStringLiteral("app.settings")
                            : kind == PlacedKind::RuleEditor ? QStringLiteral("sort.ruleSettings")
                                                             : QStringLiteral("file.batchRename");
    QAction *action = placedCommandAction(window, command);
    if (!action)
        return {QStringLiteral("no command ") + command};
    history.take();
    history.clearShown();
    // Looked at from inside the event loop a modal dialog runs: once it is
    // framed where the program has it, its places are taken and it is
    // closed.
    QStringList outside;
    bool looked = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget *placed = placedShownWindowOf(className);
        if (looked || !placed || !placedFramedInPlace(x, placed))
            return;
        looked = true;
        outside = placedOutside(x, placed->winId(), history.shownPlaces(placed->winId()), available);
        *shownAt = placedRectText(x.visibleFrameGeometry(placed->winId()));
        placed->close();
    });
    look.start();
    action->trigger();
    if (!QTest::qWaitFor([&] { return looked && !placedShownWindowOf(className); }, PELMORA_TEST_WAIT_MS))
        outside.append(QStringLiteral("not framed in place, or not closed"));
    return outside;
}

} // namespace

class TestX11PlacedWindows : public QObject
{
    Q_OBJECT
private slots:
    // Every test starts under openbox, whatever the last one ran under.
    void cleanup()
    {
        X11Script::closeEverythingOpen();
        if (QPointer<HelpDialog> help = HelpDialog::sharedInstance()) {
            help->close();
            QTRY_VERIFY(!help);
        }
        const QString error = x11UseWindowManager(X11TestServer::WindowManager::Openbox);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void placedWindowOnTheBottomEdgeComesBack_data()
    {
        QTest::addColumn<int>("manager");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("maximise");
        const QList<std::pair<PlacedKind, const char *>> kinds = {{PlacedKind::MainWindow, "main window"},
                                                                  {PlacedKind::Help, "help window"},
                                                                  {PlacedKind::Settings, "settings"},
                                                                  {PlacedKind::RuleEditor, "rule editor"},
                                                                  {PlacedKind::BatchRename, "batch rename"}};
        for (const auto &[manager, managerName] : placedManagers()) {
            for (const auto &[kind, kindName] : kinds) {
                for (const bool maximise : {false, true}) {
                    QTest::addRow("%s: %s, %s", managerName, kindName,
                                  maximise ? "maximised and restored" : "minimised and activated")
                        << int(manager) << int(kind) << maximise;
                }
            }
        }
    }

    void placedWindowOnTheBottomEdgeComesBack()
    {
        QFETCH(int, manager);
        QFETCH(int, kind);
        QFETCH(bool, maximise);
        std::optional<X11Driver> driver;
        QString why;
        auto window = placedStart(manager, driver, &why);
        QVERIFY2(window, qPrintable(why));
        X11Driver &x = *driver;
        QString failure = QStringLiteral("the window did not open");
        QString figures;
        const auto trip = [&](QWidget *placed) { failure = placedBottomEdgeRoundTrip(x, placed, maximise, &figures); };
        switch (PlacedKind(kind)) {
        case PlacedKind::MainWindow:
            trip(window.get());
            break;
        case PlacedKind::Help: {
            window->onOpenHelpGuide();
            QPointer<HelpDialog> help = HelpDialog::sharedInstance();
            QVERIFY(help);
            trip(help);
            help->close();
            break;
        }
        case PlacedKind::BatchRename: {
            QAction *action = placedCommandAction(window.get(), QStringLiteral("file.batchRename"));
            QVERIFY(action);
            action->trigger();
            QWidget *rename = nullptr;
            QTRY_VERIFY((rename = placedShownWindowOf("BatchRenameWindow")));
            QPointer<QWidget> guarded(rename);
            trip(rename);
            if (guarded)
                guarded->close();
            break;
        }
        case PlacedKind::Settings:
        case PlacedKind::RuleEditor: {
            // Modal: the round trip runs inside its event loop.
            QAction *action = placedCommandAction(window.get(), PlacedKind(kind) == PlacedKind::Settings
                                                                    ? QStringLiteral("app.settings")
                                                                    : QStringLiteral("sort.ruleSettings"));
            QVERIFY(action);
            const char *className = PlacedKind(kind) == PlacedKind::Settings ? "SettingsDialog" : "SortRuleSettingsDialog";
            QPointer<QDialog> dialog;
            X11Script script;
            // (Fluxbox's toolbar is a window no window manager handles: only
            // the program's own popups count here.)
            script
                .waitUntil(QStringLiteral("nothing open"),
                           [&] { return !QApplication::activePopupWidget() && !QApplication::activeModalWidget(); })
                .then(QStringLiteral("open it"), [&] { QTimer::singleShot(0, action, &QAction::trigger); })
                .waitUntil(QStringLiteral("the dialog shown"),
                           [&] {
                               dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                               return dialog && dialog->inherits(className) && dialog->isVisible();
                           })
                .then(QStringLiteral("the round trip"),
                      [&] {
                          trip(dialog);
                          if (dialog)
                              dialog->reject();
                      })
                .waitUntil(QStringLiteral("the dialog closed"), [&] { return !QApplication::activeModalWidget(); });
            QVERIFY2(script.run(), qPrintable(script.error() + QStringLiteral("; ") + failure));
            break;
        }
        }
        qInfo("%s", qPrintable(figures));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // The main window pushed half past the screen's right edge by another
    // program; the help window (F1) opened over it, again and again, each
    // time a new one: every place the server shows its frame at before the
    // next move lies inside the screen's available area, and another
    // program's move of it at once, 50 ms, 200 ms or 2 s after it shows
    // lands where asked.
    void helpOverAMainWindowHalfOffOpensInsideAndTakesMoves_data()
    {
        QTest::addColumn<int>("manager");
        for (const auto &[manager, managerName] : placedManagers())
            QTest::addRow("%s", managerName) << int(manager);
    }

    void helpOverAMainWindowHalfOffOpensInsideAndTakesMoves()
    {
        QFETCH(int, manager);
        std::optional<X11Driver> driver;
        QString why;
        auto window = placedStart(manager, driver, &why);
        QVERIFY2(window, qPrintable(why));
        X11Driver &x = *driver;
        PlacedFrameHistory history;
        QVERIFY(history.isOpen());
        const QRect available = window->screen()->availableGeometry();
        const QString pushError = placedPushHalfOff(x, window.get(), X11TestServer::WindowManager(manager));
        QVERIFY2(pushError.isEmpty(), qPrintable(pushError));
        qInfo("the main window's frame %s", qPrintable(placedRectText(x.visibleFrameGeometry(window->winId()))));

        constexpr int kOpenings = 20;
        const QList<int> delays = {0, 50, 200, 2000};
        QStringList outside;
        QStringList off;
        for (int opening = 0; opening < kOpenings; ++opening) {
            history.take();
            history.clearShown();
            window->onOpenHelpGuide();
            QPointer<HelpDialog> help = HelpDialog::sharedInstance();
            QVERIFY(help);
            const quintptr id = help->winId();
            // It shows: the window manager has taken it in and mapped it.
            QVERIFY(QTest::qWaitFor([&] { return x.isViewable(id) && !x.frameExtents(id).isNull(); },
                                    PELMORA_TEST_WAIT_MS));
            const int afterMs = delays.at(opening % delays.size());
            if (afterMs > 0)
                QTest::qWait(afterMs);
            // Every place the frame was shown at until now; the frame window
            // of a window manager that reaches past the frame it draws
            // (metacity) is taken at the frame it draws.
            const QStringList outsidePlaces = placedOutside(x, id, history.shownPlaces(id), available);
            const QRect shown = x.visibleFrameGeometry(id);
            if (!outsidePlaces.isEmpty())
                outside.append(QStringLiteral("opening %1: %2").arg(QString::number(opening + 1), outsidePlaces.join(QLatin1Char(' '))));
            const QPoint asked(shown.left() == 23 ? 29 : 23, shown.top() == 17 ? 21 : 17);
            x.askMoveByMessage(id, asked);
            const auto landed = [&] { return x.visibleFrameGeometry(id).topLeft() == asked && x11WindowInPlace(x, help); };
            const bool moved = QTest::qWaitFor(landed, PELMORA_TEST_WAIT_MS);
            placedCaughtUp(x, help);
            // The program knows the frame: its frame is the one on the server.
            if (!QTest::qWaitFor([&] { return help->frameGeometry() == x.visibleFrameGeometry(id); }, PELMORA_TEST_WAIT_MS))
                off.append(QStringLiteral("opening %1: the frame %2 on the server, %3 in Qt")
                               .arg(QString::number(opening + 1), placedRectText(x.visibleFrameGeometry(id)),
                                    placedRectText(help->frameGeometry())));
            if (!moved || !landed())
                off.append(QStringLiteral("opening %1, %2 ms after: asked to %3,%4, the frame %5")
                               .arg(QString::number(opening + 1), QString::number(afterMs), QString::number(asked.x()),
                                    QString::number(asked.y()), placedRectText(x.visibleFrameGeometry(id))));
            help->close();
            QTRY_VERIFY(!help);
        }
        qInfo("%d of %d openings shown inside the screen, %d of %d moves landed where asked",
              kOpenings - int(outside.size()), kOpenings, kOpenings - int(off.size()), kOpenings);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
    }
    // The settings, the rule editor and batch rename opened over a main
    // window half past the screen's right edge: every place the server
    // shows the frame at, until it is framed where the program has it,
    // lies inside the screen's available area (the pairing prompt has a test
    // of its own).
    void placedWindowOverAMainWindowHalfOffOpensInside_data()
    {
        QTest::addColumn<int>("manager");
        QTest::addColumn<int>("kind");
        const QList<std::pair<PlacedKind, const char *>> kinds = {{PlacedKind::Settings, "settings"},
                                                                  {PlacedKind::RuleEditor, "rule editor"},
                                                                  {PlacedKind::BatchRename, "batch rename"}};
        for (const auto &[manager, managerName] : placedManagers()) {
            for (const auto &[kind, kindName] : kinds)
                QTest::addRow("%s: %s", managerName, kindName) << int(manager) << int(kind);
        }
    }

    void placedWindowOverAMainWindowHalfOffOpensInside()
    {
        QFETCH(int, manager);
        QFETCH(int, kind);
        std::optional<X11Driver> driver;
        QString why;
        auto window = placedStart(manager, driver, &why);
        QVERIFY2(window, qPrintable(why));
        X11Driver &x = *driver;
        const QString pushError = placedPushHalfOff(x, window.get(), X11TestServer::WindowManager(manager));
        QVERIFY2(pushError.isEmpty(), qPrintable(pushError));
        QString shownAt;
        const QStringList outside = placedOpenedOutside(x, window.get(), PlacedKind(kind), &shownAt);
        qInfo("the frame %s; places outside: %s", qPrintable(shownAt), qPrintable(outside.join(QLatin1Char(' '))));
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }
};

PELMORA_TEST_MAIN_ON_X11(TestX11PlacedWindows)
#include "tst_x11placedwindows.moc"
