#include "panels/FilePanelPathRules.h"

#include "platform/NativeFileStatus.h"
#include "platform/PathKey.h"
#include "platform/ShareCallGuard.h"

#include <QDir>

#include <optional>

QString FilePanelPathRules::normalizedComparePath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return PathKey::key(QDir::cleanPath(QDir::fromNativeSeparators(trimmed)));
}

QString FilePanelPathRules::parentFolder(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path.trimmed());
    if (!cleaned.startsWith(QLatin1Char('/')) || cleaned == QLatin1String("/"))
        return cleaned == QLatin1String("/") ? cleaned : QString();
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : cleaned.left(slash);
}

bool FilePanelPathRules::affectsFolder(const QString &shownFolder, const QString &changedPath)
{
    if (changedPath.trimmed().isEmpty())
        return false;
    const QString shown = normalizedComparePath(shownFolder);
    QString changed = normalizedComparePath(changedPath);
    const QString trimmed = changedPath.trimmed();
    const std::optional<bool> folder =
        ShareCallGuard::call<bool>(trimmed, [trimmed] { return NativeFileStatus::isDirectory(trimmed); });
    // On a share that does not answer, the path may be the folder or an entry of it.
    if (!folder)
        return !shown.isEmpty()
               && (shown == changed || shown == normalizedComparePath(parentFolder(changedPath)));
    if (!*folder)
        changed = normalizedComparePath(parentFolder(changedPath));
    return !shown.isEmpty() && !changed.isEmpty() && shown == changed;
}
