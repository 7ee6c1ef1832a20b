#pragma once

#include "tools/BatchRenameModel.h"
#include "tools/BatchRenameOperationLog.h"
#include "tools/InsertPart.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

class BatchRenameFileBrowser;
class BatchRenameFileTable;
class BatchRenameHistoryService;
class BatchRenameRuler;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QVBoxLayout;

// The batch rename tool window: load files (sidebar, drops, file dialog),
// build new names with search, delete and insert rules or by typing them in
// the edit panel, check each name on the character ruler, step back and
// forth, and rename with a confirmation, a report and a log. Every decision
// is the model's; the window records an undo step before each change and
// refreshes its views from the model after it. Top-level, never modal; the
// opener sets delete-on-close. GUI thread only. Whatever waits for a share
// (loading, the checks before the question, the renames) waits off the
// window, which says so in a line above its buttons.
class BatchRenameWindow : public QWidget
{
    Q_OBJECT
public:
    explicit BatchRenameWindow(QWidget *parent = nullptr);
    // Opened on the given files and folders (none: an empty window).
    explicit BatchRenameWindow(const QStringList &paths, QWidget *parent = nullptr);
    ~BatchRenameWindow() override;

    void setInitialFiles(const QStringList &paths);

    // For tests and the benchmark: the parts the user works with.
    BatchRenameModel *model() const { return m_model; }
    BatchRenameHistoryService *history() const { return m_history; }
    const BatchRenameOperationLog &operationLog() const { return m_operationLog; }
    const QList<InsertPart> &pendingParts() const { return m_pendingParts; }
    void importPaths(const QStringList &paths, bool replace);
    void syncUiFromModel();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSearch();
    void onApplyDelete();
    void onApplyInsert();
    void onAddFixedPart();
    void onAddSequencePart();
    void onClearParts();
    void onExecuteRename();
    void onFileTableSelectionChanged();
    void onEditingControlsChanged();
    void onShowExtensionToggled(bool show);
    void onShowSidebarToggled(bool visible);
    void onSelectAll();
    void onDeselectAll();
    void onUndo();
    void onRedo();
    void onRulerPositionClicked(int position);

private:
    // Layout, menus and settings (BatchRenameWindow.cpp).
    void buildUi();
    void buildMenuBar(QVBoxLayout *layout);
    void buildWorkspace(QVBoxLayout *layout);
    void buildActionRow(QVBoxLayout *layout);
    void wireSignals();
    void applyStyle();
    void reloadHistories();
    void applySidebarVisible(bool visible);

    // Editing (BatchRenameWindowEditing.cpp).
    void buildOpsTabs(QWidget *parent, QVBoxLayout *layout);
    void recordOperation();
    void updateUndoRedoButtons();
    QString buildPartsPreview() const;
    void refreshEditText();
    bool commitEditPanelIfDirty(bool record);
    void updateEditHighlight();
    void scrollEditToRow(int row);
    int currentRulerRow() const;
    bool rulerClickTargetsDeletePosition() const;
    bool rulerClickTargetsInsertPosition() const;
    void updateRuler();
    void updateRulerInteraction();
    // The ruler spans at least the visible width of its scroll area, so its
    // hint (drawn centred while no file is chosen) is never cut.
    void fitRulerToView();
    void onOpsTabChanged(int index);
    QSet<int> selectedRows() const;
    void showInformation(const QString &title, const QString &text);

    // Import, undo and the run (BatchRenameWindowRun.cpp).
    void loadPaths(bool replace);
    void finishImportUi();
    void clearFileList();
    void onLanRenameFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);
    // The question and the run once the rows are checked; the report after it.
    void confirmAndRename();
    void reportRename(const BatchRenameModel::RenameOutcome &outcome);
    void onShareFolderRead();
    void cancelShareCheck();
    void setRunControlsEnabled(bool enabled);
    void updateShareNotice();

    // Where a run stands while it waits for a share.
    enum class RunStep {
        None,
        Checking, // the share folders are read again before the question
        Renaming, // the renames run on the share's thread
    };
    RunStep m_runStep = RunStep::None;
    int m_importsWaiting = 0;
    QString m_waitFolder; // the share folder a waiting load or run reads

    BatchRenameModel *m_model = nullptr;
    BatchRenameHistoryService *m_history = nullptr;
    BatchRenameOperationLog m_operationLog;
    QList<InsertPart> m_pendingParts;
    bool m_applyingEditPanel = false;
    QSet<QString> m_lanRequestIds; // LAN runs sent from this window, awaiting an answer

    QSplitter *m_workspaceSplitter = nullptr;
    QSplitter *m_mainSplitter = nullptr;
    QSplitter *m_splitter = nullptr;
    BatchRenameFileBrowser *m_browser = nullptr;
    BatchRenameFileTable *m_fileTable = nullptr;
    QPlainTextEdit *m_editText = nullptr;
    BatchRenameRuler *m_ruler = nullptr;
    QScrollArea *m_rulerScroll = nullptr;
    QTabWidget *m_opsTabs = nullptr;

    QComboBox *m_searchBox = nullptr;
    QComboBox *m_scopeBox = nullptr;
    QPushButton *m_searchButton = nullptr;
    QComboBox *m_deleteModeBox = nullptr;
    QSpinBox *m_deleteCountBox = nullptr;
    QSpinBox *m_deletePositionBox = nullptr;
    QPushButton *m_deleteButton = nullptr;
    QComboBox *m_insertModeBox = nullptr;
    QSpinBox *m_insertPositionBox = nullptr;
    QPushButton *m_insertButton = nullptr;
    QComboBox *m_fixedTextBox = nullptr;
    QPushButton *m_addFixedButton = nullptr;
    QSpinBox *m_startBox = nullptr;
    QSpinBox *m_digitsBox = nullptr;
    QSpinBox *m_stepBox = nullptr;
    QCheckBox *m_zeroPadBox = nullptr;
    QComboBox *m_numberTypeBox = nullptr;
    QPushButton *m_addSequenceButton = nullptr;
    QListWidget *m_partsList = nullptr;
    QLabel *m_partsPreview = nullptr;
    QPushButton *m_clearPartsButton = nullptr;

    QPushButton *m_selectAllButton = nullptr;
    QPushButton *m_deselectAllButton = nullptr;
    QPushButton *m_clearListButton = nullptr;
    QPushButton *m_undoButton = nullptr;
    QPushButton *m_redoButton = nullptr;
    QPushButton *m_executeButton = nullptr;
    QLabel *m_shareNotice = nullptr;
    QTimer *m_shareNoticeDelay = nullptr;
    QAction *m_showExtensionAction = nullptr;
    QAction *m_showSidebarAction = nullptr;
};
