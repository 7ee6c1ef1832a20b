#pragma once

#include "tools/BatchRenameModel.h"

#include <QList>

// Undo and redo of the batch rename window as whole model states: before a
// change the window records the state, and undo and redo swap the model's
// state for a stored one. Both stacks hold at most 50 states (oldest dropped
// first). A plain value, never saved.
class BatchRenameOperationLog
{
public:
    static constexpr qsizetype kLimit = 50;

    void recordBeforeChange(const BatchRenameModel::Snapshot &state);
    // Preconditions: canUndo(), respectively canRedo().
    BatchRenameModel::Snapshot takeUndoState(const BatchRenameModel::Snapshot &current);
    BatchRenameModel::Snapshot takeRedoState(const BatchRenameModel::Snapshot &current);
    void clear();

    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    qsizetype undoCount() const { return m_undo.size(); }
    qsizetype redoCount() const { return m_redo.size(); }

private:
    static void trim(QList<BatchRenameModel::Snapshot> *stack);

    QList<BatchRenameModel::Snapshot> m_undo; // oldest first
    QList<BatchRenameModel::Snapshot> m_redo; // oldest first
};
