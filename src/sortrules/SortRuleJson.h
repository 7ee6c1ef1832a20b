#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Tolerant readers shared by the rule model: a missing key or a value of the
// wrong type reads as the field's default, never as an error.
class SortRuleJson
{
public:
    static QString text(const QJsonObject &o, const QString &key)
    {
        const QJsonValue v = o.value(key);
        return v.isString() ? v.toString() : QString();
    }
    static bool flag(const QJsonObject &o, const QString &key, bool fallback)
    {
        const QJsonValue v = o.value(key);
        return v.isBool() ? v.toBool() : fallback;
    }
    static QJsonArray array(const QJsonObject &o, const QString &key)
    {
        const QJsonValue v = o.value(key);
        return v.isArray() ? v.toArray() : QJsonArray();
    }
    static QJsonObject object(const QJsonValue &v) { return v.isObject() ? v.toObject() : QJsonObject(); }
    static QJsonObject object(const QJsonObject &o, const QString &key) { return object(o.value(key)); }
    // Each element as text (a non-string gives the empty text), in order.
    static QStringList texts(const QJsonObject &o, const QString &key)
    {
        QStringList out;
        for (const QJsonValue &v : array(o, key))
            out.append(v.isString() ? v.toString() : QString());
        return out;
    }
    // Trimmed elements, empty ones dropped.
    static QStringList trimmedTexts(const QJsonObject &o, const QString &key)
    {
        QStringList out;
        for (const QString &t : texts(o, key)) {
            const QString s = t.trimmed();
            if (!s.isEmpty())
                out.append(s);
        }
        return out;
    }
    static QJsonArray fromList(const QStringList &list)
    {
        QJsonArray out;
        for (const QString &s : list)
            out.append(s);
        return out;
    }
};
