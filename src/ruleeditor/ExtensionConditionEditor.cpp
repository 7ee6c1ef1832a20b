#include "ruleeditor/ExtensionConditionEditor.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

ExtensionConditionEditor::ExtensionConditionEditor(QWidget *parent)
    : QWidget(parent)
{
    setupUi();
}

QString ExtensionConditionEditor::cleanExtension(QString text)
{
    text = text.trimmed().toLower();
    if (!text.isEmpty() && !text.startsWith(QLatin1Char('.')))
        text.prepend(QLatin1Char('.'));
    return text;
}

void ExtensionConditionEditor::setupUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto *modeRow = new QHBoxLayout;
    m_perExtensionRadio = new QRadioButton(tr("拡張子ごとに別フォルダへ分ける"), this);
    m_groupRadio = new QRadioButton(tr("複数の拡張子を1つのフォルダにまとめる"), this);
    auto *modeGroup = new QButtonGroup(this);
    modeGroup->addButton(m_perExtensionRadio);
    modeGroup->addButton(m_groupRadio);
    modeRow->addWidget(m_perExtensionRadio);
    modeRow->addWidget(m_groupRadio);
    modeRow->addStretch();
    layout->addLayout(modeRow);

    m_perExtensionSection = new QWidget(this);
    auto *perLayout = new QVBoxLayout(m_perExtensionSection);
    perLayout->setContentsMargins(0, 0, 0, 0);
    perLayout->setSpacing(6);
    m_table = new QTableWidget(0, 2, m_perExtensionSection);
    m_table->setHorizontalHeaderLabels({tr("拡張子"), tr("保存先フォルダ名")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setMaximumHeight(150);
    perLayout->addWidget(m_table);
    auto *perButtons = new QHBoxLayout;
    m_addEntryButton = new QPushButton(tr("拡張子を追加"), m_perExtensionSection);
    m_removeEntryButton = new QPushButton(tr("削除"), m_perExtensionSection);
    perButtons->addWidget(m_addEntryButton);
    perButtons->addWidget(m_removeEntryButton);
    perButtons->addStretch();
    perLayout->addLayout(perButtons);
    layout->addWidget(m_perExtensionSection);

    m_groupSection = new QWidget(this);
    auto *groupLayout = new QVBoxLayout(m_groupSection);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(6);
    auto *form = new QFormLayout;
    m_groupNameEdit = new QLineEdit(m_groupSection);
    m_groupNameEdit->setPlaceholderText(tr("例: 動画 (必須)"));
    form->addRow(tr("保存先フォルダ名:"), m_groupNameEdit);
    groupLayout->addLayout(form);
    auto *inputRow = new QHBoxLayout;
    m_extensionEdit = new QLineEdit(m_groupSection);
    m_extensionEdit->setPlaceholderText(tr("例: mp4"));
    m_addExtensionButton = new QPushButton(tr("追加"), m_groupSection);
    m_removeExtensionButton = new QPushButton(tr("削除"), m_groupSection);
    inputRow->addWidget(m_extensionEdit, 1);
    inputRow->addWidget(m_addExtensionButton);
    inputRow->addWidget(m_removeExtensionButton);
    groupLayout->addLayout(inputRow);
    m_groupList = new QListWidget(m_groupSection);
    m_groupList->setMaximumHeight(100);
    groupLayout->addWidget(m_groupList);
    layout->addWidget(m_groupSection);

    // Enter in a field must never press a button of the window around it.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    connect(m_perExtensionRadio, &QRadioButton::toggled, this, &ExtensionConditionEditor::onModeChanged);
    connect(m_groupRadio, &QRadioButton::toggled, this, &ExtensionConditionEditor::onModeChanged);
    connect(m_table, &QTableWidget::cellChanged, this, &ExtensionConditionEditor::onPerEntryCellChanged);
    connect(m_addEntryButton, &QPushButton::clicked, this, &ExtensionConditionEditor::onAddPerEntry);
    connect(m_removeEntryButton, &QPushButton::clicked, this, &ExtensionConditionEditor::onRemovePerEntry);
    connect(m_groupNameEdit, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_groupName = text;
        emit conditionChanged();
    });
    connect(m_addExtensionButton, &QPushButton::clicked, this, &ExtensionConditionEditor::onAddGroupExtension);
    connect(m_removeExtensionButton, &QPushButton::clicked, this, &ExtensionConditionEditor::onRemoveGroupExtension);
}

