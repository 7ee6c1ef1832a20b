#pragma once

#include "panels/FilePanel.h"
#include "mainwindow/LogAlertTracker.h"
#include "orchestration/TransferPlanner.h"
#include "mainwindow/MainWindowUiStateManager.h"
#include "orchestration/ReservedEndpointTransferHandler.h"
#include "orchestration/TransferUiController.h"
#include "reservations/TransferPostAction.h"
#include "reservations/TransferTask.h"
#include "transfer/engine/TransferOperation.h"
#include "settings/PanelLayoutMode.h"

#include <QDialog>
#include <QMainWindow>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ArchiveProgressDialog;
class CollectionStatusWindow;
class LanActivityToast;
class ArchiveService;
class ClipboardPanel;
class LanActivityNotificationController;
class LanTransferUiController;
class QuickActionBar;
class QDockWidget;
class SearchController;
class SearchPanel;
class SearchResultPanel;
struct SearchCriteria;

class WatchService;
class WatchStatusWindow;
class WatchToast;
class ReservationQueueRunner;
class ShareWaitingTransfers;
class SortRuleRepository;
class TransferReservationPanel;
class TransferReservationStore;
class ToolPanelWidget;
struct TransferReservationItem;
class ClipboardHistoryService;
class SortRuleRepository;
class QUrl;
class DriveSidebar;
class FileOperationService;
class FilePanelManager;
class JsonTranslator;
class QAction;
class QActionGroup;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class ReservationQueueRunner;
class SortRuleRepository;
class TransferReservationStore;

// The application shell: builds the long-lived services and widgets in a
// fixed order, then routes what the panels ask for to whoever does the work.
// It wires, it does not work: each concern lives in its own file —
// construction here, central layout (MainWindowLayout.cpp), application log
// (MainWindowLog.cpp), status bar (MainWindowStatusBar.cpp), language and
// appearance (MainWindowAppearance.cpp), the settings dialog
// (MainWindowSettings.cpp), direct transfers (MainWindowTransfers.cpp),
// commands (MainWindowCommands.cpp), menus (MainWindowMenus.cpp),
// application keys (MainWindowKeyboard.cpp), the windows beside it
// (MainWindowTools.cpp) and closing, background runs and the recovery
// question (MainWindowClose.cpp). The decisions live in headless
// helpers with their own tests: MainWindowLayoutRules, LogAlertTracker,
// ActivityStatus and AppCommandCatalog.
// Service members may be null; every user tests for null. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Parts the tests and later features reach.
    FilePanelManager *panelManager() const { return m_panelManager; }
    DriveSidebar *driveSidebar() const { return m_sidebar; }
    QSplitter *sidebarSplitter() const { return m_sidebarSplitter; }
    QSplitter *centerSplitter() const { return m_centerSplitter; }
    QWidget *logContainer() const { return m_logContainer; }
    QPlainTextEdit *logView() const { return m_logView; }
    QToolButton *logToggleButton() const { return m_logToggleButton; }
    QLabel *activityLabel() const { return m_activityLabel; }
    QLabel *itemCountLabel() const { return m_itemCountLabel; }
    QLabel *lanLabel() const { return m_lanLabel; }
    QTimer *relayoutTimer() const { return m_relayoutTimer; }
    int sidebarWidth() const { return m_sidebarWidth; }
    int logHeight() const { return m_logHeight; }
    bool isLogExpanded() const { return m_logExpanded; }
    PanelLayoutMode panelLayoutMode() const { return m_panelLayoutMode; }
    int relayoutCount() const { return m_relayoutCount; }
    // The most the panel area may take so that the window fits its screen's
    // available area: that area less the window frame, the central margins
    // and strips, the sidebar, the log and the docked tools dock at their
    // least sizes. Empty before the window has a screen.
    QSize panelAreaRoom() const;
    TransferUiController *transferUiController() const { return m_transferUi; }
    ShareWaitingTransfers *shareWaitingTransfers() const { return m_shareWaits; }
    TransferReservationPanel *reservationPanel() const;
    QDockWidget *toolPanelDock() const;
    ToolPanelWidget *toolPanelWidget() const { return m_toolPanel; }
    bool isToolPanelContentReady() const { return m_toolPanelContentReady; }
    // The clipboard history; it watches the clipboard once its panel exists.
    ClipboardHistoryService *clipboardHistory() const { return m_clipboardHistory; }

    // The web address a search of the text opens; invalid for a blank text.
    static QUrl webSearchUrl(const QString &text);
    // Test seam: answers the folder and file choosers of the data commands
    // ("dataDirectory", "exportRules", "importRules") instead of a dialog.
    using PathChooser = std::function<QString(const QString &purpose)>;
    static void setPathChooserForTesting(PathChooser chooser);
    // The settings dialog while it is open from this window, else null.
    QDialog *openSettingsDialog() const { return m_openSettingsDialog; }
    SortRuleRepository *ruleRepository() const { return m_ruleRepository; }
    TransferReservationStore *reservationStore() const { return m_reservationStore; }
    ReservationQueueRunner *reservationQueueRunner() const { return m_queueRunner; }
    // Planning, a transfer or a reservation queue run is under way.
    bool isTransferBusy() const;

    // The About box's HTML for the stored language ("en" gives English).
    static QString aboutText();
    // The About box, not yet shown; its "フォルダーを開く" button is named
    // "AboutOpenFolderButton".
    static std::unique_ptr<QMessageBox> createAboutBox(QWidget *parent);

