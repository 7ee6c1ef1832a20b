#pragma once

#include "archive/ArchiveFormat.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// The archive formats: names, suffixes, what they can hold and their file
// dialog filters. Stateless; any thread.
class ArchiveFormatRegistry
{
    Q_DECLARE_TR_FUNCTIONS(ArchiveFormatRegistry)
public:
    static const QList<ArchiveFormat> &formats();
    // An invalid format for an unknown id.
    static ArchiveFormat formatById(const QString &id);
    // The format of a file name, double suffixes (tar.gz) first; suffixes
    // compare without regard to case. Empty when no known format.
    static QString formatIdForPath(const QString &path);
    static bool isArchivePath(const QString &path);
    // The path ending in the format's preferred suffix (added when missing).
    static QString ensureArchiveSuffix(const QString &path, const QString &formatId);
    // One filter per known format id, ";;"-joined; "" when none is known.
    static QString fileDialogFilter(const QStringList &formatIds);
    static QString filterForFormat(const QString &formatId);
    // The format of a filter text from fileDialogFilter; empty when none.
    static QString formatIdFromFileDialogFilter(const QString &filter);
};
