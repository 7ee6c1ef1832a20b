#pragma once

#include "sortrules/SortRuleSetCondition.h"

#include <QString>
#include <QWidget>

class DateConditionEditor;
class ExtensionConditionEditor;
class FileNameConditionEditor;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SortRuleRepository;

// Shows and edits one pattern: its name, the cards that switch its parts on
// and away, the three condition editors and its own unmatched-file choice.
// Works on a copy; the rule editor window takes it back with condition().
class SortPatternEditor : public QWidget
{
    Q_OBJECT
public:
    explicit SortPatternEditor(SortRuleRepository *repository, QWidget *parent = nullptr);

    void setCondition(const SortRuleSetCondition &condition);
    SortRuleSetCondition condition() const { return m_condition; }

    FileNameConditionEditor *fileNameEditor() const { return m_fileNameEditor; }
    ExtensionConditionEditor *extensionEditor() const { return m_extensionEditor; }
    DateConditionEditor *dateEditor() const { return m_dateEditor; }

signals:
    void conditionChanged();

public slots:
    void onAddConditionClicked();
    void onRemoveCondition(const QString &key);
    void onConditionToggled(const QString &key, bool checked);

private:
    void setupUi();
    void updateConditionCardsVisibility();
    QWidget *makeCard(const QString &key, const QString &label, bool checked);
    void setTabFlag(const QString &key, bool on);
    void onNameEdited(const QString &text);

    SortRuleRepository *m_repository = nullptr;
    SortRuleSetCondition m_condition;
    bool m_loading = false;

    QLineEdit *m_nameEdit = nullptr;
    QWidget *m_cardContainer = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    FileNameConditionEditor *m_fileNameEditor = nullptr;
    ExtensionConditionEditor *m_extensionEditor = nullptr;
    DateConditionEditor *m_dateEditor = nullptr;
    QPushButton *m_addButton = nullptr;
    QGroupBox *m_unmatchedGroup = nullptr;
    QCheckBox *m_unmatchedCheck = nullptr;
    QComboBox *m_unmatchedActionCombo = nullptr;
    QLineEdit *m_unmatchedFolderEdit = nullptr;
};
