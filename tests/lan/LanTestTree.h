#pragma once

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

// Removes a tree by its bytes (QDir cannot remove names that are not UTF-8),
// never following a link.
inline void lanTestRemoveTree(int parentFd, const QByteArray &name)
{
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR *dir = ::fdopendir(fd)) {
            QList<QByteArray> names;
            while (const dirent *d = ::readdir(dir)) {
                const QByteArray n(d->d_name);
                if (n != "." && n != "..")
                    names.append(n);
            }
            for (const QByteArray &n : names) {
                if (::unlinkat(::dirfd(dir), n.constData(), 0) != 0)
                    lanTestRemoveTree(::dirfd(dir), n);
            }
            ::closedir(dir);
        } else {
            ::close(fd);
        }
    }
    ::unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}

#include "lan/protocol/LanSettings.h"
#include "platform/NativePath.h"

#include <QDir>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP port free on 127.0.0.1 at the moment of asking.
inline quint16 lanTestFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A TCP port of 127.0.0.1 kept for one test for as long as this lives, also
// while nothing listens there: a socket bound to it that never listens holds
// it, so no other socket takes it (not even as the ephemeral port of another
// test's connection, which the system never picks from a bound port), while
// a server binding with SO_REUSEADDR, as QTcpServer does, may listen there,
// and again after the one before it stopped.
class LanTestHeldPort
{
public:
    LanTestHeldPort() { m_holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::ShareAddress); }
    LanTestHeldPort(const LanTestHeldPort &) = delete;
    LanTestHeldPort &operator=(const LanTestHeldPort &) = delete;
    // 0 when no port could be bound.
    quint16 port() const { return m_holder.localPort(); }

private:
    QTcpSocket m_holder;
};

// The LAN switched on for this process, listening on 127.0.0.1 only. Its
// port is held for the rest of the process: a port only found free could be
// taken by another test's socket before the manager listens there.
inline void lanTestUseLoopback()
{
    const auto *held = new LanTestHeldPort; // never deleted: held till the process ends
    LanSettings::RuntimeOverrides overrides;
    overrides.port = held->port();
    overrides.enabled = true;
    overrides.listenAddress = QStringLiteral("127.0.0.1");
    LanSettings::setRuntimeOverrides(overrides);
}

// Writes a file by its exact bytes, making its folder first.
inline bool lanTestWriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// A file's bytes, or "<missing>".
inline QByteArray lanTestReadFile(const QString &path)
{
    QByteArray out;
    const int fd = ::open(NativePath::encode(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

#include "platform/NativeDirectoryReader.h"

#include <QStringList>

// The entries below `folder` by their paths inside it, sorted: files only,
// or folders (without a trailing "/") and files alike.
inline QStringList lanTestListTree(const QString &folder, bool withFolders, const QString &prefix = QString())
{
    QStringList out;
    NativeDirectoryReader reader(folder);
    NativeDirectoryReader::Entry entry;
    while (reader.next(entry)) {
        const QString name = prefix + NativePath::decode(entry.name);
        const bool isFolder = entry.kind == NativeDirectoryReader::Kind::Directory;
        if (!isFolder || withFolders)
            out << name;
        if (isFolder)
            out << lanTestListTree(folder + QLatin1Char('/') + NativePath::decode(entry.name), withFolders,
                                   name + QLatin1Char('/'));
    }
    out.sort();
    return out;
}

// Every file below `folder` by its path inside it, sorted.
inline QStringList lanTestTreeFiles(const QString &folder)
{
    return lanTestListTree(folder, false);
}

// Every entry below `folder`, folders and files alike, sorted.
inline QStringList lanTestTreeEntries(const QString &folder)
{
    return lanTestListTree(folder, true);
}
