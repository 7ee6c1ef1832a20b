#include "ruleeditor/SortRuleSetSidebar.h"
#include "ruleeditor/RuleEditorMessage.h"

#include "ruleeditor/PatternNameRules.h"
#include "ruleeditor/RuleSetTreeRows.h"
#include "sortrules/SortRuleRepository.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

SortRuleSetSidebar::SortRuleSetSidebar(SortRuleRepository *repository, QWidget *parent)
    : QWidget(parent)
    , m_repository(repository)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setPlaceholderText(tr("セットを検索..."));
    layout->addWidget(m_searchEdit, 0);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setStyleSheet(QStringLiteral("QTreeWidget::item { padding: 4px; }QTreeWidget::item:selected { "
                                         "background-color: palette(highlight); color: white; }"));
    layout->addWidget(m_tree, 1);

    auto *buttons = new QHBoxLayout();
    m_addSetButton = new QPushButton(tr("＋ セット追加"), this);
    m_addRuleButton = new QPushButton(tr("＋ ルール追加"), this);
    m_editButton = new QPushButton(tr("編集"), this);
    m_moreButton = new QPushButton(QStringLiteral("●●●"), this);
    m_moreMenu = new QMenu(m_moreButton);
    m_moreButton->setMenu(m_moreMenu);
    // 36 pixels, or what the dots and the menu arrow need under the style.
    // The button's own padding keeps a theme's wide button padding from
    // eating the dots.
    m_moreButton->setStyleSheet(QStringLiteral("QPushButton { padding-left: 4px; padding-right: 4px; }"));
    QStyle *style = m_moreButton->style();
    const int needed = m_moreButton->fontMetrics().horizontalAdvance(m_moreButton->text())
                       + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, m_moreButton)
                       + 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_moreButton)
                       + style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, m_moreButton) + 8;
    m_moreButton->setFixedWidth(qMax(36, needed));
    for (QPushButton *button : {m_addSetButton, m_addRuleButton, m_editButton, m_moreButton}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons, 0);
    m_addRuleButton->setEnabled(false);
    m_editButton->setEnabled(false);

    connect(m_searchEdit, &QLineEdit::textChanged, this, &SortRuleSetSidebar::onSearchTextChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &SortRuleSetSidebar::onCurrentItemChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) {
        // The receiver may rebuild the tree and so delete `item`: read it first
        // and never touch it after the signal.
        if (item && item->data(0, KindRole).toInt() == 1)
            onEditRuleClicked();
    });
    connect(m_addSetButton, &QPushButton::clicked, this, &SortRuleSetSidebar::onNewSetClicked);
    connect(m_addRuleButton, &QPushButton::clicked, this, &SortRuleSetSidebar::onNewRuleClicked);
    connect(m_editButton, &QPushButton::clicked, this, &SortRuleSetSidebar::onEditRuleClicked);
    connect(m_moreMenu, &QMenu::aboutToShow, this, &SortRuleSetSidebar::rebuildMoreMenu);
}

void SortRuleSetSidebar::refreshSetList(const QString &selectSetId, const QString &selectRuleId,
                                        const SortRuleSet *editingSet, bool editingDirty)
{
    if (!m_repository)
        return;
    m_selectionSignalsBlocked = true;
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    const auto rows = RuleSetTreeRows::build(m_repository->ruleSets(), editingSet, editingDirty, m_searchEdit->text());

    const QString setFormat = tr("%1 (%2パターン)");
    const QString unnamed = tr("(名称未設定)");
    QTreeWidgetItem *toSelect = nullptr;
    QList<QTreeWidgetItem *> topItems;
    topItems.reserve(rows.size());
    for (const auto &row : rows) {
        auto *setItem = new QTreeWidgetItem();
        setItem->setText(0, setFormat.arg(row.name, QString::number(row.patternCount)));
        setItem->setData(0, SetIdRole, row.setId);
        setItem->setData(0, KindRole, 0);
        if (row.setId == selectSetId && selectRuleId.isEmpty())
            toSelect = setItem;
        for (const auto &patternRow : row.patterns) {
            auto *child = new QTreeWidgetItem(setItem);
            child->setText(0, patternRow.name.isEmpty() ? unnamed : patternRow.name);
            child->setData(0, SetIdRole, row.setId);
            child->setData(0, RuleIdRole, patternRow.patternId);
            child->setData(0, KindRole, 1);
            if (!toSelect && row.setId == selectSetId && patternRow.patternId == selectRuleId)
                toSelect = child;
        }
        topItems.append(setItem);
    }
    m_tree->addTopLevelItems(topItems);
    for (QTreeWidgetItem *item : topItems)
        item->setExpanded(true);

    if (!toSelect && m_tree->topLevelItemCount() > 0)
        toSelect = m_tree->topLevelItem(0);
    if (toSelect)
        m_tree->setCurrentItem(toSelect);
    m_tree->setUpdatesEnabled(true);
    m_selectionSignalsBlocked = false;
    notifyCurrent();
}

