#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum class ArchiveBackendKind : int { SevenZip = 0, WindowsAssociated = 1, Custom = 2, Detected = 3 };

// One archiver of the catalogue: the system's 7-Zip, the desktop's associated
// application, or (later) a registered program.
struct ArchiveBackend
{
    QString id;
    ArchiveBackendKind kind = ArchiveBackendKind::SevenZip;
    QString displayName;
    QString executablePath;
    bool canCompress = false;
    bool canExtract = false;
    bool isCli = false;
    QStringList compressFormatIds; // the first is preferred
    QStringList extractFormatIds;  // empty with canExtract: any format
    QString compressTemplate;
    QString extractTemplate;
    QList<int> successExitCodes = {0};

    // True for the associated application; otherwise the program exists.
    bool executableAvailable() const;
    bool supportsCompress(const QString &formatId) const;
    bool supportsExtract(const QString &formatId) const;

    // "sevenzip", "windows-associated", "custom", "detected".
    static QString kindId(ArchiveBackendKind kind);
    static ArchiveBackendKind kindFromId(const QString &id);
};
