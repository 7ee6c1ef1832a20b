#pragma once

#include "search/DuplicateGroup.h"
#include "search/DuplicateScanCriteria.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Finds files with identical content below one or more folders: buckets by
// exact size, then compares the bytes of the files whose size occurs at
// least twice. Lives on a worker thread; only requestStop is called across
// threads.
//
// A file is never its own duplicate: roots are made canonical, a root inside
// another is dropped, links are never followed and a file reached twice
// (same device and inode, as hard links are) is taken once. Same-size files
// are first told apart by their first and last 4 KiB (an xxHash key; files
// of up to 8 KiB are read whole right then), so a file alike to no other
// there is never read further. The survivors are read whole: small ones
// into memory, sorted by an XXH128 of their bytes and compared byte for
// byte; larger ones side by side, block by block, dropping a file as soon as
// it is alike to no other. Only the first file of each group is hashed with
// SHA-256 (the group's digest). A small pool of threads reads many files at
// once, each with a bounded number of files open; the groups, their order
// and the progress counts are as if one file were read after the other.
// Only regular files are read, and a file joins a group only when exactly
// the bytes the walk saw were read and it did not change (size, times,
// inode) from its first open to its last read.
class DuplicateFileScanner : public QObject
{
    Q_OBJECT
public:
    explicit DuplicateFileScanner(QObject *parent = nullptr);

    void requestStop();

    // Called once a file is first open for reading and before its first
    // byte is read, on one of the reading threads (tests change files there).
    void setBeforeReadHook(std::function<void(const QString &path)> hook) { m_beforeRead = std::move(hook); }

    // The SHA-256 digest of a file, or empty when it cannot be read whole.
    QString computeSha256(const QString &filePath, qint64 expectedSize = -1);

    // Roots made canonical, in order, without repeats and without roots that
    // lie inside another; a root that is no folder is reported in `missing`.
    static QStringList effectiveRoots(const QStringList &roots, QStringList *missing);

public slots:
    void scan(const DuplicateScanCriteria &criteria);

signals:
    void started();
    void progress(const QString &message, int current, int total);
    void groupsReady(const QList<DuplicateGroup> &groups);
    void errorOccurred(const QString &message);
    void finished(int groupCount, bool stopped);

private:
    void collectFilesBySize(const DuplicateScanCriteria &criteria, QMap<qint64, QList<DuplicateFileEntry>> &bySize,
                            int &fileCount);
    struct Probe; // a file's status when first opened, and the key of its first and last block
    struct Candidates; // files of one size alike in their first and last block
    struct SizeBucket
    {
        qint64 size = 0;
        const QList<DuplicateFileEntry> *files = nullptr;
        bool readWhole = false; // small: each file read whole when first opened
    };

    std::vector<QStringList> digestsOfBatch(const std::vector<SizeBucket> &batch);
    void probeFile(const QString &filePath, qint64 size, Probe *probe) const;
    static void compareRead(const Candidates &set, qint64 size, QString *out);
    void compareInMemory(const SizeBucket &bucket, const Candidates &set, QString *out) const;
    void compareBlockwise(const SizeBucket &bucket, const Candidates &set, QString *out) const;
    void compareByXxh128(const SizeBucket &bucket, const Candidates &set, QString *out) const;
    static bool passesExtensionFilter(const QString &lowerSuffix, const QStringList &extensions);

    std::atomic<bool> m_stop{false};
    std::function<void(const QString &)> m_beforeRead;
    QThreadPool m_pool;
    // Where the small files of a batch are read whole; kept for one scan.
    std::unique_ptr<char[]> m_arena;
    size_t m_arenaSize = 0;
};
