#include "app/TextRetranslation.h"

#include "app/JsonFileIO.h"
#include "app/JsonTranslator.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>

#include <memory>
#include <vector>

namespace {

struct RetranslationSource
{
    QString context;
    QString source;
};

// "%1 件" as a pattern: its literal parts and the argument numbers between.
struct RetranslationPattern
{
    QRegularExpression expression;
    QList<int> arguments;
    QString longestLiteral;
    int literalLength = 0;
    RetranslationSource origin;
};

struct RetranslationTable
{
    QHash<QString, QString> byContext; // "context/source" → text
    QHash<QString, QString> bySource;  // first non-empty text of a source
    // Rows with count forms: the form for a count of one, by the same keys.
    QHash<QString, QString> oneByContext;
    QHash<QString, QString> oneBySource;
    QHash<QString, QList<RetranslationSource>> byText;    // text → its sources
    QHash<QString, QList<RetranslationSource>> bySourceAll; // source → its contexts
    std::vector<RetranslationPattern> textPatterns;   // on the translated side
    std::vector<RetranslationPattern> sourcePatterns; // on the Japanese side
};

// The number of an argument marker: %1 to %99, and the count %n as 0.
int retranslationArgumentNumber(const QString &marker)
{
    return marker == QLatin1String("n") ? 0 : marker.toInt();
}

bool retranslationMakePattern(const QString &text, const RetranslationSource &origin, RetranslationPattern *out)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2}|n)"));
    QString expression = QStringLiteral("^");
    qsizetype at = 0;
    auto it = marker.globalMatch(text);
    bool any = false;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString literal = text.mid(at, match.capturedStart() - at);
        expression += QRegularExpression::escape(literal) + QStringLiteral("(.+?)");
        out->literalLength += int(literal.size());
        if (literal.trimmed().size() > out->longestLiteral.size())
            out->longestLiteral = literal.trimmed();
        out->arguments << retranslationArgumentNumber(match.captured(1));
        at = match.capturedEnd();
        any = true;
    }
    if (!any)
        return false;
    const QString tail = text.mid(at);
    expression += QRegularExpression::escape(tail) + QStringLiteral("$");
    out->literalLength += int(tail.size());
    if (tail.trimmed().size() > out->longestLiteral.size())
        out->longestLiteral = tail.trimmed();
    // A pattern of arguments and spaces alone would match any text.
    if (out->longestLiteral.isEmpty())
        return false;
    out->expression = QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
    out->origin = origin;
    return out->expression.isValid();
}

std::shared_ptr<const RetranslationTable> retranslationLoadTable(const QString &code)
{
    auto table = std::make_shared<RetranslationTable>();
    if (!JsonTranslator::isValidLanguageCode(code))
        return table;
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(JsonTranslator::tablePathFor(code), JsonFileIO::Root::Object,
                                                           JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip);
    if (!loaded.ok())
        return table;
    const QJsonObject root = loaded.document.object();
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject rows = it.value().toObject();
        for (auto row = rows.constBegin(); row != rows.constEnd(); ++row) {
            // A row with count forms is read in both.
            const JsonTranslator::Row forms = JsonTranslator::rowOf(row.value());
            const QString &text = forms.text;
            const QString &one = forms.one;
            if (text.isEmpty())
                continue;
            const RetranslationSource origin{it.key(), row.key()};
            const QString key = it.key() + QLatin1Char('/') + row.key();
            table->byContext.insert(key, text);
            const bool firstOfSource = !table->bySource.contains(row.key());
            if (firstOfSource)
                table->bySource.insert(row.key(), text);
            if (!one.isEmpty()) {
                table->oneByContext.insert(key, one);
                if (firstOfSource)
                    table->oneBySource.insert(row.key(), one);
            }
            table->bySourceAll[row.key()].append(origin);
            for (const QString &form : one.isEmpty() ? QStringList{text} : QStringList{text, one}) {
                table->byText[form].append(origin);
                RetranslationPattern pattern;
                if (retranslationMakePattern(form, origin, &pattern))
                    table->textPatterns.push_back(std::move(pattern));
            }
            RetranslationPattern sourcePattern;
            if (retranslationMakePattern(row.key(), origin, &sourcePattern))
                table->sourcePatterns.push_back(std::move(sourcePattern));
        }
    }
    return table;
}

std::shared_ptr<const RetranslationTable> retranslationTable(const QString &code)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const RetranslationTable>> cache;
    QMutexLocker locker(&mutex);
    auto it = cache.constFind(code);
    if (it != cache.constEnd())
        return it.value();
    auto table = retranslationLoadTable(code);
    cache.insert(code, table);
    return table;
}

bool retranslationIsJapanese(const QString &code)
{
    return code.isEmpty() || code == QLatin1String("ja");
}

// The candidate whose context is nearest the widget; else one whose text is
// what a context without a row of its own is shown (the first row of the
// source); else the first.
RetranslationSource retranslationPick(const QList<RetranslationSource> &candidates, const QStringList &contexts,
                                      const RetranslationTable &table, const QString &text)
{
    for (const QString &context : contexts) {
        for (const RetranslationSource &candidate : candidates) {
            if (candidate.context == context)
                return candidate;
        }
    }
    for (const RetranslationSource &candidate : candidates) {
        if (table.bySource.value(candidate.source) == text)
            return candidate;
    }
    return candidates.constFirst();
}

