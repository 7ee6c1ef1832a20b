// A FUSE file system for the share tests: the folder `source` shown again at
// the mount point, like bindfs, but served the way a slow NAS serves it. The
// daemon runs single-threaded, so it answers one request at a time, and it
// waits `delay-ms` before it answers each one: calls queue behind each other,
// as they do on an sftp server or a NAS with one busy disk. (A stopped
// bindfs, by contrast, lets every waiting call through at once when it goes
// on.)
//
//   pelmora_slow_share SOURCE MOUNTPOINT DELAY_MS
//
// It runs in the foreground until it is unmounted or killed. With
// PELMORA_SLOW_SHARE_PLAIN_RENAME set it stands in for the many cloud and
// object-store mounts that offer only a plain rename: RENAME_NOREPLACE is
// refused (EINVAL) and so are hard links (EPERM).
//
// With PELMORA_SLOW_SHARE_ATTR_CACHE_MS set to a number of milliseconds it
// keeps attributes the way sshfs does: a path's attributes are answered
// from a cache of the daemon's own for that long, whatever the kernel asks
// (a stat that forces a fresh answer included), every open fetches the
// file's attributes anew into that cache, changes made through the mount
// drop a path's entry, and the change time is the modification time (sftp
// has none). A change made on the server itself shows only after the cache
// time or an open.
//
// With PELMORA_SLOW_SHARE_WHOLE_SECONDS set it keeps times as sftp does:
// in whole seconds. A time set through it loses its fraction, and every
// time it tells has none.
//
// With PELMORA_SLOW_SHARE_NO_TYPES set its listings carry no file types
// (every entry DT_UNKNOWN), as many FUSE file systems give them.
//
// With PELMORA_SLOW_SHARE_NEVER_ANSWER set to a path within the share (as
// "/stuck.ts") every request on that path (its look-up, a stat, an open, a
// read) is never answered, while the others are answered as before, one at
// a time: a file whose storage hangs, or a lock that never comes. The
// daemon then takes requests on several threads, so the one that never
// answers holds none of the others.
//
// With PELMORA_SLOW_SHARE_LINKS set, RENAME_NOREPLACE is refused (EINVAL)
// and hard links are offered, but cannot be told for what they are:
// "split" makes real links that show an inode number per name (as sshfs, or
// FUSE's high-level interface without use_ino, shows them), "copy" makes a
// link as a copy of the file under the new name, a file of its own.

#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

std::string g_source;
long g_delayMs = 0;
bool g_plainRename = false;
long g_attrCacheMs = 0;
std::string g_neverAnswer;
// With a request that never answers, the others still take turns.
std::mutex g_oneAtATime;
enum class Links { Real, Split, Copy };
Links g_links = Links::Real;

struct CachedAttributes
{
    struct stat st;
    std::chrono::steady_clock::time_point at;
};
std::mutex g_attrCacheLock;
std::map<std::string, CachedAttributes> g_attrCache;

// What the server says of path now, as sftp tells it: no change time of its
// own. Kept for the cache time.
void cacheAttributes(const char *path, struct stat st)
{
    st.st_ctim = st.st_mtim;
    const std::lock_guard<std::mutex> lock(g_attrCacheLock);
    g_attrCache[path] = {st, std::chrono::steady_clock::now()};
}

bool cachedAttributes(const char *path, struct stat *st)
{
    const std::lock_guard<std::mutex> lock(g_attrCacheLock);
    const auto it = g_attrCache.find(path);
    if (it == g_attrCache.end()
        || std::chrono::steady_clock::now() - it->second.at >= std::chrono::milliseconds(g_attrCacheMs))
        return false;
    *st = it->second.st;
    return true;
}

void dropCachedAttributes(const char *path)
{
    if (g_attrCacheMs <= 0)
        return;
    const std::lock_guard<std::mutex> lock(g_attrCacheLock);
    g_attrCache.erase(path);
}
bool g_noTypes = false;
bool g_wholeSeconds = false;

void toWholeSeconds(struct timespec *time)
{
    if (time->tv_nsec != UTIME_NOW && time->tv_nsec != UTIME_OMIT)
        time->tv_nsec = 0;
}

int told(int rc, struct stat *st)
{
    if (rc == 0 && g_wholeSeconds) {
        toWholeSeconds(&st->st_atim);
        toWholeSeconds(&st->st_mtim);
        toWholeSeconds(&st->st_ctim);
    }
    return rc;
}

