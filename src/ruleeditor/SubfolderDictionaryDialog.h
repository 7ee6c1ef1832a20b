#pragma once

#include "distribution/SubfolderDictionarySet.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class SortRuleRepository;

// The window in which the user edits the subfolder dictionaries. It works on
// a copy of all sets; the store and the dictionary file change only on save.
// At most one exists per process; it belongs to no other window, so closing
// the window that opened it never takes it (or its unsaved edits) along.
class SubfolderDictionaryDialog : public QDialog
{
    Q_OBJECT
public:
    SubfolderDictionaryDialog(SortRuleRepository *repository, QWidget *parent = nullptr);
    ~SubfolderDictionaryDialog() override;

    // Opens the one window (or raises it). `opener` is the window asking;
    // when it is modal the dictionary window still takes input beside it.
    static SubfolderDictionaryDialog *openSingleton(SortRuleRepository *repository, QWidget *opener);
    // The open window, or null.
    static SubfolderDictionaryDialog *openInstance();
    // Closes the open window through its own close handling (the unsaved
    // changes question); true when no window is open afterwards. The main
    // window calls it before it closes itself.
    static bool closeOpenInstance();

    bool editEntryDialog(SubfolderDictionaryEntry *entry, QString *error);
    bool saveToStore();

    QList<SubfolderDictionarySet> workingSets() const { return m_workingSets; }
    bool hasUnsavedChanges() const { return m_unsavedChanges; }

public slots:
    // Escape and every other rejection end in the close handling.
    void reject() override;

private slots:
    void onSetSelectionChanged(int index);
    void onSearchTextChanged(const QString &text);
    void onAddSet();
    void onRenameSet();
    void onDeleteSet();
    void onAddEntry();
    void onEditEntry();
    void onDeleteEntry();
    void onMoveEntryUp();
    void onMoveEntryDown();
    void onCheckDuplicates();
    void onTestMatch();
    void onSave();
    void onCloseClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUi();
    void refreshSetCombo(const QString &selectId);
    void refreshEntryTable();
    void updateSaveStatus();
    void markChanged();
    SubfolderDictionarySet *currentSet();
    QString currentEntryId() const;
    void moveCurrentEntry(int delta);
    void warn(const QString &title, const QString &text);
    void inform(const QString &title, const QString &text);

    SortRuleRepository *m_repository = nullptr;
    QList<SubfolderDictionarySet> m_workingSets;
    bool m_unsavedChanges = false;
    bool m_refreshingSetCombo = false;

    QComboBox *m_setCombo = nullptr;
    QPushButton *m_addSetButton = nullptr;
    QPushButton *m_renameSetButton = nullptr;
    QPushButton *m_deleteSetButton = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    QTableWidget *m_entryTable = nullptr;
    QPushButton *m_addEntryButton = nullptr;
    QPushButton *m_editEntryButton = nullptr;
    QPushButton *m_deleteEntryButton = nullptr;
    QPushButton *m_moveUpButton = nullptr;
    QPushButton *m_moveDownButton = nullptr;
    QPushButton *m_checkDuplicatesButton = nullptr;
    QLineEdit *m_testEdit = nullptr;
    QPushButton *m_testButton = nullptr;
    QLabel *m_testResultLabel = nullptr;
    QLabel *m_saveStatusLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_closeButton = nullptr;
};
