#pragma once

#include "search/SearchCriteria.h"
#include "search/SearchResult.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QTimer;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The hits of one file search, in a folder tree and a flat table that
// always hold the same rows, with the run status, the locations and
// conditions, a hit counter and a filter. A hit is identified by its
// absoluteFilePath ("/" separators, compared exactly); names that are not
// valid UTF-8 are shown with U+FFFD but carried byte-exact. What the user
// does with the hits goes out as signals.
class SearchResultPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SearchResultPanel(QWidget *parent = nullptr);

    void beginResults(const SearchCriteria &criteria);
    void appendResults(const QList<SearchResult> &results);
    // Puts hits that arrived but are not in the views yet into them.
    void flushPendingRows();
    void setProgressPath(const QString &path, int hitCount);
    void finishResults(int hitCount, bool stopped, long long elapsedMs);
    void clearResults();
    void relocateResults(const QHash<QString, QString> &oldToNew);
    void removeResults(const QList<QString> &paths);
    bool hasResults() const { return !m_results.isEmpty(); }
    QStringList selectedTableFilePaths() const;
    QStringList selectedTreeFilePaths() const;
    QString criteriaSummaryText() const;

    // Read access for the owner and the tests.
    const QList<SearchResult> &results() const { return m_results; }
    QList<SearchResult> shownResults() const;
    int runState() const { return m_runState; }
    int hitCount() const { return m_hitCount; }
    int shownCount() const { return m_shownCount; }
    QTableWidget *table() const { return m_table; }
    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *filterEdit() const { return m_filter; }
    QString statusText() const;
    QString countText() const;
    QStringList summaryTexts() const;
    bool isTreeViewActive() const;
    // The panel height at which the shown view has room for that many rows
    // at the current width (the header may wrap).
    int heightForRows(int rows) const;

    // The context menu for a list of paths, not yet shown; null for none.
    std::unique_ptr<QMenu> buildResultsContextMenu(QWidget *parent, const QList<QString> &paths);
    void showResultsContextMenu(QWidget *parent, const QPoint &globalPos, const QList<QString> &paths);

    // Test seam: answers the export's file chooser instead of a dialog.
    using ExportPathChooser = std::function<QString()>;
    static void setExportPathChooserForTesting(ExportPathChooser chooser);

signals:
    void resultActivated(const QString &filePath);
    void deviceSearchRequested(const QString &text, const QString &rootPath);
    void webSearchRequested(const QString &text);
    void closeRequested();
    void copyFilesRequested(const QList<QString> &paths);
    void moveFilesRequested(const QList<QString> &paths);
    void deleteFilesRequested(const QList<QString> &paths);
    void openInNewPanelRequested(const QString &path);

public slots:
    void onResultDoubleClicked(int row, int column);
    void onContextMenu(const QPoint &pos);
    void onTreeContextMenu(const QPoint &pos);
    void onTreeItemDoubleClicked(QTreeWidgetItem *item, int column);
    void onFilterChanged(const QString &text);
    void onExportResults();
    void onClearClicked();
    void setTreeViewActive(bool tree);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslateUi();
    void applyFileSearchViewLayout();
    void updateSummary();
    void updateResultCount();
    QString stateText() const;
    bool passesFilter(const SearchResult &hit) const;
    void rebuildTable();
    void clearTree();
    void addRows(const QList<const SearchResult *> &hits);
    QTreeWidgetItem *ensureFolderItem(const QString &folderPath);
    void addResultToTree(const SearchResult &hit);
    void openFile(const QString &path);
    static QString sizeText(const SearchResult &hit);
    static QString timeText(const SearchResult &hit);

    QList<SearchResult> m_results;
    SearchCriteria m_criteria;
    int m_runState = 0;
    int m_hitCount = 0;
    int m_shownCount = 0;
    qint64 m_elapsedMs = 0;
    QHash<QString, QTreeWidgetItem *> m_folderMap;
    QTreeWidgetItem *m_rootItem = nullptr;
    QString m_filterText;
    // Hits before this index are in the views (when they pass the filter).
    // Once the views are large, batches that come in quick succession are
    // put in together, so a long search does not lay the tree out again
    // for every 50 hits.
    qsizetype m_appliedCount = 0;
    QTimer *m_flushTimer = nullptr;
    QElapsedTimer m_lastFlush;

    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_locationsSummary = nullptr;
    QLabel *m_criteriaSummary = nullptr;
    QPushButton *m_treeButton = nullptr;
    QPushButton *m_listButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QPushButton *m_mergeCandidatesButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QLineEdit *m_filter = nullptr;
    QStackedWidget *m_stack = nullptr;
    QTreeWidget *m_tree = nullptr;
    QTableWidget *m_table = nullptr;
};
