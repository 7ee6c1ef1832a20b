#pragma once

#include "distribution/DictionaryMatchResult.h"
#include "distribution/SubfolderDictionarySet.h"

#include <QList>
#include <QString>

// Dictionary questions of the matcher and the gate, asked of a snapshot list
// when one is given (searched alone) or of the live store otherwise.
class DictionaryLookup
{
public:
    static bool exists(const QString &dictionaryId, const QList<SubfolderDictionarySet> *snapshot);
    static DictionaryMatchResult match(const QString &dictionaryId, const QString &fileName,
                                       const QList<SubfolderDictionarySet> *snapshot);
};
