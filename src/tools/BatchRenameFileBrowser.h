#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class NameOnlyFileSystemModel;
class QPushButton;
class QStackedWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

// The sidebar of the batch rename window: a device list (home, downloads and
// documents, local drives, network drives, cloud-synchronised roots) and,
// once a location is opened, a folder view in which files and folders are
// picked and loaded ("新規読み込み" replaces the list, "追加読み込み" adds to
// it) or dragged onto the source table. Drives are the mounts of the platform
// drive list. GUI thread only.
class BatchRenameFileBrowser : public QWidget
{
    Q_OBJECT
public:
    enum ItemRole {
        PathRole = Qt::UserRole,
        CloudRole = Qt::UserRole + 1,
        CloudStatusRole = Qt::UserRole + 2,
        CloudProviderRole = Qt::UserRole + 3,
    };

    explicit BatchRenameFileBrowser(QWidget *parent = nullptr);

    void buildDeviceTree();
    void navigateToFolder(const QString &path);
    void showDeviceList();
    void refreshDeviceList();
    QStringList pathsFromFolderSelection() const;

    QTreeWidget *deviceTree() const { return m_deviceTree; }
    QTreeView *folderView() const { return m_folderView; }
    bool folderViewShown() const;

    // The trimmed volume label, else the mount point itself.
    static QString displayNameForDrive(const QString &rootPath);
    // True when the mount holding the path is a network file system.
    static bool isNetworkDrive(const QString &path);
    // The files to load for a mixed list: a folder gives the files directly
    // inside it (no hidden ones, no sub-folders, listed by their bytes so no
    // name is lost), a file itself, a "lan:" item text passes unchanged;
    // anything else is skipped. Input order is kept, nothing is deduplicated.
    static QStringList expandImportPaths(const QStringList &paths);

signals:
    void loadRequested(const QStringList &paths, bool replace);

private slots:
    void onDevicesButtonClicked();
    void onDeviceItemActivated(QTreeWidgetItem *item, int column);
    void onDeviceContextMenu(const QPoint &pos);
    void onFolderContextMenu(const QPoint &pos);

private:
    // Shows the folder, or waits for it while a share on the way is read.
    void showFolder(const QString &folder);

    NameOnlyFileSystemModel *m_model = nullptr;
    QString m_pendingFolder;
    QStackedWidget *m_stack = nullptr;
    QTreeWidget *m_deviceTree = nullptr;
    QTreeView *m_folderView = nullptr;
    QPushButton *m_devicesButton = nullptr;
};
