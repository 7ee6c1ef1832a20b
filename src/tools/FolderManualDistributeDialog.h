#pragma once

#include "tools/FolderDistributeDestination.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QVBoxLayout;

// Lets the user assign every file below one folder (the root folder) to the
// root itself or to one of its sub-folders, shows the plan as counts and as
// a preview, and carries it out through the folder tools' moves.
class FolderManualDistributeDialog : public QDialog
{
    Q_OBJECT
public:
    FolderManualDistributeDialog(const QString &rootPath, const QStringList &groupFolders, QWidget *parent = nullptr);

    const QList<FolderDistributeDestination> &destinations() const { return m_destinations; }

private slots:
    void onApplyAssignments();
    void onAutoDistribute();
    void onReload();
    void onBulkAssignToSelection();
    void onFilterChanged(int index);
    void onDestinationChanged();
    void onSummaryCardClicked(int index);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void rebuildDestinations();
    void rebuildSummaryCards();
    void rebuildFileTable();
    void rebuildPreviewPanels();
    void updateStatusSummary();

    QString destinationPathForRow(int row) const;
    int destinationIndexForPath(const QString &path) const;
    int destinationIndexForFile(const QString &filePath) const;
    QString displayPathForFolder(const QString &folder) const;
    QList<int> rowsForDestinationIndex(int index, bool onlyMoving) const;
    QString currentParentPath(const QString &filePath) const;
    QString currentParentLabel(const QString &filePath) const;
    QColor colorForDestination(int index) const;
    void setDestinationForRow(int row, int index);
    QString displayPathForFile(const QString &filePath) const;
    bool rowMoves(int row) const;
    void colourRow(int row, int index);

    QString m_rootPath;
    QStringList m_groupFolders;
    QList<FolderDistributeDestination> m_destinations;
    QLabel *m_header = nullptr;
    QLabel *m_help = nullptr;
    QLabel *m_status = nullptr;
    QFrame *m_summaryFrame = nullptr;
    QHBoxLayout *m_summaryLayout = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTableWidget *m_table = nullptr;
    QScrollArea *m_previewScroll = nullptr;
    QWidget *m_previewContainer = nullptr;
    QVBoxLayout *m_previewLayout = nullptr;
    QComboBox *m_filter = nullptr;
    QComboBox *m_bulk = nullptr;
    QPushButton *m_bulkButton = nullptr;
    QPushButton *m_applyButton = nullptr;
    QPushButton *m_autoButton = nullptr;
    QPushButton *m_reloadButton = nullptr;
    int m_selectedCard = -1;
};
