#include "sortrules/SortRuleSnapshot.h"

#include "distribution/SubfolderDictionaryStore.h"
#include "sortrules/SortRuleFileCodec.h"
#include "sortrules/SortRuleRepository.h"

#include <QSet>

namespace {

void collectDictionaryId(const FileNameCondition &condition, QList<QString> &result, QSet<QString> &taken)
{
    if (condition.subfolderMode != SubfolderMode::Dictionary)
        return;
    const QString id = condition.dictionaryId.trimmed();
    if (id.isEmpty() || taken.contains(id))
        return;
    taken.insert(id);
    result.append(id);
}

// The JSON of the first set of `sets` for each id, each id once, in id order.
QJsonArray dictionariesJson(const QList<SubfolderDictionarySet> &sets, const QList<QString> &ids)
{
    QJsonArray out;
    QSet<QString> handled;
    for (const QString &id : ids) {
        if (id.isEmpty() || handled.contains(id))
            continue;
        handled.insert(id);
        for (const SubfolderDictionarySet &s : sets) {
            if (s.id == id) {
                out.append(s.toJson());
                break;
            }
        }
    }
    return out;
}

} // namespace

void SortRuleSnapshot::capture(const SortRuleRepository *repository, const QList<QString> &ruleSetIds,
                               QJsonArray *ruleSetsOut, QJsonArray *dictionariesOut)
{
    if (!repository) {
        if (ruleSetsOut)
            *ruleSetsOut = QJsonArray();
        if (dictionariesOut)
            *dictionariesOut = QJsonArray();
        return;
    }
    capture(repository->ruleSets(), ruleSetIds, ruleSetsOut, dictionariesOut);
}

void SortRuleSnapshot::capture(const QList<SortRuleSet> &sets, const QList<QString> &ruleSetIds,
                               QJsonArray *ruleSetsOut, QJsonArray *dictionariesOut)
{
    captureRuleSets(sets, ruleSetIds, ruleSetsOut);
    if (!dictionariesOut)
        return;
    captureDictionaries(dictionaryIdsFromSets(ruleSetsInRepositoryOrder(sets, ruleSetIds)), dictionariesOut);
}

void SortRuleSnapshot::captureRuleSets(const QList<SortRuleSet> &sets, const QList<QString> &ruleSetIds, QJsonArray *out)
{
    if (!out)
        return;
    *out = QJsonArray();
    for (const SortRuleSet &s : ruleSetsInRepositoryOrder(sets, ruleSetIds))
        out->append(s.toJson());
}

QList<SortRuleSet> SortRuleSnapshot::ruleSetsInRepositoryOrder(const QList<SortRuleSet> &sets,
                                                               const QList<QString> &ruleSetIds)
{
    const QSet<QString> wanted(ruleSetIds.cbegin(), ruleSetIds.cend());
    QList<SortRuleSet> chosen;
    for (const SortRuleSet &s : sets) {
        if (!s.id.isEmpty() && wanted.contains(s.id))
            chosen.append(s);
    }
    return chosen;
}

QList<QString> SortRuleSnapshot::dictionaryIdsFromSets(const QList<SortRuleSet> &sets)
{
    QList<QString> result;
    QSet<QString> taken;
    for (const SortRuleSet &s : sets) {
        collectDictionaryId(s.fileNameCondition, result, taken);
        for (const SortRuleSetCondition &c : s.conditions)
            collectDictionaryId(c.fileNameCondition, result, taken);
    }
    return result;
}

void SortRuleSnapshot::captureDictionaries(const QList<QString> &dictionaryIds, QJsonArray *out)
{
    if (!out)
        return;
    *out = QJsonArray();
    // The dictionaries as the user sees them, unsaved edits included. The
    // store is only read (one copy under its lock), never reloaded: a reload
    // would throw those edits away.
    SubfolderDictionaryStore &store = SubfolderDictionaryStore::instance();
    store.ensureLoaded();
    *out = dictionariesJson(store.sets(), dictionaryIds);
}

void SortRuleSnapshot::captureFromSavedFiles(const QList<QString> &ruleSetIds, QJsonArray *ruleSetsOut,
                                             QJsonArray *dictionariesOut)
{
    SortRuleFilePayload payload;
    SortRuleFileCodec::readFromFile(SortRuleRepository::defaultStoragePath(), payload);
    captureRuleSets(payload.ruleSets, ruleSetIds, ruleSetsOut);
    if (!dictionariesOut)
        return;
    *dictionariesOut = QJsonArray();
    const QList<SubfolderDictionarySet> saved = SubfolderDictionaryStore::peekSavedSets();
    *dictionariesOut = dictionariesJson(saved, dictionaryIdsFromSets(ruleSetsInRepositoryOrder(payload.ruleSets, ruleSetIds)));
}
