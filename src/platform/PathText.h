#pragma once

#include <QDir>
#include <QString>

// Small text operations on "/"-separated paths that many places need and that
// must not go through QFileInfo (which reads the disk and mangles names that
// are not UTF-8).
class PathText
{
public:
    // The last component: the text after the last "/" (the whole text when
    // there is none).
    static QString fileName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
    // The folder that holds the path: the text before the last "/" ("/" for
    // a path directly below the root or without any "/").
    static QString parentPath(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    // folder + "/" + name, without doubling a trailing "/".
    static QString childPath(const QString &folder, const QString &name)
    {
        return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    }
    // The path with "/" separators and without trailing ones ("/" stays).
    static QString withoutTrailingSlashes(const QString &path)
    {
        QString trimmed = QDir::fromNativeSeparators(path);
        while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        return trimmed;
    }
    // The form shown to people in messages and logs.
    static QString shown(const QString &path) { return QDir::toNativeSeparators(path); }
};
