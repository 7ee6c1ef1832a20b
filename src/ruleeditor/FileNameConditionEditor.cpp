#include "ruleeditor/FileNameConditionEditor.h"

#include "app/TextInputContextMenuFilter.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "ruleeditor/FileNameConditionLogic.h"
#include "ruleeditor/SubfolderDictionaryDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

FileNameConditionEditor::FileNameConditionEditor(SortRuleRepository *repository, QWidget *parent)
    : QWidget(parent)
    , m_repository(repository)
{
    setupUi();
    // The combo must show what the dictionary file holds even when nothing
    // has read it yet in this process.
    SubfolderDictionaryStore::instance().ensureLoaded();
    connect(&SubfolderDictionaryStore::instance(), &SubfolderDictionaryStore::dictionariesChanged, this,
            &FileNameConditionEditor::refreshDictionaryCombo);
    refreshDictionaryCombo();
}

void FileNameConditionEditor::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *modeRow = new QHBoxLayout;
    m_keywordModeRadio = new QRadioButton(tr("ファイル名からフォルダを作る"), this);
    m_fixedModeRadio = new QRadioButton(tr("指定した固定フォルダへ入れる"), this);
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_keywordModeRadio);
    modeGroup->addButton(m_fixedModeRadio);
    modeRow->addWidget(m_keywordModeRadio);
    modeRow->addWidget(m_fixedModeRadio);
    modeRow->addStretch();
    layout->addLayout(modeRow);

    // Keyword section.
    m_keywordSection = new QWidget(this);
    auto *keywordLayout = new QVBoxLayout(m_keywordSection);
    keywordLayout->setContentsMargins(0, 0, 0, 0);
    keywordLayout->setSpacing(8);
    auto *keywordForm = new QFormLayout;
    auto *searchRow = new QHBoxLayout;
    m_searchEdit = new QLineEdit(m_keywordSection);
    m_searchEdit->setPlaceholderText(tr("例: あかね噺 (必須)"));
    auto *browseButton = new QPushButton(tr("ファイル名参照..."), m_keywordSection);
    searchRow->addWidget(m_searchEdit, 1);
    searchRow->addWidget(browseButton);
    keywordForm->addRow(tr("検索する文字列:"), searchRow);
    m_sameAsPatternCheck = new QCheckBox(tr("パターン名と同じにする"), m_keywordSection);
    m_sameAsPatternCheck->setChecked(true);
    keywordForm->addRow(QString(), m_sameAsPatternCheck);
    // In this form the folder is the text searched for: shown, never typed.
    m_outputEdit = new QLineEdit(m_keywordSection);
    m_outputEdit->setReadOnly(true);
    m_outputEdit->setEnabled(false);
    m_outputEdit->setToolTip(tr("このモードではフォルダ名はパターン名と同じです。"
                                "別の名前のフォルダへ入れるには「指定した固定フォルダへ入れる」を選びます。"));
    keywordForm->addRow(tr("出力親フォルダ:"), m_outputEdit);
    keywordLayout->addLayout(keywordForm);

    keywordLayout->addWidget(new QLabel(tr("サブフォルダ:"), m_keywordSection));
    auto *subfolderRow = new QHBoxLayout;
    m_noSubfolderRadio = new QRadioButton(tr("作成しない"), m_keywordSection);
    m_fixedSubfolderRadio = new QRadioButton(tr("固定指定"), m_keywordSection);
    m_dictionarySubfolderRadio = new QRadioButton(tr("辞書から自動振り分け"), m_keywordSection);
    m_noSubfolderRadio->setChecked(true);
    auto *subfolderGroup = new QButtonGroup(this);
    subfolderGroup->setExclusive(true);
    subfolderGroup->addButton(m_noSubfolderRadio);
    subfolderGroup->addButton(m_fixedSubfolderRadio);
    subfolderGroup->addButton(m_dictionarySubfolderRadio);
    subfolderRow->addWidget(m_noSubfolderRadio);
    subfolderRow->addWidget(m_fixedSubfolderRadio);
    subfolderRow->addWidget(m_dictionarySubfolderRadio);
    subfolderRow->addStretch();
    keywordLayout->addLayout(subfolderRow);

    auto *subfolderForm = new QFormLayout;
    m_hierarchyEdit = new QLineEdit(m_keywordSection);
    m_hierarchyEdit->setPlaceholderText(tr("例: シーズン1/本編 (スラッシュ '/' で区切って複数候補を指定可)"));
    m_hierarchyEdit->setEnabled(false);
    subfolderForm->addRow(tr("サブフォルダ階層:"), m_hierarchyEdit);
    auto *dictionaryRow = new QHBoxLayout;
    m_dictionaryCombo = new QComboBox(m_keywordSection);
    m_dictionaryCombo->setEnabled(false);
    m_dictionaryCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_dictionaryCombo->setMinimumContentsLength(12);
    m_dictionarySettingsButton = new QPushButton(tr("辞書設定..."), m_keywordSection);
    dictionaryRow->addWidget(m_dictionaryCombo, 1);
    dictionaryRow->addWidget(m_dictionarySettingsButton);
    subfolderForm->addRow(tr("使用辞書:"), dictionaryRow);
    m_dictionaryWarningLabel = new QLabel(m_keywordSection);
    m_dictionaryWarningLabel->setStyleSheet(QStringLiteral("color: #c62828;"));
    m_dictionaryWarningLabel->setTextFormat(Qt::PlainText);
    m_dictionaryWarningLabel->setWordWrap(true);
    m_dictionaryWarningLabel->hide();
    subfolderForm->addRow(QString(), m_dictionaryWarningLabel);
    m_previewTree = new QTreeWidget(m_keywordSection);
    m_previewTree->setHeaderHidden(true);
    m_previewTree->setColumnCount(1);
    m_previewTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previewTree->setSelectionMode(QAbstractItemView::NoSelection);
    m_previewTree->setFocusPolicy(Qt::NoFocus);
    m_previewTree->setMaximumHeight(130);
    m_previewTree->setStyleSheet(QStringLiteral(
        "QTreeWidget { background-color: #f7f9fa; border: 1px solid #e1e4e6; border-radius: 4px; padding: 4px; }"));
    subfolderForm->addRow(tr("保存先フォルダ構成のイメージ:"), m_previewTree);
    keywordLayout->addLayout(subfolderForm);
    layout->addWidget(m_keywordSection);

    // Fixed-folder section.
    m_fixedSection = new QWidget(this);
    auto *fixedLayout = new QVBoxLayout(m_fixedSection);
    fixedLayout->setContentsMargins(0, 0, 0, 0);
    fixedLayout->setSpacing(8);
    auto *fixedForm = new QFormLayout;
    auto *matchRow = new QHBoxLayout;
    m_matchTextsEdit = new QPlainTextEdit(m_fixedSection);
    m_matchTextsEdit->setPlaceholderText(tr("改行区切りで複数指定可 (1行に1キーワード)"));
    m_matchTextsEdit->setMaximumHeight(60);
    auto *browseButton2 = new QPushButton(tr("ファイル名参照..."), m_fixedSection);
    matchRow->addWidget(m_matchTextsEdit, 1);
    matchRow->addWidget(browseButton2);
    fixedForm->addRow(tr("一致させる文字列:"), matchRow);
    m_matchModeCombo = new QComboBox(m_fixedSection);
    m_matchModeCombo->addItems({tr("いずれかの文字列を含む (OR)"), tr("すべての文字列を含む (AND)")});
    fixedForm->addRow(tr("一致条件:"), m_matchModeCombo);
    m_fixedFolderEdit = new QLineEdit(m_fixedSection);
    m_fixedFolderEdit->setPlaceholderText(tr("例: アニメ (必須)"));
    fixedForm->addRow(tr("保存先フォルダ名:"), m_fixedFolderEdit);
    fixedLayout->addLayout(fixedForm);
    layout->addWidget(m_fixedSection);

    for (QWidget *field : std::initializer_list<QWidget *>{m_searchEdit, m_outputEdit, m_hierarchyEdit,
                                                            m_matchTextsEdit, m_fixedFolderEdit})
        field->installEventFilter(new TextInputContextMenuFilter(this));
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    connect(m_keywordModeRadio, &QRadioButton::toggled, this, &FileNameConditionEditor::onSortModeChanged);
    connect(m_fixedModeRadio, &QRadioButton::toggled, this, &FileNameConditionEditor::onSortModeChanged);
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_loading && !m_showingName)
            renameFromField(text);
    });
    connect(m_sameAsPatternCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (m_loading)
            return;
        // The search text is the pattern name either way; the box only says
        // whether it may be typed here.
        m_condition.searchSameAsPattern = on;
        m_searchEdit->setEnabled(!on);
        emit conditionChanged();
    });
    for (QRadioButton *radio : {m_noSubfolderRadio, m_fixedSubfolderRadio, m_dictionarySubfolderRadio}) {
        connect(radio, &QRadioButton::toggled, this, [this](bool on) {
            if (on)  // one notification per switch, from the radio turned on
                onSubfolderModeChanged();
        });
    }
    connect(m_hierarchyEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_loading)
            return;
        m_condition.subFolders = FileNameConditionLogic::subFoldersFromText(text);
        updatePathPreview();
        emit conditionChanged();
    });
    connect(m_dictionaryCombo, &QComboBox::currentIndexChanged, this,
            &FileNameConditionEditor::onDictionaryComboChanged);
    connect(m_dictionarySettingsButton, &QPushButton::clicked, this,
            &FileNameConditionEditor::onOpenDictionarySettings);
    connect(m_matchTextsEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        m_condition.matchTexts = FileNameConditionLogic::matchTextsFromText(m_matchTextsEdit->toPlainText());
        emit conditionChanged();
    });
    connect(m_matchModeCombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_condition.matchMode = index == 0 ? FileNameMatchMode::Or : FileNameMatchMode::And;
        emit conditionChanged();
    });
    connect(m_fixedFolderEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_loading && !m_showingName)
            renameFromField(text);
    });
    connect(browseButton, &QPushButton::clicked, this, &FileNameConditionEditor::onBrowseFileNames);
    connect(browseButton2, &QPushButton::clicked, this, &FileNameConditionEditor::onBrowseFileNames);
}

