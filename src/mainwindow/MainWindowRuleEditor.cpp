// The rule editor window, opened from "振り分け条件設定...".
#include "mainwindow/MainWindow.h"

#include "panels/TransferReservationPanel.h"
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

void MainWindow::onOpenSortRuleSettingsDialog()
{
    ensureReservationPanel();
    // Ends with the id of a set saved while it was open, else empty: the
    // reservation panel lists the sets anew and selects the saved one.
    const QString savedSetId = SortRuleSettingsDialog::open(m_ruleRepository, this);
    if (!savedSetId.isEmpty() && m_reservationPanel) {
        m_reservationPanel->refreshReservationDetail();
        m_reservationPanel->selectRuleSetId(savedSetId);
    }
}
