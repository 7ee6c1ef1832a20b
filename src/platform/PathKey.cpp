#include "platform/PathKey.h"

#include <QDir>

QString PathKey::normalized(const QString &path)
{
    if (path.isEmpty())
        return QString();
    QString p = QDir::fromNativeSeparators(path);
    p = QDir::cleanPath(p);
    return p;
}

QString PathKey::key(const QString &path)
{
    return normalized(path);
}

bool PathKey::equal(const QString &a, const QString &b)
{
    return key(a) == key(b);
}

bool PathKey::isSameOrInside(const QString &child, const QString &parent)
{
    const QString c = key(child);
    const QString p = key(parent);
    if (c.isEmpty() || p.isEmpty())
        return false;
    if (c == p)
        return true;
    if (p == QLatin1String("/"))
        return c.startsWith(QLatin1Char('/'));
    return c.startsWith(p + QLatin1Char('/'));
}

bool PathKey::isInside(const QString &child, const QString &parent)
{
    return isSameOrInside(child, parent) && !equal(child, parent);
}
