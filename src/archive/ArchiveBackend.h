#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

enum class ArchiveBackendKind : int { SevenZip = 0, WindowsAssociated = 1, Custom = 2, Detected = 3 };

// One archiver of the catalogue: the system's 7-Zip, the desktop's associated
// application, or a program the user registered (kind Custom) with an
// argument template for compressing and one for extracting. A command-line
// backend (isCli) is waited for and its exit code checked; any other is a
// hand-off: started and left to itself.
struct ArchiveBackend
{
    Q_DECLARE_TR_FUNCTIONS(ArchiveBackend)
public:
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
    // The templates split into arguments (ArchiveCommandTemplate), once,
    // when the backend is loaded or saved; the commands are built from these.
    QStringList compressArguments;
    QStringList extractArguments;

    // True for the associated application; otherwise the program is named
    // by an absolute path and exists (a bare name would be looked up on PATH
    // or in the working folder, where an archive could have put one).
    bool executableAvailable() const;
    bool supportsCompress(const QString &formatId) const;
    bool supportsExtract(const QString &formatId) const;

    // "sevenzip", "windows-associated", "custom", "detected".
    static QString kindId(ArchiveBackendKind kind);
    static ArchiveBackendKind kindFromId(const QString &id);

    // Splits both templates into compressArguments and extractArguments;
    // false with a user text when one of them cannot be used. A direction
    // whose template is refused is switched off.
    bool prepareTemplates(QString *error = nullptr);
    // The checks a user's backend passes before it is stored: a name, an
    // absolute program path that is not a shell, at least one direction,
    // usable templates, {archive} in a command-line compress template.
    bool validateCustom(QString *error) const;

    // The stored form of a user's backend ("archive/customBackends").
    QJsonObject toJson() const;
    // Read tolerantly, as the user wrote it (nothing switched off).
    static ArchiveBackend fromJson(const QJsonObject &object);
    // The backend as the program runs it: the templates split, and a
    // direction switched off when its template cannot be used or the
    // program is not named absolutely or is a shell.
    ArchiveBackend preparedForUse() const;
};
