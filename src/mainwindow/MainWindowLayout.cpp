// Central layout and panel area: the top strip, the sidebar and centre
// splitters, the trackers of the sizes the user drags, the panel arrangement
// and the relays from the panel manager.
#include "mainwindow/MainWindow.h"

#include "app/IconSizeSettings.h"
#include "app/TextInputUtils.h"
#include "mainwindow/MainWindowLayoutRules.h"
#include "panels/DriveSidebar.h"
#include "panels/FilePanelManager.h"
#include "settings/SettingsAccessors.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kRelayoutDebounceMs = 150;
const char kPcViewToken[] = "::pelmora:pc";

// The size a layout gives a widget at the least: its own minimum where one
// is set, else what its contents need.
QSize leastLaidOutSize(const QWidget *widget)
{
    const QSize hint = widget->minimumSizeHint();
    return {widget->minimumWidth() > 0 ? widget->minimumWidth() : qMax(hint.width(), 0),
            widget->minimumHeight() > 0 ? widget->minimumHeight() : qMax(hint.height(), 0)};
}
} // namespace

void MainWindow::setupCentralLayout()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    setCentralWidget(central);

    m_topToolbar = new QWidget(central);
    m_topToolbar->setObjectName(QStringLiteral("TopToolbar"));
    m_topToolbar->setMinimumHeight(IconSizeSettings::instance()->current().mainToolbarButton + 8);
    m_topToolbar->setMaximumHeight(16777215);
    layout->addWidget(m_topToolbar, 0);

    m_sidebarSplitter = new QSplitter(Qt::Horizontal, central);
    m_sidebarSplitter->setObjectName(QStringLiteral("SidebarSplitter"));
    m_sidebarSplitter->setChildrenCollapsible(false);
    layout->addWidget(m_sidebarSplitter, 1);

    m_sidebar = new DriveSidebar(m_sidebarSplitter);
    m_sidebar->setMinimumWidth(160);
    m_sidebarSplitter->addWidget(m_sidebar);

    m_centerSplitter = new QSplitter(Qt::Vertical, m_sidebarSplitter);
    m_centerSplitter->setObjectName(QStringLiteral("CenterSplitter"));
    m_centerSplitter->setChildrenCollapsible(false);
    m_sidebarSplitter->addWidget(m_centerSplitter);
    m_sidebarSplitter->setStretchFactor(0, 0);
    m_sidebarSplitter->setStretchFactor(1, 1);
    m_sidebarSplitter->setSizes({260, 800});

    if (m_panelManager && m_panelManager->widget()) {
        // The panel area keeps room for a panel's address bar and navigation
        // buttons as a layout constraint: docks and the sidebar give way to
        // it in every layout pass, however late a dock is first placed. A
        // spacer adds to the panels' own minimum instead of overriding it.
        auto *panelRoom = new QWidget(m_centerSplitter);
        panelRoom->setObjectName(QStringLiteral("PanelRoom"));
        auto *roomLayout = new QVBoxLayout(panelRoom);
        roomLayout->setContentsMargins(0, 0, 0, 0);
        roomLayout->setSpacing(0);
        roomLayout->addWidget(m_panelManager->widget(), 1);
        roomLayout->addSpacerItem(new QSpacerItem(MainWindowLayoutRules::PanelAreaRoomWidth, 0, QSizePolicy::Minimum,
                                                  QSizePolicy::Fixed));
        m_centerSplitter->addWidget(panelRoom);
    }
    setupLogPanel(m_centerSplitter);
    m_centerSplitter->addWidget(m_logContainer);
    // A taller or shorter window gives or takes room from the panels; the
    // log keeps the height the user gave it.
    if (m_centerSplitter->count() >= 2) {
        m_centerSplitter->setStretchFactor(0, 1);
        m_centerSplitter->setStretchFactor(1, 0);
    }

    connect(m_centerSplitter, &QSplitter::splitterMoved, this, &MainWindow::onCenterSplitterMoved);
    connect(m_sidebar, &DriveSidebar::driveSelected, this, &MainWindow::onLocationSelected);
    connect(m_sidebar, &DriveSidebar::lanDeviceSelected, this, &MainWindow::onLanDeviceSelected);
    connect(m_sidebarSplitter, &QSplitter::splitterMoved, this, &MainWindow::onSidebarSplitterMoved);
}

