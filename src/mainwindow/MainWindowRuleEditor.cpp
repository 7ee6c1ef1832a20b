// The rule editor window, opened from "振り分け条件設定...".
#include "mainwindow/MainWindow.h"

#include "ruleeditor/SortRuleSettingsDialog.h"
#include "sortrules/SortRuleRepository.h"

SortRuleRepository *MainWindow::ruleRepository()
{
    if (!m_ruleRepository) {
        m_ruleRepository = new SortRuleRepository(this);
        m_ruleRepository->load();
    }
    return m_ruleRepository;
}

void MainWindow::onOpenSortRuleSettingsDialog()
{
    // Ends with the id of a set saved while it was open, else empty. The
    // reservation panel, once the main window hosts it, lists and selects it.
    const QString savedSetId = SortRuleSettingsDialog::open(ruleRepository(), this);
    Q_UNUSED(savedSetId);
}
