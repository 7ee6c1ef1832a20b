#include "ruleeditor/SortRuleSettingsDialog.h"
#include "ruleeditor/RuleEditorMessage.h"

#include "app/AppSettingsStore.h"
#include "app/DialogSizeHelper.h"
#include "app/MessageBoxHelper.h"
#include "distribution/SortRuleSetAdapter.h"
#include "ruleeditor/SortPatternEditor.h"
#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/UnmatchedActionEditor.h"
#include "settings/ConstrainedScrollArea.h"
#include "sortrules/SortRuleRepository.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
const char kSplitterKey[] = "windowSize/SortRuleSettingsDialog_splitter";
const char kSavedStyle[] = "color: #2e7d32; font-weight: bold;";
} // namespace

SortRuleSettingsDialog::SortRuleSettingsDialog(SortRuleRepository *repository, QWidget *parent, const QString &setId,
                                               const QString &patternId)
    : QDialog(parent)
    , m_repository(repository)
    , m_currentSetId(setId)
    , m_currentPatternId(patternId)
{
    setWindowTitle(tr("振り分け条件設定"));
    setObjectName(QStringLiteral("SortRuleSettingsDialog"));
    setupUi();
    DialogSizeHelper::applyRestoredOrDefault(this, QSize(1400, 850), QSize(720, 520));
    connectSignals();
    refreshSidebar(m_currentSetId, m_currentPatternId);

    if (!setId.isEmpty() && m_repository) {
        loadFromSet(m_repository->ruleSetById(setId));
        if (!patternId.isEmpty() && m_copy.workingCopy().conditionById(patternId))
            showPattern(patternId);
    } else if (m_repository && !m_repository->ruleSets().isEmpty()) {
        switchToSet(m_sidebar->selectedSetId(), QString());
    }
    updateSaveStatus();
    updateWindowTitle();

    const QStringList sizes = AppSettingsStore::value(QString::fromLatin1(kSplitterKey)).toStringList();
    if (sizes.size() == 2)
        m_splitter->setSizes({sizes.at(0).toInt(), sizes.at(1).toInt()});
    else
        m_splitter->setSizes({240, 1120});
}

QString SortRuleSettingsDialog::open(SortRuleRepository *repository, QWidget *parent)
{
    SortRuleSettingsDialog dialog(repository, parent, QString(), QString());
    // Modal to its own window only, so the dictionary window stays usable.
    dialog.setWindowModality(Qt::WindowModal);
    const int result = dialog.exec();
    return result == QDialog::Accepted ? dialog.savedRuleSetId() : QString();
}