void FileNameConditionEditor::showSectionFor(FileNameSortMode mode)
{
    m_keywordSection->setVisible(mode == FileNameSortMode::NormalCandidates);
    m_fixedSection->setVisible(mode == FileNameSortMode::FixedFolderGroup);
}

void FileNameConditionEditor::setCondition(const FileNameCondition &condition)
{
    m_loading = true;
    m_condition = condition;
    m_sameAsPatternCheck->setChecked(condition.searchSameAsPattern);
    m_searchEdit->setEnabled(!condition.searchSameAsPattern);
    // Compaction saves a non-blank pattern name over the keyword and the
    // fixed folder name: the fields show what will be saved.
    m_searchEdit->setText(FileNameConditionLogic::nameShown(m_patternName, condition.firstCandidate));
    m_outputEdit->setText(m_searchEdit->text());
    if (condition.fileNameSortMode == FileNameSortMode::FixedFolderGroup)
        m_fixedModeRadio->setChecked(true);
    else
        m_keywordModeRadio->setChecked(true);
    showSectionFor(condition.fileNameSortMode);
    switch (condition.subfolderMode) {
    case SubfolderMode::Fixed:
        m_fixedSubfolderRadio->setChecked(true);
        break;
    case SubfolderMode::Dictionary:
        m_dictionarySubfolderRadio->setChecked(true);
        break;
    case SubfolderMode::None:
        m_noSubfolderRadio->setChecked(true);
        break;
    }
    m_hierarchyEdit->setText(condition.subFolders.join(QLatin1Char('/')));
    refreshDictionaryCombo();
    m_matchTextsEdit->setPlainText(condition.matchTexts.join(QLatin1Char('\n')));
    m_matchModeCombo->setCurrentIndex(condition.matchMode == FileNameMatchMode::And ? 1 : 0);
    m_fixedFolderEdit->setText(FileNameConditionLogic::nameShown(m_patternName, condition.fixedFolderName));
    updateSubfolderControlsEnabled();
    updatePathPreview();
    m_loading = false;
}

