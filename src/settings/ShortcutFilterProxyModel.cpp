#include "settings/ShortcutFilterProxyModel.h"

#include "settings/ShortcutTableModel.h"

ShortcutFilterProxyModel::ShortcutFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

void ShortcutFilterProxyModel::setSearchText(const QString &text)
{
    m_searchText = text.trimmed();
    invalidateRowsFilter();
}

void ShortcutFilterProxyModel::setCategoryLabel(const QString &label)
{
    m_categoryLabel = label;
    invalidateRowsFilter();
}

bool ShortcutFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    auto text = [&](int column) { return source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString(); };
    const QString category = text(ShortcutTableModel::CategoryColumn);
    if (!m_categoryLabel.isEmpty() && m_categoryLabel != category)
        return false;
    if (m_searchText.isEmpty())
        return true;
    const QString haystack = text(ShortcutTableModel::LabelColumn) + QLatin1Char(' ') + category + QLatin1Char(' ')
                             + text(ShortcutTableModel::ShortcutColumn) + QLatin1Char(' ')
                             + text(ShortcutTableModel::DescriptionColumn);
    return haystack.contains(m_searchText, Qt::CaseInsensitive);
}
