#pragma once

#include "sortrules/DateSortCondition.h"
#include "sortrules/ExtensionPerEntry.h"
#include "sortrules/FileNameCondition.h"
#include "sortrules/SortRuleEnums.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One pattern of a rule set: a target folder (named `parentFolderName`) and up
// to three parts, each with its own switch, that say which files go there.
struct SortRuleSetCondition
{
    QString id;
    QString parentFolderName;
    bool fileNameTabEnabled = true;
    FileNameCondition fileNameCondition;
    bool extensionTabEnabled = false;
    ExtensionSortMode extensionMode = ExtensionSortMode::PerExtension;
    QList<ExtensionPerEntry> extensionPerEntries;
    QString extensionGroupName;
    QStringList extensionGroupExtensions;
    bool dateTabEnabled = false;
    DateSortCondition dateCondition;
    bool useParentUnmatchedFolder = false;
    UnmatchedFileAction parentUnmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
    QString parentUnmatchedSubfolder;

    bool isConfigured() const;
    bool hasFileNameConditions() const;
    bool hasExtensionConditions() const;
    bool hasDateConditions() const;

    // The name follows the file-name part ...
    void syncConditionToParentFolderName();
    // ... and the file-name part follows a non-empty name.
    void syncParentFolderNameToCondition();

    SortRuleSetCondition compactedForSave() const;
    QJsonObject toJson() const;
    static SortRuleSetCondition fromJson(const QJsonObject &object);

    // Joins `other` into this pattern (the editor's "merge patterns of one name").
    void mergeWith(const SortRuleSetCondition &other);

    bool operator==(const SortRuleSetCondition &other) const = default;
};
