#include "app/AppDataPaths.h"

#include "platform/PerUserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
const char kDataDirectoryKey[] = "paths/dataDirectory";

// Trimmed, "/"-separated and cleaned (no trailing or doubled separators), so
// every location joined onto it is well formed.
QString cleanSetting(const QString &raw)
{
    const QString trimmed = QDir::fromNativeSeparators(raw.trimmed());
    return trimmed.isEmpty() ? QString() : QDir::cleanPath(trimmed);
}

QString joined(const QString &base, const QString &name)
{
    return QDir(base).filePath(name);
}

QString createdDirectory(const QString &path)
{
    QDir().mkpath(path);
    return path;
}
} // namespace

QString AppDataPaths::isolatedDataRoot()
{
    const QByteArray raw = qgetenv("PELMORA_DATA_DIR");
    if (raw.isEmpty())
        return QString();
    return cleanSetting(QString::fromLocal8Bit(raw));
}

QString AppDataPaths::documentsBasePath()
{
    const QString isolated = isolatedDataRoot();
    if (!isolated.isEmpty())
        return isolated;
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty())
        return QDir::fromNativeSeparators(docs);
    return QDir::fromNativeSeparators(QDir::homePath());
}

QString AppDataPaths::defaultDataDirectory()
{
    return joined(documentsBasePath(), QStringLiteral("Pelmora"));
}

QString AppDataPaths::dataDirectory()
{
    if (!isolatedDataRoot().isEmpty())
        return defaultDataDirectory();
    const QString stored =
        cleanSetting(PerUserSettings::value(QLatin1String(kDataDirectoryKey)).toString());
    if (!stored.isEmpty())
        return stored;
    return defaultDataDirectory();
}

QString AppDataPaths::appSettingsFilePath()
{
    return joined(documentsBasePath(), QStringLiteral("Pelmora_設定.json"));
}

QString AppDataPaths::sortRulesFilePath()
{
    return joined(documentsBasePath(), QStringLiteral("Pelmora_振り分けルール.json"));
}

QString AppDataPaths::subfolderDictionariesFilePath()
{
    return joined(documentsBasePath(), QStringLiteral("Pelmora_サブフォルダ辞書.json"));
}

QString AppDataPaths::batchRenameHistoryFilePath()
{
    return joined(documentsBasePath(), QStringLiteral("Pelmora_リネーム履歴.json"));
}

QString AppDataPaths::batchRenameLogsDirectory()
{
    return createdDirectory(joined(documentsBasePath(), QStringLiteral("Pelmora_リネームログ")));
}

QString AppDataPaths::localLogsDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return createdDirectory(joined(QDir::fromNativeSeparators(base), QStringLiteral("Pelmora/logs")));
}

QString AppDataPaths::updateLogFilePath()
{
    return joined(localLogsDirectory(), QStringLiteral("update.log"));
}

QString AppDataPaths::updaterLogFilePath()
{
    return joined(localLogsDirectory(), QStringLiteral("updater.log"));
}

QString AppDataPaths::recoveryDirectory()
{
    return joined(dataDirectory(), QStringLiteral("recovery"));
}

QString AppDataPaths::activeTransferRecoveryFilePath()
{
    return joined(recoveryDirectory(), QStringLiteral("active_transfer.json"));
}

QString AppDataPaths::watchProfilesFilePath()
{
    return joined(dataDirectory(), QStringLiteral("watch_profiles.json"));
}

QString AppDataPaths::watchInboxDirectory()
{
    return createdDirectory(joined(dataDirectory(), QStringLiteral("watch_inbox")));
}

QString AppDataPaths::watchHistoryFilePath()
{
    return joined(dataDirectory(), QStringLiteral("watch_history.json"));
}

QString AppDataPaths::watchStateFilePath()
{
    return joined(dataDirectory(), QStringLiteral("watch_state.json"));
}

QString AppDataPaths::collectionProfilesFilePath()
{
    return joined(dataDirectory(), QStringLiteral("collection_profiles.json"));
}

QString AppDataPaths::collectionStateFilePath()
{
    return joined(dataDirectory(), QStringLiteral("collection_state.json"));
}

QString AppDataPaths::collectionHistoryFilePath()
{
    return joined(dataDirectory(), QStringLiteral("collection_history.json"));
}

bool AppDataPaths::ensureDataDirectoryExists()
{
    const QString dir = dataDirectory();
    QDir().mkpath(dir);
    return QFileInfo(dir).isDir();
}

bool AppDataPaths::setDataDirectory(const QString &path)
{
    const QString cleaned = cleanSetting(path);
    if (cleaned.isEmpty())
        return false;
    // Stored absolute: a relative path would otherwise mean a different folder
    // for every working directory the program (or its helper) starts in.
    const QString absolute = QDir::cleanPath(QDir(cleaned).absolutePath());
    if (!QDir().mkpath(absolute) || !QFileInfo(absolute).isDir())
        return false;
    return PerUserSettings::setValue(QLatin1String(kDataDirectoryKey), absolute);
}
