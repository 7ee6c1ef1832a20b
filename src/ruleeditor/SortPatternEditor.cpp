#include "ruleeditor/SortPatternEditor.h"

#include "app/TextInputContextMenuFilter.h"
#include "ruleeditor/DateConditionEditor.h"
#include "ruleeditor/ExtensionConditionEditor.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "ruleeditor/FileNameConditionEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kFileName = QStringLiteral("fileName");
const QString kExtension = QStringLiteral("extension");
const QString kDate = QStringLiteral("date");

} // namespace

SortPatternEditor::SortPatternEditor(SortRuleRepository *repository, QWidget *parent)
    : QWidget(parent)
    , m_repository(repository)
{
    setupUi();
}

void SortPatternEditor::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto *nameForm = new QFormLayout;
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setPlaceholderText(tr("パターン名を入力 (例: あかね噺)"));
    m_nameEdit->installEventFilter(new TextInputContextMenuFilter(this));
    nameForm->addRow(tr("パターン名:"), m_nameEdit);
    layout->addLayout(nameForm);

    m_cardContainer = new QWidget(this);
    m_cardLayout = new QVBoxLayout(m_cardContainer);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(6);
    layout->addWidget(m_cardContainer);

    m_fileNameEditor = new FileNameConditionEditor(m_repository, this);
    m_fileNameEditor->setStyleSheet(QStringLiteral(
        "FileNameConditionEditor { border: 1px solid #ddd; padding: 6px; border-radius: 4px; background: #fdfdfd; }"));
    m_extensionEditor = new ExtensionConditionEditor(this);
    m_extensionEditor->setStyleSheet(QStringLiteral(
        "ExtensionConditionEditor { border: 1px solid #ddd; padding: 6px; border-radius: 4px; background: #fdfdfd; }"));
    m_dateEditor = new DateConditionEditor(this);
    m_dateEditor->setStyleSheet(QStringLiteral(
        "DateConditionEditor { border: 1px solid #ddd; padding: 6px; border-radius: 4px; background: #fdfdfd; }"));
    layout->addWidget(m_fileNameEditor);
    layout->addWidget(m_extensionEditor);
    layout->addWidget(m_dateEditor);

    m_addButton = new QPushButton(tr("＋ 条件を追加"), this);
    // 120 wide at least, wider when the text of the UI language needs it.
    m_addButton->setMinimumWidth(120);
    m_addButton->setAutoDefault(false);
    layout->addWidget(m_addButton, 0, Qt::AlignLeft);

    m_unmatchedGroup = new QGroupBox(tr("パターンの詳細設定 (未一致処理)"), this);
    m_unmatchedGroup->setCheckable(true);
    m_unmatchedGroup->setChecked(false);
    auto *groupLayout = new QVBoxLayout(m_unmatchedGroup);
    groupLayout->setContentsMargins(8, 8, 8, 8);
    groupLayout->setSpacing(6);
    m_unmatchedCheck = new QCheckBox(tr("このパターンで一致しなかった場合の個別処理を設定する"), m_unmatchedGroup);
    groupLayout->addWidget(m_unmatchedCheck);
    auto *unmatchedForm = new QFormLayout;
    m_unmatchedActionCombo = new QComboBox(m_unmatchedGroup);
    m_unmatchedActionCombo->addItems({tr("個別未分類フォルダへ移動する"), tr("元のフォルダに残す (何もしない)")});
    unmatchedForm->addRow(tr("未分類処理:"), m_unmatchedActionCombo);
    m_unmatchedFolderEdit = new QLineEdit(m_unmatchedGroup);
    m_unmatchedFolderEdit->setPlaceholderText(tr("例: _未分類_あかね噺"));
    m_unmatchedFolderEdit->installEventFilter(new TextInputContextMenuFilter(this));
    unmatchedForm->addRow(tr("個別未分類フォルダ名:"), m_unmatchedFolderEdit);
    groupLayout->addLayout(unmatchedForm);
    layout->addWidget(m_unmatchedGroup);
    layout->addStretch();

    connect(m_nameEdit, &QLineEdit::textChanged, this, &SortPatternEditor::onNameEdited);
    connect(m_addButton, &QPushButton::clicked, this, &SortPatternEditor::onAddConditionClicked);
    connect(m_fileNameEditor, &FileNameConditionEditor::conditionChanged, this, [this] {
        if (m_loading)
            return;
        FileNameCondition edited = m_fileNameEditor->condition();
        edited.enabled = m_condition.fileNameCondition.enabled;  // the card box owns this flag
        // A rename from the file-name editor was already reported with the name.
        if (edited == m_condition.fileNameCondition)
            return;
        m_condition.fileNameCondition = edited;
        emit conditionChanged();
    });
    // The search text and the fixed folder name are the pattern name: typing
    // them renames the pattern, so the name field, the sidebar and the title
    // follow at once.
    connect(m_fileNameEditor, &FileNameConditionEditor::patternNameRegisterRequested, this,
            [this](const QString &name) { m_nameEdit->setText(name); });
    connect(m_extensionEditor, &ExtensionConditionEditor::conditionChanged, this, [this] {
        if (m_loading)
            return;
        m_condition.extensionMode = m_extensionEditor->extensionMode();
        m_condition.extensionPerEntries = m_extensionEditor->extensionPerEntries();
        m_condition.extensionGroupName = m_extensionEditor->extensionGroupName();
        m_condition.extensionGroupExtensions = m_extensionEditor->extensionGroupExtensions();
        emit conditionChanged();
    });
    connect(m_dateEditor, &DateConditionEditor::conditionChanged, this, [this] {
        if (m_loading)
            return;
        m_condition.dateCondition = m_dateEditor->condition();
        emit conditionChanged();
    });
    connect(m_unmatchedCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        m_condition.useParentUnmatchedFolder = on;
        m_unmatchedActionCombo->setEnabled(on);
        m_unmatchedFolderEdit->setEnabled(on);
        emit conditionChanged();
    });
    connect(m_unmatchedActionCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_loading)
            return;
        m_condition.parentUnmatchedAction =
            index == 0 ? UnmatchedFileAction::SendToDefaultFolder : UnmatchedFileAction::Exclude;
        emit conditionChanged();
    });
    connect(m_unmatchedFolderEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_loading)
            return;
        m_condition.parentUnmatchedSubfolder = text;
        emit conditionChanged();
    });
}

