#pragma once

#include "transfer/engine/TransferOperation.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

class QWidget;

// Pre-flight of a direct copy or move between panels: under the
// "ask-overwrite" setting it lists what already exists at the destination and
// asks whether to overwrite it.
class DirectTransferPrep
{
    Q_DECLARE_TR_FUNCTIONS(DirectTransferPrep)
public:
    static constexpr int kListedNames = 5;

    // True to go on with the transfer.
    static bool confirmNameConflicts(QWidget *parent, const QStringList &sources, const QString &destinationFolder,
                                     TransferOperation operation);

    // Destination paths (native form, no duplicates) that the transfer of
    // sources into destinationFolder would meet; folders are walked without
    // hidden entries and without following folder links.
    static QStringList conflictingPaths(const QStringList &sources, const QString &destinationFolder);
    // The question of the overwrite box for these paths.
    static QString questionText(const QStringList &conflicts, TransferOperation operation);
};
