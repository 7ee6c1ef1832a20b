#include "sortrules/SortRuleSetCondition.h"

#include "sortrules/SortRuleJson.h"
#include "sortrules/SortRuleParts.h"

bool SortRuleSetCondition::hasFileNameConditions() const
{
    return fileNameTabEnabled && fileNameCondition.isConfigured();
}

bool SortRuleSetCondition::hasExtensionConditions() const
{
    return SortRuleParts::extensionConfigured(*this);
}

bool SortRuleSetCondition::hasDateConditions() const
{
    return SortRuleParts::dateConfigured(*this);
}

bool SortRuleSetCondition::isConfigured() const
{
    return hasFileNameConditions() || hasExtensionConditions() || hasDateConditions();
}

void SortRuleSetCondition::syncConditionToParentFolderName()
{
    parentFolderName = fileNameCondition.fileNameSortMode == FileNameSortMode::FixedFolderGroup
                           ? fileNameCondition.fixedFolderName.trimmed()
                           : fileNameCondition.firstCandidate.trimmed();
}

void SortRuleSetCondition::syncParentFolderNameToCondition()
{
    const QString t = parentFolderName.trimmed();
    if (!t.isEmpty()) {
        if (fileNameCondition.fileNameSortMode == FileNameSortMode::FixedFolderGroup)
            fileNameCondition.fixedFolderName = t;
        else
            fileNameCondition.firstCandidate = t;
    }
    fileNameCondition.enabled = true;
}

SortRuleSetCondition SortRuleSetCondition::compactedForSave() const
{
    SortRuleSetCondition c = *this;
    if (c.fileNameTabEnabled) {
        c.fileNameCondition.enabled = true;
        c.syncParentFolderNameToCondition();
    } else {
        c.fileNameCondition = FileNameCondition();
        c.fileNameCondition.enabled = false;
    }
    if (!c.extensionTabEnabled) {
        c.extensionPerEntries.clear();
        c.extensionGroupExtensions.clear();
        c.extensionGroupName.clear();
        c.extensionMode = ExtensionSortMode::PerExtension;
    }
    if (!c.dateTabEnabled)
        c.dateCondition = DateSortCondition();
    if (!c.useParentUnmatchedFolder) {
        c.parentUnmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
        c.parentUnmatchedSubfolder.clear();
    }
    return c;
}

QJsonObject SortRuleSetCondition::toJson() const
{
    const SortRuleSetCondition c = compactedForSave();
    QJsonObject o;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("parentFolderName"), c.parentFolderName);
    if (c.fileNameTabEnabled) {
        o.insert(QStringLiteral("fileNameTabEnabled"), true);
        o.insert(QStringLiteral("fileNameCondition"), c.fileNameCondition.toJson());
    } else {
        // An absent switch reads as on, so "off" must be said out loud; the
        // name then stays what was stored instead of an empty keyword.
        o.insert(QStringLiteral("fileNameTabEnabled"), false);
    }
    SortRuleParts::writeExtensionAndDateParts(o, c);
    if (c.useParentUnmatchedFolder) {
        o.insert(QStringLiteral("useParentUnmatchedFolder"), true);
        o.insert(QStringLiteral("parentUnmatchedAction"), c.parentUnmatchedAction == UnmatchedFileAction::Exclude
                                                              ? QStringLiteral("Exclude")
                                                              : QStringLiteral("SendToDefaultFolder"));
        if (!c.parentUnmatchedSubfolder.isEmpty())
            o.insert(QStringLiteral("parentUnmatchedSubfolder"), c.parentUnmatchedSubfolder);
    }
    return o;
}

