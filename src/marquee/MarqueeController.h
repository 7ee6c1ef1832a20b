#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeMessage.h"
#include "marquee/MarqueePlacement.h"
#include "marquee/MarqueeStatusWindow.h"

#include <QHash>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class MarqueeMessageManager;
class QTimer;
class WatchService;
struct MarqueeProgressSnapshot;

// The process-wide owner of the marquee board: the message queue, the board
// window and the settings in force. The board shows while the attached main
// window is minimised (marquee on, not hidden by the user), or during a test
// preview, never in a smoke-test run. The controller turns the progress and
// completion signals of the transfer, LAN, distribution and collection
// owners into board messages, keeps placeholders, the folder-watch line, the
// idle line and LAN connection notices in step, and stores the board's
// geometry 500 ms after the user last moved it.
class MarqueeController : public QObject
{
    Q_OBJECT
public:
    // Per-key throttle of progress messages: structural changes pass at
    // once, speed and time-left changes at most every 750 ms.
    struct ProgressUpdateGate
    {
        QString structuralSignature;
        QString volatileSignature;
        qint64 lastAcceptedMs = 0;
    };

    static MarqueeController *instance();
    static constexpr int TestPreviewMs = 10000;

    // Main window.
    void attachMainWindow(QMainWindow *window);
    void detachMainWindow(QMainWindow *window);
    QMainWindow *mainWindow() const { return m_mainWindow; }
    void onMainWindowStateChanged();
    void attachWatchService(WatchService *service);

    // Settings dialog.
    void applySettings();
    void applyPlacement(int placement);
    void resetGeometry();
    void showTestPreview(const MarqueeConfig &config);

    // Notification router.
    void postMessage(const MarqueeMessage &message);
    void clearMessage(const QString &key);

    const MarqueeConfig &config() const { return m_config; }
    bool isBoardVisible() const;
    bool shouldShowBoard() const;
    bool hostIsMarqueeActive() const;
    bool isTemporarilyHidden() const { return m_temporarilyHidden; }
    bool isTestPreviewActive() const { return m_testPreviewActive; }
    MarqueeMessageManager *messageManager() const { return m_manager; }
    MarqueeStatusWindow *boardWindow() const { return m_window; }
    QStringList rememberedLanPeerNames() const { return m_lanPeerNames; }
    bool hasProgressGate(const QString &key) const { return m_progressGates.contains(key); }

    static bool isSmokeTest();

    // Test seams: the clock of the progress gate (monotonic milliseconds),
    // and the end of the test preview without waiting ten seconds.
    void setGateClockForTesting(std::function<qint64()> clock) { m_gateClock = std::move(clock); }
    void endTestPreviewForTesting() { endTestPreview(); }
    void persistGeometryNowForTesting();
    bool isGeometrySavePending() const;
    int geometrySaves() const { return m_geometrySaves; }

signals:
    void openCollectionRequested();
    void progressRevealRequested();
    // The settings in force changed (applied, reset, previewed).
    void configChanged(const MarqueeConfig &config);
    // The attached main window's state was taken in (after each report).
    void mainWindowStateSynced();

private:
    MarqueeController();

    void ensureWindow();
    void syncVisibility();
    void pushCurrentToWindow();
    void scheduleActivityRefresh();
    void endTestPreview();
    void onGeometryCommitted(const MarqueeConfig &config);
    void persistGeometry(const MarqueeConfig &given);
    void hideBoardTemporarily();

    // Progress sources and service lines.
    void connectSources();
    bool acceptProgressUpdate(const QString &key, const QString &structural, const QString &volatileSignature);
    void upsertProgress(const MarqueeMessage &message, const QString &structural, const QString &volatileSignature);
    void postProgress(const QString &key, const MarqueeProgressSnapshot &snapshot, const QString &phaseText = {});
    void hideLegacyToasts();
    void refreshIdle();
    void refreshActivityNow();
    void syncStickyKeysFromServices();
    void ensureStickyPlaceholder(const QString &key, const QString &text, int priority);
    void syncLanConnectionState();
    void clearProgressKey(const QString &key);
    void postCompletion(const QString &key, const MarqueeMessage &notice);
    qint64 gateNowMs() const;

    QPointer<QMainWindow> m_mainWindow;
    MarqueeMessageManager *m_manager = nullptr;
    QPointer<MarqueeStatusWindow> m_window;
    MarqueeConfig m_config;
    QTimer *m_activityRefreshTimer = nullptr;
    QTimer *m_testPreviewTimer = nullptr;
    QTimer *m_geometrySaveTimer = nullptr;
    QTimer *m_pushTimer = nullptr; // at most ten board rebuilds a second
    qint64 m_lastPushMs = 0;
    QHash<QString, ProgressUpdateGate> m_progressGates;
    QStringList m_lanPeerNames;
    bool m_temporarilyHidden = false;
    bool m_lanPeersKnown = false;
    bool m_testPreviewActive = false;
    QPointer<WatchService> m_watchService;
    std::function<qint64()> m_gateClock;
    int m_geometrySaves = 0;
};
