#include "ruleeditor/SubfolderDictionaryEditing.h"

#include "distribution/SubfolderDictionaryStore.h"

#include <QCoreApplication>

namespace {

QString dictionaryEditingText(const char *text)
{
    return QCoreApplication::translate("SubfolderDictionaryDialog", text);
}

} // namespace

int SubfolderDictionaryEditing::indexOfSet(const QList<SubfolderDictionarySet> &sets, const QString &id)
{
    for (int i = 0; i < sets.size(); ++i) {
        if (sets.at(i).id == id)
            return i;
    }
    return -1;
}

int SubfolderDictionaryEditing::indexOfEntry(const SubfolderDictionarySet &set, const QString &entryId)
{
    for (int i = 0; i < set.entries.size(); ++i) {
        if (set.entries.at(i).id == entryId)
            return i;
    }
    return -1;
}

bool SubfolderDictionaryEditing::nameTaken(const QList<SubfolderDictionarySet> &sets, const QString &name,
                                           const QString &excludedId)
{
    for (const SubfolderDictionarySet &set : sets) {
        if (!excludedId.isEmpty() && set.id == excludedId)
            continue;
        if (QString::compare(set.name, name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool SubfolderDictionaryEditing::applyEntryInput(SubfolderDictionaryEntry *entry, const QString &folderText,
                                                 const QString &keywordText, QString *error)
{
    SubfolderDictionaryEntry edited = *entry;
    edited.folderName = folderText;
    edited.keywords = keywordText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    edited.normalize();
    if (!SubfolderDictionaryStore::isValidFolderName(edited.folderName, error))
        return false;
    if (edited.keywords.isEmpty()) {
        if (error)
            *error = dictionaryEditingText("キーワードを1つ以上入力してください。");
        return false;
    }
    *entry = edited;
    return true;
}

bool SubfolderDictionaryEditing::moveEntry(SubfolderDictionarySet *set, const QString &entryId, int delta)
{
    const int from = indexOfEntry(*set, entryId);
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= set->entries.size())
        return false;
    set->entries.move(from, to);
    return true;
}

QList<int> SubfolderDictionaryEditing::visibleEntries(const SubfolderDictionarySet &set, const QString &filter)
{
    const QString needle = filter.trimmed();
    QList<int> rows;
    for (int i = 0; i < set.entries.size(); ++i) {
        const SubfolderDictionaryEntry &entry = set.entries.at(i);
        bool shown = needle.isEmpty() || entry.folderName.contains(needle, Qt::CaseInsensitive);
        for (qsizetype k = 0; !shown && k < entry.keywords.size(); ++k)
            shown = entry.keywords.at(k).contains(needle, Qt::CaseInsensitive);
        if (shown)
            rows.append(i);
    }
    return rows;
}

QStringList SubfolderDictionaryEditing::duplicateKeywordLines(const SubfolderDictionarySet &set)
{
    QStringList lines;
    const QList<SubfolderDictionaryEntry> &entries = set.entries;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        for (const QString &a : entries.at(i).keywords) {
            for (qsizetype j = i + 1; j < entries.size(); ++j) {
                for (const QString &b : entries.at(j).keywords) {
                    if (QString::compare(a, b, Qt::CaseInsensitive) == 0) {
                        lines.append(dictionaryEditingText("「%1」: %2 / %3").arg(a, entries.at(i).folderName, entries.at(j).folderName));
                    }
                }
            }
        }
    }
    return lines;
}

QString SubfolderDictionaryEditing::testResultText(const QList<SubfolderDictionarySet> &sets, const QString &setId,
                                                   const QString &text)
{
    if (setId.isEmpty())
        return dictionaryEditingText("結果: （辞書セット未選択）");
    const int index = indexOfSet(sets, setId);
    if (index < 0)
        return dictionaryEditingText("結果: （辞書なし）");
    // The same choice the distribution makes: longest keyword, ties to the
    // earlier entry and the earlier keyword.
    const DictionaryMatchResult match = SubfolderDictionaryStore::matchSet(sets.at(index), text);
    if (!match.matched)
        return dictionaryEditingText("結果: （一致なし）");
    return dictionaryEditingText("結果: %1（キーワード: %2）").arg(match.folderName, match.keyword);
}

bool SubfolderDictionaryEditing::prepareSetForSave(SubfolderDictionarySet *set, QString *error)
{
    set->name = set->name.trimmed();
    if (set->name.isEmpty()) {
        *error = dictionaryEditingText("空の辞書セット名があります。");
        return false;
    }
    for (SubfolderDictionaryEntry &entry : set->entries) {
        entry.normalize();
        QString why;
        if (!SubfolderDictionaryStore::isValidFolderName(entry.folderName, &why)) {
            *error = dictionaryEditingText("辞書「%1」: %2").arg(set->name, why);
            return false;
        }
        if (entry.keywords.isEmpty()) {
            *error = dictionaryEditingText("辞書「%1」のフォルダ「%2」に有効なキーワードがありません。").arg(set->name, entry.folderName);
            return false;
        }
    }
    return true;
}
