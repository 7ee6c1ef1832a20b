#include "X11Fixture.h"
#include "X11TestServer.h"

#include "mainwindow/HelpDialog.h"
#include "marquee/MarqueeStatusWindow.h"
#include "settings/PanelLayoutMode.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QDataStream>
#include <QDialog>
#include <QDockWidget>
#include <QIODevice>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <utility>

// Where the windows open on a real X server with a window manager when the
// last session was on a larger screen, as after a laptop leaves its monitor:
// the main window's frame, as the server has it, lies inside the screen's
// available area; one that fits opens as it was saved; one that does not is
// moved in, and made smaller only where it cannot fit. So does a dialog
// whose remembered size is that of the larger screen, the tools dock left
// floating there, and the window on a profile with no saved layout.
namespace {

// The larger screen the last session ran on.
constexpr int kSavedOnScreenWidth = 1920;

// What QWidget::saveGeometry writes (and so the main window under
// "ui/mainWindowGeometry"), for a normal window on screen 0 of the given
// width: a magic number, format 3.0, the frame, the normal geometry, the
// screen's number, the maximised and full-screen flags, the screen's width
// and the geometry.
QByteArray x11GeometryAsSaved(const QRect &frame, const QRect &client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0) << frame << client << qint32(0) << quint8(0)
           << quint8(0) << qint32(screenWidth) << client;
    return bytes;
}

// The same bytes with the corners of the frame and of the window written
// as they are given (left, top, right, bottom), as a damaged or hand-edited
// settings file may hold them: numbers no screen has.
QByteArray x11GeometryCornersAsSaved(const QList<int> &frame, const QList<int> &client, int screenWidth)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0);
    for (const int corner : frame + client)
        stream << qint32(corner);
    stream << qint32(0) << quint8(0) << quint8(0) << qint32(screenWidth);
    for (const int corner : client)
        stream << qint32(corner);
    return bytes;
}

QString x11RectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The window manager's frame around a window: what it adds on each side.
QMargins x11FrameMargins(const QRect &frame, const QRect &client)
{
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}

// The window as the server shows it: framed by the window manager (the
// frame larger than the window) and where Qt has it. Empty when so.
QString x11NotYetFramed(X11Driver &x, QWidget *window)
{
    if (!x11WindowInPlace(x, window))
        return QStringLiteral("the server has the window elsewhere or not yet active");
    const QRect frame = x.frameGeometry(window->winId());
    if (frame == x.windowGeometry(window->winId()))
        return QStringLiteral("no frame around the window yet");
    if (frame != window->frameGeometry())
        return QStringLiteral("frame %1 on the server, %2 in Qt")
            .arg(x11RectText(frame), x11RectText(window->frameGeometry()));
    return {};
}

// The main window as the program opens it (x11ShownMainWindow), once the
// window manager has framed it where Qt has it; null (and why, in the log)
// when it was not.
std::unique_ptr<MainWindow> x11FramedMainWindow(X11Driver &x)
{
    auto window = x11ShownMainWindow();
    if (!window)
        return nullptr;
    QString framed;
    if (!QTest::qWaitFor([&] { return (framed = x11NotYetFramed(x, window.get())).isEmpty(); }, PELMORA_TEST_WAIT_MS)) {
        qWarning("the main window not framed: %s", qPrintable(framed));
        return nullptr;
    }
    return window;
}

// The main window framed (x11FramedMainWindow), and the help window (F1)
// opened over it, in `help`; null when either is not.
std::unique_ptr<MainWindow> x11HelpOverFramedMainWindow(X11Driver &x, QPointer<HelpDialog> *help)
{
    auto window = x11FramedMainWindow(x);
    if (!window)
        return nullptr;
    window->onOpenHelpGuide();
    *help = HelpDialog::sharedInstance();
    return window;
}

// What is wrong with the window's frame on the server: not framed yet, or
// reaching beyond the available area of the screen it is on. Empty when the
// frame lies inside.
QString x11FrameOutside(X11Driver &x, QWidget *window)
{
    const QString framed = x11NotYetFramed(x, window);
    if (!framed.isEmpty())
        return framed;
    const QRect frame = x.frameGeometry(window->winId());
    const QRect available = window->screen()->availableGeometry();
    if (!available.contains(frame))
        return QStringLiteral("frame %1 beyond the available area %2").arg(x11RectText(frame), x11RectText(available));
    return {};
}

// A rectangle as QMainWindow::saveState records a floating dock's place:
// four 32-bit integers.
QByteArray x11StateRect(const QRect &rect)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << qint32(rect.x()) << qint32(rect.y()) << qint32(rect.width()) << qint32(rect.height());
    return bytes;
}

// The frame `saved` moved the least way into `area`, as far as it fits.
QRect x11MovedInto(QRect saved, const QRect &area)
{
    saved.moveLeft(qBound(area.left(), saved.left(), qMax(area.left(), area.right() - saved.width() + 1)));
    saved.moveTop(qBound(area.top(), saved.top(), qMax(area.top(), area.bottom() - saved.height() + 1)));
    return saved;
}

// The float button in the dock's own title bar (Qt draws it on X11).
QAbstractButton *x11DockFloatButton(QDockWidget *dock)
{
    auto *button = dock->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_floatbutton"));
    return button && button->isVisible() ? button : nullptr;
}

// The window manager's gravity for a window's requests to move by which the
// frame's corner goes where asked (the window's own corner goes there by
// Static, 10).
constexpr int kX11NorthWestGravity = 1;

// Drags a frame edge of the window from `grip` by `way` with real input, in
// even steps, each once the window manager has resized the frame by it: a
// window manager takes a drag as its own only once it has handled the press
// (until then, the pointer's moves do not count). A step it has not taken
// yet is shown it again: the pointer goes a pixel aside, along the edge,
// and back. False when the frame did not follow.
bool x11DragEdge(X11Driver &x, quintptr window, const QPoint &grip, const QPoint &way)
{
    constexpr int kSteps = 4;
    const QSize start = x.frameGeometry(window).size();
    const QPoint aside = way.x() != 0 ? QPoint(0, 1) : QPoint(1, 0);
    x.press(grip);
    bool followed = true;
    for (int step = 1; step <= kSteps && followed; ++step) {
        const QPoint moved = way * step / kSteps;
        const QPoint target = grip + moved;
        const QSize expected = start + QSize(moved.x(), moved.y());
        x.moveTo(target);
        followed = QTest::qWaitFor(
            [&] {
                if (x.frameGeometry(window).size() == expected)
                    return true;
                x.moveTo(target + aside);
                x.moveTo(target);
                return false;
            },
            PELMORA_TEST_WAIT_MS);
    }
    x.release(grip + way);
    return followed;
}

