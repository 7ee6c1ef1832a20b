#include "search/SearchWorker.h"

#include "platform/NativeDirectoryReader.h"
#include "platform/LocalTimeConverter.h"
#include "platform/NativePath.h"
#include "platform/StorageMedium.h"
#include "search/DirEntry.h"
#include "search/OrderedFolderWalk.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <limits>

namespace {

constexpr int kBatchSize = 50;
constexpr qint64 kProgressIntervalMs = 119;

QString suffixOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// The interval of the date test in epoch milliseconds; open ends are the
// extremes of the type.
struct TimeWindow
{
    qint64 from = std::numeric_limits<qint64>::min();
    qint64 to = std::numeric_limits<qint64>::max();
};

TimeWindow timeWindow(const SearchCriteria &c)
{
    TimeWindow w;
    if (c.dateFrom.isValid()) {
        const QTime t = c.timeFrom.isValid() ? c.timeFrom : QTime(0, 0, 0, 0);
        w.from = QDateTime(c.dateFrom, t).toMSecsSinceEpoch();
    }
    if (c.dateTo.isValid()) {
        const QTime t = c.timeTo.isValid() ? c.timeTo : QTime(23, 59, 59, 999);
        w.to = QDateTime(c.dateTo, t).toMSecsSinceEpoch();
    }
    return w;
}

// The name and extension tests of one run, prepared once: the walk tests
// every entry, so no test allocates.
struct NameMatcher
{
    QString text;
    QStringList suffixes; // accepted suffixes without the dot; each equal to its lower case
    bool anyExtension = true;

    explicit NameMatcher(const SearchCriteria &c)
        : text(c.text)
        , anyExtension(c.extensions.isEmpty())
    {
        for (const QString &ext : c.extensions) {
            // An entry that is not lower case never equals a lower-cased suffix.
            if (ext.startsWith(QLatin1Char('.')) && ext == ext.toLower())
                suffixes.append(ext.mid(1));
        }
    }

