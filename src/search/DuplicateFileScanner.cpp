#include "search/DuplicateFileScanner.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/LocalTimeConverter.h"
#include "platform/NativePath.h"
#include "platform/PathKey.h"
#include "search/DirEntry.h"

#include <QDir>
#include <QHash>
#include <QThread>
#include <QSet>
#include <QtConcurrent/QtConcurrentMap>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>
#include <stdlib.h>

namespace {

constexpr qint64 kChunkSize = 1024 * 1024;
constexpr qint64 kPrefixSize = 4096;
constexpr qint64 kPrefilterMinSize = kPrefixSize;

struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};

size_t qHash(const FileIdentity &id, size_t seed = 0)
{
    return ::qHashMulti(seed, id.device, id.inode);
}

QString canonicalFolder(const QString &path)
{
    const QByteArray bytes = NativePath::encode(path);
    char *resolved = ::realpath(bytes.constData(), nullptr);
    if (!resolved)
        return {};
    const QString result = NativePath::decode(resolved, qstrlen(resolved));
    ::free(resolved);
    return result;
}

bool sameStat(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
           && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
           && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

} // namespace

DuplicateFileScanner::DuplicateFileScanner(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<DuplicateGroup>("DuplicateGroup");
    qRegisterMetaType<QList<DuplicateGroup>>("QVector<DuplicateGroup>");
    qRegisterMetaType<DuplicateScanCriteria>("DuplicateScanCriteria");
    // A bounded pool of its own: hashing is disk-bound, more readers than a
    // few only make a spinning disk seek.
    m_pool.setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
}

void DuplicateFileScanner::requestStop()
{
    m_stop.exchange(true);
}

QStringList DuplicateFileScanner::effectiveRoots(const QStringList &roots, QStringList *missing)
{
    QStringList canonical;
    for (const QString &root : roots) {
        const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(root, true);
        const QString resolved = st.ok && st.directory ? canonicalFolder(root) : QString();
        if (resolved.isEmpty()) {
            if (missing)
                missing->append(root);
            continue;
        }
        canonical.append(resolved);
    }
    // A root that lies inside another one (or repeats it) would put its files
    // into the scan twice.
    QStringList result;
    for (qsizetype i = 0; i < canonical.size(); ++i) {
        bool covered = false;
        for (qsizetype j = 0; j < canonical.size() && !covered; ++j) {
            if (i == j)
                continue;
            if (PathKey::equal(canonical[i], canonical[j]))
                covered = j < i; // the first of equal roots stays
            else if (PathKey::isInside(canonical[i], canonical[j]))
                covered = true;
        }
        if (!covered)
            result.append(canonical[i]);
    }
    return result;
}

bool DuplicateFileScanner::passesExtensionFilter(const QString &lowerSuffix, const QStringList &extensions)
{
    return extensions.isEmpty() || extensions.contains(QLatin1Char('.') + lowerSuffix, Qt::CaseSensitive);
}