SortRuleSetCondition SortRuleSetCondition::fromJson(const QJsonObject &object)
{
    SortRuleSetCondition c;
    c.id = SortRuleJson::text(object, QStringLiteral("id"));
    c.parentFolderName = SortRuleJson::text(object, QStringLiteral("parentFolderName"));
    if (object.contains(QStringLiteral("fileNameTabEnabled")))
        c.fileNameTabEnabled = SortRuleJson::flag(object, QStringLiteral("fileNameTabEnabled"), true);
    if (object.contains(QStringLiteral("fileNameCondition")))
        c.fileNameCondition = FileNameCondition::fromJson(SortRuleJson::object(object, QStringLiteral("fileNameCondition")));

    SortRuleParts::readExtensionPart(c, object);

    c.dateTabEnabled = SortRuleJson::flag(object, QStringLiteral("dateTabEnabled"), false);
    c.dateCondition = DateSortCondition::fromJson(SortRuleJson::object(object, QStringLiteral("dateCondition")));
    if (!object.contains(QStringLiteral("dateTabEnabled")) && c.dateCondition.date.isValid())
        c.dateTabEnabled = true;

    c.useParentUnmatchedFolder = SortRuleJson::flag(object, QStringLiteral("useParentUnmatchedFolder"), false);
    c.parentUnmatchedAction = SortRuleJson::text(object, QStringLiteral("parentUnmatchedAction")) == QLatin1String("Exclude")
                                  ? UnmatchedFileAction::Exclude
                                  : UnmatchedFileAction::SendToDefaultFolder;
    c.parentUnmatchedSubfolder = SortRuleJson::text(object, QStringLiteral("parentUnmatchedSubfolder"));

    if (c.fileNameTabEnabled) {
        c.syncConditionToParentFolderName();
        c.syncParentFolderNameToCondition();
    }
    return c;
}

namespace {

template<typename T>
void appendMissing(QList<T> &into, const QList<T> &from)
{
    for (const T &item : from) {
        if (!into.contains(item))
            into.append(item);
    }
}

} // namespace

void SortRuleSetCondition::mergeWith(const SortRuleSetCondition &other)
{
    fileNameTabEnabled = fileNameTabEnabled || other.fileNameTabEnabled;
    extensionTabEnabled = extensionTabEnabled || other.extensionTabEnabled;
    dateTabEnabled = dateTabEnabled || other.dateTabEnabled;

    const FileNameCondition &theirs = other.fileNameCondition;
    FileNameCondition &mine = fileNameCondition;
    if (theirs.enabled) {
        mine.enabled = true;
        if (mine.fileNameSortMode == theirs.fileNameSortMode) {
            if (mine.fileNameSortMode == FileNameSortMode::FixedFolderGroup) {
                appendMissing(mine.matchTexts, theirs.matchTexts);
                if (mine.fixedFolderName.isEmpty())
                    mine.fixedFolderName = theirs.fixedFolderName;
            } else {
                QStringList keywords = mine.firstCandidate.split(QLatin1Char(','), Qt::SkipEmptyParts);
                for (const QString &piece : theirs.firstCandidate.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    const QString t = piece.trimmed();
                    if (!t.isEmpty() && !keywords.contains(t))
                        keywords.append(t);
                }
                mine.firstCandidate = keywords.join(QLatin1Char(','));

                if (theirs.subfolderMode == SubfolderMode::Dictionary) {
                    // A target that already has subfolders keeps them.
                    if (mine.subfolderMode == SubfolderMode::None) {
                        mine.subfolderMode = SubfolderMode::Dictionary;
                        mine.dictionaryId = theirs.dictionaryId;
                        mine.subFolderEnabled = true;
                    }
                } else if (theirs.subFolderEnabled || theirs.subfolderMode == SubfolderMode::Fixed) {
                    if (mine.subfolderMode == SubfolderMode::None)
                        mine.subfolderMode = SubfolderMode::Fixed;
                    appendMissing(mine.subFolders, theirs.subFolders);
                    mine.subFolderEnabled = true;
                }
            }
        }
    }

    if (extensionMode == other.extensionMode) {
        for (const ExtensionPerEntry &row : other.extensionPerEntries) {
            const QString key = row.extension.trimmed().toLower();
            bool present = false;
            for (const ExtensionPerEntry &own : std::as_const(extensionPerEntries)) {
                if (own.extension.trimmed().toLower() == key) {
                    present = true;
                    break;
                }
            }
            if (!present)
                extensionPerEntries.append(row);
        }
        appendMissing(extensionGroupExtensions, other.extensionGroupExtensions);
        if (extensionGroupName.isEmpty())
            extensionGroupName = other.extensionGroupName;
    }

    if (other.dateCondition.date.isValid())
        dateCondition = other.dateCondition;
}
