#include "distribution/SubfolderDictionaryStore.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "sortrules/RuleFileLoader.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace {

struct FileRead
{
    bool ok = true;
    QList<SubfolderDictionarySet> sets;
    QString error;
};

FileRead readDictionaryFile()
{
    FileRead read;
    const JsonFileIO::LoadResult loaded = RuleFileLoader::load(AppDataPaths::subfolderDictionariesFilePath());
    if (loaded.missing())
        return read;
    if (!loaded.ok()) {
        read.ok = false;
        read.error = RuleFileLoader::failureText(loaded);
        return read;
    }
    const QJsonValue list = loaded.object().value(QStringLiteral("dictionaries"));
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray())
            read.sets.append(SubfolderDictionarySet::fromJson(v.isObject() ? v.toObject() : QJsonObject()));
    }
    return read;
}

} // namespace

SubfolderDictionaryStore &SubfolderDictionaryStore::instance()
{
    static SubfolderDictionaryStore store;
    return store;
}

QList<SubfolderDictionarySet> SubfolderDictionaryStore::sets() const
{
    QReadLocker locker(&m_lock);
    return m_sets;
}

bool SubfolderDictionaryStore::isDirty() const
{
    QReadLocker locker(&m_lock);
    return m_dirty;
}

void SubfolderDictionaryStore::applyLoadLocked(bool ok, const QList<SubfolderDictionarySet> &sets,
                                               const QString &error)
{
    m_sets = ok ? sets : QList<SubfolderDictionarySet>();
    m_dirty = false;
    m_filled = true;
    ++m_generation;
    m_saveBlocked = !ok;
    m_loadError = error;
    if (!ok)
        qWarning().noquote() << "[Sort] subfolder dictionary file not loaded; saving over it is refused:" << error;
}

bool SubfolderDictionaryStore::load()
{
    const FileRead read = readDictionaryFile();
    QWriteLocker locker(&m_lock);
    applyLoadLocked(read.ok, read.sets, read.error);
    return read.ok;
}

bool SubfolderDictionaryStore::loadUnlessDirty()
{
    quint64 generation = 0;
    {
        QReadLocker locker(&m_lock);
        if (m_dirty)
            return true;
        generation = m_generation;
    }
    const FileRead read = readDictionaryFile();
    QWriteLocker locker(&m_lock);
    // Edits that arrived while the file was read win over the file.
    if (m_dirty || m_generation != generation)
        return true;
    applyLoadLocked(read.ok, read.sets, read.error);
    return read.ok;
}

void SubfolderDictionaryStore::ensureLoaded()
{
    {
        QReadLocker locker(&m_lock);
        if (m_filled)
            return;
    }
    const FileRead read = readDictionaryFile();
    QWriteLocker locker(&m_lock);
    if (!m_filled)
        applyLoadLocked(read.ok, read.sets, read.error);
}

bool SubfolderDictionaryStore::save(QString *error)
{
    QList<SubfolderDictionarySet> snapshot;
    {
        QReadLocker locker(&m_lock);
        if (m_saveBlocked) {
            if (error) {
                *error = QCoreApplication::translate(
                    "QObject", "サブフォルダ辞書ファイルを読み込めなかったため、上書きせずに保存を中止しました。");
            }
            return false;
        }
        snapshot = m_sets;
    }
    AppDataPaths::ensureDataDirectoryExists();
    QJsonArray list;
    for (const SubfolderDictionarySet &s : std::as_const(snapshot))
        list.append(s.toJson());
    QJsonObject root;
    root.insert(QStringLiteral("dictionaries"), list);
    root.insert(QStringLiteral("version"), 1);
    QString why;
    if (!JsonFileIO::save(AppDataPaths::subfolderDictionariesFilePath(), root, &why)) {
        if (error)
            *error = why;
        return false;
    }
    QWriteLocker locker(&m_lock);
    // Only clear the flag when nothing replaced the list while we wrote.
    if (m_sets == snapshot)
        m_dirty = false;
    return true;
}

QList<SubfolderDictionarySet> SubfolderDictionaryStore::peekSavedSets()
{
    return readDictionaryFile().sets;
}

void SubfolderDictionaryStore::replaceAll(const QList<SubfolderDictionarySet> &newSets)
{
    {
        QWriteLocker locker(&m_lock);
        m_sets = newSets;
        m_dirty = true;
        m_filled = true;
        ++m_generation;
    }
    emit dictionariesChanged();
}

std::optional<SubfolderDictionarySet> SubfolderDictionaryStore::setById(const QString &setId) const
{
    QReadLocker locker(&m_lock);
    for (const SubfolderDictionarySet &s : m_sets) {
        if (s.id == setId)
            return s;
    }
    return std::nullopt;
}

DictionaryMatchResult SubfolderDictionaryStore::match(const QString &dictionaryId, const QString &text) const
{
    const std::optional<SubfolderDictionarySet> set = setById(dictionaryId);
    return set ? matchSet(*set, text) : DictionaryMatchResult();
}

DictionaryMatchResult SubfolderDictionaryStore::matchInSets(const QList<SubfolderDictionarySet> &sets,
                                                            const QString &dictionaryId, const QString &text)
{
    for (const SubfolderDictionarySet &s : sets) {
        if (s.id == dictionaryId)
            return matchSet(s, text);
    }
    return DictionaryMatchResult();
}

DictionaryMatchResult SubfolderDictionaryStore::matchSet(const SubfolderDictionarySet &set, const QString &text)
{
    DictionaryMatchResult result;
    result.setId = set.id;
    result.setName = set.name;
    const QString haystack = text.toLower();
    const SubfolderDictionaryEntry *bestEntry = nullptr;
    const QString *bestKeyword = nullptr;
    for (const SubfolderDictionaryEntry &entry : set.entries) {
        for (const QString &keyword : entry.keywords) {
            if (keyword.isEmpty())
                continue;
            if (bestKeyword && keyword.size() <= bestKeyword->size())
                continue; // equal length never displaces an earlier hit
            if (haystack.contains(keyword.toLower())) {
                bestEntry = &entry;
                bestKeyword = &keyword;
            }
        }
    }
    if (bestEntry) {
        result.matched = true;
        result.folderName = bestEntry->folderName;
        result.keyword = *bestKeyword;
        result.entryId = bestEntry->id;
    }
    return result;
}

bool SubfolderDictionaryStore::isValidFolderName(const QString &folderName, QString *errorMessage)
{
    const QString name = folderName.trimmed();
    auto fail = [&](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    if (name.isEmpty())
        return fail(QCoreApplication::translate("QObject", "フォルダ名を入力してください。"));
    if (name.endsWith(QLatin1Char('.')))
        return fail(QCoreApplication::translate("QObject", "フォルダ名の末尾にピリオドや空白は使えません。"));
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar ch : forbidden) {
        if (name.contains(ch)) {
            return fail(QCoreApplication::translate("QObject", "フォルダ名に使用できない文字が含まれています: ")
                        + QStringLiteral("\\ / : * ? \" < > |"));
        }
    }
    return true;
}

bool SubfolderDictionaryStore::loadFailed() const
{
    QReadLocker locker(&m_lock);
    return m_saveBlocked;
}

QString SubfolderDictionaryStore::loadErrorMessage() const
{
    QReadLocker locker(&m_lock);
    return m_loadError;
}

void SubfolderDictionaryStore::acknowledgeLoadFailure()
{
    QWriteLocker locker(&m_lock);
    m_saveBlocked = false;
}
