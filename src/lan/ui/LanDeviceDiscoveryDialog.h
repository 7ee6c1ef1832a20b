#pragma once

#include "lan/service/LanDiscoveryProtocol.h"

#include <QDialog>
#include <QString>

class LanDiscoveryClient;
class QLabel;
class QPushButton;
class QShowEvent;
class QTableWidget;

// Searches the LAN and lists the PCs that answered; the user picks one to
// pair with (a new PC) or connect to (a paired PC). Being listed creates no
// trust: the caller acts on the choice. Everything shown in the table came
// from the network and is shown as plain text.
class LanDeviceDiscoveryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanDeviceDiscoveryDialog(QWidget *parent = nullptr);

    LanDiscoveryProtocol::LanDiscoveredDevice selectedDevice() const;
    LanDiscoveryProtocol::LanDiscoveredDevice deviceForRow(int row) const;

    LanDiscoveryClient *client() const { return m_client; }
    QTableWidget *table() const { return m_table; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *pairButton() const { return m_pair; }
    QPushButton *searchAgainButton() const { return m_searchAgain; }

    // The labels of the table (translated under QObject).
    static QString platformLabel(const QString &platform);
    static QString stateLabel(const LanDiscoveryProtocol::LanDiscoveredDevice &device);

public slots:
    void startSearch();
    void refreshTable();
    void updateButtons();
    void acceptSelection();

protected:
    void showEvent(QShowEvent *event) override;

private:
    LanDiscoveryClient *m_client = nullptr;
    QLabel *m_status = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_pair = nullptr;
    QPushButton *m_searchAgain = nullptr;
    QString m_preferredDeviceId;
    bool m_searching = false;
    bool m_started = false;
    bool m_refreshing = false;
};
