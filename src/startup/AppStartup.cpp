#include "startup/AppStartup.h"

#include "app/AppSettingsStore.h"
#include "app/BuildInfo.h"
#include "app/OpenWindowRetranslator.h"
#include "app/PelmoraPerf.h"
#include "startup/StartupOptions.h"
#include "app/TextInputContextMenuFilter.h"
#include "app/UiLanguage.h"
#include "app/ValueControlWheelFilter.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStorageSettingsWidget.h"
#include "transfer/TransferPlanningProgress.h"
#include "lan/protocol/LanSettings.h"
#include "lan/service/LanEngineLink.h"
#include "settings/EngineSettingsLink.h"
#include "mainwindow/MainWindow.h"
#include "transfer/ProgressInfo.h"
#include "orchestration/TransferPlanner.h"
#include "platform/ProcessWaiter.h"
#include "reservations/TransferReservationItem.h"
#include "settings/SettingsAccessors.h"
#include "settings/SettingsDialog.h"
#include "watch/WatchCli.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIcon>
#include <QTimer>
#include <QtDebug>

#include <memory>

void AppStartup::registerMetaTypes()
{
    qRegisterMetaType<ProgressInfo>("ProgressInfo");
    qRegisterMetaType<TransferPlanner::Result>("TransferPlanner::Result");
    qRegisterMetaType<TransferPlanningProgress>("TransferPlanningProgress");
    TransferReservationItem::registerMetaTypes();
}

namespace {
// The build information with the markers of the rooms above the ground floor.
QString startupDiagnosticText(const QString &executablePath)
{
    const QString features =
        QStringLiteral("CloudStorageSettings=%1\nCloudStorageDetector=%2\n")
            .arg(CloudStorageSettingsWidget::featureMarker())
            .arg(CloudStorageDetector::featureMarker());
    return BuildInfo::diagnosticText(executablePath, features);
}

void logBuildInformation(const QString &executablePath)
{
    const QStringList lines =
        startupDiagnosticText(executablePath).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const int eq = int(line.indexOf(QLatin1Char('=')));
        if (eq < 1)
            continue;
        qInfo().noquote() << QStringLiteral("[Build] %1=%2").arg(line.left(eq), line.mid(eq + 1));
    }
}

bool settingsDialogCloudPageReady()
{
    // Built and asked, never shown; the event loop does not run.
    SettingsDialog dialog;
    return dialog.cloudStoragePageReady();
}
} // namespace

int AppStartup::run(int argc, char **argv)
{
    BuildInfo::captureInheritedStdout();
    PelmoraPerf::markProcessStart();

    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (WatchCli::hasRecordingEventArgs(arguments))
        return WatchCli::runHelper(argc, argv);

    const StartupOptions options = StartupOptions::parse(arguments, [](qint64 pid) {
        ProcessWaiter::waitForExit(pid, RestartWaitMs);
    });

    if (options.buildInfo) {
        QCoreApplication core(argc, argv);
        BuildInfo::writeStdout(startupDiagnosticText(QCoreApplication::applicationFilePath()));
        return 0;
    }

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    QCoreApplication::setApplicationVersion(BuildInfo::version());

    auto *filter = new TextInputContextMenuFilter(&app);
    app.installEventFilter(filter);
    // Before any window exists, so no control is focused by the wheel.
    ValueControlWheelFilter::install();

    registerMetaTypes();
    AppSettingsStore::ensureInitialized();
    logBuildInformation(QCoreApplication::applicationFilePath());
    LanSettings::setRuntimeOverrides(options.lan);
    LanEngineLink::install();
    EngineSettingsLink::install();
    // Qt's own texts and the locale are in the chosen language before any
    // window exists; the main window loads our own table first thing.
    UiLanguage::apply(SettingsAccessors::loadLanguage());
    OpenWindowRetranslator::install();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/Pelmora.ico")));

    if (options.settingsSmoke) {
        const bool ready = settingsDialogCloudPageReady();
        BuildInfo::writeStdout(QStringLiteral("SettingsCloudStorage=%1\n").arg(ready ? 1 : 0));
        return ready ? 0 : 1;
    }

    auto window = std::make_unique<MainWindow>();
    PelmoraPerf::logSinceProcessStart(QStringLiteral("MainWindow constructed"));
    window->show();
    PelmoraPerf::logSinceProcessStart(QStringLiteral("MainWindow first show"));

    MainWindow *w = window.get();
    if (!options.smokeTest) {
        QTimer::singleShot(0, w, [w] {
            w->showNormal();
            w->raise();
            w->activateWindow();
        });
    } else {
        const int delay = PelmoraPerf::enabled() ? 2800 : 0;
        QTimer::singleShot(delay, w, [w] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            PelmoraPerf::logSinceProcessStart(QStringLiteral("smoke ready"));
            // The quit goes through the window's close, so a smoke run saves
            // session and layout like a user's close; work that refuses the
            // close must not keep a smoke run alive.
            QTimer::singleShot(0, w, [w] {
                if (!w->close())
                    QCoreApplication::quit();
            });
        });
    }

    const int result = QApplication::exec();
    window.reset();
    return result;
}
