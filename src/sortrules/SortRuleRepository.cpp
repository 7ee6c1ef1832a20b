#include "sortrules/SortRuleRepository.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "sortrules/RuleFileLoader.h"
#include "distribution/SubfolderDictionaryStore.h"
#include "sortrules/SortRuleFileCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

SortRuleRepository::SortRuleRepository(QObject *parent)
    : QObject(parent)
{
    load();
    // Fresh dictionaries from the file, but never at the cost of edits the
    // user made and could not save yet.
    SubfolderDictionaryStore::instance().loadUnlessDirty();
}

QString SortRuleRepository::defaultStoragePath()
{
    return AppDataPaths::sortRulesFilePath();
}

QString SortRuleRepository::backupPath()
{
    return defaultStoragePath() + QStringLiteral(".bak");
}

bool SortRuleRepository::load()
{
    const JsonFileIO::LoadResult loaded = RuleFileLoader::load(defaultStoragePath());
    QWriteLocker locker(&m_lock);
    m_ruleSets.clear();
    m_extensionHistory.clear();
    if (loaded.missing()) {
        m_saveBlocked = false;
        m_loadError.clear();
        return true;
    }
    if (!loaded.ok()) {
        m_saveBlocked = true;
        m_loadError = RuleFileLoader::failureText(loaded);
        qWarning().noquote() << "[Sort] rule file not loaded; saving over it is refused:" << m_loadError;
        return false;
    }
    m_saveBlocked = false;
    m_loadError.clear();
    const QJsonObject root = loaded.object();
    for (const QJsonValue &v : root.value(QStringLiteral("ruleSets")).toArray())
        m_ruleSets.append(SortRuleSet::fromJson(v.isObject() ? v.toObject() : QJsonObject()));
    for (const QJsonValue &v : root.value(QStringLiteral("extensionHistory")).toArray())
        m_extensionHistory.append(v.isString() ? v.toString() : QString());
    const QJsonValue folder = root.value(QStringLiteral("lastCandidateSourceFolder"));
    m_lastCandidateSourceFolder = folder.isString() ? folder.toString() : QString();
    return true;
}

bool SortRuleRepository::reload()
{
    const bool ok = load();
    emit changed();
    return ok;
}

bool SortRuleRepository::save(QString *error)
{
    QList<SortRuleSet> sets;
    QStringList history;
    QString folder;
    {
        QReadLocker locker(&m_lock);
        if (m_saveBlocked) {
            const QString why = tr("振り分けルールファイルを読み込めなかったため、上書きせずに保存を中止しました。");
            locker.unlock();
            QWriteLocker writer(&m_lock);
            m_lastSaveError = why;
            if (error)
                *error = why;
            return false;
        }
        sets = m_ruleSets;
        history = m_extensionHistory;
        folder = m_lastCandidateSourceFolder;
    }
    AppDataPaths::ensureDataDirectoryExists();

    const QString path = defaultStoragePath();
    if (QFileInfo::exists(path)) {
        // The previous file goes to ".bak" first; a failed copy does not stop the save.
        QFile current(path);
        QString bakError;
        if (!current.open(QIODevice::ReadOnly) || !JsonFileIO::saveBytes(backupPath(), current.readAll(), &bakError))
            qWarning().noquote() << "[Sort] rule file backup not written:" << bakError;
    }

    QJsonArray setArray;
    for (const SortRuleSet &s : std::as_const(sets))
        setArray.append(s.toJson());
    QJsonArray historyArray;
    for (const QString &h : std::as_const(history))
        historyArray.append(h);
    QJsonObject root;
    root.insert(QStringLiteral("ruleSets"), setArray);
    root.insert(QStringLiteral("extensionHistory"), historyArray);
    if (!folder.isEmpty())
        root.insert(QStringLiteral("lastCandidateSourceFolder"), folder);

    QString why;
    const bool ok = JsonFileIO::save(path, root, &why);
    {
        QWriteLocker locker(&m_lock);
        m_lastSaveError = ok ? QString() : why;
    }
    if (!ok) {
        qWarning().noquote() << "[Sort] rule file not saved:" << why;
        if (error)
            *error = why;
        return false;
    }
    emit changed();
    return true;
}

QList<SortRuleSet> SortRuleRepository::ruleSets() const
{
    QReadLocker locker(&m_lock);
    return m_ruleSets;
}

QStringList SortRuleRepository::extensionHistory() const
{
    QReadLocker locker(&m_lock);
    return m_extensionHistory;
}

QString SortRuleRepository::lastCandidateSourceFolder() const
{
    QReadLocker locker(&m_lock);
    return m_lastCandidateSourceFolder;
}

SortRuleSet SortRuleRepository::ruleSetById(const QString &id) const
{
    QReadLocker locker(&m_lock);
    for (const SortRuleSet &s : m_ruleSets) {
        if (s.id == id)
            return s;
    }
    return SortRuleSet();
}

bool SortRuleRepository::setExistsByName(const QString &name, const QString &excludedId) const
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return false;
    QReadLocker locker(&m_lock);
    for (const SortRuleSet &s : m_ruleSets) {
        if (s.id != excludedId && s.name.trimmed() == wanted)
            return true;
    }
    return false;
}

