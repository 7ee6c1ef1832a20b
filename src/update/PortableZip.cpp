#include "update/PortableZip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t PortableZipMaxArchive = 1073741824ull;
constexpr uint64_t PortableZipMaxEntry = 536870912ull;
constexpr uint64_t PortableZipMaxTotal = 2147483648ull;
constexpr size_t PortableZipChunk = 1048576;

struct PortableZipEntry
{
    std::string name; // decoded, UTF-8
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint32_t localOffset = 0;
    uint16_t madeBy = 0;
    uint32_t externalAttributes = 0;
    bool directory = false;
};

class PortableZipFd
{
public:
    explicit PortableZipFd(int fd = -1) : m_fd(fd) {}
    ~PortableZipFd() { reset(); }
    PortableZipFd(const PortableZipFd &) = delete;
    PortableZipFd &operator=(const PortableZipFd &) = delete;
    PortableZipFd(PortableZipFd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    PortableZipFd &operator=(PortableZipFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    bool valid() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

uint16_t portableZipU16(const std::vector<unsigned char> &data, uint64_t at)
{
    return uint16_t(data[at] | (data[at + 1] << 8));
}

uint32_t portableZipU32(const std::vector<unsigned char> &data, uint64_t at)
{
    return uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16)
        | (uint32_t(data[at + 3]) << 24);
}

bool portableZipSetError(std::string *error, const char *text)
{
    if (error)
        *error = text;
    return false;
}

bool portableZipValidUtf8(const std::string &text)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        if ((extra == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Names without the UTF-8 flag come from Japanese Windows archivers: CP932.
std::string portableZipFromCp932(const std::string &raw)
{
    bool ascii = true;
    for (const char c : raw)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return raw;
    iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string();
    std::string out(raw.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(raw.data());
    size_t inLeft = raw.size();
    char *outPtr = out.data();
    size_t outLeft = out.size();
    const size_t result = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    ::iconv_close(converter);
    if (result == size_t(-1) || inLeft != 0)
        return std::string();
    out.resize(out.size() - outLeft);
    return out;
}

// The name's segments when it is a safe relative path; false otherwise.
bool portableZipSplitName(std::string name, std::vector<std::string> *segments)
{
    if (name.find('\0') != std::string::npos)
        return false;
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos
        || name.find("//") != std::string::npos)
        return false;
    if (name.back() == '/') // a folder entry
        name.pop_back();
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        segments->push_back(part);
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// Opens (making it when asked) the directory `name` inside `parent`, never
// through a link.
PortableZipFd portableZipOpenDirectory(int parent, const std::string &name, bool create)
{
    if (create && ::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
        return PortableZipFd();
    return PortableZipFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The directory that holds segments[0 .. count-1] below the root.
PortableZipFd portableZipWalk(int root, const std::vector<std::string> &segments, size_t count)
{
    PortableZipFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current.valid(); ++i)
        current = portableZipOpenDirectory(current.get(), segments[i], true);
    return current;
}

bool portableZipWriteAll(int fd, const unsigned char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::min(size, PortableZipChunk));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

void portableZipRemoveContents(int dirFd)
{
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::pair<std::string, bool>> names;
    while (dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const bool isDir = ::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        names.emplace_back(name, isDir);
    }
    ::closedir(dir);
    for (const auto &[name, isDir] : names) {
        if (isDir) {
            PortableZipFd child(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (child.valid())
                portableZipRemoveContents(child.get());
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

class PortableZipExtraction
{
public:
    PortableZipExtraction(const std::string &destination, std::string *error) : m_destination(destination), m_error(error) {}

    bool run(const std::string &archivePath);

private:
    bool fail(const char *text)
    {
        m_root.reset();
        PortableZip::removeTree(m_destination);
        return portableZipSetError(m_error, text);
    }
    bool readArchive(const std::string &archivePath);
    bool createDestination();
    bool readDirectory(uint64_t offset, uint32_t count);
    bool checkOverlaps();
    bool writeEntry(const PortableZipEntry &entry, uint64_t *total);
    bool writeFileData(int fd, const PortableZipEntry &entry, uint64_t dataStart);

    std::string m_destination;
    std::string *m_error;
    std::vector<unsigned char> m_data;
    std::vector<PortableZipEntry> m_entries;
    uint64_t m_directoryStart = 0;
    uint64_t m_directoryEnd = 0;
    PortableZipFd m_root;
};

bool PortableZipExtraction::readArchive(const std::string &archivePath)
{
    PortableZipFd fd(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return portableZipSetError(m_error, "could not open zip");
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return portableZipSetError(m_error, "could not open zip");
    const uint64_t size = uint64_t(info.st_size);
    if (size < 22 || size > PortableZipMaxArchive)
        return portableZipSetError(m_error, "zip is too large");
    m_data.assign(size_t(size), 0);
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.get(), m_data.data() + done, size_t(std::min<uint64_t>(size - done, 1 << 24)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return portableZipSetError(m_error, "could not read zip");
        done += uint64_t(got);
    }
    return true;
}

bool PortableZipExtraction::createDestination()
{
    // Every existing folder on the way must be a real folder; the last one
    // is made when missing.
    std::string path;
    size_t start = 0;
    if (m_destination.empty())
        return false;
    while (start <= m_destination.size()) {
        const size_t slash = m_destination.find('/', start);
        path = m_destination.substr(0, slash);
        start = slash == std::string::npos ? m_destination.size() + 1 : slash + 1;
        if (path.empty())
            continue;
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info;
    if (::lstat(m_destination.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    m_root = PortableZipFd(::open(m_destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_root.valid();
}

bool PortableZipExtraction::readDirectory(uint64_t offset, uint32_t count)
{
    const uint64_t size = m_data.size();
    uint64_t at = offset;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 46 > size || portableZipU32(m_data, at) != 0x02014b50u)
            return fail("zip directory is invalid");
        PortableZipEntry entry;
        entry.madeBy = portableZipU16(m_data, at + 4);
        entry.flags = portableZipU16(m_data, at + 8);
        entry.method = portableZipU16(m_data, at + 10);
        entry.crc = portableZipU32(m_data, at + 16);
        entry.compressedSize = portableZipU32(m_data, at + 20);
        entry.uncompressedSize = portableZipU32(m_data, at + 24);
        const uint64_t nameLength = portableZipU16(m_data, at + 28);
        const uint64_t extraLength = portableZipU16(m_data, at + 30);
        const uint64_t commentLength = portableZipU16(m_data, at + 32);
        entry.externalAttributes = portableZipU32(m_data, at + 38);
        entry.localOffset = portableZipU32(m_data, at + 42);
        if (at + 46 + nameLength > size)
            return fail("zip entry name is truncated");
        const std::string raw(reinterpret_cast<const char *>(m_data.data() + at + 46), size_t(nameLength));
        if (entry.flags & 0x0800)
            entry.name = portableZipValidUtf8(raw) ? raw : std::string();
        else
            entry.name = portableZipFromCp932(raw);
        entry.directory = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
        m_entries.push_back(std::move(entry));
        at += 46 + nameLength + extraLength + commentLength;
    }
    m_directoryStart = offset;
    m_directoryEnd = std::min<uint64_t>(at, size);
    return true;
}

// Entries whose stored bytes share space with each other or with the central
// directory are how the worst ZIP bombs multiply their output; a package is
// never built that way.
bool PortableZipExtraction::checkOverlaps()
{
    const uint64_t size = m_data.size();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const PortableZipEntry &entry : m_entries) {
        if (entry.directory)
            continue;
        const uint64_t local = entry.localOffset;
        if (local + 30 > size || portableZipU32(m_data, local) != 0x04034b50u)
            continue; // reported in order by the entry itself
        const uint64_t dataStart = local + 30 + portableZipU16(m_data, local + 26) + portableZipU16(m_data, local + 28);
        if (dataStart + entry.compressedSize > size)
            continue; // likewise
        ranges.emplace_back(local, std::max(dataStart + entry.compressedSize, local + 30));
    }
    if (m_directoryEnd > m_directoryStart)
        ranges.emplace_back(m_directoryStart, m_directoryEnd);
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].first < ranges[i - 1].second)
            return fail("zip entries overlap");
    }
    return true;
}

bool PortableZipExtraction::writeFileData(int fd, const PortableZipEntry &entry, uint64_t dataStart)
{
    const unsigned char *source = m_data.data() + dataStart;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    if (entry.method == 0) {
        for (uint64_t done = 0; done < entry.uncompressedSize;) {
            const size_t take = size_t(std::min<uint64_t>(entry.uncompressedSize - done, PortableZipChunk));
            crc = ::crc32(crc, source + done, uInt(take));
            done += take;
        }
        if (uint32_t(crc) != entry.crc) {
            portableZipSetError(m_error, "zip crc mismatch");
            return false;
        }
        if (!portableZipWriteAll(fd, source, entry.uncompressedSize)) {
            portableZipSetError(m_error, "could not write extracted file");
            return false;
        }
        return true;
    }
    // DEFLATE, streamed: the output never exceeds the size the directory
    // declares, whatever the data would expand to.
    z_stream stream{};
    if (::inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        portableZipSetError(m_error, "zip inflate failed");
        return false;
    }
    std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&stream, ::inflateEnd);
    std::vector<unsigned char> out(PortableZipChunk);
    uint64_t inputLeft = entry.compressedSize;
    const unsigned char *input = source;
    uint64_t produced = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const uInt take = uInt(std::min<uint64_t>(inputLeft, 1u << 30));
            stream.next_in = const_cast<Bytef *>(input);
            stream.avail_in = take;
            input += take;
            inputLeft -= take;
        }
        const uint64_t room = std::min<uint64_t>(out.size(), uint64_t(entry.uncompressedSize) - produced + 1);
        stream.next_out = out.data();
        stream.avail_out = uInt(room);
        status = ::inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            portableZipSetError(m_error, "zip inflate failed");
            return false;
        }
        const size_t got = size_t(room - stream.avail_out);
        produced += got;
        if (produced > entry.uncompressedSize || (got == 0 && stream.avail_in == 0 && inputLeft == 0 && status != Z_STREAM_END)) {
            portableZipSetError(m_error, "zip inflate failed");
            return false;
        }
        crc = ::crc32(crc, out.data(), uInt(got));
        if (got > 0 && !portableZipWriteAll(fd, out.data(), got)) {
            portableZipSetError(m_error, "could not write extracted file");
            return false;
        }
    }
    if (produced != entry.uncompressedSize) {
        portableZipSetError(m_error, "zip inflate failed");
        return false;
    }
    if (uint32_t(crc) != entry.crc) {
        portableZipSetError(m_error, "zip crc mismatch");
        return false;
    }
    return true;
}

bool PortableZipExtraction::writeEntry(const PortableZipEntry &entry, uint64_t *total)
{
    const uint32_t unixType = entry.externalAttributes & 0xF0000000u;
    const bool madeOnUnix = (entry.madeBy >> 8) == 3;
    // On Unix only plain files and folders: no links, devices, pipes, sockets.
    const bool specialFile = madeOnUnix && unixType != 0 && unixType != 0x80000000u && unixType != 0x40000000u;
    if ((entry.flags & 1) || specialFile || entry.compressedSize == 0xFFFFFFFFu || entry.uncompressedSize == 0xFFFFFFFFu
        || entry.localOffset == 0xFFFFFFFFu || entry.name.empty())
        return fail("unsafe zip entry");
    std::vector<std::string> segments;
    if (!portableZipSplitName(entry.name, &segments))
        return fail("zip entry escapes extract root");
    if (entry.directory) {
        PortableZipFd dir = portableZipWalk(m_root.get(), segments, segments.size());
        if (!dir.valid())
            return fail("could not create directory");
        return true;
    }
    if (entry.method != 0 && entry.method != 8)
        return fail("unsupported zip method");
    *total += entry.uncompressedSize;
    if (*total > PortableZipMaxTotal || entry.uncompressedSize > PortableZipMaxEntry)
        return fail("zip entry is too large");
    const uint64_t size = m_data.size();
    const uint64_t local = entry.localOffset;
    if (local + 30 > size || portableZipU32(m_data, local) != 0x04034b50u)
        return fail("zip local header is invalid");
    const uint64_t dataStart = local + 30 + portableZipU16(m_data, local + 26) + portableZipU16(m_data, local + 28);
    if (dataStart + entry.compressedSize > size)
        return fail("zip entry is truncated");
    if (entry.method == 0 && entry.compressedSize != entry.uncompressedSize)
        return fail("stored zip size mismatch");

    PortableZipFd parent = portableZipWalk(m_root.get(), segments, segments.size() - 1);
    if (!parent.valid())
        return fail("could not write extracted file");
    mode_t mode = 0644;
    if (madeOnUnix && unixType == 0x80000000u) {
        const mode_t bits = mode_t((entry.externalAttributes >> 16) & 0755);
        if (bits & 0400)
            mode = bits;
    }
    PortableZipFd file(::openat(parent.get(), segments.back().c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return fail("could not write extracted file");
    std::string failure;
    std::string *saved = m_error;
    m_error = &failure;
    const bool written = writeFileData(file.get(), entry, dataStart);
    m_error = saved;
    if (!written) {
        file.reset();
        return fail(failure.c_str());
    }
    const bool moded = ::fchmod(file.get(), mode) == 0;
    if (::close(file.release()) != 0 || !moded)
        return fail("could not write extracted file");
    return true;
}

bool PortableZipExtraction::run(const std::string &archivePath)
{
    if (!readArchive(archivePath))
        return false;
    const uint64_t size = m_data.size();
    const uint64_t lowest = size >= 65557 ? size - 65557 : 0;
    uint64_t end = UINT64_MAX;
    for (uint64_t at = size - 22;; --at) {
        if (portableZipU32(m_data, at) == 0x06054b50u) {
            end = at;
            break;
        }
        if (at == lowest)
            break;
    }
    if (end == UINT64_MAX)
        return portableZipSetError(m_error, "zip directory is missing");
    const uint32_t count = portableZipU16(m_data, end + 10);
    const uint32_t directorySize = portableZipU32(m_data, end + 12);
    const uint32_t directoryOffset = portableZipU32(m_data, end + 16);
    // A ZIP64 locator right before the end record marks a ZIP64 archive too.
    const bool zip64Locator = end >= 20 && portableZipU32(m_data, end - 20) == 0x07064b50u;
    if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu || zip64Locator)
        return portableZipSetError(m_error, "zip64 is not supported");
    if (uint64_t(directoryOffset) + directorySize > size)
        return portableZipSetError(m_error, "zip directory is truncated");
    if (!createDestination())
        return portableZipSetError(m_error, "could not create directory");
    if (count == 0)
        return true;
    if (!readDirectory(directoryOffset, count) || !checkOverlaps())
        return false;
    uint64_t total = 0;
    for (const PortableZipEntry &entry : m_entries) {
        if (!writeEntry(entry, &total))
            return false;
    }
    return true;
}

} // namespace

bool PortableZip::extract(const std::string &archivePath, const std::string &destination, std::string *error)
{
    PortableZipExtraction extraction(destination, error);
    return extraction.run(archivePath);
}

void PortableZip::removeTree(const std::string &path)
{
    struct stat info;
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    PortableZipFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.valid())
        portableZipRemoveContents(dir.get());
    dir.reset();
    ::rmdir(path.c_str());
}
