#pragma once

#include <QJsonObject>
#include <QString>

// What one level of a folder layout is named after.
enum class FolderLayerSourceType : int {
    FileNameCandidate1 = 0,
    FileNameCandidate2 = 1,
    FileNameCandidateExtra = 2,
    FileNameGroupResult = 3,
    ExtensionName = 4,
    ExtensionGroupName = 5,
    DateParentFolder = 6,
    StaticText = 7,
};

// One level of the older flat layout form.
struct FolderLayer
{
    FolderLayerSourceType sourceType = FolderLayerSourceType::FileNameCandidate1;
    QString staticText;
    bool enabled = true;

    QJsonObject toJson() const;
    static FolderLayer fromJson(const QJsonObject &object);

    bool operator==(const FolderLayer &other) const = default;
};
