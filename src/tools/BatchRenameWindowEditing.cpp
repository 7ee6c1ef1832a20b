// The batch rename window's editing: the search, delete and insert tabs with
// the insert parts, the edit panel, the ruler and the selection.
#include "tools/BatchRenameWindow.h"

#include "tools/BatchRenameFileTable.h"
#include "tools/BatchRenameHistoryService.h"
#include "tools/BatchRenameRuler.h"
#include "tools/BatchRenameRule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QComboBox *editableHistoryBox(QWidget *parent, const QString &placeholder)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->lineEdit()->setPlaceholderText(placeholder);
    box->setToolTip(placeholder); // the hint in full where the box is narrow
    return box;
}

QVBoxLayout *opsPageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    return layout;
}

QSpinBox *opsSpinBox(QWidget *parent, int minimum, int maximum, int value)
{
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

} // namespace

void BatchRenameWindow::buildOpsTabs(QWidget *parent, QVBoxLayout *layout)
{
    m_opsTabs = new QTabWidget(parent);
    m_opsTabs->setObjectName(QStringLiteral("BrOpsTabs"));
    m_opsTabs->setMaximumHeight(200);

    // "検索"
    auto *searchPage = new QWidget(m_opsTabs);
    QVBoxLayout *searchLayout = opsPageLayout(searchPage);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(tr("検索する文字"), searchPage));
    m_searchBox = editableHistoryBox(searchPage, tr("編集パネル（新ファイル名）から検索する文字"));
    m_searchBox->setObjectName(QStringLiteral("BrSearchBox"));
    searchRow->addWidget(m_searchBox, 1);
    searchRow->addWidget(new QLabel(tr("対象"), searchPage));
    m_scopeBox = new QComboBox(searchPage);
    m_scopeBox->setObjectName(QStringLiteral("BrScopeBox"));
    m_scopeBox->addItem(tr("全ファイル"), true);
    m_scopeBox->addItem(tr("選択中ファイルのみ"), false);
    m_scopeBox->setCurrentIndex(0);
    searchRow->addWidget(m_scopeBox);
    m_searchButton = new QPushButton(tr("検索"), searchPage);
    searchRow->addWidget(m_searchButton);
    searchLayout->addLayout(searchRow);
    auto *searchHint = new QLabel(tr("一致部分は編集パネルとルーラーで水色ハイライトされます。"
                                     "「選択中ファイルのみ」は左の元ファイル一覧の選択に従います。"),
                                  searchPage);
    searchHint->setWordWrap(true);
    searchLayout->addWidget(searchHint);
    searchLayout->addStretch();
    m_opsTabs->addTab(searchPage, tr("検索"));

    // "削除"
    auto *deletePage = new QWidget(m_opsTabs);
    QVBoxLayout *deleteLayout = opsPageLayout(deletePage);
    auto *deleteModeRow = new QHBoxLayout;
    deleteModeRow->addWidget(new QLabel(tr("削除モード"), deletePage));
    m_deleteModeBox = new QComboBox(deletePage);
    m_deleteModeBox->setObjectName(QStringLiteral("BrDeleteModeBox"));
    m_deleteModeBox->addItem(tr("検索一致部分を削除"), int(BatchRenameRule::DeleteMatches));
    m_deleteModeBox->addItem(tr("先頭からN文字削除"), int(BatchRenameRule::DeleteFromStart));
    m_deleteModeBox->addItem(tr("末尾からN文字削除"), int(BatchRenameRule::DeleteFromEnd));
    m_deleteModeBox->addItem(tr("指定位置からN文字削除"), int(BatchRenameRule::DeleteAtPosition));
    m_deleteModeBox->addItem(tr("指定位置から後方へ削除"), int(BatchRenameRule::DeleteBeforePosition));
    deleteModeRow->addWidget(m_deleteModeBox, 1);
    deleteLayout->addLayout(deleteModeRow);
    auto *deleteRow = new QHBoxLayout;
    deleteRow->addWidget(new QLabel(tr("文字数 N"), deletePage));
    m_deleteCountBox = opsSpinBox(deletePage, 1, 1000, 1);
    m_deleteCountBox->setObjectName(QStringLiteral("BrDeleteCountBox"));
    deleteRow->addWidget(m_deleteCountBox);
    deleteRow->addSpacing(16);
    deleteRow->addWidget(new QLabel(tr("位置 (0始まり)"), deletePage));
    m_deletePositionBox = opsSpinBox(deletePage, 0, 1000, 0);
    m_deletePositionBox->setObjectName(QStringLiteral("BrDeletePositionBox"));
    deleteRow->addWidget(m_deletePositionBox);
    deleteRow->addStretch();
    m_deleteButton = new QPushButton(tr("削除"), deletePage);
    deleteRow->addWidget(m_deleteButton);
    deleteLayout->addLayout(deleteRow);
    deleteLayout->addStretch();
    m_opsTabs->addTab(deletePage, tr("削除"));

    // "挿入"
    auto *insertPage = new QWidget(m_opsTabs);
    QVBoxLayout *insertLayout = opsPageLayout(insertPage);
    auto *insertModeRow = new QHBoxLayout;
    insertModeRow->addWidget(new QLabel(tr("挿入モード"), insertPage));
    m_insertModeBox = new QComboBox(insertPage);
    m_insertModeBox->setObjectName(QStringLiteral("BrInsertModeBox"));
    m_insertModeBox->addItem(tr("先頭に挿入"), int(BatchRenameRule::InsertAtStart));
    m_insertModeBox->addItem(tr("末尾に挿入"), int(BatchRenameRule::InsertAtEnd));
    m_insertModeBox->addItem(tr("指定位置に挿入"), int(BatchRenameRule::InsertAtPosition));
    m_insertModeBox->addItem(tr("検索一致位置の前に挿入"), int(BatchRenameRule::InsertBeforeMatch));
    m_insertModeBox->addItem(tr("検索一致位置の後に挿入"), int(BatchRenameRule::InsertAfterMatch));
    insertModeRow->addWidget(m_insertModeBox, 1);
    insertModeRow->addWidget(new QLabel(tr("位置"), insertPage));
    m_insertPositionBox = opsSpinBox(insertPage, 0, 1000, 0);
    m_insertPositionBox->setObjectName(QStringLiteral("BrInsertPositionBox"));
    insertModeRow->addWidget(m_insertPositionBox);
    m_insertButton = new QPushButton(tr("挿入"), insertPage);
    insertModeRow->addWidget(m_insertButton);
    insertLayout->addLayout(insertModeRow);
    insertLayout->addWidget(
        new QLabel(tr("挿入パーツ (固定テキスト / 連番を組み合わせ → 例: 第 + 連番 + 話)"), insertPage));
    auto *fixedRow = new QHBoxLayout;
    m_fixedTextBox = editableHistoryBox(insertPage, tr("固定テキスト (例: 第, 話, _)"));
    m_fixedTextBox->setObjectName(QStringLiteral("BrFixedTextBox"));
    fixedRow->addWidget(m_fixedTextBox, 1);
    m_addFixedButton = new QPushButton(tr("テキスト追加"), insertPage);
    fixedRow->addWidget(m_addFixedButton);
    insertLayout->addLayout(fixedRow);
    auto *sequenceRow = new QHBoxLayout;
    sequenceRow->addWidget(new QLabel(tr("開始"), insertPage));
    m_startBox = opsSpinBox(insertPage, 0, 1000000, 1);
    m_startBox->setObjectName(QStringLiteral("BrStartBox"));
    sequenceRow->addWidget(m_startBox);
    sequenceRow->addWidget(new QLabel(tr("桁"), insertPage));
    m_digitsBox = opsSpinBox(insertPage, 1, 10, 2);
    m_digitsBox->setObjectName(QStringLiteral("BrDigitsBox"));
    sequenceRow->addWidget(m_digitsBox);
    sequenceRow->addWidget(new QLabel(tr("増分"), insertPage));
    m_stepBox = opsSpinBox(insertPage, 1, 100000, 1);
    m_stepBox->setObjectName(QStringLiteral("BrStepBox"));
    sequenceRow->addWidget(m_stepBox);
    m_zeroPadBox = new QCheckBox(tr("ゼロ埋め"), insertPage);
    m_zeroPadBox->setObjectName(QStringLiteral("BrZeroPadBox"));
    m_zeroPadBox->setChecked(true);
    sequenceRow->addWidget(m_zeroPadBox);
    sequenceRow->addWidget(new QLabel(tr("数字タイプ"), insertPage));
    m_numberTypeBox = new QComboBox(insertPage);
    m_numberTypeBox->setObjectName(QStringLiteral("BrNumberTypeBox"));
    for (const NumberType type : {NumberType::Arabic, NumberType::Kanji, NumberType::Roman})
        m_numberTypeBox->addItem(BatchRenameRule::numberTypeLabel(type), int(type));
    sequenceRow->addWidget(m_numberTypeBox, 1);
    m_addSequenceButton = new QPushButton(tr("連番追加"), insertPage);
    sequenceRow->addWidget(m_addSequenceButton);
    insertLayout->addLayout(sequenceRow);
    m_partsList = new QListWidget(insertPage);
    m_partsList->setObjectName(QStringLiteral("BrPartsList"));
    // Three parts (the "第 + 連番 + 話" of the example) show without
    // scrolling; past four rows the list scrolls rather than growing.
    const int partRow = m_partsList->fontMetrics().height() + 8;
    const int partFrame = 2 * m_partsList->frameWidth() + 4;
    m_partsList->setMinimumHeight(3 * partRow + partFrame);
    m_partsList->setMaximumHeight(4 * partRow + partFrame);
    insertLayout->addWidget(m_partsList, 1);
    auto *previewRow = new QHBoxLayout;
    m_partsPreview = new QLabel(insertPage);
    m_partsPreview->setObjectName(QStringLiteral("BrPartsPreview"));
    previewRow->addWidget(m_partsPreview, 1);
    m_clearPartsButton = new QPushButton(tr("パーツをクリア"), insertPage);
    previewRow->addWidget(m_clearPartsButton);
    insertLayout->addLayout(previewRow);
    m_opsTabs->addTab(insertPage, tr("挿入"));

    layout->addWidget(m_opsTabs, 1);
    connect(m_opsTabs, &QTabWidget::currentChanged, this, &BatchRenameWindow::onOpsTabChanged);
}

