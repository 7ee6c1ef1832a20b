#include "FakeDiscoveryFirewall.h"

#include <QMutexLocker>

DiscoveryFirewall::Outcome FakeDiscoveryFirewall::ensureInboundUdpRule(const Rule &rule)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(rule);
    Outcome outcome;
    outcome.managed = m_managed;
    outcome.dropsUnicastReplies = m_managed && m_drops;
    if (!m_managed) {
        outcome.ok = true;
        return outcome;
    }
    if (m_failure != 0) {
        outcome.ok = false;
        outcome.code = m_failure;
        return outcome;
    }
    outcome.ok = true;
    for (Rule &kept : m_rules) {
        if (kept.name == rule.name) {
            kept = rule;
            return outcome;
        }
    }
    m_rules.append(rule);
    outcome.created = true;
    return outcome;
}

void FakeDiscoveryFirewall::setManaged(bool managed)
{
    QMutexLocker lock(&m_mutex);
    m_managed = managed;
}

void FakeDiscoveryFirewall::setFailure(quint32 code)
{
    QMutexLocker lock(&m_mutex);
    m_failure = code;
}

void FakeDiscoveryFirewall::setDropsUnicastReplies(bool drops)
{
    QMutexLocker lock(&m_mutex);
    m_drops = drops;
}

QList<DiscoveryFirewall::Rule> FakeDiscoveryFirewall::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<DiscoveryFirewall::Rule> FakeDiscoveryFirewall::rules() const
{
    QMutexLocker lock(&m_mutex);
    return m_rules;
}

void FakeDiscoveryFirewall::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
    m_rules.clear();
}
