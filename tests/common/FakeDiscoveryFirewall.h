#pragma once

#include "platform/DiscoveryFirewall.h"

#include <QList>
#include <QMutex>

// A firewall layer for tests: it keeps rules by name like the system's
// would, answers with the outcome the test sets and records every call.
class FakeDiscoveryFirewall : public DiscoveryFirewall
{
public:
    Outcome ensureInboundUdpRule(const Rule &rule) override;

    // managed false acts like Linux; a failing code makes the call fail.
    void setManaged(bool managed);
    void setFailure(quint32 code); // 0 succeeds
    void setDropsUnicastReplies(bool drops);

    QList<Rule> calls() const;
    QList<Rule> rules() const; // the rules kept, one per name
    void clear();

private:
    mutable QMutex m_mutex;
    bool m_managed = true;
    quint32 m_failure = 0;
    bool m_drops = false;
    QList<Rule> m_calls;
    QList<Rule> m_rules;
};
