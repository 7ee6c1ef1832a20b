#include "transfer/engine/OwnedPartialSearch.h"

#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/OwnedPartialWalk.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OwnedPartialSearch::OwnedPartialSearch(const StrandedPartial &entry)
    : m_progress(entry)
    , m_path(entry.path)
    , m_id(entry.executionId)
    , m_share(entry.share.isEmpty() ? ShareCallGuard::shareOf(entry.path) : entry.share)
    , m_walkBelow(entry.walkBelow)
    , m_started(entry.searchStarted)
    , m_left(entry.searchLeft)
    , m_removed(entry.searchRemoved)
    , m_backupSuffix(TransferConflictResolver::backupPath(QString()))
{
}

OwnedPartialSearch::~OwnedPartialSearch()
{
    closeFolder();
}

bool OwnedPartialSearch::isShareGoneError(int err)
{
    switch (err) {
    case ENOTCONN:
    case EIO:
    case ESTALE:
    case ENODEV:
    case ENXIO:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EINTR:
    case EAGAIN:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
        return true;
    default:
        return false;
    }
}

StrandedPartial OwnedPartialSearch::progress() const
{
    QMutexLocker lock(&m_mutex);
    return m_progress;
}

void OwnedPartialSearch::publish()
{
    QMutexLocker lock(&m_mutex);
    m_progress.searchStarted = m_started;
    m_progress.searchLeft = m_left;
    // Nothing is ever passed on a count: an older build that reads this
    // record reads the folder from its start too.
    m_progress.searchPassed = 0;
    m_progress.searchRemoved = m_removed;
}

OwnedPartialSearch::Result OwnedPartialSearch::step(int budgetMs, int budgetEntries)
{
    bool idle = false;
    if (!m_busy.compare_exchange_strong(idle, true))
        return {Step::Failed, EBUSY};
    const Result result = stepLocked(budgetMs, budgetEntries);
    publish();
    m_busy.store(false);
    return result;
}

OwnedPartialSearch::Result OwnedPartialSearch::stepLocked(int budgetMs, int budgetEntries)
{
    QElapsedTimer clock;
    clock.start();
    if (!m_started) {
        errno = 0;
        const QString root = OwnedPartialWalk::canonicalDirectory(m_path);
        const int err = errno;
        if (root.isEmpty()) {
            if (isShareGoneError(err))
                return {Step::Failed, err};
            return {Step::Gone, 0};
        }
        ShareCallGuard::noteAnswer(m_share);
        m_left = {root};
        m_started = true;
    }
    int handled = 0;
    while (!m_left.isEmpty()) {
        if (!m_dir) {
            const int err = openFirst();
            if (err != 0)
                return {Step::Failed, err};
            ++handled;
            if (!m_dir)
                continue; // dropped: read already, gone or not a folder
        }
        if (m_listed) {
            // The listing gave no types: the entries that may still be
            // folders are asked about, one a turn, until every folder the
            // folder holds was found.
            if (!needsFolderLook()) {
                finishFolder();
                continue;
            }
            if (const int err = lookForFolder(); err != 0) {
                // The whole folder is read again once the share is back.
                leaveFolder();
                return {Step::Failed, err};
            }
        } else {
            errno = 0;
            const dirent *entry = ::readdir(m_dir);
            if (!entry) {
                const int err = errno;
                if (err != 0) {
                    // The whole folder is read again once the share is back.
                    leaveFolder();
                    return {Step::Failed, err};
                }
                endListing();
                continue;
            }
            ShareCallGuard::noteAnswer(m_share);
            if (const int err = handleEntry(entry); err != 0) {
                leaveFolder();
                return {Step::Failed, err};
            }
        }
        if (++handled >= budgetEntries || clock.elapsed() >= budgetMs)
            return {Step::More, 0};
    }
    return {Step::Done, 0};
}

int OwnedPartialSearch::openFirst()
{
    const QString folder = m_left.first();
    const int fd =
        ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (isShareGoneError(err))
            return err;
        // Gone since, a link now, or not readable: nothing of the run's to find.
        m_left.removeFirst();
        return 0;
    }
    ShareCallGuard::noteAnswer(m_share);
    // A bind mount can show a folder inside itself; each folder is read
    // once, so the search always ends.
    struct stat self {};
    if (::fstat(fd, &self) != 0) {
        const int err = errno;
        ::close(fd);
        if (isShareGoneError(err))
            return err;
        m_left.removeFirst();
        return 0;
    }
    const QPair<quint64, quint64> key{quint64(self.st_dev), quint64(self.st_ino)};
    if (m_visited.contains(key)) {
        ::close(fd);
        m_left.removeFirst();
        return 0;
    }
    m_dir = ::fdopendir(fd);
    if (!m_dir) {
        const int err = errno;
        ::close(fd);
        return err != 0 ? err : ENOMEM;
    }
    m_visited.insert(key);
    m_dirKey = key;
    m_backups.clear();
    m_listed = false;
    m_maybeFolders.clear();
    m_foldersFound = 0;
    m_dirStat = self;
    m_expectedKnown = false;
    m_expectedFolders = -1;
    // A folder is always read from its first entry, also after a kill or a
    // share that went away: entries removed or added meanwhile (by the user,
    // another PC or the server) move every later one, so no count or place
    // in an older listing says which entries were read. The files removed
    // before are gone from it, and the folders found before are listed once.
    return 0;
}

