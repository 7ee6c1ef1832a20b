#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Edits what the user may change of a known peer: name, address, port,
// automatic connection and how long the trust lasts. The device id and
// everything the peer announced are kept as given.
class LanPeerEditDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanPeerEditDialog(QWidget *parent = nullptr);

    void setPeer(const LanPeerInfo &peer);
    LanPeerInfo peer() const;

    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *addressEdit() const { return m_address; }
    QSpinBox *portSpin() const { return m_port; }
    QCheckBox *autoConnectCheck() const { return m_autoConnect; }
    QRadioButton *persistentButton() const { return m_persistent; }
    QRadioButton *sessionOnlyButton() const { return m_sessionOnly; }

private:
    LanPeerInfo m_peer;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QSpinBox *m_port = nullptr;
    QCheckBox *m_autoConnect = nullptr;
    QRadioButton *m_persistent = nullptr;
    QRadioButton *m_sessionOnly = nullptr;
};