void DuplicateFileScanner::collectFilesBySize(const DuplicateScanCriteria &criteria,
                                              QMap<qint64, QList<DuplicateFileEntry>> &bySize, int &fileCount)
{
    fileCount = 0;
    QStringList missing;
    // Missing roots are reported where they stand in the list.
    const QStringList roots = effectiveRoots(criteria.roots, &missing);
    for (const QString &root : missing)
        emit errorOccurred(tr("検索場所にアクセスできません: %1").arg(QDir::toNativeSeparators(root)));

    QSet<FileIdentity> seen;
    const LocalTimeConverter localTime; // reads the time zone once
    for (const QString &root : roots) {
        if (m_stop.load())
            return;
        QList<DirEntry> stack;
        stack.append(DirEntry{root, 0});
        while (!stack.isEmpty()) {
            if (m_stop.load())
                return;
            const DirEntry current = stack.takeLast();
            const bool descend = criteria.maxDepth < 0 || current.depth < criteria.maxDepth;
            NativeDirectoryReader reader(current.path);
            if (!reader.isOpen())
                continue;
            const QString prefix = current.path == QLatin1String("/") ? current.path : current.path + QLatin1Char('/');
            NativeDirectoryReader::Entry entry;
            while (reader.next(entry)) {
                if (m_stop.load())
                    return;
                if (entry.kind == NativeDirectoryReader::Kind::Directory) {
                    if (descend)
                        stack.append(DirEntry{prefix + NativePath::decode(entry.name), current.depth + 1});
                    continue;
                }
                // Links are never followed and only regular files are read:
                // a FIFO or device would block or never end.
                if (entry.kind != NativeDirectoryReader::Kind::Regular)
                    continue;
                const NativeDirectoryReader::Status st = reader.status(entry.name, false);
                if (!st.ok || !st.regularFile || st.size < criteria.minSize)
                    continue;
                const QString name = NativePath::decode(entry.name);
                const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
                if (!passesExtensionFilter(suffix, criteria.extensions))
                    continue;
                const FileIdentity id{st.device, st.inode};
                if (seen.contains(id))
                    continue; // a hard link or a second way to the same file
                seen.insert(id);
                DuplicateFileEntry file;
                file.fileName = name;
                file.absoluteFilePath = prefix + name;
                file.nativePath = QDir::toNativeSeparators(file.absoluteFilePath);
                file.folderPath = QDir::toNativeSeparators(current.path);
                file.size = st.size;
                file.modified = localTime.fromMSecsSinceEpoch(st.modifiedMs);
                bySize[st.size].append(file);
                ++fileCount;
                if (fileCount % 200 == 0)
                    emit progress(tr("ファイル収集中..."), fileCount, 0);
            }
        }
    }
}

QString DuplicateFileScanner::computeSha256(const QString &filePath, qint64 expectedSize)
{
    const QByteArray bytes = NativePath::encode(filePath);
    const int fd = ::open(bytes.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::unique_ptr<int, void (*)(int *)> closer(new int(fd), [](int *p) {
        ::close(*p);
        delete p;
    });
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
        return {};
    if (expectedSize >= 0 && before.st_size != expectedSize)
        return {}; // changed since the walk saw it
    if (before.st_size > kChunkSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (m_beforeRead)
        m_beforeRead(filePath);

    // The algorithm is looked up once: OpenSSL 3 would otherwise fetch it
    // from its provider store (under a lock) for every file.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX *)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!sha256 || !ctx || EVP_DigestInit_ex2(ctx.get(), sha256, nullptr) != 1)
        return {};
    // One buffer per hashing thread: a fresh 1 MiB block per file would be
    // mapped and unmapped by the allocator each time.
    thread_local std::vector<char> buffer(static_cast<size_t>(kChunkSize));
    qint64 total = 0;
    // Reading ends at the size seen when opened; a file that grew or changed
    // meanwhile is caught by the second fstat.
    while (total < before.st_size) {
        if (m_stop.load())
            return {};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {}; // a read error leaves the file out
        }
        if (got == 0)
            break;
        total += got;
        if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(got)) != 1)
            return {};
    }
    // Only a file whose hashed bytes are all of it, unchanged while read,
    // gets a digest.
    struct stat after;
    if (total != before.st_size || ::fstat(fd, &after) != 0 || !sameStat(before, after))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
}

