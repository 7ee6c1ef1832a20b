#pragma once

#include "distribution/DictionaryMatchResult.h"
#include "distribution/KeywordAutomaton.h"
#include "distribution/SubfolderDictionarySet.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// Everything one plan looks for in file names, in one automaton built once
// for the plan: the rules' keywords, the texts of fixed folder groups, the
// fixed subfolder names, the keyword pieces of gated patterns and every
// keyword of the dictionaries. Each file name is lower-cased and scanned
// once; "does this text occur" then is a lookup, and a dictionary match
// looks only at the dictionary keywords that occur instead of testing every
// entry.
//
// The dictionaries are the caller's snapshot, searched alone, or without
// one a copy of the live store's sets taken when the index is made, so that
// one plan sees one state of the dictionaries.
class PlanKeywordIndex
{
public:
    // What one scan found: the ids of the texts that occur in the name.
    class Hits
    {
    public:
        bool has(int id) const { return id >= 0 && m_stamp[std::size_t(id)] == m_generation; }
        const std::vector<int> &ids() const { return m_ids; }

    private:
        friend class PlanKeywordIndex;
        std::vector<quint32> m_stamp;
        quint32 m_generation = 0;
        std::vector<int> m_ids;
    };

    explicit PlanKeywordIndex(const QList<SubfolderDictionarySet> *snapshot);

    // A lower-cased text to look for; -1 for an empty one. Before build().
    int addText(const QString &lowerText) { return m_automaton.add(lowerText); }
    void build();
    int textCount() const { return m_automaton.textCount(); }

    // Scans a lower-cased file name.
    void scan(const QString &lowerFileName, Hits *hits) const;

    // The same answers as SubfolderDictionaryStore::matchInSets and a lookup
    // by id, for the name the hits were scanned from.
    bool dictionaryExists(const QString &dictionaryId) const;
    DictionaryMatchResult matchDictionary(const QString &dictionaryId, const Hits &hits) const;

private:
    struct KeywordRef
    {
        int dictionary = 0;    // index into m_sets
        int order = 0;         // position of the keyword in visiting order
        qsizetype length = 0;  // length of the keyword as stored
        int entry = 0;
        int keyword = 0;
    };

    KeywordAutomaton m_automaton;
    QList<SubfolderDictionarySet> m_sets;
    QHash<QString, int> m_firstSetById;
    std::vector<std::vector<KeywordRef>> m_refsByText;  // text id -> dictionary keywords
    std::vector<KeywordRef> m_pending;
    std::vector<int> m_pendingText;
};
