#include "mainwindow/MainWindowUiStateManager.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/FrameFit.h"
#include "panels/FilePanelManager.h"
#include "panels/ToolPanelWidget.h"
#include "settings/SettingsAccessors.h"

#include <QAction>
#include <QDataStream>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMargins>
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

// What QWidget::saveGeometry recorded of a normal window: its frame and
// the window inside it. Qt's own restore pulls an off-screen window to the
// nearest screen edge, and sets aside a geometry saved on a screen much
// wider or narrower than this one, so the saved place is read from the bytes
// themselves.
struct UiStateSavedGeometry
{
    // False when the bytes are no geometry this program can use: not Qt's,
    // cut short, or damaged.
    bool usable = false;
    QRect frame;
    QRect normal;
    bool maximised = false;
    bool fullScreen = false;
    // The frame's width on each side, when the bytes say.
    QMargins frameMargins;
};

// No arrangement of screens reaches this far from the origin. A saved corner
// beyond it comes from a damaged or hand-edited settings file; bounded so,
// every width and sum of coordinates fits an int.
constexpr qint32 kUiStateFarthestCoordinate = 1 << 20;

// A rectangle as QDataStream writes it (four corners' coordinates), read
// without QRect's arithmetic, which overflows on corners 2^31 apart.
bool uiStateReadRect(QDataStream &stream, QRect *rect)
{
    qint32 left = 0;
    qint32 top = 0;
    qint32 right = 0;
    qint32 bottom = 0;
    stream >> left >> top >> right >> bottom;
    if (stream.status() != QDataStream::Ok)
        return false;
    for (const qint32 coordinate : {left, top, right, bottom}) {
        if (coordinate < -kUiStateFarthestCoordinate || coordinate > kUiStateFarthestCoordinate)
            return false;
    }
    *rect = QRect(QPoint(left, top), QPoint(right, bottom));
    return true;
}

UiStateSavedGeometry uiStateSavedGeometry(const QByteArray &geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    UiStateSavedGeometry saved;
    qint32 screenNumber = 0;
    quint8 maximised = 0;
    quint8 fullScreen = 0;
    stream >> magic >> major >> minor;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || !uiStateReadRect(stream, &saved.frame)
        || !uiStateReadRect(stream, &saved.normal))
        return {};
    stream >> screenNumber >> maximised >> fullScreen;
    if (stream.status() != QDataStream::Ok)
        return {};
    // Newer formats add the screen's width and the window's own geometry,
    // which Qt's restore reads as well.
    if (major > 1) {
        qint32 screenWidth = 0;
        stream >> screenWidth;
        QRect client;
        if (major > 2 && !uiStateReadRect(stream, &client))
            return {};
    }
    saved.usable = true;
    saved.maximised = maximised != 0;
    saved.fullScreen = fullScreen != 0;
    if (!saved.maximised && !saved.fullScreen)
        saved.frameMargins = FrameFit::marginsAround(saved.normal, saved.frame);
    return saved;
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
    AppSettingsStore::setValue(kUiSidebarVisibleKey,
                               refs.sidebarToggleAction ? refs.sidebarToggleAction->isChecked() : true);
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
    const UiStateSavedGeometry saved = uiStateSavedGeometry(geometry);
    // Damaged bytes open the window as a profile with no saved place does:
    // Qt's restore would give the window their rectangle as it is.
    if (!saved.usable) {
        QSize size = DialogSizeHelper::loadSavedSize(QByteArrayLiteral("MainWindow"));
        if (size.width() < 0 || size.height() < 0)
            size = SettingsAccessors::loadStartupWindowSize(kUiStateDefaultWindowSize);
        window->resize(DialogSizeHelper::clampSize(size, window, 0.9));
        uiStateCentreIn(window, DialogSizeHelper::availableGeometryFor(window));
        return;
    }

    window->restoreGeometry(geometry);
    // The window starts from the place it was saved at, fitted in below:
    // Qt's restore moves a window partly off the screen by a rule of its
    // own, and sets the geometry aside when the screen it was saved on was
    // much wider or narrower than this one (it guards against a change of
    // scale), as after a laptop leaves its monitor. The start-up shows the
    // window normal: one saved maximised opens at its normal place, whatever
    // Qt's restore made of it.
    const Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;
    if (window->windowState() & filling)
        window->setWindowState(window->windowState() & ~filling);
    if (saved.normal.isValid())
        window->setGeometry(saved.normal);
    // The frame as it was around the window (the window manager puts it on
    // only once the window is shown); the window's place is its frame's.
    const QMargins margins = saved.frameMargins;
    QRect frame = window->geometry().marginsAdded(margins);
    const auto screens = QGuiApplication::screens();
    const bool offEveryScreen = !screens.isEmpty()
                                && (!uiStateIntersectsAnyScreen(frame)
                                    || (saved.frame.isValid() && !uiStateIntersectsAnyScreen(saved.frame)));
    const QRect avail = offEveryScreen ? screens.first()->availableGeometry()
                                       : DialogSizeHelper::availableGeometryAround(frame, window);

    // Within 95 % of the screen, at least the window's minimum; a window
    // from a screen that is gone in the middle of the first one. Then the
    // frame is moved inside the screen, and made smaller only where it
    // cannot fit: a saved geometry that fits opens exactly as saved.
    const int maxWidth = std::max(1, static_cast<int>(0.95 * avail.width()));
    const int maxHeight = std::max(1, static_cast<int>(0.95 * avail.height()));
    QSize size = window->size().boundedTo(QSize(maxWidth, maxHeight));
    const QSize minimum = window->minimumSize();
    if (minimum.width() > 0 && minimum.height() > 0)
        size = size.expandedTo(minimum);
    frame.setSize(size.grownBy(margins));
    if (offEveryScreen)
        frame.moveCenter(avail.center());
    const QRect client = frame.marginsRemoved(margins);
    if (client != window->geometry())
        window->setGeometry(client);
    DialogSizeHelper::fitFrameInside(window, avail, margins);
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
    } else if (refs.toolPanelDock && refs.toolPanelDock->isFloating()) {
        QDockWidget *dock = refs.toolPanelDock;
        const QRect frame = dock->frameGeometry();
        // A dock left floating on a larger screen opens inside this one.
        if (!uiStateIntersectsAnyScreen(frame))
            dockBack(window, dock);
        else
            DialogSizeHelper::fitFrameInside(dock, DialogSizeHelper::availableGeometryAround(frame, dock),
                                             FrameFit::marginsAround(dock->geometry(), frame));
    }

    values.sidebarWidth = boundedSidebarWidth(AppSettingsStore::value(kUiSidebarWidthKey, 240).toInt(), window->width());

    const bool visible = AppSettingsStore::value(kUiSidebarVisibleKey, true).toBool();
    if (refs.sidebarToggleAction)
        refs.sidebarToggleAction->setChecked(visible);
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
