#pragma once

#include "sortrules/SortRuleSet.h"

#include <QString>

// The one rule set under edit: a working copy that takes every change at
// once, the baseline it was loaded or last saved as, and the unsaved mark.
// Nothing here writes the repository; the window saves and then reports the
// stored set back through `markSaved`.
class RuleSetWorkingCopy
{
public:
    // Makes `set` both the working copy and the baseline; clean.
    void load(const SortRuleSet &set);
    // Returns the working copy to the baseline; clean.
    void discard();
    // The repository stored `stored` (as upsert left it); clean.
    void markSaved(const SortRuleSet &stored);
    void markDirty() { m_dirty = true; }
    // Drops the set entirely (it was deleted): empty working copy and baseline.
    void clear();

    bool isDirty() const { return m_dirty; }
    const SortRuleSet &workingCopy() const { return m_working; }
    SortRuleSet &workingCopy() { return m_working; }
    const SortRuleSet &baseline() const { return m_baseline; }

    // Edits that mark the copy dirty.
    void setName(const QString &name);
    void setNotes(const QString &notes);
    void setPatterns(const QList<SortRuleSetCondition> &patterns);
    // Gives the copy a new id and name (save as); dirty, baseline untouched.
    void renameAsNew(const QString &newId, const QString &name);

    // The set as the rule file will give it back: compacted, written and
    // read again (names trimmed, keywords and folder names following the
    // pattern names). Saving stores this form, so the editor shows after a
    // save exactly what a later opening of the rule file shows.
    static SortRuleSet asStored(const SortRuleSet &set);

    // "base" or "base - name" (name trimmed), with " *" while dirty.
    static QString windowTitle(const QString &base, const QString &name, bool dirty);
    // The working copy's trimmed name, or `unnamed` when blank.
    QString label(const QString &unnamed) const;

private:
    SortRuleSet m_working;
    SortRuleSet m_baseline;
    bool m_dirty = false;
};
