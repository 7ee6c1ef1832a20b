#include "archive/ArchiveExtractionStaging.h"

#include "app/AppDataPaths.h"
#include "platform/DirectorySync.h"
#include "platform/NativePath.h"
#include "platform/ProcessIdentity.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

QStringList namesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(NativePath::encode(folder).constData());
    if (!dir)
        return names;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        names << NativePath::decode(n, qsizetype(std::strlen(n)));
    }
    ::closedir(dir);
    return names;
}

bool isInsideOrSame(const QByteArray &path, const QByteArray &root)
{
    return path == root || path.startsWith(root + '/');
}

void collectEscapingLinks(const QByteArray &folder, const QByteArray &realRoot, QStringList *out)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> subfolders;
    while (dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (std::strcmp(n, ".") == 0 || std::strcmp(n, "..") == 0)
            continue;
        // The entry type from the folder itself spares a stat per file; only
        // file systems that do not report it need one. A plain file costs no
        // path and no allocation: only folders and links are looked at.
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR && type != DT_LNK)
            continue;
        const QByteArray child = folder + '/' + n;
        if (type == DT_DIR) {
            subfolders.append(child);
            continue;
        }
        char resolved[PATH_MAX];
        if (::realpath(child.constData(), resolved)) {
            if (!isInsideOrSame(QByteArray(resolved), realRoot))
                out->append(NativePath::decode(child));
            continue;
        }
        // A dangling link: its target is judged by its text alone.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(child.constData(), target, sizeof target - 1);
        if (length < 0 || target[0] == '/' || QByteArray(target, length).contains(".."))
            out->append(NativePath::decode(child));
    }
    ::closedir(dir);
    for (const QByteArray &sub : subfolders)
        collectEscapingLinks(sub, realRoot, out);
}

// RENAME_NOREPLACE only: fails where the file system lacks it.
bool renameNoReplaceNoFallback(const QString &from, const QString &to)
{
    return ::syscall(SYS_renameat2, AT_FDCWD, NativePath::encode(from).constData(), AT_FDCWD,
                     NativePath::encode(to).constData(), 1 /* RENAME_NOREPLACE */)
        == 0;
}

QString stagingRecordFolder()
{
    return AppDataPaths::recoveryDirectory() + QStringLiteral("/extract-stagings");
}

// "<owner>-<staging letters>-<hash of the destination>": unique, and the
// owner readable from the name alone.
QString stagingRecordPath(const QByteArray &stagingName, const QByteArray &destination)
{
    quint64 hash = 1469598103934665603ULL;
    for (const char byte : destination) {
        hash ^= quint64(quint8(byte));
        hash *= 1099511628211ULL;
    }
    const QByteArray owned = stagingName.mid(qsizetype(std::strlen(".pelmora-extract-")));
    return stagingRecordFolder() + QLatin1Char('/') + QString::fromLatin1(owned)
        + QStringLiteral("-%1").arg(hash, 16, 16, QLatin1Char('0'));
}

} // namespace

ArchiveExtractionStaging::~ArchiveExtractionStaging()
{
    discard();
}

bool ArchiveExtractionStaging::create(const QString &destination, QString *error)
{
    m_destination = QDir::cleanPath(destination);
    removeAbandoned(m_destination);
    QByteArray pattern = NativePath::encode(m_destination) + "/.pelmora-extract-" + ProcessIdentity::currentToken()
        + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_path = NativePath::decode(pattern);
    // The record for the next start; without it only the next extraction
    // here would find a folder this process leaves behind.
    const QByteArray destinationBytes = NativePath::encode(m_destination);
    const QString record = stagingRecordPath(pattern.mid(pattern.lastIndexOf('/') + 1), destinationBytes);
    if (QDir().mkpath(stagingRecordFolder())) {
        const int fd = ::open(NativePath::encode(record).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd >= 0) {
            const bool written = ::write(fd, destinationBytes.constData(), size_t(destinationBytes.size()))
                == ssize_t(destinationBytes.size());
            if (::close(fd) == 0 && written)
                m_record = record;
            else
                ::unlink(NativePath::encode(record).constData());
        }
    }
    return true;
}

