#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "mainwindow/MainWindow.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"

#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <memory>

namespace {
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
                QTest::qWaitFor([&]() { return !window->relayoutTimer()->isActive(); }, PELMORA_TEST_WAIT_MS);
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
    for (const QString &problem : problems)
        std::printf("%s\n", problem.toUtf8().constData());
    std::fflush(stdout);
    return int(problems.size());
}
} // namespace

class TestMainWindowScreens : public QObject
{
    Q_OBJECT
private slots:
    void windowPassesTheLayoutAudit()
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("screens.json"));
        QVERIFY(PelmoraTest::writeFile(
            config, R"({"screens":[{"name":"Screen1920","x":0,"y":0,"width":1920,"height":1080,)"
                    R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PELMORA_DATA_DIR"), PelmoraTest::useFreshDataRoot(QStringLiteral("screens")));
        const PelmoraTest::HelperResult result = PelmoraTest::runHelper({config}, 540000, environment);
        QVERIFY(result.started);
        QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
        QVERIFY2(result.exitCode == 0, result.standardOutput.constData());
    }
};

PELMORA_TEST_MAIN_WITH_HELPER(TestMainWindowScreens, mainWindowScreensHelper)
#include "tst_mainwindowscreens.moc"
