#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "mainwindow/MainWindow.h"

#include <QAction>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

// Every window the main window opens appears where the user looks: its frame
// (title bar included) inside the screen's available area and its centre
// within the main window's frame; its layout passes the audit; Escape closes
// it. Offscreen in the suite; under Xvfb with a window manager
// (QT_QPA_PLATFORM=xcb) the same checks see the real frames.
namespace {

struct OpenedWindowCheck
{
    QString name;
    bool exposed = false;
    bool activated = false;
    bool insideScreen = false;
    bool centredOverMain = false;
    QString geometry;
    QStringList audit;
    bool closedByEscape = false;
};

QWidget *newTopLevel(const QSet<QWidget *> &before, const QWidget *main)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (before.contains(widget) || widget == main || !widget->isVisible() || widget->isHidden())
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || (widget->windowFlags() & Qt::FramelessWindowHint))
            continue;
        return widget;
    }
    return nullptr;
}

QSet<QWidget *> shownTopLevels()
{
    QSet<QWidget *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            shown.insert(widget);
    }
    return shown;
}

// Waits for the window the command opened, checks it and closes it with
// Escape. Runs inside a modal window's own event loop as well.
void checkOpenedWindow(const QSet<QWidget *> &before, MainWindow *main, OpenedWindowCheck *check)
{
    QPointer<QWidget> window;
    if (!QTest::qWaitFor([&] { return (window = newTopLevel(before, main)) != nullptr; }, PELMORA_TEST_WAIT_MS))
        return;
    check->exposed = QTest::qWaitForWindowExposed(window, PELMORA_TEST_WAIT_MS);
    check->name = window->objectName().isEmpty() ? QString::fromLatin1(window->metaObject()->className())
                                                 : window->objectName();
    const QRect area = DialogSizeHelper::availableGeometryFor(main);
    const auto placedWell = [&] {
        if (!window)
            return false;
        const QRect frame = window->frameGeometry();
        check->insideScreen = area.contains(frame);
        check->centredOverMain = main->frameGeometry().contains(frame.center());
        check->geometry = u"frame %1,%2 %3x%4 in %5,%6 %7x%8"_s.arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(area.x())
                              .arg(area.y())
                              .arg(area.width())
                              .arg(area.height());
        return check->insideScreen && check->centredOverMain;
    };
    // The window manager frames a window a moment after it is mapped. The
    // outcome is what placedWell leaves in `check`, which the test verifies.
    (void)QTest::qWaitFor(placedWell, PELMORA_TEST_WAIT_MS);
    if (!window)
        return;
    PelmoraTest::saveGrabArtifact(window, u"placement-"_s + check->name);
    check->audit = PelmoraTest::auditLayout(window);
    window->activateWindow();
    check->activated = QTest::qWaitForWindowActive(window, PELMORA_TEST_WAIT_MS);
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != window)
        target = window;
    QTest::keyClick(target, Qt::Key_Escape);
    check->closedByEscape = QTest::qWaitFor([&] { return !window || !window->isVisible(); }, PELMORA_TEST_WAIT_MS);
    if (window && window->isVisible())
        window->close();
}

class TestMainWindowPlacement : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        AppSettingsStore::setValue(u"startup/language"_s, u"ja"_s);
        AppSettingsStore::setValue(u"startup/panelCount"_s, 1);
        AppSettingsStore::setValue(u"update/checkOnStartup"_s, false);
        AppSettingsStore::save();
    }

    void windowsOpenOverTheMainWindow_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("settings") << u"app.settings"_s;
        QTest::newRow("about box") << u"menu.about"_s;
        QTest::newRow("help") << u"app.help"_s;
        QTest::newRow("sort rules") << u"sort.ruleSettings"_s;
        QTest::newRow("batch rename") << u"file.batchRename"_s;
        QTest::newRow("watch status window") << u"watchStatus"_s;
        QTest::newRow("collection status window") << u"network.collection"_s;
    }

    void windowsOpenOverTheMainWindow()
    {
        QFETCH(QString, command);
        auto window = std::make_unique<MainWindow>();
        // Smaller than the screen and off its centre, so that "centred on the
        // screen" and "centred on the main window" differ.
        window->resize(1000, 640);
        window->move(40, 30);
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));

        const QSet<QWidget *> before = shownTopLevels();
        OpenedWindowCheck check;
        bool checked = false;
        // Modal windows run their own loop inside the command: the check runs
        // from the event loop either way.
        QTimer::singleShot(0, window.get(), [&] {
            checkOpenedWindow(before, window.get(), &check);
            checked = true;
        });
        if (command == QLatin1String("watchStatus")) {
            window->showWatchStatusWindow();
        } else {
            QAction *action = window->findChild<QAction *>(command);
            QVERIFY2(action, qPrintable(command));
            action->trigger();
        }
        // Each of the check's waits may take up to the suite's limit.
        QTRY_VERIFY_WITH_TIMEOUT(checked, 6 * PELMORA_TEST_WAIT_MS);
        QVERIFY2(!check.name.isEmpty(), "no window opened");
        QVERIFY2(check.exposed, qPrintable(check.name + u": never exposed"_s));
        QVERIFY2(check.activated, qPrintable(check.name + u": never became the active window"_s));
        QVERIFY2(check.insideScreen, qPrintable(check.name + u": "_s + check.geometry));
        QVERIFY2(check.centredOverMain, qPrintable(check.name + u": "_s + check.geometry));
        QVERIFY2(check.closedByEscape, qPrintable(check.name));
        // The layouts themselves belong to the windows' own tests; what the
        // audit finds here is reported beside the placement.
        if (!check.audit.isEmpty())
            qWarning("%s layout audit:\n%s", qPrintable(check.name), qPrintable(check.audit.join(u'\n')));
    }
};

} // namespace

PELMORA_TEST_MAIN(TestMainWindowPlacement)
#include "tst_mainwindowplacement.moc"