    bool matches(const QString &name, bool isDir) const
    {
        if (!text.isEmpty() && !name.contains(text, Qt::CaseInsensitive))
            return false;
        if (anyExtension || isDir)
            return true;
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Without a dot the suffix is empty: only a lone "." accepts it.
        const QStringView suffix = dot < 0 ? QStringView() : QStringView(name).mid(dot + 1);
        for (const QString &accepted : suffixes) {
            if (accepted.size() == suffix.size() && suffix.compare(accepted, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

bool searchIsAscii(const char *bytes, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80)
            return false;
    }
    return true;
}

bool searchIsAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char searchAsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// The name tests on the bytes of a name as the folder listing gives them.
// For a name in ASCII and a query in ASCII, case folding is ASCII's own, so
// the bytes answer exactly as NameMatcher would; any other name is decoded
// and handed to NameMatcher. Nothing is allocated for an ASCII name.
struct SearchByteMatcher
{
    const NameMatcher &exact;
    QByteArray text;                // lower case ASCII
    QList<QByteArray> suffixes;     // lower case ASCII
    bool asciiQuery = true;

    explicit SearchByteMatcher(const NameMatcher &matcher)
        : exact(matcher)
    {
        asciiQuery = searchIsAscii(matcher.text);
        text = matcher.text.toLower().toLatin1();
        for (const QString &suffix : matcher.suffixes) {
            asciiQuery = asciiQuery && searchIsAscii(suffix);
            suffixes.append(suffix.toLatin1());
        }
    }

    bool containsText(const char *name, qsizetype length) const
    {
        const qsizetype n = text.size();
        if (n == 0)
            return true;
        const char *needle = text.constData();
        for (qsizetype i = 0; i + n <= length; ++i) {
            if (searchAsciiLower(name[i]) != needle[0])
                continue;
            qsizetype k = 1;
            while (k < n && searchAsciiLower(name[i + k]) == needle[k])
                ++k;
            if (k == n)
                return true;
        }
        return false;
    }

    bool suffixAccepted(const char *name, qsizetype length) const
    {
        qsizetype dot = length - 1;
        while (dot >= 0 && name[dot] != '.')
            --dot;
        const char *suffix = dot < 0 ? name + length : name + dot + 1;
        const qsizetype size = dot < 0 ? 0 : length - dot - 1;
        for (const QByteArray &accepted : suffixes) {
            if (accepted.size() != size)
                continue;
            qsizetype k = 0;
            while (k < size && searchAsciiLower(suffix[k]) == accepted.at(k))
                ++k;
            if (k == size)
                return true;
        }
        return false;
    }

    // decoded receives the name as text when the bytes could not decide.
    bool matches(const char *name, qsizetype length, bool isDir, QString *decoded) const
    {
        if (!asciiQuery || !searchIsAscii(name, length)) {
            *decoded = NativePath::decode(name, length);
            return exact.matches(*decoded, isDir);
        }
        if (!containsText(name, length))
            return false;
        return exact.anyExtension || isDir || suffixAccepted(name, length);
    }
};

} // namespace

SearchWorker::SearchWorker(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<SearchCriteria>("SearchCriteria");
    qRegisterMetaType<SearchResult>("SearchResult");
    qRegisterMetaType<QList<SearchResult>>("QVector<SearchResult>");
}

void SearchWorker::requestStop()
{
    m_stop.exchange(true);
}

bool SearchWorker::matchesName(const QString &fileName, bool isDir, const SearchCriteria &criteria)
{
    return NameMatcher(criteria).matches(fileName, isDir);
}

bool SearchWorker::matchesTime(const QDateTime &modified, const SearchCriteria &criteria)
{
    if (!criteria.useDateFilter)
        return true;
    const TimeWindow w = timeWindow(criteria);
    const qint64 ms = modified.toMSecsSinceEpoch();
    return ms >= w.from && ms <= w.to;
}

bool SearchWorker::matches(const QFileInfo &info, const SearchCriteria &criteria) const
{
    return matchesName(info.fileName(), info.isDir(), criteria)
           && matchesTime(info.fileTime(QFileDevice::FileModificationTime), criteria);
}

int SearchWorker::walkHelpers(quint64 device)
{
    if (StorageMedium::isRotational(device))
        return 0;
    // Up to four threads list folders; more only crowd the metadata locks.
    return qBound(0, QThread::idealThreadCount() - 1, 3);
}

void SearchWorker::search(const SearchCriteria &criteria)
{
    m_stop.exchange(false);
    emit started();

    QList<SearchResult> pending;
    pending.reserve(64);
    QElapsedTimer clock;
    clock.start();
    int hitCount = 0;
    const TimeWindow window = timeWindow(criteria);
    const NameMatcher nameMatcher(criteria);
    const SearchByteMatcher byteMatcher(nameMatcher);
    // Reads the time zone once for the whole walk.
    const LocalTimeConverter localTime;

    auto record = [&](SearchResult &&hit) {
        pending.append(std::move(hit));
        if (pending.size() > kBatchSize - 1) {
            emit resultBatch(pending);
            pending.clear();
        }
        ++hitCount;
    };
    auto reportProgress = [&](const QString &folder) {
        if (clock.elapsed() > kProgressIntervalMs) {
            emit progress(QDir::toNativeSeparators(folder), hitCount);
            clock.restart();
        }
    };

    // Lists one folder; runs on the walk's helper threads too, so it reads
    // only what is shared read-only. Hits listed on this thread for the
    // folder due next go out at once.
    const OrderedFolderWalk::ListFolder listFolder = [&](const DirEntry &current, OrderedFolderWalk::Listing &out,
                                                         bool direct) {
        const bool descend = criteria.maxDepth < 0 || current.depth < criteria.maxDepth;
        // A location given as a link is opened through it; below it no link
        // is followed.
        NativeDirectoryReader reader(current.path, current.depth == 0);
        if (!reader.isOpen())
            return;
        const QString prefix = current.path.endsWith(QLatin1Char('/')) ? current.path
                                                                      : current.path + QLatin1Char('/');
        NativeDirectoryReader::RawEntry entry;
        unsigned seen = 0;
        while (reader.nextRaw(entry)) {
            // The clock and the stop flag are looked at every 64 entries: a
            // name test costs far less than either.
            if ((++seen & 63) == 0) {
                if (m_stop.load())
                    break;
                if (direct)
                    reportProgress(current.path);
            }
            bool isDir = entry.kind == NativeDirectoryReader::Kind::Directory;
            NativeDirectoryReader::Status st;
            bool haveStatus = false;
            if (entry.kind == NativeDirectoryReader::Kind::Link) {
                // Listed with what it leads to, never entered.
                st = reader.status(entry.name, true);
                if (!st.ok)
                    st = reader.status(entry.name, false);
                haveStatus = st.ok;
                isDir = st.ok && st.directory;
            }
            if (isDir && entry.kind == NativeDirectoryReader::Kind::Directory && descend)
                out.subfolders.append(DirEntry{prefix + NativePath::decode(entry.name, entry.length), current.depth + 1});
            if (isDir && !criteria.includeFolders)
                continue;
            QString name;
            if (!byteMatcher.matches(entry.name, entry.length, isDir, &name))
                continue;
            if (!haveStatus) {
                // One statx asking for the size and the times alone.
                st = reader.sizeAndTime(entry.name);
                if (!st.ok)
                    continue; // vanished meanwhile
            }
            if (criteria.useDateFilter && (st.modifiedMs < window.from || st.modifiedMs > window.to))
                continue;
            if (name.isNull())
                name = NativePath::decode(entry.name, entry.length);
            SearchResult hit;
            hit.absoluteFilePath = prefix + name;
            hit.nativePath = QDir::toNativeSeparators(hit.absoluteFilePath);
            hit.isDir = isDir;
            hit.size = isDir ? 0 : st.size;
            hit.extension = isDir ? QString() : suffixOf(name).toLower();
            hit.fileName = std::move(name);
            hit.modified = localTime.fromMSecsSinceEpoch(st.modifiedMs);
            if (direct)
                record(std::move(hit));
            else
                out.hits.append(std::move(hit));
        }
    };
    const OrderedFolderWalk::Deliver deliver = [&](const DirEntry &folder, OrderedFolderWalk::Listing &listing) {
        for (SearchResult &hit : listing.hits)
            record(std::move(hit));
        reportProgress(folder.path);
    };
    const OrderedFolderWalk::Waiting waiting = [&](const DirEntry &folder) { reportProgress(folder.path); };

    for (const QString &root : criteria.roots) {
        if (m_stop.load())
            break;
        const NativeDirectoryReader::Status rootStatus = NativeDirectoryReader::statusOf(root, true);
        if (!rootStatus.ok || !rootStatus.directory) {
            emit errorOccurred(tr("検索場所にアクセスできません: %1").arg(QDir::toNativeSeparators(root)));
            continue;
        }
        OrderedFolderWalk walk(walkHelpers(rootStatus.device), m_stop, listFolder);
        walk.walk(DirEntry{root, 0}, deliver, waiting);
    }
    if (!pending.isEmpty()) {
        emit resultBatch(pending);
        pending.clear();
    }
    emit progress(QString(), hitCount);
    emit finished(hitCount, m_stop.load());
}