// The window on the server framed by the window manager (the frame it says
// it draws, as metacity does), and where Qt has it.
bool x11FramedInPlace(X11Driver &x, QWidget *window)
{
    return x11WindowInPlace(x, window) && !x.frameExtents(window->winId()).isNull()
           && x.frameGeometry(window->winId()).contains(x.windowGeometry(window->winId()));
}

// Another program moves the window's frame to `corner` (as wmctrl does),
// and the program has heard of it. Empty when so, else where the frame is.
QString x11MovedByAnotherProgram(X11Driver &x, QWidget *window, const QPoint &corner)
{
    x.askMoveByMessage(window->winId(), corner);
    const bool moved = QTest::qWaitFor(
        [&] { return x.frameGeometry(window->winId()).topLeft() == corner && x11WindowInPlace(x, window); },
        PELMORA_TEST_WAIT_MS);
    if (moved)
        return {};
    return QStringLiteral("asked to %1,%2, the frame %3 on the server, %4 in Qt")
        .arg(QString::number(corner.x()), QString::number(corner.y()), x11RectText(x.frameGeometry(window->winId())),
             x11RectText(window->frameGeometry()));
}

// The program has caught up with the window: Qt has it where the server
// has it, its later requests are read by the frame's corner, and no look at
// its place is due.
void x11WaitUntilCaughtUp(X11Driver &x, QWidget *window)
{
    const auto *check =
        window->findChild<QTimer *>(QStringLiteral("_pelmoraPlaceConfirmTimer"), Qt::FindDirectChildrenOnly);
    const auto *corner =
        window->findChild<QTimer *>(QStringLiteral("_pelmoraFrameCornerTimer"), Qt::FindDirectChildrenOnly);
    const bool caughtUp = QTest::qWaitFor(
        [&] {
            return x11WindowInPlace(x, window) && x.windowGravity(window->winId()) == kX11NorthWestGravity
                   && (!check || !check->isActive()) && (!corner || !corner->isActive());
        },
        PELMORA_TEST_WAIT_MS);
    if (!caughtUp)
        qWarning("the program has not caught up with the window");
}

} // namespace

class TestX11SavedGeometry : public QObject
{
    Q_OBJECT
private slots:
    // Every test starts under openbox, whatever the last one ran under.
    void cleanup()
    {
        X11Script::closeEverythingOpen();
        const QString error = x11UseWindowManager(X11TestServer::WindowManager::Openbox);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The window manager's frame on this server, from the main window as
    // the program opens it on a fresh profile; and the geometry the program
    // saves for it on close is byte for byte what the tests below write for
    // the larger screen.
    void initTestCase()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11FramedMainWindow(x);
        QVERIFY(window);
        const QRect frame = window->frameGeometry();
        const QRect client = window->geometry();
        m_margins = x11FrameMargins(frame, client);
        QVERIFY2(!m_margins.isNull(), qPrintable(x11RectText(frame)));
        QVERIFY(window->close());
        const QByteArray saved = AppSettingsStore::value(QStringLiteral("ui/mainWindowGeometry")).toByteArray();
        QCOMPARE(saved, x11GeometryAsSaved(frame, client, window->screen()->geometry().width()));
        qInfo("frame %d,%d,%d,%d around the window", m_margins.left(), m_margins.top(), m_margins.right(),
              m_margins.bottom());
    }

