#include "platform/BeneathPath.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"

#include <QDir>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {
QString beneathPathRealPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(NativePath::encode(path).constData(), buffer))
        return QString();
    return NativePath::decode(QByteArray(buffer));
}
} // namespace

bool BeneathPath::isLink(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::lstat(NativePath::encode(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString BeneathPath::resolved(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    QString current = absolute;
    QString tail;
    while (true) {
        const QString real = beneathPathRealPath(current);
        if (!real.isEmpty())
            return QDir::cleanPath(tail.isEmpty() ? real : real + QLatin1Char('/') + tail);
        if (current == QLatin1String("/"))
            return absolute;
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return absolute;
        const QString name = current.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
    }
}

BeneathPath::Verdict BeneathPath::check(const QString &folder, const QString &path)
{
    const QString root = QDir::cleanPath(folder);
    const QString target = QDir::cleanPath(path);
    if (root.isEmpty() || target.isEmpty() || !QDir::isAbsolutePath(root) || !QDir::isAbsolutePath(target)
        || !PathKey::isSameOrInside(target, root))
        return Verdict::NotBelow;

    // From the folder down: every existing component must be a real entry.
    const QString below = target == root ? QString()
                                         : target.mid(root == QLatin1String("/") ? 1 : root.size() + 1);
    const QStringList segments = below.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = root;
    QString deepest = root;
    bool rootExists = true;
    {
        struct stat st {};
        if (::stat(NativePath::encode(root).constData(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return Verdict::Unreadable;
            rootExists = false;
        }
    }
    if (rootExists) {
        for (const QString &segment : segments) {
            current = current == QLatin1String("/") ? QLatin1Char('/') + segment
                                                    : current + QLatin1Char('/') + segment;
            struct stat st {};
            if (::lstat(NativePath::encode(current).constData(), &st) != 0) {
                if (errno == ENOENT || errno == ENOTDIR)
                    break; // the rest does not exist yet
                return Verdict::Unreadable;
            }
            if (S_ISLNK(st.st_mode))
                return Verdict::Link;
            deepest = current;
            if (!S_ISDIR(st.st_mode))
                break; // nothing can lie below a file
        }
    }
    if (!rootExists)
        return Verdict::Inside; // nothing of it exists, so nothing can lead out

    // The existing part, links resolved, must lie in the folder, links resolved.
    const QString realRoot = beneathPathRealPath(root);
    const QString realDeepest = beneathPathRealPath(deepest);
    if (realRoot.isEmpty() || realDeepest.isEmpty())
        return Verdict::Unreadable;
    if (!PathKey::isSameOrInside(realDeepest, realRoot))
        return Verdict::Escapes;
    return Verdict::Inside;
}
