#include "watch/WatchCanonicalPathCache.h"

#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"
#include "watch/WatchCanonicalPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

// Lookups in one folder after which it is listed instead.
constexpr int kListAfterLookups = 16;

// Absolute, no empty, "." or ".." segment, no trailing "/", no NUL, no blank
// at either end: the text is its own cleaned form. *lastSlash receives the
// position of the last "/".
bool isCleanAbsolute(const QString &path, qsizetype *lastSlash)
{
    const qsizetype n = path.size();
    const char16_t *p = reinterpret_cast<const char16_t *>(path.utf16());
    if (n < 2 || p[0] != u'/' || p[n - 1] == u'/')
        return false;
    if (QChar::isSpace(p[n - 1]))
        return false;
    qsizetype segmentStart = 1;
    qsizetype last = 0;
    for (qsizetype i = 1; i <= n; ++i) {
        const char16_t c = i < n ? p[i] : u'/';
        if (c == 0)
            return false;
        if (c == u'/') {
            const qsizetype length = i - segmentStart;
            if (length == 0)
                return false;
            if (length <= 2 && p[segmentStart] == u'.' && (length == 1 || p[segmentStart + 1] == u'.'))
                return false;
            if (i < n)
                last = i;
            segmentStart = i + 1;
        }
    }
    *lastSlash = last;
    return true;
}

QStringView watchCacheFolderText(const QString &path, qsizetype slash)
{
    return slash == 0 ? QStringView(u"/") : QStringView(path).left(slash);
}

} // namespace

// The helper thread: it resolves and lists copies of busy folders, in the
// order they were handed over, into records of its own; the owner takes the
// results over only after joining it, so no folder is touched by both.
struct WatchCanonicalPathCache::Lister
{
    struct Job
    {
        Folder *target = nullptr; // read and written by the owner only
        Folder scratch;           // the helper's until the join
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs; // appended under the lock; elements never move
    std::size_t next = 0;
    bool closing = false;
    std::thread thread;

    void run()
    {
        for (;;) {
            Job *job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return next < jobs.size() || closing; });
                if (next == jobs.size())
                    return;
                job = &jobs[next++];
            }
            resolve(job->scratch);
            if (job->scratch.isDirectory && job->scratch.lookups != std::numeric_limits<int>::min())
                list(job->scratch);
        }
    }
};

WatchCanonicalPathCache::WatchCanonicalPathCache() = default;

WatchCanonicalPathCache::~WatchCanonicalPathCache()
{
    finishListing();
}

void WatchCanonicalPathCache::startListing(Folder &entry)
{
    if (!m_lister) {
        auto lister = std::make_unique<Lister>();
        try {
            lister->thread = std::thread([raw = lister.get()] { raw->run(); });
        } catch (const std::system_error &) {
            return; // no thread to be had: settle lists it here instead
        }
        m_lister = std::move(lister);
    }
    {
        const std::lock_guard<std::mutex> lock(m_lister->mutex);
        Lister::Job &job = m_lister->jobs.emplace_back();
        job.target = &entry;
        job.scratch.text = entry.text;
    }
    entry.queued = true;
    m_lister->wake.notify_one();
}

void WatchCanonicalPathCache::finishListing()
{
    if (!m_lister)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_lister->mutex);
        m_lister->closing = true;
    }
    m_lister->wake.notify_one();
    m_lister->thread.join();
    for (Lister::Job &job : m_lister->jobs) {
        Folder &target = *job.target;
        Folder &found = job.scratch;
        target.queued = false;
        target.resolved = true;
        target.isDirectory = found.isDirectory;
        target.textIsCanonical = found.textIsCanonical;
        target.canonical = std::move(found.canonical);
        if (found.listed) {
            // The views in `types` point into the strings of `names`, which
            // move along with the list.
            target.names = std::move(found.names);
            target.types = std::move(found.types);
            target.listed = true;
        } else if (found.lookups == std::numeric_limits<int>::min()) {
            target.lookups = found.lookups; // not readable: one lstat per name
        }
    }
    m_lister.reset();
}

size_t WatchCanonicalPathCache::FolderKey::hashOf(QStringView text)
{
    // Eight bytes at a time, then mixed: a fraction of the cost of Qt's
    // string hash on this system, and good enough for a few hundred folders
    // (equal hashes still compare the texts).
    const char *p = reinterpret_cast<const char *>(text.utf16());
    size_t bytes = size_t(text.size()) * sizeof(char16_t);
    quint64 h = 0x9E3779B97F4A7C15ull ^ bytes;
    while (bytes >= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        p += 8;
        bytes -= 8;
    }
    if (bytes) {
        quint64 word = 0;
        std::memcpy(&word, p, bytes);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return size_t(h);
}

WatchCanonicalPathCache::Folder &WatchCanonicalPathCache::entryFor(QStringView text)
{
    // Looked up once per path of a batch: the key carries a quick hash of
    // its own, compared before any text (see FolderKey).
    const FolderKey key{text, FolderKey::hashOf(text)};
    const auto it = m_folders.constFind(key);
    if (it != m_folders.constEnd())
        return *it.value();
    Folder &entry = m_storage.emplace_back();
    entry.text = text.toString();
    m_folders.insert(FolderKey{QStringView(entry.text), key.hash}, &entry);
    return entry;
}

void WatchCanonicalPathCache::resolve(Folder &entry)
{
    entry.resolved = true;
    // A folder on a share is looked up through the share's own thread and
    // never listed. While the share does not answer, its paths stay as
    // written, as those of a folder that does not exist.
    const bool onShare = !ShareCallGuard::shareOf(entry.text).isEmpty();
    const QByteArray native = NativePath::encode(entry.text);
    const std::optional<QString> canonical = ShareCallGuard::call<QString>(entry.text, [native] {
        QString found;
        if (char *resolved = ::realpath(native.constData(), nullptr)) {
            struct stat st {};
            if (::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode))
                found = NativePath::decode(resolved, qsizetype(std::strlen(resolved)));
            std::free(resolved);
        }
        return found;
    });
    if (!canonical || canonical->isEmpty())
        return;
    entry.isDirectory = true;
    entry.canonical = *canonical;
    entry.textIsCanonical = entry.canonical == entry.text;
    if (onShare)
        entry.lookups = std::numeric_limits<int>::min(); // one guarded lstat per name
}