public slots:
    // Central layout and panel area.
    void rebuildPanelLayout();
    void cyclePanelLayoutMode();
    void styleLayoutModeButton();
    void applyPanelOrientationFromSettings();
    void applyPanelCountFromSettings();
    void onAddPanelClicked();
    void activateAdjacentPanel(int delta);
    void closeActiveSubPanel();
    void selectAllInActivePanel();
    void applyViewModeToActivePanel(int mode);
    void onSwitchToDetails();
    void onSwitchToIcons();
    void onSwitchToList();
    void syncViewActions(FilePanel::ViewMode mode);
    void onActivePanelViewModeChanged(FilePanel::ViewMode mode);
    void onActivePanelChanged(FilePanel *panel);
    void onActivePanelPathChanged(const QString &path);
    void onLocationSelected(const QString &rootPath);
    void onOpenInNewPanel(const QString &path);
    void onLanDeviceSelected(const QString &deviceId);

    // LAN browsing: the status button, the devices menu and the remote
    // refresh command (MainWindowLanBrowse.cpp).
    void setupLanBrowse();
    void openLanDevicesMenu();
    void refreshActiveRemotePanel();

    // Application log.
    void appendApplicationLog(const QString &line);
    void setLogExpanded(bool expanded);
    void toggleLogPanel();
    void updateLogToggleButtonText();
    void showLogContextMenu(const QPoint &position);
    void clearApplicationLog();

    // Status bar.
    void updateStatusInfo(int itemCount, int selectedCount);
    void refreshActivityStatus();
    void showCopyFeedback(const QString &text);
    void showStatusCopyMessage(const QString &message);
    void connectPanelCopyFeedback();

    // Language, appearance and saved settings.
    void applyLanguageFromSettings();
    void retranslateUi();
    void applyAppearanceFromSettings();
    void applyStartupAppearance();
    void applyToolbarIconMetrics();
    void applySavedSettings(bool relayout);

    // Direct transfers (MainWindowTransfers.cpp).
    void onCopyRequested(const QStringList &sourcePaths, const QString &targetDirectory, FilePanel *targetPanel);
    void onFileTransferRequested(const QStringList &sourcePaths, const QString &targetDirectory,
                                 TransferOperation operation, FilePanel *targetPanel, bool fromCutPaste);
    void startDirectFileTransfer(const QStringList &sources, const QString &targetDirectory,
                                 TransferOperation operation, FilePanel *targetPanel, bool fromCutPaste,
                                 bool fromSearchResults);
    // True only when the transfer UI controller actually started the run.
    bool runPlannedTransferTasks(const QList<TransferTask> &tasks, TransferPostAction postAction,
                                 bool fromReservation);
    void refreshPanelsForPaths(const QStringList &paths, bool immediate);
    void onCopyFinished(bool success, const QString &message, const QString &destinationDir);
    void onTransferCompleted(bool success, bool cancelled, const QString &message);
    // Starts the oldest transfer held back while another ran, once none runs.
    void startHeldTransfer();
    // The status bar's line of the transfers that wait; gone when none does.
    void showShareWaitStatus();
    // The same line in the log of the progress window of a running transfer.
    void noteShareWaitsInProgressWindow();
    // Asks whether to cancel the transfers that wait for a share (true: they
    // were cancelled, or none waits).
    bool askCancelShareWaits(bool quitting);

    // Rule windows and tools (MainWindowTools.cpp).
    void onOpenSubfolderDictionaryDialog();
    void onBatchRenameRequested(const QStringList &paths);
    void openBatchRenameForActivePanel();

    // Close, background runs and the recovery prompt (MainWindowClose.cpp).
    void restoreFromBackgroundTransfer();
    void flushPersistentState();
    void promptUnfinishedTransferRecovery();
    void onReservationRunFinished(bool success, bool cancelled, const QString &message,
                                  TransferPostAction postAction);

    // Transfer reservations (MainWindowReservations.cpp).
    void ensureReservationPanel();

    // LAN service, LAN user interface and notices (MainWindowLanTransfers.cpp).
    void setupLanTransferFeature();

    // Tool panel dock (MainWindowToolPanel.cpp).
    void showToolPanel(int tab, bool toggleIfCurrent);
    // A narrow window keeps room for the panels: the docked tool panel gives way.
    void fitToolPanelDockWidth();
    // The dock restored floating is mapped again over the window once the
    // window itself is on the screen (MainWindowToolPanel.cpp).
    void bringRestoredFloatingDockOver();
    void showTransferReservationPanel();
    void dockReservationPanelToMainWindow();
    void onTransferReservationRequested(const QStringList &sourcePaths, const QString &destinationDir,
                                        TransferOperation operation);
    void onTransferReservationRequested(const TransferReservationItem &item);
    void onExecuteTransferReservations(TransferPostAction postAction);
    void onReservationEmergencyStop();
    void onReservationPlanningFinished(const TransferPlanner::Result &result,
                                       const QList<TransferReservationItem> &items, TransferPostAction postAction,
                                       TransferReservationStore *store);
    bool finalizeReservationPlan(const TransferPlanner::Result &result, const QList<TransferReservationItem> &items,
                                 TransferPostAction postAction);

    // Settings dialog (MainWindowSettings.cpp).
    void applySettingsDialogChanges();
    void onOpenSettingsDialog();
    void onOpenAutomaticProcessingSettings();

    // Rule editor window (MainWindowRuleEditor.cpp).
    void onOpenSortRuleSettingsDialog();

    // Commands and menus.
    void bindAppCommandActions();
    void syncMenuActionStates();
    void onToolbarVisibilityToggled(bool visible);
    void showAboutBox();
    void quitFromMenu();

    // Session and window UI state (MainWindowSession.cpp).
    bool restoreSession();
    void saveSession();
    void scheduleSaveUiState();
    void saveUiState();
    void resetUiLayout();

    // Data folder, rule files and web search (MainWindowDataCommands.cpp).
    void webSearchText(const QString &text);
    void onOpenDataDirectory();
    void onChangeDataDirectory();
    void onExportSortRules();
    void onImportSortRules();

    // Queued reservation runs (MainWindowReservations.cpp): the LAN transfer
    // user interface that carries a queued run's uploads and downloads; it
    // holds its own post action back while the run is under way and stops
    // with the emergency stop. Null until the LAN interface exists.
    void setLanTransferUi(ReservedEndpointTransferHandler *controller);
    ReservedEndpointTransferHandler *lanTransferUi() const { return m_lanTransferUi; }

    // Close and exit (MainWindowClose.cpp). Refuses while work runs, with
    // the reason in *reason when given.
    bool prepareToExitForUpdate(QString *reason = nullptr);

    // Clipboard history and help (MainWindowClipboardHelp.cpp); the
    // reservation panel's post action after the settings changed.
    void setupClipboardFeature();
    void onOpenHelpGuide();
    void applyDefaultReservationPostAction();

