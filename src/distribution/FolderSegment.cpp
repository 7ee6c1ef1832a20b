#include "distribution/FolderSegment.h"

namespace {

QString neutralizeDotNames(QString name)
{
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        name.fill(QLatin1Char('_'));
    return name;
}

} // namespace

QString sanitizeFolderSegment(const QString &text)
{
    QString result = text.trimmed();
    for (QChar &c : result) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
            c = QLatin1Char('_');
    }
    return neutralizeDotNames(result);
}

QString safeBaseName(const QString &path)
{
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return neutralizeDotNames(path.mid(cut + 1));
}
