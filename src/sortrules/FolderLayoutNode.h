#pragma once

#include "sortrules/FolderLayer.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// One level of the layout tree; owns its subtree by value.
struct FolderLayoutNode
{
    FolderLayerSourceType sourceType = FolderLayerSourceType::FileNameCandidate1;
    QString staticText;
    bool enabled = true;
    int fileNameCandidateIndex = -1;
    QList<FolderLayoutNode> children;

    QJsonObject toJson() const;
    static FolderLayoutNode fromJson(const QJsonObject &object);

    bool operator==(const FolderLayoutNode &other) const;
};
