#include "update/UpdateSafePath.h"

#include "platform/NativePath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {
void updateSafePathSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

bool updateSafePathIsSystem(const QString &cleaned)
{
    static const QStringList systemFolders = {QStringLiteral("/usr"), QStringLiteral("/etc"), QStringLiteral("/bin"),
                                              QStringLiteral("/sbin"), QStringLiteral("/boot"), QStringLiteral("/proc"),
                                              QStringLiteral("/sys"), QStringLiteral("/dev")};
    for (const QString &folder : systemFolders) {
        if (UpdateSafePath::equalsOrChild(folder, cleaned))
            return true;
    }
    // /lib, /lib32, /lib64, /libx32 and their like.
    const QString top = cleaned.section(QLatin1Char('/'), 1, 1);
    return top.startsWith(QLatin1String("lib"));
}

QString updateSafePathDanger(const QString &cleaned)
{
    if (cleaned == QLatin1String("/") || cleaned.size() <= 3)
        return QStringLiteral("drive root");
    if (updateSafePathIsSystem(cleaned))
        return QStringLiteral("system directory");
    return QString();
}
} // namespace

bool UpdateSafePath::equalsOrChild(const QString &parent, const QString &path)
{
    const QString p = QDir::cleanPath(parent);
    const QString c = QDir::cleanPath(path);
    if (c == p)
        return true;
    const QString prefix = p.endsWith(QLatin1Char('/')) ? p : p + QLatin1Char('/');
    return c.startsWith(prefix);
}

bool UpdateSafePath::isReparsePoint(const QString &path)
{
    struct stat info;
    return !path.isEmpty() && ::lstat(NativePath::encode(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool UpdateSafePath::isProtectedUserDataPath(const QString &relativePath)
{
    QString normalized = relativePath;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    normalized = normalized.toLower();
    if (normalized.endsWith(QLatin1String(".private.key")) || normalized.endsWith(QLatin1String(".key")))
        return true;
    return normalized.section(QLatin1Char('/'), -1) == QLatin1String(".pelmora-update.lock");
}

bool UpdateSafePath::isDangerousInstallTarget(const QString &target, QString *reason)
{
    const QString trimmed = target.trimmed();
    if (trimmed.isEmpty()) {
        updateSafePathSetError(reason, QStringLiteral("empty target"));
        return true;
    }
    if (!trimmed.startsWith(QLatin1Char('/'))) {
        updateSafePathSetError(reason, QStringLiteral("relative target"));
        return true;
    }
    QString danger = updateSafePathDanger(QDir::cleanPath(trimmed));
    if (danger.isEmpty()) {
        // A link must not smuggle a system folder past the test.
        char resolved[PATH_MAX];
        if (::realpath(NativePath::encode(trimmed).constData(), resolved))
            danger = updateSafePathDanger(QDir::cleanPath(NativePath::decode(resolved, qsizetype(std::strlen(resolved)))));
    }
    if (danger.isEmpty())
        return false;
    updateSafePathSetError(reason, danger);
    return true;
}

bool UpdateSafePath::entryNameIsSafe(const QString &name, QString *error)
{
    if (name.isEmpty() || name.contains(QChar(0))) {
        updateSafePathSetError(error, QStringLiteral("empty zip entry"));
        return false;
    }
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.startsWith(QLatin1Char('/'))) {
        updateSafePathSetError(error, QStringLiteral("absolute zip entry"));
        return false;
    }
    if (n.contains(QLatin1Char(':'))) {
        updateSafePathSetError(error, QStringLiteral("drive or alternate stream"));
        return false;
    }
    if (n.contains(QLatin1String("//"))) {
        updateSafePathSetError(error, QStringLiteral("empty zip path segment"));
        return false;
    }
    const QStringList parts = n.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() && i == parts.size() - 1)
            continue;
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            updateSafePathSetError(error, QStringLiteral("zip path traversal"));
            return false;
        }
    }
    return true;
}

bool UpdateSafePath::resolvedPathIsInside(const QString &root, const QString &name, QString *resolved, QString *error)
{
    if (!entryNameIsSafe(name, error))
        return false;
    const QString base = root.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (base.isEmpty()) {
        updateSafePathSetError(error, QStringLiteral("empty extract root"));
        return false;
    }
    QString relative = name;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString target = QDir::cleanPath(base + QLatin1Char('/') + relative);
    if (!equalsOrChild(base, target) || target == base) {
        updateSafePathSetError(error, QStringLiteral("zip entry escapes extract root"));
        return false;
    }
    if (resolved)
        *resolved = target;
    return true;
}
