#include "distribution/DictionaryLookup.h"

#include "distribution/SubfolderDictionaryStore.h"

#include <algorithm>

bool DictionaryLookup::exists(const QString &dictionaryId, const QList<SubfolderDictionarySet> *snapshot)
{
    if (dictionaryId.isEmpty())
        return false;
    if (!snapshot)
        return SubfolderDictionaryStore::instance().setById(dictionaryId).has_value();
    return std::any_of(snapshot->cbegin(), snapshot->cend(),
                       [&](const SubfolderDictionarySet &set) { return set.id == dictionaryId; });
}

DictionaryMatchResult DictionaryLookup::match(const QString &dictionaryId, const QString &fileName,
                                              const QList<SubfolderDictionarySet> *snapshot)
{
    if (snapshot)
        return SubfolderDictionaryStore::matchInSets(*snapshot, dictionaryId, fileName);
    return SubfolderDictionaryStore::instance().match(dictionaryId, fileName);
}
