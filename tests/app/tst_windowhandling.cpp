#include "TestSupport.h"

#include "app/DialogSizeHelper.h"
#include "app/EscapeClosesWindowFilter.h"
#include "app/PopupMenuRunner.h"
#include "app/TopLevelWindowPlacer.h"

#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The shared handling of the program's other windows: they open centred on
// their parent's window and stay on the screen, also after they grow; Escape
// closes them; and a context-menu entry acts only once its menu has closed.
namespace {

bool centredOn(const QWidget *window, const QWidget *anchor)
{
    const QPoint delta = window->frameGeometry().center() - anchor->frameGeometry().center();
    return qAbs(delta.x()) <= 1 && qAbs(delta.y()) <= 1;
}

QRect screenArea(const QWidget *widget)
{
    return DialogSizeHelper::availableGeometryFor(widget);
}

} // namespace

class TestWindowHandling : public QObject
{
    Q_OBJECT
private slots:
    void windowsOpenOverTheirParent_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("placed");
        QTest::newRow("child window") << u"child"_s << true;
        QTest::newRow("dialog") << u"dialog"_s << true;
        QTest::newRow("window without parent") << u"parentless"_s << true;
        QTest::newRow("frameless board") << u"frameless"_s << false;
        QTest::newRow("window that places itself") << u"own"_s << false;
        QTest::newRow("floating dock") << u"dock"_s << false;
    }

    void windowsOpenOverTheirParent()
    {
        QFETCH(QString, kind);
        QFETCH(bool, placed);
        QWidget host;
        host.setGeometry(300, 200, 900, 600);
        TopLevelWindowPlacer placer(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        std::unique_ptr<QWidget> window;
        if (kind == QLatin1String("dialog"))
            window = std::make_unique<QDialog>(&host);
        else if (kind == QLatin1String("parentless"))
            window = std::make_unique<QWidget>();
        else if (kind == QLatin1String("dock")) {
            auto dock = std::make_unique<QDockWidget>(&host);
            dock->setFloating(true);
            window = std::move(dock);
        }
        else
            window = std::make_unique<QWidget>(&host, Qt::Window);
        if (kind == QLatin1String("frameless"))
            window->setWindowFlag(Qt::FramelessWindowHint);
        if (kind == QLatin1String("own"))
            window->setProperty("pelmoraOwnPlacement", true);
        window->resize(320, 200);
        // Positioned at the screen's corner before showing, as the sizing
        // helper used to leave new windows.
        window->move(screenArea(&host).topLeft());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (placed) {
            QTRY_VERIFY(centredOn(window.get(), &host));
        } else {
            QCoreApplication::processEvents();
            QCOMPARE(window->frameGeometry().topLeft(), screenArea(&host).topLeft());
        }
        QVERIFY(screenArea(&host).contains(window->frameGeometry()));
    }

    void aWindowThatGrowsStaysOnTheScreen()
    {
        QWidget host;
        host.setGeometry(100, 100, 900, 600);
        TopLevelWindowPlacer placer(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWidget window(&host, Qt::Window);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(centredOn(&window, &host));
        const QRect area = screenArea(&host);
        // Moved near the bottom right, then grown past the screen's edges.
        window.move(area.right() - 320, area.bottom() - 220);
        window.resize(700, 600);
        QTRY_VERIFY(area.contains(window.frameGeometry()));
        QCOMPARE(window.size(), QSize(700, 600));
    }

    void escapeClosesEveryOtherWindow()
    {
        QWidget host;
        host.resize(600, 400);
        EscapeClosesWindowFilter filter(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        // A window whose widgets have no use for Escape closes.
        QPointer<QWidget> window = new QWidget(&host, Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto *layout = new QVBoxLayout(window);
        auto *button = new QPushButton(u"OK"_s, window);
        auto *field = new QLineEdit(window);
        layout->addWidget(button);
        layout->addWidget(field);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!window);

        // A dialog closes by its own rejection, once.
        QDialog dialog(&host);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!dialog.isVisible());

        // Shift+Escape is not Escape, and the main window never closes by it.
        QPointer<QWidget> other = new QWidget(&host, Qt::Window);
        other->show();
        QVERIFY(QTest::qWaitForWindowActive(other));
        QTest::keyClick(other, Qt::Key_Escape, Qt::ShiftModifier);
        QVERIFY(other->isVisible());
        delete other;
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QTest::keyClick(&host, Qt::Key_Escape);
        QVERIFY(host.isVisible());
    }

    void menuEntryActsAfterTheMenuClosed()
    {
        QWidget host;
        host.resize(400, 300);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QMenu menu(&host);
        QAction *open = menu.addAction(u"開く..."_s);
        QMenu *sub = menu.addMenu(u"その他"_s);
        QAction *check = sub->addAction(u"切替"_s);
        check->setCheckable(true);
        bool menuOpenWhenActing = true;
        int acted = 0;
        connect(open, &QAction::triggered, &host, [&] {
            ++acted;
            menuOpenWhenActing = menu.isVisible() || QApplication::activePopupWidget() != nullptr;
        });
        QTimer::singleShot(0, &host, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
            menu.setActiveAction(open);
            QTest::keyClick(&menu, Qt::Key_Return);
        });
        QCOMPARE(PopupMenuRunner::execThenTrigger(&menu, host.mapToGlobal(QPoint(10, 10))), open);
        QCOMPARE(acted, 1);
        QVERIFY(!menuOpenWhenActing);

        // A dismissed menu triggers nothing; the entries' signals work again.
        QTimer::singleShot(0, &host, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
            QTest::keyClick(&menu, Qt::Key_Escape);
        });
        QCOMPARE(PopupMenuRunner::execThenTrigger(&menu, host.mapToGlobal(QPoint(10, 10))), nullptr);
        QCOMPARE(acted, 1);
        open->trigger();
        QCOMPARE(acted, 2);
        QSignalSpy toggled(check, &QAction::toggled);
        check->trigger();
        QCOMPARE(toggled.size(), 1);
    }
};

PELMORA_TEST_MAIN(TestWindowHandling)
#include "tst_windowhandling.moc"