void BatchRenameWindow::showInformation(const QString &title, const QString &text)
{
    QMessageBox::information(this, title, text, QMessageBox::Ok);
}

void BatchRenameWindow::recordOperation()
{
    m_operationLog.recordBeforeChange(m_model->captureSnapshot());
    updateUndoRedoButtons();
}

void BatchRenameWindow::updateUndoRedoButtons()
{
    if (m_undoButton)
        m_undoButton->setEnabled(m_operationLog.canUndo());
    if (m_redoButton)
        m_redoButton->setEnabled(m_operationLog.canRedo());
}

void BatchRenameWindow::syncUiFromModel()
{
    const bool wasBlocked = m_searchBox->blockSignals(true);
    m_searchBox->setCurrentText(m_model->searchText());
    m_searchBox->blockSignals(wasBlocked);
    const int scope = m_scopeBox->findData(m_model->searchAllRows());
    if (scope >= 0)
        m_scopeBox->setCurrentIndex(scope);
    refreshEditText();
    updateRuler();
    updateEditHighlight();
    updateUndoRedoButtons();
}

void BatchRenameWindow::onSearch()
{
    commitEditPanelIfDirty(false);
    const QString text = m_searchBox->currentText();
    const bool allRows = m_scopeBox->currentData().toBool();
    if (text != m_model->searchText() || allRows != m_model->searchAllRows())
        recordOperation();
    m_model->setSearch(text, allRows, selectedRows());
    if (!text.trimmed().isEmpty()) {
        m_history->addSearchTerm(text);
        reloadHistories();
    }
    updateRuler();
    updateEditHighlight();
}