void SortRuleSettingsDialog::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(m_splitter, 1);
    m_sidebar = new SortRuleSetSidebar(m_repository, m_splitter);
    m_splitter->addWidget(m_sidebar);

    auto *scroll = ConstrainedScrollArea::createPageArea(m_splitter);
    m_splitter->addWidget(scroll);

    auto *content = new QWidget(scroll);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(10, 0, 10, 0);
    contentLayout->setSpacing(16);

    auto *form = new QFormLayout();
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(6);
    m_nameEdit = new QLineEdit(content);
    m_nameEdit->setPlaceholderText(tr("セット名を入力 (必須)"));
    m_notesEdit = new QLineEdit(content);
    m_notesEdit->setPlaceholderText(tr("セットの説明やメモを入力"));
    m_duplicateCheckButton = new QPushButton(tr("セット内の重複をチェック"), content);
    m_duplicateCheckButton->setStyleSheet(QStringLiteral(
        "QPushButton { font-weight: bold; background-color: #0277bd; color: white; padding: 4px 10px; border-radius: 4px; }"));
    form->addRow(tr("<b>セット名:</b>"), m_nameEdit);
    form->addRow(tr("<b>説明・備考:</b>"), m_notesEdit);
    form->addRow(tr("<b>重複チェック:</b>"), m_duplicateCheckButton);
    contentLayout->addLayout(form);

    m_patternEditor = new SortPatternEditor(m_repository, content);
    m_patternEditor->setStyleSheet(QStringLiteral("SortPatternEditor { border: 1px solid #c0c0c0; border-radius: 4px; "
                                                  "padding: 10px; background-color: #fcfcfc; }"));
    m_patternEditor->hide();
    contentLayout->addWidget(m_patternEditor);
    m_unmatchedEditor = new UnmatchedActionEditor(content);
    contentLayout->addWidget(m_unmatchedEditor);
    contentLayout->addStretch();
    scroll->setWidget(content);

    auto *bottom = new QHBoxLayout();
    m_statusLabel = new QLabel(tr("保存済み"), this);
    m_statusLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: #2e7d32;"));
    bottom->addWidget(m_statusLabel);
    bottom->addStretch();
    m_closeButton = new QPushButton(tr("閉じる"), this);
    m_saveAsButton = new QPushButton(tr("別名で保存..."), this);
    m_saveButton = new QPushButton(tr("保存"), this);
    m_saveButton->setStyleSheet(QStringLiteral("QPushButton { font-weight: bold; background-color: #2e7d32; color: white; "
                                               "padding: 6px 12px; border-radius: 4px; }"));
    m_saveButton->setToolTip(tr("現在のセットの変更を保存します (Ctrl+S)"));
    m_saveButton->setEnabled(false);
    for (QPushButton *button : {m_closeButton, m_saveAsButton, m_saveButton, m_duplicateCheckButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    bottom->addWidget(m_closeButton);
    bottom->addWidget(m_saveAsButton);
    bottom->addWidget(m_saveButton);
    layout->addLayout(bottom);
}

void SortRuleSettingsDialog::connectSignals()
{
    connect(m_sidebar, &SortRuleSetSidebar::setSelectionChanged, this, &SortRuleSettingsDialog::onSetSelectionChanged);
    connect(m_sidebar, &SortRuleSetSidebar::editRuleRequested, this,
            &SortRuleSettingsDialog::onPatternSelectionChanged);
    connect(m_sidebar, &SortRuleSetSidebar::newSetRequested, this, &SortRuleSettingsDialog::onNewSetRequested);
    connect(m_sidebar, &SortRuleSetSidebar::duplicateSetRequested, this,
            &SortRuleSettingsDialog::onDuplicateSetRequested);
    connect(m_sidebar, &SortRuleSetSidebar::deleteSetRequested, this, &SortRuleSettingsDialog::onDeleteSetRequested);
    connect(m_sidebar, &SortRuleSetSidebar::deleteRuleRequested, this, &SortRuleSettingsDialog::onDeleteRuleRequested);
    connect(m_sidebar, &SortRuleSetSidebar::ruleStructureChanged, this,
            &SortRuleSettingsDialog::onRuleStructureChanged);
    connect(m_sidebar, &SortRuleSetSidebar::importSetsRequested, this, &SortRuleSettingsDialog::onImportSetsRequested);
    connect(m_sidebar, &SortRuleSetSidebar::exportSetRequested, this, &SortRuleSettingsDialog::onExportSetRequested);
    connect(m_patternEditor, &SortPatternEditor::conditionChanged, this, &SortRuleSettingsDialog::onFormChanged);
    connect(m_unmatchedEditor, &UnmatchedActionEditor::actionChanged, this, &SortRuleSettingsDialog::onFormChanged);
    connect(m_nameEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_loading)
            return;
        m_copy.workingCopy().name = text;
        onFormChanged();
    });
    connect(m_notesEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_loading)
            return;
        m_copy.workingCopy().notes = text;
        onFormChanged();
    });
    connect(m_saveButton, &QPushButton::clicked, this, &SortRuleSettingsDialog::onAppendRegister);
    connect(m_saveAsButton, &QPushButton::clicked, this, &SortRuleSettingsDialog::onNewRegister);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);
    connect(m_duplicateCheckButton, &QPushButton::clicked, this, &SortRuleSettingsDialog::onCheckDuplicateClicked);
}

bool SortRuleSettingsDialog::isSetInRepository(const QString &setId) const
{
    return m_repository && !setId.isEmpty() && !m_repository->ruleSetById(setId).id.isEmpty();
}

void SortRuleSettingsDialog::refreshSidebar(const QString &setId, const QString &patternId)
{
    const QString selectSet = setId.isEmpty() ? m_currentSetId : setId;
    const QString selectPattern = patternId.isEmpty() ? m_currentPatternId : patternId;
    m_sidebar->setEditingContext(&m_copy.workingCopy(), m_copy.isDirty());
    const bool wasLoading = m_loading;
    m_loading = true;
    m_sidebar->refreshSetList(selectSet, selectPattern, &m_copy.workingCopy(), m_copy.isDirty());
    m_loading = wasLoading;
}

