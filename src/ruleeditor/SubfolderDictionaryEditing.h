#pragma once

#include "distribution/SubfolderDictionarySet.h"

#include <QList>
#include <QString>
#include <QStringList>

// The dictionary window's rules over its working copy, without widgets: name
// clashes, the entry editor's input, moves by id, the filter, the duplicate
// keyword report, the test and the checks made before saving.
class SubfolderDictionaryEditing
{
public:
    static int indexOfSet(const QList<SubfolderDictionarySet> &sets, const QString &id);
    static int indexOfEntry(const SubfolderDictionarySet &set, const QString &entryId);

    // True when a set other than `excludedId` has this name, ignoring case.
    static bool nameTaken(const QList<SubfolderDictionarySet> &sets, const QString &name,
                          const QString &excludedId = QString());

    // The entry editor's answer: the folder text and one keyword per line.
    // Normalises a copy of `entry`; on success writes it back and returns
    // true, otherwise leaves `entry` alone and names the refusal in `error`.
    static bool applyEntryInput(SubfolderDictionaryEntry *entry, const QString &folderText,
                                const QString &keywordText, QString *error);

    // Moves the entry with this id one place (delta -1 or +1) in the full
    // list; false when it is already at that end or not found.
    static bool moveEntry(SubfolderDictionarySet *set, const QString &entryId, int delta);

    // Indexes of the entries the table shows for the filter.
    static QList<int> visibleEntries(const SubfolderDictionarySet &set, const QString &filter);

    // "「keyword」: folder i / folder j" for each pair of entries that share a
    // keyword (ignoring case).
    static QStringList duplicateKeywordLines(const SubfolderDictionarySet &set);

    // The test label for a sample name against the set with this id.
    static QString testResultText(const QList<SubfolderDictionarySet> &sets, const QString &setId,
                                  const QString &text);

    // Trims and normalises one set in place for saving; false with the
    // refusal text when its name is empty or an entry is unusable.
    static bool prepareSetForSave(SubfolderDictionarySet *set, QString *error);
};