QByteArray DuplicateFileScanner::readPrefix(const QString &filePath, qint64 expectedSize) const
{
    const int fd = ::open(NativePath::encode(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray prefix;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == expectedSize) {
        prefix.resize(kPrefixSize);
        qint64 got = 0;
        while (got < kPrefixSize) {
            const ssize_t n = ::pread(fd, prefix.data() + got, size_t(kPrefixSize - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        prefix.resize(got == kPrefixSize ? got : 0);
    }
    ::close(fd);
    return prefix;
}

QStringList DuplicateFileScanner::digestsOfBucket(const QList<DuplicateFileEntry> &bucket, qint64 size)
{
    // Per file: its digest, an empty string for a file left out (unreadable,
    // changed, or ruled out by its first block), a null string for a file
    // the stop left unread.
    QStringList digests(bucket.size());
    QList<qsizetype> toHash;
    for (qsizetype i = 0; i < bucket.size(); ++i)
        toHash.append(i);

    if (size > kPrefilterMinSize) {
        // Files whose first block no other file of the size shares cannot be
        // duplicates: they are never read whole.
        const QList<QByteArray> prefixes = QtConcurrent::blockingMapped<QList<QByteArray>>(
            &m_pool, toHash, [&](qsizetype i) { return readPrefix(bucket.at(i).absoluteFilePath, size); });
        QHash<QByteArray, int> shared;
        for (const QByteArray &p : prefixes) {
            if (!p.isEmpty())
                ++shared[p];
        }
        toHash.clear();
        for (qsizetype i = 0; i < bucket.size(); ++i) {
            if (!prefixes.at(i).isEmpty() && shared.value(prefixes.at(i)) >= 2)
                toHash.append(i);
            else
                digests[i] = QStringLiteral(""); // left out
        }
    }
    const QStringList computed = QtConcurrent::blockingMapped<QStringList>(
        &m_pool, toHash, [&](qsizetype i) {
            if (m_stop.load())
                return QString();
            const QString d = computeSha256(bucket.at(i).absoluteFilePath, size);
            return d.isEmpty() && !m_stop.load() ? QStringLiteral("") : d;
        });
    for (qsizetype k = 0; k < toHash.size(); ++k)
        digests[toHash.at(k)] = computed.at(k);
    if (m_stop.load()) {
        // Stopped part-way: what follows the first unread file stays uncounted.
        for (qsizetype i = 0; i < digests.size(); ++i) {
            if (digests.at(i).isNull()) {
                for (qsizetype j = i; j < digests.size(); ++j)
                    digests[j] = QString();
                break;
            }
        }
    }
    return digests;
}

void DuplicateFileScanner::scan(const DuplicateScanCriteria &criteria)
{
    m_stop.exchange(false);
    emit started();

    QMap<qint64, QList<DuplicateFileEntry>> bySize;
    int fileCount = 0;
    collectFilesBySize(criteria, bySize, fileCount);
    if (m_stop.load()) {
        emit finished(0, true);
        return;
    }

    int total = 0;
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it) {
        if (it->size() >= 2)
            total += static_cast<int>(it->size());
    }
    emit progress(tr("ハッシュ計算中..."), 0, total);

    QList<DuplicateGroup> groups;
    int hashed = 0;
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it) {
        if (m_stop.load())
            break;
        if (it->size() < 2)
            continue;
        const QList<DuplicateFileEntry> &bucket = *it;
        const QStringList digests = digestsOfBucket(bucket, it.key());
        QList<QString> digestOrder;
        QHash<QString, QList<DuplicateFileEntry>> byDigest;
        for (qsizetype i = 0; i < bucket.size(); ++i) {
            // A file the stop left unread is not counted.
            if (digests.at(i).isNull())
                break;
            ++hashed;
            if (hashed % 10 == 0 || hashed == total)
                emit progress(tr("ハッシュ計算中..."), hashed, total);
            const QString &digest = digests.at(i);
            if (digest.isEmpty())
                continue;
            auto found = byDigest.find(digest);
            if (found == byDigest.end()) {
                digestOrder.append(digest);
                byDigest.insert(digest, {bucket.at(i)});
            } else {
                found->append(bucket.at(i));
            }
        }
        for (const QString &digest : digestOrder) {
            const QList<DuplicateFileEntry> &files = byDigest[digest];
            if (files.size() >= 2)
                groups.append(DuplicateGroup{digest, it.key(), files});
        }
    }
    const bool stopped = m_stop.load();
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    if (!groups.isEmpty())
        emit groupsReady(groups);
    emit finished(static_cast<int>(groups.size()), stopped);
}
