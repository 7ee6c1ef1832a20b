#include "settings/ShortcutTableModel.h"

#include "settings/AppShortcutManager.h"

#include <QColor>

namespace {

const QColor kConflictBackground(255, 244, 229);

QString nativeText(const QKeySequence &sequence)
{
    return sequence.isEmpty() ? QString() : sequence.toString(QKeySequence::NativeText);
}

} // namespace

ShortcutTableModel::ShortcutTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    reloadRows();
}

int ShortcutTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ShortcutTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ShortcutTableModel::categoryLabel(const QString &categoryId)
{
    static const QHash<QString, const char *> labels = {
        {QStringLiteral("file"), QT_TR_NOOP("ファイル")},
        {QStringLiteral("archive"), QT_TR_NOOP("アーカイブ")},
        {QStringLiteral("panel"), QT_TR_NOOP("パネル")},
        {QStringLiteral("navigation"), QT_TR_NOOP("ナビゲーション")},
        {QStringLiteral("view"), QT_TR_NOOP("表示")},
        {QStringLiteral("tool"), QT_TR_NOOP("ツール")},
        {QStringLiteral("sort"), QT_TR_NOOP("振り分け")},
        {QStringLiteral("transfer"), QT_TR_NOOP("転送")},
        {QStringLiteral("search"), QT_TR_NOOP("検索")},
        {QStringLiteral("app"), QT_TR_NOOP("アプリ")},
    };
    const auto it = labels.constFind(categoryId);
    return it == labels.constEnd() ? categoryId : tr(it.value());
}

QVariant ShortcutTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(index.row());
    const bool conflicting = m_conflicts.contains(row.id);

    switch (role) {
    case CommandIdRole:
        return row.id;
    case Qt::EditRole:
        return index.column() == ShortcutColumn ? QVariant::fromValue(row.sequence) : QVariant();
    case Qt::BackgroundRole:
        return conflicting ? QVariant(kConflictBackground) : QVariant();
    case Qt::ToolTipRole:
        if (conflicting && index.column() == ShortcutColumn)
            return tr("このショートカットは他の機能と重複しています。");
        return data(index, Qt::DisplayRole);
    case Qt::DisplayRole:
        switch (index.column()) {
        case LabelColumn:
            return row.label;
        case CategoryColumn:
            return categoryLabel(row.category);
        case ShortcutColumn:
            return nativeText(row.sequence);
        case DefaultColumn:
            return nativeText(row.defaultSequence);
        case DescriptionColumn:
            return row.description;
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

bool ShortcutTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != ShortcutColumn || role != Qt::EditRole || index.row() < 0
        || index.row() >= m_rows.size())
        return false;
    const QKeySequence sequence = value.value<QKeySequence>();
    Row &row = m_rows[index.row()];
    if (sequence == row.sequence)
        return true;
    row.sequence = sequence;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit shortcutSequenceChanged();
    return true;
}

QVariant ShortcutTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case LabelColumn:
        return tr("機能");
    case CategoryColumn:
        return tr("カテゴリ");
    case ShortcutColumn:
        return tr("ショートカット");
    case DefaultColumn:
        return tr("既定値");
    case DescriptionColumn:
        return tr("説明");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ShortcutTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == ShortcutColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

QString ShortcutTableModel::commandIdAt(int row) const
{
    return (row >= 0 && row < m_rows.size()) ? m_rows.at(row).id : QString();
}

QHash<QString, QKeySequence> ShortcutTableModel::sequences() const
{
    QHash<QString, QKeySequence> result;
    result.reserve(m_rows.size());
    for (const Row &row : m_rows)
        result.insert(row.id, row.sequence);
    return result;
}

void ShortcutTableModel::setConflictCommandIds(const QSet<QString> &ids)
{
    if (ids == m_conflicts)
        return;
    m_conflicts = ids;
    if (m_rows.isEmpty())
        return;
    emit dataChanged(index(0, ShortcutColumn), index(int(m_rows.size()) - 1, ShortcutColumn), {Qt::BackgroundRole, Qt::ToolTipRole});
}

void ShortcutTableModel::resetRowToDefault(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &target = m_rows[row];
    if (target.sequence == target.defaultSequence)
        return;
    target.sequence = target.defaultSequence;
    emitShortcutColumnDataChanged(row, row);
    emit shortcutSequenceChanged();
}

void ShortcutTableModel::resetAllToDefaults()
{
    bool changed = false;
    for (Row &row : m_rows) {
        if (row.sequence != row.defaultSequence) {
            row.sequence = row.defaultSequence;
            changed = true;
        }
    }
    if (!changed)
        return;
    emitShortcutColumnDataChanged(0, int(m_rows.size()) - 1);
    emit shortcutSequenceChanged();
}

void ShortcutTableModel::clearRowShortcut(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &target = m_rows[row];
    if (target.sequence.isEmpty())
        return;
    target.sequence = QKeySequence();
    emitShortcutColumnDataChanged(row, row);
    emit shortcutSequenceChanged();
}

void ShortcutTableModel::reloadRows()
{
    beginResetModel();
    m_rows.clear();
    m_conflicts.clear();
    const AppShortcutManager &registry = AppShortcutManager::instance();
    const QList<const ShortcutDefinition *> definitions = registry.visibleDefinitions();
    m_rows.reserve(definitions.size());
    for (const ShortcutDefinition *definition : definitions) {
        m_rows.append(Row{definition->id, definition->category, definition->label, definition->description,
                          registry.sequenceFor(definition->id), definition->defaultSequence});
    }
    endResetModel();
}

void ShortcutTableModel::retranslateRows()
{
    // The keys the user proposed and the conflicts found stay; only the
    // registry's texts (and with them the order by label) are read again.
    QHash<QString, QKeySequence> proposed;
    for (const Row &row : std::as_const(m_rows))
        proposed.insert(row.id, row.sequence);
    const QSet<QString> conflicts = m_conflicts;
    reloadRows();
    for (Row &row : m_rows) {
        const auto it = proposed.constFind(row.id);
        if (it != proposed.constEnd())
            row.sequence = it.value();
    }
    m_conflicts = conflicts;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

void ShortcutTableModel::notifyShortcutSequenceChanged()
{
    emit shortcutSequenceChanged();
}

void ShortcutTableModel::emitShortcutColumnDataChanged(int firstRow, int lastRow)
{
    emit dataChanged(index(firstRow, ShortcutColumn), index(lastRow, ShortcutColumn), {Qt::DisplayRole, Qt::EditRole});
}
