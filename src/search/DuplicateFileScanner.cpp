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
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>
#include <stdlib.h>

namespace {

constexpr qint64 kChunkSize = 1024 * 1024;
constexpr qint64 kPrefixSize = 4096;
// A bucket of files up to this size is read into memory (each file opened
// once) and compared there, as long as all its files fit in the budget
// together and may stay open at once.
constexpr qint64 kWholeReadMaxSize = 256 * 1024;
constexpr qint64 kWholeReadBudget = 64 * 1024 * 1024;
// Larger files are compared block by block, this many open side by side at
// most, their blocks together within the budget.
constexpr qsizetype kBlockwiseMaxFiles = 64;
constexpr qint64 kBlockwiseBudget = 16 * 1024 * 1024;
constexpr qint64 kBlockwiseMinBlock = 64 * 1024;
// Files a bucket read whole keeps open at most: a share of the process's limit.
qsizetype maxOpenFiles()
{
    static const qsizetype limit = [] {
        struct rlimit rl;
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY)
            return qsizetype(1024);
        return std::min(qsizetype(1024), qsizetype(rl.rlim_cur / 4));
    }();
    return limit;
}
// Keys only sort files into candidates; equal bytes decide.
constexpr size_t kKeySeed = 0x5eed5eedu;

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

class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor &&o) noexcept
        : m_fd(std::exchange(o.m_fd, -1))
    {
    }
    FileDescriptor &operator=(FileDescriptor &&o) noexcept
    {
        if (this != &o) {
            reset();
            m_fd = std::exchange(o.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    ~FileDescriptor() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// Reads exactly `length` bytes from the current position; false on a read
// error or an end before them (a file that shrank).
bool readFully(int fd, char *into, qint64 length)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, into + got, size_t(length - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

struct DigestContextFree
{
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext newDigestContext()
{
    return DigestContext(EVP_MD_CTX_new());
}

bool startSha256(EVP_MD_CTX *ctx)
{
    // The algorithm is looked up once: OpenSSL 3 would otherwise fetch it
    // from its provider store (under a lock) for every file.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return sha256 && EVP_DigestInit_ex2(ctx, sha256, nullptr) == 1;
}

QString finishSha256(EVP_MD_CTX *ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest, &length) != 1)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), length).toHex());
}

QString sha256Of(const char *bytes, qint64 size)
{
    thread_local DigestContext ctx = newDigestContext();
    if (!ctx || !startSha256(ctx.get()) || EVP_DigestUpdate(ctx.get(), bytes, size_t(size)) != 1)
        return {};
    return finishSha256(ctx.get());
}

// Indices whose key at least one other index shares, grouped by key in the
// order of their first index, each group in index order; `take` chooses
// which indices count.
template<typename Take>
std::vector<std::vector<qsizetype>> sharedKeys(const std::vector<size_t> &keys, Take take)
{
    QHash<size_t, qsizetype> groupOf;
    std::vector<std::vector<qsizetype>> groups;
    for (qsizetype i = 0; i < qsizetype(keys.size()); ++i) {
        if (!take(i))
            continue;
        const auto found = groupOf.constFind(keys[size_t(i)]);
        if (found == groupOf.cend()) {
            groupOf.insert(keys[size_t(i)], qsizetype(groups.size()));
            groups.push_back({i});
        } else {
            groups[size_t(*found)].push_back(i);
        }
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto &g) { return g.size() < 2; }),
                 groups.end());
    return groups;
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
    const FileDescriptor closer(fd);
    struct stat before;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode))
        return {};
    if (expectedSize >= 0 && before.st_size != expectedSize)
        return {}; // changed since the walk saw it
    if (before.st_size > kChunkSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (m_beforeRead)
        m_beforeRead(filePath);

    thread_local DigestContext ctx = newDigestContext();
    if (!ctx || !startSha256(ctx.get()))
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
    return finishSha256(ctx.get());
}

struct DuplicateFileScanner::OpenFile
{
    OpenFile() = default;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int fd = -1;
    struct stat before = {};
};

