#include "distribution/SubfolderDictionaryEntry.h"

#include <QJsonArray>
#include <QUuid>

namespace {

QString idOrNew(const QJsonObject &object)
{
    const QJsonValue v = object.value(QStringLiteral("id"));
    const QString id = v.isString() ? v.toString() : QString();
    return id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
}

} // namespace

SubfolderDictionaryEntry SubfolderDictionaryEntry::create(const QString &folderName, const QStringList &keywords)
{
    SubfolderDictionaryEntry e;
    e.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.folderName = folderName;
    e.keywords = keywords;
    e.normalize();
    return e;
}

void SubfolderDictionaryEntry::normalize()
{
    folderName = folderName.trimmed();
    QStringList cleaned;
    for (const QString &keyword : std::as_const(keywords)) {
        const QString t = keyword.trimmed();
        if (t.isEmpty())
            continue;
        bool seen = false;
        for (const QString &taken : std::as_const(cleaned)) {
            if (taken.compare(t, Qt::CaseInsensitive) == 0) {
                seen = true;
                break;
            }
        }
        if (!seen)
            cleaned.append(t);
    }
    keywords = cleaned;
}

QJsonObject SubfolderDictionaryEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("folderName"), folderName);
    o.insert(QStringLiteral("id"), id);
    QJsonArray words;
    for (const QString &k : keywords)
        words.append(k);
    o.insert(QStringLiteral("keywords"), words);
    return o;
}

SubfolderDictionaryEntry SubfolderDictionaryEntry::fromJson(const QJsonObject &object)
{
    SubfolderDictionaryEntry e;
    e.id = idOrNew(object);
    const QJsonValue folder = object.value(QStringLiteral("folderName"));
    e.folderName = folder.isString() ? folder.toString() : QString();
    const QJsonValue words = object.value(QStringLiteral("keywords"));
    if (words.isArray()) {
        for (const QJsonValue &w : words.toArray())
            e.keywords.append(w.isString() ? w.toString() : QString());
    }
    e.normalize();
    return e;
}
