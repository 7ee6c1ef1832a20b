#include "sortrules/SortRuleSet.h"

#include "sortrules/SortRuleJson.h"
#include "sortrules/SortRuleParts.h"

#include <QCoreApplication>
#include <QUuid>

namespace {

QString timeToText(const QDateTime &t)
{
    return t.isValid() ? t.toString(Qt::ISODateWithMs) : QString();
}

QDateTime timeFromText(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    return t.isValid() ? t : QDateTime();
}

} // namespace

QString SortRuleSet::newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

bool SortRuleSet::setLevelFileNameConfigured() const
{
    return fileNameTabEnabled && fileNameCondition.isConfigured();
}

bool SortRuleSet::setLevelExtensionConfigured() const
{
    return SortRuleParts::extensionConfigured(*this);
}

bool SortRuleSet::setLevelDateConfigured() const
{
    return SortRuleParts::dateConfigured(*this);
}

QString SortRuleSet::primaryFileNameCandidate() const
{
    return fileNameCondition.fileNameSortMode == FileNameSortMode::FixedFolderGroup
               ? fileNameCondition.fixedFolderName.trimmed()
               : fileNameCondition.firstCandidate.trimmed();
}

void SortRuleSet::syncLegacyFileNameEntries()
{
    fileNameEntries.clear();
    const FileNameCondition &c = fileNameCondition;
    if (c.fileNameSortMode == FileNameSortMode::FixedFolderGroup) {
        const QString t = c.fixedFolderName.trimmed();
        if (!t.isEmpty())
            fileNameEntries.append({t, FileNameCandidateRole::ParentFolder, true});
        return;
    }
    const QString first = c.firstCandidate.trimmed();
    if (!first.isEmpty())
        fileNameEntries.append({first, FileNameCandidateRole::ParentFolder, true});
    if (c.subFolderEnabled) {
        const bool haveParent = !fileNameEntries.isEmpty();
        const QStringList subs = c.effectiveSubFolders();
        for (qsizetype i = 0; i < subs.size(); ++i) {
            const FileNameCandidateRole role = (i == 0 && !haveParent) ? FileNameCandidateRole::ParentFolder
                                                                       : FileNameCandidateRole::SubFolder;
            fileNameEntries.append({subs.at(i), role, true});
        }
    }
}

