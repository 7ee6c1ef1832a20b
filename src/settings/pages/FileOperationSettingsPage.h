#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
struct SettingsFormValues;

// "ファイル操作": the default drop action, the panels' name-conflict policy
// ("ask-overwrite", "auto-rename", "skip") and the delete confirmation.
class FileOperationSettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit FileOperationSettingsPage(QWidget *parent = nullptr);

    void load();
    void fill(SettingsFormValues &values) const;

    QComboBox *dragDropCombo() const { return m_dragDrop; }
    QComboBox *nameConflictCombo() const { return m_nameConflict; }
    QCheckBox *deleteConfirmationCheck() const { return m_deleteConfirmation; }

private:
    QComboBox *m_dragDrop = nullptr;
    QComboBox *m_nameConflict = nullptr;
    QCheckBox *m_deleteConfirmation = nullptr;
};
