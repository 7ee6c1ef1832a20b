#pragma once

#include "ruleeditor/FileNameCandidatePickerDialog.h"
#include "sortrules/FileNameCondition.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class SortRuleRepository;

// The file-name part of one pattern: keyword search with its output folder
// and fixed or dictionary subfolders (with a preview of the folders to be
// made), or a fixed folder for names with given texts.
// The rule file keeps one text for the pattern's name, its keyword and its
// folder, so every field that shows that text shows the pattern name: the
// search text and the fixed folder name rename the pattern when typed, and
// the output folder of the keyword form is shown, not edited (a folder other
// than the keyword is what the fixed-folder form is for).
class FileNameConditionEditor : public QWidget
{
    Q_OBJECT
public:
    explicit FileNameConditionEditor(SortRuleRepository *repository, QWidget *parent = nullptr);

    void setCondition(const FileNameCondition &condition);
    FileNameCondition condition() const { return m_condition; }
    void setPatternName(const QString &name);

    // The one picker this editor opened, or null.
    FileNameCandidatePickerDialog *candidatePicker() const { return m_picker; }

signals:
    void conditionChanged();
    void patternNameRegisterRequested(const QString &name);

public slots:
    void onSortModeChanged();
    void onBrowseFileNames();
    void onRegisterSubFolder(const QString &text);
    void onRegisterPatternName(const QString &text);
    void onRegisterSearchText(const QString &text);
    void onSubfolderModeChanged();
    void onDictionaryComboChanged(int index);
    void onOpenDictionarySettings();
    void refreshDictionaryCombo();

private:
    void setupUi();
    void updatePathPreview();
    void updateSubfolderControlsEnabled();
    void showSectionFor(FileNameSortMode mode);
    // Puts `text` into the fields that show the pattern name without taking
    // it for a user edit.
    void showNameInFields(const QString &text);
    // A user typed the pattern name into the search or fixed folder field.
    void renameFromField(const QString &text);

    SortRuleRepository *m_repository = nullptr;
    FileNameCondition m_condition;
    QString m_patternName;
    QPointer<FileNameCandidatePickerDialog> m_picker;
    bool m_loading = false;
    bool m_showingName = false;  // the name fields are being filled, not typed

    QRadioButton *m_keywordModeRadio = nullptr;
    QRadioButton *m_fixedModeRadio = nullptr;
    QWidget *m_keywordSection = nullptr;
    QWidget *m_fixedSection = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QCheckBox *m_sameAsPatternCheck = nullptr;
    QLineEdit *m_outputEdit = nullptr;
    QRadioButton *m_noSubfolderRadio = nullptr;
    QRadioButton *m_fixedSubfolderRadio = nullptr;
    QRadioButton *m_dictionarySubfolderRadio = nullptr;
    QLineEdit *m_hierarchyEdit = nullptr;
    QComboBox *m_dictionaryCombo = nullptr;
    QPushButton *m_dictionarySettingsButton = nullptr;
    QLabel *m_dictionaryWarningLabel = nullptr;
    QTreeWidget *m_previewTree = nullptr;
    QPlainTextEdit *m_matchTextsEdit = nullptr;
    QComboBox *m_matchModeCombo = nullptr;
    QLineEdit *m_fixedFolderEdit = nullptr;
};
