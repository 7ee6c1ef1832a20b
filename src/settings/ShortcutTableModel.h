#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QSet>

// The shortcut page's table: one row per visible command of the registry
// with the key the user proposes for it, and the commands whose proposed keys
// collide. The registry is only read here; proposals leave through sequences().
class ShortcutTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { LabelColumn = 0, CategoryColumn = 1, ShortcutColumn = 2, DefaultColumn = 3, DescriptionColumn = 4, ColumnCount = 6 };
    static constexpr int CommandIdRole = Qt::UserRole + 1;

    struct Row
    {
        QString id;
        QString category;
        QString label;
        QString description;
        QKeySequence sequence;
        QKeySequence defaultSequence;
    };

    explicit ShortcutTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QString commandIdAt(int row) const;
    QHash<QString, QKeySequence> sequences() const;
    void setConflictCommandIds(const QSet<QString> &ids);
    QSet<QString> conflictCommandIds() const { return m_conflicts; }
    void resetRowToDefault(int row);
    void resetAllToDefaults();
    void clearRowShortcut(int row);
    void reloadRows();
    // After a language switch: the texts of the registry again, the
    // proposed keys kept.
    void retranslateRows();
    void notifyShortcutSequenceChanged();
    void emitShortcutColumnDataChanged(int firstRow, int lastRow);

    static QString categoryLabel(const QString &categoryId);

signals:
    void shortcutSequenceChanged();

private:
    QList<Row> m_rows;
    QSet<QString> m_conflicts;
};
