#include "transfer/engine/OwnedPartialSearch.h"

#include "platform/NativePath.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/OwnedPartialWalk.h"
#include "transfer/engine/TransferConflictResolver.h"

#include <QElapsedTimer>
#include <QMutexLocker>

#include <cerrno>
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
    , m_passed(entry.searchPassed)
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
    m_progress.searchPassed = m_passed;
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
        m_passed = 0;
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
        errno = 0;
        const dirent *entry = ::readdir(m_dir);
        if (!entry) {
            const int err = errno;
            if (err != 0) {
                // Read again from the entries passed once the share is back.
                leaveFolder();
                return {Step::Failed, err};
            }
            finishFolder();
            continue;
        }
        ShareCallGuard::noteAnswer(m_share);
        if (const int err = handleEntry(entry); err != 0) {
            leaveFolder();
            return {Step::Failed, err};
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
        m_passed = 0;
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
        m_passed = 0;
        return 0;
    }
    const QPair<quint64, quint64> key{quint64(self.st_dev), quint64(self.st_ino)};
    if (m_visited.contains(key)) {
        ::close(fd);
        m_left.removeFirst();
        m_passed = 0;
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
    // The entries handled before a kill or a share that went away are
    // passed over: the files removed then are not counted in m_passed, so
    // the same listing lines up again.
    for (int i = 0; i < m_passed; ++i) {
        errno = 0;
        if (!::readdir(m_dir)) {
            const int err = errno;
            if (err != 0) {
                leaveFolder();
                return err;
            }
            break;
        }
        ShareCallGuard::noteAnswer(m_share);
    }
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
    m_passed = 0;
}

int OwnedPartialSearch::handleEntry(const dirent *entry)
{
    const char *rawName = entry->d_name;
    if (rawName[0] == '.' && (rawName[1] == '\0' || (rawName[1] == '.' && rawName[2] == '\0'))) {
        ++m_passed;
        return 0;
    }
    const int fd = ::dirfd(m_dir);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (isShareGoneError(errno))
                return errno;
            ++m_passed;
            return 0;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    const QString path =
        PathText::childPath(m_left.first(), NativePath::decode(rawName, qsizetype(std::strlen(rawName))));
    if (type == DT_DIR) {
        if (m_walkBelow && !m_left.contains(path))
            m_left.append(path);
    } else if (type == DT_REG && TransferConflictResolver::isOwnedPartialPath(path, m_id)) {
        struct stat st {};
        if (::fstatat(fd, rawName, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (isShareGoneError(errno))
                return errno; // this entry is read again once the share is back
        } else if (S_ISREG(st.st_mode)) {
            if (::unlinkat(fd, rawName, 0) == 0) {
                ShareCallGuard::noteAnswer(m_share);
                ++m_removed;
                return 0; // not in the listing any more: not passed
            }
            if (isShareGoneError(errno))
                return errno;
        }
    } else if (type == DT_REG && !m_backupSuffix.isEmpty() && path.endsWith(m_backupSuffix)) {
        m_backups.append(path);
    }
    ++m_passed;
    return 0;
}