void MainWindow::onCenterSplitterMoved(int, int index)
{
    if (index != 1 || !m_logContainer || !m_logContainer->isVisible())
        return;
    const auto height = MainWindowLayoutRules::trackedLogHeight(m_centerSplitter->sizes(), m_centerSplitter->height());
    if (!height)
        return;
    m_logHeight = *height;
    scheduleSaveUiState();
}

void MainWindow::onSidebarSplitterMoved(int, int index)
{
    if (index != 1 || !m_sidebar || !m_sidebar->isVisible())
        return;
    const auto width = MainWindowLayoutRules::trackedSidebarWidth(m_sidebarSplitter->sizes(), this->width());
    if (!width)
        return;
    m_sidebarWidth = *width;
    m_relayoutTimer->start(kRelayoutDebounceMs);
    scheduleSaveUiState();
}

void MainWindow::onSidebarToggled(bool visible)
{
    if (m_sidebar && visible)
        showGivingWay(m_sidebar);
    else if (m_sidebar)
        m_sidebar->hide();
    if (visible && m_sidebarSplitter && m_sidebarSplitter->sizes().size() >= 2) {
        m_sidebarSplitter->setSizes(
            MainWindowLayoutRules::sidebarSizesOnShow(m_sidebarWidth, width(), m_sidebarSplitter->width()));
    }
    rebuildPanelLayout();
}

void MainWindow::rebuildPanelLayout()
{
    // A session restore adds its panels in one go and lays them out once.
    if (!m_panelManager || m_restoringSession)
        return;
    QSize size;
    QWidget *area = m_panelManager->widget();
    // A panel area that has never been shown still has a widget's initial
    // size, not the one the window is about to give it.
    if (area && area->isVisible() && area->width() > 0 && area->height() > 0)
        size = area->size();
    else
        size = MainWindowLayoutRules::fallbackPanelAreaSize(this->size(), m_sidebarWidth, m_logHeight);
    m_panelManager->rebuildLayoutStructure(m_panelLayoutMode, size, panelAreaRoom());
    // The window may have grown to the minimum it had before the panels gave way.
    QTimer::singleShot(0, this, &MainWindow::keepWithinScreen);
    ++m_relayoutCount;
    styleLayoutModeButton();
}

QSize MainWindow::panelAreaRoom() const
{
    const QScreen *shownOn = screen();
    if (!shownOn)
        return {};
    // The window manager's frame, known once the window is mapped.
    const QSize frame = frameGeometry().size() - geometry().size();
    int width = qMax(frame.width(), 0);
    int height = qMax(frame.height(), 0);
    if (QWidget *menu = menuWidget(); menu && menu->isVisibleTo(this))
        height += menu->sizeHint().height();
    if (auto *status = findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly); status && status->isVisibleTo(this))
        height += leastLaidOutSize(status).height();
    if (QLayout *box = centralWidget() ? centralWidget()->layout() : nullptr) {
        const QMargins margins = box->contentsMargins();
        width += margins.left() + margins.right();
        height += margins.top() + margins.bottom();
        // The strips above the panels keep their least height.
        for (int i = 0; i < box->count(); ++i) {
            QWidget *strip = box->itemAt(i)->widget();
            if (strip && strip != m_sidebarSplitter && strip->isVisibleTo(this))
                height += box->itemAt(i)->minimumSize().height() + box->spacing();
        }
    }
    // Counted as shown: a widget about to be shown, whose room the panels
    // give before it appears.
    const auto shown = [this](const QWidget *widget) { return widget == m_roomShowing || widget->isVisibleTo(this); };
    if (m_sidebar && m_sidebarSplitter && shown(m_sidebar))
        width += leastLaidOutSize(m_sidebar).width() + m_sidebarSplitter->handleWidth();
    if (m_logContainer && m_centerSplitter && shown(m_logContainer))
        height += leastLaidOutSize(m_logContainer).height() + m_centerSplitter->handleWidth();
    if (m_toolPanelDock && shown(m_toolPanelDock) && !m_toolPanelDock->isFloating())
        width += leastLaidOutSize(m_toolPanelDock).width()
                 + style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
    const QSize available = shownOn->availableGeometry().size();
    return {qMax(available.width() - width, 1), qMax(available.height() - height, 1)};
}

