#include "distribution/FolderSegment.h"

#include <algorithm>

namespace {

QString neutralizeDotNames(QString name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.fill(QLatin1Char('_'));
    return name;
}

// NUL ends a name at the system call and other control characters make
// folders that cannot be typed or shown; they go the way of "/".
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool needsReplacing(char16_t u)
{
    return u == u'\\' || u == u'/' || u == u':' || isControl(u);
}

} // namespace

QString sanitizeFolderSegment(const QString &text)
{
    QString result = text.trimmed();
    // Most names are clean already; they are returned without a copy.
    const QStringView view(result);
    if (std::any_of(view.begin(), view.end(), [](QChar c) { return needsReplacing(c.unicode()); })) {
        for (QChar &c : result) {
            if (needsReplacing(c.unicode()))
                c = QLatin1Char('_');
        }
    }
    return neutralizeDotNames(result);
}

QString safeBaseName(const QString &path)
{
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(cut + 1);
    // A NUL would end the name early at the system call.
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    return neutralizeDotNames(name);
}