void SortRuleSetSidebar::setEditingContext(const SortRuleSet *editingSet, bool editingDirty)
{
    m_editingSet = editingSet;
    m_editingDirty = editingDirty;
}

SortRuleSet SortRuleSetSidebar::editingSetForId(const QString &setId, const SortRuleSet *editingSet) const
{
    if (editingSet && editingSet->id == setId)
        return *editingSet;
    if (!m_repository)
        return SortRuleSet();
    return m_repository->ruleSetById(setId);
}

QString SortRuleSetSidebar::selectedSetId() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    return item ? item->data(0, SetIdRole).toString() : QString();
}

QString SortRuleSetSidebar::selectedRuleId() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || item->data(0, KindRole).toInt() != 1)
        return {};
    return item->data(0, RuleIdRole).toString();
}

void SortRuleSetSidebar::selectSet(const QString &setId)
{
    m_selectionSignalsBlocked = true;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tree->topLevelItem(i);
        if (item->data(0, SetIdRole).toString() == setId) {
            m_tree->setCurrentItem(item);
            break;
        }
    }
    m_selectionSignalsBlocked = false;
    notifyCurrent();
}

void SortRuleSetSidebar::selectRule(const QString &setId, const QString &ruleId)
{
    m_selectionSignalsBlocked = true;
    bool found = false;
    for (int i = 0; i < m_tree->topLevelItemCount() && !found; ++i) {
        QTreeWidgetItem *setItem = m_tree->topLevelItem(i);
        if (setItem->data(0, SetIdRole).toString() != setId)
            continue;
        for (int c = 0; c < setItem->childCount(); ++c) {
            if (setItem->child(c)->data(0, RuleIdRole).toString() == ruleId) {
                m_tree->setCurrentItem(setItem->child(c));
                found = true;
                break;
            }
        }
    }
    m_selectionSignalsBlocked = false;
    notifyCurrent();
}

void SortRuleSetSidebar::notifyCurrent()
{
    onCurrentItemChanged(m_tree->currentItem(), nullptr);
}

void SortRuleSetSidebar::onSearchTextChanged(const QString &)
{
    refreshSetList(selectedSetId(), selectedRuleId(), m_editingSet, m_editingDirty);
}

void SortRuleSetSidebar::onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current) {
        m_addRuleButton->setEnabled(false);
        m_editButton->setEnabled(false);
        return;
    }
    // Copy everything out before emitting: a receiver may rebuild the tree.
    const int kind = current->data(0, KindRole).toInt();
    const QString setId = current->data(0, SetIdRole).toString();
    const QString ruleId = current->data(0, RuleIdRole).toString();
    m_addRuleButton->setEnabled(true);
    m_editButton->setEnabled(kind == 1);
    if (m_selectionSignalsBlocked)
        return;
    emit setSelectionChanged(setId);
    if (kind == 1)
        emit editRuleRequested(setId, ruleId);
}

void SortRuleSetSidebar::onNewSetClicked()
{
    emit newSetRequested();
}

void SortRuleSetSidebar::onImportSetsClicked()
{
    emit importSetsRequested();
}

void SortRuleSetSidebar::onDuplicateSetClicked()
{
    const QString setId = selectedSetId();
    if (!setId.isEmpty())
        emit duplicateSetRequested(setId);
}

void SortRuleSetSidebar::onExportSetsClicked()
{
    const QString setId = selectedSetId();
    if (!setId.isEmpty())
        emit exportSetRequested(setId);
}

void SortRuleSetSidebar::onDeleteClicked()
{
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return;
    const int kind = item->data(0, KindRole).toInt();
    const QString setId = item->data(0, SetIdRole).toString();
    if (kind == 0)
        emit deleteSetRequested(setId);
    else if (kind == 1)
        emit deleteRuleRequested(setId, item->data(0, RuleIdRole).toString());
}

void SortRuleSetSidebar::onEditRuleClicked()
{
    const QString setId = selectedSetId();
    const QString ruleId = selectedRuleId();
    if (!setId.isEmpty() && !ruleId.isEmpty())
        emit editRuleRequested(setId, ruleId);
}

