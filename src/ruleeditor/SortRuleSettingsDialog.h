#pragma once

#include "ruleeditor/RuleSetWorkingCopy.h"
#include "sortrules/SortRuleSet.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class SortPatternEditor;
class SortRuleRepository;
class SortRuleSetSidebar;
class UnmatchedActionEditor;

// The rule editor window: every set in the sidebar, one set edited on a
// working copy, written to the repository only when the user saves. Every
// way out (Close, the close box, Escape) settles unsaved changes first. The
// run ends Accepted when at least one save succeeded while it was open.
class SortRuleSettingsDialog : public QDialog
{
    Q_OBJECT

public:
    SortRuleSettingsDialog(SortRuleRepository *repository, QWidget *parent, const QString &setId,
                           const QString &patternId);

    // Runs the window modally over `parent` and returns the id of the set last
    // saved or switched to when a save succeeded, else an empty text.
    static QString open(SortRuleRepository *repository, QWidget *parent);

    QString savedRuleSetId() const { return m_savedRuleSetId; }
    bool hasUnsavedChanges() const { return m_copy.isDirty(); }
    bool isSetInRepository(const QString &setId) const;
    bool anySaveSucceeded() const { return m_anySaveSucceeded; }

    // For tests and the layout audit.
    SortRuleSetSidebar *sidebar() const { return m_sidebar; }
    SortPatternEditor *patternEditor() const { return m_patternEditor; }
    UnmatchedActionEditor *unmatchedEditor() const { return m_unmatchedEditor; }
    QLineEdit *nameEdit() const { return m_nameEdit; }
    QLineEdit *notesEdit() const { return m_notesEdit; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *saveButton() const { return m_saveButton; }
    QSplitter *splitter() const { return m_splitter; }
    const SortRuleSet &workingCopy() const { return m_copy.workingCopy(); }
    QString currentSetId() const { return m_currentSetId; }
    QString currentPatternId() const { return m_currentPatternId; }

    bool saveCurrentSetToRepository();

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onSetSelectionChanged(const QString &setId);
    void onPatternSelectionChanged(const QString &setId, const QString &patternId);
    void onFormChanged();
    void onAppendRegister();
    void onNewRegister();
    void onCheckDuplicateClicked();
    void onNewSetRequested();
    void onDuplicateSetRequested(const QString &setId);
    void onDeleteSetRequested(const QString &setId);
    void onDeleteRuleRequested(const QString &setId, const QString &ruleId);
    void onRuleStructureChanged(const SortRuleSet &set, const QString &selectRuleId);
    void onImportSetsRequested();
    void onExportSetRequested(const QString &setId);

private:
    void setupUi();
    void connectSignals();
    void refreshSidebar(const QString &setId = {}, const QString &patternId = {});
    void updateSaveStatus();
    void updateWindowTitle();
    void fillForm();
    void showPattern(const QString &patternId);
    // Fills the form again from the working copy just saved.
    void showSavedCopy();
    void loadFromSet(const SortRuleSet &set);
    void switchToSet(const QString &setId, const QString &patternId);
    void discardWorkingCopy();
    void clearToNoSet();
    void markDirty();
    void commitCurrentEditorToWorkingCopy();
    int askUnsavedChanges(const QString &text);
    bool maybeSaveCurrentSet(const QString &text);
    // The close handling of every way out: asks, then stores the sizes.
    // False when the window has to stay open.
    bool settleBeforeClosing();
    void storeSizes();
    void setStatus(const QString &text, const QString &style);

    SortRuleRepository *m_repository = nullptr;
    QString m_currentSetId;
    QString m_currentPatternId;
    QString m_savedRuleSetId;
    RuleSetWorkingCopy m_copy;
    SortRuleSetSidebar *m_sidebar = nullptr;
    SortPatternEditor *m_patternEditor = nullptr;
    UnmatchedActionEditor *m_unmatchedEditor = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_notesEdit = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_saveAsButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_duplicateCheckButton = nullptr;
    QSplitter *m_splitter = nullptr;
    bool m_loading = false;
    bool m_anySaveSucceeded = false;
    bool m_closing = false;
};