    // The profile holds the main window's geometry as the program saved it
    // on a 1920 x 1080 screen, the frame's corner at `corner`, the window of
    // `size`.
    void mainWindowOpensInsideTheScreen_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fits");
        QTest::newRow("900x700 at 1000,100, off the right") << QPoint(1000, 100) << QSize(900, 700) << false;
        QTest::newRow("400x700 at 1500,100, mostly off the right") << QPoint(1500, 100) << QSize(400, 700) << false;
        QTest::newRow("1000x570 at 300,480, status bar below") << QPoint(300, 480) << QSize(1000, 570) << false;
        QTest::newRow("1900x1050 at 0,0, the whole screen") << QPoint(0, 0) << QSize(1900, 1050) << false;
        QTest::newRow("900x700 at -2000,-500, a screen gone") << QPoint(-2000, -500) << QSize(900, 700) << false;
        QTest::newRow("1000x600 at 150,100, fits") << QPoint(150, 100) << QSize(1000, 600) << true;
    }

    void mainWindowOpensInsideTheScreen()
    {
        QFETCH(QPoint, corner);
        QFETCH(QSize, size);
        QFETCH(bool, fits);
        x11StoreStartSettings(QStringLiteral("ja"));
        const QRect savedClient(corner + QPoint(m_margins.left(), m_margins.top()), size);
        const QRect savedFrame = savedClient.marginsAdded(m_margins);
        x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
        x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                        x11GeometryAsSaved(savedFrame, savedClient, kSavedOnScreenWidth));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        const QRect available = window->screen()->availableGeometry();

        QString outside;
        const bool inside =
            QTest::qWaitFor([&] { return (outside = x11FrameOutside(x, window.get())).isEmpty(); }, PELMORA_TEST_WAIT_MS);
        const QRect opened = x.frameGeometry(window->winId());
        qInfo("saved %s, opened %s on %dx%d", qPrintable(x11RectText(savedFrame)), qPrintable(x11RectText(opened)),
              available.width(), available.height());
        QVERIFY2(inside, qPrintable(outside));
        if (fits) {
            // Exactly as saved.
            QTRY_COMPARE(x.frameGeometry(window->winId()), savedFrame);
            QCOMPARE(window->geometry(), savedClient);
            return;
        }
        if (!savedFrame.intersects(available))
            return;
        // Moved in, the saved size kept where it fits (within the 95 % of the
        // screen a restored window takes at most, at least its minimum).
        const QSize most(int(0.95 * available.width()), int(0.95 * available.height()));
        const QSize client = size.boundedTo(most).expandedTo(window->minimumSize());
        const QRect expected = x11MovedInto(QRect(savedFrame.topLeft(), client.grownBy(m_margins)), available);
        QTRY_COMPARE(x.frameGeometry(window->winId()), expected);
        QCOMPARE(window->size(), client);
    }

    // No saved place the program can use: a profile with no saved layout,
    // or damaged bytes under "ui/mainWindowGeometry". The window opens
    // inside the screen.
    void openedWithNoUsablePlaceInsideTheScreen_data()
    {
        QTest::addColumn<QList<int>>("frame");
        QTest::addColumn<QList<int>>("client");
        QTest::newRow("no saved layout") << QList<int>() << QList<int>();
        QTest::newRow("corner near 2^31") << QList<int>{2147483000, 100, 2147483401, 824}
                                          << QList<int>{2147483001, 120, 2147483400, 819};
        QTest::newRow("corner at the edge of int") << QList<int>{2147483500, 100, 2147483647, 824}
                                                   << QList<int>{2147483501, 120, 2147483646, 819};
        QTest::newRow("width near 2^31") << QList<int>{0, 0, 2147483000, 724} << QList<int>{1, 20, 2147482999, 719};
        QTest::newRow("corners 2^32 apart") << QList<int>{-2147483647, -2147483647, 2147483647, 2147483647}
                                            << QList<int>{-2147483647, -2147483647, 2147483647, 2147483647};
    }

    void openedWithNoUsablePlaceInsideTheScreen()
    {
        QFETCH(QList<int>, frame);
        QFETCH(QList<int>, client);
        x11StoreStartSettings(QStringLiteral("ja"));
        if (!frame.isEmpty()) {
            // Saved on a screen as wide as this one: Qt's own restore takes
            // the bytes as they are.
            x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
            x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                            x11GeometryCornersAsSaved(frame, client, QGuiApplication::primaryScreen()->geometry().width()));
        }
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        QString outside;
        const bool inside =
            QTest::qWaitFor([&] { return (outside = x11FrameOutside(x, window.get())).isEmpty(); }, PELMORA_TEST_WAIT_MS);
        qInfo("opened %s", qPrintable(x11RectText(x.frameGeometry(window->winId()))));
        QVERIFY2(inside, qPrintable(outside));
    }

    // The help window remembers the size it had on the larger screen; it
    // opens over the main window, inside the screen, title bar and all.
    void dialogWithASavedSizeOpensInsideTheScreen()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        const QRect savedClient(QPoint(300 + m_margins.left(), 480 + m_margins.top()), QSize(1000, 570));
        x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
        x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                        x11GeometryAsSaved(savedClient.marginsAdded(m_margins), savedClient, kSavedOnScreenWidth));
        x11StoreSetting(QStringLiteral("windowSize/HelpDialog"), QSize(1840, 1020));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        QPointer<HelpDialog> help;
        auto window = x11HelpOverFramedMainWindow(x, &help);
        QVERIFY(window && help);
        QString outside;
        const bool inside =
            QTest::qWaitFor([&] { return (outside = x11FrameOutside(x, help)).isEmpty(); }, PELMORA_TEST_WAIT_MS);
        qInfo("help opened %s", qPrintable(x11RectText(x.frameGeometry(help->winId()))));
        QVERIFY2(inside, qPrintable(outside));
        help->close();
    }

    // The tools dock floated on the larger screen, reaching past the right
    // edge of this one: it opens floating, inside the screen, its size kept.
    void floatingDockOpensInsideTheScreen()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        QByteArray state;
        QRect left;
        {
            // The program saves its state with the dock floating where it is.
            auto window = x11ShownMainWindow();
            QVERIFY(window);
            window->showToolPanel(0, false);
            QDockWidget *dock = window->toolPanelDock();
            QTRY_VERIFY(dock->isVisible());
            dock->setFloating(true);
            dock->setGeometry(QRect(123, 111, 517, 533));
            const bool agreed =
                QTest::qWaitFor([&] { return x.windowGeometry(dock->winId()) == dock->geometry(); }, PELMORA_TEST_WAIT_MS);
            QVERIFY2(agreed, qPrintable(QStringLiteral("the dock %1 on the server (its frame %2), %3 in Qt (frame %4)%5")
                                            .arg(x11RectText(x.windowGeometry(dock->winId())),
                                                 x11RectText(x.frameGeometry(dock->winId())), x11RectText(dock->geometry()),
                                                 x11RectText(dock->frameGeometry()),
                                                 dock->isVisible() ? QString() : QStringLiteral(", hidden"))));
            left = dock->geometry();
            QVERIFY(window->close());
            state = AppSettingsStore::value(QStringLiteral("ui/mainWindowState")).toByteArray();
        }
        // Where it was on the 1920 x 1080 screen.
        const QRect saved(1200, 150, left.width(), left.height());
        QCOMPARE(state.count(x11StateRect(left)), 1);
        state.replace(x11StateRect(left), x11StateRect(saved));
        x11StoreSetting(QStringLiteral("ui/mainWindowState"), state);

        auto window = x11ShownMainWindow();
        QVERIFY(window);
        QDockWidget *dock = window->toolPanelDock();
        QTRY_VERIFY(dock->isVisible() && dock->isFloating());
        const QRect available = dock->screen()->availableGeometry();
        const auto onServer = [&] { return x.frameGeometry(dock->winId()); };
        const bool inside = QTest::qWaitFor(
            [&] { return x.windowGeometry(dock->winId()) == dock->geometry() && available.contains(onServer()); },
            PELMORA_TEST_WAIT_MS);
        qInfo("dock saved %s, opened %s", qPrintable(x11RectText(saved)), qPrintable(x11RectText(onServer())));
        QVERIFY2(inside, qPrintable(x11RectText(onServer())));
        QCOMPARE(onServer(), x11MovedInto(saved, available));
    }

    // The tools dock floated with real input and left floating at close
    // comes back over the main window at every start: shown where nothing
    // covers it, and its float button takes a real click and docks it.
    void floatedDockComesBackOnTop()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        {
            auto window = x11ShownMainWindow();
            QVERIFY(window);
            QDockWidget *dock = window->toolPanelDock();
            QString seen;
            QRect floatButtonPlace;
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .then(QStringLiteral("Ctrl+F"), [&] { x.tap('f', Qt::ControlModifier); })
                // The dock takes its width over a few layout passes; the
                // click is aimed once its button holds its place and the
                // server has the window where Qt has it.
                .waitUntil(QStringLiteral("the tools dock shown, docked, its float button in place"),
                           [&] {
                               QAbstractButton *button = x11DockFloatButton(dock);
                               const QRect place = button ? QRect(button->mapToGlobal(QPoint(0, 0)), button->size()) : QRect();
                               const bool held = place.isValid() && place == floatButtonPlace;
                               floatButtonPlace = place;
                               return dock->isVisible() && !dock->isFloating() && held
                                      && x11WindowInPlace(x, window.get());
                           })
                .then(QStringLiteral("float it"), [&] { x.click(x11Center(x11DockFloatButton(dock))); })
                .waitUntil(QStringLiteral("the dock floating on the server"), [&] {
                    seen = QStringLiteral("visible %1 floating %2, %3 on the server, %4 in Qt")
                               .arg(QString::number(dock->isVisible()), QString::number(dock->isFloating()),
                                    x11RectText(x.windowGeometry(dock->winId())), x11RectText(dock->geometry()));
                    return dock->isVisible() && dock->isFloating()
                           && x.windowGeometry(dock->winId()) == dock->geometry();
                });
            QVERIFY2(script.run(), qPrintable(script.error() + QStringLiteral("; ") + seen));
            QVERIFY(window->close());
        }
        constexpr int kStarts = 5;
        for (int start = 1; start <= kStarts; ++start) {
            auto window = x11ShownMainWindow();
            QVERIFY(window);
            QDockWidget *dock = window->toolPanelDock();
            QTRY_VERIFY(dock->isVisible() && dock->isFloating());
            const bool onTop = QTest::qWaitFor(
                [&] {
                    return x.windowGeometry(dock->winId()) == dock->geometry()
                           && x.isStackedAbove(dock->winId(), window->winId());
                },
                PELMORA_TEST_WAIT_MS);
            QVERIFY2(onTop, qPrintable(QStringLiteral("start %1: the floating dock %2 lies under the main window %3")
                                           .arg(QString::number(start), x11RectText(x.frameGeometry(dock->winId())),
                                                x11RectText(x.frameGeometry(window->winId())))));
            if (start < kStarts) {
                QVERIFY(window->close());
                continue;
            }
            // The window manager holds it as the window's own: a click on the
            // window does not bury it.
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .then(QStringLiteral("click the main window's status bar"),
                      [&] { x.click(x11Center(window->statusBar())); })
                .waitUntil(QStringLiteral("the main window active"), [&] { return window->isActiveWindow(); })
                .waitUntil(QStringLiteral("the dock still over the window"),
                           [&] { return x.isStackedAbove(dock->winId(), window->winId()); })
                .then(QStringLiteral("the dock's float button"), [&] { x.click(x11Center(x11DockFloatButton(dock))); })
                .waitUntil(QStringLiteral("the dock docked"), [&] { return dock->isVisible() && !dock->isFloating(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
        }
    }

    // The user resizes the main window by its bottom and right frame edges
    // with real drags, and other programs ask the window manager to move
    // it (a tiling script, wmctrl, xdotool), one after the other. An edge
    // drag leaves the frame's other edges, and its corner, where they were;
    // a move lands where asked. Keeping Qt's idea of the window's place
    // right asks nothing of the window manager, and does not change how it
    // reads the window's later requests (by the frame's corner).
    void edgeDragsKeepTheCornerAndMovesLandWhereAsked()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11FramedMainWindow(x);
        QVERIFY(window);
        movesAndDragsLandWhereAsked(x, window.get(), 4);
    }

    // The program places or sizes a window itself, and other programs then
    // move it and the user drags its edges: every move lands where asked and
    // every drag keeps the frame's corner, as the window manager reads the
    // requests by the frame's corner (NorthWest gravity), what they mean.
    void movesLandWhereAskedAfterTheProgramPlacedTheWindow_data()
    {
        QTest::addColumn<int>("placement");
        QTest::newRow("main window fitted from a larger screen") << int(Placement::FittedFromLargerScreen);
        QTest::newRow("main window grown by panels and the tools dock") << int(Placement::GrownByPanels);
        QTest::newRow("main window at the right edge grown and moved in") << int(Placement::GrownAtRightEdge);
        QTest::newRow("main window pushed off the screen, grown and fitted") << int(Placement::PushedOffAndGrown);
        QTest::newRow("help window over a main window half off the screen") << int(Placement::HelpOverHalfOff);
        QTest::newRow("settings dialog on a fresh profile") << int(Placement::SettingsDialog);
    }

    void movesLandWhereAskedAfterTheProgramPlacedTheWindow()
    {
        QFETCH(int, placement);
        const auto how = Placement(placement);
        x11StoreStartSettings(QStringLiteral("ja"));
        const int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
        if (how == Placement::FittedFromLargerScreen)
            storeSavedOnAMuchLargerScreen();
        const bool grows = how == Placement::GrownByPanels || how == Placement::GrownAtRightEdge
                           || how == Placement::PushedOffAndGrown;
        if (grows) {
            // The user left the window 900 x 600, at the right edge of the
            // screen or away from it, with eight panels side by side: with
            // the tools dock they need more than that.
            const int left = how == Placement::GrownAtRightEdge ? screenWidth - 900 - m_margins.left() - m_margins.right() - 10
                                                                 : 100;
            const QRect savedClient(QPoint(left + m_margins.left(), 70 + m_margins.top()), QSize(900, 600));
            x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
            x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                            x11GeometryAsSaved(savedClient.marginsAdded(m_margins), savedClient, screenWidth));
            x11StoreSetting(QStringLiteral("ui/panelLayoutMode"), int(PanelLayoutMode::SideBySide));
            x11StoreSetting(QStringLiteral("startup/panelCount"), 8);
        }
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11FramedMainWindow(x);
        QVERIFY(window);
        const QRect opened = x.frameGeometry(window->winId());
        if (how == Placement::PushedOffAndGrown || how == Placement::HelpOverHalfOff) {
            // Once the program has placed it, another program pushes it half
            // off the right edge.
            QTRY_COMPARE(x.windowGravity(window->winId()), kX11NorthWestGravity);
            const QPoint pushed(screenWidth - opened.width() / 2, opened.top());
            const QString stopped = x11MovedByAnotherProgram(x, window.get(), pushed);
            QVERIFY2(stopped.isEmpty(), qPrintable(stopped));
        }
        if (grows) {
            const QRect before = x.frameGeometry(window->winId());
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); })
                .then(QStringLiteral("Ctrl+F"), [&] { x.tap('f', Qt::ControlModifier); })
                .waitUntil(QStringLiteral("the tools dock shown"), [&] { return window->toolPanelDock()->isVisible(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
            const QRect available = window->screen()->availableGeometry();
            const bool fitted = QTest::qWaitFor(
                [&] {
                    return x11WindowInPlace(x, window.get()) && x.frameGeometry(window->winId()).width() > before.width()
                           && available.contains(x.frameGeometry(window->winId()));
                },
                PELMORA_TEST_WAIT_MS);
            qInfo("frame %s, with the tools dock %s", qPrintable(x11RectText(before)),
                  qPrintable(x11RectText(x.frameGeometry(window->winId()))));
            QVERIFY2(fitted, qPrintable(x11RectText(x.frameGeometry(window->winId()))));
        }
        if (how == Placement::HelpOverHalfOff) {
            window->onOpenHelpGuide();
            QPointer<HelpDialog> help = HelpDialog::sharedInstance();
            QVERIFY(help);
            QTRY_COMPARE(x11FrameOutside(x, help), QString());
            movesAndDragsLandWhereAsked(x, help, 1);
            help->close();
            return;
        }
        if (how == Placement::SettingsDialog) {
            // Modal: the moves and drags run inside its event loop.
            bool landed = false;
            X11Script script;
            script.waitUntil(QStringLiteral("nothing open"), [&] { return x11NothingOpen(x); });
            x11ChooseFromMenuBar(script, x, window.get(), QStringLiteral("app.settings"));
            script
                .waitUntil(QStringLiteral("the settings dialog framed inside the screen"),
                           [&] {
                               QDialog *dialog = window->openSettingsDialog();
                               return dialog && x11FrameOutside(x, dialog).isEmpty();
                           })
                .then(QStringLiteral("moves and drags"),
                      [&] {
                          QDialog *dialog = window->openSettingsDialog();
                          movesAndDragsLandWhereAsked(x, dialog, 1);
                          landed = !QTest::currentTestFailed();
                          dialog->reject();
                      })
                .waitUntil(QStringLiteral("the dialog closed"), [&] { return !window->openSettingsDialog(); });
            QVERIFY2(script.run(), qPrintable(script.error()));
            QVERIFY(landed);
            return;
        }
        movesAndDragsLandWhereAsked(x, window.get(), 1);
    }

    // Every kind of top-level window the program places and sizes itself,
    // shown at once: the main window, the tools dock floated, the help
    // window and the status board. The window manager reads each one's later
    // requests to move by the frame's corner, and a move another program
    // asks of each lands where asked.
    void everyWindowShownTakesMovesByTheFrameCorner()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11FramedMainWindow(x);
        QVERIFY(window);
        window->showToolPanel(0, false);
        QDockWidget *dock = window->toolPanelDock();
        QTRY_VERIFY(dock->isVisible());
        dock->setFloating(true);
        window->onOpenHelpGuide();
        QPointer<HelpDialog> help = HelpDialog::sharedInstance();
        QVERIFY(help);
        MarqueeStatusWindow board;
        board.presentOnScreen(window.get());
        const QList<std::pair<QString, QWidget *>> shown = {{QStringLiteral("main window"), window.get()},
                                                            {QStringLiteral("floating tools dock"), dock},
                                                            {QStringLiteral("help window"), help.data()},
                                                            {QStringLiteral("status board"), &board}};
        int number = 0;
        for (const auto &[name, shownWindow] : shown) {
            const quintptr id = shownWindow->winId();
            const bool byCorner = QTest::qWaitFor(
                [&] {
                    return shownWindow->isVisible() && x.windowGravity(id) == kX11NorthWestGravity;
                },
                PELMORA_TEST_WAIT_MS);
            QVERIFY2(byCorner, qPrintable(QStringLiteral("%1: gravity %2").arg(name, QString::number(x.windowGravity(id)))));
            const QPoint corner(40 + 23 * number, 30 + 13 * number);
            ++number;
            x.askMoveByConfigure(id, corner);
            const bool landed = QTest::qWaitFor(
                [&] {
                    return x.frameGeometry(id).topLeft() == corner
                           && x.windowGeometry(id) == QRect(shownWindow->mapToGlobal(QPoint(0, 0)), shownWindow->size());
                },
                PELMORA_TEST_WAIT_MS);
            QVERIFY2(landed, qPrintable(QStringLiteral("%1 asked to %2,%3: the frame %4 on the server, %5 in Qt")
                                            .arg(name, QString::number(corner.x()), QString::number(corner.y()),
                                                 x11RectText(x.frameGeometry(id)), x11RectText(shownWindow->frameGeometry()))));
        }
        help->close();
    }

    // The window manager takes the main window through a round trip of its
    // own, as another program (a pager, wmctrl) asks: maximised and given
    // back its size, or minimised and activated again. The frame comes back
    // where it was, within a pixel, whether the program fitted the window
    // to the screen as it started or never moved it; and moves and drags
    // afterwards land where asked.
    void windowComesBackAfterAWindowManagerRoundTrip_data()
    {
        QTest::addColumn<int>("manager");
        QTest::addColumn<bool>("fitted");
        QTest::addColumn<bool>("maximise");
        const QList<std::pair<X11TestServer::WindowManager, const char *>> managers = {
            {X11TestServer::WindowManager::Openbox, "openbox"},
            {X11TestServer::WindowManager::Metacity, "metacity"},
            {X11TestServer::WindowManager::Fluxbox, "fluxbox"}};
        for (const auto &[manager, managerName] : managers) {
            for (const bool fitted : {true, false}) {
                for (const bool maximise : {true, false}) {
                    QTest::addRow("%s: %s, %s", managerName, fitted ? "fitted from a larger screen" : "never moved",
                                  maximise ? "maximised and restored" : "minimised and activated")
                        << int(manager) << fitted << maximise;
                }
            }
        }
    }

    void windowComesBackAfterAWindowManagerRoundTrip()
    {
        QFETCH(int, manager);
        QFETCH(bool, fitted);
        QFETCH(bool, maximise);
        x11StoreStartSettings(QStringLiteral("ja"));
        if (fitted)
            storeSavedOnAMuchLargerScreen();
        const QString error = x11UseWindowManager(X11TestServer::WindowManager(manager));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        const quintptr id = window->winId();
        // The program is done with the window: framed where Qt has it,
        // inside the screen, its requests read by the frame's corner.
        const QRect available = window->screen()->availableGeometry();
        const bool settled = QTest::qWaitFor(
            [&] {
                return x11FramedInPlace(x, window.get()) && x.windowGravity(id) == kX11NorthWestGravity
                       && available.contains(x.visibleFrameGeometry(id));
            },
            PELMORA_TEST_WAIT_MS);
        QVERIFY2(settled, qPrintable(QStringLiteral("frame %1, gravity %2")
                                         .arg(x11RectText(x.visibleFrameGeometry(id)), QString::number(x.windowGravity(id)))));
        const QRect before = x.visibleFrameGeometry(id);
        if (maximise) {
            x.askMaximised(id, true);
            QTRY_VERIFY(window->isMaximized() && x.visibleFrameGeometry(id).size() != before.size());
            x.askMaximised(id, false);
        } else {
            x.askMinimised(id);
            QTRY_VERIFY(!x.isViewable(id) && window->isMinimized());
            x.askActivated(id);
        }
        const auto near = [](const QRect &a, const QRect &b) {
            return qAbs(a.left() - b.left()) <= 1 && qAbs(a.top() - b.top()) <= 1 && qAbs(a.right() - b.right()) <= 1
                   && qAbs(a.bottom() - b.bottom()) <= 1;
        };
        const auto back = [&] {
            return !window->isMaximized() && !window->isMinimized() && x11FramedInPlace(x, window.get())
                   && near(x.visibleFrameGeometry(id), before);
        };
        const bool cameBack = QTest::qWaitFor(back, PELMORA_TEST_WAIT_MS);
        qInfo("frame %s before, %s after", qPrintable(x11RectText(before)),
              qPrintable(x11RectText(x.visibleFrameGeometry(id))));
        QVERIFY2(cameBack, qPrintable(QStringLiteral("frame %1 before, %2 after, %3 in Qt")
                                          .arg(x11RectText(before), x11RectText(x.visibleFrameGeometry(id)),
                                               x11RectText(window->frameGeometry()))));
        // Still there once the program has caught up with the window.
        x11WaitUntilCaughtUp(x, window.get());
        QVERIFY2(back(), qPrintable(QStringLiteral("frame %1 before, %2 once the program caught up")
                                        .arg(x11RectText(before), x11RectText(x.visibleFrameGeometry(id)))));
        if (X11TestServer::WindowManager(manager) == X11TestServer::WindowManager::Openbox) {
            movesAndDragsLandWhereAsked(x, window.get(), 1);
            return;
        }
        // Another program moves it, its frame still inside the screen
        // (metacity keeps a frame that fits on it).
        const auto aside = [](int start, int end, int areaStart, int areaEnd, int by) {
            if (start - by >= areaStart)
                return start - by;
            return end + by <= areaEnd ? start + by : start;
        };
        const QPoint asked(aside(before.left(), before.right(), available.left(), available.right(), 13),
                           aside(before.top(), before.bottom(), available.top(), available.bottom(), 11));
        x.askMoveByMessage(id, asked);
        const bool moved = QTest::qWaitFor(
            [&] { return x.visibleFrameGeometry(id).topLeft() == asked && x11FramedInPlace(x, window.get()); },
            PELMORA_TEST_WAIT_MS);
        QVERIFY2(moved, qPrintable(QStringLiteral("asked to %1,%2, the frame %3")
                                       .arg(QString::number(asked.x()), QString::number(asked.y()),
                                            x11RectText(x.visibleFrameGeometry(id)))));
    }

    // Another program moves the help window (F1) at once, or a moment after
    // it shows: its frame lands where asked, and stays there.
    void helpWindowMovedRightAfterItShowsLandsWhereAsked_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("byMessage");
        QTest::newRow("_NET_MOVERESIZE_WINDOW at once") << 0 << true;
        QTest::newRow("_NET_MOVERESIZE_WINDOW 50 ms after") << 50 << true;
        QTest::newRow("_NET_MOVERESIZE_WINDOW 200 ms after") << 200 << true;
        QTest::newRow("_NET_MOVERESIZE_WINDOW 2 s after") << 2000 << true;
        QTest::newRow("ConfigureRequest at once") << 0 << false;
        QTest::newRow("ConfigureRequest 50 ms after") << 50 << false;
    }

    void helpWindowMovedRightAfterItShowsLandsWhereAsked()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, byMessage);
        // A help window of its own for every row: its first showing.
        if (QPointer<HelpDialog> left = HelpDialog::sharedInstance()) {
            left->close();
            QTRY_VERIFY(!left);
        }
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        QPointer<HelpDialog> help;
        auto window = x11HelpOverFramedMainWindow(x, &help);
        QVERIFY(window && help);
        const quintptr id = help->winId();
        // It shows: the window manager has taken it in and mapped it.
        QVERIFY(QTest::qWaitFor([&] { return x.isViewable(id) && x.frameGeometry(id) != x.windowGeometry(id); },
                                PELMORA_TEST_WAIT_MS));
        const QRect shown = x.visibleFrameGeometry(id);
        // The moment after it shows is what this row is about.
        if (afterMs > 0)
            QTest::qWait(afterMs);
        const QPoint asked(shown.left() == 23 ? 29 : 23, shown.top() == 17 ? 21 : 17);
        if (byMessage)
            x.askMoveByMessage(id, asked);
        else
            x.askMoveByConfigure(id, asked);
        const auto landed = [&] { return x.visibleFrameGeometry(id).topLeft() == asked && x11WindowInPlace(x, help); };
        const bool moved = QTest::qWaitFor(landed, PELMORA_TEST_WAIT_MS);
        qInfo("shown at %s, asked to %d,%d: the frame %s", qPrintable(x11RectText(shown)), asked.x(), asked.y(),
              qPrintable(x11RectText(x.visibleFrameGeometry(id))));
        QVERIFY2(moved, qPrintable(QStringLiteral("shown at %1, asked to %2,%3: the frame %4 on the server, %5 in Qt")
                                       .arg(x11RectText(shown), QString::number(asked.x()), QString::number(asked.y()),
                                            x11RectText(x.visibleFrameGeometry(id)), x11RectText(help->frameGeometry()))));
        x11WaitUntilCaughtUp(x, help);
        QVERIFY2(landed(), qPrintable(QStringLiteral("asked to %1,%2: the frame %3 once the program caught up")
                                          .arg(QString::number(asked.x()), QString::number(asked.y()),
                                               x11RectText(x.visibleFrameGeometry(id)))));
        help->close();
        QTRY_VERIFY(!help);
    }

    // No window manager: the main window saved on a wider screen, mostly off
    // the right edge of this one and narrower than it can be, opens inside
    // the screen at the size it is shown with.
    void openedWithoutAWindowManagerInsideTheScreen()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        const QRect savedClient(QPoint(1500 + m_margins.left(), 100 + m_margins.top()), QSize(400, 700));
        x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
        x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                        x11GeometryAsSaved(savedClient.marginsAdded(m_margins), savedClient, kSavedOnScreenWidth));
        const QString error = x11UseWindowManager(X11TestServer::WindowManager::None);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = std::make_unique<MainWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), PELMORA_TEST_WAIT_MS));
        const quintptr id = window->winId();
        const QRect screen = window->screen()->geometry();
        const bool inside = QTest::qWaitFor(
            [&] { return x.windowGeometry(id) == window->geometry() && screen.contains(x.windowGeometry(id)); },
            PELMORA_TEST_WAIT_MS);
        qInfo("saved %s, opened %s, at least %dx%d", qPrintable(x11RectText(savedClient)),
              qPrintable(x11RectText(x.windowGeometry(id))), window->minimumWidth(), window->minimumHeight());
        QVERIFY2(inside, qPrintable(QStringLiteral("%1 on the server, %2 in Qt, the screen %3")
                                        .arg(x11RectText(x.windowGeometry(id)), x11RectText(window->geometry()),
                                             x11RectText(screen))));
        // No frame, and the window no smaller than it can be.
        QCOMPARE(x.frameGeometry(id), x.windowGeometry(id));
        QVERIFY(window->width() >= window->minimumWidth() && window->height() >= window->minimumHeight());
    }

    // Under metacity, whose frame window reaches beyond the frame it draws
    // by borders nobody sees: the main window left with its visible frame at
    // `place` comes back there at the next start.
    void metacityBringsTheWindowBackWhereItWasLeft_data()
    {
        QTest::addColumn<QPoint>("place");
        QTest::newRow("at 60,30") << QPoint(60, 30);
        QTest::newRow("title at the top edge") << QPoint(60, 0);
    }

    void metacityBringsTheWindowBackWhereItWasLeft()
    {
        QFETCH(QPoint, place);
        x11StoreStartSettings(QStringLiteral("ja"));
        const QString error = x11UseWindowManager(X11TestServer::WindowManager::Metacity);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        QRect left;
        {
            auto window = x11ShownMainWindow();
            QVERIFY(window);
            const quintptr id = window->winId();
            QTRY_VERIFY(x11FramedInPlace(x, window.get()));
            // The user moves it there (the window manager moves the frame
            // it draws to where it is asked, by the frame's corner).
            const QPoint asked = place;
            const bool moved = QTest::qWaitFor(
                [&] {
                    if (x.visibleFrameGeometry(id).topLeft() != asked)
                        x.askMoveByMessage(id, asked);
                    return x.visibleFrameGeometry(id).topLeft() == asked && x11FramedInPlace(x, window.get())
                           && window->frameGeometry() == x.visibleFrameGeometry(id);
                },
                PELMORA_TEST_WAIT_MS);
            QVERIFY2(moved, qPrintable(QStringLiteral("frame %1 seen, %2 in Qt, asked to %3,%4")
                                           .arg(x11RectText(x.visibleFrameGeometry(id)), x11RectText(window->frameGeometry()),
                                                QString::number(asked.x()), QString::number(asked.y()))));
            left = x.visibleFrameGeometry(id);
            QVERIFY(window->close());
        }
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        const quintptr id = window->winId();
        QTRY_VERIFY(x11FramedInPlace(x, window.get()));
        const bool back = QTest::qWaitFor(
            [&] { return x11FramedInPlace(x, window.get()) && x.visibleFrameGeometry(id) == left; }, PELMORA_TEST_WAIT_MS);
        qInfo("left %s, back at %s (frame window %s)", qPrintable(x11RectText(left)),
              qPrintable(x11RectText(x.visibleFrameGeometry(id))), qPrintable(x11RectText(x.frameGeometry(id))));
        QVERIFY2(back, qPrintable(x11RectText(x.visibleFrameGeometry(id))));
    }