public:
    // Most panels a session restores.
    static constexpr int kMaxRestoredPanels = 32;
    bool isLayoutResetThisRun() const { return m_layoutResetThisRun; }
    // The busy test handed to the updater and used by the close.
    bool isApplicationBusy() const;
    static QString busyExitRefusalText();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Construction (MainWindow.cpp).
    void setupWindowProperties();
    void createCoreServices();
    void setupTimers();
    void setupArchiveService();
    void initializePanels();
    void activateMainPanel();
    void connectPanelManager();
    void runFirstTurn();

    // Session and window UI state (MainWindowSession.cpp).
    void restoreSessionAndLayout();
    MainWindowUiStateRefs uiStateRefs();
    MainWindowUiStateValues uiStateValues() const;

    // Close (MainWindowClose.cpp).
    void shutdownBackgroundWorkers();
    void runUpdaterHandOff();
    void attachAuxiliaryWindowHost();

    // Central layout (MainWindowLayout.cpp).
    void setupCentralLayout();
    void onCenterSplitterMoved(int pos, int index);
    void onSidebarSplitterMoved(int pos, int index);
    void onSidebarToggled(bool visible);
    // The panels are laid out again for the room of the screen the window is
    // on now, and of any change to that screen's available area.
    void watchScreenRoom();
    // A window the program made larger than it last fitted its screen (to
    // a minimum that may have dropped since) goes back to that size, or its
    // minimum while that is larger, and back inside the screen's available
    // area.
    void keepWithinScreen();
    // Shows a sidebar, log or dock after the panels gave way to it: shown
    // first, it would grow the window for a moment to the minimum it has
    // beside the panels as they were, past the screen (and out of its
    // maximised state).
    void showGivingWay(QWidget *widget);
    // Lets pending layout requests climb to the window, so its minimum is
    // that of the panels as they are now.
    void settleLayouts();
    // Remembers a size the window fits its screen with, unless the program
    // grew it there; schedules the fit otherwise.
    void noteSizeOnScreen(const QSize &size, const QSize &oldSize);
    void applyPanelLayoutModeChoice(int mode);
    void applyStartupPanelCountChange();

    // Log (MainWindowLog.cpp).
    void setupLogPanel(QWidget *parent);
    void applyExpandedLogSizes();
    void onCenterSplitterResized();
    int panelAreaMinimumHeight() const;

    // Status bar (MainWindowStatusBar.cpp).
    void setupStatusBar();

    // Commands (MainWindowCommands.cpp).
    void setupAppCommands();
    void invokeActivePanelSlot(const char *slotName);
    QAction *createCommandAction(const QString &id);
    void runCommand(const QString &id);

    // Menus (MainWindowMenus.cpp).
    void setupMenus();
    QAction *sharedMenuEntry(QMenu *menu, const QString &id, const QString &text,
                             void (MainWindow::*ownSlot)() = nullptr);
    QAction *menuOnlyEntry(QMenu *menu, const QString &pendingId, const QString &text,
                           void (MainWindow::*slot)() = nullptr);
    QAction *ensureViewAction(QAction *&action, const QString &id);

    // Direct transfers (MainWindowTransfers.cpp).
    void setupTransferController();
    void setupReservationQueueRunner();

    // Transfer reservations (MainWindowReservations.cpp).
    void setupTransferReservationFeature();
    void releaseRestoredJournalIfDone();

    // Tool panel dock (MainWindowToolPanel.cpp).
    void setupToolPanelDock();
    void ensureToolPanelContent();
    void syncToolPanelButtonStates();
    void updateToolPanelReturnButtons();
    void onReservationPlanningStateChanged(bool planning);

    // Settings dialog (MainWindowSettings.cpp).
    // applyOnce: accepting does not apply again what the dialog already applied.
    void runSettingsDialog(const QString &category, bool confirmWhenOnlyAccepted, bool applyOnce = false);

    // Application keys (MainWindowKeyboard.cpp).
    bool handleApplicationKeyboardEvent(QObject *watched, QEvent *event);
    // Whether a key sent to `watched` was typed in this window (or one of its
    // floating docks) with no dialog, popup or other window in front.
    bool isMainWindowKeyTarget(QObject *watched) const;

    // Services and panels.
    FileOperationService *m_fileOperations = nullptr;
    FilePanelManager *m_panelManager = nullptr;
    ArchiveService *m_archiveService = nullptr;
    ClipboardHistoryService *m_clipboardHistory = nullptr;
    QPointer<TransferUiController> m_transferUi;
    QPointer<QDialog> m_openSettingsDialog;
    SortRuleRepository *m_ruleRepository = nullptr;
    TransferReservationStore *m_reservationStore = nullptr;
    ReservationQueueRunner *m_queueRunner = nullptr;
    QPointer<ReservedEndpointTransferHandler> m_lanTransferUi;

    // The last direct transfer that started; its two flags are cleared by
    // the end of the next transfer.
    struct DirectTransferRecord
    {
        QPointer<FilePanel> targetPanel;
        bool fromCutPaste = false;
        bool fromSearchResults = false;
        QStringList sourcePaths;
        QString targetDirectory;
    };
    DirectTransferRecord m_lastTransfer;
    // Direct transfers whose checks wait for a share, or whose share answered
    // while another transfer ran.
    ShareWaitingTransfers *m_shareWaits = nullptr;
    QString m_shownShareWaitText;
    QString m_notedShareWaitText;
    bool m_shareWaitQuestionOpen = false;
    JsonTranslator *m_translator = nullptr;

    // Transfer reservations.
    QPointer<TransferReservationPanel> m_reservationPanel;
    QPointer<QDockWidget> m_toolPanelDock;
    ToolPanelWidget *m_toolPanel = nullptr;
    bool m_toolPanelContentReady = false;
    bool m_startupAppearanceApplied = false;

    // Central layout.
    DriveSidebar *m_sidebar = nullptr;
    QSplitter *m_sidebarSplitter = nullptr;
    QSplitter *m_centerSplitter = nullptr;
    QWidget *m_topToolbar = nullptr;
    int m_sidebarWidth = 240;
    PanelLayoutMode m_panelLayoutMode = PanelLayoutMode::Automatic;
    QTimer *m_relayoutTimer = nullptr;
    QTimer *m_uiStateSaveTimer = nullptr;
    // Set by a layout reset: nothing writes the layout again this run.
    bool m_layoutResetThisRun = false;
    bool m_restoringSession = false;
    // The start-up panel count last taken from the settings; -1 before the start.
    int m_appliedStartupPanelCount = -1;
    QMetaObject::Connection m_activePanelStatusConnection;
    int m_relayoutCount = 0;
    QMetaObject::Connection m_screenRoomConnection;
    bool m_screenWatched = false;
    // The window has been exposed once: a floating dock shown before it
    // was brought over it then.
    bool m_firstExposed = false;
    // keepWithinScreen is resizing the window.
    bool m_fittingToScreen = false;
    // The size the window had when it left the maximised or full-screen
    // state, until the window manager's restore resizes it.
    QSize m_maximisedSize;
    // The last size Qt reported for the window while it was maximised or
    // full screen; none while it never did (a round trip the window manager
    // made before the program heard of its sizes).
    QSize m_filledSize;
    // The widget showGivingWay is about to show, counted as shown.
    QWidget *m_roomShowing = nullptr;
    // The window's size when it last fitted its screen by the user's hand or
    // the program's placement (not a size the program grew it to).
    QSize m_sizeOnScreen;

    // Log.
    QWidget *m_logContainer = nullptr;
    QLabel *m_logTitleLabel = nullptr;
    QPlainTextEdit *m_logView = nullptr;
    bool m_logExpanded = false;
    int m_logHeight = 140;
    // The log was expanded before the centre had its real height.
    bool m_logSizePending = false;
    LogAlertTracker m_logAlerts;

    // Status bar.
    QLabel *m_itemCountLabel = nullptr;
    QLabel *m_activityLabel = nullptr;
    QLabel *m_lanLabel = nullptr;
    QToolButton *m_logToggleButton = nullptr;
    QString m_lastItemCountText;
    QString m_lastActivityText;

    // View-menu actions (created by the first setupMenus).
    QAction *m_sidebarAction = nullptr;
    QAction *m_toolbarAction = nullptr;
    QAction *m_logAction = nullptr;
    QAction *m_detailsAction = nullptr;
    QAction *m_iconsAction = nullptr;
    QAction *m_listAction = nullptr;
    QAction *m_layoutAutoAction = nullptr;
    QAction *m_layoutSideBySideAction = nullptr;
    QAction *m_layoutStackedAction = nullptr;

    // Archive requests (MainWindowArchive.cpp).
