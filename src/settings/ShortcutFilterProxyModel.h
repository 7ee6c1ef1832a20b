#pragma once

#include <QSortFilterProxyModel>

// Filters the shortcut table by a search text (label, category label, proposed
// key and description, case-insensitive) and by a shown category label.
class ShortcutFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit ShortcutFilterProxyModel(QObject *parent = nullptr);

    QString searchText() const { return m_searchText; }
    QString categoryLabel() const { return m_categoryLabel; }
    void setSearchText(const QString &text);     // trimmed
    void setCategoryLabel(const QString &label); // empty: every category

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString m_searchText;
    QString m_categoryLabel;
};
