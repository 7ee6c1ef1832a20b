#pragma once

#include "sortrules/SortRuleEnums.h"

#include <QJsonObject>
#include <QString>

// One file-name candidate of the oldest rule format. Only ever read.
struct FileNameCandidateEntry
{
    QString text;
    FileNameCandidateRole role = FileNameCandidateRole::ParentFolder;
    bool enabled = true;

    static FileNameCandidateEntry fromJson(const QJsonObject &object);

    bool operator==(const FileNameCandidateEntry &other) const = default;
};
