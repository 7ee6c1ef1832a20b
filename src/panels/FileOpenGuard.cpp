#include "panels/FileOpenGuard.h"

#include "platform/NativePath.h"

#include <QByteArrayList>
#include <QByteArray>

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool hasLauncherSuffix(const QString &path)
{
    return path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive);
}

// The final target of the path, links followed; the path itself when it cannot be resolved.
QByteArray resolvedTarget(const QByteArray &nativePath)
{
    char buffer[PATH_MAX];
    if (::realpath(nativePath.constData(), buffer))
        return QByteArray(buffer);
    return nativePath;
}

bool startsAsDesktopEntry(const QByteArray &nativePath)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    QByteArray head;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(4096);
        const ssize_t got = ::read(fd, head.data(), head.size());
        head.resize(got > 0 ? got : 0);
    }
    ::close(fd);
    for (const QByteArray &rawLine : head.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        return line == "[Desktop Entry]";
    }
    return false;
}

} // namespace

bool FileOpenGuard::isDesktopLauncher(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    if (hasLauncherSuffix(path))
        return true;
    const QByteArray target = resolvedTarget(NativePath::encode(path));
    if (hasLauncherSuffix(NativePath::decode(target)))
        return true;
    return startsAsDesktopEntry(target);
}
