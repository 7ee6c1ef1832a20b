#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// One entry of a subfolder dictionary: files whose name contains one of the
// keywords go to the subfolder `folderName`.
struct SubfolderDictionaryEntry
{
    QString id;
    QString folderName;
    QStringList keywords;

    static SubfolderDictionaryEntry create(const QString &folderName, const QStringList &keywords);
    // Trims the folder name and keywords, drops empty keywords and keywords
    // equal to an earlier one when letter case is ignored. Keeps the id.
    void normalize();

    QJsonObject toJson() const;
    static SubfolderDictionaryEntry fromJson(const QJsonObject &object);

    bool operator==(const SubfolderDictionaryEntry &other) const = default;
};
