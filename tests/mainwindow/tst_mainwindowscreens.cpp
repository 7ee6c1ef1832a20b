#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanel.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"

#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {
// One line per problem on the standard output; the count is the exit code.
int screensReportProblems(const QStringList &problems)
{
    for (const QString &problem : problems)
        std::printf("%s\n", problem.toUtf8().constData());
    std::fflush(stdout);
    return int(problems.size());
}

// Runs in a child with the offscreen platform given a 1920 × 1080 screen:
// the window in both languages, with one and four panels, at two sizes.
// Prints one line per problem and answers the number of problems.
int mainWindowScreensHelper(const QStringList &arguments)
{
    const QString config = arguments.value(0);
    const QByteArray platform = "offscreen:configfile=" + config.toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList problems;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen != QSize(1920, 1080))
        problems << QStringLiteral("the screen is %1x%2, not 1920x1080").arg(screen.width()).arg(screen.height());

    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        for (int panels : {1, 4}) {
            for (const QSize &size : {QSize(1400, 860), QSize(1000, 640)}) {
                AppSettingsStore::setValue(QStringLiteral("startup/language"), language);
                AppSettingsStore::setValue(QStringLiteral("startup/panelCount"), panels);
                AppSettingsStore::save();
                auto window = std::make_unique<MainWindow>();
                window->resize(size);
                window->show();
                const QString label =
                    QStringLiteral("%1 %2 panels %3x%4").arg(language).arg(panels).arg(size.width()).arg(size.height());
                if (!QTest::qWaitForWindowExposed(window.get())) {
                    problems << label + QStringLiteral(": never exposed");
                    continue;
                }
                if (window->panelManager()->panels().size() != panels)
                    problems << label + QStringLiteral(": %1 panels").arg(window->panelManager()->panels().size());
                // The sidebar fills itself on the next turns; the relayout follows a resize.
                if (!QTest::qWaitFor([&]() { return window->driveSidebar()->tree()->topLevelItemCount() > 0; },
                                     PELMORA_TEST_WAIT_MS))
                    problems << label + QStringLiteral(": the sidebar stayed empty");
                if (!QTest::qWaitFor([&]() { return !window->relayoutTimer()->isActive(); }, PELMORA_TEST_WAIT_MS))
                    problems << label + QStringLiteral(": the relayout never finished");
                // A status text that changed a moment ago (a log line's count)
                // has its relayout posted, not yet done: done before the audit.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
                if (window->size() != size)
                    problems << label + QStringLiteral(": window is %1x%2").arg(window->width()).arg(window->height());
                if (!window->statusBar()->currentMessage().isEmpty() && window->itemCountLabel()->isVisible())
                    problems << label + QStringLiteral(": the item count is painted under a status message");
                const QImage grab = window->grab().toImage();
                if (grab.size() != size)
                    problems << label + QStringLiteral(": grab is %1x%2").arg(grab.width()).arg(grab.height());
                // A long path scrolls inside the path bar by design.
                const QStringList found = PelmoraTest::auditLayout(window.get(), {QStringLiteral("PathBar")});
                for (const QString &problem : found)
                    problems << label + QStringLiteral(": ") + problem;
                PelmoraTest::saveGrabArtifact(window.get(), QStringLiteral("mainwindow-%1-%2panels-%3x%4")
                                                                .arg(language)
                                                                .arg(panels)
                                                                .arg(size.width())
                                                                .arg(size.height()));
            }
        }
    }
    return screensReportProblems(problems);
}

