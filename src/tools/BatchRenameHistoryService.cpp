#include "tools/BatchRenameHistoryService.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "transfer/engine/TransferCommon.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <unistd.h>

namespace {

const QString kSearchKey = QStringLiteral("search");
const QString kInsertKey = QStringLiteral("insert");
const QString kShowExtensionKey = QStringLiteral("showExtensionInEditPanel");
const QString kShowSidebarKey = QStringLiteral("showSidebar");

QStringList readStrings(const QJsonValue &value)
{
    QStringList out;
    const QJsonArray array = value.toArray(); // another type reads as empty
    for (const QJsonValue &item : array) {
        const QString text = item.toString();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

bool readBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() ? value.toBool() : true;
}

// A path for the log: readable text, with U+FFFD where the name is not
// valid UTF-8 (JSON strings cannot hold raw bytes); the exact bytes then
// follow in base64 so the old name can still be found.
void putPath(QJsonObject *object, const QString &key, const QString &path)
{
    object->insert(key, NativePath::displayText(path));
    if (NativePath::hasEscapedBytes(path))
        object->insert(key + QStringLiteral("Base64"),
                       QString::fromLatin1(NativePath::encode(path).toBase64()));
}

} // namespace

BatchRenameHistoryService::BatchRenameHistoryService(QObject *parent)
    : QObject(parent)
{
    load();
}

QString BatchRenameHistoryService::settingsDirPath()
{
    AppDataPaths::ensureDataDirectoryExists();
    return AppDataPaths::dataDirectory();
}

void BatchRenameHistoryService::load()
{
    // A file that does not parse, or whose top level is not an object, is
    // copied aside by JsonFileIO before the next save replaces it.
    const JsonFileIO::LoadResult result = JsonFileIO::load(AppDataPaths::batchRenameHistoryFilePath());
    if (!result.ok())
        return;
    const QJsonObject object = result.object();
    m_searchTerms = readStrings(object.value(kSearchKey));
    m_insertTexts = readStrings(object.value(kInsertKey));
    m_showExtensionInEditPanel = readBool(object, kShowExtensionKey);
    m_showSidebar = readBool(object, kShowSidebarKey);
}

bool BatchRenameHistoryService::save()
{
    const QJsonObject object{{kSearchKey, QJsonArray::fromStringList(m_searchTerms)},
                             {kInsertKey, QJsonArray::fromStringList(m_insertTexts)},
                             {kShowExtensionKey, m_showExtensionInEditPanel},
                             {kShowSidebarKey, m_showSidebar}};
    return JsonFileIO::save(AppDataPaths::batchRenameHistoryFilePath(), object);
}

void BatchRenameHistoryService::pushRecent(QStringList *list, const QString &text)
{
    if (text.isEmpty())
        return;
    list->removeAll(text);
    list->prepend(text);
    while (list->size() > kRecentLimit)
        list->removeLast();
}

void BatchRenameHistoryService::addSearchTerm(const QString &text)
{
    pushRecent(&m_searchTerms, text);
    save();
}

void BatchRenameHistoryService::addInsertText(const QString &text)
{
    pushRecent(&m_insertTexts, text);
    save();
}

void BatchRenameHistoryService::setShowExtensionInEditPanel(bool show)
{
    if (show == m_showExtensionInEditPanel)
        return;
    m_showExtensionInEditPanel = show;
    save();
}

void BatchRenameHistoryService::setShowSidebar(bool show)
{
    if (show == m_showSidebar)
        return;
    m_showSidebar = show;
    save();
}

QString BatchRenameHistoryService::saveRenameLog(const QList<QPair<QString, QString>> &renamedPaths)
{
    if (renamedPaths.isEmpty())
        return QString();
    const QString directory = AppDataPaths::batchRenameLogsDirectory();
    TransferCommon::makePath(directory);

    const QString stem = QStringLiteral("rename_")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QJsonArray entries;
    for (const auto &pair : renamedPaths) {
        QJsonObject entry;
        putPath(&entry, QStringLiteral("before"), pair.first);
        putPath(&entry, QStringLiteral("after"), pair.second);
        entries.append(entry);
    }
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    const QJsonObject log{{QStringLiteral("timestamp"), now.toString(Qt::ISODate)},
                          {QStringLiteral("count"), entries.size()},
                          {QStringLiteral("entries"), entries}};

    // Written whole under a hidden name, then given its final name without
    // replacing anything: a second run within the same millisecond (or
    // another window) takes the next free suffix instead of overwriting.
    const QString temporary = directory + QStringLiteral("/.") + stem + QLatin1Char('-')
                              + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp");
    if (!JsonFileIO::save(temporary, log))
        return QString();
    for (int suffix = 1; suffix <= 1000; ++suffix) {
        const QString name = suffix == 1 ? stem + QStringLiteral(".json")
                                         : stem + QLatin1Char('_') + QString::number(suffix) + QStringLiteral(".json");
        const QString path = directory + QLatin1Char('/') + name;
        const int error = TransferCommon::renameNoReplace(temporary, path);
        if (error == 0)
            return path;
        if (error != EEXIST)
            break;
    }
    ::unlink(NativePath::encode(temporary).constData());
    return QString();
}
