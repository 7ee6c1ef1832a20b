#pragma once

#include "sortrules/FolderLayer.h"
#include "sortrules/FolderLayoutNode.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// The folder layout of a rule set, kept in the older flat form and the
// current tree form side by side. Carried data: nothing builds paths from it.
struct FolderLayoutRule
{
    QString layoutName;
    QList<FolderLayer> layers;
    QList<FolderLayoutNode> roots;

    bool isEmpty() const { return layoutName.isEmpty() && layers.isEmpty() && roots.isEmpty(); }

    QJsonObject toJson() const;
    static FolderLayoutRule fromJson(const QJsonObject &object);

    bool operator==(const FolderLayoutRule &other) const = default;
};