void BatchRenameWindow::onApplyDelete()
{
    if (m_model->rowCount() == 0)
        return;
    commitEditPanelIfDirty(false);
    BatchRenameRule rule;
    rule.type = BatchRenameRule::Type(m_deleteModeBox->currentData().toInt());
    rule.count = m_deleteCountBox->value();
    rule.position = m_deletePositionBox->value();
    rule.text = m_model->searchText();
    if (rule.type == BatchRenameRule::DeleteMatches && rule.text.isEmpty()) {
        showInformation(tr("削除"), tr("先に「検索」で削除対象の文字を指定してください。"));
        return;
    }
    recordOperation();
    m_model->addRule(rule);
    syncUiFromModel();
}

QString BatchRenameWindow::buildPartsPreview() const
{
    return BatchRenameRule::buildInsertText(m_pendingParts, 0);
}

void BatchRenameWindow::onAddFixedPart()
{
    const QString text = m_fixedTextBox->currentText();
    if (text.isEmpty())
        return;
    InsertPart part;
    part.kind = 0;
    part.text = text;
    m_pendingParts.append(part);
    m_partsList->addItem(tr("固定: ") + QLatin1Char('"') + text + QLatin1Char('"'));
    m_history->addInsertText(text);
    reloadHistories();
    m_partsPreview->setText(tr("プレビュー: %1").arg(buildPartsPreview()));
}

