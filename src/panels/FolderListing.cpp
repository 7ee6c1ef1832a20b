#include "panels/FolderListing.h"

#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/NativeStat.h"
#include "platform/ShareCallGuard.h"

#include <QHash>

#include <algorithm>
#include <functional>
#include <memory>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

char16_t folded(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Sort-key rank of an entry's kind for name and size order: folders first.
int kindRank(const FolderEntry &entry)
{
    return entry.directory ? 0 : 1;
}

bool ascendingLess(const FolderEntry &a, const FolderEntry &b, int column)
{
    switch (column) {
    case FolderListing::BySize:
        if (kindRank(a) != kindRank(b))
            return kindRank(a) < kindRank(b);
        if (a.size != b.size)
            return a.size < b.size;
        break;
    case FolderListing::ByType: {
        if (kindRank(a) != kindRank(b))
            return kindRank(a) < kindRank(b);
        const int bySuffix = a.directory ? 0 : FolderListing::compareNames(FolderListing::suffixOf(a.name),
                                                                           FolderListing::suffixOf(b.name));
        if (bySuffix != 0)
            return bySuffix < 0;
        break;
    }
    case FolderListing::ByModified:
        if (a.modifiedMs != b.modifiedMs)
            return a.modifiedMs < b.modifiedMs;
        break;
    default:
        if (kindRank(a) != kindRank(b))
            return kindRank(a) < kindRank(b);
        break;
    }
    return FolderListing::compareNames(a.name, b.name) < 0;
}
} // namespace

namespace {
constexpr unsigned AllFacts = NativeStat::Type | NativeStat::Size | NativeStat::ModifiedTime;

// Runs fn(begin, end) over [0, count) in parts on a few threads for big
// folders; the kernel answers statx calls for different names independently.
template<typename Fn>
void parallelFor(qsizetype count, Fn fn)
{
    if (count <= 0)
        return;
    const int threads = count < 4096 ? 1 : int(qBound(1u, std::thread::hardware_concurrency() / 2, 4u));
    const qsizetype chunk = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        const qsizetype begin = chunk * t;
        const qsizetype end = qMin(count, begin + chunk);
        if (begin < end)
            helpers.emplace_back([fn, begin, end] { fn(begin, end); });
    }
    fn(0, qMin(count, chunk));
    for (std::thread &helper : helpers)
        helper.join();
}

// Whether looking at what the link `name` of `folder` points to would reach
// a share other than the folder's own (whose thread this read may be on):
// asked of the mount table, which follows links only through local
// folders, so no share is touched.
bool linkReachesShare(const QString &folder, const char *name)
{
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + NativePath::decode(name)
                                                           : folder + QLatin1Char('/') + NativePath::decode(name);
    const QString reached = ShareCallGuard::shareOf(path);
    return !reached.isEmpty() && reached != ShareCallGuard::shareOf(folder);
}

// Size, time and kind of one entry from one statx (a second one for a link,
// to show what it points to, unless that lies on a share while the folder is
// local). False when the entry is gone.
bool statEntry(const QString &folder, int dirFd, const char *name, unsigned char type, FolderEntry &entry)
{
    const NativeStat own = NativeStat::query(dirFd, name, AllFacts, false);
    if (!own.ok) {
        // Gone between readdir and statx: left out. Unreadable: still
        // listed by its d_type so the user sees it.
        if (errno == ENOENT)
            return false;
        entry.directory = type == DT_DIR;
        entry.symlink = type == DT_LNK;
        entry.factsKnown = true;
        return true;
    }
    entry.directory = own.directory;
    entry.symlink = false;
    if (!own.directory && !own.regularFile) {
        if (type == DT_LNK) {
            entry.symlink = true;
        } else if (type == DT_UNKNOWN) {
            struct stat st;
            entry.symlink = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        }
    }
    entry.size = own.directory ? 0 : own.size;
    entry.modifiedMs = own.hasModifiedTime ? own.modifiedMs : 0;
    entry.reachesShare = entry.symlink && linkReachesShare(folder, name);
    if (entry.symlink && !entry.reachesShare) {
        // Shown as what it points to, as a folder or a file of that size; a
        // dangling link stays a file with its own facts.
        const NativeStat target = NativeStat::query(dirFd, name, AllFacts, true);
        if (target.ok) {
            entry.directory = target.directory;
            entry.size = target.directory ? 0 : target.size;
            if (target.hasModifiedTime)
                entry.modifiedMs = target.modifiedMs;
        }
    }
    entry.factsKnown = true;
    return true;
}

