#pragma once

#include "distribution/SubfolderDictionarySet.h"
#include "distribution/SubfolderMode.h"

#include <QList>
#include <QString>
#include <QStringList>

// The file-name condition editor's rules that need no widgets: how its texts
// become fields, what the folder preview shows and how high it is, and which
// rows the dictionary combo offers.
class FileNameConditionLogic
{
public:
    // "a//b/ c" -> "a", "b", " c": split at "/", empty parts dropped, not trimmed.
    static QStringList subFoldersFromText(const QString &text);
    // One keyword per line, each trimmed, empty lines dropped.
    static QStringList matchTextsFromText(const QString &text);

    // What a field that shows the pattern name shows: the name, unless it is
    // blank, when compaction keeps the stored field and reading derives the
    // name from it.
    static QString nameShown(const QString &patternName, const QString &storedField);

    // The preview's root label and its children (all directly below the root).
    static QString previewRoot(const QString &outputText);
    static QStringList previewChildren(SubfolderMode mode, const QString &hierarchyText);
    static constexpr int PreviewMaxHeight = 160;
    // (lineHeight + 8) * nodes + 12: the height the preview needs.
    static int previewNeededHeight(int nodeCount, int lineHeight);

    // The picker's filter hint: the search text in the keyword mode, else the
    // first non-empty match-text line (neither trimmed).
    static QString filterHint(bool keywordMode, const QString &searchText, const QString &matchTexts);
    // A registered text joined to what a field holds: the text alone when the
    // field is blank, else the trimmed field, `separator` and the text.
    static QString appendRegistered(const QString &fieldText, const QString &text, const QString &separator);

    struct ComboRow
    {
        QString text;
        QString id;
    };
    struct DictionaryChoice
    {
        QList<ComboRow> rows;
        int selected = 0;
        QString warning;       // empty: the warning label is hidden
        QString dictionaryId;  // the condition's id afterwards
    };
    // The rows of "使用辞書:" for the store's sets and the stored id.
    static DictionaryChoice dictionaryChoice(const QList<SubfolderDictionarySet> &sets, const QString &dictionaryId);
};
