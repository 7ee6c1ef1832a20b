#pragma once

#include "platform/BeneathOpen.h"
#include "transfer/engine/SourceMetadataSnapshot.h"
#include "transfer/engine/TransferSkipReason.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// The file a sender reads: opened only as a regular file, without following
// a link in its last component and without blocking on a FIFO, and checked
// against the size and time it had when the transfer was planned.
class LanSendSource
{
public:
    enum class OpenResult {
        Opened,
        SourceMissing, // gone, a link, or no regular file
        SourceChanged, // size or time differ from the plan
        Unreadable,    // exists but cannot be opened (only without a plan)
    };

    LanSendSource() = default;
    LanSendSource(const LanSendSource &) = delete;
    LanSendSource &operator=(const LanSendSource &) = delete;

    // With expected set, the plan (size and time, ms UTC) is checked before
    // and right after opening.
    OpenResult open(const QString &localPath, bool expected, qint64 plannedSize, qint64 plannedModifiedMs);
    bool isOpen() const { return m_fd.isOpen(); }
    void close() { m_fd.reset(); }

    // Up to max bytes; an empty result with ok true is the end of the file.
    QByteArray read(qint64 max, bool *ok);
    // Up to max bytes straight into out (a frame buffer); *got: how many,
    // 0 at the end of the file. False on a read error.
    bool readTo(char *out, qint64 max, qint64 *got);

    // The check at the end of the file: the path against the plan. None when
    // there is no plan.
    TransferSkipReason recheck(SourceMetadataSnapshot *current = nullptr) const;
    // Whether the open file still is what it was at its open, before its
    // bytes were read (device, inode, size, modification and change time):
    // the bytes read are then one version of it.
    bool unchangedSinceOpen() const;
    // The open file's stat taken right after its open.
    const struct stat &atOpen() const { return m_atOpen; }

private:
    BeneathOpen::Fd m_fd;
    QString m_path;
    bool m_expected = false;
    qint64 m_plannedSize = 0;
    qint64 m_plannedModifiedMs = 0;
    struct stat m_atOpen {};
};
