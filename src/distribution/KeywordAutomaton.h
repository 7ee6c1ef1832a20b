#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

// Aho-Corasick over UTF-16 code units: many texts looked for in one pass over
// a name. A text occurs in a name exactly when QString::contains would say
// so (same code units, no folding of its own); callers lower-case both sides
// first, as the plain containment tests of the rules do.
class KeywordAutomaton
{
public:
    // Registers a text before build(); an equal text gets the same id. An
    // empty text is never looked for and gets -1.
    int add(const QString &text);
    void build();
    int textCount() const { return int(m_texts.size()); }

    // Calls found(id) for every occurrence of every text in the name (an id
    // may come more than once).
    template<typename Found>
    void scan(QStringView name, Found &&found) const
    {
        int state = 0;
        for (const QChar ch : name) {
            const char16_t c = ch.unicode();
            int next;
            while ((next = edge(state, c)) < 0 && state != 0)
                state = m_nodes[std::size_t(state)].fail;
            state = next < 0 ? 0 : next;
            for (int out = m_nodes[std::size_t(state)].output >= 0 ? state : m_nodes[std::size_t(state)].outputLink;
                 out > 0; out = m_nodes[std::size_t(out)].outputLink)
                found(m_nodes[std::size_t(out)].output);
        }
    }

private:
    struct Node
    {
        int fail = 0;
        int output = -1;      // id of the text that ends here
        int outputLink = 0;   // nearest node on the fail chain with an output; 0: none
    };
    struct Slot
    {
        quint64 key = 0;      // (node + 1) << 16 | code unit; 0: empty
        int child = -1;
    };

    static quint64 keyOf(int node, char16_t c) { return (quint64(node) + 1) << 16 | c; }
    int edge(int node, char16_t c) const
    {
        const quint64 key = keyOf(node, c);
        std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ULL) >> m_shift);
        for (;;) {
            const Slot &slot = m_slots[i];
            if (slot.key == key)
                return slot.child;
            if (slot.key == 0)
                return -1;
            i = (i + 1) & m_mask;
        }
    }
    void insertEdge(int node, char16_t c, int child);

    std::vector<Node> m_nodes{Node()};
    std::vector<std::vector<std::pair<char16_t, int>>> m_children{{}};
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    int m_shift = 64;
    QHash<QString, int> m_ids;
    std::vector<QString> m_texts;
};
