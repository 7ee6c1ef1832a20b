#pragma once

#include <QString>
#include <QStringList>

// Re-reads a text a window shows in one UI language in another, for windows
// that set their texts once when they were built. The text is looked up in
// the table of the language it is in (Japanese texts are their own source),
// its source found, and the source looked up in the table of the new
// language. A text built from a pattern ("%1 件") keeps its arguments. A text
// no table knows, as user data, is returned unchanged.
class TextRetranslation
{
public:
    // contexts: the tr() contexts that may have written the text, nearest
    // first; they decide between sources that read the same.
    static QString convert(const QString &text, const QString &fromCode, const QString &toCode,
                           const QStringList &contexts = {});
};
