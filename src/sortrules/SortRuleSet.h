#pragma once

#include "sortrules/DateSortCondition.h"
#include "sortrules/ExtensionPerEntry.h"
#include "sortrules/FileNameCandidateEntry.h"
#include "sortrules/FileNameCondition.h"
#include "sortrules/FolderLayoutRule.h"
#include "sortrules/SortRuleEnums.h"
#include "sortrules/SortRuleSetCondition.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One named rule set: the ordered patterns that decide where a file goes, the
// set-wide handling of unmatched files, an optional folder layout and notes.
//
// The set-level file-name, extension and date parts are the form rule sets had
// before patterns existed; reading turns configured ones into patterns and
// compaction drops them once the set has a pattern.
struct SortRuleSet
{
    QString id;
    QString name;
    QString notes;
    QList<SortRuleSetCondition> conditions;

    bool fileNameTabEnabled = false;
    FileNameCondition fileNameCondition;
    QList<FileNameCandidateEntry> fileNameEntries; // never written

    bool extensionTabEnabled = false;
    ExtensionSortMode extensionMode = ExtensionSortMode::PerExtension;
    QList<ExtensionPerEntry> extensionPerEntries;
    QString extensionGroupName;
    QStringList extensionGroupExtensions;

    bool dateTabEnabled = false;
    DateSortCondition dateCondition;

    bool folderLayoutTabEnabled = false;
    FolderLayoutRule folderLayout;

    bool useGlobalUnmatchedFolder = true;
    UnmatchedFileAction unmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
    QString defaultUnmatchedSubfolder;

    QDateTime createdAt;
    QDateTime updatedAt;

    static SortRuleSet fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    SortRuleSet compactedForSave() const;
    SortRuleSet duplicateWithNewId() const;

    void migrateLegacySingleCondition();
    void migrateSetLevelFieldsIntoConditions();

    bool hasFileNameConditions() const;
    bool hasExtensionConditions() const;
    bool hasDateConditions() const;

    // The first pattern with exactly this id, or nullptr. Points into this set.
    SortRuleSetCondition *conditionById(const QString &conditionId);
    const SortRuleSetCondition *conditionById(const QString &conditionId) const;

    // Set-level parts configured (the same tests as for a pattern).
    bool setLevelFileNameConfigured() const;
    bool setLevelExtensionConfigured() const;
    bool setLevelDateConfigured() const;
    // The trimmed fixed folder name or keyword of the set-level file-name part.
    QString primaryFileNameCandidate() const;
    // Rebuilds `fileNameEntries` from `fileNameCondition`.
    void syncLegacyFileNameEntries();

    // A new random id in the form the system writes (no braces).
    static QString newId();

    bool operator==(const SortRuleSet &other) const = default;
};

Q_DECLARE_METATYPE(SortRuleSet)
