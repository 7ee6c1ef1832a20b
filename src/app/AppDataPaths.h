#pragma once

#include <QString>

// Names every file and folder in which the program keeps its state. No cached
// state: each call works the location out afresh from the environment
// (PELMORA_DATA_DIR), the standard folders and the stored per-user setting
// "paths/dataDirectory", so a change takes effect at the next call.
class AppDataPaths
{
public:
    // PELMORA_DATA_DIR trimmed with "/" separators; empty when unset or blank.
    static QString isolatedDataRoot();

    static QString documentsBasePath();
    static QString defaultDataDirectory();
    static QString dataDirectory();

    static QString appSettingsFilePath();
    static QString sortRulesFilePath();
    static QString subfolderDictionariesFilePath();
    static QString batchRenameHistoryFilePath();
    static QString batchRenameLogsDirectory(); // created by the call

    static QString localLogsDirectory(); // created by the call
    static QString updateLogFilePath();
    static QString updaterLogFilePath();

    static QString recoveryDirectory();
    static QString activeTransferRecoveryFilePath();
    static QString watchProfilesFilePath();
    static QString watchInboxDirectory(); // created by the call
    static QString watchHistoryFilePath();
    static QString watchStateFilePath();
    static QString collectionProfilesFilePath();
    static QString collectionStateFilePath();
    static QString collectionHistoryFilePath();

    static bool ensureDataDirectoryExists();
    // Stores a new data directory (absolute, created first). Files already in
    // the old directory stay there.
    static bool setDataDirectory(const QString &path);
};
