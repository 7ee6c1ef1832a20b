#include "transfer/engine/OwnedPartialWalk.h"

#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QDir>
#include <QRegularExpression>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OwnedPartialWalk::OwnedPartialWalk(const QString &executionId, const QStringList &roots)
    : m_id(executionId)
    , m_roots(roots)
    , m_backupSuffix(TransferConflictResolver::backupPath(QString()))
{
}

QString OwnedPartialWalk::canonicalDirectory(const QString &path)
{
    if (!path.startsWith(QLatin1Char('/')))
        return QString(); // a relative folder would depend on the working directory
    char *resolved = ::realpath(NativePath::encode(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = NativePath::decode(resolved, qsizetype(std::strlen(resolved)));
    struct stat st {};
    const bool isDir = ::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
    std::free(resolved);
    return isDir ? result : QString();
}

bool OwnedPartialWalk::isCanonicalRunId(const QString &id)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(id).hasMatch();
}

void OwnedPartialWalk::handleListed(const QString &listed)
{
    const QString path = QDir::fromNativeSeparators(listed);
    if (path.isEmpty() || !markHandled(path))
        return;
    if (!TransferConflictResolver::isOwnedPartialPath(path, m_id) || !path.startsWith(QLatin1Char('/')))
        return;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const QString parent = canonicalDirectory(slash == 0 ? QStringLiteral("/") : path.left(slash));
    const bool inside = !parent.isEmpty() && std::any_of(m_roots.cbegin(), m_roots.cend(), [&](const QString &root) {
        return PathKey::isSameOrInside(parent, root);
    });
    if (!inside || name.isEmpty() || name == QLatin1String("..") || name == QLatin1String(".")) {
        qWarning().noquote() << QStringLiteral("[Recovery] listed partial file outside the destinations ignored path=%1")
                                    .arg(NativePath::displayText(path));
        return;
    }
    const QString resolved = PathText::childPath(parent, name);
    m_handled.insert(PathKey::key(resolved));
    const QByteArray encoded = NativePath::encode(resolved);
    struct stat st {};
    if (::lstat(encoded.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(encoded.constData()) == 0)
        ++m_removed;
}

// Links are never followed and folders are opened with O_NOFOLLOW, so the
// walk stays inside root.
void OwnedPartialWalk::walk(const QString &root, bool below)
{
    QStringList pending{root};
    while (!pending.isEmpty()) {
        const QString directory = pending.takeLast();
        const int fd = ::open(NativePath::encode(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A bind mount can show a folder inside itself; each folder is read
        // once, so the walk always ends.
        struct stat self {};
        if (::fstat(fd, &self) != 0 || !markVisited(quint64(self.st_dev), quint64(self.st_ino))) {
            ::close(fd);
            continue;
        }
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            continue;
        }
        QStringList backups;
        while (const dirent *entry = ::readdir(dir)) {
            const char *rawName = entry->d_name;
            if (rawName[0] == '.' && (rawName[1] == '\0' || (rawName[1] == '.' && rawName[2] == '\0')))
                continue;
            // A share mounted here is not entered, nor even looked at (a stat
            // of its root asks its server, which may not answer): the mount
            // table alone tells it, and the folder is handed on to be
            // searched on the share's own thread.
            const QString path =
                PathText::childPath(directory, NativePath::decode(rawName, qsizetype(std::strlen(rawName))));
            if (ShareCallGuard::mountPointOf(path) == path && !ShareCallGuard::shareOf(path).isEmpty()) {
                if (below && !m_shareFolders.contains(path))
                    m_shareFolders.append(path);
                continue;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type != DT_DIR && type != DT_REG)
                continue; // links, sockets, devices
            if (type == DT_DIR) {
                if (below)
                    pending.append(path);
            } else if (TransferConflictResolver::isOwnedPartialPath(path, m_id)) {
                if (!markHandled(path))
                    continue;
                struct stat st {};
                if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                    && ::unlinkat(fd, rawName, 0) == 0)
                    ++m_removed;
            } else if (!m_backupSuffix.isEmpty() && path.endsWith(m_backupSuffix)) {
                backups.append(path);
            }
        }
        ::closedir(dir);
        for (const QString &backup : backups)
            restoreBackup(backup);
    }
}

bool OwnedPartialWalk::markVisited(quint64 device, quint64 inode)
{
    const QPair<quint64, quint64> id{device, inode};
    if (m_visited.contains(id))
        return false;
    m_visited.insert(id);
    return true;
}

bool OwnedPartialWalk::markHandled(const QString &path)
{
    const QString key = PathKey::key(path);
    if (m_handled.contains(key))
        return false;
    m_handled.insert(key);
    return true;
}

void OwnedPartialWalk::restoreBackup(const QString &backup)
{
    const QString destination = backup.chopped(TransferConflictResolver::backupPath(QString()).size());
    if (destination.isEmpty() || TransferConflictResolver::backupPath(destination) != backup)
        return;
    // A transfer that replaces this destination right now holds its claim
    // and its backup on purpose: the walk leaves both to it.
    TransferConflictResolver::DestinationClaim claim;
    if (!claim.tryAcquire(destination, true))
        return;
    if (TransferConflictResolver::restoreOrphanedBackup(destination))
        qInfo().noquote() << QStringLiteral("[Recovery] restored orphaned backup path=%1")
                                 .arg(NativePath::displayText(destination));
}
