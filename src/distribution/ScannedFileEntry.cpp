#include "distribution/ScannedFileEntry.h"

QString ScannedFileEntry::extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot).toLower() : QString();
}
