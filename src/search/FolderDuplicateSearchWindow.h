#pragma once

#include "search/FolderDuplicateGroup.h"
#include "search/FolderDuplicateSearchStats.h"
#include "search/SearchCriteria.h"

#include <QList>
#include <QWidget>

class FolderDuplicateSearchService;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QThread;

// Runs one duplicate-folder search on its own thread and lets the user
// settle each group: choose the folder to keep, move the others to the
// freedesktop trash, count files, list sub-folders, open the kept folder.
// The kept folder is never trashed or merged away: a delete or merge whose
// candidate is the keep folder, lies inside it or holds it is refused with a
// warning. Merging, flattening and manual distribution are the folder tools'.
class FolderDuplicateSearchWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FolderDuplicateSearchWindow(QWidget *parent = nullptr);
    ~FolderDuplicateSearchWindow() override;

    void startSearch(const SearchCriteria &criteria);
    void requestStop();

    QString keepFolderPath() const { return m_keepFolderPath; }
    QStringList deleteCandidatePaths() const;
    const QList<FolderDuplicateGroup> &groups() const { return m_groups; }
    int currentGroupIndex() const;
    bool isSearchRunning() const { return m_searchRunning; }

    static int countFilesRecursively(const QString &folder);
    static int moveFoldersToTrash(const QList<QString> &paths, QList<QString> *failures = nullptr);

signals:
    void openInNewPanelRequested(const QString &absolutePath);
    void logMessage(const QString &line);
    void searchRunningChanged(bool running);
    void searchCompleted(int totalGroups, bool stopped);
    void searchRequested(const SearchCriteria &criteria);

public slots:
    void onSearchStarted();
    void onResultBatch(const QList<FolderDuplicateGroup> &groups);
    void onSearchProgress(const QString &currentPath, int scannedFolderCount, int duplicateGroupCount);
    void onSearchError(const QString &message);
    void onSearchFinished(const FolderDuplicateSearchStats &stats, bool stopped);
    void onGroupSelectionChanged();
    void onFolderItemChanged(QListWidgetItem *item);
    void onStopSearch();
    void onExecuteMerge();
    void onDeleteSelectedFolders();
    void onOpenInExplorer();
    void onOpenInNewPanel();
    void onCountFiles();
    void onShowSubfolders();
    void onManualDistribute();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslateUi();
    void applyStyle();
    void setSearchRunning(bool running);
    void setDetailEnabled(bool enabled);
    void rebuildGroupList();
    void updateDetailPane();
    void setKeepFolder(const QString &path);
    bool currentGroupIsFuzzy() const;
    void updateDeleteButtonText();
    QString groupRowText(const FolderDuplicateGroup &group) const;
    void addGroupRow(const FolderDuplicateGroup &group, int index);

    QList<FolderDuplicateGroup> m_groups;
    QString m_keepFolderPath;
    bool m_searchRunning = false;
    bool m_updating = false;
    bool m_subfolderListing = false; // the folder list shows the sub-folder listing
    bool m_idle = true;
    int m_detailGroupIndex = -1; // the group the detail pane shows
    QThread *m_thread = nullptr;
    FolderDuplicateSearchService *m_service = nullptr;

    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_stopButton = nullptr;
    QLabel *m_criteria = nullptr;
    QListWidget *m_groupList = nullptr;
    QLabel *m_detailTitle = nullptr;
    QLabel *m_detailMeta = nullptr;
    QGroupBox *m_folderBox = nullptr;
    QListWidget *m_folderList = nullptr;
    QGroupBox *m_layoutBox = nullptr;
    QRadioButton *m_keepStructure = nullptr;
    QRadioButton *m_flatten = nullptr;
    QRadioButton *m_distribute = nullptr;
    QPushButton *m_mergeButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QPushButton *m_explorerButton = nullptr;
    QPushButton *m_newPanelButton = nullptr;
    QPushButton *m_countButton = nullptr;
    QPushButton *m_subfolderButton = nullptr;
    QPushButton *m_manualButton = nullptr;
};
