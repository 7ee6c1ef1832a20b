#include "marquee/MarqueeController.h"

#include "app/AppSettingsStore.h"
#include "lan/protocol/LanSettings.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeSettings.h"
#include "marquee/MarqueeStatusWindow.h"
#include "marquee/MarqueeTextBuilder.h"
#include "orchestration/TransferExecutionManager.h"

#include <QCoreApplication>
#include <QTimer>

MarqueeController *MarqueeController::instance()
{
    static MarqueeController *controller = [] {
        auto *c = new MarqueeController();
        c->setParent(QCoreApplication::instance());
        return c;
    }();
    return controller;
}

MarqueeController::MarqueeController()
    : m_config(MarqueeSettings::load())
{
    m_manager = new MarqueeMessageManager(this);
    connect(m_manager, &MarqueeMessageManager::currentChanged, this, &MarqueeController::pushCurrentToWindow);
    m_activityRefreshTimer = new QTimer(this);
    m_activityRefreshTimer->setSingleShot(true);
    m_activityRefreshTimer->setInterval(200);
    connect(m_activityRefreshTimer, &QTimer::timeout, this, &MarqueeController::refreshActivityNow);
    m_testPreviewTimer = new QTimer(this);
    m_testPreviewTimer->setSingleShot(true);
    m_testPreviewTimer->setInterval(TestPreviewMs);
    connect(m_testPreviewTimer, &QTimer::timeout, this, &MarqueeController::endTestPreview);
    m_geometrySaveTimer = new QTimer(this);
    m_geometrySaveTimer->setSingleShot(true);
    m_geometrySaveTimer->setInterval(500);
    connect(m_geometrySaveTimer, &QTimer::timeout, this, [this] {
        if (m_window)
            persistGeometry(m_window->config());
    });
    m_pushTimer = new QTimer(this);
    m_pushTimer->setSingleShot(true);
    connect(m_pushTimer, &QTimer::timeout, this, &MarqueeController::pushCurrentToWindow);
    connectSources();
    refreshIdle();
}

bool MarqueeController::isSmokeTest()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--smoke-test"));
}

// ---- main window and visibility ----

void MarqueeController::attachMainWindow(QMainWindow *window)
{
    m_mainWindow = window;
    refreshIdle();
    syncVisibility();
}

void MarqueeController::detachMainWindow(QMainWindow *window)
{
    if (m_mainWindow == window || (!m_mainWindow && !window))
        m_mainWindow = nullptr;
    if (m_window)
        m_window->hideBoard();
}

bool MarqueeController::isBoardVisible() const
{
    return m_window && m_window->isVisible();
}

bool MarqueeController::shouldShowBoard() const
{
    if (isSmokeTest())
        return false;
    if (m_testPreviewActive)
        return true;
    if (!m_config.enabled || !m_mainWindow)
        return false;
    if (m_mainWindow->windowState().testFlag(Qt::WindowMinimized))
        return !m_temporarilyHidden;
    return false;
}

bool MarqueeController::hostIsMarqueeActive() const
{
    return m_config.enabled && m_mainWindow && m_mainWindow->windowState().testFlag(Qt::WindowMinimized);
}

void MarqueeController::syncVisibility()
{
    if (shouldShowBoard()) {
        ensureWindow();
        hideLegacyToasts();
        refreshIdle();
        if (m_manager)
            syncStickyKeysFromServices();
        pushCurrentToWindow();
        m_window->presentOnScreen(m_mainWindow, false);
        return;
    }
    if (m_window)
        m_window->hideBoard();
    m_activityRefreshTimer->stop();
}

void MarqueeController::onMainWindowStateChanged()
{
    if (!hostIsMarqueeActive())
        m_temporarilyHidden = false;
    syncVisibility();
    emit mainWindowStateSynced();
    // Once more after the window system has settled the new state.
    QTimer::singleShot(0, this, [this] { syncVisibility(); });
}

void MarqueeController::pushCurrentToWindow()
{
    if (!m_window || !m_manager)
        return;
    if (!m_window->isVisible() && !shouldShowBoard())
        return;
    // A flood of distinct progress reports (a thousand small files a second)
    // would re-render the board for every one: pushes to a shown board are
    // coalesced to ten a second, the newest message always arriving.
    const qint64 now = marqueeMonotonicMs();
    if (m_window->isVisible() && now - m_lastPushMs < 100) {
        if (!m_pushTimer->isActive())
            m_pushTimer->start(int(100 - (now - m_lastPushMs)));
        return;
    }
    m_pushTimer->stop();
    m_lastPushMs = now;
    m_window->setMessage(m_manager->current());
}

void MarqueeController::scheduleActivityRefresh()
{
    if (shouldShowBoard() && !m_activityRefreshTimer->isActive())
        m_activityRefreshTimer->start();
}

void MarqueeController::ensureWindow()
{
    if (m_window)
        return;
    m_window = new MarqueeStatusWindow(nullptr);
    m_window->setConfig(m_config);
    connect(m_window, &MarqueeStatusWindow::restoreRequested, this,
            [] { TransferExecutionManager::requestShowMainWindow(); });
    connect(m_window, &MarqueeStatusWindow::dismissRequested, this, &MarqueeController::hideBoardTemporarily);
    connect(m_window, &MarqueeStatusWindow::resetGeometryRequested, this, &MarqueeController::resetGeometry);
    connect(m_window, &MarqueeStatusWindow::openCollectionRequested, this, [this] {
        TransferExecutionManager::requestShowMainWindow();
        emit openCollectionRequested();
    });
    connect(m_window, &MarqueeStatusWindow::progressRevealRequested, this,
            &MarqueeController::progressRevealRequested);
    connect(m_window, &MarqueeStatusWindow::geometryCommitted, this, &MarqueeController::onGeometryCommitted);
}

