#pragma once

#include "lan/protocol/LanPeerInfo.h"

#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QSpinBox;

// Chooses the receiver of a send: a known peer, or an address typed in.
class LanSendDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanSendDialog(const QList<LanPeerInfo> &peers, QWidget *parent = nullptr);

    QString selectedDeviceId() const;
    bool useManualAddress() const;
    QString manualHost() const;
    quint16 manualPort() const;

    QComboBox *targetCombo() const { return m_target; }
    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portSpin() const { return m_port; }

private:
    void updateManualFields();

    QComboBox *m_target = nullptr;
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
};
