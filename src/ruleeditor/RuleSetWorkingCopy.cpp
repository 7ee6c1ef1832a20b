#include "ruleeditor/RuleSetWorkingCopy.h"

void RuleSetWorkingCopy::load(const SortRuleSet &set)
{
    m_working = set;
    m_baseline = set;
    m_dirty = false;
}

void RuleSetWorkingCopy::discard()
{
    m_working = m_baseline;
    m_dirty = false;
}

void RuleSetWorkingCopy::markSaved(const SortRuleSet &stored)
{
    load(stored);
}

void RuleSetWorkingCopy::clear()
{
    load(SortRuleSet());
}

void RuleSetWorkingCopy::setName(const QString &name)
{
    m_working.name = name;
    m_dirty = true;
}

void RuleSetWorkingCopy::setNotes(const QString &notes)
{
    m_working.notes = notes;
    m_dirty = true;
}

void RuleSetWorkingCopy::setPatterns(const QList<SortRuleSetCondition> &patterns)
{
    m_working.conditions = patterns;
    m_dirty = true;
}

void RuleSetWorkingCopy::renameAsNew(const QString &newId, const QString &name)
{
    m_working.id = newId;
    m_working.name = name;
    m_dirty = true;
}

QString RuleSetWorkingCopy::windowTitle(const QString &base, const QString &name, bool dirty)
{
    const QString trimmed = name.trimmed();
    QString title = trimmed.isEmpty() ? base : base + QStringLiteral(" - ") + trimmed;
    if (dirty)
        title += QStringLiteral(" *");
    return title;
}

QString RuleSetWorkingCopy::label(const QString &unnamed) const
{
    const QString trimmed = m_working.name.trimmed();
    return trimmed.isEmpty() ? unnamed : trimmed;
}

SortRuleSet RuleSetWorkingCopy::asStored(const SortRuleSet &set)
{
    SortRuleSet stored = SortRuleSet::fromJson(set.toJson());
    // The timestamps are the repository's to set, to the millisecond.
    stored.createdAt = set.createdAt;
    stored.updatedAt = set.updatedAt;
    return stored;
}