void OwnedPartialSearch::closeFolder()
{
    if (m_dir) {
        ::closedir(m_dir);
        m_dir = nullptr;
    }
}

void OwnedPartialSearch::leaveFolder()
{
    closeFolder();
    m_visited.remove(m_dirKey);
}

void OwnedPartialSearch::finishFolder()
{
    closeFolder();
    const QStringList backups = m_backups;
    m_backups.clear();
    for (const QString &backup : backups)
        OwnedPartialWalk::restoreBackup(backup);
    m_left.removeFirst();
}

int OwnedPartialSearch::handleEntry(const dirent *entry)
{
    const char *rawName = entry->d_name;
    if (rawName[0] == '.' && (rawName[1] == '\0' || (rawName[1] == '.' && rawName[2] == '\0')))
        return 0;
    const int fd = ::dirfd(m_dir);
    const QString path =
        PathText::childPath(m_left.first(), NativePath::decode(rawName, qsizetype(std::strlen(rawName))));
    const bool owned = TransferConflictResolver::isOwnedPartialPath(path, m_id);
    const bool backup = !owned && !m_backupSuffix.isEmpty() && path.endsWith(m_backupSuffix);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        // A listing without types: only a name the run's files can have
        // costs a call here (the removal below looks at it anyway, and a
        // backup is put back only while it is a file). Any other entry
        // matters only when it is a folder to read: those are asked about
        // once the listing has ended, and only as many as the folder holds.
        if (owned || backup) {
            type = DT_REG;
        } else {
            if (!m_walkBelow)
                return 0;
            if (!m_expectedKnown) {
                m_expectedFolders = expectedSubfolders(fd, m_dirStat);
                m_expectedKnown = true;
            }
            if (m_expectedFolders != 0)
                m_maybeFolders.append(QByteArray(rawName));
            return 0;
        }
    }
    if (type == DT_DIR) {
        ++m_foldersFound;
        if (m_walkBelow && !m_left.contains(path))
            m_left.append(path);
    } else if (type == DT_REG && owned) {
        struct stat st {};
        if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (isShareGoneError(errno))
                return errno; // this entry is read again once the share is back
        } else if (S_ISREG(st.st_mode)) {
            ShareCallGuard::noteAnswer(m_share);
            if (::unlinkat(fd, rawName, 0) == 0) {
                ShareCallGuard::noteAnswer(m_share);
                ++m_removed;
                return 0;
            }
            if (isShareGoneError(errno))
                return errno;
        } else if (S_ISDIR(st.st_mode)) {
            // A folder named like the run's files: read like any other.
            ++m_foldersFound;
            if (m_walkBelow && !m_left.contains(path))
                m_left.append(path);
        }
    } else if (type == DT_REG && backup) {
        m_backups.append(path);
    }
    return 0;
}

int OwnedPartialSearch::expectedSubfolders(int fd, const struct stat &self)
{
    // Most file systems count a folder's links as two plus its folders. One
    // that does not (many FUSE file systems say 2, or 1, for every folder)
    // never shows a count of three or more: only a count above two seen on
    // the same file system, here or in the folder above, is trusted.
    const quint64 device = quint64(self.st_dev);
    if (!m_countingDevices.contains(device)) {
        if (self.st_nlink >= 3) {
            m_countingDevices.insert(device);
        } else if (!m_askedAbove.contains(device)) {
            m_askedAbove.insert(device);
            struct stat above {};
            if (::fstatat(fd, "..", &above, AT_SYMLINK_NOFOLLOW) == 0 && quint64(above.st_dev) == device
                && S_ISDIR(above.st_mode) && above.st_nlink >= 3)
                m_countingDevices.insert(device);
        }
    }
    if (!m_countingDevices.contains(device) || self.st_nlink < 2)
        return -1;
    return int(std::min<nlink_t>(self.st_nlink - 2, nlink_t(INT_MAX)));
}

void OwnedPartialSearch::endListing()
{
    m_listed = true;
    // Names without an extension first: a folder of recordings is rarely
    // named like a file, so the folders are found after few calls.
    std::stable_partition(m_maybeFolders.begin(), m_maybeFolders.end(),
                          [](const QByteArray &name) { return name.lastIndexOf('.') <= 0; });
}

bool OwnedPartialSearch::needsFolderLook() const
{
    return !m_maybeFolders.isEmpty() && (m_expectedFolders < 0 || m_foldersFound < m_expectedFolders);
}

int OwnedPartialSearch::lookForFolder()
{
    const QByteArray name = m_maybeFolders.takeFirst();
    struct stat st {};
    if (::fstatat(::dirfd(m_dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return isShareGoneError(errno) ? errno : 0;
    ShareCallGuard::noteAnswer(m_share);
    if (!S_ISDIR(st.st_mode))
        return 0;
    // More folders than the count said: it is not to be trusted here, and
    // every entry left is asked about.
    if (m_expectedFolders >= 0 && ++m_foldersFound > m_expectedFolders)
        m_expectedFolders = -1;
    const QString path =
        PathText::childPath(m_left.first(), NativePath::decode(name.constData(), name.size()));
    if (!m_left.contains(path))
        m_left.append(path);
    return 0;
}
