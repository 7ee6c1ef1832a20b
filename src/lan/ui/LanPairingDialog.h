#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;

// Shown on both PCs while a pairing runs: who asks (name, address and device
// id, all as the peer sent them, shown as plain text), the confirmation code
// to compare, allow or refuse, and whether the trust outlasts this run.
// Never modal: a peer asking to pair must not hold the main window.
class LanPairingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanPairingDialog(QWidget *parent = nullptr);

    void setPeerName(const QString &name);
    void setCode(const QString &code);
    void setAddress(const QString &address);
    void setDeviceId(const QString &deviceId);
    bool persistentTrust() const;

    QLabel *peerLabel() const { return m_peer; }
    QLabel *codeLabel() const { return m_code; }
    QLabel *originLabel() const { return m_origin; }
    QCheckBox *trustCheck() const { return m_trust; }

private:
    void updateOrigin();

    QLabel *m_peer = nullptr;
    QLabel *m_origin = nullptr;
    QLabel *m_code = nullptr;
    QCheckBox *m_trust = nullptr;
    QString m_address;
    QString m_deviceId;
};