void SortRuleSettingsDialog::setStatus(const QString &text, const QString &style)
{
    // Restyling is costly and every keystroke lands here: only on a change.
    if (m_statusLabel->text() != text)
        m_statusLabel->setText(text);
    if (m_statusLabel->styleSheet() != style)
        m_statusLabel->setStyleSheet(style);
}

void SortRuleSettingsDialog::updateSaveStatus()
{
    if (m_copy.isDirty())
        setStatus(tr("● 未保存の変更があります"), QStringLiteral("color: #e65100; font-weight: bold;"));
    else
        setStatus(tr("● 保存済み"), QString::fromLatin1(kSavedStyle));
    m_saveButton->setEnabled(m_copy.isDirty());
}

void SortRuleSettingsDialog::updateWindowTitle()
{
    setWindowTitle(RuleSetWorkingCopy::windowTitle(tr("振り分け条件設定"), m_copy.workingCopy().name, m_copy.isDirty()));
}

void SortRuleSettingsDialog::fillForm()
{
    const SortRuleSet &set = m_copy.workingCopy();
    m_nameEdit->setText(set.name);
    m_notesEdit->setText(set.notes);
    m_unmatchedEditor->setAction(set.useGlobalUnmatchedFolder, set.unmatchedAction, set.defaultUnmatchedSubfolder);
}

void SortRuleSettingsDialog::showPattern(const QString &patternId)
{
    const SortRuleSetCondition *pattern = m_copy.workingCopy().conditionById(patternId);
    if (!pattern)
        return;
    const bool wasLoading = m_loading;
    m_loading = true;
    m_patternEditor->setCondition(*pattern);
    m_patternEditor->show();
    m_loading = wasLoading;
}

void SortRuleSettingsDialog::showSavedCopy()
{
    // Whatever the save changed (trimmed names, a keyword following its
    // pattern name, parts that were switched off) is in view at once.
    const bool wasLoading = m_loading;
    m_loading = true;
    fillForm();
    const SortRuleSetCondition *pattern =
        m_currentPatternId.isEmpty() ? nullptr : m_copy.workingCopy().conditionById(m_currentPatternId);
    if (pattern)
        m_patternEditor->setCondition(*pattern);
    m_loading = wasLoading;
}

void SortRuleSettingsDialog::loadFromSet(const SortRuleSet &set)
{
    m_loading = true;
    m_copy.load(set);
    fillForm();
    if (!m_currentPatternId.isEmpty() && m_copy.workingCopy().conditionById(m_currentPatternId)) {
        m_patternEditor->setCondition(*m_copy.workingCopy().conditionById(m_currentPatternId));
        m_patternEditor->show();
    } else {
        m_currentPatternId.clear();
        m_patternEditor->hide();
    }
    m_loading = false;
    updateSaveStatus();
    updateWindowTitle();
}

void SortRuleSettingsDialog::discardWorkingCopy()
{
    m_loading = true;
    m_copy.discard();
    fillForm();
    if (!m_currentPatternId.isEmpty()) {
        if (const SortRuleSetCondition *pattern = m_copy.workingCopy().conditionById(m_currentPatternId)) {
            m_patternEditor->setCondition(*pattern);
            m_patternEditor->show();
        } else {
            m_currentPatternId.clear();
            m_patternEditor->hide();
        }
    }
    m_loading = false;
    updateSaveStatus();
    updateWindowTitle();
    refreshSidebar();
}

void SortRuleSettingsDialog::switchToSet(const QString &setId, const QString &patternId)
{
    m_currentSetId = setId;
    m_savedRuleSetId = setId;
    m_currentPatternId = patternId;
    if (isSetInRepository(setId))
        loadFromSet(m_repository->ruleSetById(setId));
    else
        loadFromSet(SortRuleSet(m_copy.workingCopy()));
    if (!patternId.isEmpty() && m_copy.workingCopy().conditionById(patternId))
        showPattern(patternId);
    refreshSidebar(setId, patternId);
    updateWindowTitle();
}