void SortRuleSetSidebar::rebuildMoreMenu()
{
    m_moreMenu->clear();
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item)
        return;
    const int kind = item->data(0, KindRole).toInt();
    if (kind == 0) {
        connect(m_moreMenu->addAction(tr("セットを複製")), &QAction::triggered, this,
                &SortRuleSetSidebar::onDuplicateSetClicked);
        connect(m_moreMenu->addAction(tr("セットを削除")), &QAction::triggered, this,
                &SortRuleSetSidebar::onDeleteClicked);
        m_moreMenu->addSeparator();
        connect(m_moreMenu->addAction(tr("セットをインポート...")), &QAction::triggered, this,
                &SortRuleSetSidebar::onImportSetsClicked);
        connect(m_moreMenu->addAction(tr("セットをエクスポート...")), &QAction::triggered, this,
                &SortRuleSetSidebar::onExportSetsClicked);
    } else if (kind == 1) {
        connect(m_moreMenu->addAction(tr("ルールを編集")), &QAction::triggered, this,
                &SortRuleSetSidebar::onEditRuleClicked);
        connect(m_moreMenu->addAction(tr("ルールを複製")), &QAction::triggered, this,
                &SortRuleSetSidebar::onDuplicateRuleClicked);
        connect(m_moreMenu->addAction(tr("ルールを削除")), &QAction::triggered, this,
                &SortRuleSetSidebar::onDeleteClicked);
        m_moreMenu->addSeparator();
        connect(m_moreMenu->addAction(tr("上へ移動 (順序変更)")), &QAction::triggered, this,
                &SortRuleSetSidebar::onMoveRuleUpClicked);
        connect(m_moreMenu->addAction(tr("下へ移動 (順序変更)")), &QAction::triggered, this,
                &SortRuleSetSidebar::onMoveRuleDownClicked);
    }
}

void SortRuleSetSidebar::onNewRuleClicked()
{
    const QString setId = selectedSetId();
    if (setId.isEmpty())
        return;
    const SortRuleSet set = editingSetForId(setId, m_editingSet);
    bool ok = false;
    const QString answer = QInputDialog::getText(this, tr("ルールの追加"), tr("追加するルールのパターン名を入力してください:"),
                                                 QLineEdit::Normal, tr("新しいルール"), &ok);
    if (!ok)
        return;
    const QString name = answer.trimmed();
    if (name.isEmpty()) {
        RuleEditorMessage::show(QMessageBox::Warning, this, tr("ルールの追加"), tr("パターン名は空にできません。"));
        return;
    }
    placeCandidate(set, PatternNameRules::newPattern(name),
                   tr("パターン名「%1」は既にこのセット内に存在します。").arg(name), true);
}

void SortRuleSetSidebar::onDuplicateRuleClicked()
{
    const QString setId = selectedSetId();
    const QString ruleId = selectedRuleId();
    if (setId.isEmpty() || ruleId.isEmpty())
        return;
    const SortRuleSet set = editingSetForId(setId, m_editingSet);
    const SortRuleSetCondition *source = set.conditionById(ruleId);
    if (!source)
        return;
    const SortRuleSetCondition copy = PatternNameRules::duplicatedPattern(*source, tr("_コピー"));
    placeCandidate(set, copy, tr("複製後のパターン名「%1」は既にこのセット内に存在します。").arg(copy.parentFolderName),
                   false);
}

void SortRuleSetSidebar::placeCandidate(SortRuleSet set, const SortRuleSetCondition &candidate,
                                        const QString &clashText, bool renameSearchText)
{
    using Answer = PatternNameRules::ClashAnswer;
    const QString clashId = PatternNameRules::findClashingPatternId(set, candidate.parentFolderName);
    Answer answer = Answer::SaveUnderOtherName;
    if (!clashId.isEmpty()) {
        QMessageBox box(this);
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(tr("パターン名の重複"));
        // The text carries the typed name: plain text, never markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(clashText);
        box.setInformativeText(tr("どのように処理しますか？"));
        QPushButton *skip = box.addButton(tr("追加しない"), QMessageBox::RejectRole);
        QPushButton *rename = box.addButton(tr("別パターン名として保存"), QMessageBox::AcceptRole);
        QPushButton *overwrite = box.addButton(tr("上書きする"), QMessageBox::DestructiveRole);
        QPushButton *merge = box.addButton(tr("統合する"), QMessageBox::YesRole);
        box.setDefaultButton(rename);
        box.setEscapeButton(skip);
        box.exec();
        QAbstractButton *clicked = box.clickedButton();
        if (clicked == rename)
            answer = Answer::SaveUnderOtherName;
        else if (clicked == overwrite)
            answer = Answer::Overwrite;
        else if (clicked == merge)
            answer = Answer::Merge;
        else
            answer = Answer::DoNotAdd;
    }
    const QString selectId = PatternNameRules::applyCandidate(set, candidate, clashId, answer, renameSearchText);
    if (!selectId.isEmpty())
        emit ruleStructureChanged(set, selectId);
}

void SortRuleSetSidebar::moveCurrentRule(int delta)
{
    const QString setId = selectedSetId();
    const QString ruleId = selectedRuleId();
    if (setId.isEmpty() || ruleId.isEmpty())
        return;
    SortRuleSet set = editingSetForId(setId, m_editingSet);
    if (PatternNameRules::movePattern(set, ruleId, delta))
        emit ruleStructureChanged(set, ruleId);
}

void SortRuleSetSidebar::onMoveRuleUpClicked()
{
    moveCurrentRule(-1);
}

void SortRuleSetSidebar::onMoveRuleDownClicked()
{
    moveCurrentRule(1);
}
