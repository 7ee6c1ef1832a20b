#include "mainwindow/MainWindowUiStateManager.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "settings/SettingsAccessors.h"

#include <QAction>
#include <QDataStream>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

namespace {
const QSize kUiStateDefaultWindowSize(1400, 860);

const QString kUiLayoutVersionKey = QStringLiteral("ui/layoutVersion");
const QString kUiGeometryKey = QStringLiteral("ui/mainWindowGeometry");
const QString kUiWindowStateKey = QStringLiteral("ui/mainWindowState");
const QString kUiSidebarVisibleKey = QStringLiteral("ui/sidebarVisible");
const QString kUiSidebarWidthKey = QStringLiteral("ui/sidebarWidth");
const QString kUiMainSplitterKey = QStringLiteral("ui/mainSplitterState");
const QString kUiPanelLayoutModeKey = QStringLiteral("ui/panelLayoutMode");
const QString kUiLogExpandedKey = QStringLiteral("ui/logExpanded");
const QString kUiLogHeightKey = QStringLiteral("ui/logHeight");
const QString kUiToolPanelTabKey = QStringLiteral("ui/toolPanelTab");
const QString kUiPanelLayoutPrefix = QStringLiteral("ui/panelLayout/");

QStringList uiStateOlderSplitterKeys()
{
    return {QStringLiteral("ui/panelSplitter/count_1"), QStringLiteral("ui/panelSplitter/count_2"),
            QStringLiteral("ui/panelSplitter/count_3")};
}

bool uiStateIntersectsAnyScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&rect](const QScreen *screen) { return screen->availableGeometry().intersects(rect); });
}

// The frame rectangle recorded by QWidget::saveGeometry. Qt's own restore
// pulls an off-screen window to the nearest screen edge, so whether the
// saved place lies off every screen must be read from the bytes themselves.
QRect uiStateSavedFrameGeometry(const QByteArray &geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB)
        return QRect();
    return frame;
}

void uiStateCentreIn(QWidget *window, const QRect &area)
{
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}
} // namespace

int MainWindowUiStateManager::boundedSidebarWidth(int stored, int windowWidth)
{
    const int upper = std::max(kMinimumSidebarWidth, static_cast<int>(0.4 * windowWidth));
    return std::max(kMinimumSidebarWidth, std::min(stored, upper));
}

void MainWindowUiStateManager::save(const MainWindowUiStateRefs &refs, const MainWindowUiStateValues &values)
{
    if (!refs.window)
        return;
    AppSettingsStore::setValue(kUiLayoutVersionKey, kLayoutVersion);
    AppSettingsStore::setValue(kUiGeometryKey, refs.window->saveGeometry());
    AppSettingsStore::setValue(kUiWindowStateKey, refs.window->saveState(0));
    AppSettingsStore::setValue(kUiSidebarVisibleKey, refs.sidebarAction ? refs.sidebarAction->isChecked() : true);
    AppSettingsStore::setValue(kUiSidebarWidthKey, values.sidebarWidth);
    if (refs.sidebarSplitter)
        AppSettingsStore::setValue(kUiMainSplitterKey, refs.sidebarSplitter->saveState());
    AppSettingsStore::setValue(kUiPanelLayoutModeKey, static_cast<int>(values.panelLayoutMode));
    if (refs.panelManager)
        refs.panelManager->saveLayoutStates();
    // The page in front, as a tab index; kept as it was while no page exists.
    if (refs.toolPanel && refs.toolPanel->currentIndex() >= 0)
        AppSettingsStore::setValue(kUiToolPanelTabKey, refs.toolPanel->currentIndex());
    AppSettingsStore::setValue(kUiLogExpandedKey, values.logExpanded);
    AppSettingsStore::setValue(kUiLogHeightKey, values.logHeight);
    AppSettingsStore::save();
}

void MainWindowUiStateManager::restoreGeometry(QMainWindow *window)
{
    const QByteArray geometry = AppSettingsStore::value(kUiGeometryKey).toByteArray();
    if (geometry.isEmpty()) {
        QSize size = DialogSizeHelper::loadSavedSize(QByteArrayLiteral("MainWindow"));
        if (size.width() < 0 || size.height() < 0)
            size = SettingsAccessors::loadStartupWindowSize(kUiStateDefaultWindowSize);
        window->resize(DialogSizeHelper::clampSize(size, window, 0.9));
        uiStateCentreIn(window, DialogSizeHelper::availableGeometryFor(window));
        return;
    }

    const QRect savedFrame = uiStateSavedFrameGeometry(geometry);
    window->restoreGeometry(geometry);
    const auto screens = QGuiApplication::screens();
    const bool offEveryScreen = !uiStateIntersectsAnyScreen(window->frameGeometry())
                                || (savedFrame.isValid() && !uiStateIntersectsAnyScreen(savedFrame));
    if (!screens.isEmpty() && offEveryScreen)
        uiStateCentreIn(window, screens.first()->availableGeometry());

    const QRect avail = DialogSizeHelper::availableGeometryFor(window);
    const int maxWidth = std::max(1, static_cast<int>(0.95 * avail.width()));
    const int maxHeight = std::max(1, static_cast<int>(0.95 * avail.height()));
    if (window->width() > maxWidth || window->height() > maxHeight)
        window->resize(std::min(window->width(), maxWidth), std::min(window->height(), maxHeight));
    const QSize minimum = window->minimumSize();
    if (minimum.width() > 0 && minimum.height() > 0)
        window->resize(std::max(window->width(), minimum.width()), std::max(window->height(), minimum.height()));
    const QRect frame(window->pos(), window->size());
    if (!avail.contains(frame.topLeft()) || !avail.intersects(frame))
        uiStateCentreIn(window, avail);
}

