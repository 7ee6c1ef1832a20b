#include "distribution/PlanKeywordIndex.h"

#include "distribution/SubfolderDictionaryStore.h"

PlanKeywordIndex::PlanKeywordIndex(const QList<SubfolderDictionarySet> *snapshot)
    : m_sets(snapshot ? *snapshot : SubfolderDictionaryStore::instance().sets())
{
    for (int s = 0; s < m_sets.size(); ++s) {
        const SubfolderDictionarySet &set = m_sets.at(s);
        if (m_firstSetById.contains(set.id))
            continue;  // only the first set of an id is ever searched
        m_firstSetById.insert(set.id, s);
        int order = 0;
        for (int e = 0; e < set.entries.size(); ++e) {
            const QStringList &keywords = set.entries.at(e).keywords;
            for (int k = 0; k < keywords.size(); ++k, ++order) {
                const QString &keyword = keywords.at(k);
                if (keyword.isEmpty())
                    continue;
                m_pending.push_back(KeywordRef{s, order, keyword.size(), e, k});
                m_pendingText.push_back(m_automaton.add(keyword.toLower()));
            }
        }
    }
}

void PlanKeywordIndex::build()
{
    m_automaton.build();
    m_refsByText.assign(std::size_t(m_automaton.textCount()), {});
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (m_pendingText[i] >= 0)
            m_refsByText[std::size_t(m_pendingText[i])].push_back(m_pending[i]);
    }
    m_pending.clear();
    m_pendingText.clear();
}

void PlanKeywordIndex::scan(const QString &lowerFileName, Hits *hits) const
{
    if (hits->m_stamp.size() != std::size_t(m_automaton.textCount())) {
        hits->m_stamp.assign(std::size_t(m_automaton.textCount()), 0);
        hits->m_generation = 0;
    }
    if (++hits->m_generation == 0) {
        std::fill(hits->m_stamp.begin(), hits->m_stamp.end(), 0);
        hits->m_generation = 1;
    }
    hits->m_ids.clear();
    m_automaton.scan(lowerFileName, [hits](int id) {
        quint32 &stamp = hits->m_stamp[std::size_t(id)];
        if (stamp != hits->m_generation) {
            stamp = hits->m_generation;
            hits->m_ids.push_back(id);
        }
    });
}

bool PlanKeywordIndex::dictionaryExists(const QString &dictionaryId) const
{
    return !dictionaryId.isEmpty() && m_firstSetById.contains(dictionaryId);
}

DictionaryMatchResult PlanKeywordIndex::matchDictionary(const QString &dictionaryId, const Hits &hits) const
{
    DictionaryMatchResult result;
    const auto found = m_firstSetById.constFind(dictionaryId);
    if (found == m_firstSetById.constEnd())
        return result;
    const int setIndex = found.value();
    const SubfolderDictionarySet &set = m_sets.at(setIndex);
    result.setId = set.id;
    result.setName = set.name;

    // The longest keyword (as stored) that occurs wins; among equally long
    // ones the first in entry and keyword order.
    const KeywordRef *best = nullptr;
    for (int id : hits.ids()) {
        for (const KeywordRef &ref : m_refsByText[std::size_t(id)]) {
            if (ref.dictionary != setIndex)
                continue;
            if (!best || ref.length > best->length || (ref.length == best->length && ref.order < best->order))
                best = &ref;
        }
    }
    if (best) {
        const SubfolderDictionaryEntry &entry = set.entries.at(best->entry);
        result.matched = true;
        result.folderName = entry.folderName;
        result.keyword = entry.keywords.at(best->keyword);
        result.entryId = entry.id;
    }
    return result;
}
