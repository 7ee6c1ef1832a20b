#include "distribution/PlanSourceScanner.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/PathText.h"
#include "platform/ShareCallGuard.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


void applyStat(PlanSourceScanner::File *file, const NativeStat &stat)
{
    file->statDone = true;
    file->statOk = stat.ok;
    file->size = stat.size;
    file->hasModifiedTime = stat.hasModifiedTime;
    file->modifiedMs = stat.modifiedMs;
    file->hasBirthTime = stat.hasBirthTime;
    file->birthMs = stat.birthMs;
}

bool isAscii(const char *bytes, std::size_t length)
{
    unsigned char any = 0;
    for (std::size_t i = 0; i < length; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return any < 0x80;
}

// folder + "/" + the decoded name in one allocation when the name is plain
// ASCII (most are); otherwise through NativePath.
QString childPath(const QString &folder, const char *name, std::size_t length, qsizetype *nameStart)
{
    if (isAscii(name, length)) {
        QString path;
        path.reserve(folder.size() + 1 + qsizetype(length));
        path += folder;
        if (!folder.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        *nameStart = path.size();
        path += QLatin1StringView(name, qsizetype(length));
        return path;
    }
    const QString decoded = NativePath::decode(name, qsizetype(length));
    QString path = PathText::childPath(folder, decoded);
    *nameStart = path.size() - decoded.size();
    return path;
}

QByteArray joined(const QByteArray &folder, const char *name, std::size_t length)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    path.append(name, qsizetype(length));
    return path;
}

bool exists(const QString &path)
{
    return NativeStat::query(path, 0, false).ok;
}

} // namespace

PlanSourceScanner::PlanSourceScanner(unsigned walkFields)
    : m_walkFields(walkFields)
{
    m_names.reserve(1 << 20);
}

std::size_t PlanSourceScanner::storeName(const char *bytes, std::size_t length)
{
    const std::size_t offset = m_names.size();
    m_names.append(bytes, length);
    m_names.push_back('\0');
    return offset;
}

QString PlanSourceScanner::absoluteCleanPath(const QString &path)
{
    if (path.isEmpty())
        return QString();
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    QByteArray cwd(4096, Qt::Uninitialized);
    while (!getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE)
            return QDir::cleanPath(path);
        cwd.resize(cwd.size() * 2);
    }
    return QDir::cleanPath(NativePath::decode(cwd.constData(), qsizetype(std::strlen(cwd.constData())))
                           + QLatin1Char('/') + path);
}

bool PlanSourceScanner::addSource(const QString &source, QString *missingPath)
{
    // A backslash is a legal name character here, so it is read as a
    // separator only when the path as given does not exist.
    QString path = source;
    QByteArray bytes = NativePath::encode(path);
    // One look at a source that is there (a share may answer each call only
    // after a while); the existence checks are asked only when it is not. A
    // file named as a source brings its size and time from that same look,
    // so the plan does not ask for them again.
    // On a FUSE share the lookup of the path brings the attributes too.
    const QString share = ShareCallGuard::shareOf(path);
    const unsigned fields = NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime | m_walkFields
                            | (ShareCallGuard::isFuseShare(share) ? unsigned(NativeStat::HeldAttributes) : 0u);
    NativeStat target = NativeStat::query(AT_FDCWD, bytes.constData(), fields, true);
    if (!target.ok) {
        if (!exists(path))
            path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!exists(path)) {
            if (missingPath)
                *missingPath = path;
            return false;
        }
        bytes = NativePath::encode(path);
        target = NativeStat::query(AT_FDCWD, bytes.constData(), fields, true);
    }
    if (!target.ok)
        return true;  // a broken link: exists, but neither file nor folder
    // A share serving this and other calls in turn is busy, not gone.
    ShareCallGuard::noteAnswer(share);
    if (target.directory) {
        // A folder named as a source is walked even when it is a link; links
        // to folders met inside it are not followed.
        walk(bytes, absoluteCleanPath(path));
    } else if (target.regularFile) {
        File file;
        file.path = absoluteCleanPath(path);
        file.nameStart = file.path.lastIndexOf(QLatin1Char('/')) + 1;
        file.rawName = storeName(bytes.constData(), std::size_t(bytes.size()));
        applyStat(&file, target);
        m_files.push_back(std::move(file));
    }
    return true;
}

