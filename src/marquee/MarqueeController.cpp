#include "marquee/MarqueeController.h"

#include "marquee/MarqueeSettings.h"

#include <QCoreApplication>
#include <QtDebug>

#include <algorithm>

MarqueeController *MarqueeController::instance()
{
    static MarqueeController *controller = new MarqueeController();
    return controller;
}

MarqueeController::MarqueeController()
    : m_config(MarqueeSettings::load())
{
}

void MarqueeController::applySettings()
{
    m_config = MarqueeSettings::load();
    emit configChanged(m_config);
}

void MarqueeController::resetGeometry()
{
    m_config.widthPreset = 1;
    m_config.customWidth = 800;
    m_config.heightMode = 0;
    MarqueeSettings::clearGeometry(&m_config);
    MarqueeSettings::save(m_config);
    qInfo().noquote() << QStringLiteral("[Marquee] geometry reset width=%1 height=%2")
                             .arg(m_config.width)
                             .arg(m_config.height);
    emit configChanged(m_config);
}

void MarqueeController::applyPlacement(int placement)
{
    const int clamped = std::clamp(placement, 0, 14);
    qInfo().noquote() << QStringLiteral("[Marquee] placement requested placement=%1 (no board window)").arg(clamped);
    emit placementRequested(clamped);
}

void MarqueeController::showTestPreview(const MarqueeConfig &config)
{
    if (isSmokeTest())
        return;
    qInfo().noquote() << QStringLiteral("[Marquee] test display requested key=marquee.test (no board window)");
    emit testPreviewRequested(config);
}

bool MarqueeController::isSmokeTest()
{
    return QCoreApplication::arguments().contains(QStringLiteral("--smoke-test"));
}

void MarqueeController::attachMainWindow(QWidget *window)
{
    m_mainWindow = window;
}

void MarqueeController::detachMainWindow(QWidget *window)
{
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
}

void MarqueeController::onMainWindowStateChanged()
{
    emit mainWindowStateSynced();
}
