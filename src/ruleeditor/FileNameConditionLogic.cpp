#include "ruleeditor/FileNameConditionLogic.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

QString editorText(const char *text)
{
    return QCoreApplication::translate("FileNameConditionEditor", text);
}

} // namespace

QStringList FileNameConditionLogic::subFoldersFromText(const QString &text)
{
    return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QStringList FileNameConditionLogic::matchTextsFromText(const QString &text)
{
    QStringList texts;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            texts.append(trimmed);
    }
    return texts;
}

QString FileNameConditionLogic::previewRoot(const QString &outputText)
{
    const QString root = outputText.trimmed();
    return root.isEmpty() ? editorText("(親フォルダ名未指定)") : root;
}

QStringList FileNameConditionLogic::previewChildren(SubfolderMode mode, const QString &hierarchyText)
{
    switch (mode) {
    case SubfolderMode::Fixed: {
        const QString text = hierarchyText.trimmed();
        if (text.isEmpty())
            return {editorText("(サブフォルダ名未指定)")};
        QStringList children;
        for (const QString &part : text.split(QLatin1Char('/'))) {
            const QString name = part.trimmed();
            if (!name.isEmpty())
                children.append(name);
        }
        return children;
    }
    case SubfolderMode::Dictionary:
        return {editorText("[辞書によって自動決定]")};
    case SubfolderMode::None:
        break;
    }
    return {};
}

int FileNameConditionLogic::previewNeededHeight(int nodeCount, int lineHeight)
{
    return (lineHeight + 8) * nodeCount + 12;
}

QString FileNameConditionLogic::filterHint(bool keywordMode, const QString &searchText, const QString &matchTexts)
{
    if (keywordMode)
        return searchText;
    return matchTexts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
}

QString FileNameConditionLogic::appendRegistered(const QString &fieldText, const QString &text,
                                                 const QString &separator)
{
    const QString existing = fieldText.trimmed();
    return existing.isEmpty() ? text : existing + separator + text;
}

FileNameConditionLogic::DictionaryChoice
FileNameConditionLogic::dictionaryChoice(const QList<SubfolderDictionarySet> &sets, const QString &dictionaryId)
{
    DictionaryChoice choice;
    choice.dictionaryId = dictionaryId;
    const bool known = std::any_of(sets.cbegin(), sets.cend(),
                                   [&](const SubfolderDictionarySet &s) { return s.id == dictionaryId; });
    const QString brokenWarning = editorText("参照中の辞書が存在しません。辞書を再選択してください。");
    if (sets.isEmpty()) {
        if (dictionaryId.isEmpty()) {
            choice.rows.append({editorText("（辞書なし）"), QString()});
            choice.warning = editorText("サブフォルダ辞書が登録されていません");
        } else {
            choice.rows.append({editorText("⚠ 削除された辞書"), dictionaryId});
            choice.warning = brokenWarning;
        }
        return choice;
    }
    if (!dictionaryId.isEmpty() && !known) {
        // The stale id stays stored until the user picks another row.
        choice.rows.append({editorText("⚠ 削除された辞書"), dictionaryId});
        choice.warning = brokenWarning;
    }
    for (const SubfolderDictionarySet &set : sets)
        choice.rows.append({set.name, set.id});
    if (known) {
        for (int i = 0; i < choice.rows.size(); ++i) {
            if (choice.rows.at(i).id == dictionaryId) {
                choice.selected = i;
                break;
            }
        }
    } else if (dictionaryId.isEmpty()) {
        choice.dictionaryId = sets.first().id;
    }
    return choice;
}

QString FileNameConditionLogic::nameShown(const QString &patternName, const QString &storedField)
{
    return patternName.trimmed().isEmpty() ? storedField : patternName;
}