void MainWindowUiStateManager::dockBack(QMainWindow *window, QDockWidget *dock)
{
    if (!dock)
        return;
    dock->setFloating(false);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
}

MainWindowUiStateValues MainWindowUiStateManager::restore(const MainWindowUiStateRefs &refs)
{
    MainWindowUiStateValues values;
    QMainWindow *window = refs.window;
    if (!window)
        return values;

    const int version = AppSettingsStore::value(kUiLayoutVersionKey, 0).toInt();
    if (version == 1) {
        // Version 1 kept splitter states that no longer fit the panel tree.
        AppSettingsStore::remove(kUiMainSplitterKey);
        for (const QString &key : uiStateOlderSplitterKeys())
            AppSettingsStore::remove(key);
        AppSettingsStore::removeWithPrefix(kUiPanelLayoutPrefix);
    }
    if (version != kLayoutVersion) {
        AppSettingsStore::setValue(kUiLayoutVersionKey, kLayoutVersion);
        AppSettingsStore::save();
    }

    restoreGeometry(window);

    const QByteArray state = AppSettingsStore::value(kUiWindowStateKey).toByteArray();
    if (state.isEmpty() || !window->restoreState(state, 0) || version <= 2) {
        dockBack(window, refs.toolPanelDock);
    } else if (refs.toolPanelDock && refs.toolPanelDock->isFloating()
               && !uiStateIntersectsAnyScreen(refs.toolPanelDock->frameGeometry())) {
        dockBack(window, refs.toolPanelDock);
    }

    values.sidebarWidth = boundedSidebarWidth(AppSettingsStore::value(kUiSidebarWidthKey, 240).toInt(), window->width());

    const bool visible = AppSettingsStore::value(kUiSidebarVisibleKey, true).toBool();
    if (refs.sidebarAction)
        refs.sidebarAction->setChecked(visible);
    if (refs.sidebar)
        refs.sidebar->setVisible(visible);

    if (refs.sidebarSplitter) {
        const QByteArray splitterState = AppSettingsStore::value(kUiMainSplitterKey).toByteArray();
        if (!splitterState.isEmpty()) {
            refs.sidebarSplitter->restoreState(splitterState);
        } else if (refs.sidebarSplitter->sizes().size() >= 2) {
            const int first = visible ? values.sidebarWidth : 0;
            QList<int> sizes = refs.sidebarSplitter->sizes();
            sizes[0] = first;
            sizes[1] = std::max(100, refs.sidebarSplitter->width() - first);
            refs.sidebarSplitter->setSizes(sizes);
        }
    }

    restoreToolPanelTab(refs.toolPanel);
    values.panelLayoutMode = SettingsAccessors::loadPanelLayoutMode();
    values.logExpanded = AppSettingsStore::value(kUiLogExpandedKey, false).toBool();
    values.logHeight = AppSettingsStore::value(kUiLogHeightKey, 140).toInt();
    return values;
}

void MainWindowUiStateManager::restoreToolPanelTab(ToolPanelWidget *toolPanel)
{
    if (toolPanel && AppSettingsStore::contains(kUiToolPanelTabKey))
        toolPanel->setCurrentIndex(AppSettingsStore::value(kUiToolPanelTabKey).toInt());
}

void MainWindowUiStateManager::clearSavedLayout()
{
    for (const QString &key : {kUiLayoutVersionKey, kUiGeometryKey, kUiWindowStateKey, kUiSidebarVisibleKey, kUiSidebarWidthKey,
                               kUiMainSplitterKey, kUiPanelLayoutModeKey, kUiLogExpandedKey, kUiLogHeightKey,
                               kUiToolPanelTabKey})
        AppSettingsStore::remove(key);
    for (const QString &key : uiStateOlderSplitterKeys())
        AppSettingsStore::remove(key);
    AppSettingsStore::removeWithPrefix(kUiPanelLayoutPrefix);
    AppSettingsStore::save();
}