public slots:
    void onCompressRequested(const QStringList &sourcePaths, const QString &archivePath, const QString &formatId,
                             const QString &backendId);
    void onDecompressRequested(const QString &archivePath, const QString &destinationDir, const QString &backendId);
    void onOpenArchiveRequested(const QString &archivePath);
    void onArchiveFinished(bool success, const QString &message);
    void updateArchiveCommandStates();

public:
    ArchiveService *archiveService() const { return m_archiveService; }
    // The dialog of the running archive job, else null.
    ArchiveProgressDialog *archiveProgressDialog() const;

private:
    void showArchiveProgressDialog(const QString &title);
    QPointer<ArchiveProgressDialog> m_archiveProgressDialog;
    // Folders whose panels refresh when the job succeeds, and the archive it
    // creates (empty for an extraction or a hand-off).
    QStringList m_pendingArchiveRefreshFolders;
    QString m_pendingArchivePath;

    // Top strip and the clipboard page of the tool panel (MainWindowTopStrip.cpp).
public:
    QuickActionBar *quickActionBar() const { return m_quickActionBar; }
    QToolButton *lanConnectionStatusButton() const { return m_lanStatusButton; }
    ClipboardPanel *clipboardPanel() const;
    void styleQuickActionButton(QToolButton *button, const QString &id, const QString &toolTip);
