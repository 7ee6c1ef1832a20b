#include "panels/FilePanel.h"

#include "app/IconSizeSettings.h"
#include "app/ThemeManager.h"
#include "app/ThemedFileIconProvider.h"
#include "lan/service/LanTransferManager.h"
#include "lan/ui/RemoteFileModel.h"
#include "orchestration/EndpointSortCoordinator.h"
#include "panels/DriveItemDelegate.h"
#include "panels/FilePanelDropHandler.h"
#include "panels/FilePanelNavigationController.h"
#include "panels/FilePanelTexts.h"
#include "panels/FilePanelToolbar.h"
#include "panels/LocalFolderModel.h"
#include "panels/PanelDriveListWidget.h"
#include "panels/PanelIconMetrics.h"
#include "panels/PanelListView.h"
#include "panels/PanelTreeView.h"
#include "settings/SettingsAccessors.h"
#include "transfer/engine/FileEndpointOps.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QMetaEnum>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Room for a few columns of the list; raised when the toolbar needs more.
constexpr int FilePanelLeastWidth = 180;

FilePanelToolbar::ViewMode toolbarModeOf(FilePanel::ViewMode mode)
{
    switch (mode) {
    case FilePanel::Icons:
        return FilePanelToolbar::Icons;
    case FilePanel::List:
        return FilePanelToolbar::List;
    default:
        return FilePanelToolbar::Details;
    }
}

FilePanel::ViewMode panelModeOf(FilePanelToolbar::ViewMode mode)
{
    switch (mode) {
    case FilePanelToolbar::Icons:
        return FilePanel::Icons;
    case FilePanelToolbar::List:
        return FilePanel::List;
    default:
        return FilePanel::Details;
    }
}
} // namespace

FilePanel::FilePanel(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("FilePanel"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    setLineWidth(1);
    setMinimumSize(FilePanelLeastWidth, 120);

    m_navigation = new FilePanelNavigationController(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    m_toolbar = new FilePanelToolbar(this);
    layout->addWidget(m_toolbar, 0);

    m_fsModel = new LocalFolderModel(this);
    m_iconProviders.push_back(std::make_unique<ThemedFileIconProvider>());
    m_fsModel->setIconProvider(m_iconProviders.back().get());
    applyShowHiddenFilesFromSettings();
    // The item count follows the rows as they arrive and go, however the
    // folder was opened (address bar, history, a change on the disk).
    const auto reportNewCount = [this] {
        if (itemCount() != m_reportedItemCount)
            emitStatusInfoChanged();
    };
    connect(m_fsModel, &LocalFolderModel::directoryLoaded, this, reportNewCount);
    connect(m_fsModel, &QAbstractItemModel::rowsInserted, this, reportNewCount);
    connect(m_fsModel, &QAbstractItemModel::rowsRemoved, this, reportNewCount);
    connect(m_fsModel, &QAbstractItemModel::modelReset, this, reportNewCount);
    // A first read that takes long enough to be seen says that it reads; a
    // local folder lists before, without a notice coming and going.
    m_readingNoticeTimer = new QTimer(this);
    m_readingNoticeTimer->setSingleShot(true);
    m_readingNoticeTimer->setInterval(ReadingNoticeDelayMs);
    connect(m_readingNoticeTimer, &QTimer::timeout, this, [this] {
        if (m_fsModel->folderState() != LocalFolderModel::FolderState::Reading)
            return;
        updateFolderState();
        emitStatusInfoChanged();
    });
    connect(m_fsModel, &LocalFolderModel::folderStateChanged, this, [this](LocalFolderModel::FolderState state) {
        if (state == LocalFolderModel::FolderState::Reading)
            m_readingNoticeTimer->start();
        else
            m_readingNoticeTimer->stop();
        updateFolderState();
        emitStatusInfoChanged();
    });
    // Told after the window has connected to the panel: the first folder is
    // shown while the panel is being made.
    connect(m_fsModel, &LocalFolderModel::followingSlowly, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { emit statusMessageRequested(tr("フォルダの変更をすぐには監視できないため、約1秒ごとに確かめて表示します")); },
            Qt::QueuedConnection);
    });

    m_remoteModel = new RemoteFileModel(this);
    m_remoteListingTimer = new QTimer(this);
    m_remoteListingTimer->setSingleShot(true);

    connectServices();
    connectRemoteMode();
    buildViews();
    applyIconMetrics();

    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] { onThemeChanged(); });
    connect(IconSizeSettings::instance(), &IconSizeSettings::sizesChanged, this, [this] { applyIconMetrics(); });
    connectToolbar();
    connectViews();

    if (!applyRootPath(QDir::homePath(), true, false))
        applyRootPath(QDir::rootPath(), true, false);

    updateActiveStyle();
    updateToolbarState();
    emitStatusInfoChanged();
}

