#include "distribution/SubfolderDictionarySet.h"

#include <QJsonArray>
#include <QUuid>

SubfolderDictionarySet SubfolderDictionarySet::create(const QString &name)
{
    SubfolderDictionarySet s;
    s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    s.name = name.trimmed();
    return s;
}

QJsonObject SubfolderDictionarySet::toJson() const
{
    QJsonObject o;
    QJsonArray list;
    for (const SubfolderDictionaryEntry &e : entries)
        list.append(e.toJson());
    o.insert(QStringLiteral("entries"), list);
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("name"), name);
    return o;
}

SubfolderDictionarySet SubfolderDictionarySet::fromJson(const QJsonObject &object)
{
    SubfolderDictionarySet s;
    const QJsonValue id = object.value(QStringLiteral("id"));
    s.id = id.isString() ? id.toString() : QString();
    if (s.id.isEmpty())
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonValue name = object.value(QStringLiteral("name"));
    s.name = name.isString() ? name.toString().trimmed() : QString();
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (entries.isArray()) {
        for (const QJsonValue &v : entries.toArray())
            s.entries.append(SubfolderDictionaryEntry::fromJson(v.isObject() ? v.toObject() : QJsonObject()));
    }
    return s;
}