// The names of the entries of the local folder `folder` on which a share is
// mounted. Looking at one (statx) would wait on that share, on a thread that
// is not the share's own: they are listed as folders from the mount table
// alone. Empty for a folder on a share, which is read on the share's thread.
std::set<std::string> shareMountNamesIn(const QString &folder)
{
    std::set<std::string> names;
    if (!ShareCallGuard::shareOf(folder).isEmpty())
        return names;
    // The topmost mount at a point decides whether a share is seen there.
    QHash<QByteArray, bool> shareAt;
    for (const MountTable::Mount &mount : MountTable::mounts())
        shareAt.insert(NativePath::encode(mount.mountPoint), ShareCallGuard::isShareType(mount.fsType.toUtf8()));
    QList<QByteArray> points;
    for (auto it = shareAt.cbegin(); it != shareAt.cend(); ++it) {
        if (it.value() && it.key() != "/")
            points.append(it.key());
    }
    if (points.isEmpty())
        return names;
    // The folder as given and as the kernel names it (links resolved; it
    // is local, so resolving it never waits).
    QList<QByteArray> forms{NativePath::encode(folder)};
    char resolved[PATH_MAX];
    if (::realpath(forms.first().constData(), resolved))
        forms.append(QByteArray(resolved));
    for (QByteArray &form : forms) {
        while (form.size() > 1 && form.endsWith('/'))
            form.chop(1);
    }
    for (const QByteArray &point : std::as_const(points)) {
        const qsizetype slash = point.lastIndexOf('/');
        if (slash < 0)
            continue;
        const QByteArray parent = slash == 0 ? QByteArray("/") : point.left(slash);
        if (forms.contains(parent))
            names.insert(point.mid(slash + 1).toStdString());
    }
    return names;
}

int openFolder(const QString &folder)
{
    return ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Drops the entries marked gone, keeping the order of the rest.
void dropGone(QList<FolderEntry> &entries, const std::vector<char> &gone)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (gone[size_t(i)])
            continue;
        if (kept != i)
            entries[kept] = std::move(entries[i]);
        ++kept;
    }
    entries.resize(kept);
}
} // namespace

FolderListing::Result FolderListing::read(const QString &folder, bool includeHidden, const std::atomic_bool *cancel,
                                          bool withFacts)
{
    Result result;
    const int fd = openFolder(folder);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        result.error = errno;
        ::close(fd);
        return result;
    }
    const int dirFd = ::dirfd(dir);
    const std::set<std::string> shareMounts = shareMountNamesIn(folder);
    // Names first, at getdents speed; the raw bytes are kept for statx.
    std::string names;
    std::vector<size_t> offsets;
    std::vector<unsigned char> types;
    while (const dirent *item = ::readdir(dir)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            break;
        }
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (name[0] == '.' && !includeHidden)
            continue;
        offsets.push_back(names.size());
        names.append(name, ::strlen(name) + 1);
        types.push_back(item->d_type);
    }
    if (!result.cancelled) {
        // Then the decoded names and, as asked, one statx per entry for the
        // size and time columns; without them d_type tells folders from
        // files and only links and unknown types are asked about.
        const qsizetype count = qsizetype(offsets.size());
        result.entries.resize(count);
        std::vector<char> gone(size_t(count), 0);
        // One detach before the threads; they then write disjoint entries.
        FolderEntry *entries = result.entries.data();
        parallelFor(count, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                if (cancel && cancel->load(std::memory_order_relaxed))
                    return;
                const char *name = names.data() + offsets[size_t(i)];
                const unsigned char type = types[size_t(i)];
                FolderEntry &entry = entries[i];
                entry.name = NativePath::decode(name, qsizetype(::strlen(name)));
                entry.hidden = name[0] == '.';
                if (!shareMounts.empty() && shareMounts.count(name)) {
                    entry.directory = true;
                    entry.reachesShare = true;
                    entry.factsKnown = true;
                } else if (withFacts || type == DT_LNK || type == DT_UNKNOWN) {
                    if (!statEntry(folder, dirFd, name, type, entry))
                        gone[size_t(i)] = 1;
                } else {
                    entry.directory = type == DT_DIR;
                }
            }
        });
        if (cancel && cancel->load(std::memory_order_relaxed))
            result.cancelled = true;
        else
            dropGone(result.entries, gone);
    }
    result.ok = !result.cancelled;
    ::closedir(dir);
    return result;
}

bool FolderListing::readFacts(const QString &folder, QList<FolderEntry> &entries, const std::atomic_bool *cancel)
{
    const int dirFd = openFolder(folder);
    if (dirFd < 0)
        return false;
    const std::set<std::string> shareMounts = shareMountNamesIn(folder);
    std::vector<char> gone(size_t(entries.size()), 0);
    FolderEntry *data = entries.data();
    parallelFor(entries.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return;
            FolderEntry &entry = data[i];
            if (entry.factsKnown)
                continue;
            const unsigned char type = entry.directory ? DT_DIR : DT_REG;
            const QByteArray name = NativePath::encode(entry.name);
            if (!shareMounts.empty() && shareMounts.count(name.toStdString())) {
                entry.directory = true;
                entry.reachesShare = true;
                entry.factsKnown = true;
                continue;
            }
            if (!statEntry(folder, dirFd, name.constData(), type, entry))
                gone[size_t(i)] = 1;
        }
    });
    ::close(dirFd);
    if (cancel && cancel->load(std::memory_order_relaxed))
        return false;
    dropGone(entries, gone);
    return true;
}