FilePanel::~FilePanel()
{
    releaseBrowseSession();
    // The model goes before the icon providers it uses.
    delete m_fsModel;
    m_fsModel = nullptr;
}

void FilePanel::connectServices()
{
    connect(EndpointSortCoordinator::instance(), &EndpointSortCoordinator::localRefreshRequested, this,
            [this](const QString &path) {
                if (displaysAffectedPath(path))
                    scheduleRefresh();
            });
    connect(FileEndpointOps::instance(), &FileEndpointOps::finished, this, &FilePanel::onEndpointOpFinished);
}

void FilePanel::buildViews()
{
    m_detailsView = new PanelTreeView(this);
    m_detailsView->setObjectName(QStringLiteral("FileTreeView"));
    m_detailsView->setModel(m_fsModel);
    m_detailsView->setRootIsDecorated(false);
    m_detailsView->setItemsExpandable(false);
    m_detailsView->setAlternatingRowColors(true);
    m_detailsView->setSortingEnabled(true);
    m_detailsView->sortByColumn(0, Qt::AscendingOrder);
    const int widths[] = {280, 110, 120, 160};
    for (int column = 0; column < 4; ++column)
        m_detailsView->setColumnWidth(column, widths[column]);
    m_detailsView->header()->setMinimumSectionSize(50);

    m_iconView = new PanelListView(this);
    m_iconView->setObjectName(QStringLiteral("FileTreeView"));
    m_iconView->setModel(m_fsModel);
    m_iconView->setViewMode(QListView::IconMode);
    m_iconView->setWordWrap(true);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setSpacing(8);

    m_listView = new PanelListView(this);
    m_listView->setObjectName(QStringLiteral("FileTreeView"));
    m_listView->setModel(m_fsModel);
    m_listView->setViewMode(QListView::ListMode);
    m_listView->setAlternatingRowColors(true);
    m_listView->setUniformItemSizes(true);
    m_listView->setSpacing(2);

    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView)})
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);

    m_driveList = new PanelDriveListWidget(this);
    m_driveList->setObjectName(QStringLiteral("FileDriveList"));
    m_driveList->setViewMode(QListView::ListMode);
    m_driveList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_driveList->setAlternatingRowColors(true);
    m_driveList->setUniformItemSizes(true);
    m_driveList->setIconSize(QSize(20, 20));
    m_driveList->setDragEnabled(true);
    m_driveList->setDragDropMode(QAbstractItemView::DragOnly);
    m_driveList->setDefaultDropAction(Qt::CopyAction);
    m_driveList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_driveList->setItemDelegate(new DriveItemDelegate(m_driveList));
    m_driveList->setActivationHook([this] {
        emit panelActivated(this);
        emitStatusInfoChanged();
    });
    connect(m_driveList, &QListWidget::itemDoubleClicked, this, &FilePanel::onDriveItemDoubleClicked);

    m_folderStateLabel = new QLabel(this);
    m_folderStateLabel->setObjectName(QStringLiteral("FolderStateLabel"));
    m_folderStateLabel->setWordWrap(true);
    m_folderStateLabel->setVisible(false);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_folderStateLabel, 0);

    m_viewStack = new QStackedWidget(this);
    m_viewStack->addWidget(m_detailsView);
    m_viewStack->addWidget(m_listView);
    m_viewStack->addWidget(m_iconView);
    m_viewStack->addWidget(m_driveList);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_viewStack, 1);
}

