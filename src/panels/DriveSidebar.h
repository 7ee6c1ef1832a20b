#pragma once

#include "cloud/CloudStorageTypes.h"
#include "lan/protocol/LanPeerInfo.h"
#include "platform/DriveList.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QMenu;
class QProgressDialog;
class QTreeWidget;
class QTreeWidgetItem;

// The left pane of the main window: quick-access folders, the PC with its
// local drives, network drives and cloud-storage roots, and the known LAN
// devices. Activating an item asks for a place (driveSelected: a path or the
// PC-view token "::pelmora:pc") or for a LAN device (lanDeviceSelected); the
// context menu opens, ejects and formats drives and explains cloud roots.
//
// The tree is first built on the event-loop turn after construction, without
// network drives, which follow 50 ms later. Cloud roots are detected on the
// thread pool; only the newest detection's own list is applied, and only
// while no detection started since (anywhere in the program) has overtaken
// it; the detector announces that one's list instead. GUI thread only.
//
// The implementation is split by concern: tree and drives (DriveSidebar.cpp),
// cloud roots (DriveSidebarCloud.cpp), LAN devices (DriveSidebarLan.cpp) and
// the context menu with eject and format (DriveSidebarMenu.cpp).
class DriveSidebar : public QWidget
{
    Q_OBJECT
public:
    explicit DriveSidebar(QWidget *parent = nullptr);
    ~DriveSidebar() override;

    // Rebuilds the whole tree with the network drives listed at once.
    void refreshDrives();
    void applyIconMetrics();

    // Emits lanDeviceSelected unless the same device was emitted less than
    // 400 ms ago; true when it emitted.
    bool activateLanDevice(const QString &deviceId);

    QString displayNameForDrive(const QString &path, bool isNetwork) const;
    // The volume mounted at "/".
    bool isSystemDrive(const QString &path) const;
    // A drive whose mount is a network file system.
    bool isNetworkDrive(const QString &path) const;

    // Opens or ejects through the volume layer; see the context menu.
    bool requestDriveEject(const QString &path);
    bool requestDriveFormat(const QString &path);

    void refreshLanDevices();

    // The context menu of an item (none for the PC item, group headers,
    // placeholders and LAN devices), owned by the caller. Entries act after
    // the menu has closed.
    QMenu *createContextMenu(QTreeWidgetItem *item);
    static QString ejectProgressLabel(qint64 elapsedMs);
    // The busy dialog an eject shows: no cancel button, window-modal.
    static std::unique_ptr<QProgressDialog> createEjectProgressDialog(QWidget *parent);

    // How a peer is shown: the item text (one line), the state line and the
    // tooltip as plain text. Peer texts lose their control characters and are
    // capped, so a peer cannot break lines or forge state text.
    struct LanPeerPresentation
    {
        QString text;
        QString stateLine;
        QString tooltip;
    };
    static LanPeerPresentation lanPeerPresentation(const LanPeerInfo &peer);
    // A peer-provided text made safe for one line: control and separator
    // characters become blanks, runs of blanks collapse, at most maxLength
    // characters are kept (an ellipsis marks the cut).
    static QString sanitizePeerText(const QString &text, int maxLength);

    // Milliseconds since the epoch for the LAN repeat guard; tests step it.
    using Clock = std::function<qint64()>;
    static void setClockForTesting(const Clock &clock);

    // Number of cloud detections started, the generation whose result the
    // detection path applied last (0 for none), and the number of finished
    // detections dropped (an older build's, or one overtaken).
    int cloudDetectionGeneration() const { return m_cloudDetectionGeneration; }
    int lastAppliedDetectionGeneration() const { return m_lastAppliedGeneration; }
    int droppedDetectionCount() const { return m_droppedDetections; }

    QTreeWidget *tree() const { return m_tree; }

signals:
    void driveSelected(const QString &path);
    void lanDeviceSelected(const QString &deviceId);

public slots:
    void onItemActivated(QTreeWidgetItem *item, int column);
    void onContextMenuRequested(const QPoint &pos);
    void refreshNetworkDrives();

private:
    void refreshDrivesCore(bool includeNetworkDrives);
    void scheduleNetworkDriveRefresh();
    void addDriveItem(QTreeWidgetItem *parent, const QString &path, const QIcon &icon, bool isNetwork);
    void addShortcutItem(QTreeWidgetItem *parent, const QString &label, const QString &path, const QIcon &icon);
    bool findDrive(const QString &path, DriveList::Drive *out) const;
    // A grey, unselectable row that says why a group is empty.
    static void addPlaceholder(QTreeWidgetItem *parent, const QString &text);

    // Cloud roots (DriveSidebarCloud.cpp).
    void startCloudDetection();
    void applyCloudRoots(const QList<CloudStorageRoot> &roots);
    void removeCloudDriveItems(QTreeWidgetItem *parent, const QList<CloudStorageRoot> &roots);
    void activateCloudItem(QTreeWidgetItem *item);
    QList<CloudStorageRoot> cloudRootsForAction() const;
    static QIcon cloudStorageIcon();

    // LAN devices (DriveSidebarLan.cpp).
    void applyLanPeerItem(QTreeWidgetItem *item, const LanPeerInfo &peer);

    // Context menu (DriveSidebarMenu.cpp).
    QMenu *createDriveMenu(QTreeWidgetItem *item, const QString &path);
    QMenu *createCloudMenu(QTreeWidgetItem *item, const QString &path);
    void openCloudRootInFileManager(QTreeWidgetItem *item);
    void showCloudStatus(QTreeWidgetItem *item);

    QTreeWidget *m_tree = nullptr;
    QTreeWidgetItem *m_quickAccessItem = nullptr;
    QTreeWidgetItem *m_pcItem = nullptr;
    QTreeWidgetItem *m_localDrivesItem = nullptr;
    QTreeWidgetItem *m_networkDrivesItem = nullptr;
    QTreeWidgetItem *m_cloudItem = nullptr;
    QTreeWidgetItem *m_lanDevicesItem = nullptr;
    QHash<QString, QTreeWidgetItem *> m_lanItemsById;
    QString m_lastLanDeviceId;
    qint64 m_lastLanActivationMs = 0;
    bool m_networkRefreshPending = false;
    int m_cloudDetectionGeneration = 0;
    int m_lastAppliedGeneration = 0;
    int m_droppedDetections = 0;
    QList<CloudStorageRoot> m_rememberedRoots;
    bool m_rememberedOnce = false;
    // The drives of the last full build, so menus and name lookups agree
    // with what the tree shows.
    QList<DriveList::Drive> m_drives;
};
