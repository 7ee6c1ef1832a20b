#include "search/SearchResultCsv.h"

#include "platform/NativePath.h"

QString SearchResultCsv::headerLine()
{
    return QStringLiteral("FileName,Path,Size,Extension,LastModified");
}

QString SearchResultCsv::quoted(const QString &field)
{
    QString text = field;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (!text.isEmpty()) {
        const QChar first = text.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r'))
            text.prepend(QLatin1Char('\''));
    }
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString SearchResultCsv::line(const SearchResult &hit)
{
    // Escaped bytes of a name that is not UTF-8 cannot be written as text;
    // the export shows them as U+FFFD, as the table does.
    const QString modified = hit.modified.isValid() ? hit.modified.toString(QStringLiteral("yyyy/MM/dd HH:mm"))
                                                    : QString();
    const qint64 size = hit.isDir ? 0 : qMax<qint64>(hit.size, 0);
    return quoted(NativePath::displayText(hit.fileName)) + QLatin1Char(',')
           + quoted(NativePath::displayText(hit.nativePath)) + QLatin1Char(',') + QString::number(size)
           + QLatin1Char(',') + quoted(hit.isDir ? QString() : hit.extension) + QLatin1Char(',') + quoted(modified);
}

QByteArray SearchResultCsv::document(const QList<SearchResult> &hits)
{
    QString text = headerLine() + QLatin1Char('\n');
    for (const SearchResult &hit : hits)
        text += line(hit) + QLatin1Char('\n');
    return text.toUtf8();
}
