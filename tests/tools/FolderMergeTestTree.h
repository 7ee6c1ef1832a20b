#pragma once

// Real trees for the folder tool tests, built and read back byte-exactly
// (names that are not UTF-8 included), without Qt's file classes.

#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "transfer/engine/TransferCommon.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

inline bool mergeTreeWrite(const QString &path, const QByteArray &bytes)
{
    TransferCommon::makePath(PathText::parentPath(path));
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

inline QByteArray mergeTreeRead(const QString &path)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray out;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

// "a/b/" a folder; "a/f.txt" a file holding its own relative path;
// "l->target" a link; "p|" a FIFO.
inline void mergeTreeBuild(const QString &root, const QStringList &spec)
{
    for (const QString &item : spec) {
        if (item.contains(QStringLiteral("->"))) {
            const QString link = root + QLatin1Char('/') + item.section(QStringLiteral("->"), 0, 0);
            TransferCommon::makePath(PathText::parentPath(link));
            ::symlink(NativePath::encode(item.section(QStringLiteral("->"), 1)).constData(),
                      NativePath::encode(link).constData());
        } else if (item.endsWith(QLatin1Char('|'))) {
            const QString fifo = root + QLatin1Char('/') + item.chopped(1);
            TransferCommon::makePath(PathText::parentPath(fifo));
            ::mkfifo(NativePath::encode(fifo).constData(), 0644);
        } else if (item.endsWith(QLatin1Char('/'))) {
            TransferCommon::makePath(root + QLatin1Char('/') + item);
        } else {
            mergeTreeWrite(root + QLatin1Char('/') + item, NativePath::encode(item));
        }
    }
}

// Every entry below root as "rel/" (folder), "rel=content" (file),
// "rel->target" (link) or "rel|" (anything else), sorted.
inline QStringList mergeTreeSnapshot(const QString &root)
{
    QStringList out;
    QStringList stack{QString()};
    while (!stack.isEmpty()) {
        const QString rel = stack.takeLast();
        const QString folder = rel.isEmpty() ? root : root + QLatin1Char('/') + rel;
        NativeDirectoryReader reader(folder);
        NativeDirectoryReader::Entry e;
        while (reader.next(e)) {
            const QString name = NativePath::decode(e.name);
            const QString r = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
            const QString full = root + QLatin1Char('/') + r;
            if (e.kind == NativeDirectoryReader::Kind::Directory) {
                out << r + QLatin1Char('/');
                stack << r;
            } else if (e.kind == NativeDirectoryReader::Kind::Regular) {
                out << r + QLatin1Char('=') + NativePath::decode(mergeTreeRead(full));
            } else if (e.kind == NativeDirectoryReader::Kind::Link) {
                char target[4096];
                const ssize_t n = ::readlink(NativePath::encode(full).constData(), target, sizeof target);
                out << r + QStringLiteral("->") + NativePath::decode(target, n > 0 ? n : 0);
            } else {
                out << r + QLatin1Char('|');
            }
        }
    }
    out.sort();
    return out;
}

// A name of exactly `bytes` bytes ending in ".ts".
inline QString mergeTreeLongName(int bytes, QChar fill = QLatin1Char('x'))
{
    return QString(bytes - 3, fill) + QStringLiteral(".ts");
}

} // namespace