void MainWindow::keepWithinScreen()
{
    if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
        || !screen() || !m_sizeOnScreen.isValid())
        return;
    // Only a window the program made larger than it last fitted is moved:
    // one the user left partly off the screen stays where it is.
    if (width() <= m_sizeOnScreen.width() && height() <= m_sizeOnScreen.height())
        return;
    // Still the maximised size: the window manager has yet to restore it.
    if (m_maximisedSize.isValid() && size() == m_maximisedSize)
        return;
    settleLayouts();
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize decoration = frame.size() - size();
    // Back to the size it last had on the screen, or its minimum if that is
    // larger now; never more than the screen unless the minimum is.
    const QSize fitted = m_sizeOnScreen.boundedTo(available.size() - decoration).expandedTo(minimumSize());
    // The fitted size is not remembered as the window's own: a minimum the
    // program holds it at for now gives way again once the panels need less.
    const bool resized = fitted != size();
    if (resized) {
        m_fittingToScreen = true;
        resize(fitted);
        m_fittingToScreen = false;
    }
    // A minimum still larger than the screen drops with the next layout pass
    // (panels that give way); the window is placed then, at its final size.
    const QSize placed = fitted + decoration;
    if (placed.width() > available.width() || placed.height() > available.height())
        return;
    const QPoint corner(qBound(available.left(), frame.left(), available.right() - placed.width() + 1),
                        qBound(available.top(), frame.top(), available.bottom() - placed.height() + 1));
    // Placed by the frame's corner, as the window manager reads another
    // program's request to move the window: Qt then has it read the
    // window's later requests so again at once, even when the user's drag
    // or another program's move overtakes this fit and the window manager
    // never carries it out.
    if ((resized || corner != frame.topLeft()) && windowHandle())
        windowHandle()->setFramePosition(corner);
    else if (corner != frame.topLeft())
        move(corner);
}

void MainWindow::showGivingWay(QWidget *widget)
{
    if (!widget)
        return;
    if (!widget->isVisibleTo(this)) {
        m_roomShowing = widget;
        rebuildPanelLayout();
        m_roomShowing = nullptr;
        // The window takes its minimum as the widget shows, from the
        // layouts as they are then.
        settleLayouts();
    }
    widget->show();
}

