#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QSpinBox;

// Asks for the IP address and TCP port of a PC to pair with. Collects the
// answer only; the caller checks `host` and starts the pairing.
class LanConnectDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LanConnectDialog(QWidget *parent = nullptr);

    QString host() const;
    quint16 port() const;
    void setHost(const QString &host);
    void setPort(quint16 port);

    QLineEdit *hostEdit() const { return m_host; }
    QSpinBox *portSpin() const { return m_port; }

private:
    QLineEdit *m_host = nullptr;
    QSpinBox *m_port = nullptr;
};