WatchCanonicalPathCache::Folder &WatchCanonicalPathCache::folder(QStringView text)
{
    Folder &entry = entryFor(text);
    if (entry.queued)
        finishListing();
    if (!entry.resolved)
        resolve(entry);
    return entry;
}

WatchCanonicalPathCache::Ticket WatchCanonicalPathCache::note(const QString &path)
{
    Ticket ticket;
    if (!isCleanAbsolute(path, &ticket.slash))
        return ticket;
    Folder &entry = entryFor(watchCacheFolderText(path, ticket.slash));
    if (++entry.lookups == kListAfterLookups && !entry.resolved && !entry.queued)
        startListing(entry);
    ticket.folder = &entry;
    return ticket;
}

void WatchCanonicalPathCache::settle()
{
    // Each new folder resolved, and listed when busy, once.
    finishListing();
    for (Folder &entry : m_storage) {
        if (entry.resolved)
            continue;
        resolve(entry);
        if (entry.isDirectory && !entry.listed && entry.lookups >= kListAfterLookups)
            list(entry);
    }
}

QString WatchCanonicalPathCache::answer(const QString &path, const Ticket &ticket)
{
    if (!ticket.folder)
        return watchCanonicalPath(path);
    Folder &parent = *static_cast<Folder *>(ticket.folder);
    if (parent.queued)
        finishListing(); // answered before settle
    if (!parent.resolved)
        resolve(parent); // noted after the last settle
    return canonicalIn(parent, path, ticket.slash);
}

QList<QString> WatchCanonicalPathCache::canonicalAll(const QList<QString> &paths)
{
    QList<Ticket> tickets;
    tickets.reserve(paths.size());
    for (const QString &path : paths)
        tickets.append(note(path));
    settle();
    QList<QString> result;
    result.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i)
        result.append(answer(paths.at(i), tickets.at(i)));
    return result;
}

void WatchCanonicalPathCache::list(Folder &entry)
{
    DIR *dir = ::opendir(NativePath::encode(entry.canonical).constData());
    if (!dir) {
        // Not readable as a whole: answered one lstat at a time, as before.
        entry.lookups = std::numeric_limits<int>::min();
        return;
    }
    // Under a folder whose text is canonical, a file's canonical path is its
    // own text unless the name is a symbolic link (missing or not, the text
    // stays): only links, and names the file system gives no type for, need
    // remembering. Otherwise every name is kept, to tell missing files from
    // present ones.
    QList<unsigned char> types;
    while (const dirent *d = ::readdir(dir)) {
        const char *name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (entry.textIsCanonical && d->d_type != DT_LNK && d->d_type != DT_UNKNOWN)
            continue;
        entry.names.append(NativePath::decode(name, qsizetype(std::strlen(name))));
        types.append(d->d_type);
    }
    ::closedir(dir);
    // The views are taken once the list is complete (a QString's text never
    // moves with the QString anyway).
    entry.types.reserve(entry.names.size());
    for (qsizetype i = 0; i < entry.names.size(); ++i)
        entry.types.insert(QStringView(entry.names.at(i)), types.at(i));
    entry.listed = true;
}

QString WatchCanonicalPathCache::canonical(const QString &path)
{
    qsizetype slash = 0;
    if (!isCleanAbsolute(path, &slash))
        return watchCanonicalPath(path);
    Folder &parent = folder(watchCacheFolderText(path, slash));
    if (parent.isDirectory && !parent.listed && ++parent.lookups >= kListAfterLookups)
        list(parent);
    return canonicalIn(parent, path, slash);
}

QString WatchCanonicalPathCache::canonicalIn(Folder &parent, const QString &path, qsizetype slash)
{
    // realpath fails when the folder does not exist; the path is then
    // returned cleaned, which it already is.
    if (!parent.isDirectory)
        return path;
    const QStringView name = QStringView(path).mid(slash + 1);
    const auto joined = [&parent, &path, name]() {
        if (parent.textIsCanonical)
            return path;
        QString text = parent.canonical;
        if (!text.endsWith(QLatin1Char('/')))
            text += QLatin1Char('/');
        text += name;
        return text;
    };
    if (parent.listed) {
        // Not listed: a plain file under a canonical folder, or missing;
        // either way the text stays (see list()).
        const auto it = parent.types.isEmpty() ? parent.types.constEnd() : parent.types.constFind(name);
        if (it == parent.types.constEnd())
            return path;
        if (it.value() == DT_LNK)
            return watchCanonicalPath(path);
        if (it.value() != DT_UNKNOWN)
            return joined();
        // The file system gave no type: ask for this one.
    }
    const QString result = joined();
    enum class Found { Nothing, Link, Other };
    const QByteArray native = NativePath::encode(result);
    const Found found = ShareCallGuard::call<Found>(result, [native] {
                            struct stat st {};
                            if (::lstat(native.constData(), &st) != 0)
                                return Found::Nothing;
                            return S_ISLNK(st.st_mode) ? Found::Link : Found::Other;
                        }).value_or(Found::Nothing);
    if (found == Found::Nothing)
        return path; // missing, not searchable or not answering: realpath fails alike
    if (found == Found::Link)
        return watchCanonicalPath(path);
    return result;
}