void SortPatternEditor::onNameEdited(const QString &text)
{
    if (m_loading)
        return;
    m_condition.parentFolderName = text;
    // The file-name editor may mirror the name into its search text; that
    // change arrives here as part of this one edit.
    const bool wasLoading = m_loading;
    m_loading = true;
    m_fileNameEditor->setPatternName(text);
    m_loading = wasLoading;
    const bool enabled = m_condition.fileNameCondition.enabled;
    m_condition.fileNameCondition = m_fileNameEditor->condition();
    m_condition.fileNameCondition.enabled = enabled;
    emit conditionChanged();
}

void SortPatternEditor::setCondition(const SortRuleSetCondition &condition)
{
    m_loading = true;
    m_condition = condition;
    m_nameEdit->setText(condition.parentFolderName);
    m_fileNameEditor->setPatternName(condition.parentFolderName);
    m_fileNameEditor->setCondition(condition.fileNameCondition);
    m_extensionEditor->setCondition(condition.extensionMode, condition.extensionPerEntries,
                                    condition.extensionGroupName, condition.extensionGroupExtensions);
    m_dateEditor->setCondition(condition.dateCondition);
    m_unmatchedCheck->setChecked(condition.useParentUnmatchedFolder);
    m_unmatchedActionCombo->setCurrentIndex(condition.parentUnmatchedAction == UnmatchedFileAction::Exclude ? 1 : 0);
    m_unmatchedFolderEdit->setText(condition.parentUnmatchedSubfolder);
    m_unmatchedActionCombo->setEnabled(condition.useParentUnmatchedFolder);
    m_unmatchedFolderEdit->setEnabled(condition.useParentUnmatchedFolder);
    updateConditionCardsVisibility();
    m_loading = false;
}