void MainWindow::settleLayouts()
{
    // A new minimum deep in the panels reaches the window through one posted
    // layout request per level of the widget tree; a panel's toolbar lies
    // about a dozen levels down.
    constexpr int kLevels = 16;
    for (int level = 0; level < kLevels; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (layout())
        layout()->activate();
}

void MainWindow::watchScreenRoom()
{
    if (m_screenWatched || !windowHandle())
        return;
    m_screenWatched = true;
    const auto follow = [this](QScreen *shownOn) {
        disconnect(m_screenRoomConnection);
        if (shownOn)
            m_screenRoomConnection = connect(shownOn, &QScreen::availableGeometryChanged, this,
                                             &MainWindow::rebuildPanelLayout);
    };
    connect(windowHandle(), &QWindow::screenChanged, this, [this, follow](QScreen *shownOn) {
        follow(shownOn);
        rebuildPanelLayout();
    });
    follow(windowHandle()->screen());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        m_filledSize = event->size();
    noteSizeOnScreen(event->size(), event->oldSize());
    if (m_panelLayoutMode == PanelLayoutMode::Automatic && m_relayoutTimer)
        m_relayoutTimer->start(kRelayoutDebounceMs);
    // After this pass the panel area has its new width. The log's cap
    // follows the centre splitter's own resize (onCenterSplitterResized):
    // here the centre still has its old height.
    QTimer::singleShot(0, this, &MainWindow::fitToolPanelDockWidth);
}

void MainWindow::noteSizeOnScreen(const QSize &size, const QSize &oldSize)
{
    const QScreen *shownOn = screen();
    if (m_fittingToScreen || !shownOn || !isVisible()
        || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QSize frame = frameGeometry().size() - geometry().size() + size;
    const QSize available = shownOn->availableGeometry().size();
    const bool fits = frame.width() <= available.width() && frame.height() <= available.height();
    // Qt grows a window to exactly its new minimum when its layout needs
    // more (panels added or unwrapped, a dock, the sidebar or the log shown,
    // longer texts): that size is the program's, not one the user chose,
    // and may run off the screen. Any other size that fits is the user's.
    const bool grownByLayout = oldSize.isValid()
                               && ((size.width() > oldSize.width() && size.width() == minimumWidth())
                                   || (size.height() > oldSize.height() && size.height() == minimumHeight()));
    // The window manager's restore from maximised: larger than before only
    // where the panels grew the minimum meanwhile.
    const bool restored = m_maximisedSize.isValid();
    m_maximisedSize = QSize();
    const bool grownWhileMaximised = restored && m_sizeOnScreen.isValid()
                                     && (size.width() > m_sizeOnScreen.width() || size.height() > m_sizeOnScreen.height());
    if (fits && !grownByLayout && !grownWhileMaximised)
        m_sizeOnScreen = size;
    else
        QTimer::singleShot(0, this, &MainWindow::keepWithinScreen);
}

void MainWindow::styleLayoutModeButton()
{
    const int mode = int(m_panelLayoutMode);
    if (m_layoutAutoAction)
        m_layoutAutoAction->setChecked(mode == 0);
    if (m_layoutSideBySideAction)
        m_layoutSideBySideAction->setChecked(mode == 1);
    if (m_layoutStackedAction)
        m_layoutStackedAction->setChecked(mode == 2);
}

void MainWindow::cyclePanelLayoutMode()
{
    m_panelLayoutMode = MainWindowLayoutRules::nextLayoutMode(m_panelLayoutMode);
    styleLayoutModeButton();
    rebuildPanelLayout();
    scheduleSaveUiState();
}

void MainWindow::applyPanelLayoutModeChoice(int mode)
{
    m_panelLayoutMode = PanelLayoutMode(qBound(0, mode, 2));
    rebuildPanelLayout();
    scheduleSaveUiState();
}

void MainWindow::applyPanelOrientationFromSettings()
{
    m_panelLayoutMode = SettingsAccessors::loadPanelLayoutMode();
    styleLayoutModeButton();
    rebuildPanelLayout();
}

void MainWindow::applyPanelCountFromSettings()
{
    if (!m_panelManager)
        return;
    const int wanted = SettingsAccessors::loadStartupPanelCount();
    while (m_panelManager->panels().size() < wanted) {
        if (!m_panelManager->addSubPanel())
            break;
    }
    while (m_panelManager->panels().size() > wanted) {
        FilePanel *victim = nullptr;
        const QList<FilePanel *> panels = m_panelManager->panels();
        for (auto it = panels.crbegin(); it != panels.crend(); ++it) {
            if (*it && *it != m_panelManager->mainPanel()) {
                victim = *it;
                break;
            }
        }
        if (!victim || !m_panelManager->removePanel(victim))
            break;
    }
}

void MainWindow::applyStartupPanelCountChange()
{
    // The count is a start-up choice: the start applies it in full. Later
    // applications of the settings (any page, the language, a watch profile)
    // leave the panels the user has open alone; only a count the user has
    // just raised adds the panels it lacks, and none is ever closed here.
    const int wanted = SettingsAccessors::loadStartupPanelCount();
    const bool atStart = m_appliedStartupPanelCount < 0;
    const bool changed = wanted != m_appliedStartupPanelCount;
    m_appliedStartupPanelCount = wanted;
    if (SettingsAccessors::loadRestoreLastSessionEnabled() || !m_panelManager)
        return;
    if (atStart) {
        applyPanelCountFromSettings();
        return;
    }
    if (!changed)
        return;
    while (m_panelManager->panels().size() < wanted) {
        if (!m_panelManager->addSubPanel())
            break;
    }
}

void MainWindow::onAddPanelClicked()
{
    if (!m_panelManager)
        return;
    if (FilePanel *panel = m_panelManager->addSubPanel())
        statusBar()->showMessage(tr("%1 を追加しました。").arg(panel->panelTitle()), 2500);
}

void MainWindow::activateAdjacentPanel(int delta)
{
    if (!m_panelManager)
        return;
    const QList<FilePanel *> panels = m_panelManager->panels();
    if (panels.size() < 2)
        return;
    const int current = qMax(0, int(panels.indexOf(m_panelManager->activePanel())));
    const int index = MainWindowLayoutRules::adjacentPanelIndex(int(panels.size()), current, delta);
    FilePanel *target = panels.at(index);
    m_panelManager->setActivePanel(target);
    target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeActiveSubPanel()
{
    if (!m_panelManager)
        return;
    FilePanel *active = m_panelManager->activePanel();
    if (active && active != m_panelManager->mainPanel())
        m_panelManager->removePanel(active);
}

void MainWindow::selectAllInActivePanel()
{
    if (TextInputUtils::isTextEditingModeActive())
        return;
    if (m_panelManager && m_panelManager->activePanel())
        m_panelManager->activePanel()->selectAllItems();
}

void MainWindow::applyViewModeToActivePanel(int mode)
{
    if (!m_panelManager || !m_panelManager->activePanel() || mode < 0 || mode > 2)
        return;
    m_panelManager->activePanel()->setViewMode(FilePanel::ViewMode(mode));
}

void MainWindow::onSwitchToDetails()
{
    applyViewModeToActivePanel(FilePanel::Details);
}

void MainWindow::onSwitchToIcons()
{
    applyViewModeToActivePanel(FilePanel::Icons);
}

void MainWindow::onSwitchToList()
{
    applyViewModeToActivePanel(FilePanel::List);
}

void MainWindow::syncViewActions(FilePanel::ViewMode mode)
{
    if (!m_detailsAction || !m_iconsAction || !m_listAction)
        return;
    switch (mode) {
    case FilePanel::Details:
        m_detailsAction->setChecked(true);
        break;
    case FilePanel::Icons:
        m_iconsAction->setChecked(true);
        break;
    case FilePanel::List:
        m_listAction->setChecked(true);
        break;
    }
}

void MainWindow::onActivePanelViewModeChanged(FilePanel::ViewMode mode)
{
    syncViewActions(mode);
}

void MainWindow::onActivePanelChanged(FilePanel *panel)
{
    if (!panel)
        return;
    if (m_activePanelStatusConnection)
        disconnect(m_activePanelStatusConnection);
    m_activePanelStatusConnection =
        connect(panel, &FilePanel::statusInfoChanged, this, [this, panel](int items, int selected) {
            if (m_panelManager && m_panelManager->activePanel() == panel)
                updateStatusInfo(items, selected);
        });
    syncViewActions(panel->viewMode());
    updateStatusInfo(panel->itemCount(), panel->selectedCount());
}

void MainWindow::onActivePanelPathChanged(const QString &path)
{
    // A peer's location is named, not shown as its endpoint text with ids;
    // the PC view has no path and is named as its address bar names it.
    FilePanel *panel = m_panelManager ? m_panelManager->activePanel() : nullptr;
    const bool named = panel && (panel->isRemoteMode() || (path.isEmpty() && panel->isPcView()));
    const QString shown = named ? panel->locationText() : QDir::toNativeSeparators(path);
    // No location, no message: the bar never reads "現在: " alone.
    if (shown.isEmpty())
        return;
    statusBar()->showMessage(tr("現在: %1").arg(shown), 3000);
}

void MainWindow::onLocationSelected(const QString &rootPath)
{
    if (!m_panelManager || !m_panelManager->activePanel())
        return;
    FilePanel *panel = m_panelManager->activePanel();
    if (rootPath == QLatin1String(kPcViewToken))
        panel->navigateToPc();
    else
        panel->navigateTo(rootPath);
}

void MainWindow::onOpenInNewPanel(const QString &path)
{
    if (path.isEmpty() || !m_panelManager)
        return;
    FilePanel *panel = m_panelManager->addSubPanel();
    if (!panel)
        return;
    // The panel asks whether the path is a folder through the share guard
    // (a folder is opened, a file shown in its folder), so a path on a share
    // that does not answer never holds the window.
    panel->openFolderAndSelectFile(path);
}

void MainWindow::onLanDeviceSelected(const QString &deviceId)
{
    // The panel opens a peer once LAN browsing exists; until then the panel
    // has no such slot and the request is dropped.
    if (!m_panelManager || !m_panelManager->activePanel())
        return;
    FilePanel *panel = m_panelManager->activePanel();
    if (panel->metaObject()->indexOfMethod("openLanPeer(QString)") >= 0)
        QMetaObject::invokeMethod(panel, "openLanPeer", Qt::AutoConnection, Q_ARG(QString, deviceId));
}
