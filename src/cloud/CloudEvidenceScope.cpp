#include "cloud/CloudEvidenceScope.h"

#include "cloud/CloudStoragePaths.h"

CloudEvidenceScope CloudEvidenceScope::ofPaths(const QStringList &paths)
{
    CloudEvidenceScope scope;
    scope.m_everything = false;
    for (const QString &path : paths) {
        const QString key = CloudStoragePaths::storagePathKey(path);
        if (!key.isEmpty() && !scope.m_keys.contains(key))
            scope.m_keys.append(key);
    }
    return scope;
}

bool CloudEvidenceScope::reaches(const QString &rootPath) const
{
    return matches(rootPath, true);
}

bool CloudEvidenceScope::anyBelow(const QString &folder) const
{
    return matches(folder, false);
}

bool CloudEvidenceScope::matches(const QString &folder, bool orAt) const
{
    if (m_everything)
        return true;
    const QString root = CloudStoragePaths::storagePathKey(folder);
    if (root.isEmpty())
        return false;
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    for (const QString &key : m_keys) {
        if ((orAt && key == root) || key.startsWith(prefix))
            return true;
    }
    return false;
}