QWidget *SortPatternEditor::makeCard(const QString &key, const QString &label, bool checked)
{
    auto *card = new QFrame(m_cardContainer);
    card->setFrameShape(QFrame::StyledPanel);
    card->setFrameShadow(QFrame::Plain);
    card->setStyleSheet(QStringLiteral("QFrame { background-color: #f5f5f5; border: 1px solid #ddd; border-radius: 4px; }"));
    card->setProperty("conditionKey", key);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto *box = new QCheckBox(label, card);
    box->setChecked(checked);  // before the connection: building emits nothing
    // The box only locks the editor below while editing; it is not saved.
    box->setToolTip(tr("チェックを外すと下の設定を一時的に編集できなくなります (保存はされません)。"
                       "条件を外すには × を押します。"));
    row->addWidget(box);
    row->addStretch();
    auto *removeButton = new QPushButton(QStringLiteral("×"), card);
    removeButton->setFlat(true);
    removeButton->setFixedWidth(20);
    removeButton->setAutoDefault(false);
    removeButton->setObjectName(QStringLiteral("removeConditionButton"));
    row->addWidget(removeButton);
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (!m_loading)
            onConditionToggled(key, on);
    });
    connect(removeButton, &QPushButton::clicked, this, [this, key] { onRemoveCondition(key); });
    return card;
}

void SortPatternEditor::updateConditionCardsVisibility()
{
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The click that asked for this may come from the card's own "×":
            // the card goes once control is back in the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    if (m_condition.fileNameTabEnabled)
        m_cardLayout->addWidget(makeCard(kFileName, tr("ファイル名条件"), m_condition.fileNameCondition.enabled));
    if (m_condition.extensionTabEnabled)
        m_cardLayout->addWidget(makeCard(kExtension, tr("拡張子条件"), true));
    if (m_condition.dateTabEnabled)
        m_cardLayout->addWidget(makeCard(kDate, tr("日付条件"), true));

    m_fileNameEditor->setVisible(m_condition.fileNameTabEnabled);
    m_extensionEditor->setVisible(m_condition.extensionTabEnabled);
    m_dateEditor->setVisible(m_condition.dateTabEnabled);
    m_fileNameEditor->setEnabled(m_condition.fileNameCondition.enabled);
    m_extensionEditor->setEnabled(true);
    m_dateEditor->setEnabled(true);
}

void SortPatternEditor::onConditionToggled(const QString &key, bool checked)
{
    if (m_loading)
        return;
    if (key == kFileName) {
        m_condition.fileNameCondition.enabled = checked;
        m_fileNameEditor->setEnabled(checked);
    } else if (key == kExtension) {
        m_extensionEditor->setEnabled(checked);
    } else if (key == kDate) {
        m_dateEditor->setEnabled(checked);
    } else {
        return;
    }
    emit conditionChanged();
}

void SortPatternEditor::setTabFlag(const QString &key, bool on)
{
    if (key == kFileName)
        m_condition.fileNameTabEnabled = on;
    else if (key == kExtension)
        m_condition.extensionTabEnabled = on;
    else if (key == kDate)
        m_condition.dateTabEnabled = on;
}

void SortPatternEditor::onRemoveCondition(const QString &key)
{
    if (key != kFileName && key != kExtension && key != kDate)
        return;
    setTabFlag(key, false);
    updateConditionCardsVisibility();
    emit conditionChanged();
}

void SortPatternEditor::onAddConditionClicked()
{
    QMenu menu(this);
    QAction *fileName = menu.addAction(tr("ファイル名"));
    QAction *extension = menu.addAction(tr("拡張子"));
    QAction *date = menu.addAction(tr("日付"));
    QAction *chosen = menu.exec(m_addButton->mapToGlobal(QPoint(0, m_addButton->height())));
    if (!chosen)
        return;
    setTabFlag(chosen == fileName ? kFileName : chosen == extension ? kExtension : kDate, true);
    // A date part without a date shows today's date: that is the date it gets,
    // or the part would be saved without the date the editor shows.
    if (chosen == date && !m_condition.dateCondition.date.isValid())
        m_condition.dateCondition = m_dateEditor->condition();
    updateConditionCardsVisibility();
    emit conditionChanged();
}
