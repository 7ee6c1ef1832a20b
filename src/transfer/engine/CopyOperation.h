#pragma once

#include "transfer/engine/TransferOperationContext.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Copies one planned item (a file, a link or a folder tree) of a local
// transfer. Every file is written through a partial file and committed only
// when complete; its destination is decided by the context's conflict
// options and claimed while it is written.
class CopyOperation
{
    Q_DECLARE_TR_FUNCTIONS(CopyOperation)
public:
    static constexpr qint64 kChunkBytes = 4 * 1024 * 1024;

    // Copies source to the exact path destination. committedSources, when
    // given, receives every source file or link whose copy was committed, so
    // a move can delete exactly those.
    static bool runFile(TransferOperationContext &context, const QString &source, const QString &destination,
                        QString *error = nullptr, QStringList *committedSources = nullptr);
    static bool runToDirectory(TransferOperationContext &context, const QStringList &sources, const QString &folder,
                               QString *error = nullptr);

    enum class Abort {
        None,
        Stop,
        Skip,
    };
    // Reads the run's flags; on stop or skip writes the outcome's text.
    static Abort checkAbort(const TransferOperationContext &context, QString *error);
    // Clears lastSkipReason, then, for a validated single-file source, checks
    // it against its plan; false (with the reason recorded) when it changed.
    static bool rejectIfSourceChanged(TransferOperationContext &context, const QString &source, QString *error);
    // True when destination is folder itself or lies below it (links resolved).
    static bool isSameOrBelow(const QString &destination, const QString &folder);
};