QStringList ArchiveExtractionStaging::escapingLinks() const
{
    QStringList out;
    if (m_path.isEmpty())
        return out;
    char resolved[PATH_MAX];
    if (!::realpath(NativePath::encode(m_path).constData(), resolved))
        return {m_path};
    collectEscapingLinks(NativePath::encode(m_path), QByteArray(resolved), &out);
    return out;
}

bool ArchiveExtractionStaging::moveOut(QStringList *moved, QString *error)
{
    for (const QString &name : namesIn(m_path)) {
        const QString from = m_path + QLatin1Char('/') + name;
        QString to = m_destination + QLatin1Char('/') + name;
        bool done = false;
        for (int attempt = 0; attempt < 100 && !done; ++attempt) {
            if (renameNoReplaceNoFallback(from, to)) {
                done = true;
                break;
            }
            if (errno != EEXIST && errno != ENOTEMPTY) {
                if (error)
                    *error = QString::fromLocal8Bit(std::strerror(errno));
                return false;
            }
            // The engine's auto-rename: "name (2).ext" and so on.
            to = TransferConflictResolver::uniqueSiblingPath(m_destination + QLatin1Char('/') + name, error);
            if (to.isEmpty())
                return false;
        }
        if (!done)
            return false;
        if (moved)
            moved->append(to);
    }
    DirectorySync::sync(m_destination);
    return true;
}

void ArchiveExtractionStaging::discard()
{
    if (m_path.isEmpty())
        return;
    removeTree(m_path);
    m_path.clear();
    if (!m_record.isEmpty())
        ::unlink(NativePath::encode(m_record).constData());
    m_record.clear();
}

bool ArchiveExtractionStaging::removeTree(const QString &path)
{
    const QByteArray encoded = NativePath::encode(path);
    struct stat st;
    if (::lstat(encoded.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(encoded.constData()) == 0;
    bool ok = true;
    for (const QString &name : namesIn(path))
        ok = removeTree(path + QLatin1Char('/') + name) && ok;
    return ::rmdir(encoded.constData()) == 0 && ok;
}

int ArchiveExtractionStaging::removeAbandoned(const QString &destination)
{
    static const QByteArray prefix(".pelmora-extract-");
    const QByteArray folder = NativePath::encode(QDir::cleanPath(destination));
    QList<QByteArray> abandoned;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        // ".pelmora-extract-<owner>-XXXXXX": mkdtemp's letters hold no "-".
        const QByteArray rest = name.mid(prefix.size());
        const qsizetype dash = rest.lastIndexOf('-');
        if (dash <= 0)
            continue; // no owner recorded: nobody can tell whose it is
        struct stat st;
        if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        if (ProcessIdentity::stateOf(rest.left(dash)) == ProcessIdentity::State::Gone)
            abandoned.append(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray &name : std::as_const(abandoned)) {
        if (removeTree(NativePath::decode(folder + '/' + name)))
            ++removed;
    }
    return removed;
}

int ArchiveExtractionStaging::removeAbandonedRecorded()
{
    const QByteArray folder = NativePath::encode(stagingRecordFolder());
    QList<QByteArray> gone;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    while (dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const qsizetype dash = name.indexOf('-');
        if (dash > 0 && ProcessIdentity::stateOf(name.left(dash)) == ProcessIdentity::State::Gone)
            gone.append(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray &name : std::as_const(gone)) {
        const QByteArray record = folder + '/' + name;
        QByteArray destination;
        const int fd = ::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            if (got > 0)
                destination = QByteArray(buffer, got);
        }
        if (destination.startsWith('/') && !destination.contains('\0'))
            removed += removeAbandoned(NativePath::decode(destination));
        ::unlink(record.constData());
    }
    return removed;
}