public slots:
    void applyToolbarConfiguration();
    void updateToolbarButtonsAppearance();
    void updatePasteModeButton();
    void onPasteReservationModeToggled(bool on);
    void openNetworkSettings();
    void updateLanConnectionStatusIcon(); // LAN browsing (MainWindowLanBrowse.cpp)
    void showClipboardPanel();
    void toggleClipboardPanel();
    void dockClipboardPanelToMainWindow();
private:
    void setupTopExtensionArea();
    void triggerQuickCommand(const QString &commandId);
    void ensureClipboardPanel();
    QuickActionBar *m_quickActionBar = nullptr;
    QToolButton *m_lanStatusButton = nullptr;
    QPointer<ClipboardPanel> m_clipboardPanel;

    // LAN transfers (MainWindowLanTransfers.cpp).
public:
    LanTransferUiController *lanTransferUiController() const;
    LanActivityNotificationController *lanActivityNotifications() const { return m_lanNotifications; }
    // A LAN job (transfer, distribution or collection) is under way.
    bool isLanJobBusy() const;
public slots:
    void onLanSendRequested(const QStringList &paths);
    void openLanConnectDialog();
private:
    void onLanServerStateChanged(bool listening, quint16 port, const QString &error);
    void onLanActivityRequested();
    void refreshRemotePanelsAfterLan(const QString &deviceId, const QString &shareId, const QString &relativePath);
    void refreshLocalPanelsAfterLan(const QString &path);
    void sendActivePanelSelectionOverLan();
    void copyActivePanelSelectionToRemotePanel();
    // True when a source or the target is on a peer: the LAN jobs take it.
    bool routeLanEndpointTransfer(const QStringList &sources, const QString &targetDirectory, bool move);
    bool revealLanProgressForUser();
    void stopLanJobs();
    // Hides the window while a LAN job runs; true when it did.
    bool hideForLanJob(QCloseEvent *event);
    QPointer<LanTransferUiController> m_lanUi;
    LanActivityNotificationController *m_lanNotifications = nullptr;

    // Search tool (MainWindowSearch.cpp).