void MarqueeController::hideBoardTemporarily()
{
    m_temporarilyHidden = true;
    m_testPreviewActive = false;
    m_testPreviewTimer->stop();
    m_manager->clearKey(QStringLiteral("marquee.test"));
    if (m_window)
        m_window->hideBoard();
}

// ---- messages ----

void MarqueeController::postMessage(const MarqueeMessage &message)
{
    if (!m_manager)
        return;
    m_manager->upsert(message, -1);
    if (shouldShowBoard())
        syncVisibility();
}

void MarqueeController::clearMessage(const QString &key)
{
    if (m_manager)
        m_manager->clearKey(key);
}

// ---- settings and geometry ----

void MarqueeController::applySettings()
{
    m_config = MarqueeSettings::load();
    if (m_window) {
        m_window->setConfig(m_config);
        m_window->relayoutFromSettings(m_mainWindow);
    }
    if (!LanSettings::isEnabled()) {
        m_manager->clearKey(QStringLiteral("lan.connection"));
        m_lanPeerNames.clear();
        m_lanPeersKnown = false;
    }
    refreshIdle();
    if (m_manager)
        syncStickyKeysFromServices();
    syncVisibility();
    emit configChanged(m_config);
}

void MarqueeController::onGeometryCommitted(const MarqueeConfig &config)
{
    m_config = config;
    if (m_config.saveGeometry)
        m_geometrySaveTimer->start();
}

bool MarqueeController::isGeometrySavePending() const
{
    return m_geometrySaveTimer->isActive();
}

void MarqueeController::persistGeometryNowForTesting()
{
    if (m_window)
        persistGeometry(m_window->config());
}

void MarqueeController::persistGeometry(const MarqueeConfig &given)
{
    if (!given.saveGeometry)
        return;
    m_config.hasSavedGeometry = given.hasSavedGeometry;
    m_config.posX = given.posX;
    m_config.posY = given.posY;
    m_config.width = given.width;
    m_config.height = given.height;
    m_config.screenName = given.screenName;
    m_config.widthPreset = given.widthPreset;
    m_config.customWidth = given.customWidth;
    m_config.heightMode = given.heightMode;
    ++m_geometrySaves;
    MarqueeSettings::saveGeometry(m_config);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeWidthPreset"), m_config.widthPreset);
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeCustomWidth"), std::clamp(m_config.customWidth, 300, 1600));
    AppSettingsStore::setValue(QStringLiteral("ui/marqueeHeightMode"), m_config.heightMode);
}

void MarqueeController::applyPlacement(int placement)
{
    ensureWindow();
    m_window->setConfig(m_config);
    const int p = (placement < 0 || placement > 14) ? int(BottomCenter) : placement;
    m_window->applyPlacement(MarqueePlacement(p), m_mainWindow);
    m_config = m_window->config();
    persistGeometry(m_config);
    MarqueeSettings::saveAppearance(m_config);
}

void MarqueeController::resetGeometry()
{
    m_config.heightMode = 0;
    m_config.widthPreset = 1;
    m_config.customWidth = 800;
    MarqueeSettings::clearGeometry(&m_config);
    MarqueeSettings::save(m_config);
    ensureWindow();
    m_window->setConfig(m_config);
    m_window->resetToDefaultGeometry(m_mainWindow);
    emit configChanged(m_config);
}

// ---- test preview ----

void MarqueeController::showTestPreview(const MarqueeConfig &config)
{
    if (isSmokeTest())
        return;
    MarqueeConfig preview = config;
    if (preview.lineCount < 1)
        preview = MarqueeSettings::load();
    const bool enabled = m_config.enabled;
    m_config = preview;
    m_config.enabled = enabled;
    m_config.lineCount = std::clamp(m_config.lineCount, 1, 3);
    m_config.borderThickness = std::clamp(m_config.borderThickness, 0, 10);
    m_config.cornerRadius = std::clamp(m_config.cornerRadius, 0, 40);
    m_config.fontScalePercent = std::clamp(m_config.fontScalePercent, m_config.textMode == 1 ? 50 : 90, 200);
    const auto opaque = [](QColor &c, const QColor &fallback) {
        if (!c.isValid())
            c = fallback;
        c.setAlpha(255);
    };
    opaque(m_config.textColor, QColor(200, 255, 80));
    opaque(m_config.backgroundColor, QColor(0, 0, 0));
    opaque(m_config.borderColor, QColor(80, 80, 80));
    m_testPreviewActive = true;
    ensureWindow();
    m_window->setConfig(m_config);
    m_window->presentOnScreen(m_mainWindow, false);
    m_window->relayoutFromSettings(m_mainWindow);
    MarqueeMessage sample;
    sample.key = QStringLiteral("marquee.test");
    marqueeApplyHighlightSample(&sample, m_config.lineCount);
    sample.type = MarqueeMessageType::Progress;
    sample.priority = 40;
    sample.durationMs = 7000;
    sample.sticky = true;
    sample.scrollIdentity = QStringLiteral("marquee.test");
    m_manager->upsert(sample, -1);
    pushCurrentToWindow();
    m_testPreviewTimer->start();
    emit configChanged(m_config);
}

void MarqueeController::endTestPreview()
{
    m_testPreviewTimer->stop();
    m_testPreviewActive = false;
    m_manager->clearKey(QStringLiteral("marquee.test"));
    m_config = MarqueeSettings::load();
    if (m_window)
        m_window->setConfig(m_config);
    syncVisibility();
    emit configChanged(m_config);
}
