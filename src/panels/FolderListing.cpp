#include "panels/FolderListing.h"

#include "platform/NativePath.h"
#include "platform/NativeStat.h"

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <fcntl.h>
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

FolderListing::Result FolderListing::read(const QString &folder, bool includeHidden, const std::atomic_bool *cancel)
{
    Result result;
    const QByteArray encoded = NativePath::encode(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    errno = 0;
    while (const dirent *item = ::readdir(dir)) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            result.cancelled = true;
            break;
        }
        const char *name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        const bool dotName = name[0] == '.';
        if (dotName && !includeHidden)
            continue;
        FolderEntry entry;
        entry.name = NativePath::decode(name, qsizetype(::strlen(name)));
        entry.hidden = dotName;
        // The size and time columns need one statx per entry; the type comes
        // with it, so d_type only spares the second call for non-links.
        const NativeStat own = NativeStat::query(dirFd, name, NativeStat::Type | NativeStat::Size
                                                                   | NativeStat::ModifiedTime,
                                                 false);
        if (!own.ok) {
            // Gone between readdir and statx, or unreadable: still listed by
            // its d_type so the user sees it.
            if (errno == ENOENT)
                continue;
            entry.directory = item->d_type == DT_DIR;
            entry.symlink = item->d_type == DT_LNK;
        } else {
            entry.directory = own.directory;
            entry.symlink = !own.directory && !own.regularFile && item->d_type == DT_LNK;
            if (!own.directory && !own.regularFile && item->d_type == DT_UNKNOWN) {
                struct stat st;
                entry.symlink = ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            }
            entry.size = own.directory ? 0 : own.size;
            entry.modifiedMs = own.hasModifiedTime ? own.modifiedMs : 0;
        }
        if (entry.symlink) {
            // Shown as what it points to, as a folder or a file of that size;
            // a dangling link stays a file with its own facts.
            const NativeStat target = NativeStat::query(dirFd, name, NativeStat::Type | NativeStat::Size
                                                                         | NativeStat::ModifiedTime,
                                                        true);
            if (target.ok) {
                entry.directory = target.directory;
                entry.size = target.directory ? 0 : target.size;
                if (target.hasModifiedTime)
                    entry.modifiedMs = target.modifiedMs;
            }
        }
        result.entries.append(std::move(entry));
        errno = 0;
    }
    result.ok = !result.cancelled;
    ::closedir(dir);
    return result;
}

void FolderListing::sort(QList<FolderEntry> &entries, int column, Qt::SortOrder order)
{
    std::sort(entries.begin(), entries.end(),
              [column, order](const FolderEntry &a, const FolderEntry &b) { return lessThan(a, b, column, order); });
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
