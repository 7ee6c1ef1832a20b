#include "sortrules/SortRuleSetSelectionWidget.h"

#include "sortrules/SortRuleRepository.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

Qt::ItemFlags entryFlags(const QListWidgetItem &item)
{
    return (item.flags() & ~Qt::ItemIsSelectable) | Qt::ItemIsUserCheckable;
}

} // namespace

SortRuleSetSelectionWidget::SortRuleSetSelectionWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("SortRuleSetList"));
    m_list->setMaximumHeight(140);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_list);

    auto *buttons = new QHBoxLayout();
    m_selectAll = new QPushButton(this);
    m_clearAll = new QPushButton(this);
    retranslateUi();
    buttons->addWidget(m_selectAll);
    buttons->addWidget(m_clearAll);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(m_selectAll, &QPushButton::clicked, this, [this]() { setAllChecked(true); });
    connect(m_clearAll, &QPushButton::clicked, this, [this]() { setAllChecked(false); });
    connect(m_list, &QListWidget::itemChanged, this, [this]() {
        if (!m_updating)
            emit selectionChanged();
    });
}

void SortRuleSetSelectionWidget::retranslateUi()
{
    m_list->setToolTip(tr("複数の振り分けルールを同時に選べます。上から順に判定します。"));
    m_selectAll->setText(tr("すべて選択"));
    m_clearAll->setText(tr("すべて解除"));
}

void SortRuleSetSelectionWidget::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void SortRuleSetSelectionWidget::setRepository(SortRuleRepository *repository)
{
    if (repository == m_repository)
        return;
    if (m_repository)
        disconnect(m_repository, &SortRuleRepository::changed, this, &SortRuleSetSelectionWidget::reload);
    m_repository = repository;
    if (m_repository)
        connect(m_repository, &SortRuleRepository::changed, this, &SortRuleSetSelectionWidget::reload);
    reload();
}

void SortRuleSetSelectionWidget::reload()
{
    const QList<QString> previous = selectedRuleSetIds();
    const QSet<QString> ticked(previous.cbegin(), previous.cend());
    m_updating = true;
    m_list->clear();
    if (m_repository) {
        for (const SortRuleSet &set : m_repository->ruleSets()) {
            auto *item = new QListWidgetItem(set.name.isEmpty() ? set.id : set.name);
            item->setData(Qt::UserRole, set.id);
            const QString notes = set.notes.trimmed();
            if (!notes.isEmpty())
                item->setToolTip(notes);
            item->setFlags(entryFlags(*item));
            item->setCheckState(ticked.contains(set.id) ? Qt::Checked : Qt::Unchecked);
            m_list->addItem(item);
        }
    }
    m_updating = false;
}

void SortRuleSetSelectionWidget::addRemovedEntry(const QString &id)
{
    auto *item = new QListWidgetItem(tr("削除されたルール（%1）").arg(id));
    item->setData(Qt::UserRole, id);
    item->setToolTip(tr("この振り分けルールは削除されています。別のルールを選び直してください。"));
    item->setForeground(QBrush(QColor(QStringLiteral("#a33"))));
    item->setFlags(entryFlags(*item));
    item->setCheckState(Qt::Checked);
    m_list->addItem(item);
}

void SortRuleSetSelectionWidget::setSelectedIds(const QList<QString> &ids)
{
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    m_updating = true;
    QSet<QString> present;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        const QString id = item->data(Qt::UserRole).toString();
        present.insert(id);
        item->setCheckState(wanted.contains(id) ? Qt::Checked : Qt::Unchecked);
    }
    for (const QString &id : ids) {
        if (!id.isEmpty() && !present.contains(id))
            addRemovedEntry(id);
    }
    m_updating = false;
}

void SortRuleSetSelectionWidget::setAllChecked(bool checked)
{
    m_updating = true;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
    emit selectionChanged();
}

QList<QString> SortRuleSetSelectionWidget::selectedRuleSetIds() const
{
    QList<QString> ids;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem *item = m_list->item(i);
        const QString id = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked && !id.isEmpty())
            ids.append(id);
    }
    return ids;
}
