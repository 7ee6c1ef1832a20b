// The scan of DuplicateFileScanner: the roots and the walk that buckets files
// by size, the batches of sizes, and the sets of candidates their probes give.

#include "search/DuplicateFileScanner.h"
#include "search/DuplicateFileScannerInternal.h"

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

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>
#include <stdlib.h>

using DuplicateFileScannerInternal::kBatchAllBytes;
using DuplicateFileScannerInternal::kBatchBytes;
using DuplicateFileScannerInternal::kBatchFiles;
using DuplicateFileScannerInternal::kBlockwiseMaxFiles;
using DuplicateFileScannerInternal::kReadWholeMaxSize;
using DuplicateFileScannerInternal::kWholeReadBudget;
using DuplicateFileScannerInternal::kWholeReadMaxSize;

namespace {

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