void FileNameConditionEditor::setPatternName(const QString &name)
{
    m_patternName = name;
    m_condition.firstCandidate = name;
    m_condition.fixedFolderName = name;
    showNameInFields(name);
    updatePathPreview();
}

void FileNameConditionEditor::showNameInFields(const QString &text)
{
    const bool wasShowing = m_showingName;
    m_showingName = true;
    for (QLineEdit *field : {m_searchEdit, m_outputEdit, m_fixedFolderEdit}) {
        if (field->text() != text)  // keeps the cursor of the field being typed in
            field->setText(text);
    }
    m_showingName = wasShowing;
}

void FileNameConditionEditor::renameFromField(const QString &text)
{
    setPatternName(text);
    emit patternNameRegisterRequested(text);
    emit conditionChanged();
}

void FileNameConditionEditor::onSortModeChanged()
{
    if (m_loading)
        return;
    auto *radio = qobject_cast<QRadioButton *>(sender());
    if (radio && !radio->isChecked())
        return;  // a switch toggles both radios: act on the one turned on
    m_condition.fileNameSortMode =
        m_keywordModeRadio->isChecked() ? FileNameSortMode::NormalCandidates : FileNameSortMode::FixedFolderGroup;
    showSectionFor(m_condition.fileNameSortMode);
    emit conditionChanged();
}

void FileNameConditionEditor::onSubfolderModeChanged()
{
    if (m_loading)
        return;
    if (m_fixedSubfolderRadio->isChecked())
        m_condition.subfolderMode = SubfolderMode::Fixed;
    else if (m_dictionarySubfolderRadio->isChecked())
        m_condition.subfolderMode = SubfolderMode::Dictionary;
    else
        m_condition.subfolderMode = SubfolderMode::None;
    m_condition.syncSubfolderModeFlags();
    updateSubfolderControlsEnabled();
    updatePathPreview();
    emit conditionChanged();
}

