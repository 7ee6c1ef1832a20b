#pragma once

#include "lan/protocol/LanDirectoryListResult.h"
#include "lan/protocol/LanShareListResult.h"
#include "panels/FileItemRef.h"
#include "panels/LocalFolderModel.h"
#include "panels/RemoteHistoryEntry.h"
#include "platform/DriveList.h"
#include "reservations/TransferReservationItem.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferOperation.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class FilePanelNavigationController;
struct FolderMergeGroup;
class FilePanelToolbar;
class PanelDriveListWidget;
class PanelListView;
class PanelTreeView;
class QAbstractItemView;
class QFileIconProvider;
class QLabel;
class QListWidgetItem;
class QMenu;
class QStackedWidget;
class QTimer;
class RemoteFileModel;

// One browsing pane: a toolbar over four stacked views (details, list, icons
// and the PC drive view). The three item views show a local folder through
// one LocalFolderModel, or a LAN peer's share through the panel's
// RemoteFileModel. The panel navigates, selects, refreshes, renames, creates
// and deletes itself; everything larger (copy, move, reservations, archives,
// searches, LAN sends) leaves it as a request signal that the panel manager
// relays. Commands are slots so the main window can call them by name on the
// active panel. GUI thread only.
//
// The implementation is split by concern: construction, views and refresh
// (FilePanel.cpp), navigation and selection (FilePanelNavigation.cpp),
// clipboard commands (FilePanelClipboard.cpp), file commands
// (FilePanelCommands.cpp), properties (FilePanelProperties.cpp) and the LAN
// remote mode (FilePanelRemote.cpp).
class FilePanel : public QFrame
{
    Q_OBJECT
public:
    enum ViewMode { Details = 0, Icons = 1, List = 2 };
    Q_ENUM(ViewMode)

    explicit FilePanel(QWidget *parent = nullptr);
    ~FilePanel() override;

    ViewMode viewMode() const { return m_viewMode; }
    void setPanelTitle(const QString &title);
    QString panelTitle() const { return m_title; }
    // The panel's own title ("サブパネル 2"): shown now, or, while the panel
    // shows a LAN peer under the peer's title, once it leaves the peer.
    void setOwnTitle(const QString &title);
    void setMainPanel(bool mainPanel);
    bool isMainPanel() const { return m_mainPanel; }
    bool isActive() const { return m_active; }

    bool canGoBack() const;
    bool canGoForward() const;
    int itemCount() const;
    // What the panel can say of its folder: Listed for a listed folder (and
    // the PC view, a LAN share, a first read too short to be told), else
    // why it shows no rows. folderStatusText() says it in a few words for
    // the status bar, in place of the item count; empty when Listed.
    LocalFolderModel::FolderState folderState() const;
    QString folderStatusText() const;
    int selectedCount() const;
    QAbstractItemView *currentItemView() const;
    // The least width at which the panel's toolbar keeps its address bar at
    // a comfortable width, with its up button beside it or without. A
    // narrower panel keeps the bar too, down to the panel's minimum width.
    int widthKeepingAddressBar(bool withUpButton = true) const;
    // The panel's least width: room for a few columns of the list, or, when
    // narrow, no more than its toolbar needs ("⋮" beside a short address
    // bar). A panel area that cannot give every panel its usual least width
    // on the screen lets its panels go narrow.
    int leastWidth(bool narrow) const;
    void setNarrowAllowed(bool allowed);
    bool isNarrowAllowed() const { return m_narrowAllowed; }
    bool isRemoteMode() const;
    bool isPcView() const;

    // Shows a local folder; false (and, with showErrors, a warning) when the
    // path names no usable folder. The folder already shown is not reloaded.
    bool applyRootPath(const QString &path, bool addToHistory, bool showErrors);