private:
    enum class Placement
    {
        FittedFromLargerScreen,
        GrownByPanels,
        GrownAtRightEdge,
        PushedOffAndGrown,
        HelpOverHalfOff,
        SettingsDialog
    };

    // The profile holds the main window as left on a screen 2560 wide:
    // 1200 x 900 at 1300,500, which the program fits to this screen.
    void storeSavedOnAMuchLargerScreen()
    {
        const QRect savedClient(QPoint(1300 + m_margins.left(), 500 + m_margins.top()), QSize(1200, 900));
        x11StoreSetting(QStringLiteral("ui/layoutVersion"), 3);
        x11StoreSetting(QStringLiteral("ui/mainWindowGeometry"),
                        x11GeometryAsSaved(savedClient.marginsAdded(m_margins), savedClient, 2560));
    }

    // Other programs move the window, as wmctrl (_NET_MOVERESIZE_WINDOW) and
    // xdotool (a ConfigureRequest) ask, and the user drags its bottom and
    // right frame edges with real input, in turns, `rounds` times over: each
    // move lands where asked, each drag leaves the frame's corner where it
    // was. The window manager reads the window's requests by the frame's
    // corner (NorthWest gravity) before and after.
    void movesAndDragsLandWhereAsked(X11Driver &x, QWidget *window, int rounds)
    {
        const quintptr id = window->winId();
        QTRY_COMPARE(x.windowGravity(id), kX11NorthWestGravity);

        enum class Action { MoveByMessage, MoveByConfigure, BottomEdge, RightEdge };
        struct Step
        {
            Action action;
            int by; // the place's number, or the edge's first drag (1) or its drag back (-1)
        };
        // Each edge is dragged out and back, or in and back: out first where
        // the screen has room for it (a window at its least size cannot be
        // made smaller).
        constexpr int kDrag = 40;
        const QList<Step> round = {{Action::MoveByMessage, 0}, {Action::BottomEdge, 1},
                                   {Action::MoveByConfigure, 1}, {Action::BottomEdge, -1},
                                   {Action::MoveByMessage, 2},  {Action::RightEdge, 1},
                                   {Action::MoveByConfigure, 3}, {Action::RightEdge, -1}};
        const QRect screen = window->screen()->geometry();
        int firstWay = 0;
        QStringList off;
        QPoint corner = x.frameGeometry(id).topLeft();
        int action = 0;
        for (int turn = 0; turn < rounds; ++turn) {
            for (const Step &step : round) {
                ++action;
                // The program compares its place of the window with the
                // server's once the window manager has been quiet for a
                // moment. The hardest case for it is an action that reaches
                // the window manager just then, before the program has
                // heard of it: every other action is timed so.
                if (action % 2 == 0) {
                    QVERIFY(QTest::qWaitFor([&] { return x11WindowInPlace(x, window); }, PELMORA_TEST_WAIT_MS));
                    const auto *check = window->findChild<QTimer *>(QStringLiteral("_pelmoraPlaceConfirmTimer"),
                                                                    Qt::FindDirectChildrenOnly);
                    QVERIFY(check);
                    // Whether or not one is due, the action follows.
                    const bool due = QTest::qWaitFor(
                        [&] { return !check->isActive() || check->remainingTime() <= 5; }, PELMORA_TEST_WAIT_MS);
                    Q_UNUSED(due)
                }
                const QRect before = x.frameGeometry(id);
                QString what;
                QSize expectedSize = before.size();
                if (step.action == Action::MoveByMessage || step.action == Action::MoveByConfigure) {
                    // A place of its own for every move, the frame inside the
                    // screen with room for a drag out (its edges within reach
                    // of the pointer).
                    const QPoint farthest = screen.bottomRight() + QPoint(1, 1) - QPoint(before.width(), before.height())
                                            - QPoint(kDrag, kDrag);
                    const QPoint place(qMax(0, qMin(30 + 17 * step.by + 9 * turn, farthest.x())),
                                       qMax(0, qMin(20 + 11 * step.by + 7 * turn, farthest.y())));
                    if (step.action == Action::MoveByMessage) {
                        what = QStringLiteral("_NET_MOVERESIZE_WINDOW to %1,%2");
                        x.askMoveByMessage(id, place);
                    } else {
                        what = QStringLiteral("ConfigureRequest to %1,%2");
                        x.askMoveByConfigure(id, place);
                    }
                    what = what.arg(QString::number(place.x()), QString::number(place.y()));
                    corner = place;
                } else {
                    const bool bottom = step.action == Action::BottomEdge;
                    const QPoint grip = bottom ? QPoint(before.center().x(), before.bottom())
                                               : QPoint(before.right(), before.center().y());
                    if (step.by > 0) {
                        const int room = bottom ? screen.bottom() - before.bottom() : screen.right() - before.right();
                        firstWay = room >= kDrag ? kDrag : -kDrag;
                    }
                    const int by = step.by > 0 ? firstWay : -firstWay;
                    const QPoint way = bottom ? QPoint(0, by) : QPoint(by, 0);
                    what = QStringLiteral("%1 edge dragged by %2")
                               .arg(bottom ? QStringLiteral("bottom") : QStringLiteral("right"), QString::number(by));
                    expectedSize += QSize(way.x(), way.y());
                    QVERIFY2(x11DragEdge(x, id, grip, way), qPrintable(QStringLiteral("action %1, %2: the frame %3 is %4")
                                                                        .arg(QString::number(action), what, x11RectText(before),
                                                                             x11RectText(x.frameGeometry(id)))));
                }
                // The window manager has carried the action out (the frame
                // moved, or has its new size). The next action follows as a
                // user's or a script's would, whether or not the program has
                // caught up with this one.
                const bool done = QTest::qWaitFor(
                    [&] {
                        const QRect now = x.frameGeometry(id);
                        return step.action == Action::BottomEdge || step.action == Action::RightEdge
                                   ? now.size() == expectedSize
                                   : now.topLeft() != before.topLeft();
                    },
                    PELMORA_TEST_WAIT_MS);
                const QRect after = x.frameGeometry(id);
                QVERIFY2(done, qPrintable(QStringLiteral("action %1, %2: frame %3 before, %4 after, %5 in Qt")
                                              .arg(QString::number(action), what, x11RectText(before),
                                                   x11RectText(after), x11RectText(window->frameGeometry()))));
                if (after.topLeft() != corner)
                    off.append(QStringLiteral("action %1, %2: frame %3, its corner expected at %4,%5")
                                   .arg(QString::number(action), what, x11RectText(after), QString::number(corner.x()),
                                        QString::number(corner.y())));
                // The next action is measured from here: one jump is one
                // fault.
                corner = after.topLeft();
            }
        }
        // Once the program has caught up, the frame is still where the last
        // action left it, and Qt has the window where the server has it.
        const bool caughtUp = QTest::qWaitFor([&] { return x11WindowInPlace(x, window); }, PELMORA_TEST_WAIT_MS);
        QVERIFY2(caughtUp, qPrintable(QStringLiteral("the window %1 on the server, %2 in Qt, %3")
                                          .arg(x11RectText(x.windowGeometry(id)), x11RectText(window->geometry()),
                                               window->isActiveWindow() ? QStringLiteral("active")
                                                                        : QStringLiteral("not active"))));
        const QRect last = x.frameGeometry(id);
        if (last.topLeft() != corner)
            off.append(QStringLiteral("at the end: frame %1, its corner expected at %2,%3")
                           .arg(x11RectText(last), QString::number(corner.x()), QString::number(corner.y())));
        qInfo("%d of %d actions left the frame elsewhere", int(off.size()), action);
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral("; "))));
        QCOMPARE(x.windowGravity(id), kX11NorthWestGravity);
    }

    QMargins m_margins;
};

PELMORA_TEST_MAIN_ON_X11(TestX11SavedGeometry)
#include "tst_x11savedgeometry.moc"
