#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The network page of the settings dialog: the LAN switches, device name,
// port, receive folder and hash check of this PC, the LAN server's state and
// an introduction. The fields are written only when the dialog saves
// (applyToStore); the dialog then has the LAN service take them. Trusted
// devices, shared folders and the LAN logs come with the LAN interface.
class NetworkSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkSettingsWidget(QWidget *parent = nullptr);

    void reloadFromStore();
    void applyToStore();

    QCheckBox *enabledCheck() const { return m_enabled; }
    QCheckBox *discoveryCheck() const { return m_discovery; }
    QCheckBox *notifyCheck() const { return m_notify; }
    QLineEdit *deviceNameEdit() const { return m_deviceName; }
    QSpinBox *portSpin() const { return m_port; }
    QLineEdit *receiveFolderEdit() const { return m_receiveFolder; }
    QCheckBox *verifyHashCheck() const { return m_verifyHash; }
    QLabel *statusLabel() const { return m_status; }

signals:
    void settingsChanged();

private:
    void showServerState(bool listening, quint16 port, const QString &error);
    void chooseReceiveFolder();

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
};
