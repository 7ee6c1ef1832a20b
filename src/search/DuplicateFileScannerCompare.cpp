// The reading of DuplicateFileScanner: a file's first probe, the comparison
// of a set of candidates' bytes by each of its ways, and a single file's SHA-256.

#include "search/DuplicateFileScanner.h"
#include "search/DuplicateFileScannerInternal.h"

#include "platform/NativePath.h"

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

using DuplicateFileScannerInternal::kBlockwiseBudget;
using DuplicateFileScannerInternal::kBlockwiseMinBlock;
using DuplicateFileScannerInternal::kChunkSize;
using DuplicateFileScannerInternal::kPrefixSize;

namespace {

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

// A digest context lives for one digest, freed on the thread that made it
// while the scan runs. One kept per reading thread would be freed as that
// thread ends, which a finished thread pool does not wait for: at the
// process's exit it could be freed after OpenSSL has been torn down.
QString sha256Of(const char *bytes, qint64 size)
{
    const DigestContext ctx = newDigestContext();
    if (!ctx || !startSha256(ctx.get()) || EVP_DigestUpdate(ctx.get(), bytes, size_t(size)) != 1)
        return {};
    return finishSha256(ctx.get());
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

    const DigestContext ctx = newDigestContext(); // see sha256Of
    if (!ctx || !startSha256(ctx.get()))
        return {};
    // One buffer per hashing thread: a fresh 1 MiB block per file would be
    // mapped and unmapped by the allocator each time. (Its memory alone is
    // freed at the thread's end, which is safe at any time.)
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
