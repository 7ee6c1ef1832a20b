#pragma once

#include "search/SearchResult.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The text of a search-result export: a header line and one line per hit,
// five comma-separated fields, UTF-8 without a byte-order mark, "\n" line
// ends. Headless.
class SearchResultCsv
{
public:
    static QString headerLine();
    // The field in double quotation marks, inner marks doubled. A field that
    // a spreadsheet would take for a formula (first character "=", "+",
    // "-", "@", a tab or a carriage return) gets an apostrophe in front,
    // inside the quotes, so the name is shown instead of evaluated.
    static QString quoted(const QString &field);
    static QString line(const SearchResult &hit);
    static QByteArray document(const QList<SearchResult> &hits);
};
