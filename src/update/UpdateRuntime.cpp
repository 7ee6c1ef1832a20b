#include "update/UpdateRuntime.h"

#include "platform/NativePath.h"
#include "update/PortableZip.h"
#include "update/UpdateConfig.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
void updateRuntimeSetError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A plain copy that keeps the mode, never through a link at either end.
bool updateRuntimeCopy(const QString &source, const QString &target)
{
    const int in = ::open(NativePath::encode(source).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (in < 0 || ::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        if (in >= 0)
            ::close(in);
        return false;
    }
    const int out = ::open(NativePath::encode(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t written = ::write(out, buffer.data() + done, size_t(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            ok = written > 0;
            done += written > 0 ? written : 0;
        }
        if (!ok)
            break;
    }
    ok = ok && ::fchmod(out, info.st_mode & 0755) == 0 && ::fsync(out) == 0;
    ::close(in);
    ok = ::close(out) == 0 && ok;
    return ok;
}
} // namespace

bool UpdateRuntime::stageUpdaterRuntime(const QString &applicationDirectory, const QString &updaterDirectory, QString *error)
{
    const QString updater = UpdateConfig::updaterProgramFileName();
    const QString program = QDir(applicationDirectory).filePath(updater);
    struct stat info;
    if (::lstat(NativePath::encode(program).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        updateRuntimeSetError(error, QStringLiteral("%1 is missing").arg(updater));
        return false;
    }
    PortableZip::removeTree(NativePath::encode(updaterDirectory).toStdString());
    QDir().mkpath(updaterDirectory);
    ::chmod(NativePath::encode(updaterDirectory).constData(), 0700);
    QStringList files = {updater};
    // The project library (and any versioned names of it) beside the program.
    const QStringList libraries =
        QDir(applicationDirectory).entryList({QStringLiteral("libpelmora.so*")}, QDir::Files | QDir::NoSymLinks);
    files += libraries;
    for (const QString &name : std::as_const(files)) {
        if (!updateRuntimeCopy(QDir(applicationDirectory).filePath(name), QDir(updaterDirectory).filePath(name))) {
            updateRuntimeSetError(error, QStringLiteral("could not stage updater"));
            return false;
        }
    }
    return true;
}
