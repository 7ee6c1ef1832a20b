#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
struct SettingsFormValues;

// "転送": progress priority of moves, pasting into reservations, the stall
// warning, forced shutdown, the defaults of new transfers (conflict policy
// "skip"/"autoRename"/"overwrite", post action) and the progress window's
// automatic opening per kind of transfer.
class TransferSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TransferSettingsPage(QWidget *parent = nullptr);

    void load();
    // The default conflict policy alone; the dialog shows it after the rest.
    void loadDefaultConflictPolicy();
    void fill(SettingsFormValues &values) const;

    QCheckBox *moveProgressCheck() const { return m_moveProgress; }
    QCheckBox *pasteToReservationCheck() const { return m_pasteToReservation; }
    QComboBox *conflictPolicyCombo() const { return m_conflictPolicy; }
    QCheckBox *stallCheck() const { return m_stall; }
    QComboBox *stallSecondsCombo() const { return m_stallSeconds; }
    QCheckBox *forceShutdownCheck() const { return m_forceShutdown; }
    QComboBox *postActionCombo() const { return m_postAction; }
    QList<QCheckBox *> autoShowChecks() const { return m_autoShow; }

private:
    QCheckBox *m_moveProgress = nullptr;
    QCheckBox *m_pasteToReservation = nullptr;
    QComboBox *m_conflictPolicy = nullptr;
    QCheckBox *m_stall = nullptr;
    QComboBox *m_stallSeconds = nullptr;
    QCheckBox *m_forceShutdown = nullptr;
    QComboBox *m_postAction = nullptr;
    QList<QCheckBox *> m_autoShow;
};
