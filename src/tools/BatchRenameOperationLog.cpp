#include "tools/BatchRenameOperationLog.h"

void BatchRenameOperationLog::trim(QList<BatchRenameModel::Snapshot> *stack)
{
    if (stack->size() > kLimit)
        stack->remove(0, stack->size() - kLimit);
}

void BatchRenameOperationLog::recordBeforeChange(const BatchRenameModel::Snapshot &state)
{
    m_undo.append(state);
    trim(&m_undo);
    m_redo.clear();
}

BatchRenameModel::Snapshot BatchRenameOperationLog::takeUndoState(const BatchRenameModel::Snapshot &current)
{
    // Asking an empty stack is outside the contract; answer the current state
    // rather than crash.
    if (m_undo.isEmpty())
        return current;
    BatchRenameModel::Snapshot state = m_undo.takeLast();
    m_redo.append(current);
    trim(&m_redo);
    return state;
}

BatchRenameModel::Snapshot BatchRenameOperationLog::takeRedoState(const BatchRenameModel::Snapshot &current)
{
    if (m_redo.isEmpty())
        return current;
    BatchRenameModel::Snapshot state = m_redo.takeLast();
    m_undo.append(current);
    trim(&m_undo);
    return state;
}

void BatchRenameOperationLog::clear()
{
    m_undo.clear();
    m_redo.clear();
}
