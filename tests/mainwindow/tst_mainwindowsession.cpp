#include "TestSupport.h"

#include "ModalBoxAnswerer.h"

#include "app/AppSettingsStore.h"
#include "archive/ArchiveService.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowUiStateManager.h"
#include "lan/service/LanTransferManager.h"
#include "marquee/MarqueeController.h"
#include "marquee/PelmoraNotificationRouter.h"
#include "orchestration/TransferExecutionManager.h"
#include "update/UpdateManager.h"
#include "update/UpdateSettings.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"

#include <QAbstractButton>
#include <QAction>
#include <QDataStream>
#include <QDir>
#include <QIODevice>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
void putSetting(const QString &key, const QVariant &value)
{
    AppSettingsStore::setValue(key, value);
    AppSettingsStore::save();
}

void clearSessionKeys()
{
    MainWindowUiStateManager::clearSavedLayout();
    AppSettingsStore::remove(QStringLiteral("session/paths"));
    AppSettingsStore::remove(QStringLiteral("session/activeIndex"));
    AppSettingsStore::remove(QStringLiteral("layout/panelOrientation"));
    AppSettingsStore::remove(QStringLiteral("windowSize/MainWindow"));
    AppSettingsStore::save();
}

void moveSplitter(QSplitter *splitter, const QList<int> &sizes)
{
    splitter->setSizes(sizes);
    QMetaObject::invokeMethod(splitter, "splitterMoved", Qt::DirectConnection, Q_ARG(int, sizes.value(0)),
                              Q_ARG(int, 1));
}

std::unique_ptr<MainWindow> shownWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    QCoreApplication::processEvents();
    return window;
}

// Clicks the given button of the next message box that comes up.
void answerNextBox(QObject *context, QMessageBox::StandardButton button, QStringList *seen)
{
    QTimer::singleShot(0, context, [context, button, seen]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(context, button, seen);
            return;
        }
        seen->append(box->windowTitle() + QStringLiteral("|") + box->text());
        if (QAbstractButton *target = box->button(button))
            target->click();
    });
}

QByteArray geometryBytes(const QRect &rect)
{
    QMainWindow window;
    window.setGeometry(rect);
    return window.saveGeometry();
}

// Bytes in the format QWidget::saveGeometry writes (3.0), with the corners
// of the frame and of the window given as they are stored, so that a test can
// write what no real window has: a damaged or hand-edited settings file.
QByteArray rawGeometryBytes(const QList<qint32> &frameCorners, const QList<qint32> &windowCorners, bool maximised)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_4_0);
    stream << quint32(0x1D9D0CB) << quint16(3) << quint16(0);
    for (const qint32 corner : frameCorners)
        stream << corner;
    for (const qint32 corner : windowCorners)
        stream << corner;
    stream << qint32(0) << quint8(maximised ? 1 : 0) << quint8(0) << qint32(1920);
    for (const qint32 corner : windowCorners)
        stream << corner;
    return bytes;
}

