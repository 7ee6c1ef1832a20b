#pragma once

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;

// The collection status window: the profiles, the selected one's state and
// pending deletes, the last plan, the recent history (50 runs), and the
// buttons to scan, execute, cancel and retry the pending deletes. A thin view
// over the collection service and its stores.
class CollectionStatusWindow : public QMainWindow
{
    Q_OBJECT
public:
    // host: kept as a guarded pointer (the main window); parent: the Qt
    // parent (null makes a top-level window).
    CollectionStatusWindow(QWidget *host, QWidget *parent = nullptr);

    // Refreshes profiles, status, history and the last plan.
    void reload();
    void refreshStatus();
    QString selectedProfileId() const;
    void selectProfile(const QString &profileId);

    QListWidget *profileList() const { return m_profiles; }
    QTreeWidget *planView() const { return m_plan; }
    QTreeWidget *historyView() const { return m_history; }
    QLabel *statusLabel() const { return m_status; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildUi();
    void retranslate();
    void fillPlan();
    void fillHistory();
    void onScan();
    void onExecute();
    void onCancel();
    void onRetry();

    QPointer<QWidget> m_host;
    QListWidget *m_profiles = nullptr;
    QLabel *m_profilesTitle = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_planTitle = nullptr;
    QLabel *m_historyTitle = nullptr;
    QTreeWidget *m_plan = nullptr;
    QTreeWidget *m_history = nullptr;
    QPushButton *m_scan = nullptr;
    QPushButton *m_execute = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_close = nullptr;
};