public:
    SearchController *searchController() const { return m_searchController; }
    // Test seam: answers the destination chooser of copied and moved search
    // results ("searchCopy", "searchMove") instead of a folder dialog.
    static void setSearchFolderChooserForTesting(PathChooser chooser);
public slots:
    void showSearchPanel();
    void toggleSearchPanel();
    void prepareDeviceSearch(const QString &text, const QString &rootPath);
    void dockSearchPanelToMainWindow();
    void onSearchResultActivated(const QString &filePath);
    void onSearchResultsCopy(const QStringList &paths);
    void onSearchResultsMove(const QStringList &paths);
    void onSearchResultsDelete(const QStringList &paths);
    void onDuplicateSearchRequested(const SearchCriteria &criteria);
    void onFolderMergeRequested(const SearchCriteria &criteria);
private:
    void setupSearchFeature();
    void searchFollowUp();
    void chooseSearchResultsDestination(const QStringList &paths, TransferOperation operation);
    // After a run that moved search results: hits follow their files or leave.
    void followMovedSearchResults();
    SearchController *m_searchController = nullptr;
    QPointer<SearchResultPanel> m_searchResultPanel;
    QPointer<SearchPanel> m_folderMergeSearchPanel;

    // Folder watch (MainWindowWatch.cpp).