    QString currentPath() const;
    // The location as the user reads it: a folder of this PC in native form,
    // a peer's folder by the peer's and the share's names (never their ids).
    QString locationText() const;
    QList<QModelIndex> selectedEntriesInCurrentView() const;
    void openFolderAndSelectFile(const QString &path);
    void selectFileInCurrentView(const QString &path);
    void showPcView(bool addToHistory);

    // LAN remote mode (FilePanelRemote.cpp).
    QString remoteDeviceId() const;
    QString remoteShareId() const;
    // Tests shorten the listing time-out (15000 ms); 0 restores it.
    void setRemoteListingTimeoutForTesting(int milliseconds);

    QStringList selectedFilePaths() const;
    QStringList selectedRemoteEndpointStrings() const;
    QList<FileItemRef> selectedItemRefs() const;

    // Finishes a cut once its transfer has succeeded: the source panel
    // refreshes and the panels' cut/copy state is emptied.
    static void completeCutTransfer();

    // The text of a drive: the volume label or "ローカル ディスク" with the mount
    // point ("ローカル ディスク (/)"); a network mount by its label, else its
    // mount point. The drive sidebar names its drives the same way.
    static QString displayNameForDrivePath(const QString &path, bool isNetwork);
    // Unmounts and ejects the drive whose mount point is path; only drives of
    // the mount table other than "/" and /boot. Runs on a pool thread.
    static bool ejectVolume(const QString &path);
    // The eject dialog's text after elapsedMs (whole seconds).
    static QString ejectProgressLabel(qint64 elapsedMs);

    // Tests answer the archive save dialog (suggested path, filter, out
    // selected filter → chosen path) and see a context menu instead of
    // running it; empty functions restore the real ones.
    using SaveDialogHook = std::function<QString(const QString &, const QString &, QString *)>;
    static void setSaveDialogHookForTesting(SaveDialogHook hook);
    using ContextMenuHook = std::function<void(QMenu *)>;
    static void setContextMenuHookForTesting(ContextMenuHook hook);

public slots:
    // Shows the shares of a paired LAN peer, or re-opens the browse session
    // of the peer already shown (FilePanelRemote.cpp).
    void openLanPeer(const QString &deviceId);
    void navigateTo(const QString &path);
    void navigateToPc();
    void goBack();
    void goForward();
    void goUp();
    void setViewMode(FilePanel::ViewMode mode);
    void refresh();
    void selectAllItems();
    void scheduleRefresh();
    bool displaysAffectedPath(const QString &path) const;
    static QString normalizedComparePath(const QString &path);
    void setActive(bool active);
    void applyDropActionFromSettings();
    void applyShowHiddenFilesFromSettings();
    void applyIconMetrics();
    void retranslateUi();
    void deleteSelectedItems();

    // Folder distribution (FilePanelFolderSort.cpp).
    bool canSortCurrentFolder() const;
    bool canSortSelectedFolders() const;
    void sortFilesInSelectedFolders();

    // Merge of same-named sub-folders (FilePanelFolderMerge.cpp).
    void mergeDuplicateSubfoldersInSelectedFolders();

