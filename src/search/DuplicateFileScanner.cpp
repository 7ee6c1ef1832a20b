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
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>
#include <stdlib.h>

namespace {

constexpr qint64 kChunkSize = 1024 * 1024;
// The first and the last block of every same-size file are compared first.
constexpr qint64 kPrefixSize = 4096;
// Candidates up to this size are read into memory, all files of a set at
// once when they fit in the budget together, and compared there.
constexpr qint64 kWholeReadMaxSize = 256 * 1024;
constexpr qint64 kWholeReadBudget = 16 * 1024 * 1024;
// Larger ones are compared block by block, this many open side by side at
// most, their blocks together within the budget; more are hashed one by one.
constexpr qsizetype kBlockwiseMaxFiles = 64;
constexpr qint64 kBlockwiseBudget = 16 * 1024 * 1024;
constexpr qint64 kBlockwiseMinBlock = 64 * 1024;
// Files of consecutive sizes read in one go before their results are taken,
// and the bytes of the small ones among them read whole at once (one open,
// one read: their first and last block are most of them anyway).
constexpr qsizetype kBatchFiles = 4096;
constexpr qint64 kBatchBytes = 32 * 1024 * 1024;
constexpr qint64 kBatchAllBytes = qint64(512) * 1024 * 1024;
constexpr qint64 kReadWholeMaxSize = 2 * kPrefixSize;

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

bool dupScanSameStat(const struct stat &a, const struct stat &b)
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

// Reads exactly `length` bytes at `offset`; false on a read error or an end
// before them (a file that shrank).
bool dupScanReadAt(int fd, char *into, qint64 length, qint64 offset)
{
    qint64 got = 0;
    while (got < length) {
        const ssize_t n = ::pread(fd, into + got, size_t(length - got), off_t(offset + got));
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

// Opens a file again for reading; invalid unless it is still exactly the
// file first opened (same inode, size and times).
FileDescriptor dupScanOpenUnchanged(const QString &path, const struct stat &before)
{
    FileDescriptor fd(::open(NativePath::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st;
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || !dupScanSameStat(before, st)))
        fd.reset();
    return fd;
}

bool dupScanStillUnchanged(const FileDescriptor &fd, const struct stat &before)
{
    struct stat st;
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && dupScanSameStat(before, st);
}

// Files whose bytes lie in memory, split into classes of equal bytes; every
// file of a class of two or more gets the SHA-256 of those bytes. With
// `sortByHash`, an XXH128 of each file sorts many files into likely classes
// first; equal bytes always decide.
void dupScanDigestEqualBytes(const std::vector<std::pair<qsizetype, const char *>> &files, qint64 size,
                             bool sortByHash, QString *out)
{
    std::vector<XXH128_hash_t> whole(files.size(), XXH128_hash_t{0, 0});
    if (sortByHash && files.size() > 2) {
        for (size_t k = 0; k < files.size(); ++k)
            whole[k] = XXH3_128bits(files[k].second, size_t(size));
    }
    std::vector<std::vector<size_t>> parts;
    for (size_t k = 0; k < files.size(); ++k) {
        auto part = std::find_if(parts.begin(), parts.end(), [&](const std::vector<size_t> &p) {
            return XXH128_isEqual(whole[p.front()], whole[k])
                   && std::memcmp(files[p.front()].second, files[k].second, size_t(size)) == 0;
        });
        if (part == parts.end())
            parts.push_back({k});
        else
            part->push_back(k);
    }
    for (const std::vector<size_t> &part : parts) {
        if (part.size() < 2)
            continue;
        const QString digest = sha256Of(files[part.front()].second, size);
        for (const size_t k : part)
            out[files[k].first] = digest;
    }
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
                if (!criteria.extensions.isEmpty()) {
                    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1).toLower();
                    if (!passesExtensionFilter(suffix, criteria.extensions))
                        continue;
                }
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
    if (total != before.st_size || ::fstat(fd, &after) != 0 || !dupScanSameStat(before, after))
        return {};
    return finishSha256(ctx.get());
}

struct DuplicateFileScanner::Probe
{
    enum class State : quint8 { Unread, LeftOut, Read };
    State state = State::Unread;
    quint64 key = 0;
    struct stat before = {};
    char *whole = nullptr; // where a small file is read whole, or null
};

struct DuplicateFileScanner::Candidates
{
    qsizetype bucket = 0; // index in the batch
    std::vector<qsizetype> members; // indices in the bucket, in its order
    const std::vector<Probe> *probes = nullptr; // of the bucket
};

void DuplicateFileScanner::probeFile(const QString &filePath, qint64 size, Probe *probe) const
{
    if (m_stop.load())
        return; // unread
    probe->state = Probe::State::LeftOut;
    const FileDescriptor fd(
        ::open(NativePath::encode(filePath).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() || ::fstat(fd.get(), &probe->before) != 0 || !S_ISREG(probe->before.st_mode)
        || probe->before.st_size != size)
        return;
    if (m_beforeRead)
        m_beforeRead(filePath);
    if (probe->whole) {
        // A small file is read whole at once, and compared in memory.
        struct stat after;
        if (!dupScanReadAt(fd.get(), probe->whole, size, 0) || ::fstat(fd.get(), &after) != 0
            || !dupScanSameStat(probe->before, after))
            return;
        probe->key = XXH3_64bits(probe->whole, size_t(size));
        probe->state = Probe::State::Read;
        return;
    }
    // The first and the last block: files alike at both ends are rare
    // unless they are copies.
    char ends[2 * kPrefixSize];
    const qint64 head = std::min(size, kPrefixSize);
    const qint64 tail = std::min(size - head, kPrefixSize);
    if (!dupScanReadAt(fd.get(), ends, head, 0) || !dupScanReadAt(fd.get(), ends + head, tail, size - tail))
        return;
    probe->key = XXH3_64bits(ends, size_t(head + tail));
    probe->state = Probe::State::Read;
}

void DuplicateFileScanner::compareRead(const Candidates &set, qint64 size, QString *out)
{
    // Read whole when first opened; their keys, a hash of all their bytes,
    // are equal already.
    std::vector<std::pair<qsizetype, const char *>> files;
    for (const qsizetype i : set.members)
        files.emplace_back(i, (*set.probes)[size_t(i)].whole);
    dupScanDigestEqualBytes(files, size, false, out);
}

void DuplicateFileScanner::compareInMemory(const SizeBucket &bucket, const Candidates &set, QString *out) const
{
    const qint64 size = bucket.size;
    const size_t count = set.members.size();
    // One allocation per set, freed with it: a reading thread keeps no large
    // buffer once the scan is over.
    const std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(std::max<size_t>(count * size_t(size), 1));
    std::vector<std::pair<qsizetype, const char *>> files;
    for (size_t k = 0; k < count; ++k) {
        const qsizetype index = set.members[k];
        const struct stat &before = (*set.probes)[size_t(index)].before;
        char *const bytes = buffer.get() + k * size_t(size);
        // Exactly the bytes first seen, and the file unchanged meanwhile.
        const FileDescriptor fd = dupScanOpenUnchanged(bucket.files->at(index).absoluteFilePath, before);
        if (fd.valid() && dupScanReadAt(fd.get(), bytes, size, 0) && dupScanStillUnchanged(fd, before))
            files.emplace_back(index, bytes);
    }
    dupScanDigestEqualBytes(files, size, true, out);
}

void DuplicateFileScanner::compareBlockwise(const SizeBucket &bucket, const Candidates &set, QString *out) const
{
    const qint64 size = bucket.size;
    struct Member
    {
        qsizetype index = 0;
        FileDescriptor fd;
    };
    std::vector<Member> files;
    files.reserve(set.members.size());
    for (const qsizetype index : set.members) {
        Member m;
        m.index = index;
        m.fd = dupScanOpenUnchanged(bucket.files->at(index).absoluteFilePath, (*set.probes)[size_t(index)].before);
        if (!m.fd.valid())
            continue;
        if (size > kChunkSize)
            ::posix_fadvise(m.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        files.push_back(std::move(m));
    }
    if (files.size() < 2)
        return;

    // One block per file in turn; together they stay within the budget.
    const qint64 block = std::min(size, std::clamp(kBlockwiseBudget / qint64(files.size()), kBlockwiseMinBlock, kChunkSize));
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
                    out[files[size_t(m)].index] = QString(); // unread
            }
            return;
        }
        const qint64 length = std::min(block, size - offset);
        std::vector<Class> next;
        for (Class &c : classes) {
            std::vector<int> alive;
            for (const int m : c.members) {
                if (dupScanReadAt(files[size_t(m)].fd.get(), slot(m), length, offset))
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
            if (dupScanStillUnchanged(file.fd, (*set.probes)[size_t(file.index)].before))
                out[file.index] = digest;
        }
    }
}

void DuplicateFileScanner::compareByXxh128(const SizeBucket &bucket, const Candidates &set, QString *out) const
{
    // Too many to keep open side by side: each file is hashed alone, then
    // every file is compared with the first of its hash, two files open at
    // a time.
    const qint64 size = bucket.size;
    std::vector<char> buffer(size_t(std::min(size, kChunkSize)));
    auto openUnchanged = [&](qsizetype index) {
        return dupScanOpenUnchanged(bucket.files->at(index).absoluteFilePath, (*set.probes)[size_t(index)].before);
    };
    auto unchanged = [&](const FileDescriptor &fd, qsizetype index) {
        return dupScanStillUnchanged(fd, (*set.probes)[size_t(index)].before);
    };
    // A stop leaves the whole set unread.
    auto stopped = [&] {
        if (!m_stop.load())
            return false;
        for (const qsizetype i : set.members)
            out[i] = QString();
        return true;
    };
    std::vector<std::pair<XXH128_hash_t, qsizetype>> hashed;
    for (const qsizetype index : set.members) {
        if (stopped())
            return;
        const FileDescriptor fd = openUnchanged(index);
        if (!fd.valid())
            continue;
        XXH3_state_t *const state = XXH3_createState();
        if (!state)
            continue;
        XXH3_128bits_reset(state);
        bool ok = true;
        for (qint64 offset = 0; ok && offset < size; offset += qint64(buffer.size())) {
            const qint64 length = std::min(qint64(buffer.size()), size - offset);
            ok = !m_stop.load() && dupScanReadAt(fd.get(), buffer.data(), length, offset);
            if (ok)
                XXH3_128bits_update(state, buffer.data(), size_t(length));
        }
        const XXH128_hash_t h = XXH3_128bits_digest(state);
        XXH3_freeState(state);
        if (stopped())
            return;
        if (ok && unchanged(fd, index))
            hashed.emplace_back(h, index);
    }
    // Members of one hash stay in bucket order.
    std::stable_sort(hashed.begin(), hashed.end(), [](const auto &a, const auto &b) {
        return XXH128_cmp(&a.first, &b.first) < 0;
    });
    std::vector<char> other(buffer.size());
    for (size_t from = 0; from < hashed.size();) {
        size_t to = from + 1;
        while (to < hashed.size() && XXH128_isEqual(hashed[to].first, hashed[from].first))
            ++to;
        if (to - from >= 2) {
            const qsizetype first = hashed[from].second;
            const FileDescriptor a = openUnchanged(first);
            DigestContext ctx = newDigestContext();
            std::vector<qsizetype> same;
            bool digested = false;
            for (size_t k = from + 1; a.valid() && ctx && k < to; ++k) {
                if (stopped())
                    return;
                const FileDescriptor b = openUnchanged(hashed[k].second);
                if (!b.valid())
                    continue;
                const bool digesting = !digested && startSha256(ctx.get());
                bool equal = true;
                for (qint64 offset = 0; equal && offset < size; offset += qint64(buffer.size())) {
                    const qint64 length = std::min(qint64(buffer.size()), size - offset);
                    equal = !m_stop.load() && dupScanReadAt(a.get(), buffer.data(), length, offset)
                            && dupScanReadAt(b.get(), other.data(), length, offset)
                            && std::memcmp(buffer.data(), other.data(), size_t(length)) == 0;
                    if (equal && digesting)
                        equal = EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(length)) == 1;
                }
                if (equal && unchanged(b, hashed[k].second) && unchanged(a, first)) {
                    same.push_back(hashed[k].second);
                    digested = digested || digesting;
                }
            }
            if (stopped())
                return;
            const QString digest = digested ? finishSha256(ctx.get()) : QString();
            if (!digest.isEmpty()) {
                out[first] = digest;
                for (const qsizetype i : same)
                    out[i] = digest;
            }
        }
        from = to;
    }
}

std::vector<QStringList> DuplicateFileScanner::digestsOfBatch(const std::vector<SizeBucket> &batch)
{
    // Per file: its digest, an empty string for a file left out (unreadable,
    // changed, or alike to no other file), a null string for a file the stop
    // left unread. Files with the same digest are byte for byte the same:
    // their bytes were compared, and the digest is that of the first one.
    std::vector<std::vector<Probe>> probes(batch.size());
    std::vector<std::pair<qsizetype, qsizetype>> all; // (bucket, file)
    size_t arenaSize = 0;
    for (const SizeBucket &bucket : batch) {
        if (bucket.readWhole)
            arenaSize += size_t(bucket.files->size()) * size_t(bucket.size);
    }
    // The small files of the batch, read whole. The memory is kept from
    // batch to batch of a scan: fresh pages would each cost a fault.
    if (!m_arena || m_arenaSize < arenaSize) {
        m_arena.reset();
        m_arenaSize = std::max<size_t>(arenaSize, 1); // empty files too point somewhere
        m_arena = std::make_unique_for_overwrite<char[]>(m_arenaSize);
    }
    char *const arena = m_arena.get();
    size_t used = 0;
    for (size_t b = 0; b < batch.size(); ++b) {
        probes[b].resize(size_t(batch[b].files->size()));
        for (qsizetype i = 0; i < batch[b].files->size(); ++i) {
            all.emplace_back(qsizetype(b), i);
            if (batch[b].readWhole) {
                probes[b][size_t(i)].whole = arena + used;
                used += size_t(batch[b].size);
            }
        }
    }
    // Both ends of every file (small ones whole), many files at once.
    QtConcurrent::blockingMap(&m_pool, all, [&](const std::pair<qsizetype, qsizetype> &at) {
        const SizeBucket &bucket = batch[size_t(at.first)];
        probeFile(bucket.files->at(at.second).absoluteFilePath, bucket.size, &probes[size_t(at.first)][size_t(at.second)]);
    });

    std::vector<QStringList> digests(batch.size());
    std::vector<QString *> outOf(batch.size()); // written by the threads, one file each
    std::vector<Candidates> sets;
    for (size_t b = 0; b < batch.size(); ++b) {
        const std::vector<Probe> &p = probes[b];
        QStringList &out = digests[b];
        out.resize(qsizetype(p.size()));
        outOf[b] = out.data();
        std::vector<size_t> keys(p.size(), 0);
        for (size_t i = 0; i < p.size(); ++i) {
            keys[i] = size_t(p[i].key);
            if (p[i].state != Probe::State::Unread)
                out[qsizetype(i)] = QStringLiteral(""); // left out unless proven a duplicate
        }
        for (std::vector<qsizetype> &members :
             sharedKeys(keys, [&](qsizetype i) { return p[size_t(i)].state == Probe::State::Read; }))
            sets.push_back(Candidates{qsizetype(b), std::move(members), &p});
    }
    // Every set of candidates read and compared on one thread, with as many
    // sets at once as the pool has threads.
    QtConcurrent::blockingMap(&m_pool, sets, [&](const Candidates &set) {
        const SizeBucket &bucket = batch[size_t(set.bucket)];
        QString *const out = outOf[size_t(set.bucket)];
        if (m_stop.load()) {
            for (const qsizetype i : set.members)
                out[i] = QString(); // unread
            return;
        }
        const qsizetype count = qsizetype(set.members.size());
        if (bucket.readWhole)
            compareRead(set, bucket.size, out);
        else if (bucket.size <= kWholeReadMaxSize && count * bucket.size <= kWholeReadBudget)
            compareInMemory(bucket, set, out);
        else if (count <= kBlockwiseMaxFiles)
            compareBlockwise(bucket, set, out);
        else
            compareByXxh128(bucket, set, out);
    });
    if (m_stop.load()) {
        // Stopped part-way: what follows the first unread file stays uncounted.
        for (QStringList &out : digests) {
            // (An empty string compares equal to a null one: isNull tells.)
            const auto first = std::find_if(out.begin(), out.end(), [](const QString &d) { return d.isNull(); });
            std::fill(first, out.end(), QString());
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
    bool unread = false;
    auto it = bySize.cbegin();
    while (it != bySize.cend() && !unread) {
        if (m_stop.load())
            break;
        // Sizes are read in batches of many files, so that the pool's
        // threads stay busy; the results are taken size by size, in order.
        std::vector<SizeBucket> batch;
        qsizetype files = 0;
        qint64 bytes = 0; // of the small files read whole
        qint64 allBytes = 0; // of all, for a batch of large files to end in time for progress
        for (; it != bySize.cend() && files < kBatchFiles && bytes < kBatchBytes && allBytes < kBatchAllBytes; ++it) {
            if (it->size() < 2)
                continue;
            const qint64 wholeBytes = it.key() * it->size();
            const bool readWhole = it.key() <= kReadWholeMaxSize && bytes + wholeBytes <= kBatchBytes;
            batch.push_back(SizeBucket{it.key(), &*it, readWhole});
            files += it->size();
            bytes += readWhole ? wholeBytes : 0;
            allBytes += wholeBytes;
        }
        const std::vector<QStringList> digests = digestsOfBatch(batch);
        for (size_t b = 0; b < batch.size() && !unread; ++b) {
            if (m_stop.load())
                break; // no further size once stopped, even if it was read
            const QList<DuplicateFileEntry> &bucket = *batch[b].files;
            const QStringList &bucketDigests = digests[b];
            QList<QString> digestOrder;
            QHash<QString, QList<DuplicateFileEntry>> byDigest;
            for (qsizetype i = 0; i < bucket.size(); ++i) {
                // A file the stop left unread is not counted, nor anything after it.
                if (bucketDigests.at(i).isNull()) {
                    unread = true;
                    break;
                }
                ++hashed;
                if (hashed % 10 == 0 || hashed == total)
                    emit progress(tr("ハッシュ計算中..."), hashed, total);
                const QString &digest = bucketDigests.at(i);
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
                const QList<DuplicateFileEntry> &same = byDigest[digest];
                if (same.size() >= 2)
                    groups.append(DuplicateGroup{digest, batch[b].size, same});
            }
        }
    }
    m_arena.reset();
    m_arenaSize = 0;
    const bool stopped = m_stop.load();
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        return a.reclaimableBytes() > b.reclaimableBytes();
    });
    if (!groups.isEmpty())
        emit groupsReady(groups);
    emit finished(static_cast<int>(groups.size()), stopped);
}