void SortRuleSettingsDialog::clearToNoSet()
{
    // Nothing of a deleted set may stay in the form, or a later edit would
    // save it again as a new set.
    m_currentSetId.clear();
    m_currentPatternId.clear();
    m_loading = true;
    m_copy.clear();
    fillForm();
    m_patternEditor->setCondition(SortRuleSetCondition());
    m_patternEditor->hide();
    m_loading = false;
}

void SortRuleSettingsDialog::markDirty()
{
    if (m_loading)
        return;
    m_copy.markDirty();
    updateSaveStatus();
    updateWindowTitle();
    refreshSidebar(m_currentSetId, m_currentPatternId);
}

void SortRuleSettingsDialog::onFormChanged()
{
    if (m_loading)
        return;
    commitCurrentEditorToWorkingCopy();
    markDirty();
}

void SortRuleSettingsDialog::commitCurrentEditorToWorkingCopy()
{
    if (m_loading)
        return;
    SortRuleSet &set = m_copy.workingCopy();
    if (!m_currentPatternId.isEmpty()) {
        if (SortRuleSetCondition *pattern = set.conditionById(m_currentPatternId))
            *pattern = m_patternEditor->condition();
    }
    set.useGlobalUnmatchedFolder = m_unmatchedEditor->useGlobalUnmatchedFolder();
    set.unmatchedAction = m_unmatchedEditor->unmatchedAction();
    set.defaultUnmatchedSubfolder = m_unmatchedEditor->defaultUnmatchedSubfolder();
    set.name = m_nameEdit->text();
    set.notes = m_notesEdit->text();
}

int SortRuleSettingsDialog::askUnsavedChanges(const QString &text)
{
    const QString label = m_copy.label(tr("(名称未設定)"));
    return MessageBoxHelper::askSaveDiscardCancel(this, tr("未保存の変更"),
                                                  tr("「%1」セットには未保存の変更があります。\n%2").arg(label, text));
}

bool SortRuleSettingsDialog::maybeSaveCurrentSet(const QString &text)
{
    commitCurrentEditorToWorkingCopy();
    if (!m_copy.isDirty())
        return true;
    switch (askUnsavedChanges(text)) {
    case 0:
        return saveCurrentSetToRepository();
    case 1:
        discardWorkingCopy();
        return true;
    default:
        return false;
    }
}

void SortRuleSettingsDialog::onSetSelectionChanged(const QString &setId)
{
    if (m_loading || setId == m_currentSetId)
        return;
    commitCurrentEditorToWorkingCopy();
    if (!maybeSaveCurrentSet(tr("別のセットへ移動する前に保存しますか？"))) {
        m_loading = true;
        if (!m_currentPatternId.isEmpty())
            m_sidebar->selectRule(m_currentSetId, m_currentPatternId);
        else
            m_sidebar->selectSet(m_currentSetId);
        m_loading = false;
        return;
    }
    switchToSet(setId, QString());
}

void SortRuleSettingsDialog::onPatternSelectionChanged(const QString &setId, const QString &patternId)
{
    if (m_loading)
        return;
    if (setId != m_currentSetId) {
        onSetSelectionChanged(setId);
        if (setId != m_currentSetId)
            return;
    }
    if (patternId == m_currentPatternId)
        return;
    commitCurrentEditorToWorkingCopy();
    m_currentPatternId = patternId;
    if (!m_copy.workingCopy().conditionById(patternId)) {
        m_patternEditor->hide();
        return;
    }
    showPattern(patternId);
}

void SortRuleSettingsDialog::onRuleStructureChanged(const SortRuleSet &set, const QString &selectRuleId)
{
    // `set` lives only during the sidebar's emission, which a refresh ends: copy it.
    const SortRuleSet changed = set;
    if (changed.id != m_currentSetId) {
        onSetSelectionChanged(changed.id);
        if (changed.id != m_currentSetId)
            return;
    }
    commitCurrentEditorToWorkingCopy();
    m_copy.workingCopy().conditions = changed.conditions;
    markDirty();
    m_currentPatternId = selectRuleId;
    if (m_copy.workingCopy().conditionById(selectRuleId))
        showPattern(selectRuleId);
    refreshSidebar(m_currentSetId, selectRuleId);
}