SortRuleSet SortRuleSet::fromJson(const QJsonObject &object)
{
    SortRuleSet s;
    s.id = SortRuleJson::text(object, QStringLiteral("id"));
    s.name = SortRuleJson::text(object, QStringLiteral("name"));
    s.notes = SortRuleJson::text(object, QStringLiteral("notes"));
    for (const QJsonValue &v : SortRuleJson::array(object, QStringLiteral("conditions")))
        s.conditions.append(SortRuleSetCondition::fromJson(SortRuleJson::object(v)));

    s.fileNameTabEnabled = SortRuleJson::flag(object, QStringLiteral("fileNameTabEnabled"), false);
    const QJsonArray entries = SortRuleJson::array(object, QStringLiteral("fileNameEntries"));
    if (!entries.isEmpty()) {
        for (const QJsonValue &v : entries)
            s.fileNameEntries.append(FileNameCandidateEntry::fromJson(SortRuleJson::object(v)));
    } else {
        const QStringList candidates = SortRuleJson::texts(object, QStringLiteral("fileNameCandidates"));
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            s.fileNameEntries.append({candidates.at(i),
                                      i == 0 ? FileNameCandidateRole::ParentFolder : FileNameCandidateRole::SubFolder,
                                      true});
        }
        if (!s.fileNameEntries.isEmpty())
            s.fileNameTabEnabled = true;
    }
    if (object.contains(QStringLiteral("fileNameCondition")))
        s.fileNameCondition = FileNameCondition::fromJson(SortRuleJson::object(object, QStringLiteral("fileNameCondition")));
    else if (!s.fileNameEntries.isEmpty())
        s.fileNameCondition = FileNameCondition::fromLegacyEntries(s.fileNameEntries);
    s.syncLegacyFileNameEntries();

    SortRuleParts::readExtensionPart(s, object);

    s.dateTabEnabled = SortRuleJson::flag(object, QStringLiteral("dateTabEnabled"), false);
    const QJsonObject dateObject = SortRuleJson::object(object, QStringLiteral("dateCondition"));
    s.dateCondition = DateSortCondition::fromJson(dateObject);
    if (SortRuleJson::flag(dateObject, QStringLiteral("enabled"), false) && !object.contains(QStringLiteral("dateTabEnabled")))
        s.dateTabEnabled = true;

    s.folderLayoutTabEnabled = SortRuleJson::flag(object, QStringLiteral("folderLayoutTabEnabled"), false);
    s.folderLayout = FolderLayoutRule::fromJson(SortRuleJson::object(object, QStringLiteral("folderLayout")));
    if (!s.folderLayout.roots.isEmpty() && !object.contains(QStringLiteral("folderLayoutTabEnabled")))
        s.folderLayoutTabEnabled = true;

    s.unmatchedAction = SortRuleJson::text(object, QStringLiteral("unmatchedAction")) == QLatin1String("Exclude")
                            ? UnmatchedFileAction::Exclude
                            : UnmatchedFileAction::SendToDefaultFolder;
    s.defaultUnmatchedSubfolder = SortRuleJson::text(object, QStringLiteral("defaultUnmatchedSubfolder"));
    if (object.contains(QStringLiteral("useGlobalUnmatchedFolder")))
        s.useGlobalUnmatchedFolder = SortRuleJson::flag(object, QStringLiteral("useGlobalUnmatchedFolder"), true);
    else if (s.unmatchedAction == UnmatchedFileAction::Exclude)
        s.useGlobalUnmatchedFolder = !s.defaultUnmatchedSubfolder.trimmed().isEmpty();
    else
        s.useGlobalUnmatchedFolder = true;

    s.createdAt = timeFromText(SortRuleJson::text(object, QStringLiteral("createdAt")));
    s.updatedAt = timeFromText(SortRuleJson::text(object, QStringLiteral("updatedAt")));

    s.migrateLegacySingleCondition();
    if (!s.conditions.isEmpty())
        s.migrateSetLevelFieldsIntoConditions();
    return s;
}

void SortRuleSet::migrateLegacySingleCondition()
{
    if (!conditions.isEmpty())
        return;
    if (!setLevelFileNameConfigured() && !setLevelExtensionConfigured() && !setLevelDateConfigured())
        return;
    SortRuleSetCondition c;
    c.id = newId();
    c.fileNameTabEnabled = fileNameTabEnabled;
    c.fileNameCondition = fileNameCondition;
    c.fileNameCondition.enabled = true;
    SortRuleParts::copyExtensionPart(c, *this);
    SortRuleParts::copyDatePart(c, *this);
    c.syncConditionToParentFolderName();
    if (c.parentFolderName.isEmpty())
        c.parentFolderName = primaryFileNameCandidate();
    c.syncParentFolderNameToCondition();
    conditions.append(c);
}

void SortRuleSet::migrateSetLevelFieldsIntoConditions()
{
    if (conditions.isEmpty())
        return;
    const bool extensionConfigured = setLevelExtensionConfigured();
    const bool dateConfigured = setLevelDateConfigured();
    for (SortRuleSetCondition &c : conditions) {
        if (extensionConfigured && !c.hasExtensionConditions())
            SortRuleParts::copyExtensionPart(c, *this);
        if (dateConfigured && !c.hasDateConditions())
            SortRuleParts::copyDatePart(c, *this);
    }
}