bool SortRuleRepository::upsert(SortRuleSet &set)
{
    set = set.compactedForSave();
    set.updatedAt = QDateTime::currentDateTime();
    if (set.id.isEmpty()) {
        set.id = SortRuleSet::newId();
        set.createdAt = set.updatedAt;
    }
    {
        QWriteLocker locker(&m_lock);
        bool replaced = false;
        for (SortRuleSet &stored : m_ruleSets) {
            if (stored.id == set.id) {
                stored = set;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            if (set.createdAt.isNull())
                set.createdAt = set.updatedAt;
            m_ruleSets.append(set);
        }
    }
    return save();
}

SortRuleSet SortRuleRepository::duplicateById(const QString &id)
{
    const SortRuleSet original = ruleSetById(id);
    if (original.id.isEmpty())
        return SortRuleSet();
    SortRuleSet copy = original.duplicateWithNewId();
    upsert(copy);
    return copy;
}

bool SortRuleRepository::removeById(const QString &id)
{
    {
        QWriteLocker locker(&m_lock);
        qsizetype index = -1;
        for (qsizetype i = 0; i < m_ruleSets.size(); ++i) {
            if (m_ruleSets.at(i).id == id) {
                index = i;
                break;
            }
        }
        if (index < 0)
            return false;
        m_ruleSets.removeAt(index);
    }
    return save();
}

void SortRuleRepository::setLastCandidateSourceFolder(const QString &folder)
{
    // A backslash is an ordinary character in Linux names: only the native
    // separator is turned into "/".
    const QString cleaned = QDir::fromNativeSeparators(folder.trimmed());
    {
        QWriteLocker locker(&m_lock);
        if (cleaned == m_lastCandidateSourceFolder)
            return;
        m_lastCandidateSourceFolder = cleaned;
    }
    save();
}

bool SortRuleRepository::exportToFile(const QString &path) const
{
    const QString target = SortRuleFileCodec::ensureFileExtension(path, SortRuleFileFormat::Json);
    return SortRuleFileCodec::writeToFile(target, ruleSets(), extensionHistory());
}

bool SortRuleRepository::exportSetToFile(const QString &path, const QString &setId) const
{
    const SortRuleSet set = ruleSetById(setId);
    if (set.id.isEmpty())
        return false;
    return SortRuleFileCodec::writeToFile(path, {set}, {});
}

bool SortRuleRepository::importFromFile(const QString &path, bool merge, QString *error)
{
    if (SortRuleFileCodec::detectFormat(path) != SortRuleFileFormat::Json) {
        if (error)
            *error = QCoreApplication::translate("QObject", "対応していない拡張子です（json / csv / txt）。");
        return false;
    }
    SortRuleFilePayload payload;
    if (!SortRuleFileCodec::readFromFile(path, payload)) {
        if (error)
            *error = payload.errorMessage;
        return false;
    }
    if (!merge && payload.ruleSets.isEmpty()) {
        // Replacing with nothing would delete every rule set: refuse instead.
        if (error)
            *error = QCoreApplication::translate("QObject", "読み込める条件セットがありません。");
        return false;
    }
    return applyPayload(payload.ruleSets, payload.extensionHistory, merge);
}

bool SortRuleRepository::importSetsFromFile(const QString &path, QString *error)
{
    SortRuleFilePayload payload;
    if (!SortRuleFileCodec::readFromFile(path, payload)) {
        if (error)
            *error = payload.errorMessage;
        return false;
    }
    if (payload.ruleSets.isEmpty()) {
        if (error)
            *error = tr("読み込めるセットがありません。");
        return false;
    }
    return applyPayload(payload.ruleSets, payload.extensionHistory, true);
}

bool SortRuleRepository::applyPayload(const QList<SortRuleSet> &sets, const QStringList &extensions, bool merge)
{
    {
        QWriteLocker locker(&m_lock);
        if (!merge)
            m_ruleSets.clear();
        for (const SortRuleSet &incoming : sets) {
            SortRuleSet copy = incoming;
            bool replaced = false;
            if (!copy.id.isEmpty()) {
                for (SortRuleSet &stored : m_ruleSets) {
                    if (stored.id == copy.id) {
                        stored = copy;
                        replaced = true;
                        break;
                    }
                }
            }
            if (replaced)
                continue;
            if (copy.id.isEmpty())
                copy.id = SortRuleSet::newId();
            const QDateTime now = QDateTime::currentDateTime();
            if (copy.createdAt.isNull())
                copy.createdAt = now;
            copy.updatedAt = now;
            m_ruleSets.append(copy);
        }
        for (const QString &raw : extensions) {
            QString ext = raw.trimmed().toLower();
            if (ext.isEmpty())
                continue;
            if (!ext.startsWith(QLatin1Char('.')))
                ext.prepend(QLatin1Char('.'));
            m_extensionHistory.removeAll(ext);
            m_extensionHistory.prepend(ext);
        }
        while (m_extensionHistory.size() > MaxExtensionHistory)
            m_extensionHistory.removeLast();
    }
    return save();
}

bool SortRuleRepository::loadFailed() const
{
    QReadLocker locker(&m_lock);
    return m_saveBlocked;
}

QString SortRuleRepository::loadErrorMessage() const
{
    QReadLocker locker(&m_lock);
    return m_loadError;
}

void SortRuleRepository::acknowledgeLoadFailure()
{
    QWriteLocker locker(&m_lock);
    m_saveBlocked = false;
}

QString SortRuleRepository::lastSaveError() const
{
    QReadLocker locker(&m_lock);
    return m_lastSaveError;
}
