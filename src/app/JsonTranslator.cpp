#include "app/JsonTranslator.h"

#include "app/JsonFileIO.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtDebug>

JsonTranslator::JsonTranslator(QObject *parent)
    : QTranslator(parent)
{
}

JsonTranslator::~JsonTranslator() = default;

bool JsonTranslator::isValidLanguageCode(const QString &languageCode)
{
    // Letters, optionally a region or script part: "en", "en_US", "zh-Hant".
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z]{2,8}(?:[_-][A-Za-z0-9]{2,8})?$"));
    return pattern.match(languageCode).hasMatch();
}

QString JsonTranslator::tablePathFor(const QString &languageCode)
{
    const QString besideExecutable =
        QStringLiteral("%1/translations/%2.json").arg(QCoreApplication::applicationDirPath(), languageCode);
    if (QFileInfo::exists(besideExecutable))
        return besideExecutable;
    return QStringLiteral(":/translations/%1.json").arg(languageCode);
}

void JsonTranslator::install(std::shared_ptr<const Tables> tables)
{
    QWriteLocker locker(&m_lock);
    m_tables = std::move(tables);
}

JsonTranslator::Row JsonTranslator::rowOf(const QJsonValue &value)
{
    if (!value.isObject())
        return {value.toString(), QString()}; // non-strings: null text
    const QJsonObject forms = value.toObject();
    Row row{forms.value(QLatin1String("other")).toString(), forms.value(QLatin1String("one")).toString()};
    if (row.one.isEmpty())
        row.one = QString();
    return row;
}

std::shared_ptr<const JsonTranslator::Tables> JsonTranslator::parseTables(const QJsonDocument &document)
{
    auto tables = std::make_shared<Tables>();
    if (!document.isObject())
        return tables;
    const QJsonObject root = document.object();
    // QJsonObject iterates its members in ascending order of their names,
    // which decides which context lends its text to the source table first.
    for (auto it = root.constBegin(); it != root.constEnd(); ++it) {
        const QString name = it.key();
        if (it.value().isObject()) {
            const QJsonObject rows = it.value().toObject();
            for (auto member = rows.constBegin(); member != rows.constEnd(); ++member) {
                const Row row = rowOf(member.value());
                tables->byContext.insert(name + QLatin1Char('/') + member.key(), row);
                if (!row.text.isEmpty() && !tables->bySource.contains(member.key()))
                    tables->bySource.insert(member.key(), row);
            }
        } else {
            tables->byContext.insert(name, {it.value().toString(), QString()});
        }
    }
    return tables;
}

bool JsonTranslator::loadLanguage(const QString &languageCode)
{
    install(nullptr);
    if (languageCode.isEmpty() || languageCode == QLatin1String("ja"))
        return true;
    if (!isValidLanguageCode(languageCode)) {
        qWarning().noquote() << QStringLiteral("Ignoring invalid language code; using Japanese:")
                             << languageCode.left(64);
        return true;
    }

    const QString path = tablePathFor(languageCode);
    const JsonFileIO::LoadResult loaded = JsonFileIO::load(path, JsonFileIO::Root::Any, JsonFileIO::DefaultMaxBytes,
                                                           JsonFileIO::BrokenCopy::Skip);
    switch (loaded.status) {
    case JsonFileIO::LoadStatus::Ok:
        break;
    case JsonFileIO::LoadStatus::ParseError:
    case JsonFileIO::LoadStatus::WrongRoot:
        qWarning() << "Failed to parse JSON for language:" << languageCode;
        return false;
    default:
        qWarning() << "Failed to open language file:" << path;
        return false;
    }

    auto tables = parseTables(loaded.document);
    install(tables->byContext.isEmpty() ? nullptr : std::move(tables));
    return true;
}

QString JsonTranslator::translate(const char *context, const char *sourceText,
                                  const char *disambiguation, int n) const
{
    Q_UNUSED(disambiguation)
    std::shared_ptr<const Tables> tables;
    {
        QReadLocker locker(&m_lock);
        tables = m_tables;
    }
    if (!tables)
        return QString();

    // The framework puts the count in for %n once the text is chosen.
    const auto form = [n](const Row &row) { return n == 1 && !row.one.isNull() ? row.one : row.text; };
    const QString source = QString::fromUtf8(sourceText);
    const QString key = QString::fromUtf8(context) + QLatin1Char('/') + source;
    auto it = tables->byContext.constFind(key);
    if (it != tables->byContext.constEnd())
        return form(it.value());
    it = tables->bySource.constFind(source);
    if (it != tables->bySource.constEnd())
        return form(it.value());
    it = tables->byContext.constFind(source);
    if (it != tables->byContext.constEnd())
        return form(it.value());
    return QString();
}

bool JsonTranslator::isEmpty() const
{
    QReadLocker locker(&m_lock);
    return !m_tables;
}
