#pragma once

#include "distribution/SubfolderMode.h"
#include "sortrules/FileNameCandidateEntry.h"
#include "sortrules/SortRuleEnums.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The file-name part of a pattern: a keyword search (optionally with fixed or
// dictionary subfolders) or a fixed folder that receives names containing
// one or all of `matchTexts`.
struct FileNameCondition
{
    bool enabled = true;
    FileNameSortMode fileNameSortMode = FileNameSortMode::NormalCandidates;
    QString firstCandidate;
    QString secondCandidate;
    bool subFolderEnabled = false;
    QStringList subFolders;
    QStringList extraCandidates;
    bool searchSameAsPattern = true;
    SubfolderMode subfolderMode = SubfolderMode::None;
    QString dictionaryId;
    QStringList matchTexts;
    FileNameMatchMode matchMode = FileNameMatchMode::Or;
    QString fixedFolderName;

    bool isGroupConfigured() const;
    bool isConfigured() const;
    // The fixed subfolder texts in use (empty unless the mode is fixed).
    QStringList effectiveSubFolders() const;
    void syncSubfolderModeFlags();

    QJsonObject toJson() const;
    static FileNameCondition fromJson(const QJsonObject &object);
    static FileNameCondition fromLegacyEntries(const QList<FileNameCandidateEntry> &entries);

    bool operator==(const FileNameCondition &other) const = default;
};
