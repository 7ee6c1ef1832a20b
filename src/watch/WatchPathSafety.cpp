#include "watch/WatchPathSafety.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "watch/WatchCanonicalPath.h"

#include <QDir>
#include <QRegularExpression>

#include <climits>
#include <cstring>
#include <unistd.h>

QString WatchPathRules::absoluteText(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('/')))
        return trimmed;
    char buffer[PATH_MAX];
    const QString cwd = ::getcwd(buffer, sizeof buffer)
                            ? NativePath::decode(buffer, qsizetype(std::strlen(buffer)))
                            : QStringLiteral("/");
    return cwd.endsWith(QLatin1Char('/')) ? cwd + trimmed : cwd + QLatin1Char('/') + trimmed;
}

QString WatchPathRules::keyOfCanonical(const QString &canonicalPath)
{
    if (canonicalPath.isEmpty())
        return QString();
    // The shared key is exact on Linux and keeps "/" for the root.
    return PathKey::key(canonicalPath);
}

QString WatchPathRules::parentOf(const QString &absolutePath)
{
    QString p = absolutePath;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return p.left(slash);
}

bool WatchPathRules::keyIsBelow(const QString &key, const QString &folderKey)
{
    if (key.isEmpty() || folderKey.isEmpty() || key.size() <= folderKey.size())
        return false;
    if (folderKey.endsWith(QLatin1Char('/')))
        return key.startsWith(folderKey);
    return key.startsWith(folderKey) && key.at(folderKey.size()) == QLatin1Char('/');
}

QString WatchPathRules::fileNameOf(const QString &filePath)
{
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? filePath : filePath.mid(slash + 1);
}

QString WatchPathRules::fileSuffixLower(const QString &filePath)
{
    const QString name = fileNameOf(filePath);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    return name.mid(dot + 1).trimmed().toLower();
}

QString WatchPathRules::extensionEntryKey(const QString &entry)
{
    QString key = entry.trimmed().toLower();
    if (key.startsWith(QLatin1Char('.')))
        key.remove(0, 1);
    return key;
}

QString watchNormalizeDir(const QString &path)
{
    return WatchPathRules::keyOfCanonical(watchCanonicalPath(path));
}

bool watchPathsAreSame(const QString &a, const QString &b)
{
    const QString ka = watchNormalizeDir(a);
    return !ka.isEmpty() && ka == watchNormalizeDir(b);
}

bool watchPathIsUnder(const QString &path, const QString &root, bool recursive)
{
    const QString pathKey = watchNormalizeDir(path);
    const QString rootKey = watchNormalizeDir(root);
    if (pathKey.isEmpty() || rootKey.isEmpty())
        return false;
    if (pathKey == rootKey)
        return true;
    if (recursive)
        return WatchPathRules::keyIsBelow(pathKey, rootKey);
    // The folder that holds the path as given (a link keeps the folder it
    // lies in), then resolved like any folder.
    const QString parent = WatchPathRules::parentOf(WatchPathRules::absoluteText(path));
    return watchNormalizeDir(parent) == rootKey;
}

bool watchIsLocalAbsolutePath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Network and device forms: "//host/share" and "\\host\share".
    if (trimmed.startsWith(QLatin1String("//")) || trimmed.startsWith(QLatin1String("\\\\")))
        return false;
    if (!trimmed.startsWith(QLatin1Char('/')))
        return false;
    // A NUL would end the name early at the system call.
    if (trimmed.contains(QChar(0)))
        return false;
    const QString cleaned = QDir::cleanPath(trimmed);
    const QStringList segments = cleaned.split(QLatin1Char('/'));
    return !segments.contains(QStringLiteral(".."));
}

bool watchExtensionMatches(const QString &filePath, const QStringList &extensions)
{
    const QString suffix = WatchPathRules::fileSuffixLower(filePath);
    if (suffix.isEmpty())
        return false;
    for (const QString &entry : extensions) {
        if (WatchPathRules::extensionEntryKey(entry) == suffix)
            return true;
    }
    return false;
}

bool watchNameIsExcluded(const QString &filePath, const QStringList &patterns)
{
    const QString name = WatchPathRules::fileNameOf(filePath);
    for (const QString &raw : patterns) {
        const QString pattern = raw.trimmed();
        if (pattern.isEmpty())
            continue;
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        // A pattern that does not compile ("[" left open) excludes nothing.
        if (re.isValid() && re.match(name).hasMatch())
            return true;
    }
    return false;
}

bool watchDestinationOverlapsWatch(const QString &watchFolder, const QString &destinationFolder,
                                   bool includeSubfolders)
{
    const QString watchKey = watchNormalizeDir(watchFolder);
    if (!watchKey.isEmpty() && watchKey == watchNormalizeDir(destinationFolder))
        return true;
    return watchPathIsUnder(destinationFolder, watchFolder, includeSubfolders)
           || watchPathIsUnder(watchFolder, destinationFolder, true);
}

bool watchShouldSkipScannedPath(const QString &filePath, const QString &watchFolder,
                                const QString &destinationFolder, bool includeSubfolders)
{
    const QString pathKey = watchNormalizeDir(filePath);
    const QString destinationKey = watchNormalizeDir(destinationFolder);
    if (!pathKey.isEmpty() && !destinationKey.isEmpty()
        && (pathKey == destinationKey || WatchPathRules::keyIsBelow(pathKey, destinationKey)))
        return true;
    return !watchPathIsUnder(filePath, watchFolder, includeSubfolders);
}