QString retranslationFill(QString pattern, const QHash<int, QString> &arguments)
{
    static const QRegularExpression marker(QStringLiteral("%(\\d{1,2}|n)"));
    QString out;
    qsizetype at = 0;
    auto it = marker.globalMatch(pattern);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += pattern.mid(at, match.capturedStart() - at);
        const int number = retranslationArgumentNumber(match.captured(1));
        out += arguments.contains(number) ? arguments.value(number) : match.captured(0);
        at = match.capturedEnd();
    }
    out += pattern.mid(at);
    return out;
}

// One whole text as a table row or a pattern row; unchanged when no row
// fits. Arguments of a pattern are carried over themselves (a row's
// argument is often another row's text), down to a small depth.
QString retranslationConvertWhole(const QString &text, const QString &fromCode, const QString &toCode,
                                  const QStringList &contexts, int depth)
{
    const bool fromJapanese = retranslationIsJapanese(fromCode);
    const bool toJapanese = retranslationIsJapanese(toCode);
    const auto from = fromJapanese ? nullptr : retranslationTable(fromCode);
    const auto to = toJapanese ? nullptr : retranslationTable(toCode);
    // The side the text is read on: the old table's texts, or Japanese
    // sources as the new table knows them.
    const RetranslationTable &lookup = fromJapanese ? *to : *from;
    const auto &exact = fromJapanese ? lookup.bySourceAll : lookup.byText;
    const auto &patterns = fromJapanese ? lookup.sourcePatterns : lookup.textPatterns;

    RetranslationSource origin;
    QHash<int, QString> arguments;
    auto found = exact.constFind(text);
    if (found != exact.constEnd() && !found.value().isEmpty()) {
        origin = retranslationPick(found.value(), contexts, lookup, text);
    } else {
        const RetranslationPattern *best = nullptr;
        QRegularExpressionMatch bestMatch;
        for (const RetranslationPattern &pattern : patterns) {
            if (pattern.literalLength > text.size() || !text.contains(pattern.longestLiteral))
                continue;
            if (best && pattern.literalLength < best->literalLength)
                continue;
            QRegularExpressionMatch match = pattern.expression.match(text);
            if (!match.hasMatch())
                continue;
            const bool nearer = best && pattern.literalLength == best->literalLength
                                && contexts.indexOf(pattern.origin.context) >= 0
                                && (contexts.indexOf(best->origin.context) < 0
                                    || contexts.indexOf(pattern.origin.context) < contexts.indexOf(best->origin.context));
            if (!best || pattern.literalLength > best->literalLength || nearer) {
                best = &pattern;
                bestMatch = match;
            }
        }
        if (!best)
            return text;
        origin = best->origin;
        for (int i = 0; i < best->arguments.size(); ++i) {
            const QString argument = bestMatch.captured(i + 1);
            arguments.insert(best->arguments.at(i),
                             depth > 0 ? retranslationConvertWhole(argument, fromCode, toCode, contexts, depth - 1)
                                       : argument);
        }
    }

    QString target = origin.source;
    if (!toJapanese) {
        // A count of one takes the row's form for one, where it has one.
        const bool one = arguments.value(0) == QLatin1String("1");
        const QString key = origin.context + QLatin1Char('/') + origin.source;
        auto byContext = to->byContext.constFind(key);
        if (byContext != to->byContext.constEnd())
            target = one ? to->oneByContext.value(key, byContext.value()) : byContext.value();
        else
            target = one ? to->oneBySource.value(origin.source, to->bySource.value(origin.source, origin.source))
                         : to->bySource.value(origin.source, origin.source);
    }
    return arguments.isEmpty() ? target : retranslationFill(target, arguments);
}

// A text a widget composed around rows: a label's "&&" escape, lines joined
// with "\n", a marker such as "○ " in front or a colon behind.
QString retranslationConvertComposed(const QString &text, const QString &fromCode, const QString &toCode,
                                     const QStringList &contexts)
{
    QString whole = retranslationConvertWhole(text, fromCode, toCode, contexts, 2);
    if (whole != text)
        return whole;
    if (text.contains(QLatin1String("&&"))) {
        QString plain = text;
        plain.replace(QLatin1String("&&"), QLatin1String("&"));
        const QString converted = retranslationConvertComposed(plain, fromCode, toCode, contexts);
        if (converted != plain)
            return QString(converted).replace(QLatin1String("&"), QLatin1String("&&"));
    }
    if (text.contains(QLatin1Char('\n'))) {
        QStringList lines = text.split(QLatin1Char('\n'));
        bool changed = false;
        for (QString &line : lines) {
            const QString converted = retranslationConvertComposed(line, fromCode, toCode, contexts);
            changed = changed || converted != line;
            line = converted;
        }
        return changed ? lines.join(QLatin1Char('\n')) : text;
    }
    qsizetype head = 0;
    while (head < text.size() && !text.at(head).isLetterOrNumber() && text.at(head) != QLatin1Char('%')
           && text.at(head) != QLatin1Char('('))
        ++head;
    qsizetype tail = text.size();
    while (tail > head && !text.at(tail - 1).isLetterOrNumber() && text.at(tail - 1) != QLatin1Char(')'))
        --tail;
    if ((head > 0 || tail < text.size()) && tail > head) {
        const QString core = text.mid(head, tail - head);
        const QString converted = retranslationConvertWhole(core, fromCode, toCode, contexts, 2);
        if (converted != core)
            return text.left(head) + converted + text.mid(tail);
    }
    return text;
}

} // namespace

QString TextRetranslation::convert(const QString &text, const QString &fromCode, const QString &toCode,
                                   const QStringList &contexts)
{
    if (text.isEmpty() || fromCode == toCode || (retranslationIsJapanese(fromCode) && retranslationIsJapanese(toCode)))
        return text;
    return retranslationConvertComposed(text, fromCode, toCode, contexts);
}