bool SortRuleSettingsDialog::saveCurrentSetToRepository()
{
    if (!m_repository)
        return false;
    commitCurrentEditorToWorkingCopy();
    if (m_nameEdit->text().trimmed().isEmpty()) {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("保存エラー"), tr("セット名を入力してください。"));
        return false;
    }
    m_saveButton->setEnabled(false);
    setStatus(tr("● 保存中..."), QStringLiteral("color: #0288d1; font-weight: bold;"));
    SortRuleSet candidate = RuleSetWorkingCopy::asStored(m_copy.workingCopy());
    const QStringList broken = SortRuleSetAdapter::brokenDictionaryPatternNames(candidate);
    if (!broken.isEmpty()) {
        updateSaveStatus();
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("保存エラー"),
                             tr("参照中の辞書が存在しないパターンがあります。辞書を再選択してください。\n\n%1")
                                 .arg(broken.join(QLatin1Char('\n'))));
        return false;
    }
    if (!m_repository->upsert(candidate)) {
        markDirty();
        setStatus(tr("● 保存エラー"), QStringLiteral("color: #c62828; font-weight: bold;"));
        m_saveButton->setEnabled(true);
        RuleEditorMessage::show(QMessageBox::Critical, this, tr("保存エラー"), tr("セットの保存に失敗しました。"));
        return false;
    }
    m_copy.markSaved(candidate);
    m_currentSetId = candidate.id;
    m_savedRuleSetId = candidate.id;
    m_anySaveSucceeded = true;
    showSavedCopy();
    updateSaveStatus();
    updateWindowTitle();
    refreshSidebar();
    return true;
}

void SortRuleSettingsDialog::onAppendRegister()
{
    saveCurrentSetToRepository();
}

void SortRuleSettingsDialog::onNewRegister()
{
    if (!m_repository)
        return;
    commitCurrentEditorToWorkingCopy();
    const QString newName = m_nameEdit->text().trimmed();
    if (newName.isEmpty()) {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("別名で保存"), tr("セット名を入力してください。"));
        return;
    }
    if (m_repository->setExistsByName(newName, QString())) {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("別名で保存"), tr("同じセット名「%1」が既に登録されています。").arg(newName));
        return;
    }
    m_loading = true;
    m_copy.renameAsNew(SortRuleSet::newId(), newName);
    m_nameEdit->setText(newName);
    m_currentSetId = m_copy.workingCopy().id;
    m_loading = false;
    updateSaveStatus();
    updateWindowTitle();
    refreshSidebar();
    if (saveCurrentSetToRepository())
        refreshSidebar(m_copy.workingCopy().id, m_currentPatternId);
}

void SortRuleSettingsDialog::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_S && mods == Qt::ControlModifier) {
        saveCurrentSetToRepository();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_S && mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        onNewRegister();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool SortRuleSettingsDialog::settleBeforeClosing()
{
    commitCurrentEditorToWorkingCopy();
    if (m_copy.isDirty()) {
        switch (askUnsavedChanges(tr("ウィンドウを閉じる前に保存しますか？"))) {
        case 0:
            if (!saveCurrentSetToRepository())
                return false;
            break;
        case 1:
            discardWorkingCopy();
            break;
        default:
            return false;
        }
    }
    storeSizes();
    return true;
}

void SortRuleSettingsDialog::storeSizes()
{
    DialogSizeHelper::saveSize(objectName().toUtf8(), size());
    QStringList sizes;
    for (int s : m_splitter->sizes())
        sizes.append(QString::number(s));
    AppSettingsStore::setValue(QString::fromLatin1(kSplitterKey), sizes);
    AppSettingsStore::save();
}

void SortRuleSettingsDialog::reject()
{
    // Escape and every other reject go through the same close handling.
    if (m_closing)
        return;
    m_closing = true;
    const bool mayClose = settleBeforeClosing();
    m_closing = false;
    if (mayClose)
        done(m_anySaveSucceeded ? QDialog::Accepted : QDialog::Rejected);
}

void SortRuleSettingsDialog::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    const bool mayClose = settleBeforeClosing();
    m_closing = false;
    if (!mayClose) {
        event->ignore();
        return;
    }
    event->accept();
    done(m_anySaveSucceeded ? QDialog::Accepted : QDialog::Rejected);
}
