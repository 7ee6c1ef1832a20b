#include "X11Fixture.h"

#include "mainwindow/HelpDialog.h"

#include <QAbstractButton>
#include <QByteArray>
#include <QDataStream>
#include <QDockWidget>
#include <QIODevice>
#include <QList>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStatusBar>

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

} // namespace

class TestX11SavedGeometry : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { X11Script::closeEverythingOpen(); }

    // The window manager's frame on this server, from the main window as
    // the program opens it on a fresh profile; and the geometry the program
    // saves for it on close is byte for byte what the tests below write for
    // the larger screen.
    void initTestCase()
    {
        x11StoreStartSettings(QStringLiteral("ja"));
        X11Driver x;
        QVERIFY2(x.isOpen(), qPrintable(x.error()));
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        QTRY_COMPARE(x11NotYetFramed(x, window.get()), QString());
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
        auto window = x11ShownMainWindow();
        QVERIFY(window);
        QTRY_COMPARE(x11NotYetFramed(x, window.get()), QString());
        window->onOpenHelpGuide();
        QPointer<HelpDialog> help = HelpDialog::sharedInstance();
        QVERIFY(help);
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
            QTRY_COMPARE(x.windowGeometry(dock->winId()), dock->geometry());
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

private:
    QMargins m_margins;
};

PELMORA_TEST_MAIN_ON_X11(TestX11SavedGeometry)
#include "tst_x11savedgeometry.moc"
