#include "archive/ArchiveBackend.h"

#include "platform/NativeFileStatus.h"

bool ArchiveBackend::executableAvailable() const
{
    if (kind == ArchiveBackendKind::WindowsAssociated)
        return true;
    return !executablePath.isEmpty() && NativeFileStatus::exists(executablePath);
}

bool ArchiveBackend::supportsCompress(const QString &formatId) const
{
    return canCompress && compressFormatIds.contains(formatId);
}

bool ArchiveBackend::supportsExtract(const QString &formatId) const
{
    if (!canExtract)
        return false;
    return formatId.isEmpty() || extractFormatIds.isEmpty() || extractFormatIds.contains(formatId);
}

QString ArchiveBackend::kindId(ArchiveBackendKind kind)
{
    switch (kind) {
    case ArchiveBackendKind::SevenZip:
        return QStringLiteral("sevenzip");
    case ArchiveBackendKind::WindowsAssociated:
        return QStringLiteral("windows-associated");
    case ArchiveBackendKind::Custom:
        return QStringLiteral("custom");
    case ArchiveBackendKind::Detected:
        return QStringLiteral("detected");
    }
    return QStringLiteral("custom");
}

ArchiveBackendKind ArchiveBackend::kindFromId(const QString &id)
{
    if (id == QLatin1String("sevenzip"))
        return ArchiveBackendKind::SevenZip;
    if (id == QLatin1String("windows-associated"))
        return ArchiveBackendKind::WindowsAssociated;
    if (id == QLatin1String("detected"))
        return ArchiveBackendKind::Detected;
    return ArchiveBackendKind::Custom;
}
