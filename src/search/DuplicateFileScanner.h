#pragma once

#include "search/DuplicateGroup.h"
#include "search/DuplicateScanCriteria.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>

// Finds files with identical content below one or more folders: buckets by
// exact size, then SHA-256 of every file whose size occurs at least twice.
// Lives on a worker thread; only requestStop is called across threads.
//
// A file is never its own duplicate: roots are made canonical, a root inside
// another is dropped, links are never followed and a file reached twice
// (same device and inode, as hard links are) is taken once. Same-size files
// are first compared by their first 4 KiB, and a small pool of threads reads
// them; groups, their order and the progress counts are as if one file were
// read after the other. Only regular
// files are read, and a file gets a digest only when exactly the bytes the
// walk saw were read and it did not change while being read.
class DuplicateFileScanner : public QObject
{
    Q_OBJECT
public:
    explicit DuplicateFileScanner(QObject *parent = nullptr);

    void requestStop();

    // Called once a file is open for hashing and before its first byte is
    // read, on one of the hashing threads (tests change files there).
    void setBeforeReadHook(std::function<void(const QString &path)> hook) { m_beforeRead = std::move(hook); }

    // The digest of a file, or empty when it cannot be read whole; public
    // for the tests that compare it with sha256sum.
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
    QStringList digestsOfBucket(const QList<DuplicateFileEntry> &bucket, qint64 size);
    QByteArray readPrefix(const QString &filePath, qint64 expectedSize) const;
    static bool passesExtensionFilter(const QString &lowerSuffix, const QStringList &extensions);

    std::atomic<bool> m_stop{false};
    std::function<void(const QString &)> m_beforeRead;
    QThreadPool m_pool;
};
