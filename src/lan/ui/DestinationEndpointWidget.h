#pragma once

#include "transfer/engine/FileEndpointId.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;

// The compact chooser of a transfer or distribution destination on this PC
// or in a share of a trusted LAN peer: a kind selector ("このPC" and the
// peers, following the peer list), a location field and a browse button
// (a folder dialog here, the remote folder picker for a peer). Switching the
// kind shows the destination last remembered for it; the widget never writes
// those memories itself.
class DestinationEndpointWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DestinationEndpointWidget(QWidget *parent = nullptr);

    // The choice; callers check isValid (a peer without a folder is not).
    FileEndpointId destination() const;
    // Shows the endpoint; emits nothing.
    void setDestination(const FileEndpointId &endpoint);
    QString displayLabel() const;

    QComboBox *kindCombo() const { return m_kindCombo; }
    QLineEdit *pathEdit() const { return m_pathEdit; }
    QPushButton *browseButton() const { return m_browseButton; }

signals:
    void destinationChanged();

private slots:
    void onKindChanged();
    void onBrowse();
    void onLocalPathEdited();
    void refreshPeerList();

private:
    void restoreLastForCurrentKind();
    void applyDestinationToUi(const FileEndpointId &endpoint);
    int ensurePeerItem(const QString &deviceId);
    bool choiceBelongsTo(const QString &key) const;
    QString currentTargetKey() const;

    QComboBox *m_kindCombo = nullptr;
    QLineEdit *m_pathEdit = nullptr;
    QPushButton *m_browseButton = nullptr;
    FileEndpointId m_destination;
    bool m_applyingUi = false;
};