// The session round trip where the screen leaves room for a 200-pixel log:
// three panels with paths, the active one, stacked layout, sidebar 300, log
// expanded at 200 and the geometry survive close and reopen over the
// settings file. Answers one line per problem.
QStringList sessionRoundTripOnALargeScreen()
{
    QStringList problems;
    clearSessionKeys();
    putSetting(QStringLiteral("startup/panelCount"), 1);
    putSetting(QStringLiteral("startup/restoreLastSession"), true);
    QTemporaryDir dir;
    QStringList paths;
    for (const char *name : {"one", "two", "three"}) {
        QDir(dir.path()).mkdir(QLatin1String(name));
        paths << dir.filePath(QLatin1String(name));
    }
    QRect geometry;
    {
        MainWindow window;
        window.setGeometry(100, 80, 1400, 860);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {QStringLiteral("round trip: the window was never exposed")};
        window.setLogExpanded(true);
        if (!QTest::qWaitFor(
                [&] { return window.logContainer()->isVisible() && window.centerSplitter()->height() > 500; },
                PELMORA_TEST_WAIT_MS))
            return {QStringLiteral("round trip: the log never opened in a tall enough window")};
        moveSplitter(window.centerSplitter(), {window.centerSplitter()->height() - 200, 200});
        moveSplitter(window.sidebarSplitter(), {300, window.sidebarSplitter()->width() - 300});
        FilePanelManager *manager = window.panelManager();
        manager->mainPanel()->navigateTo(paths.at(0));
        manager->addSubPanel()->navigateTo(paths.at(1));
        manager->addSubPanel()->navigateTo(paths.at(2));
        manager->setActivePanel(manager->panels().at(1));
        if (auto *stacked = window.findChild<QAction *>(QStringLiteral("view.layoutVertical")))
            stacked->trigger();
        if (!QTest::qWaitFor([&] { return !window.relayoutTimer()->isActive(); }, PELMORA_TEST_WAIT_MS))
            problems << QStringLiteral("round trip: the relayout never finished before closing");
        QCoreApplication::processEvents();
        geometry = window.geometry();
        if (window.logHeight() != 200)
            problems << QStringLiteral("round trip: log height %1 before closing").arg(window.logHeight());
        if (window.sidebarWidth() != 300)
            problems << QStringLiteral("round trip: sidebar %1 before closing").arg(window.sidebarWidth());
        if (!window.close())
            problems << QStringLiteral("round trip: the idle window refused to close");
    }
    if (!AppSettingsStore::reload())
        problems << QStringLiteral("round trip: the settings file could not be read back");
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return problems << QStringLiteral("round trip: the reopened window was never exposed");
    FilePanelManager *manager = window.panelManager();
    if (manager->panels().size() != 3)
        return problems << QStringLiteral("round trip: %1 panels").arg(manager->panels().size());
    for (int i = 0; i < 3; ++i) {
        if (!QTest::qWaitFor([&] { return manager->panels().at(i)->currentPath() == paths.at(i); },
                             PELMORA_TEST_WAIT_MS))
            problems << QStringLiteral("round trip: panel %1 shows %2").arg(i).arg(manager->panels().at(i)->currentPath());
    }
    if (manager->activePanel() != manager->panels().at(1))
        problems << QStringLiteral("round trip: another panel is active");
    if (window.panelLayoutMode() != PanelLayoutMode::Stacked)
        problems << QStringLiteral("round trip: layout mode %1").arg(int(window.panelLayoutMode()));
    if (window.sidebarWidth() != 300)
        problems << QStringLiteral("round trip: sidebar %1").arg(window.sidebarWidth());
    if (!window.isLogExpanded() || window.logHeight() != 200)
        problems << QStringLiteral("round trip: log expanded %1 at %2").arg(window.isLogExpanded()).arg(window.logHeight());
    if (!QTest::qWaitFor([&] { return window.geometry() == geometry; }, PELMORA_TEST_WAIT_MS))
        problems << QStringLiteral("round trip: geometry %1,%2 %3x%4")
                        .arg(window.x())
                        .arg(window.y())
                        .arg(window.width())
                        .arg(window.height());
    return problems;
}