void BatchRenameWindow::onAddSequencePart()
{
    InsertPart part;
    part.kind = 1;
    part.sequence.start = m_startBox->value();
    part.sequence.digits = m_digitsBox->value();
    part.sequence.step = m_stepBox->value();
    part.sequence.zeroPad = m_zeroPadBox->isChecked();
    part.sequence.numberType = NumberType(m_numberTypeBox->currentData().toInt());
    m_pendingParts.append(part);
    QString typeText = BatchRenameRule::numberTypeLabel(part.sequence.numberType);
    if (part.sequence.zeroPad)
        typeText += tr(" + ゼロ埋め");
    m_partsList->addItem(tr("連番: 開始%1 桁%2 増分%3 [%4]")
                             .arg(QString::number(part.sequence.start), QString::number(part.sequence.digits),
                                  QString::number(part.sequence.step), typeText));
    m_partsPreview->setText(tr("プレビュー: %1").arg(buildPartsPreview()));
}

void BatchRenameWindow::onClearParts()
{
    m_pendingParts.clear();
    m_partsList->clear();
    m_partsPreview->clear();
}

void BatchRenameWindow::onApplyInsert()
{
    if (m_model->rowCount() == 0)
        return;
    commitEditPanelIfDirty(false);
    QList<InsertPart> parts = m_pendingParts;
    if (parts.isEmpty()) {
        const QString text = m_fixedTextBox->currentText();
        if (text.isEmpty()) {
            showInformation(tr("挿入"), tr("挿入するテキストまたはパーツを指定してください。"));
            return;
        }
        InsertPart part;
        part.text = text;
        parts.append(part);
        m_history->addInsertText(text);
        reloadHistories();
    }
    BatchRenameRule rule;
    rule.type = BatchRenameRule::Type(m_insertModeBox->currentData().toInt());
    rule.count = 1;
    rule.position = m_insertPositionBox->value();
    rule.text = m_model->searchText();
    rule.parts = parts;
    if ((rule.type == BatchRenameRule::InsertBeforeMatch || rule.type == BatchRenameRule::InsertAfterMatch)
        && rule.text.isEmpty()) {
        showInformation(tr("挿入"), tr("先に「検索」で基準となる文字を指定してください。"));
        return;
    }
    recordOperation();
    m_model->addRule(rule);
    syncUiFromModel();
}

void BatchRenameWindow::refreshEditText()
{
    if (!m_editText || m_applyingEditPanel)
        return;
    const QString text = m_model->editPanelLines().join(QLatin1Char('\n'));
    if (text != m_editText->toPlainText()) {
        const bool wasBlocked = m_editText->blockSignals(true);
        m_editText->setPlainText(text);
        m_editText->blockSignals(wasBlocked);
    }
    updateEditHighlight();
}