    // Archive commands (FilePanelArchive.cpp).
    void compressSelectedItems();
    void decompressSelectedItemsHere();
    void decompressSelectedItemsToFolder();
    void openSelectedArchiveWithAssociatedApp();

signals:
    void panelActivated(FilePanel *panel);
    void currentPathChanged(const QString &path);
    void viewModeChanged(FilePanel::ViewMode mode);
    void copyRequested(const QStringList &sourcePaths, const QString &targetDirectory);
    void compressRequested(const QStringList &sourcePaths, const QString &archivePath, const QString &formatId,
                           const QString &backendId);
    void decompressRequested(const QString &archivePath, const QString &destinationDir, const QString &backendId);
    void openArchiveRequested(const QString &archivePath);
    void fileTransferRequested(const QStringList &sourcePaths, const QString &targetDirectory,
                               TransferOperation operation, bool fromCutPaste = false);
    void openInNewPanelRequested(const QString &path);
    void closeRequested(FilePanel *panel);
    void statusInfoChanged(int totalItems, int selectedItems);
    void deviceSearchRequested(const QString &text, const QString &rootPath);
    void webSearchRequested(const QString &text);
    void batchRenameRequested(const QStringList &paths);
    void transferReservationRequested(const QStringList &sourcePaths, const QString &destinationDir,
                                      TransferOperation operation);
    void transferReservationRequested(const TransferReservationItem &item);
    void lanSendRequested(const QStringList &sourcePaths);
    void copyFeedbackRequested(const QString &message);
    // A short note for the status bar.
    void statusMessageRequested(const QString &message);

private slots:
    void onItemActivated(const QModelIndex &index);
    // A double click on a view's background: a failed LAN listing, which
    // has no rows, reconnects.
    void onViewBackgroundActivated();
    void onExternalDrop(const QStringList &sourcePaths, const QString &targetDirectory,
                        Qt::KeyboardModifiers modifiers);
    void openSelectedInNewPanel();
    void onViewInteraction();
    void onContextMenuRequested(const QPoint &pos);
    void copySelectedItems();
    void cutSelectedItems();
    void pasteClipboardContents();
    void copySelectedPath();
    void renameSelectedItem();
    void createNewFolder();
    void createNewFile();
    void showSelectedProperties();

private:
    // Folder distribution of folders on a LAN share (FilePanelFolderSort.cpp).
    void sortFilesInSelectedRemoteFolders();
    // The rest of a folder distribution once its folders are read.
    void proposeFolderSort(const QList<FileEndpointId> &folders, const QStringList &files, const QString &shown);
    // Construction and views (FilePanel.cpp).
    void buildViews();
    void connectServices();
    void connectToolbar();
    void connectViews();
    void connectSelectionModel(QAbstractItemView *view);
    void showItemViewOfMode();
    void performRefresh();
    void updateToolbarState();
    // Shows, above the rows, why the shown folder has none: it is being
    // read, its share does not answer or has gone, it is missing or
    // cannot be read.
    void updateFolderState();
    void emitStatusInfoChanged();
    void updateActiveStyle();
    void onThemeChanged();
    // PC drive view (FilePanelDriveView.cpp).
    void rebuildDriveList();
    void updateDriveViewLayout();
    void applyDriveRowVisibility();
    void openDriveTile(QListWidgetItem *tile);
    void openDriveTileInFileManager(QListWidgetItem *tile);
    void showDriveTileStatus(QListWidgetItem *tile);
    void formatDriveTile(QListWidgetItem *tile);
    void ejectDriveTile(QListWidgetItem *tile);
    static bool driveTileActionable(const QListWidgetItem *tile, DriveList::Drive *drive);
    static bool driveTileEjectable(const QListWidgetItem *tile);
    static bool driveTileFormattable(const QListWidgetItem *tile);

    // Archive commands (FilePanelArchive.cpp).
    QStringList localSelectionForArchive() const;
    void decompressSelected(bool intoFolder);
    void mergeFolderGroupsOnChoice(const QList<FolderMergeGroup> &groups, const QString &share);

    // Context menu (FilePanelContextMenu.cpp).
    void buildCloudMenu(QMenu *menu, const QList<QListWidgetItem *> &tiles);
    void buildDriveMenu(QMenu *menu, const QList<QListWidgetItem *> &tiles);
    void buildFileMenu(QMenu *menu);

    // Navigation (FilePanelNavigation.cpp).
    void applyHistoryEntry(const QString &path, bool showErrors);
    void onDriveItemDoubleClicked(QListWidgetItem *item);
    bool acceptDriveActivation(QListWidgetItem *item, QString *path) const;
    void activateLocalFile(const QString &path);
    void openLocalFile(const QString &path);
    void activateShortcut(const QString &path);
    void activateRemoteIndex(const QModelIndex &index);
    void selectIndexNow(const QModelIndex &index);