// Runs in a child on an offscreen 1920 × 1080 screen: where the window opens
// for each stored geometry. Prints one line per problem.
int sessionScreensHelper(const QStringList &arguments)
{
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + arguments.value(0).toLocal8Bit());
    int argc = 1;
    char name[] = "mainwindow_tests";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QStringList problems;
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    if (avail.size() != QSize(1920, 1080))
        problems << QStringLiteral("screen %1x%2").arg(avail.width()).arg(avail.height());

    struct Row
    {
        const char *label;
        QByteArray geometry;
        QSize windowSize; // "windowSize/MainWindow", invalid when absent
        QSize expectedSize;
        bool centred;
    };
    const QList<Row> rows = {
        {"larger than 95 % shrinks", geometryBytes(QRect(0, 0, 1910, 1075)), QSize(), QSize(1824, 1026), false},
        {"inside stays", geometryBytes(QRect(100, 80, 1000, 700)), QSize(), QSize(1000, 700), false},
        {"off every screen centres", geometryBytes(QRect(6000, 4000, 900, 600)), QSize(), QSize(900, 600), true},
        {"none gives 1400x860 centred", QByteArray(), QSize(), QSize(1400, 860), true},
        {"none with a stored size within 90 %", QByteArray(), QSize(2400, 1400), QSize(1728, 972), true},
        // The start-up shows the window normal: saved maximised, it opens at
        // its normal place.
        {"saved maximised opens normal", rawGeometryBytes({0, 0, 1919, 1079}, {100, 80, 1099, 779}, true), QSize(),
         QSize(1000, 700), false},
        // Numbers no screen has, read from a damaged settings file, open the
        // window as a profile with no saved place does.
        {"corner near 2^31", rawGeometryBytes({2147483000, 10, 2147483599, 609}, {2147483000, 10, 2147483599, 609}, false),
         QSize(), QSize(1400, 860), true},
        {"width near 2^31", rawGeometryBytes({0, 0, 2147483000, 600}, {1, 20, 2147482999, 599}, false), QSize(),
         QSize(1400, 860), true},
        {"corners 2^32 apart", rawGeometryBytes({-2147483647, -2147483647, 2147483647, 2147483647},
                                                {-2147483647, -2147483647, 2147483647, 2147483647}, true),
         QSize(), QSize(1400, 860), true},
        {"cut short", rawGeometryBytes({0, 0, 999, 699}, {0, 0, 999, 699}, false).left(20), QSize(), QSize(1400, 860),
         true},
    };
    for (const Row &row : rows) {
        clearSessionKeys();
        if (!row.geometry.isEmpty())
            AppSettingsStore::setValue(QStringLiteral("ui/mainWindowGeometry"), row.geometry);
        if (row.windowSize.isValid())
            AppSettingsStore::setValue(QStringLiteral("windowSize/MainWindow"), row.windowSize);
        AppSettingsStore::save();
        MainWindow window;
        const QString label = QString::fromLatin1(row.label);
        if (window.size() != row.expectedSize)
            problems << label + QStringLiteral(": size %1x%2").arg(window.width()).arg(window.height());
        const QRect frame(window.pos(), window.size());
        if (!avail.contains(frame))
            problems << label + QStringLiteral(": not inside the screen");
        if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
            problems << label + QStringLiteral(": not normal");
        if (row.centred && (qAbs(frame.center().x() - avail.center().x()) > 1
                            || qAbs(frame.center().y() - avail.center().y()) > 1))
            problems << label + QStringLiteral(": not centred (%1,%2)").arg(frame.x()).arg(frame.y());
    }
    problems << sessionRoundTripOnALargeScreen();
    for (const QString &problem : problems)
        std::printf("%s\n", problem.toUtf8().constData());
    std::fflush(stdout);
    return int(problems.size());
}
} // namespace