// With PELMORA_SLOW_SHARE_LOG set, each request's kind is appended to that
// file as it is answered, so a measurement can count what reached the share.
void noteRequest(const char *kind, const char *path)
{
    static std::FILE *log = [] {
        const char *path = std::getenv("PELMORA_SLOW_SHARE_LOG");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (!log)
        return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    // The asking thread by its name, so that a count tells who asked.
    char thread[64] = "?";
    const std::string comm = "/proc/" + std::to_string(fuse_get_context()->pid) + "/comm";
    if (std::FILE *f = std::fopen(comm.c_str(), "r")) {
        if (std::fgets(thread, sizeof thread, f))
            thread[std::strcspn(thread, "\n")] = '\0';
        std::fclose(f);
    }
    // The share's delay last: shares of one test log into one file.
    std::fprintf(log, "%ld.%03ld %s [%s] %s {%ld}\n", long(now.tv_sec), long(now.tv_usec / 1000), kind, thread,
                 path ? path : "", g_delayMs);
    std::fflush(log);
}

void answerLater(const char *kind, const char *path = "")
{
    if (!g_neverAnswer.empty() && path && g_neverAnswer == path) {
        noteRequest(kind, path);
        for (;;)
            ::pause();
    }
    const std::lock_guard<std::mutex> turn(g_oneAtATime);
    noteRequest(kind, path);
    if (g_delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(g_delayMs));
}

std::string real(const char *path)
{
    return g_source + path;
}

int result(int rc)
{
    return rc < 0 ? -errno : rc;
}

void *slowInit(fuse_conn_info *, fuse_config *config)
{
    // Every question reaches the daemon, as on a share whose server decides.
    config->use_ino = g_links == Links::Split ? 0 : 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return nullptr;
}

int slowGetattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    // An fstat of an open file comes with its handle; a lookup or a stat of
    // a path without: the log tells the two apart.
    answerLater(fi ? "slowGetattrOpen" : __func__, path);
    if (g_attrCacheMs > 0) {
        if (cachedAttributes(path, st))
            return told(0, st);
        const int rc = fi ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(real(path).c_str(), st);
        if (rc != 0)
            return -errno;
        cacheAttributes(path, *st);
        st->st_ctim = st->st_mtim;
        return told(0, st);
    }
    if (fi)
        return told(result(::fstat(static_cast<int>(fi->fh), st)), st);
    return told(result(::lstat(real(path).c_str(), st)), st);
}

int slowAccess(const char *path, int mask)
{
    answerLater(__func__, path);
    return result(::access(real(path).c_str(), mask));
}

int slowReadlink(const char *path, char *buf, size_t size)
{
    answerLater(__func__, path);
    const ssize_t n = ::readlink(real(path).c_str(), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int slowReaddir(const char *path, void *buf, fuse_fill_dir_t filler, off_t, fuse_file_info *, fuse_readdir_flags)
{
    answerLater(__func__, path);
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    while (dirent *entry = ::readdir(dir)) {
        struct stat st = {};
        st.st_ino = entry->d_ino;
        st.st_mode = g_noTypes ? 0 : static_cast<mode_t>(entry->d_type) << 12;
        if (filler(buf, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)))
            break;
    }
    ::closedir(dir);
    return 0;
}

int slowMkdir(const char *path, mode_t mode)
{
    answerLater(__func__, path);
    return result(::mkdir(real(path).c_str(), mode));
}

int slowUnlink(const char *path)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    return result(::unlink(real(path).c_str()));
}

int slowRmdir(const char *path)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    return result(::rmdir(real(path).c_str()));
}

int slowSymlink(const char *target, const char *path)
{
    answerLater(__func__, path);
    return result(::symlink(target, real(path).c_str()));
}

int slowRename(const char *from, const char *to, unsigned int flags)
{
    answerLater(__func__);
    dropCachedAttributes(from);
    dropCachedAttributes(to);
    if ((g_plainRename || g_links != Links::Real) && flags != 0)
        return -EINVAL;
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

// A "link" that is a copy: a new file with the same bytes and mode, which
// fails on an existing name as a link does.
int copyAsLink(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return -errno;
    if (S_ISDIR(st.st_mode))
        return -EPERM;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -errno;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return -err;
    }
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
        if (::write(out, buffer, size_t(n)) != n) {
            n = -1;
            break;
        }
    }
    const int err = n < 0 ? errno : 0;
    ::close(in);
    ::close(out);
    return -err;
}

int slowLink(const char *from, const char *to)
{
    answerLater(__func__);
    if (g_plainRename)
        return -EPERM;
    if (g_links == Links::Copy)
        return copyAsLink(real(from), real(to));
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int slowChmod(const char *path, mode_t mode, fuse_file_info *)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    return result(::chmod(real(path).c_str(), mode));
}

int slowChown(const char *path, uid_t uid, gid_t gid, fuse_file_info *)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    return result(::lchown(real(path).c_str(), uid, gid));
}

