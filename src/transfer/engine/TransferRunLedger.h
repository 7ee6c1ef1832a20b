#pragma once

#include <QMutex>
#include <QSet>
#include <QString>

// The destinations one run has written: files it committed and folders it
// created whole. A run (or a queue run of several) keeps one, so that a later
// item never replaces what an earlier one wrote, whatever its conflict
// policy. Shared by the transfer thread and its read-ahead helper: locked.
class TransferRunLedger
{
public:
    void record(const QString &path);
    // The path itself or a folder above it was written by this run.
    bool covers(const QString &path) const;
    bool isEmpty() const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_keys;
};
