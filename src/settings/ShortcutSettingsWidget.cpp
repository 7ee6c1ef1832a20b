#include "settings/ShortcutSettingsWidget.h"

#include "app/MessageBoxHelper.h"
#include "app/TextRetranslation.h"
#include "app/UiLanguage.h"
#include "settings/AppShortcutManager.h"
#include "settings/ShortcutFilterProxyModel.h"
#include "settings/ShortcutKeySequenceDelegate.h"
#include "settings/ShortcutTableModel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

ShortcutSettingsWidget::ShortcutSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(tr("検索:"), this), 0);
    m_searchEdit = new QLineEdit(this);
    m_searchEdit->setPlaceholderText(tr("検索..."));
    filterRow->addWidget(m_searchEdit, 1);
    filterRow->addWidget(new QLabel(tr("カテゴリ:"), this), 0);
    m_categoryCombo = new QComboBox(this);
    filterRow->addWidget(m_categoryCombo, 0);
    layout->addLayout(filterRow);

    m_model = new ShortcutTableModel(this);
    m_proxy = new ShortcutFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);

    m_table = new QTableView(this);
    m_table->setModel(m_proxy);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    for (int column = ShortcutTableModel::LabelColumn; column <= ShortcutTableModel::DefaultColumn; ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnHidden(5, true);
    m_table->setItemDelegateForColumn(ShortcutTableModel::ShortcutColumn, new ShortcutKeySequenceDelegate(this));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_table, 1);

    auto *buttonRow = new QHBoxLayout;
    auto *resetSelectedButton = new QPushButton(tr("選択項目をリセット"), this);
    auto *clearSelectedButton = new QPushButton(tr("選択項目をクリア"), this);
    auto *resetAllButton = new QPushButton(tr("既定値に戻す"), this);
    buttonRow->addWidget(resetSelectedButton);
    buttonRow->addWidget(clearSelectedButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(resetAllButton);
    layout->addLayout(buttonRow);

    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString &text) { m_proxy->setSearchText(text); });
    connect(m_categoryCombo, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_proxy->setCategoryLabel(m_categoryCombo->itemData(index, Qt::UserRole).toString()); });
    connect(resetSelectedButton, &QPushButton::clicked, this, &ShortcutSettingsWidget::resetSelectedToDefault);
    connect(clearSelectedButton, &QPushButton::clicked, this, &ShortcutSettingsWidget::clearSelectedShortcut);
    connect(resetAllButton, &QPushButton::clicked, this, &ShortcutSettingsWidget::resetAllToDefault);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ShortcutSettingsWidget::showRowContextMenu);
    connect(m_model, &ShortcutTableModel::shortcutSequenceChanged, this, &ShortcutSettingsWidget::updateConflictHighlights);

    rebuildCategoryFilter();
    AppShortcutManager::instance().loadFromSettings();
    m_model->reloadRows();
    rebuildCategoryFilter();
    updateConflictHighlights();
}