int slowTruncate(const char *path, off_t size, fuse_file_info *fi)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    if (fi)
        return result(::ftruncate(static_cast<int>(fi->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int slowUtimens(const char *path, const timespec given[2], fuse_file_info *fi)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    timespec times[2] = {given[0], given[1]};
    if (g_wholeSeconds) {
        toWholeSeconds(&times[0]);
        toWholeSeconds(&times[1]);
    }
    if (fi)
        return result(::futimens(static_cast<int>(fi->fh), times));
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int slowCreate(const char *path, mode_t mode, fuse_file_info *fi)
{
    answerLater(__func__, path);
    dropCachedAttributes(path);
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int slowOpen(const char *path, fuse_file_info *fi)
{
    answerLater(__func__, path);
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    // As sshfs: the open fetches the file's attributes along with it.
    struct stat st;
    if (g_attrCacheMs > 0 && ::fstat(fd, &st) == 0)
        cacheAttributes(path, st);
    return 0;
}

int slowRead(const char *path, char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    answerLater(__func__, path);
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int slowWrite(const char *path, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    answerLater(__func__);
    dropCachedAttributes(path);
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int slowStatfs(const char *path, struct statvfs *st)
{
    answerLater(__func__, path);
    return result(::statvfs(real(path).c_str(), st));
}

int slowFlush(const char *, fuse_file_info *)
{
    answerLater(__func__);
    return 0;
}

int slowRelease(const char *path, fuse_file_info *fi)
{
    // Logged but not delayed: the kernel sends it after close(2) returned.
    noteRequest(__func__, path);
    ::close(static_cast<int>(fi->fh));
    return 0;
}

int slowFsync(const char *, int dataOnly, fuse_file_info *fi)
{
    answerLater(__func__);
    const int fd = static_cast<int>(fi->fh);
    return result(dataOnly ? ::fdatasync(fd) : ::fsync(fd));
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT DELAY_MS\n", argv[0]);
        return 2;
    }
    char resolved[PATH_MAX];
    if (!::realpath(argv[1], resolved)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    g_source = resolved;
    g_delayMs = std::strtol(argv[3], nullptr, 10);
    const char *plain = std::getenv("PELMORA_SLOW_SHARE_PLAIN_RENAME");
    g_plainRename = plain && *plain;
    if (const char *cache = std::getenv("PELMORA_SLOW_SHARE_ATTR_CACHE_MS"))
        g_attrCacheMs = std::strtol(cache, nullptr, 10);
    const char *noTypes = std::getenv("PELMORA_SLOW_SHARE_NO_TYPES");
    g_noTypes = noTypes && *noTypes;
    const char *wholeSeconds = std::getenv("PELMORA_SLOW_SHARE_WHOLE_SECONDS");
    g_wholeSeconds = wholeSeconds && *wholeSeconds;
    if (const char *links = std::getenv("PELMORA_SLOW_SHARE_LINKS"))
        g_links = std::strcmp(links, "split") == 0 ? Links::Split
                  : std::strcmp(links, "copy") == 0 ? Links::Copy
                                                    : Links::Real;

    fuse_operations ops = {};
    ops.init = slowInit;
    ops.getattr = slowGetattr;
    ops.access = slowAccess;
    ops.readlink = slowReadlink;
    ops.readdir = slowReaddir;
    ops.mkdir = slowMkdir;
    ops.unlink = slowUnlink;
    ops.rmdir = slowRmdir;
    ops.symlink = slowSymlink;
    ops.rename = slowRename;
    ops.link = slowLink;
    ops.chmod = slowChmod;
    ops.chown = slowChown;
    ops.truncate = slowTruncate;
    ops.utimens = slowUtimens;
    ops.create = slowCreate;
    ops.open = slowOpen;
    ops.read = slowRead;
    ops.write = slowWrite;
    ops.statfs = slowStatfs;
    ops.flush = slowFlush;
    ops.release = slowRelease;
    ops.fsync = slowFsync;

    if (const char *never = std::getenv("PELMORA_SLOW_SHARE_NEVER_ANSWER"))
        g_neverAnswer = never;

    // -s: one request at a time; -f: in the foreground, a child of the test.
    // A request that never answers needs threads for the others, which
    // still take turns (answerLater).
    char *fuseArgv[] = {argv[0], const_cast<char *>("-f"), argv[2], nullptr, nullptr};
    int fuseArgc = 3;
    if (g_neverAnswer.empty()) {
        fuseArgv[1] = const_cast<char *>("-s");
        fuseArgv[2] = const_cast<char *>("-f");
        fuseArgv[3] = argv[2];
        fuseArgc = 4;
    }
    return fuse_main(fuseArgc, fuseArgv, &ops, nullptr);
}