void PlanSourceScanner::walk(const QByteArray &folderBytes, const QString &folderText)
{
    const int fd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    const int folderIndex = int(m_folders.size());
    m_folders.push_back(Folder{folderBytes});

    // The whole folder is read (and its files stat'ed while it is open)
    // before any sub-folder is entered, so one descriptor is open at a time
    // however deep the tree is. The order stays the file system's. The
    // entries of all open levels share one pool.
    const std::size_t first = m_entries.size();
    while (const struct dirent *de = readdir(dir)) {
        const char *name = de->d_name;
        if (name[0] == '.')
            continue;  // hidden, "." and ".."
        unsigned char type = de->d_type;
        Entry entry;
        NativeStat stat;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = IFTODT(st.st_mode);
        }
        if (type == DT_LNK) {
            // A link counts as what it points to: a file is listed, a folder
            // is not entered, a broken link is left out.
            stat = NativeStat::query(fd, name, NativeStat::Type | m_walkFields, true);
            if (!stat.ok || !stat.regularFile)
                continue;
            entry.statDone = m_walkFields != 0;
            type = DT_REG;
        }
        if (type == DT_DIR) {
            entry.folder = true;
        } else if (type == DT_REG) {
            if (m_walkFields && !entry.statDone) {
                stat = NativeStat::query(fd, name, m_walkFields, false);
                entry.statDone = true;
            }
        } else {
            continue;  // pipes, sockets, devices
        }
        entry.length = std::strlen(name);
        entry.name = storeName(name, entry.length);
        if (entry.statDone) {
            entry.stat = m_stats.size();
            m_stats.push_back(stat);
        }
        m_entries.push_back(entry);
    }
    closedir(dir);

    const std::size_t end = m_entries.size();
    for (std::size_t i = first; i < end; ++i) {
        const Entry entry = m_entries[i];  // the pool grows while sub-folders are walked
        const char *name = m_names.data() + entry.name;
        if (entry.folder) {
            qsizetype nameStart = 0;
            const QString text = childPath(folderText, name, entry.length, &nameStart);
            walk(joined(folderBytes, name, entry.length), text);
            continue;
        }
        File file;
        file.path = childPath(folderText, name, entry.length, &file.nameStart);
        file.folder = folderIndex;
        file.rawName = entry.name;
        if (entry.statDone)
            applyStat(&file, m_stats[entry.stat]);
        m_files.push_back(std::move(file));
    }
    m_entries.resize(first);
    if (first == 0)
        m_stats.clear();
}

void PlanSourceScanner::statFiles(const std::vector<int> &indexes, unsigned fields)
{
    // Files of one folder are stat'ed relative to that folder, opened once
    // per run of its files, instead of resolving every full path again.
    int openFolder = -1;
    int folderFd = -1;
    for (int index : indexes) {
        File &file = m_files[std::size_t(index)];
        if (file.statDone)
            continue;
        const char *name = m_names.data() + file.rawName;
        if (file.folder < 0) {
            applyStat(&file, NativeStat::query(AT_FDCWD, name, fields, true));
            continue;
        }
        if (file.folder != openFolder) {
            if (folderFd >= 0)
                ::close(folderFd);
            openFolder = file.folder;
            folderFd = ::open(m_folders[std::size_t(openFolder)].path.constData(),
                              O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        // A link was found to point at a file; its size and time are the file's.
        applyStat(&file, folderFd >= 0 ? NativeStat::query(folderFd, name, fields, true) : NativeStat());
    }
    if (folderFd >= 0)
        ::close(folderFd);
}
