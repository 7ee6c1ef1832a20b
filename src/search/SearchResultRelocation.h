#pragma once

#include "lan/protocol/TransferFileOutcome.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// What becomes of search hits after a move that started from the results.
// A source that is gone follows its file to where the run committed it
// (after an automatic rename, under its new name). A source that is gone
// while its new place is not known for sure is dropped from the results:
// pointing it at a guessed path could name a file that was already there.
// A source that still exists stays as it is. Headless.
class SearchResultRelocation
{
public:
    struct Plan
    {
        QHash<QString, QString> relocated; // old path -> new path
        QStringList removed;
    };
    // hitPaths: every hit of the result list. Hits below a moved folder go
    // with it (or leave with it) unless they were sources themselves.
    static Plan plan(const QStringList &sources, const QList<TransferFileOutcome> &outcomes,
                     const QStringList &hitPaths = {});
};
