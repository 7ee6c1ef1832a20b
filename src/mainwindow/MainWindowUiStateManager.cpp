#include "mainwindow/MainWindowUiStateManager.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "panels/FilePanelManager.h"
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
const QSize kDefaultMainWindowSize(1400, 860);

const QString kLayoutVersionKey = QStringLiteral("ui/layoutVersion");
const QString kGeometryKey = QStringLiteral("ui/mainWindowGeometry");
const QString kStateKey = QStringLiteral("ui/mainWindowState");
const QString kSidebarVisibleKey = QStringLiteral("ui/sidebarVisible");
const QString kSidebarWidthKey = QStringLiteral("ui/sidebarWidth");
const QString kMainSplitterKey = QStringLiteral("ui/mainSplitterState");
const QString kPanelLayoutModeKey = QStringLiteral("ui/panelLayoutMode");
const QString kLogExpandedKey = QStringLiteral("ui/logExpanded");
const QString kLogHeightKey = QStringLiteral("ui/logHeight");
const QString kToolPanelTabKey = QStringLiteral("ui/toolPanelTab");
const QString kPanelLayoutPrefix = QStringLiteral("ui/panelLayout/");

QStringList olderSplitterKeys()
{
    return {QStringLiteral("ui/panelSplitter/count_1"), QStringLiteral("ui/panelSplitter/count_2"),
            QStringLiteral("ui/panelSplitter/count_3")};
}

bool intersectsAnyScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [&rect](const QScreen *screen) { return screen->availableGeometry().intersects(rect); });
}

// The frame rectangle recorded by QWidget::saveGeometry. Qt's own restore
// pulls an off-screen window to the nearest screen edge, so whether the
// saved place lies off every screen must be read from the bytes themselves.
QRect savedFrameGeometry(const QByteArray &geometry)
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

void centreIn(QWidget *window, const QRect &area)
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
    AppSettingsStore::setValue(kLayoutVersionKey, kLayoutVersion);
    AppSettingsStore::setValue(kGeometryKey, refs.window->saveGeometry());
    AppSettingsStore::setValue(kStateKey, refs.window->saveState(0));
    AppSettingsStore::setValue(kSidebarVisibleKey, refs.sidebarAction ? refs.sidebarAction->isChecked() : true);
    AppSettingsStore::setValue(kSidebarWidthKey, values.sidebarWidth);
    if (refs.sidebarSplitter)
        AppSettingsStore::setValue(kMainSplitterKey, refs.sidebarSplitter->saveState());
    AppSettingsStore::setValue(kPanelLayoutModeKey, static_cast<int>(values.panelLayoutMode));
    if (refs.panelManager)
        refs.panelManager->saveLayoutStates();
    AppSettingsStore::setValue(kLogExpandedKey, values.logExpanded);
    AppSettingsStore::setValue(kLogHeightKey, values.logHeight);
    AppSettingsStore::save();
}

void MainWindowUiStateManager::restoreGeometry(QMainWindow *window)
{
    const QByteArray geometry = AppSettingsStore::value(kGeometryKey).toByteArray();
    if (geometry.isEmpty()) {
        QSize size = DialogSizeHelper::loadSavedSize(QByteArrayLiteral("MainWindow"));
        if (size.width() < 0 || size.height() < 0)
            size = SettingsAccessors::loadStartupWindowSize(kDefaultMainWindowSize);
        window->resize(DialogSizeHelper::clampSize(size, window, 0.9));
        centreIn(window, DialogSizeHelper::availableGeometryFor(window));
        return;
    }

    const QRect savedFrame = savedFrameGeometry(geometry);
    window->restoreGeometry(geometry);
    const auto screens = QGuiApplication::screens();
    const bool offEveryScreen = !intersectsAnyScreen(window->frameGeometry())
                                || (savedFrame.isValid() && !intersectsAnyScreen(savedFrame));
    if (!screens.isEmpty() && offEveryScreen)
        centreIn(window, screens.first()->availableGeometry());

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
        centreIn(window, avail);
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

    const int version = AppSettingsStore::value(kLayoutVersionKey, 0).toInt();
    if (version == 1) {
        // Version 1 kept splitter states that no longer fit the panel tree.
        AppSettingsStore::remove(kMainSplitterKey);
        for (const QString &key : olderSplitterKeys())
            AppSettingsStore::remove(key);
        AppSettingsStore::removeWithPrefix(kPanelLayoutPrefix);
    }
    if (version != kLayoutVersion) {
        AppSettingsStore::setValue(kLayoutVersionKey, kLayoutVersion);
        AppSettingsStore::save();
    }

    restoreGeometry(window);

    const QByteArray state = AppSettingsStore::value(kStateKey).toByteArray();
    if (state.isEmpty() || !window->restoreState(state, 0) || version <= 2) {
        dockBack(window, refs.toolPanelDock);
    } else if (refs.toolPanelDock && refs.toolPanelDock->isFloating()
               && !intersectsAnyScreen(refs.toolPanelDock->frameGeometry())) {
        dockBack(window, refs.toolPanelDock);
    }

    values.sidebarWidth = boundedSidebarWidth(AppSettingsStore::value(kSidebarWidthKey, 240).toInt(), window->width());

    const bool visible = AppSettingsStore::value(kSidebarVisibleKey, true).toBool();
    if (refs.sidebarAction)
        refs.sidebarAction->setChecked(visible);
    if (refs.sidebar)
        refs.sidebar->setVisible(visible);

    if (refs.sidebarSplitter) {
        const QByteArray splitterState = AppSettingsStore::value(kMainSplitterKey).toByteArray();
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

    values.panelLayoutMode = SettingsAccessors::loadPanelLayoutMode();
    values.logExpanded = AppSettingsStore::value(kLogExpandedKey, false).toBool();
    values.logHeight = AppSettingsStore::value(kLogHeightKey, 140).toInt();
    return values;
}

void MainWindowUiStateManager::clearSavedLayout()
{
    for (const QString &key : {kLayoutVersionKey, kGeometryKey, kStateKey, kSidebarVisibleKey, kSidebarWidthKey,
                               kMainSplitterKey, kPanelLayoutModeKey, kLogExpandedKey, kLogHeightKey,
                               kToolPanelTabKey})
        AppSettingsStore::remove(key);
    for (const QString &key : olderSplitterKeys())
        AppSettingsStore::remove(key);
    AppSettingsStore::removeWithPrefix(kPanelLayoutPrefix);
    AppSettingsStore::save();
}
