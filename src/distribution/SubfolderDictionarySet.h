#pragma once

#include "distribution/SubfolderDictionaryEntry.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

// A named subfolder dictionary. The entry order breaks ties between matches.
struct SubfolderDictionarySet
{
    QString id;
    QString name;
    QList<SubfolderDictionaryEntry> entries;

    static SubfolderDictionarySet create(const QString &name);

    QJsonObject toJson() const;
    // Never fails; a missing id is replaced by a new one.
    static SubfolderDictionarySet fromJson(const QJsonObject &object);

    bool operator==(const SubfolderDictionarySet &other) const = default;
};

Q_DECLARE_METATYPE(SubfolderDictionarySet)