class TestMainWindowSession : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        clearSessionKeys();
        putSetting(QStringLiteral("startup/language"), QStringLiteral("ja"));
        putSetting(QStringLiteral("startup/panelCount"), 1);
        putSetting(QStringLiteral("startup/restoreLastSession"), true);
    }

    void sessionAndLayoutSurviveCloseAndReopen()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (const char *name : {"one", "two", "three"}) {
            QVERIFY(QDir(dir.path()).mkdir(QLatin1String(name)));
            paths << dir.filePath(QLatin1String(name));
        }
        QRect geometry;
        {
            auto window = shownWindow();
            QVERIFY(window);
            // Tall enough for three stacked panels, so the layout never grows it.
            window->setGeometry(20, 20, 760, 580);
            QTRY_COMPARE(window->centralWidget()->height() > 300, true);
            // The log first, while one panel leaves room for 160 pixels on
            // the small offscreen screen.
            window->setLogExpanded(true);
            QTRY_VERIFY(window->logContainer()->isVisible());
            QTRY_VERIFY(window->centerSplitter()->height() > 300);
            moveSplitter(window->centerSplitter(), {window->centerSplitter()->height() - 160, 160});
            moveSplitter(window->sidebarSplitter(), {300, window->sidebarSplitter()->width() - 300});
            FilePanelManager *manager = window->panelManager();
            manager->mainPanel()->navigateTo(paths.at(0));
            manager->addSubPanel()->navigateTo(paths.at(1));
            manager->addSubPanel()->navigateTo(paths.at(2));
            manager->setActivePanel(manager->panels().at(1));
            auto *stacked = window->findChild<QAction *>(QStringLiteral("view.layoutVertical"));
            QVERIFY(stacked);
            stacked->trigger();
            QTRY_VERIFY(!window->relayoutTimer()->isActive());
            QCoreApplication::processEvents();
            geometry = window->geometry();
            QCOMPARE(window->sidebarWidth(), 300);
            QCOMPARE(window->logHeight(), 160);
            QVERIFY(window->close());
        }
        QCOMPARE(AppSettingsStore::value(QStringLiteral("session/paths")).toStringList(), paths);
        QCOMPARE(AppSettingsStore::value(QStringLiteral("session/activeIndex")).toInt(), 1);
        // Read back from the file itself, not from the store's memory.
        QVERIFY(AppSettingsStore::reload());

        auto window = shownWindow();
        QVERIFY(window);
        FilePanelManager *manager = window->panelManager();
        QCOMPARE(manager->panels().size(), 3);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(manager->panels().at(i)->currentPath(), paths.at(i));
        QCOMPARE(manager->activePanel(), manager->panels().at(1));
        QCOMPARE(window->panelLayoutMode(), PanelLayoutMode::Stacked);
        QCOMPARE(window->sidebarWidth(), 300);
        QVERIFY(window->isLogExpanded());
        QCOMPARE(window->logHeight(), 160);
        QTRY_COMPARE(window->geometry(), geometry);
    }

    void restoreCapsTheNumberOfPanels()
    {
        QTemporaryDir dir;
        putSetting(QStringLiteral("session/paths"), QStringList(300, dir.path()));
        putSetting(QStringLiteral("session/activeIndex"), 200);
        auto window = std::make_unique<MainWindow>();
        QCOMPARE(window->panelManager()->panels().size(), MainWindow::kMaxRestoredPanels);
    }

    void activeIndexOutOfRangeKeepsTheLastPanel_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expectedActive");
        QTest::newRow("one path, index 5: the main panel") << 1 << 5 << 0;
        QTest::newRow("three paths, index -1: the newest panel") << 3 << -1 << 2;
        QTest::newRow("three paths, index 3: the newest panel") << 3 << 3 << 2;
        QTest::newRow("three paths, index 0") << 3 << 0 << 0;
    }

    void activeIndexOutOfRangeKeepsTheLastPanel()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, expectedActive);
        QTemporaryDir dir;
        putSetting(QStringLiteral("session/paths"), QStringList(count, dir.path()));
        putSetting(QStringLiteral("session/activeIndex"), index);
        auto window = std::make_unique<MainWindow>();
        FilePanelManager *manager = window->panelManager();
        QCOMPARE(manager->panels().size(), count);
        QCOMPARE(manager->activePanel(), manager->panels().at(expectedActive));
    }

    void sessionOffStartsOnTheMainPanel()
    {
        QTemporaryDir dir;
        putSetting(QStringLiteral("startup/restoreLastSession"), false);
        putSetting(QStringLiteral("session/paths"), QStringList(3, dir.path()));
        auto window = std::make_unique<MainWindow>();
        QCOMPARE(window->panelManager()->panels().size(), 1);
        QCOMPARE(window->panelManager()->activePanel(), window->panelManager()->mainPanel());
    }

    void versionOneStoreLosesItsSplittersOnce()
    {
        const QByteArray splitter("not a splitter state");
        putSetting(QStringLiteral("ui/layoutVersion"), 1);
        putSetting(QStringLiteral("ui/mainSplitterState"), splitter);
        putSetting(QStringLiteral("ui/panelSplitter/count_2"), splitter);
        putSetting(QStringLiteral("ui/panelLayout/layout_1_count_2/root"), splitter);
        putSetting(QStringLiteral("ui/sidebarWidth"), 260);
        MainWindow window;
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("ui/mainSplitterState")));
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("ui/panelSplitter/count_2")));
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("ui/panelLayout/layout_1_count_2/root")));
        QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/layoutVersion")).toInt(), 3);
        QCOMPARE(window.sidebarWidth(), 260);

        // Version 3 from now on: a state written later survives the next start.
        putSetting(QStringLiteral("ui/panelLayout/layout_1_count_2/root"), splitter);
        MainWindow again;
        QVERIFY(AppSettingsStore::contains(QStringLiteral("ui/panelLayout/layout_1_count_2/root")));
    }

    void layoutModeFromKeyOrLegacyOrientation_data()
    {
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<QVariant>("orientation");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << 0;
        QTest::newRow("legacy vertical") << QVariant() << QVariant(QStringLiteral("vertical")) << 2;
        QTest::newRow("legacy horizontal") << QVariant() << QVariant(QStringLiteral("horizontal")) << 1;
        QTest::newRow("legacy other word") << QVariant() << QVariant(QStringLiteral("Vertical")) << 1;
        QTest::newRow("legacy empty") << QVariant() << QVariant(QString()) << 0;
        QTest::newRow("key wins over legacy") << QVariant(0) << QVariant(QStringLiteral("vertical")) << 0;
        QTest::newRow("key above range") << QVariant(9) << QVariant() << 2;
        QTest::newRow("key below range") << QVariant(-4) << QVariant() << 0;
    }

    void layoutModeFromKeyOrLegacyOrientation()
    {
        QFETCH(QVariant, mode);
        QFETCH(QVariant, orientation);
        QFETCH(int, expected);
        if (mode.isValid())
            putSetting(QStringLiteral("ui/panelLayoutMode"), mode);
        if (orientation.isValid())
            putSetting(QStringLiteral("layout/panelOrientation"), orientation);
        MainWindow window;
        QCOMPARE(static_cast<int>(window.panelLayoutMode()), expected);
    }

    void sidebarWidthIsBounded_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("expected");
        QTest::newRow("50 gives 140") << 50 << 1400 << 140;
        QTest::newRow("5000 on 1400 gives 560") << 5000 << 1400 << 560;
        QTest::newRow("300 stays") << 300 << 1400 << 300;
        QTest::newRow("narrow window keeps 140") << 300 << 200 << 140;
    }

    void sidebarWidthIsBounded()
    {
        QFETCH(int, stored);
        QFETCH(int, windowWidth);
        QFETCH(int, expected);
        QCOMPARE(MainWindowUiStateManager::boundedSidebarWidth(stored, windowWidth), expected);
    }

    void geometryOnA1920Screen()
    {
        PelmoraTest::runHelperOnScreen(QStringLiteral("Screen1920"), 1920, 1080);
    }

    void resetAnsweredNoChangesNothing()
    {
        auto window = shownWindow();
        QVERIFY(window);
        QVERIFY(window->close());
        const QByteArray geometry = AppSettingsStore::value(QStringLiteral("ui/mainWindowGeometry")).toByteArray();
        QVERIFY(!geometry.isEmpty());
        auto again = shownWindow();
        QStringList seen;
        answerNextBox(again.get(), QMessageBox::No, &seen);
        again->resetUiLayout();
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen.first().startsWith(QStringLiteral("レイアウトのリセット|")));
        QVERIFY(!again->isLayoutResetThisRun());
        // The open window may save its own geometry again meanwhile (a few
        // pixels apart once a busy machine placed it); what a reset would
        // do, removing the saved layout, must not have happened.
        QVERIFY(!AppSettingsStore::value(QStringLiteral("ui/mainWindowGeometry")).toByteArray().isEmpty());
        QVERIFY(!AppSettingsStore::value(QStringLiteral("ui/mainWindowState")).toByteArray().isEmpty());
    }

    void resetAnsweredYesHoldsUntilTheNextStart()
    {
        auto window = shownWindow();
        QVERIFY(window);
        window->saveUiState();
        putSetting(QStringLiteral("ui/panelSplitter/count_1"), QByteArray("old"));
        QStringList seen;
        answerNextBox(window.get(), QMessageBox::Yes, &seen);
        answerNextBox(window.get(), QMessageBox::Ok, &seen);
        window->resetUiLayout();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1), QStringLiteral("レイアウトのリセット|レイアウト設定をクリアしました。"
                                            "次回のアプリ起動時に標準のレイアウトで表示されます。"));
        QVERIFY(window->isLayoutResetThisRun());
        const QStringList uiKeys = {QStringLiteral("ui/layoutVersion"),   QStringLiteral("ui/mainWindowGeometry"),
                                    QStringLiteral("ui/mainWindowState"), QStringLiteral("ui/sidebarVisible"),
                                    QStringLiteral("ui/sidebarWidth"),    QStringLiteral("ui/mainSplitterState"),
                                    QStringLiteral("ui/panelLayoutMode"), QStringLiteral("ui/logExpanded"),
                                    QStringLiteral("ui/logHeight"),       QStringLiteral("ui/panelSplitter/count_1")};
        // Layout changes, the debounced save and the close write none of them back.
        window->setLogExpanded(true);
        window->cyclePanelLayoutMode();
        QTest::qWait(0);
        window->saveUiState();
        QVERIFY(window->close());
        for (const QString &key : uiKeys)
            QVERIFY2(!AppSettingsStore::contains(key), qPrintable(key));
        QVERIFY(AppSettingsStore::contains(QStringLiteral("session/paths")));
    }

    void closeDuringAnArchiveJobIsRefused()
    {
        QTemporaryDir dir;
        const QString release = dir.filePath(QStringLiteral("release"));
        const QString program = dir.filePath(QStringLiteral("fake7z"));
        QVERIFY(PelmoraTest::writeFile(
            program, QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\nexit 0\n").arg(release).toUtf8()));
        QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        PelmoraTest::writeFile(dir.filePath(QStringLiteral("a.ts")), "a");

        auto window = shownWindow();
        QVERIFY(window);
        auto *archives = window->findChild<ArchiveService *>();
        QVERIFY(archives);
        archives->setProgram(program);
        QSignalSpy finished(archives, &ArchiveService::finished);
        // The stand-in writes no archive: the window reports the failed job in a box.
        PelmoraTest::ModalBoxAnswerer boxes(QMessageBox::Ok);
        archives->compressToArchive({dir.filePath(QStringLiteral("a.ts"))}, dir.filePath(QStringLiteral("a.zip")),
                                    QStringLiteral("zip"));
        QTRY_VERIFY(archives->isRunning());
        QVERIFY(window->isApplicationBusy());
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(!window->statusBar()->currentMessage().isEmpty());
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("session/paths")));
        QString reason;
        QVERIFY(!window->prepareToExitForUpdate(&reason));
        QCOMPARE(reason, MainWindow::busyExitRefusalText());

        QVERIFY(PelmoraTest::writeFile(release, "go"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 60000);
        QVERIFY(!window->isApplicationBusy());
        QVERIFY(window->prepareToExitForUpdate(&reason));
        QVERIFY(AppSettingsStore::contains(QStringLiteral("session/paths")));
    }

    void windowStateChangesReachTheMarquee()
    {
        auto window = shownWindow();
        QVERIFY(window);
        QSignalSpy synced(MarqueeController::instance(), &MarqueeController::mainWindowStateSynced);
        window->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(synced.count() >= 1);
        const int afterMinimise = synced.count();
        window->hide();
        QCOMPARE(synced.count(), afterMinimise + 1);
        window->showNormal();
        QTRY_VERIFY(synced.count() >= afterMinimise + 2);
    }

    void updaterHandOffOnTheFirstTurn()
    {
        auto window = shownWindow();
        QVERIFY(window);
        UpdateManager *updater = UpdateManager::instance();
        QTRY_COMPARE(UpdateSettings::installDirectory(), QCoreApplication::applicationDirPath());
        QVERIFY(!updater->isBusy());
        updater->log(QStringLiteral("[Update] line for the log"));
        QVERIFY(window->logView()->toPlainText().contains(QStringLiteral("[Update] line for the log")));

        // The execution manager asks for the persistent state before a
        // power action: the session is written.
        QVERIFY(!AppSettingsStore::contains(QStringLiteral("session/paths")));
        emit TransferExecutionManager::instance()->persistStateRequested();
        QCOMPARE(AppSettingsStore::value(QStringLiteral("session/paths")).toStringList().size(), 1);

        // The exit for an update stops the LAN worker like the close does.
        AppSettingsStore::remove(QStringLiteral("session/paths"));
        QString reason;
        QVERIFY(updater->prepareExit(&reason));
        QVERIFY(reason.isEmpty());
        QVERIFY(LanTransferManager::instance()->isShutDown());
        QVERIFY(AppSettingsStore::contains(QStringLiteral("session/paths")));
    }

    void routerSeesTheMinimisedWindow()
    {
        QVERIFY(!PelmoraNotificationRouter::isMainWindowMinimized());
        auto window = shownWindow();
        QVERIFY(window);
        QVERIFY(!PelmoraNotificationRouter::isMainWindowMinimized());
        window->setWindowState(Qt::WindowMinimized);
        QVERIFY(PelmoraNotificationRouter::isMainWindowMinimized());
    }

    void smokeTestRunSavesSessionAndLayout()
    {
        QTemporaryDir dir;
        putSetting(QStringLiteral("session/paths"), QStringList{dir.path(), dir.path()});
        putSetting(QStringLiteral("session/activeIndex"), 1);
        QProcess process;
        process.start(PelmoraTest::pelmoraExecutable(), {QStringLiteral("--smoke-test")});
        QVERIFY(process.waitForStarted(60000));
        QVERIFY(process.waitForFinished(300000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().right(2000).constData());
        QVERIFY(AppSettingsStore::reload());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("session/paths")).toStringList(),
                 (QStringList{dir.path(), dir.path()}));
        QCOMPARE(AppSettingsStore::value(QStringLiteral("session/activeIndex")).toInt(), 1);
        QVERIFY(!AppSettingsStore::value(QStringLiteral("ui/mainWindowGeometry")).toByteArray().isEmpty());
        QCOMPARE(AppSettingsStore::value(QStringLiteral("ui/layoutVersion")).toInt(), 3);
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowSession, sessionScreensHelper)
#include "tst_mainwindowsession.moc"
