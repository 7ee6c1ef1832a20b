#include "platform/FileMasterKeySource.h"

#include "platform/NativePath.h"

#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString masterKeyErrno(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// Opens the key file without following links and checks that it is ours,
// private and exactly one key long.
int openMasterKeyFile(const QByteArray &path, QString *error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = masterKeyErrno("fstat");
        ::close(fd);
        return -2;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 0077) != 0
        || st.st_size != FileMasterKeySource::KeySize) {
        *error = QStringLiteral("key file refused: not a private %1-byte file of this user")
                     .arg(FileMasterKeySource::KeySize);
        ::close(fd);
        return -2;
    }
    return fd;
}

bool readMasterKey(int fd, QByteArray *key)
{
    QByteArray bytes(FileMasterKeySource::KeySize, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
            return false;
        }
        done += n;
    }
    *key = std::move(bytes);
    return true;
}

bool ensureMasterKeyFolder(const QByteArray &folder, QString *error)
{
    // Create parents as needed; only the last folder is ours to make private.
    QByteArray partial;
    const QList<QByteArray> parts = folder.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            partial += '/';
        partial += parts.at(i);
        if (partial.isEmpty() || partial == "/")
            continue;
        const bool last = i == parts.size() - 1;
        if (::mkdir(partial.constData(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
            *error = masterKeyErrno("mkdir");
            return false;
        }
    }
    struct stat st {};
    if (::lstat(folder.constData(), &st) != 0) {
        *error = masterKeyErrno("lstat");
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = QStringLiteral("key folder refused: not a folder of this user");
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.constData(), 0700) != 0) {
        *error = masterKeyErrno("chmod");
        return false;
    }
    return true;
}
} // namespace

FileMasterKeySource::FileMasterKeySource(const QString &folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : folder)
{
}

QString FileMasterKeySource::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pelmora");
}

QString FileMasterKeySource::name() const
{
    return QStringLiteral("key file");
}

QString FileMasterKeySource::keyFilePath() const
{
    return m_folder + QStringLiteral("/lan-master.key");
}

bool FileMasterKeySource::loadKey(QByteArray *key, QString *error)
{
    QString localError;
    if (!error)
        error = &localError;
    if (!key)
        return false;
    const QByteArray folder = NativePath::encode(m_folder);
    const QByteArray path = NativePath::encode(keyFilePath());
    if (!ensureMasterKeyFolder(folder, error))
        return false;

    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = openMasterKeyFile(path, error);
        if (fd >= 0) {
            const bool ok = readMasterKey(fd, key);
            ::close(fd);
            if (!ok)
                *error = QStringLiteral("key file could not be read");
            return ok;
        }
        if (fd == -2 || errno != ENOENT) {
            if (fd != -2)
                *error = masterKeyErrno("open");
            return false;
        }

        // No key yet: write a new one privately, then link it under its
        // name. link() never replaces, so a concurrent creator wins cleanly
        // and we read its key on the next round.
        unsigned char fresh[KeySize];
        if (RAND_bytes(fresh, KeySize) != 1) {
            *error = QStringLiteral("no random bytes for a new key");
            return false;
        }
        QByteArray temp = folder + "/.lan-master.key.XXXXXX";
        fd = ::mkstemp(temp.data());
        if (fd < 0) {
            OPENSSL_cleanse(fresh, KeySize);
            *error = masterKeyErrno("mkstemp");
            return false;
        }
        ::fchmod(fd, 0600);
        bool written = ::write(fd, fresh, KeySize) == KeySize && ::fsync(fd) == 0;
        ::close(fd);
        OPENSSL_cleanse(fresh, KeySize);
        if (!written) {
            ::unlink(temp.constData());
            *error = masterKeyErrno("write");
            return false;
        }
        const int linked = ::link(temp.constData(), path.constData());
        const int linkErrno = errno;
        ::unlink(temp.constData());
        if (linked != 0 && linkErrno != EEXIST) {
            errno = linkErrno;
            *error = masterKeyErrno("link");
            return false;
        }
        const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    *error = QStringLiteral("key file could not be created");
    return false;
}