void FileNameConditionEditor::updateSubfolderControlsEnabled()
{
    m_hierarchyEdit->setEnabled(m_fixedSubfolderRadio->isChecked());
    m_dictionaryCombo->setEnabled(m_dictionarySubfolderRadio->isChecked());
    m_dictionarySettingsButton->setEnabled(true);
}

void FileNameConditionEditor::refreshDictionaryCombo()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    const FileNameConditionLogic::DictionaryChoice choice = FileNameConditionLogic::dictionaryChoice(
        SubfolderDictionaryStore::instance().sets(), m_condition.dictionaryId);
    m_dictionaryCombo->clear();
    for (const FileNameConditionLogic::ComboRow &row : choice.rows)
        m_dictionaryCombo->addItem(row.text, row.id);
    m_dictionaryCombo->setCurrentIndex(choice.selected);
    m_dictionaryWarningLabel->setText(choice.warning);
    m_dictionaryWarningLabel->setVisible(!choice.warning.isEmpty());
    m_condition.dictionaryId = choice.dictionaryId;
    m_loading = wasLoading;
    updateSubfolderControlsEnabled();
    updatePathPreview();
}

void FileNameConditionEditor::onDictionaryComboChanged(int index)
{
    if (m_loading || index < 0)
        return;
    m_condition.dictionaryId = m_dictionaryCombo->itemData(index).toString();
    updatePathPreview();
    emit conditionChanged();
}

void FileNameConditionEditor::updatePathPreview()
{
    m_previewTree->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    auto *root = new QTreeWidgetItem(m_previewTree, {FileNameConditionLogic::previewRoot(m_outputEdit->text())});
    root->setIcon(0, folderIcon);
    SubfolderMode mode = SubfolderMode::None;
    if (m_fixedSubfolderRadio->isChecked())
        mode = SubfolderMode::Fixed;
    else if (m_dictionarySubfolderRadio->isChecked())
        mode = SubfolderMode::Dictionary;
    const QStringList children = FileNameConditionLogic::previewChildren(mode, m_hierarchyEdit->text());
    for (const QString &child : children) {
        auto *item = new QTreeWidgetItem(root, {child});
        item->setIcon(0, folderIcon);
    }
    m_previewTree->expandAll();

    const int nodes = 1 + int(children.size());
    const int needed = FileNameConditionLogic::previewNeededHeight(nodes, m_previewTree->fontMetrics().height());
    m_previewTree->setMaximumHeight(FileNameConditionLogic::PreviewMaxHeight);
    m_previewTree->setFixedHeight(qMin(needed, int(FileNameConditionLogic::PreviewMaxHeight)));
    m_previewTree->setVerticalScrollBarPolicy(needed <= FileNameConditionLogic::PreviewMaxHeight
                                                  ? Qt::ScrollBarAlwaysOff
                                                  : Qt::ScrollBarAsNeeded);
}

void FileNameConditionEditor::onBrowseFileNames()
{
    if (!m_picker) {
        m_picker = new FileNameCandidatePickerDialog(m_repository, this);
        connect(m_picker, &FileNameCandidatePickerDialog::registerPatternName, this,
                &FileNameConditionEditor::onRegisterPatternName);
        connect(m_picker, &FileNameCandidatePickerDialog::registerSubFolder, this,
                &FileNameConditionEditor::onRegisterSubFolder);
        connect(m_picker, &FileNameCandidatePickerDialog::registerSearchText, this,
                &FileNameConditionEditor::onRegisterSearchText);
    }
    const QString hint = FileNameConditionLogic::filterHint(m_keywordModeRadio->isChecked(), m_searchEdit->text(),
                                                            m_matchTextsEdit->toPlainText());
    if (!hint.isEmpty())
        m_picker->setInitialFilterHint(hint);
    m_picker->show();
    m_picker->raise();
    m_picker->activateWindow();
}

void FileNameConditionEditor::onRegisterPatternName(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_fixedModeRadio->isChecked())
        m_matchTextsEdit->setPlainText(text);
    renameFromField(text);  // the search text is the pattern name
}

void FileNameConditionEditor::onRegisterSubFolder(const QString &text)
{
    if (text.isEmpty())
        return;
    if (!m_fixedSubfolderRadio->isChecked())
        m_fixedSubfolderRadio->setChecked(true);
    m_hierarchyEdit->setText(FileNameConditionLogic::appendRegistered(m_hierarchyEdit->text(), text,
                                                                      QStringLiteral("/")));
}

void FileNameConditionEditor::onRegisterSearchText(const QString &text)
{
    if (text.isEmpty())
        return;
    if (m_sameAsPatternCheck->isChecked())
        m_sameAsPatternCheck->setChecked(false);
    m_searchEdit->setText(FileNameConditionLogic::appendRegistered(m_searchEdit->text(), text, QStringLiteral(",")));
}

void FileNameConditionEditor::onOpenDictionarySettings()
{
    SubfolderDictionaryDialog::openSingleton(m_repository, window());
}
