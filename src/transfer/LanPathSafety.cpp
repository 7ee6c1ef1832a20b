#include "transfer/LanPathSafety.h"

#include "platform/BeneathPath.h"
#include "platform/PathKey.h"
#include "transfer/engine/FileEndpointId.h"

#include <QDir>
#include <QSet>
#include <QStringList>

namespace {
void setError(QString *error, const char *text)
{
    if (error)
        *error = QString::fromLatin1(text);
}

bool hasForbiddenCharacter(const QString &segment)
{
    static const QString forbidden = QStringLiteral("\"*:<>?|");
    const qsizetype n = segment.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = segment.at(i);
        if (c.unicode() < 0x20 || forbidden.contains(c))
            return true;
        // A lone surrogate is no character. U+DC80..U+DCFF stands for one
        // byte of a name that is not UTF-8 (NativePath) and names that byte;
        // any other lone surrogate would reach the disk as U+FFFD and name
        // a different file than the one asked for.
        if (c.isHighSurrogate()) {
            if (i + 1 < n && segment.at(i + 1).isLowSurrogate()) {
                ++i;
                continue;
            }
            return true;
        }
        if (c.isLowSurrogate() && !(c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF))
            return true;
    }
    return false;
}
} // namespace

bool LanPathSafety::isReservedWindowsName(const QString &segment)
{
    static const QSet<QString> reserved = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
        QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
        QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
        QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
        QStringLiteral("LPT8"), QStringLiteral("LPT9"),
    };
    QString name = segment;
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        name.chop(1);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return reserved.contains(name.toUpper());
}

QString LanPathSafety::toProtocolPath(const QString &path)
{
    // One definition of the protocol form, shared with the endpoint identifiers.
    return FileEndpointId::protocolPath(path);
}

bool LanPathSafety::isSafeRelativePath(const QString &path, QString *error)
{
    QString text = QDir::fromNativeSeparators(path.trimmed());
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (text.startsWith(QLatin1Char('/')) || text.contains(QLatin1Char(':'))) {
        setError(error, "absolute or native path is not allowed");
        return false;
    }
    const QStringList segments = toProtocolPath(text).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        setError(error, "empty relative path");
        return false;
    }
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            setError(error, "path traversal is not allowed");
            return false;
        }
        if (hasForbiddenCharacter(segment) || isReservedWindowsName(segment)) {
            setError(error, "unsafe path segment");
            return false;
        }
    }
    return true;
}

bool LanPathSafety::isSafeFileName(const QString &name, QString *error)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        setError(error, "empty name");
        return false;
    }
    if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\'))) {
        setError(error, "name must be a single path segment");
        return false;
    }
    return isSafeRelativePath(trimmed, error);
}

bool LanPathSafety::isSymlinkOrJunction(const QString &path)
{
    return BeneathPath::isLink(path);
}

QString LanPathSafety::toNativeRelative(const QString &path)
{
    return toProtocolPath(path);
}

QString LanPathSafety::resolveUnderRoot(const QString &root, const QString &relativePath, QString *error)
{
    QString reason;
    if (!isSafeRelativePath(relativePath, &reason)) {
        if (error)
            *error = reason;
        return QString();
    }
    const QString cleanedRoot = QDir::cleanPath(root);
    if (cleanedRoot.isEmpty()) {
        setError(error, "destination root is empty");
        return QString();
    }
    const QString joined = QDir::cleanPath(QDir(cleanedRoot).filePath(toNativeRelative(relativePath)));
    if (!PathKey::isSameOrInside(joined, cleanedRoot)) {
        setError(error, "resolved path escaped destination root");
        return QString();
    }
    // Text alone is not enough: a link below the root leads wherever it points.
    if (QDir::isAbsolutePath(cleanedRoot)) {
        switch (BeneathPath::check(cleanedRoot, joined)) {
        case BeneathPath::Verdict::Inside:
            break;
        case BeneathPath::Verdict::Link:
            setError(error, "path crosses a symbolic link");
            return QString();
        default:
            setError(error, "resolved path escaped destination root");
            return QString();
        }
    } else {
        setError(error, "resolved path escaped destination root");
        return QString();
    }
    return joined;
}
