#pragma once

#include <QMainWindow>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class WatchService;

// The window in which the user watches and steers the automatic
// distribution: per-profile scan status and counts, every tracked file with
// its state, and the history; pause and resume, scans, cancel, confirming the
// held run and previewing the Ready files. It keeps no state of its own:
// every refresh rebuilds everything from the service and the stores.
//
// Key presses here stay here: the main window must treat this window like
// the search result panel and never turn its keys into file commands.
class WatchStatusWindow : public QMainWindow
{
    Q_OBJECT
public:
    WatchStatusWindow(WatchService *service, QWidget *hostWindow, QWidget *parent = nullptr);

    void reload();
    void refreshProfileCombo();
    QString selectedProfileId() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onPauseToggled();
    void onShowProgress();
    void onScanNow();
    void onScanIncludeExisting();
    void onCancelScan();
    void onConfirmExecute();
    void onPreviewReady();
    void fillProfileTable();
    void fillCandidateTable();
    void fillHistoryTable();

    QPointer<WatchService> m_service;
    QPointer<QWidget> m_host;
    QLabel *m_summary = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_progressButton = nullptr;
    QPushButton *m_reloadButton = nullptr;
    QComboBox *m_profileCombo = nullptr;
    QPushButton *m_scanButton = nullptr;
    QPushButton *m_scanExistingButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_previewButton = nullptr;
    QLabel *m_hint = nullptr;
    QTableWidget *m_profileTable = nullptr;
    QTableWidget *m_candidateTable = nullptr;
    QTableWidget *m_historyTable = nullptr;
};
