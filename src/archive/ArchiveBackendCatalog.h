#pragma once

#include "archive/ArchiveBackend.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

// The archivers the program can use: the system's 7-Zip (found on PATH as
// 7z, 7zz or 7za, with the formats its "i" listing names) and the desktop's
// associated application, the user's own archivers ("archive/customBackends",
// a list of ArchiveBackend::toJson objects), plus the user's default compress,
// extract and open backends ("archive/..." settings, written by save). The
// process uses instance(); reads are safe from any thread.
class ArchiveBackendCatalog
{
    Q_DECLARE_TR_FUNCTIONS(ArchiveBackendCatalog)
public:
    static ArchiveBackendCatalog *instance();

    ArchiveBackendCatalog();

    // Looks for 7-Zip again (PATH may have changed) and reloads the defaults.
    void refresh();

    QList<ArchiveBackend> backends() const;
    ArchiveBackend backendById(const QString &id) const;

    bool canCompress() const;
    bool canExtractFormat(const QString &formatId) const;
    ArchiveBackend effectiveCompressBackend() const;
    ArchiveBackend effectiveExtractBackend(const QString &formatId) const;
    ArchiveBackend effectiveOpenBackend() const;

    // The user's own archivers as written, in their stored order
    // (backendById gives the form that runs).
    QList<ArchiveBackend> customBackends() const;
    // Replaces the user's archivers (kept in memory until save); the
    // templates are split here, once (ArchiveBackend::preparedForUse).
    void setCustomBackends(const QList<ArchiveBackend> &backends);

    QString defaultCompressBackendId() const;
    QString defaultExtractBackendId() const;
    QString defaultOpenBackendId() const;
    void setDefaultCompressBackendId(const QString &id);
    void setDefaultExtractBackendId(const QString &id);
    void setDefaultOpenBackendId(const QString &id);
    bool save();

    // The first of 7z, 7zz, 7za on PATH; empty when none.
    static QString findSevenZip();
    // The known format ids in a 7-Zip "i" listing; those it can create go to
    // compressIds (the preferred zip and 7z first).
    static QStringList parseFormatListing(const QByteArray &listing, QStringList *compressIds);

    static constexpr const char *SevenZipId = "sevenzip";
    static constexpr const char *AssociatedId = "windows-associated";
    static constexpr const char *CustomBackendsKey = "archive/customBackends";

private:
    mutable QMutex m_mutex;
    QList<ArchiveBackend> m_backends; // built-in first, then the custom ones as run
    QList<ArchiveBackend> m_customAsWritten; // the custom ones as the user wrote them
    QString m_compressDefault;
    QString m_extractDefault;
    QString m_openDefault;
};
