// The rule editor window, opened from "振り分け条件設定...".
#include "mainwindow/MainWindow.h"

#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

void MainWindow::onOpenSortRuleSettingsDialog()
{
    // Ends with the id of a set saved while it was open, else empty. The
    // reservation panel, once the main window hosts it, lists and selects it.
    const QString savedSetId = SortRuleSettingsDialog::open(m_ruleRepository, this);
    Q_UNUSED(savedSetId);
}
