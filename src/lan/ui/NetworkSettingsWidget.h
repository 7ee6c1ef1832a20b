#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The network page of the settings dialog. The LAN fields (switches, device
// name, port, receive folder, hash check) are written only when the dialog
// saves (applyToStore); peer and share actions take effect at once through
// the LAN transfer manager, the peer registry, the secret store and the
// share registry. Texts that came from peers are shown as plain text.
class NetworkSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ActivityLines = 200;
    static constexpr int HistoryRecords = 30;

    explicit NetworkSettingsWidget(QWidget *parent = nullptr);

    void reloadFromStore();
    void applyToStore();
    QString selectedPeerId() const;

    QCheckBox *enabledCheck() const { return m_enabled; }
    QCheckBox *discoveryCheck() const { return m_discovery; }
    QCheckBox *notifyCheck() const { return m_notify; }
    QLineEdit *deviceNameEdit() const { return m_deviceName; }
    QSpinBox *portSpin() const { return m_port; }
    QLineEdit *receiveFolderEdit() const { return m_receiveFolder; }
    QCheckBox *verifyHashCheck() const { return m_verifyHash; }
    QLabel *statusLabel() const { return m_status; }
    QTableWidget *peersTable() const { return m_peers; }
    QTableWidget *sharesTable() const { return m_shares; }
    QPlainTextEdit *activityView() const { return m_activity; }
    QPlainTextEdit *historyView() const { return m_history; }

    static QString availabilityLabel(int availability);

public slots:
    void searchDevices();
    void addPeer();
    void editSelectedPeer();
    void removeSelectedPeer();
    void repairSelectedPeer();
    void testSelectedPeer();
    void removeAllPeers();
    void addShare();
    void editSelectedShare();
    void removeSelectedShare();
    void refreshPeerList();
    void refreshShareList();
    void refreshActivityLog();
    void refreshTransferHistory();

signals:
    void settingsChanged();
    void addPeerRequested();

private:
    void showServerState(bool listening, quint16 port, const QString &error);
    void showConnectionTest(const QString &deviceId, bool success, const QString &message);
    void chooseReceiveFolder();
    QString selectedShareId() const;
    void saveShare(const class LanShare &share);
    void showBox(int icon, const QString &title, const QString &text);

    QCheckBox *m_enabled = nullptr;
    QCheckBox *m_discovery = nullptr;
    QCheckBox *m_notify = nullptr;
    QLineEdit *m_deviceName = nullptr;
    QSpinBox *m_port = nullptr;
    QLineEdit *m_receiveFolder = nullptr;
    QPushButton *m_browse = nullptr;
    QCheckBox *m_verifyHash = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_intro = nullptr;
    QTableWidget *m_peers = nullptr;
    QTableWidget *m_shares = nullptr;
    QPlainTextEdit *m_activity = nullptr;
    QPlainTextEdit *m_history = nullptr;
};