bool BatchRenameWindow::commitEditPanelIfDirty(bool record)
{
    if (!m_editText || m_model->rowCount() == 0 || m_applyingEditPanel)
        return false;
    const QStringList lines = m_editText->toPlainText().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    if (lines == m_model->editPanelLines())
        return false;
    if (record)
        recordOperation();
    m_applyingEditPanel = true;
    m_model->applyManualNames(lines);
    m_applyingEditPanel = false;
    updateRuler();
    updateEditHighlight();
    return true;
}

void BatchRenameWindow::updateEditHighlight()
{
    if (!m_editText)
        return;
    const QString text = m_editText->toPlainText();
    const QSet<int> selected = selectedRows();
    const QString search = m_model->searchText();
    const int rowCount = m_model->rowCount();
    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection lineFormat;
    lineFormat.format.setBackground(QColor(0xE8, 0xF4, 0xFF));
    QTextEdit::ExtraSelection hitFormat;
    hitFormat.format.setBackground(QColor(0xCD, 0xE7, 0xFF));
    QTextDocument *document = m_editText->document();

    qsizetype lineStart = 0;
    int line = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        if (selected.contains(line) && lineEnd > lineStart) {
            QTextEdit::ExtraSelection selection = lineFormat;
            selection.cursor = QTextCursor(document);
            selection.cursor.setPosition(int(lineStart));
            selection.cursor.setPosition(int(lineEnd), QTextCursor::KeepAnchor);
            selections.append(selection);
        }
        if (!search.isEmpty() && line < rowCount && m_model->isRowInSearchScope(line)) {
            const QString lineText = text.mid(lineStart, lineEnd - lineStart);
            qsizetype from = 0;
            for (;;) {
                const qsizetype hit = lineText.indexOf(search, from, Qt::CaseSensitive);
                if (hit < 0)
                    break;
                QTextEdit::ExtraSelection selection = hitFormat;
                selection.cursor = QTextCursor(document);
                selection.cursor.setPosition(int(lineStart + hit));
                selection.cursor.setPosition(int(lineStart + hit + search.size()), QTextCursor::KeepAnchor);
                selections.append(selection);
                from = hit + search.size();
            }
        }
        if (lineEnd >= text.size())
            break;
        lineStart = lineEnd + 1;
        ++line;
    }
    m_editText->setExtraSelections(selections);
}

void BatchRenameWindow::scrollEditToRow(int row)
{
    if (row < 0 || !m_editText)
        return;
    QTextCursor cursor(m_editText->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, row);
    m_editText->setTextCursor(cursor);
    m_editText->ensureCursorVisible();
}

bool BatchRenameWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_editText && event->type() == QEvent::FocusOut)
        commitEditPanelIfDirty(true);
    if (m_rulerScroll && watched == m_rulerScroll->viewport() && event->type() == QEvent::Resize)
        fitRulerToView();
    return QWidget::eventFilter(watched, event);
}

void BatchRenameWindow::fitRulerToView()
{
    if (!m_ruler || !m_rulerScroll)
        return;
    const int visible = m_rulerScroll->viewport()->width();
    m_ruler->setMinimumWidth(visible);
    m_ruler->resize(qMax(visible, m_ruler->sizeHint().width()), m_ruler->height());
}

bool BatchRenameWindow::rulerClickTargetsDeletePosition() const
{
    if (!m_opsTabs || m_opsTabs->currentIndex() != 1)
        return false;
    const int mode = m_deleteModeBox->currentData().toInt();
    return mode == BatchRenameRule::DeleteAtPosition || mode == BatchRenameRule::DeleteBeforePosition;
}

bool BatchRenameWindow::rulerClickTargetsInsertPosition() const
{
    return m_opsTabs && m_opsTabs->currentIndex() == 2
           && m_insertModeBox->currentData().toInt() == BatchRenameRule::InsertAtPosition;
}

int BatchRenameWindow::currentRulerRow() const
{
    if (m_model->rowCount() == 0)
        return -1;
    if (!m_fileTable || !m_fileTable->selectionModel())
        return 0;
    const QModelIndex current = m_fileTable->selectionModel()->currentIndex();
    if (current.isValid())
        return current.row();
    const QModelIndexList rows = m_fileTable->selectionModel()->selectedRows();
    if (!rows.isEmpty())
        return rows.first().row();
    return 0;
}