DuplicateFileScanner::ReadResult DuplicateFileScanner::readHead(const QString &filePath, qint64 size, char *into,
                                                                OpenFile *file)
{
    if (m_stop.load())
        return ReadResult::Unread;
    FileDescriptor fd(::open(NativePath::encode(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return ReadResult::LeftOut;
    struct stat before;
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size != size)
        return ReadResult::LeftOut;
    if (m_beforeRead)
        m_beforeRead(filePath);
    if (!readFully(fd.get(), into, std::min(size, kPrefixSize)))
        return ReadResult::LeftOut;
    file->fd = fd.release();
    file->before = before;
    if (size > kPrefixSize)
        return ReadResult::HeadRead; // the rest only if another file starts alike
    return finishRead(file, size, into) ? ReadResult::Read : ReadResult::LeftOut;
}

bool DuplicateFileScanner::finishRead(OpenFile *file, qint64 size, char *into)
{
    // Exactly the bytes the walk saw, and the file unchanged meanwhile.
    const qint64 head = std::min(size, kPrefixSize);
    struct stat after;
    const bool ok = readFully(file->fd, into + head, size - head) && ::fstat(file->fd, &after) == 0
                    && sameStat(file->before, after);
    file->close();
    return ok;
}

bool DuplicateFileScanner::prefixKey(const QString &filePath, qint64 size, size_t *key) const
{
    const int fd = ::open(NativePath::encode(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    const FileDescriptor closer(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != size)
        return false;
    char prefix[kPrefixSize];
    const qint64 length = std::min(size, kPrefixSize);
    if (!readFully(fd, prefix, length))
        return false;
    *key = qHashBits(prefix, size_t(length), kKeySeed);
    return true;
}

void DuplicateFileScanner::compareBlockwise(const QList<DuplicateFileEntry> &bucket,
                                            const std::vector<qsizetype> &members, qint64 size,
                                            std::vector<QString> &digests)
{
    struct Member
    {
        qsizetype index = 0;
        FileDescriptor fd;
        struct stat before = {};
    };
    std::vector<Member> files;
    files.reserve(members.size());
    for (const qsizetype index : members) {
        digests[size_t(index)] = QStringLiteral(""); // left out unless proven a duplicate
        const QString &path = bucket.at(index).absoluteFilePath;
        Member m;
        m.index = index;
        m.fd = FileDescriptor(::open(NativePath::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (!m.fd.valid() || ::fstat(m.fd.get(), &m.before) != 0 || !S_ISREG(m.before.st_mode)
            || m.before.st_size != size)
            continue;
        if (size > kChunkSize)
            ::posix_fadvise(m.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        if (m_beforeRead)
            m_beforeRead(path);
        files.push_back(std::move(m));
    }
    if (files.size() < 2)
        return;

    // One block per file in turn; together they stay within the budget.
    const qint64 block = std::min(size, std::clamp(kBlockwiseBudget / qint64(files.size()), kBlockwiseMinBlock, kChunkSize));
    // One allocation per set of candidates, freed with it: a thread keeps no
    // large buffer once the scan is over.
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(size_t(block) * files.size());
    auto slot = [&](int m) { return buffer.get() + size_t(m) * size_t(block); };

    // Files whose bytes so far are all equal, and the digest of those bytes.
    struct Class
    {
        std::vector<int> members;
        DigestContext ctx;
    };
    std::vector<Class> classes(1);
    classes[0].ctx = newDigestContext();
    if (!classes[0].ctx || !startSha256(classes[0].ctx.get()))
        return;
    for (int m = 0; m < int(files.size()); ++m)
        classes[0].members.push_back(m);

    for (qint64 offset = 0; offset < size && !classes.empty(); offset += block) {
        if (m_stop.load()) {
            for (const Class &c : classes) {
                for (const int m : c.members)
                    digests[size_t(files[size_t(m)].index)] = QString(); // unread
            }
            return;
        }
        const qint64 length = std::min(block, size - offset);
        std::vector<Class> next;
        for (Class &c : classes) {
            std::vector<int> alive;
            for (const int m : c.members) {
                if (readFully(files[size_t(m)].fd.get(), slot(m), length))
                    alive.push_back(m);
                else
                    files[size_t(m)].fd.reset(); // a read error or a file that shrank: left out
            }
            // Split by this block's bytes, keeping the order of the files.
            std::vector<std::vector<int>> parts;
            for (const int m : alive) {
                auto part = std::find_if(parts.begin(), parts.end(), [&](const std::vector<int> &p) {
                    return std::memcmp(slot(p.front()), slot(m), size_t(length)) == 0;
                });
                if (part == parts.end())
                    parts.push_back({m});
                else
                    part->push_back(m);
            }
            // A file alike to no other can have no duplicate: no more reads.
            std::vector<std::vector<int> *> kept;
            for (std::vector<int> &p : parts) {
                if (p.size() >= 2)
                    kept.push_back(&p);
                else
                    files[size_t(p.front())].fd.reset();
            }
            // Each part goes on from the digest of the bytes before this
            // block; the last one takes the class's own context.
            for (size_t k = 0; k < kept.size(); ++k) {
                Class split;
                if (k + 1 == kept.size()) {
                    split.ctx = std::move(c.ctx);
                } else {
                    split.ctx = newDigestContext();
                    if (!split.ctx || EVP_MD_CTX_copy_ex(split.ctx.get(), c.ctx.get()) != 1)
                        continue; // left out: no digest without a context
                }
                split.members = std::move(*kept[k]);
                if (EVP_DigestUpdate(split.ctx.get(), slot(split.members.front()), size_t(length)) != 1)
                    continue;
                next.push_back(std::move(split));
            }
        }
        classes = std::move(next);
    }

    for (Class &c : classes) {
        const QString digest = finishSha256(c.ctx.get());
        if (digest.isEmpty())
            continue;
        for (const int m : c.members) {
            const Member &file = files[size_t(m)];
            struct stat after;
            if (::fstat(file.fd.get(), &after) == 0 && sameStat(file.before, after))
                digests[size_t(file.index)] = digest;
        }
    }
}

QStringList DuplicateFileScanner::digestsReadWhole(const QList<DuplicateFileEntry> &bucket, qint64 size)
{
    const qsizetype count = bucket.size();
    const size_t needed = std::max<size_t>(size_t(count) * size_t(size), 1); // empty files too point somewhere
    if (m_wholeBufferSize < needed) {
        // Grown by doubling and kept for the next buckets: the sizes only
        // grow from one bucket to the next.
        m_wholeBufferSize = std::max(needed, std::min(2 * m_wholeBufferSize, size_t(kWholeReadBudget)));
        m_wholeBuffer.reset();
        m_wholeBuffer = std::make_unique_for_overwrite<char[]>(m_wholeBufferSize);
    }
    char *const contents = m_wholeBuffer.get();
    std::vector<ReadResult> results(size_t(count), ReadResult::Unread);
    std::vector<size_t> keys(size_t(count), 0);
    // Files stay open between their first block and the rest: a file alike
    // to no other at its start is read no further, and none is opened twice.
    std::vector<OpenFile> files(static_cast<size_t>(count));

    std::vector<qsizetype> indices(static_cast<size_t>(count));
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(&m_pool, indices, [&](qsizetype i) {
        char *const bytes = contents + size_t(i) * size_t(size);
        results[size_t(i)] = readHead(bucket.at(i).absoluteFilePath, size, bytes, &files[size_t(i)]);
        if (results[size_t(i)] == ReadResult::Read || results[size_t(i)] == ReadResult::HeadRead)
            keys[size_t(i)] = qHashBits(bytes, size_t(std::min(size, kPrefixSize)), kKeySeed);
    });

    // Candidates share the first block; within them the whole bytes decide.
    std::vector<std::vector<qsizetype>> candidates = sharedKeys(keys, [&](qsizetype i) {
        return results[size_t(i)] == ReadResult::Read || results[size_t(i)] == ReadResult::HeadRead;
    });
    std::vector<char> candidate(static_cast<size_t>(count), 0);
    for (const std::vector<qsizetype> &members : candidates) {
        for (const qsizetype i : members)
            candidate[size_t(i)] = 1;
    }
    std::vector<QString> digests(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        if (results[size_t(i)] != ReadResult::Unread)
            digests[size_t(i)] = QStringLiteral(""); // left out unless proven a duplicate
        if (!candidate[size_t(i)])
            files[size_t(i)].close();
    }
    QtConcurrent::blockingMap(&m_pool, candidates, [&](std::vector<qsizetype> &members) {
        auto bytesOf = [&](qsizetype i) { return contents + size_t(i) * size_t(size); };
        // The rest of each candidate; one that changed or could not be read
        // is left out.
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](qsizetype i) {
                                         return results[size_t(i)] == ReadResult::HeadRead
                                                && !finishRead(&files[size_t(i)], size, bytesOf(i));
                                     }),
                      members.end());
        // Many candidates with the same start are told apart by a hash of all
        // their bytes before any comparison.
        std::vector<size_t> whole(members.size(), 0);
        if (members.size() > 4) {
            for (size_t k = 0; k < members.size(); ++k)
                whole[k] = qHashBits(bytesOf(members[k]), size_t(size), kKeySeed);
        }
        std::vector<size_t> firsts; // positions in members of each content's first file
        std::vector<std::vector<qsizetype>> parts;
        for (size_t k = 0; k < members.size(); ++k) {
            size_t p = 0;
            while (p < firsts.size()
                   && !(whole[firsts[p]] == whole[k]
                        && std::memcmp(bytesOf(members[firsts[p]]), bytesOf(members[k]), size_t(size)) == 0))
                ++p;
            if (p == firsts.size()) {
                firsts.push_back(k);
                parts.emplace_back();
            }
            parts[p].push_back(members[k]);
        }
        for (const std::vector<qsizetype> &part : parts) {
            if (part.size() < 2)
                continue;
            const QString digest = sha256Of(bytesOf(part.front()), size);
            for (const qsizetype i : part)
                digests[size_t(i)] = digest;
        }
    });
    return QStringList(digests.begin(), digests.end());
}

QStringList DuplicateFileScanner::digestsBlockwise(const QList<DuplicateFileEntry> &bucket, qint64 size)
{
    const qsizetype count = bucket.size();
    // Files whose first block no other file of the size shares cannot be
    // duplicates: they are never read whole.
    std::vector<char> opened(size_t(count), 0);
    std::vector<size_t> keys(size_t(count), 0);
    std::vector<qsizetype> indices(static_cast<size_t>(count));
    std::iota(indices.begin(), indices.end(), 0);
    QtConcurrent::blockingMap(&m_pool, indices, [&](qsizetype i) {
        opened[size_t(i)] = prefixKey(bucket.at(i).absoluteFilePath, size, &keys[size_t(i)]);
    });
    const std::vector<std::vector<qsizetype>> candidates =
        sharedKeys(keys, [&](qsizetype i) { return opened[size_t(i)] != 0; });

    std::vector<QString> digests(size_t(count), QStringLiteral("")); // left out unless proven a duplicate
    // Candidates of a start are read side by side and compared block by
    // block; so many that their files would not all stay open are hashed
    // one by one instead.
    struct Job
    {
        std::vector<qsizetype> members;
        bool hashAlone = false;
    };
    std::vector<Job> jobs;
    for (const std::vector<qsizetype> &members : candidates) {
        if (qsizetype(members.size()) <= kBlockwiseMaxFiles) {
            jobs.push_back(Job{members, false});
        } else {
            for (const qsizetype i : members)
                jobs.push_back(Job{{i}, true});
        }
    }
    for (const Job &job : jobs) {
        for (const qsizetype i : job.members)
            digests[size_t(i)] = QString(); // unread until its job has run
    }
    QtConcurrent::blockingMap(&m_pool, jobs, [&](const Job &job) {
        if (m_stop.load())
            return;
        if (!job.hashAlone) {
            compareBlockwise(bucket, job.members, size, digests);
            return;
        }
        const qsizetype i = job.members.front();
        const QString d = computeSha256(bucket.at(i).absoluteFilePath, size);
        digests[size_t(i)] = d.isEmpty() && !m_stop.load() ? QStringLiteral("") : d;
    });
    return QStringList(digests.begin(), digests.end());
}

QStringList DuplicateFileScanner::digestsOfBucket(const QList<DuplicateFileEntry> &bucket, qint64 size)
{
    // Per file: its digest, an empty string for a file left out (unreadable,
    // changed, or alike to no other file), a null string for a file the stop
    // left unread. Files with the same digest are byte for byte the same:
    // their bytes were compared, and the digest is that of the first one.
    QStringList digests = size <= kWholeReadMaxSize && bucket.size() * size <= kWholeReadBudget
                                  && bucket.size() <= maxOpenFiles()
                              ? digestsReadWhole(bucket, size)
                              : digestsBlockwise(bucket, size);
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
    m_wholeBuffer.reset();
    m_wholeBufferSize = 0;
    const bool stopped = m_stop.load();
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    if (!groups.isEmpty())
        emit groupsReady(groups);
    emit finished(static_cast<int>(groups.size()), stopped);
}
