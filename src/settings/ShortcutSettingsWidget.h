#pragma once

#include <QHash>
#include <QKeySequence>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QTableView;
class ShortcutFilterProxyModel;
class ShortcutTableModel;

// The shortcut page of the settings dialog: lists every visible command,
// filters by text and category, edits keys in place, resets and clears them,
// and marks conflicting keys. Nothing reaches the registry until
// applyToManager(), which refuses while an edit is open or a conflict exists.
class ShortcutSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ShortcutSettingsWidget(QWidget *parent = nullptr);

    bool applyToManager();
    void reloadFromManager();
    bool commitActiveEditor();
    QHash<QString, QKeySequence> proposedSequences() const;
    QStringList conflictMessages() const;

    // For the dialog and tests: the page's parts.
    QLineEdit *searchEdit() const { return m_searchEdit; }
    QComboBox *categoryCombo() const { return m_categoryCombo; }
    QTableView *table() const { return m_table; }
    ShortcutTableModel *model() const { return m_model; }
    ShortcutFilterProxyModel *proxy() const { return m_proxy; }

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void resetSelectedToDefault();
    void resetAllToDefault();
    void clearSelectedShortcut();
    void showRowContextMenu(const QPoint &pos);
    void updateConflictHighlights();

private:
    void rebuildCategoryFilter();
    QList<int> selectedModelRows() const;

    QLineEdit *m_searchEdit = nullptr;
    QComboBox *m_categoryCombo = nullptr;
    QTableView *m_table = nullptr;
    ShortcutTableModel *m_model = nullptr;
    ShortcutFilterProxyModel *m_proxy = nullptr;
};
