#include "archive/ArchiveCommandTemplate.h"


namespace {

const QString TemplateArchivePlaceholder = QStringLiteral("{archive}");
const QString TemplateDestinationPlaceholder = QStringLiteral("{destination}");
const QString TemplateSourcesPlaceholder = QStringLiteral("{sources}");

bool templateIsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

bool templateHasAnyPlaceholder(const QString &token)
{
    return token.contains(TemplateArchivePlaceholder) || token.contains(TemplateDestinationPlaceholder)
        || token.contains(TemplateSourcesPlaceholder);
}

// A value put at the start of an argument never reads as an option.
QString templateGuardedValue(const QString &value, bool startsArgument)
{
    if (startsArgument && value.startsWith(QLatin1Char('-')))
        return QStringLiteral("./") + value;
    return value;
}

QString templateSubstitute(const QString &token, const QString &archive, const QString &destination, const QString *source)
{
    QString out;
    out.reserve(token.size());
    qsizetype i = 0;
    while (i < token.size()) {
        const QStringView rest = QStringView(token).mid(i);
        const QString *value = nullptr;
        qsizetype length = 0;
        if (rest.startsWith(TemplateArchivePlaceholder)) {
            value = &archive;
            length = TemplateArchivePlaceholder.size();
        } else if (rest.startsWith(TemplateDestinationPlaceholder)) {
            value = &destination;
            length = TemplateDestinationPlaceholder.size();
        } else if (source && rest.startsWith(TemplateSourcesPlaceholder)) {
            value = source;
            length = TemplateSourcesPlaceholder.size();
        }
        if (value) {
            out += templateGuardedValue(*value, i == 0);
            i += length;
        } else {
            out += token.at(i);
            ++i;
        }
    }
    return out;
}

} // namespace

bool ArchiveCommandTemplate::split(const QString &commandTemplate, QStringList *arguments, QString *error)
{
    QStringList result;
    QString current;
    bool inToken = false;
    bool quotedBlank = false; // the current argument holds a blank from quotes
    QChar quote;              // the open quote, or null
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    auto needsShell = [&](const QString &what) {
        return fail(tr("シェルが必要なコマンドは使えません（%1）。プログラムと引数だけを指定してください。").arg(what));
    };
    auto finishToken = [&]() -> bool {
        if (!inToken)
            return true;
        if (quotedBlank && templateHasAnyPlaceholder(current))
            return fail(tr("空白を含む引数の中にプレースホルダーは置けません: %1").arg(current));
        result << current;
        current.clear();
        inToken = false;
        quotedBlank = false;
        return true;
    };
    const QString &t = commandTemplate;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // Substitutions mean the same to a shell in and out of double quotes.
        if (c == QLatin1Char('`') && quote != QLatin1Char('\''))
            return needsShell(QStringLiteral("`"));
        if (c == QLatin1Char('$') && quote != QLatin1Char('\'') && i + 1 < t.size()) {
            const QChar next = t.at(i + 1);
            if (next == QLatin1Char('(') || next == QLatin1Char('{') || next == QLatin1Char('_') || next.isLetter())
                return needsShell(QStringLiteral("$"));
        }
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && i + 1 < t.size()
                       && (t.at(i + 1) == QLatin1Char('"') || t.at(i + 1) == QLatin1Char('\\'))) {
                current += t.at(++i);
            } else {
                if (templateIsBlank(c))
                    quotedBlank = true;
                current += c;
            }
            continue;
        }
        if (templateIsBlank(c)) {
            if (!finishToken())
                return false;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inToken = true;
            continue;
        }
        if (c == QLatin1Char('|') || c == QLatin1Char('&') || c == QLatin1Char(';') || c == QLatin1Char('<')
            || c == QLatin1Char('>'))
            return needsShell(QString(c));
        if (c == QLatin1Char('~') && !inToken)
            return needsShell(QStringLiteral("~"));
        current += c;
        inToken = true;
    }
    if (!quote.isNull())
        return fail(tr("引用符が閉じていません。"));
    if (!finishToken())
        return false;
    if (arguments)
        *arguments = result;
    if (error)
        error->clear();
    return true;
}

QStringList ArchiveCommandTemplate::expandArguments(const QStringList &arguments, const QString &archive,
                                                    const QString &destination, const QStringList &sources)
{
    QStringList out;
    for (const QString &token : arguments) {
        if (token.contains(TemplateSourcesPlaceholder)) {
            for (const QString &source : sources)
                out << templateSubstitute(token, archive, destination, &source);
            continue;
        }
        out << templateSubstitute(token, archive, destination, nullptr);
    }
    return out;
}

QStringList ArchiveCommandTemplate::expand(const QString &commandTemplate, const QString &archive,
                                           const QString &destination, const QStringList &sources)
{
    QStringList arguments;
    if (!split(commandTemplate, &arguments))
        return {};
    return expandArguments(arguments, archive, destination, sources);
}

bool ArchiveCommandTemplate::isShellProgram(const QString &executablePath)
{
    static const QStringList shells = {
        QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("dash"), QStringLiteral("zsh"),
        QStringLiteral("ksh"),  QStringLiteral("mksh"), QStringLiteral("fish"), QStringLiteral("csh"),
        QStringLiteral("tcsh"), QStringLiteral("busybox"), QStringLiteral("env"),
    };
    const QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    return shells.contains(name);
}

bool ArchiveCommandTemplate::containsPlaceholder(const QStringList &arguments, const QString &placeholder)
{
    for (const QString &a : arguments) {
        if (a.contains(placeholder))
            return true;
    }
    return false;
}
