#include "distribution/FolderSegment.h"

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

} // namespace

QString sanitizeFolderSegment(const QString &text)
{
    QString result = text.trimmed();
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'/' || u == u':' || isControl(u))
            c = QLatin1Char('_');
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