void FilePanel::connectToolbar()
{
    connect(m_toolbar, &FilePanelToolbar::interactionDetected, this, &FilePanel::onViewInteraction);
    connect(m_toolbar, &FilePanelToolbar::backRequested, this, &FilePanel::goBack);
    connect(m_toolbar, &FilePanelToolbar::forwardRequested, this, &FilePanel::goForward);
    connect(m_toolbar, &FilePanelToolbar::upRequested, this, &FilePanel::goUp);
    connect(m_toolbar, &FilePanelToolbar::pcRequested, this, &FilePanel::navigateToPc);
    connect(m_toolbar, &FilePanelToolbar::refreshRequested, this, &FilePanel::refresh);
    connect(m_toolbar, &FilePanelToolbar::pathSubmitted, this, &FilePanel::navigateTo);
    connect(m_toolbar, &FilePanelToolbar::viewModeRequested, this,
            [this](FilePanelToolbar::ViewMode mode) { setViewMode(panelModeOf(mode)); });
    connect(m_toolbar, &FilePanelToolbar::selectAllRequested, this, [this] {
        if (QAbstractItemView *view = currentItemView())
            view->selectAll();
    });
    connect(m_toolbar, &FilePanelToolbar::clearSelectionRequested, this, [this] {
        QAbstractItemView *view = currentItemView();
        if (view && view->selectionModel())
            view->selectionModel()->clearSelection();
    });
    // Queued: the entry may sit in the toolbar's overflow menu, which must be
    // closed before the delete question comes up.
    connect(m_toolbar, &FilePanelToolbar::deleteRequested, this, &FilePanel::deleteSelectedItems,
            Qt::QueuedConnection);
    connect(m_toolbar, &FilePanelToolbar::closeRequested, this, [this] {
        emit panelActivated(this);
        emit closeRequested(this);
    });
}

void FilePanel::connectViews()
{
    for (PanelTreeView *view : {m_detailsView}) {
        connect(view, &PanelTreeView::interactionDetected, this, &FilePanel::onViewInteraction);
        connect(view, &PanelTreeView::externalDrop, this, &FilePanel::onExternalDrop);
        connect(view, &PanelTreeView::backgroundDoubleClicked, this, &FilePanel::onViewBackgroundActivated);
    }
    for (PanelListView *view : {m_iconView, m_listView}) {
        connect(view, &PanelListView::interactionDetected, this, &FilePanel::onViewInteraction);
        connect(view, &PanelListView::externalDrop, this, &FilePanel::onExternalDrop);
        connect(view, &PanelListView::backgroundDoubleClicked, this, &FilePanel::onViewBackgroundActivated);
    }
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView),
                                    static_cast<QAbstractItemView *>(m_driveList)})
        connect(view, &QWidget::customContextMenuRequested, this, &FilePanel::onContextMenuRequested);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView)}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &FilePanel::onItemActivated);
        connectSelectionModel(view);
    }
    connect(m_driveList, &QListWidget::itemSelectionChanged, this, [this] { emitStatusInfoChanged(); });
}

void FilePanel::connectSelectionModel(QAbstractItemView *view)
{
    // A view gets a new selection model whenever its model changes (remote
    // mode), so this is repeated for every model a view is given.
    if (QItemSelectionModel *selection = view->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &FilePanel::emitStatusInfoChanged,
                Qt::UniqueConnection);
}

void FilePanel::onViewInteraction()
{
    emit panelActivated(this);
    emitStatusInfoChanged();
}

void FilePanel::setPanelTitle(const QString &title)
{
    m_title = title;
    if (m_toolbar)
        m_toolbar->setPanelTitle(title);
}

void FilePanel::setOwnTitle(const QString &title)
{
    if (isRemoteMode())
        m_titleBeforeRemote = title;
    else
        setPanelTitle(title);
}

void FilePanel::setMainPanel(bool mainPanel)
{
    m_mainPanel = mainPanel;
    if (m_toolbar)
        m_toolbar->setClosable(!mainPanel);
}

