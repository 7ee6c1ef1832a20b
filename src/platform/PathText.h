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
    // The same, but "." for a bare name without any "/".
    static QString parentPathOrDot(const QString &path)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return QStringLiteral(".");
        return slash == 0 ? QStringLiteral("/") : path.left(slash);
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
    // The last component of a path given with either separator, trailing
    // "/" ignored ("" for the root).
    static QString nameIgnoringTrailingSlashes(const QString &path) { return fileName(withoutTrailingSlashes(path)); }
    // Made absolute against the working folder when Qt counts it as relative,
    // then cleaned. Reads nothing but the working folder.
    static QString absoluteCleaned(const QString &path)
    {
        return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    }
    // The text without the blanks (QChar::isSpace) in front of it.
    static QString withoutLeadingBlanks(const QString &text)
    {
        qsizetype begin = 0;
        while (begin < text.size() && text.at(begin).isSpace())
            ++begin;
        return text.mid(begin);
    }
    // The form shown to people in messages and logs.
    static QString shown(const QString &path) { return QDir::toNativeSeparators(path); }
};