SortRuleSet SortRuleSet::compactedForSave() const
{
    SortRuleSet s = *this;
    for (SortRuleSetCondition &c : s.conditions)
        c = c.compactedForSave();
    if (!s.conditions.isEmpty()) {
        s.fileNameTabEnabled = false;
        s.extensionTabEnabled = false;
        s.dateTabEnabled = false;
        s.fileNameCondition = FileNameCondition();
        s.dateCondition = DateSortCondition();
        s.fileNameEntries.clear();
        s.extensionPerEntries.clear();
        s.extensionGroupExtensions.clear();
        s.extensionGroupName.clear();
    } else {
        SortRuleSetCondition holder;
        holder.fileNameTabEnabled = s.fileNameTabEnabled;
        holder.fileNameCondition = s.fileNameCondition;
        SortRuleParts::copyExtensionPart(holder, s);
        SortRuleParts::copyDatePart(holder, s);
        holder.syncConditionToParentFolderName();
        const SortRuleSetCondition compacted = holder.compactedForSave();
        s.fileNameTabEnabled = compacted.fileNameTabEnabled;
        s.fileNameCondition = compacted.fileNameCondition;
        SortRuleParts::copyExtensionPart(s, compacted);
        SortRuleParts::copyDatePart(s, compacted);
    }
    if (!s.folderLayoutTabEnabled)
        s.folderLayout = FolderLayoutRule();
    if (!s.useGlobalUnmatchedFolder) {
        s.unmatchedAction = UnmatchedFileAction::SendToDefaultFolder;
        s.defaultUnmatchedSubfolder.clear();
    }
    return s;
}

QJsonObject SortRuleSet::toJson() const
{
    const SortRuleSet s = compactedForSave();
    QJsonObject o;
    o.insert(QStringLiteral("id"), s.id);
    o.insert(QStringLiteral("name"), s.name);
    o.insert(QStringLiteral("notes"), s.notes);
    QJsonArray patterns;
    for (const SortRuleSetCondition &c : s.conditions)
        patterns.append(c.toJson());
    o.insert(QStringLiteral("conditions"), patterns);
    if (s.conditions.isEmpty()) {
        if (s.fileNameTabEnabled) {
            o.insert(QStringLiteral("fileNameTabEnabled"), true);
            o.insert(QStringLiteral("fileNameCondition"), s.fileNameCondition.toJson());
        }
        SortRuleParts::writeExtensionAndDateParts(o, s);
    }
    if (s.folderLayoutTabEnabled) {
        o.insert(QStringLiteral("folderLayoutTabEnabled"), true);
        o.insert(QStringLiteral("folderLayout"), s.folderLayout.toJson());
    }
    o.insert(QStringLiteral("useGlobalUnmatchedFolder"), s.useGlobalUnmatchedFolder);
    if (s.useGlobalUnmatchedFolder) {
        o.insert(QStringLiteral("unmatchedAction"), s.unmatchedAction == UnmatchedFileAction::Exclude
                                                        ? QStringLiteral("Exclude")
                                                        : QStringLiteral("SendToDefaultFolder"));
        if (!s.defaultUnmatchedSubfolder.isEmpty())
            o.insert(QStringLiteral("defaultUnmatchedSubfolder"), s.defaultUnmatchedSubfolder);
    }
    o.insert(QStringLiteral("createdAt"), timeToText(s.createdAt));
    o.insert(QStringLiteral("updatedAt"), timeToText(s.updatedAt));
    return o;
}

SortRuleSet SortRuleSet::duplicateWithNewId() const
{
    SortRuleSet s = *this;
    s.id = newId();
    s.name = QCoreApplication::translate("QObject", "%1 (複製)").arg(name);
    const QDateTime now = QDateTime::currentDateTime();
    s.createdAt = now;
    s.updatedAt = now;
    for (SortRuleSetCondition &c : s.conditions)
        c.id = newId();
    return s;
}

bool SortRuleSet::hasFileNameConditions() const
{
    if (!conditions.isEmpty())
        return true;
    return setLevelFileNameConfigured();
}

bool SortRuleSet::hasExtensionConditions() const
{
    for (const SortRuleSetCondition &c : conditions) {
        if (c.hasExtensionConditions())
            return true;
    }
    return setLevelExtensionConfigured();
}

bool SortRuleSet::hasDateConditions() const
{
    for (const SortRuleSetCondition &c : conditions) {
        if (c.hasDateConditions())
            return true;
    }
    return setLevelDateConfigured();
}

SortRuleSetCondition *SortRuleSet::conditionById(const QString &conditionId)
{
    for (SortRuleSetCondition &c : conditions) {
        if (c.id == conditionId)
            return &c;
    }
    return nullptr;
}

const SortRuleSetCondition *SortRuleSet::conditionById(const QString &conditionId) const
{
    for (const SortRuleSetCondition &c : conditions) {
        if (c.id == conditionId)
            return &c;
    }
    return nullptr;
}