namespace {
// A name as a key whose plain code-unit order is the natural order of
// compareNames: case folded, and every run of digits as '0', its length
// without leading zeros, then its digits, so numbers compare by value.
void appendNaturalKey(std::u16string &keys, const QString &name)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(name.constData());
    const char16_t *end = p + name.size();
    while (p < end) {
        if (isAsciiDigit(*p)) {
            while (p + 1 < end && *p == u'0' && isAsciiDigit(p[1]))
                ++p;
            const char16_t *start = p;
            while (p < end && isAsciiDigit(*p))
                ++p;
            keys.push_back(u'0');
            keys.push_back(char16_t(qMin<qsizetype>(p - start, 0xFFFF)));
            keys.append(start, size_t(p - start));
            continue;
        }
        keys.push_back(folded(*p));
        ++p;
    }
}

// Plain data, so the sort moves 32 bytes per swap and compares keys that
// sit side by side in one buffer.
struct SortItem
{
    qint64 value;         // size or time
    quint32 nameKey;      // offset into the key buffer
    quint32 nameLength;
    quint32 typeKey;
    quint32 typeLength;
    quint32 index;
    qint32 rank;          // folders first where the column wants it
};

int compareKeys(const char16_t *keys, quint32 a, quint32 aLength, quint32 b, quint32 bLength)
{
    const int common = std::char_traits<char16_t>::compare(keys + a, keys + b, qMin(aLength, bLength));
    if (common != 0)
        return common;
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

struct ItemLess
{
    int column;
    const char16_t *keys;
    const QList<FolderEntry> *entries;

    bool operator()(const SortItem &a, const SortItem &b) const
    {
        if (column != FolderListing::ByModified && a.rank != b.rank)
            return a.rank < b.rank;
        if ((column == FolderListing::BySize || column == FolderListing::ByModified) && a.value != b.value)
            return a.value < b.value;
        if (column == FolderListing::ByType) {
            const int byType = compareKeys(keys, a.typeKey, a.typeLength, b.typeKey, b.typeLength);
            if (byType != 0)
                return byType < 0;
        }
        const int byName = compareKeys(keys, a.nameKey, a.nameLength, b.nameKey, b.nameLength);
        if (byName != 0)
            return byName < 0;
        return QString::compare(entries->at(a.index).name, entries->at(b.index).name, Qt::CaseSensitive) < 0;
    }
};
} // namespace

QList<qsizetype> FolderListing::sortedOrder(const QList<FolderEntry> &entries, int column, Qt::SortOrder order)
{
    const size_t count = size_t(entries.size());
    std::vector<SortItem> items(count);
    std::u16string keys;
    keys.reserve(count * 24);
    for (size_t i = 0; i < count; ++i) {
        const FolderEntry &entry = entries.at(qsizetype(i));
        SortItem &item = items[i];
        item.index = quint32(i);
        item.rank = kindRank(entry);
        item.value = column == ByModified ? entry.modifiedMs : entry.size;
        item.typeKey = quint32(keys.size());
        if (column == ByType && !entry.directory)
            appendNaturalKey(keys, suffixOf(entry.name));
        item.typeLength = quint32(keys.size()) - item.typeKey;
        item.nameKey = quint32(keys.size());
        appendNaturalKey(keys, entry.name);
        item.nameLength = quint32(keys.size()) - item.nameKey;
    }
    const ItemLess less{column, keys.data(), &entries};
    // Big folders sort in parts on a few threads, merged afterwards.
    const size_t parts = count < 16384 ? 1 : size_t(qBound(1u, std::thread::hardware_concurrency() / 2, 4u));
    if (parts == 1) {
        std::sort(items.begin(), items.end(), less);
    } else {
        std::vector<size_t> bounds;
        for (size_t part = 0; part <= parts; ++part)
            bounds.push_back(count * part / parts);
        std::vector<std::thread> helpers;
        for (size_t part = 1; part < parts; ++part)
            helpers.emplace_back([&items, &bounds, &less, part] {
                std::sort(items.begin() + qsizetype(bounds[part]), items.begin() + qsizetype(bounds[part + 1]), less);
            });
        std::sort(items.begin(), items.begin() + qsizetype(bounds[1]), less);
        for (std::thread &helper : helpers)
            helper.join();
        for (size_t part = 1; part < parts; ++part)
            std::inplace_merge(items.begin(), items.begin() + qsizetype(bounds[part]),
                               items.begin() + qsizetype(bounds[part + 1]), less);
    }
    QList<qsizetype> result;
    result.reserve(qsizetype(count));
    if (order == Qt::AscendingOrder) {
        for (const SortItem &item : items)
            result.append(item.index);
    } else {
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            result.append(it->index);
    }
    return result;
}