void ExtensionConditionEditor::showSectionFor(ExtensionSortMode mode)
{
    m_perExtensionSection->setVisible(mode == ExtensionSortMode::PerExtension);
    m_groupSection->setVisible(mode == ExtensionSortMode::PerGroup);
}

void ExtensionConditionEditor::setCondition(ExtensionSortMode mode, const QList<ExtensionPerEntry> &perEntries,
                                            const QString &groupName, const QList<QString> &groupExtensions)
{
    m_mode = mode;
    m_perEntries = perEntries;
    m_groupName = groupName;
    m_groupExtensions = groupExtensions;
    m_loading = true;
    (mode == ExtensionSortMode::PerGroup ? m_groupRadio : m_perExtensionRadio)->setChecked(true);
    showSectionFor(mode);
    m_groupNameEdit->setText(groupName);
    m_extensionEdit->clear();
    rebuildTable();
    rebuildGroupList();
    m_loading = false;
}

void ExtensionConditionEditor::onModeChanged()
{
    if (m_loading)
        return;
    // Each switch toggles both radios; act once, on the radio that is now on.
    auto *radio = qobject_cast<QRadioButton *>(sender());
    if (radio && !radio->isChecked())
        return;
    m_mode = m_perExtensionRadio->isChecked() ? ExtensionSortMode::PerExtension : ExtensionSortMode::PerGroup;
    showSectionFor(m_mode);
    emit conditionChanged();
}

void ExtensionConditionEditor::onAddPerEntry()
{
    m_perEntries.append(ExtensionPerEntry{QStringLiteral(".ts"), QStringLiteral("TS")});
    rebuildTable();
    emit conditionChanged();
}

void ExtensionConditionEditor::onRemovePerEntry()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_perEntries.size())
        return;
    m_perEntries.removeAt(row);
    rebuildTable();
    emit conditionChanged();
}

void ExtensionConditionEditor::onPerEntryCellChanged(int row, int column)
{
    if (m_loading || row < 0 || row >= m_perEntries.size())
        return;
    QTableWidgetItem *item = m_table->item(row, column);
    if (!item)
        return;
    if (column == 0) {
        const QString cleaned = cleanExtension(item->text());
        m_loading = true;
        item->setText(cleaned);
        m_loading = false;
        m_perEntries[row].extension = cleaned;
    } else {
        m_perEntries[row].folderName = item->text();
    }
    emit conditionChanged();
}

void ExtensionConditionEditor::onAddGroupExtension()
{
    const QString cleaned = cleanExtension(m_extensionEdit->text());
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return;
    if (!m_groupExtensions.contains(cleaned)) {
        m_groupExtensions.append(cleaned);
        rebuildGroupList();
        emit conditionChanged();
    }
    m_extensionEdit->clear();
}

void ExtensionConditionEditor::onRemoveGroupExtension()
{
    QListWidgetItem *item = m_groupList->currentItem();
    if (!item)
        return;
    m_groupExtensions.removeAll(item->text());
    rebuildGroupList();
    emit conditionChanged();
}

void ExtensionConditionEditor::rebuildTable()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_table->setRowCount(0);
    m_table->setRowCount(int(m_perEntries.size()));
    for (int row = 0; row < m_perEntries.size(); ++row) {
        m_table->setItem(row, 0, new QTableWidgetItem(m_perEntries.at(row).extension));
        m_table->setItem(row, 1, new QTableWidgetItem(m_perEntries.at(row).folderName));
    }
    m_loading = wasLoading;
}

void ExtensionConditionEditor::rebuildGroupList()
{
    const bool wasLoading = m_loading;
    m_loading = true;
    m_groupList->clear();
    m_groupList->addItems(m_groupExtensions);
    m_loading = wasLoading;
}
