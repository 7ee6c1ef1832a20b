#pragma once

#include "lan/transfer/LanFileDigest.h"
#include "lan/transfer/LanFileWriter.h"
#include "platform/BeneathOpen.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

// One received file on its way to its destination: written under a partial
// name beside the destination, flushed to disk, then renamed into place.
// The folder is opened below the receive root without following any link
// (BeneathOpen), the partial file is created fresh in it with O_EXCL and
// O_NOFOLLOW, and the commit renames inside that folder, so a folder or
// name swapped for a link after the destination was checked cannot lead a
// write outside the root. An uncommitted partial file is removed when the
// object is discarded or destroyed.
class LanReceiveFile
{
public:
    enum class WriteError { None, DiskFull, Io };

    LanReceiveFile() = default;
    ~LanReceiveFile();
    LanReceiveFile(const LanReceiveFile &) = delete;
    LanReceiveFile &operator=(const LanReceiveFile &) = delete;

    // finalPath: absolute, below root (both cleaned). The partial name is
    // built here from the destination and executionId, and always fits
    // NAME_MAX. Creates the destination's folders below root as needed.
    bool open(const QString &root, const QString &finalPath, const QString &executionId, bool hash,
              QString *error);
    bool isOpen() const { return m_fd.isOpen(); }
    QString partialPath() const { return m_partialPath; }
    QString finalPath() const { return m_finalPath; }
    qint64 bytesWritten() const { return m_written; }
    bool hashing() const { return m_digest != nullptr; }

    // The whole chunk or nothing usable: a short write is an error. From
    // the second chunk of a file on, chunks are written on a writer thread
    // while the next ones arrive; a failure there is reported by the next
    // write or by the flush.
    bool write(const QByteArray &bytes, WriteError *error);
    // Waits until every queued chunk is written; a failure there (a disk
    // that filled while the network was ahead of it) is reported like a
    // write failure.
    bool drainWrites(WriteError *error);
    // fsync; a failure is reported like a write failure.
    bool flush(WriteError *error);
    // The partial file's size as the file system reports it, after every
    // queued chunk was written (-1 when closed or a write failed).
    qint64 sizeOnDisk();
    // Lower-case hex SHA-256 of the bytes written; empty without hashing.
    QString finishDigest();

    // Sets the modification time when setTime holds (the epoch included),
    // flushes the file (one fsync) and renames it into place. With
    // mayReplace false an entry that appeared at the destination meanwhile
    // is kept and the commit fails. A failed flush sets writeError. The
    // folder is flushed here only with syncFolder; a caller committing many
    // files into one folder flushes it once with syncFolderBelow instead.
    bool commit(bool mayReplace, bool setTime, qint64 modifiedMs, QString *error, WriteError *writeError = nullptr,
                bool syncFolder = true);
    // fsync of a folder below root (relative "/"-path, empty for root),
    // opened without following links.
    static bool syncFolderBelow(const QString &root, const QString &relativeFolder);
    // Closes and removes the partial file.
    void discard();

    // "disk_full" or "io_error".
    static QString errorCode(WriteError error);

private:
    BeneathOpen::Fd m_folder;
    BeneathOpen::Fd m_fd;
    QString m_partialPath;
    QString m_finalPath;
    QByteArray m_partialName;
    qint64 m_written = 0;
    qint64 m_diskWritten = 0;   // written on this thread (the first chunk)
    qint64 m_writebackFrom = 0; // bytes handed to writeback early
    int m_writeCalls = 0;
    std::unique_ptr<LanFileWriter> m_writer;
    std::unique_ptr<LanFileDigest> m_digest;
};
