#pragma once

#include <QJsonObject>
#include <QString>

// One row of the per-extension form: files with `extension` go to `folderName`.
// Both are kept as typed; they are normalised only where they are compared.
struct ExtensionPerEntry
{
    QString extension;
    QString folderName;

    QJsonObject toJson() const;
    static ExtensionPerEntry fromJson(const QJsonObject &object);

    bool operator==(const ExtensionPerEntry &other) const = default;
};
