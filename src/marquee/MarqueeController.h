#pragma once

#include "marquee/MarqueeConfig.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// The process-wide owner of the marquee board. This build has the settings
// half only: the controller keeps the stored configuration, takes new
// settings, resets the remembered geometry and accepts placement and test
// requests. There is no board window yet, so nothing is shown; requests that
// need the board are announced through signals and logged.
class MarqueeController : public QObject
{
    Q_OBJECT
public:
    static MarqueeController *instance();

    const MarqueeConfig &config() const { return m_config; }

    // Re-reads the stored configuration (after the settings were applied).
    void applySettings();
    // Standard width, automatic height, no remembered rectangle; the whole
    // configuration goes into the settings store (the file is written by the
    // store's next save).
    void resetGeometry();
    // Moves the board to a named place (MarqueePlacement, clamped to 0..14).
    void applyPlacement(int placement);
    // Shows the board with unsaved values for a short while; never in a
    // smoke-test run.
    void showTestPreview(const MarqueeConfig &config);

    // The main window the board stands in for while it is minimised. There
    // is no board yet, so attaching only remembers the window.
    void attachMainWindow(QWidget *window);
    void detachMainWindow(QWidget *window);
    QWidget *mainWindow() const { return m_mainWindow; }
    // The main window was shown, hidden, minimised or restored. There is no
    // board to show or hide yet; listeners hear of the change.
    void onMainWindowStateChanged();

    // The folder watch whose scan summary the board will show as a standing
    // line. There is no board yet, so attaching only remembers the service.
    void attachWatchService(QObject *service) { m_watchService = service; }
    QObject *watchService() const { return m_watchService; }

    static bool isSmokeTest();
    static bool shouldShowBoard() { return !isSmokeTest(); }

    static constexpr int TestPreviewMs = 10000;

signals:
    void configChanged(const MarqueeConfig &config);
    void placementRequested(int placement);
    void testPreviewRequested(const MarqueeConfig &config);
    void mainWindowStateSynced();

private:
    MarqueeController();
    MarqueeConfig m_config;
    QPointer<QWidget> m_mainWindow;
    QPointer<QObject> m_watchService;
};
