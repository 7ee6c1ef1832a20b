#pragma once

#include <QWidget>

class QLabel;

// The network settings page. The LAN service is not part of this build: the
// page shows the LAN settings in force (port, device name, whether the LAN is
// switched on, command-line overrides included) and says that the service
// arrives later. It has no editable control yet, so applyToStore() writes
// nothing.
class NetworkSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit NetworkSettingsWidget(QWidget *parent = nullptr);
    void applyToStore();

private:
    QLabel *m_status = nullptr;
    QLabel *m_intro = nullptr;
};