void BatchRenameWindow::updateRuler()
{
    if (!m_ruler)
        return;
    const int row = currentRulerRow();
    if (row < 0 || row >= m_model->rowCount()) {
        m_ruler->setData(QString(), {}, {}, {});
        m_ruler->setPositionIndex(-1);
        updateRulerInteraction();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    const QString text = m_model->data(index, BatchRenameModel::PreviewBaseNameRole).toString();
    const QList<QPair<int, int>> matches = m_model->entries().at(row).matchRanges;
    const int length = int(text.size());
    const QList<QPair<int, int>> deletes = BatchRenameRule::deleteRangesForPreview(
        BatchRenameRule::Type(m_deleteModeBox->currentData().toInt()), length, m_deleteCountBox->value(),
        m_deletePositionBox->value(), matches);
    const QList<int> markers = BatchRenameRule::insertMarkersForPreview(
        BatchRenameRule::Type(m_insertModeBox->currentData().toInt()), length, m_insertPositionBox->value(),
        matches);

    const int maximum = qMax(1000, length);
    for (QSpinBox *box : {m_deletePositionBox, m_insertPositionBox}) {
        if (box->maximum() < maximum) {
            const bool wasBlocked = box->blockSignals(true);
            box->setMaximum(maximum);
            box->blockSignals(wasBlocked);
        }
    }

    int marker = -1;
    if (rulerClickTargetsDeletePosition())
        marker = qBound(0, m_deletePositionBox->value(), length);
    else if (rulerClickTargetsInsertPosition())
        marker = qBound(0, m_insertPositionBox->value(), length);
    m_ruler->setData(text, matches, deletes, markers);
    m_ruler->setPositionIndex(marker);
    updateRulerInteraction();
}

void BatchRenameWindow::updateRulerInteraction()
{
    if (m_ruler)
        m_ruler->setInteractionEnabled(rulerClickTargetsDeletePosition() || rulerClickTargetsInsertPosition());
}

void BatchRenameWindow::onEditingControlsChanged()
{
    updateRulerInteraction();
    updateRuler();
}

void BatchRenameWindow::onOpsTabChanged(int)
{
    updateRulerInteraction();
    updateRuler();
}

void BatchRenameWindow::onRulerPositionClicked(int position)
{
    const int row = currentRulerRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int length = int(m_model->data(m_model->index(row, 0), BatchRenameModel::PreviewBaseNameRole)
                               .toString()
                               .size());
    const int clamped = qBound(0, position, length);
    if (rulerClickTargetsDeletePosition())
        m_deletePositionBox->setValue(clamped);
    else if (rulerClickTargetsInsertPosition())
        m_insertPositionBox->setValue(clamped);
    updateRuler();
}

QSet<int> BatchRenameWindow::selectedRows() const
{
    QSet<int> rows;
    if (!m_fileTable || !m_fileTable->selectionModel())
        return rows;
    const QModelIndexList selected = m_fileTable->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected)
        rows.insert(index.row());
    return rows;
}

void BatchRenameWindow::onFileTableSelectionChanged()
{
    updateRuler();
    if (!m_model->searchText().isEmpty() && !m_model->searchAllRows())
        m_model->setSearch(m_model->searchText(), false, selectedRows());
    updateEditHighlight();
    const QSet<int> rows = selectedRows();
    if (!rows.isEmpty())
        scrollEditToRow(*std::min_element(rows.cbegin(), rows.cend()));
}

void BatchRenameWindow::onSelectAll()
{
    if (m_fileTable && m_model->rowCount() > 0)
        m_fileTable->selectAll();
}

void BatchRenameWindow::onDeselectAll()
{
    if (m_fileTable && m_fileTable->selectionModel())
        m_fileTable->selectionModel()->clearSelection();
}

void BatchRenameWindow::onShowExtensionToggled(bool show)
{
    if (show == m_model->editPanelShowExtension())
        return;
    commitEditPanelIfDirty(false);
    recordOperation();
    m_history->setShowExtensionInEditPanel(show);
    m_model->setEditPanelShowExtension(show);
    syncUiFromModel();
}
