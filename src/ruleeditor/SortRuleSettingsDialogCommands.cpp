// The rule editor window's commands on whole sets and on the pattern list.
#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/RuleEditorMessage.h"

#include "app/AppDataPaths.h"
#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"
#include "ruleeditor/SortPatternEditor.h"
#include "ruleeditor/SortRuleDuplicateCheckDialog.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QLineEdit>
#include <QMessageBox>

namespace {

// A file name proposed for exporting a set: characters no file name should
// carry become "_".
QString exportBaseName(const QString &setName)
{
    QString name = setName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("sort-set");
    for (QChar c : {u'<', u'>', u':', u'"', u'/', u'\\', u'|', u'?', u'*'})
        name.replace(c, QLatin1Char('_'));
    return name;
}

} // namespace

void SortRuleSettingsDialog::onNewSetRequested()
{
    if (!maybeSaveCurrentSet(tr("新しいセットを作成する前に保存しますか？")))
        return;
    SortRuleSet set;
    set.id = SortRuleSet::newId();
    set.name = tr("新しいセット");
    m_loading = true;
    m_copy.load(set);
    m_copy.markDirty();
    m_currentSetId = set.id;
    m_currentPatternId.clear();
    m_savedRuleSetId.clear();
    m_nameEdit->setText(set.name);
    m_notesEdit->clear();
    m_unmatchedEditor->setAction(set.useGlobalUnmatchedFolder, set.unmatchedAction, set.defaultUnmatchedSubfolder);
    m_patternEditor->hide();
    m_loading = false;
    updateSaveStatus();
    updateWindowTitle();
    refreshSidebar(set.id, QString());
}

void SortRuleSettingsDialog::onDuplicateSetRequested(const QString &setId)
{
    if (!m_repository)
        return;
    if (!maybeSaveCurrentSet(tr("セットを複製する前に保存しますか？")))
        return;
    const SortRuleSet source = m_repository->ruleSetById(setId);
    if (source.id.isEmpty())
        return;
    SortRuleSet copy = source;
    copy.id = SortRuleSet::newId();
    copy.name = tr("%1 (コピー)").arg(source.name);
    for (int n = 2; m_repository->setExistsByName(copy.name, QString()); ++n)
        copy.name = tr("%1 (コピー %2)").arg(source.name, QString::number(n));
    if (!m_repository->upsert(copy)) {
        RuleEditorMessage::show(QMessageBox::Critical, this, tr("セットの複製"), tr("セットの複製に失敗しました。"));
        return;
    }
    switchToSet(copy.id, QString());
}

void SortRuleSettingsDialog::onDeleteSetRequested(const QString &setId)
{
    if (!m_repository)
        return;
    const bool isCurrent = setId == m_currentSetId;
    if (isCurrent && !maybeSaveCurrentSet(tr("セットを削除する前に保存しますか？")))
        return;
    if (MessageBoxHelper::question(this, tr("セットの削除"),
                                   tr("この振り分けセットを削除しますか？\nセットに含まれるルールもすべて削除されます。"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (isSetInRepository(setId) && !m_repository->removeById(setId)) {
        // The file could not be written: the set stays listed and, when it
        // is the open one, open as it was.
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("セットの削除"), tr("セットを削除できませんでした。"));
        refreshSidebar();
        return;
    }
    if (!isCurrent) {
        refreshSidebar();
        return;
    }
    clearToNoSet();
    if (m_repository->ruleSets().isEmpty()) {
        refreshSidebar(QString(), QString());
        updateSaveStatus();
        updateWindowTitle();
    } else {
        switchToSet(m_repository->ruleSets().first().id, QString());
    }
}

void SortRuleSettingsDialog::onDeleteRuleRequested(const QString &setId, const QString &ruleId)
{
    if (setId != m_currentSetId) {
        onSetSelectionChanged(setId);
        if (setId != m_currentSetId)
            return;
    }
    if (MessageBoxHelper::question(this, tr("ルールの削除"), tr("このルール（パターン）を削除しますか？"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    commitCurrentEditorToWorkingCopy();
    auto &patterns = m_copy.workingCopy().conditions;
    for (int i = 0; i < patterns.size(); ++i) {
        if (patterns.at(i).id == ruleId) {
            patterns.removeAt(i);
            break;
        }
    }
    if (ruleId == m_currentPatternId) {
        m_currentPatternId.clear();
        m_patternEditor->hide();
    }
    markDirty();
    refreshSidebar();
}

void SortRuleSettingsDialog::onImportSetsRequested()
{
    if (!m_repository)
        return;
    if (!maybeSaveCurrentSet(tr("セットをインポートする前に保存しますか？")))
        return;
    const QString path = SafeFileDialog::getOpenFileName(this, tr("セットの読み込み"), AppDataPaths::dataDirectory(),
                                                         SortRuleFileCodec::allFormatsFilter());
    if (path.isEmpty())
        return;
    QString error;
    if (!m_repository->importSetsFromFile(path, &error)) {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("セットの読み込み"), error.isEmpty() ? tr("読み込みに失敗しました。") : error);
        return;
    }
    if (!m_currentSetId.isEmpty() && isSetInRepository(m_currentSetId))
        switchToSet(m_currentSetId, m_currentPatternId);
    else if (!m_repository->ruleSets().isEmpty())
        switchToSet(m_repository->ruleSets().first().id, QString());
    else
        refreshSidebar(QString(), QString());
}

void SortRuleSettingsDialog::onExportSetRequested(const QString &setId)
{
    if (!m_repository)
        return;
    const bool isCurrent = setId == m_currentSetId;
    SortRuleSet set = isCurrent ? m_copy.workingCopy() : m_repository->ruleSetById(setId);
    if (set.id.isEmpty())
        return;
    const QString defaultPath = AppDataPaths::dataDirectory() + QLatin1Char('/') + exportBaseName(set.name)
                                + QStringLiteral(".json");
    QString chosenFilter;
    QString path = SafeFileDialog::getSaveFileName(this, tr("セットを保存"), defaultPath,
                                                   SortRuleFileCodec::allFormatsFilter(), &chosenFilter);
    if (path.isEmpty())
        return;
    path = SortRuleFileCodec::ensureFileExtension(path, SortRuleFileCodec::formatFromSaveFilter(chosenFilter));
    if (isCurrent) {
        commitCurrentEditorToWorkingCopy();
        set = m_copy.workingCopy().compactedForSave();
    }
    if (SortRuleFileCodec::writeToFile(path, {set}, m_repository->extensionHistory())) {
        RuleEditorMessage::show(QMessageBox::Information, this, tr("セットを保存"), tr("セット「%1」を保存しました。\n\n%2").arg(set.name, path));
    } else {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("セットを保存"), tr("保存に失敗しました。"));
    }
}

void SortRuleSettingsDialog::onCheckDuplicateClicked()
{
    commitCurrentEditorToWorkingCopy();
    SortRuleDuplicateCheckDialog dialog(m_copy.workingCopy(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_copy.workingCopy().conditions = dialog.mergedConditions();
    markDirty();
    m_currentPatternId.clear();
    m_patternEditor->hide();
    refreshSidebar(m_copy.workingCopy().id, QString());
}