bool ShortcutSettingsWidget::applyToManager()
{
    if (!commitActiveEditor()) {
        QMessageBox::warning(this, tr("ショートカット"),
                             tr("ショートカットの編集を確定できませんでした。セルを閉じてから再度適用してください。"),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    const QStringList conflicts = conflictMessages();
    if (!conflicts.isEmpty()) {
        QMessageBox::warning(this, tr("ショートカット重複"),
                             tr("同じショートカットが複数の操作に設定されています。\n\n%1\n\n重複を解消してから適用してください。")
                                 .arg(conflicts.join(QLatin1Char('\n'))),
                             QMessageBox::Ok, QMessageBox::NoButton);
        return false;
    }
    AppShortcutManager &registry = AppShortcutManager::instance();
    const QHash<QString, QKeySequence> proposed = m_model->sequences();
    for (auto it = proposed.cbegin(); it != proposed.cend(); ++it)
        registry.setUserSequence(it.key(), it.value());
    registry.saveToSettings();
    registry.applyAll();
    updateConflictHighlights();
    return true;
}

void ShortcutSettingsWidget::reloadFromManager()
{
    AppShortcutManager::instance().loadFromSettings();
    m_model->reloadRows();
    rebuildCategoryFilter();
    updateConflictHighlights();
}

bool ShortcutSettingsWidget::commitActiveEditor()
{
    auto focusInTable = [this]() {
        QWidget *focused = QApplication::focusWidget();
        return focused && (focused == m_table || m_table->isAncestorOf(focused));
    };
    if (!m_table || !focusInTable())
        return true;
    setFocus(Qt::OtherFocusReason);
    return !focusInTable();
}

QHash<QString, QKeySequence> ShortcutSettingsWidget::proposedSequences() const
{
    return m_model->sequences();
}

QStringList ShortcutSettingsWidget::conflictMessages() const
{
    return AppShortcutManager::instance().conflictMessages(m_model->sequences());
}

QList<int> ShortcutSettingsWidget::selectedModelRows() const
{
    // All rows are mapped before any change: a changed key may make a row
    // leave the filtered view and shift the proxy rows.
    QList<int> rows;
    const QModelIndexList selected = m_table->selectionModel()->selectedRows(0);
    for (const QModelIndex &index : selected)
        rows.append(m_proxy->mapToSource(index).row());
    return rows;
}

void ShortcutSettingsWidget::resetSelectedToDefault()
{
    const QList<int> rows = selectedModelRows();
    if (rows.isEmpty())
        return;
    if (MessageBoxHelper::question(this, tr("ショートカット"), tr("選択した項目を既定値に戻しますか？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    for (int row : rows)
        m_model->resetRowToDefault(row);
}

void ShortcutSettingsWidget::resetAllToDefault()
{
    if (MessageBoxHelper::question(this, tr("ショートカット"), tr("すべてのショートカットを既定値に戻しますか？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes)
        m_model->resetAllToDefaults();
}

void ShortcutSettingsWidget::clearSelectedShortcut()
{
    const QList<int> rows = selectedModelRows();
    for (int row : rows)
        m_model->clearRowShortcut(row);
}

void ShortcutSettingsWidget::showRowContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid())
        return;
    const int row = m_proxy->mapToSource(index).row();
    QMenu menu(this);
    QAction *resetAction = menu.addAction(tr("既定値に戻す"));
    QAction *clearAction = menu.addAction(tr("ショートカットをクリア"));
    QAction *chosen = menu.exec(m_table->viewport()->mapToGlobal(pos));
    if (chosen == resetAction)
        m_model->resetRowToDefault(row);
    else if (chosen == clearAction)
        m_model->clearRowShortcut(row);
}

void ShortcutSettingsWidget::updateConflictHighlights()
{
    QSet<QString> ids;
    for (const ShortcutConflictInfo &conflict : AppShortcutManager::instance().findConflicts(m_model->sequences())) {
        for (const QString &id : conflict.commandIds)
            ids.insert(id);
    }
    m_model->setConflictCommandIds(ids);
}

void ShortcutSettingsWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !m_categoryCombo)
        return;
    // The command names and descriptions are the registry's, stored in the
    // language they were read in: both are read again, keeping what the
    // user has typed on this page.
    AppShortcutManager::instance().retranslateBuiltinDefinitions();
    m_model->retranslateRows();
    // The filter holds the model's category label, which now reads in the
    // new language; the chosen category stays chosen.
    const int chosen = m_categoryCombo->currentIndex();
    const QString label = m_categoryCombo->itemData(chosen, Qt::UserRole).toString();
    if (chosen >= 0 && !label.isEmpty()) {
        const QString now = TextRetranslation::convert(label, UiLanguage::previous(), UiLanguage::current(),
                                                       {QStringLiteral("ShortcutTableModel")});
        m_categoryCombo->setItemData(chosen, now, Qt::UserRole);
    }
    rebuildCategoryFilter();
    m_proxy->setCategoryLabel(m_categoryCombo->currentData(Qt::UserRole).toString());
}

void ShortcutSettingsWidget::rebuildCategoryFilter()
{
    const QString remembered = m_categoryCombo->currentData(Qt::UserRole).toString();
    const QSignalBlocker blocker(m_categoryCombo);
    m_categoryCombo->clear();
    m_categoryCombo->addItem(tr("すべて"), QString());

    QStringList labels;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QString label = m_model->index(row, ShortcutTableModel::CategoryColumn).data(Qt::DisplayRole).toString();
        if (!labels.contains(label))
            labels.append(label);
    }
    std::sort(labels.begin(), labels.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    for (const QString &label : std::as_const(labels))
        m_categoryCombo->addItem(label, label);

    int current = 0;
    for (int i = 0; i < m_categoryCombo->count(); ++i) {
        if (m_categoryCombo->itemData(i, Qt::UserRole).toString() == remembered) {
            current = i;
            break;
        }
    }
    m_categoryCombo->setCurrentIndex(current);
}