public:
    WatchService *watchService() const { return m_watchService; }
    WatchToast *watchToast() const { return m_watchToast; }
    WatchStatusWindow *watchStatusWindow() const;
    void showWatchStatusWindow();

private:
    void setupWatchService();
    void startWatchService();
    // Reloads the profiles and shows the summary; false without a service.
    bool applyWatchSettings();
    WatchService *m_watchService = nullptr;
    WatchToast *m_watchToast = nullptr;
    QPointer<WatchStatusWindow> m_watchStatusWindow;

    // LAN collection (MainWindowCollection.cpp).
public:
    CollectionStatusWindow *collectionStatusWindow() const;
    // Tests: the delay of the start-up check after the LAN feature started.
    static void setCollectionStartupDelayForTesting(int ms);
public slots:
    void openCollectionSettings();
    void openCollectionStatusWindow();

private:
    void setupCollectionFeature();
    void onCollectionNotice(const QString &profileId, const QString &title, const QString &body, int count,
                            qint64 bytes);
    QPointer<CollectionStatusWindow> m_collectionStatusWindow;
    // One toast serves every collection notice, so hidden ones do not pile up.
    QPointer<LanActivityToast> m_collectionNoticeToast;

public:
    LanActivityToast *collectionNoticeToast() const;
};