    // LAN remote mode (FilePanelRemote.cpp).
    void connectRemoteMode();
    void applyRemoteModelToViews();
    void requestRemoteListing(bool pushHistory);
    void enterRemoteShare(const QString &shareId, const QString &shareName, bool writable);
    void leaveRemoteMode();
    void goBackRemote();
    void goForwardRemote();
    void goUpRemote();
    void replayRemoteHistoryEntry();
    void reconnectRemote();
    // The panel holds the browse session of the device it shows (one at a
    // time) and lets go of it on leaving, switching or destruction.
    void holdBrowseSession(const QString &deviceId);
    void releaseBrowseSession();
    void onRemoteListingTimeout();
    void onBrowsePhaseChanged(const QString &deviceId, const QString &phase);
    void onBrowseReady(const QString &deviceId);
    void onBrowseDisconnected(const QString &deviceId, const QString &reason);
    void onShareListReceived(const LanShareListResult &result);
    void onDirectoryListReceived(const LanDirectoryListResult &result);

    // Clipboard commands (FilePanelClipboard.cpp).
    void recordSelection(const QString &operation);
    void pasteIntoLocalFolder();
    void pasteIntoRemoteFolder();

    // File commands (FilePanelCommands.cpp).
    void createNewItem(bool folder);
    bool remoteShareWritable() const;
    void showRemoteWriteRefusal();
    // Runs one FileEndpointOps call; a refusal it reports inside the call is
    // shown at once, otherwise its id becomes pendingRequestId.
    void runEndpointRequest(const std::function<QString()> &call);
    void onEndpointOpFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message,
                              const QString &deviceId, const QString &shareId, const QString &relativePath);
    void deleteLocalSelection();
    void deleteRemoteSelection();

    FilePanelNavigationController *m_navigation = nullptr;
    LocalFolderModel *m_fsModel = nullptr;
    FilePanelToolbar *m_toolbar = nullptr;
    PanelTreeView *m_detailsView = nullptr;
    PanelListView *m_iconView = nullptr;
    PanelListView *m_listView = nullptr;
    PanelDriveListWidget *m_driveList = nullptr;
    QStackedWidget *m_viewStack = nullptr;
    QLabel *m_folderStateLabel = nullptr;
    // Runs while a first read is too young to be told as such.
    QTimer *m_readingNoticeTimer = nullptr;
    static constexpr int ReadingNoticeDelayMs = 400;
    ViewMode m_viewMode = Details;
    QString m_title;
    bool m_active = false;
    bool m_mainPanel = false;
    bool m_narrowAllowed = false;
    QString m_pendingSelectionPath;
    QTimer *m_refreshTimer = nullptr;
    bool m_refreshInProgress = false;
    bool m_refreshAgain = false;
    // The item count last reported by statusInfoChanged.
    int m_reportedItemCount = -1;
    RemoteFileModel *m_remoteModel = nullptr;
    QTimer *m_remoteListingTimer = nullptr;
    QString m_remoteListingRequestId;
    QString m_pendingRequestId;
    QList<RemoteHistoryEntry> m_remoteHistory;
    int m_remoteHistoryIndex = -1;
    bool m_replayingRemoteHistory = false;
    QString m_heldBrowseDevice;
    QString m_titleBeforeRemote;
    QHash<QString, QString> m_remoteShareNames; // share id -> display name, for history steps

    // Set while a FileEndpointOps call of this panel runs; an answer that
    // arrives meanwhile is the call's own immediate refusal.
    bool m_inEndpointCall = false;
    // Icon providers handed to the model, which does not own them; an old
    // one is kept until the panel goes, as the views may still hold icons it made.
    std::vector<std::unique_ptr<QFileIconProvider>> m_iconProviders;
    QString m_immediateAnswerId;
};

// The paths of every file directly inside a folder (hidden files included,
// no subfolder entered), sorted by name; empty when there is no such folder.
QStringList collectFilesInFolder(const QString &folder);