bool FilePanel::isRemoteMode() const
{
    return m_remoteModel && m_detailsView && m_detailsView->model() == m_remoteModel;
}

bool FilePanel::isPcView() const
{
    // A peer shown from the PC view replaces it until the panel leaves it.
    return m_navigation->isPcView() && !isRemoteMode();
}

QAbstractItemView *FilePanel::currentItemView() const
{
    if (isPcView())
        return m_driveList;
    switch (m_viewMode) {
    case Icons:
        return m_iconView;
    case List:
        return m_listView;
    default:
        return m_detailsView;
    }
}

int FilePanel::widthKeepingAddressBar(bool withUpButton) const
{
    int width = m_toolbar ? m_toolbar->widthKeepingPathBar(withUpButton) : 0;
    if (const QLayout *box = layout()) {
        const QMargins margins = box->contentsMargins();
        width += margins.left() + margins.right();
    }
    return qMax(width + 2 * frameWidth(), minimumWidth());
}

int FilePanel::leastWidth(bool narrow) const
{
    if (!m_toolbar)
        return FilePanelLeastWidth;
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    const int toolbarNeed = m_toolbar->minimumWidth() + margins.left() + margins.right() + 2 * frameWidth();
    return narrow ? toolbarNeed : qMax(FilePanelLeastWidth, toolbarNeed);
}

void FilePanel::setNarrowAllowed(bool allowed)
{
    if (m_narrowAllowed == allowed)
        return;
    m_narrowAllowed = allowed;
    setMinimumWidth(leastWidth(allowed));
}

void FilePanel::showItemViewOfMode()
{
    if (!m_viewStack)
        return;
    switch (m_viewMode) {
    case Icons:
        m_viewStack->setCurrentWidget(m_iconView);
        break;
    case List:
        m_viewStack->setCurrentWidget(m_listView);
        break;
    default:
        m_viewStack->setCurrentWidget(m_detailsView);
        break;
    }
}

void FilePanel::setViewMode(FilePanel::ViewMode mode)
{
    m_viewMode = mode;
    if (isPcView())
        updateDriveViewLayout();
    else
        showItemViewOfMode();
    updateToolbarState();
    emitStatusInfoChanged();
    emit viewModeChanged(m_viewMode);
}

bool FilePanel::canGoBack() const
{
    if (isRemoteMode())
        return m_remoteHistoryIndex > 0;
    return m_navigation->canGoBack();
}

bool FilePanel::canGoForward() const
{
    if (isRemoteMode())
        return m_remoteHistoryIndex >= 0 && m_remoteHistoryIndex + 1 < m_remoteHistory.size();
    return m_navigation->canGoForward();
}

int FilePanel::itemCount() const
{
    if (isPcView())
        return m_driveList ? m_driveList->count() : 0;
    const QAbstractItemView *view = currentItemView();
    if (!view || !view->model())
        return 0;
    return view->model()->rowCount(view->rootIndex());
}

int FilePanel::selectedCount() const
{
    if (isPcView() && m_driveList)
        return int(m_driveList->selectedItems().size());
    return int(selectedEntriesInCurrentView().size());
}

void FilePanel::selectAllItems()
{
    if (QAbstractItemView *view = currentItemView())
        view->selectAll();
}

bool FilePanel::applyRootPath(const QString &path, bool addToHistory, bool showErrors)
{
    const QString normalized = m_navigation->normalizeNavigablePath(path);
    if (normalized.isEmpty()) {
        if (showErrors)
            QMessageBox::warning(this, tr("移動エラー"), tr("有効なフォルダパスを指定してください。"));
        return false;
    }
    // Opening a local folder ends the peer's browsing first; the folder is
    // shown anew even when it is the one the panel showed before.
    const bool leftRemote = isRemoteMode();
    if (leftRemote)
        leaveRemoteMode();
    if (!leftRemote && !isPcView() && normalized == m_navigation->currentPath()) {
        updateToolbarState();
        emitStatusInfoChanged();
        return true;
    }
    m_navigation->setFilesystemPath(normalized, addToHistory);
    showItemViewOfMode();
    const QModelIndex root = m_fsModel->setRootPath(normalized);
    m_detailsView->setRootIndex(root);
    m_iconView->setRootIndex(root);
    m_listView->setRootIndex(root);
    updateToolbarState();
    emitStatusInfoChanged();
    emit currentPathChanged(m_navigation->currentPath());
    return true;
}

