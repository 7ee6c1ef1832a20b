#include "distribution/KeywordAutomaton.h"

#include <deque>

int KeywordAutomaton::add(const QString &text)
{
    if (text.isEmpty())
        return -1;
    const auto known = m_ids.constFind(text);
    if (known != m_ids.constEnd())
        return known.value();
    const int id = int(m_texts.size());
    m_ids.insert(text, id);
    m_texts.push_back(text);
    return id;
}

void KeywordAutomaton::insertEdge(int node, char16_t c, int child)
{
    const quint64 key = keyOf(node, c);
    std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift);
    while (m_slots[i].key != 0)
        i = (i + 1) & m_mask;
    m_slots[i] = Slot{key, child};
}

void KeywordAutomaton::build()
{
    // The trie, with children kept in lists while it grows.
    m_nodes.assign(1, Node());
    m_children.assign(1, {});
    for (std::size_t id = 0; id < m_texts.size(); ++id) {
        int node = 0;
        for (const QChar ch : m_texts[id]) {
            const char16_t c = ch.unicode();
            int next = -1;
            for (const auto &[label, child] : m_children[std::size_t(node)]) {
                if (label == c) {
                    next = child;
                    break;
                }
            }
            if (next < 0) {
                next = int(m_nodes.size());
                m_nodes.push_back(Node());
                m_children.emplace_back();
                m_children[std::size_t(node)].emplace_back(c, next);
            }
            node = next;
        }
        m_nodes[std::size_t(node)].output = int(id);
    }

    // One open-addressing table for all edges, at most half full.
    std::size_t capacity = 16;
    while (capacity < m_nodes.size() * 2)
        capacity <<= 1;
    m_slots.assign(capacity, Slot());
    m_mask = capacity - 1;
    m_shift = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1)
        --m_shift;
    for (std::size_t node = 0; node < m_children.size(); ++node) {
        for (const auto &[label, child] : m_children[node])
            insertEdge(int(node), label, child);
    }

    // Fail links breadth first: the longest proper suffix that is also a
    // prefix of some text.
    std::deque<int> queue;
    for (const auto &[label, child] : m_children[0]) {
        m_nodes[std::size_t(child)].fail = 0;
        queue.push_back(child);
    }
    while (!queue.empty()) {
        const int node = queue.front();
        queue.pop_front();
        for (const auto &[label, child] : m_children[std::size_t(node)]) {
            int fail = m_nodes[std::size_t(node)].fail;
            int target;
            while ((target = edge(fail, label)) < 0 && fail != 0)
                fail = m_nodes[std::size_t(fail)].fail;
            Node &entry = m_nodes[std::size_t(child)];
            entry.fail = target < 0 ? 0 : target;
            const Node &failNode = m_nodes[std::size_t(entry.fail)];
            entry.outputLink = failNode.output >= 0 ? entry.fail : failNode.outputLink;
            queue.push_back(child);
        }
    }
    m_children.clear();
    m_children.shrink_to_fit();
}
