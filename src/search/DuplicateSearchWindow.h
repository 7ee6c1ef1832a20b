#pragma once

#include "search/DuplicateGroup.h"
#include "search/DuplicateScanCriteria.h"

#include <QHash>
#include <QList>
#include <QWidget>

class DuplicateFileScanner;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QThread;

// Runs one duplicate-file scan on its own thread and shows the groups on the
// left and the selected group's files as cards on the right. Marked files go
// to the freedesktop trash after a confirmation; nothing is ever deleted for
// good.
class DuplicateSearchWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DuplicateSearchWindow(QWidget *parent = nullptr);
    ~DuplicateSearchWindow() override;

    void startScan(const DuplicateScanCriteria &criteria);

    static QString humanReadableSize(qint64 bytes);

    // Read access for the owner and the tests.
    const QList<DuplicateGroup> &groups() const { return m_groups; }
    QHash<QString, qint64> deleteCandidates() const { return m_deleteCandidates; }
    bool isScanRunning() const { return m_scanRunning; }

signals:
    void openInNewPanelRequested(const QString &filePath);
    void openParentInPanelRequested(const QString &filePath);
    void scanRequested(const DuplicateScanCriteria &criteria);

public slots:
    void onScanStarted();
    void onScanProgress(const QString &message, int current, int total);
    void onGroupsReady(const QList<DuplicateGroup> &groups);
    void onScanFinished(int groupCount, bool stopped);
    void onScanError(const QString &message);
    void onGroupSelectionChanged();
    void onDeleteCandidateToggled(const QString &filePath, bool candidate);
    void onMoveCandidatesToTrash();
    void onStopScan();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void applyStyle();
    void retranslateUi();
    void setScanRunning(bool running);
    // The finished line: its word, the number of groups and what they free.
    void showFinishedStatus();
    void rebuildGroupList();
    QString groupItemText(int index) const;
    void rebuildCards();
    void updateCandidateSummary();
    void openPath(const QString &path);
    void openParentFolder(const QString &path);
    void copyPathToClipboard(const QString &path);

    QList<DuplicateGroup> m_groups;
    QHash<QString, qint64> m_deleteCandidates;
    bool m_scanRunning = false;
    // The status shows the finished line (kept true to the groups listed).
    bool m_finishedShown = false;
    bool m_finishedStopped = false;
    int m_finishedGroupCount = 0;
    QThread *m_thread = nullptr;
    DuplicateFileScanner *m_scanner = nullptr;

    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_candidateSummary = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QListWidget *m_groupList = nullptr;
    QScrollArea *m_cardScroll = nullptr;
    QWidget *m_cardContainer = nullptr;
    QHBoxLayout *m_cardLayout = nullptr;
};
