#pragma once

#include "transfer/engine/FileEndpointId.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

// The compact chooser of a transfer or distribution destination. For now it
// offers this PC only: the kind selector, a location field with a browse
// button, and the destination remembered for this PC. A LAN destination
// handed in by the host is shown read-only under its device.
class DestinationEndpointWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DestinationEndpointWidget(QWidget *parent = nullptr);

    FileEndpointId destination() const;
    // Shows the endpoint; emits nothing.
    void setDestination(const FileEndpointId &endpoint);
    QString displayLabel() const;

signals:
    void destinationChanged();

private slots:
    void onKindChanged();
    void onBrowse();
    void onLocalPathEdited();

private:
    void refreshPeerList();
    void restoreLastForCurrentKind();
    void applyDestinationToUi(const FileEndpointId &endpoint);
    QString currentTargetKey() const;

    QComboBox *kindCombo = nullptr;
    QLineEdit *pathEdit = nullptr;
    QPushButton *browseButton = nullptr;
    FileEndpointId destinationValue;
    bool applyingUi = false;
};