void FilePanel::scheduleRefresh()
{
    if (!m_refreshTimer) {
        m_refreshTimer = new QTimer(this);
        m_refreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
        m_refreshTimer->setSingleShot(true);
        m_refreshTimer->setInterval(150);
        connect(m_refreshTimer, &QTimer::timeout, this, &FilePanel::performRefresh);
    }
    m_refreshTimer->start();
}

void FilePanel::refresh()
{
    if (m_refreshTimer)
        m_refreshTimer->stop();
    performRefresh();
}

void FilePanel::performRefresh()
{
    if (isRemoteMode()) {
        requestRemoteListing(false);
        return;
    }
    if (isPcView()) {
        rebuildDriveList();
        updateToolbarState();
        emitStatusInfoChanged();
        return;
    }
    const QString current = m_navigation->currentPath();
    if (current.isEmpty())
        return;
    if (m_refreshInProgress) {
        m_refreshAgain = true;
        return;
    }
    m_refreshInProgress = true;
    m_refreshAgain = false;

    QModelIndex root;
    if (QDir::cleanPath(m_fsModel->rootPath()) != QDir::cleanPath(current))
        root = m_fsModel->setRootPath(current);
    else
        m_fsModel->refresh(); // reads the folder anew and changes only the rows that differ
    m_detailsView->setRootIndex(root);
    m_iconView->setRootIndex(root);
    m_listView->setRootIndex(root);
    updateToolbarState();
    emitStatusInfoChanged();

    m_refreshInProgress = false;
    if (m_refreshAgain) {
        m_refreshAgain = false;
        scheduleRefresh();
    }
}

void FilePanel::emitStatusInfoChanged()
{
    m_reportedItemCount = itemCount();
    emit statusInfoChanged(m_reportedItemCount, selectedCount());
}

QString FilePanel::locationText() const
{
    if (isRemoteMode())
        return m_remoteModel->breadcrumb();
    return isPcView() ? tr("PC") : QDir::toNativeSeparators(m_navigation->currentPath());
}

LocalFolderModel::FolderState FilePanel::folderState() const
{
    using State = LocalFolderModel::FolderState;
    if (!m_fsModel || isPcView() || isRemoteMode())
        return State::Listed;
    const State state = m_fsModel->folderState();
    if (state == State::Reading && m_readingNoticeTimer && m_readingNoticeTimer->isActive())
        return State::Listed;
    return state;
}

QString FilePanel::folderStatusText() const
{
    return FilePanelTexts::folderStatus(folderState());
}

void FilePanel::updateFolderState()
{
    if (!m_folderStateLabel)
        return;
    const LocalFolderModel::FolderState state = folderState();
    const QString notice = FilePanelTexts::folderNotice(state, m_fsModel ? m_fsModel->readError() : 0);
    // Tests and the accessibility tree tell the notices apart by name.
    m_folderStateLabel->setProperty(
        "folderState", QString::fromLatin1(QMetaEnum::fromType<LocalFolderModel::FolderState>().valueToKey(int(state))));
    m_folderStateLabel->setText(notice);
    m_folderStateLabel->setVisible(!notice.isEmpty());
}

