#pragma once

#include "transfer/engine/TransferOperationContext.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Moves one planned item of a local transfer: by a rename when source and
// destination are on one volume and in one cloud scope, otherwise by a copy
// through partial files followed by deleting exactly what was committed.
class MoveOperation
{
    Q_DECLARE_TR_FUNCTIONS(MoveOperation)
public:
    static bool runToPath(TransferOperationContext &context, const QString &source, const QString &destination,
                          QString *error = nullptr);
    static bool runToDirectory(TransferOperationContext &context, const QStringList &sources, const QString &folder,
                               QString *error = nullptr);
};
