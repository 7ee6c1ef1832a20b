#pragma once

#include "sortrules/SortRuleSet.h"

#include <QJsonArray>
#include <QList>
#include <QString>

class SortRuleRepository;

// Freezes chosen rule sets, with the subfolder dictionaries they use, into two
// JSON arrays that a job carries instead of references to the live rules.
// Safe on any thread: the repository and the dictionary store hand out copies.
class SortRuleSnapshot
{
public:
    SortRuleSnapshot() = delete;

    static void capture(const SortRuleRepository *repository, const QList<QString> &ruleSetIds,
                        QJsonArray *ruleSetsOut, QJsonArray *dictionariesOut);
    static void capture(const QList<SortRuleSet> &sets, const QList<QString> &ruleSetIds,
                        QJsonArray *ruleSetsOut, QJsonArray *dictionariesOut);
    static void captureRuleSets(const QList<SortRuleSet> &sets, const QList<QString> &ruleSetIds, QJsonArray *out);
    static QList<SortRuleSet> ruleSetsInRepositoryOrder(const QList<SortRuleSet> &sets, const QList<QString> &ruleSetIds);
    static QList<QString> dictionaryIdsFromSets(const QList<SortRuleSet> &sets);
    static void captureDictionaries(const QList<QString> &dictionaryIds, QJsonArray *out);
    static void captureFromSavedFiles(const QList<QString> &ruleSetIds, QJsonArray *ruleSetsOut,
                                      QJsonArray *dictionariesOut);
};