void FilePanel::updateToolbarState()
{
    updateFolderState();
    if (!m_toolbar)
        return;
    const bool pcView = isPcView();
    const QString pathText = pcView ? tr("PC") : QDir::toNativeSeparators(m_navigation->currentPath());
    if (isRemoteMode()) {
        m_toolbar->setPath(m_remoteModel->breadcrumb());
        m_toolbar->setNavigationState(canGoBack(), canGoForward(), !m_remoteModel->shareId().isEmpty());
        m_toolbar->setClosable(!m_mainPanel);
        if (m_remoteModel->writable())
            m_toolbar->setDeleteEnabled(selectedCount() > 0 && !m_remoteModel->shareId().isEmpty(), QString());
        else
            m_toolbar->setDeleteEnabled(false, tr("このLAN共有は読み取り専用です"));
        return;
    }
    m_toolbar->setPath(pathText);
    m_toolbar->setNavigationState(m_navigation->canGoBack(), m_navigation->canGoForward(),
                                  !pcView && !m_navigation->currentPath().isEmpty());
    m_toolbar->setClosable(!m_mainPanel);
    m_toolbar->setViewMode(toolbarModeOf(m_viewMode));
    m_toolbar->setDeleteEnabled(true, QString());
}

void FilePanel::applyIconMetrics()
{
    if (m_toolbar) {
        m_toolbar->applyMetrics();
        // The splitter never gives a panel less than its minimum: at that
        // width the toolbar still has its address bar, whatever the sizes.
        setMinimumWidth(leastWidth(m_narrowAllowed));
    }
    const IconSizeConfig &sizes = IconSizeSettings::instance()->current();
    const int list = sizes.fileListIcon;
    const int grid = sizes.fileGridIcon;
    const QString rowSheet = PanelIconMetrics::rowStyleSheet(list);
    if (m_detailsView) {
        m_detailsView->setIconSize(QSize(list, list));
        m_detailsView->setUniformRowHeights(true);
        m_detailsView->setStyleSheet(rowSheet);
    }
    if (m_listView) {
        m_listView->setIconSize(QSize(list, list));
        m_listView->setSpacing(PanelIconMetrics::listSpacing(list));
        m_listView->setStyleSheet(rowSheet);
    }
    if (m_iconView) {
        m_iconView->setIconSize(QSize(grid, grid));
        m_iconView->setGridSize(IconSizeSettings::fileGridCell(grid));
        m_iconView->setSpacing(PanelIconMetrics::iconSpacing(grid));
    }
    updateDriveViewLayout();
}

void FilePanel::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateActiveStyle();
    if (m_toolbar)
        m_toolbar->setActive(active);
    emitStatusInfoChanged();
}

void FilePanel::updateActiveStyle()
{
    setObjectName(m_active ? QStringLiteral("FilePanelActive") : QStringLiteral("FilePanel"));
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void FilePanel::onThemeChanged()
{
    m_iconProviders.push_back(std::make_unique<ThemedFileIconProvider>());
    m_fsModel->setIconProvider(m_iconProviders.back().get());
    applyIconMetrics();
    if (isPcView()) {
        rebuildDriveList();
    } else {
        if (m_refreshTimer)
            m_refreshTimer->stop();
        performRefresh();
    }
    updateToolbarState();
}

void FilePanel::applyShowHiddenFilesFromSettings()
{
    // Folders, files and special entries are always listed; dot names only
    // when hidden files are shown.
    m_fsModel->setShowHidden(SettingsAccessors::loadShowHiddenFilesEnabled());
}

void FilePanel::applyDropActionFromSettings()
{
    const Qt::DropAction action = FilePanelDropHandler::dropActionForDrag(Qt::NoModifier);
    for (QAbstractItemView *view : {static_cast<QAbstractItemView *>(m_detailsView),
                                    static_cast<QAbstractItemView *>(m_iconView),
                                    static_cast<QAbstractItemView *>(m_listView)})
        if (view)
            view->setDefaultDropAction(action);
}

void FilePanel::retranslateUi()
{
    if (!m_toolbar)
        return;
    m_toolbar->retranslateUi();
    updateFolderState();
    // The toolbar's own reset shows its default title; every panel shows its
    // own again, and the main panel's title follows the language (the panel
    // manager gives the sub-panels theirs). A panel showing a peer keeps its
    // "[LAN]" title; the title it returns to follows the language.
    m_toolbar->setPanelTitle(m_title);
    if (m_mainPanel)
        setOwnTitle(tr("メインパネル"));
}