// Runs in a child on a laptop-sized screen (the config names it): the window
// fills the screen in both languages, once without the tool dock and once
// with each of its pages, and once with the log open. The window must keep
// the screen's size (its minimum fits), pass the layout audit, and every
// panel must keep its address bar and its back and up buttons.
int mainWindowLaptopHelper(const QStringList &arguments)
{
    const QString config = arguments.value(0);
    const QSize expected(arguments.value(2).toInt(), arguments.value(3).toInt());
    const QByteArray platform = "offscreen:configfile=" + config.toLocal8Bit();
    qputenv("QT_QPA_PLATFORM", platform);
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList problems;
    const QSize screen = QGuiApplication::primaryScreen()->availableSize();
    if (screen != expected)
        problems << QStringLiteral("the screen is %1x%2").arg(screen.width()).arg(screen.height());

    struct DockState
    {
        const char *name;
        int tab; // -1: no tool dock
        bool log;
    };
    const DockState states[] = {{"plain", -1, false},
                                {"search", ToolPanelWidget::Search, false},
                                {"clipboard", ToolPanelWidget::Clipboard, false},
                                {"reservation", ToolPanelWidget::TransferReservation, false},
                                {"log", -1, true}};
    for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
        AppSettingsStore::setValue(QStringLiteral("startup/language"), language);
        AppSettingsStore::setValue(QStringLiteral("startup/panelCount"), 1);
        AppSettingsStore::save();
        auto window = std::make_unique<MainWindow>();
        window->resize(screen);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            problems << language + QStringLiteral(": never exposed");
            continue;
        }
        if (!QTest::qWaitFor([&]() { return window->driveSidebar()->tree()->topLevelItemCount() > 0; }, 5000))
            problems << language + QStringLiteral(": the sidebar stayed empty");
        for (const DockState &state : states) {
            const QString label = QStringLiteral("%1 %2 %3x%4")
                                      .arg(language, QString::fromLatin1(state.name))
                                      .arg(screen.width())
                                      .arg(screen.height());
            if (state.tab >= 0)
                window->showToolPanel(state.tab, false);
            else
                window->toolPanelDock()->hide();
            window->setLogExpanded(state.log);
            window->resize(screen);
            QCoreApplication::processEvents();
            // The dock gives way over the next layout passes.
            if (!QTest::qWaitFor(
                    [&]() {
                        const QList<FilePanel *> shown = window->panelManager()->panels();
                        for (FilePanel *panel : shown) {
                            QWidget *bar = panel->findChild<QWidget *>(QStringLiteral("PathBar"));
                            if (!bar || !bar->isVisible())
                                return false;
                        }
                        return true;
                    },
                    30000))
                problems << label + QStringLiteral(": the panels' address bars never showed");
            if (!QTest::qWaitFor([&]() { return !window->relayoutTimer()->isActive(); }, 30000))
                problems << label + QStringLiteral(": the relayout never finished");
            // The dock's second fitting pass and the panels' width classes
            // follow on timers; on a busy machine they land late, so the
            // audit below judges the layout once it has settled.
            if (!QTest::qWaitFor(
                    [&]() {
                        return !window->relayoutTimer()->isActive()
                            && PelmoraTest::auditLayout(window.get(), {QStringLiteral("PathBar")}).isEmpty();
                    },
                    20000))
                problems << label + QStringLiteral(": the layout did not settle");
            QCoreApplication::processEvents();
            if (state.tab >= 0 && !window->toolPanelDock()->isVisible())
                problems << label + QStringLiteral(": the tool dock did not open");
            const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
            if (least.width() > screen.width() || least.height() > screen.height())
                problems << label + QStringLiteral(": the window needs at least %1x%2")
                                        .arg(least.width())
                                        .arg(least.height());
            if (window->size() != screen)
                problems << label + QStringLiteral(": window is %1x%2").arg(window->width()).arg(window->height());
            const QStringList found = PelmoraTest::auditLayout(window.get(), {QStringLiteral("PathBar")});
            for (const QString &problem : found)
                problems << label + QStringLiteral(": ") + problem;
            // A dock page scrolls as a whole, so the audit above does not look
            // inside it: its preset buttons must still lie inside their row.
            if (state.tab >= 0) {
                const QList<QPushButton *> presets = window->toolPanelDock()->findChildren<QPushButton *>(
                    QStringLiteral("PresetButton"));
                for (const QPushButton *preset : presets) {
                    if (preset->isVisibleTo(window.get())
                        && !preset->parentWidget()->rect().contains(preset->geometry()))
                        problems << label + QStringLiteral(": the preset button '%1' is cut off").arg(preset->text());
                }
            }
            const QList<FilePanel *> panels = window->panelManager()->panels();
            for (FilePanel *panel : panels) {
                for (const char *part : {"PathBar", "PanelBackButton", "PanelUpButton"}) {
                    QWidget *widget = panel->findChild<QWidget *>(QLatin1String(part));
                    if (!widget || !widget->isVisible())
                        problems << label + QStringLiteral(": a panel of width %1 lost its %2")
                                                .arg(panel->width())
                                                .arg(QLatin1String(part));
                }
            }
            PelmoraTest::saveGrabArtifact(window.get(), QStringLiteral("mainwindow-laptop-%1-%2-%3x%4")
                                                            .arg(language, QString::fromLatin1(state.name))
                                                            .arg(screen.width())
                                                            .arg(screen.height()));
        }
    }
    return screensReportProblems(problems);
}

int mainWindowScreensDispatch(const QStringList &arguments)
{
    if (arguments.value(1) == QLatin1String("laptop"))
        return mainWindowLaptopHelper(arguments);
    return mainWindowScreensHelper(arguments);
}
} // namespace

class TestMainWindowScreens : public QObject
{
    Q_OBJECT
private slots:
    void windowPassesTheLayoutAudit()
    {
        PelmoraTest::runHelperOnScreen(QStringLiteral("Screen1920"), 1920, 1080, {}, 180000);
    }

    // Laptop screens: every dock state fits, nothing is cut, panels keep
    // their address bar.
    void windowFitsLaptopScreens_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1366x768") << 1366 << 768;
        QTest::newRow("1000x700") << 1000 << 700;
    }
    void windowFitsLaptopScreens()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        PelmoraTest::runHelperOnScreen(QStringLiteral("Laptop%1").arg(width), width, height,
                                         {QStringLiteral("laptop"), QString::number(width), QString::number(height)}, 300000);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowScreens, mainWindowScreensDispatch)
#include "tst_mainwindowscreens.moc"