void FolderListing::sort(QList<FolderEntry> &entries, int column, Qt::SortOrder order)
{
    const QList<qsizetype> byOrder = sortedOrder(entries, column, order);
    QList<FolderEntry> sorted;
    sorted.reserve(entries.size());
    for (qsizetype index : byOrder)
        sorted.append(std::move(entries[index]));
    entries = std::move(sorted);
}

bool FolderListing::lessThan(const FolderEntry &a, const FolderEntry &b, int column, Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? ascendingLess(a, b, column) : ascendingLess(b, a, column);
}

int FolderListing::compareNames(const QString &a, const QString &b)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *q = reinterpret_cast<const char16_t *>(b.constData());
    const char16_t *pe = p + a.size();
    const char16_t *qe = q + b.size();
    while (p < pe && q < qe) {
        if (isAsciiDigit(*p) && isAsciiDigit(*q)) {
            // Numbers compare by value: skip leading zeros, then the longer
            // run is larger, then the first differing digit decides.
            while (p < pe && *p == u'0' && p + 1 < pe && isAsciiDigit(p[1]))
                ++p;
            while (q < qe && *q == u'0' && q + 1 < qe && isAsciiDigit(q[1]))
                ++q;
            const char16_t *ps = p;
            const char16_t *qs = q;
            while (p < pe && isAsciiDigit(*p))
                ++p;
            while (q < qe && isAsciiDigit(*q))
                ++q;
            const qsizetype pl = p - ps;
            const qsizetype ql = q - qs;
            if (pl != ql)
                return pl < ql ? -1 : 1;
            for (qsizetype i = 0; i < pl; ++i) {
                if (ps[i] != qs[i])
                    return ps[i] < qs[i] ? -1 : 1;
            }
            continue;
        }
        const char16_t x = folded(*p);
        const char16_t y = folded(*q);
        if (x != y)
            return x < y ? -1 : 1;
        ++p;
        ++q;
    }
    if (p < pe)
        return 1;
    if (q < qe)
        return -1;
    // Equal but for case or leading zeros: the exact text decides.
    const int exact = QString::compare(a, b, Qt::CaseSensitive);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

QString FolderListing::suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return QString();
    return name.mid(dot + 1).toLower();
}

namespace {

// Entries whose sizes and times one call to a share reads.
constexpr qsizetype ShareFactsPerCall = 3;

// Reads the sizes and times of `entries` from `from` on and then calls
// `done` (ok: all read). On a share (`inTurns`) a few entries at a time,
// each few in a call queued on the share's thread behind whatever else
// waits for the share (from 0: queued from the call that read the names;
// -1: this is that queued call); elsewhere all at once.
void readFactsFrom(const QString &folder, const std::shared_ptr<QList<FolderEntry>> &entries, qsizetype from,
                   const std::shared_ptr<const std::atomic_bool> &cancel, bool inTurns,
                   const std::function<void(bool)> &done)
{
    if (inTurns && from == 0 && !entries->isEmpty()) {
        // Not even the first few in the call that read the names.
        const auto first = [folder, entries, cancel, done] {
            readFactsFrom(folder, entries, -1, cancel, true, done);
        };
        if (!ShareCallGuard::post(folder, first))
            first();
        return;
    }
    from = std::max<qsizetype>(from, 0);
    const qsizetype to = inTurns ? std::min(entries->size(), from + ShareFactsPerCall) : entries->size();
    QList<FolderEntry> slice = entries->mid(from, to - from);
    if (!FolderListing::readFacts(folder, slice, cancel.get())) {
        done(false);
        return;
    }
    // Entries gone since the names were read are dropped from the slice.
    entries->remove(from, to - from);
    for (qsizetype i = 0; i < slice.size(); ++i)
        entries->insert(from + i, slice.at(i));
    const qsizetype next = from + slice.size();
    if (next >= entries->size()) {
        done(true);
        return;
    }
    const auto more = [folder, entries, next, cancel, done] {
        readFactsFrom(folder, entries, next, cancel, true, done);
    };
    // A share too busy to take it (or no longer answering) gets it now.
    if (!ShareCallGuard::post(folder, more))
        more();
}

} // namespace

void FolderListing::readFactsInTurns(const QString &folder, const std::shared_ptr<QList<FolderEntry>> &entries,
                                     const std::shared_ptr<const std::atomic_bool> &cancel, bool inTurns,
                                     const std::function<void(bool)> &done)
{
    readFactsFrom(folder, entries, 0, cancel, inTurns, done);
}
