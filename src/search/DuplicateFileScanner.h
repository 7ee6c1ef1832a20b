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
// (same device and inode, as hard links are) is taken once. Small same-size
// files are opened once and read into memory, their first 4 KiB and the rest
// only when another file starts alike, and compared there; larger ones are
// first sorted by their first 4 KiB and then read side by side and compared
// block by block, dropping a file as soon as it is alike to no other. Only the
// first file of each group is hashed (SHA-256, the group's digest). A small
// pool of threads reads; groups, their order and the progress counts are as
// if one file were read after the other. Only regular files are read, and a
// file joins a group only when exactly the bytes the walk saw were read and
// it did not change while being read.
class DuplicateFileScanner : public QObject
{
    Q_OBJECT
public:
    explicit DuplicateFileScanner(QObject *parent = nullptr);

    void requestStop();

    // Called once a file is open for hashing and before its first byte is
    // read, on one of the hashing threads (tests change files there).
    void setBeforeReadHook(std::function<void(const QString &path)> hook) { m_beforeRead = std::move(hook); }

    // The digest of a file, or empty when it cannot be read whole (the scan
    // uses it for candidates too many to compare side by side).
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
    enum class ReadResult : quint8 { Unread, HeadRead, Read, LeftOut };
    struct OpenFile; // a file being read, open, and its status when opened

    QStringList digestsOfBucket(const QList<DuplicateFileEntry> &bucket, qint64 size);
    QStringList digestsReadWhole(const QList<DuplicateFileEntry> &bucket, qint64 size);
    QStringList digestsBlockwise(const QList<DuplicateFileEntry> &bucket, qint64 size);
    void compareBlockwise(const QList<DuplicateFileEntry> &bucket, const std::vector<qsizetype> &members, qint64 size,
                          std::vector<QString> &digests);
    ReadResult readHead(const QString &filePath, qint64 size, char *into, OpenFile *file);
    static bool finishRead(OpenFile *file, qint64 size, char *into);
    bool prefixKey(const QString &filePath, qint64 size, size_t *key) const;
    static bool passesExtensionFilter(const QString &lowerSuffix, const QStringList &extensions);

    std::atomic<bool> m_stop{false};
    std::function<void(const QString &)> m_beforeRead;
    QThreadPool m_pool;
    // The bytes of one bucket read whole, kept from bucket to bucket of a scan.
    std::unique_ptr<char[]> m_wholeBuffer;
    size_t m_wholeBufferSize = 0;
};
