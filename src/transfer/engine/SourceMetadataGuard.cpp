#include "transfer/engine/SourceMetadataGuard.h"

#include "platform/NativePath.h"
#include "transfer/engine/TransferCommon.h"
#include "transfer/engine/TransferEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

SourceMetadataSnapshot SourceMetadataGuard::fromPlanned(qint64 size, qint64 mtimeMs, bool hasMtime)
{
    SourceMetadataSnapshot s;
    s.exists = true;
    s.isFile = true;
    s.hasSize = true;
    s.size = size;
    s.hasMtime = hasMtime;
    s.mtimeMsUtc = hasMtime ? mtimeMs : 0;
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromPlanned(qint64 size, const QDateTime &mtime)
{
    return fromPlanned(size, mtime.isValid() ? mtime.toMSecsSinceEpoch() : 0, mtime.isValid());
}

SourceMetadataSnapshot SourceMetadataGuard::fromFileInfo(const QFileInfo &info)
{
    // By the path's own bytes: QFileInfo would look up another name when the
    // path is not valid UTF-8.
    return fromLocalPath(info.filePath());
}

SourceMetadataSnapshot SourceMetadataGuard::fromStat(const struct stat &st)
{
    SourceMetadataSnapshot s;
    s.exists = true;
    s.hasSize = true;
    s.isFile = S_ISREG(st.st_mode);
    s.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    s.hasMtime = true;
    s.mtimeMsUtc = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromLocalPath(const QString &path)
{
    SourceMetadataSnapshot s;
    if (path.isEmpty())
        return s;
    const QByteArray encoded = NativePath::encode(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) == 0)
        return fromStat(st);
    // An entry stat cannot follow (a cloud placeholder or a broken link)
    // still exists, without size or time.
    bool isDirectory = false;
    if (TransferEnvironment::cloudEntryAttributes(path, &isDirectory)) {
        s.exists = true;
        s.isFile = !isDirectory;
    }
    return s;
}

SourceMetadataSnapshot SourceMetadataGuard::fromLocalEntry(const QString &path, bool *isRealFolder)
{
    *isRealFolder = false;
    const QByteArray encoded = NativePath::encode(path);
    struct stat st;
    if (path.isEmpty() || encoded.isEmpty() || !TransferCommon::lstatOnce(path, &st) || S_ISLNK(st.st_mode))
        return fromLocalPath(path);
    *isRealFolder = S_ISDIR(st.st_mode);
    return fromStat(st);
}

SourceMetadataGuard::AtRemoval SourceMetadataGuard::lookBeforeRemoval(const QString &path, const struct stat &seen,
                                                                      SourceMetadataSnapshot *current)
{
    *current = SourceMetadataSnapshot();
    struct stat now;
    if (!TransferCommon::lstatAskingServer(path, &now))
        return errno == ENOENT || errno == ENOTDIR ? AtRemoval::Missing : AtRemoval::Unknown;
    *current = fromStat(now);
    const auto sameTime = [](const struct timespec &a, const struct timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    // The change time moves with every write, truncation or rename of the
    // inode, also where the writer put the modification time back.
    const bool same = now.st_dev == seen.st_dev && now.st_ino == seen.st_ino
        && (now.st_mode & S_IFMT) == (seen.st_mode & S_IFMT) && now.st_size == seen.st_size
        && sameTime(now.st_mtim, seen.st_mtim) && sameTime(now.st_ctim, seen.st_ctim);
    return same ? AtRemoval::Unchanged : AtRemoval::Changed;
}

SourceValidation SourceMetadataGuard::validateFile(const SourceMetadataSnapshot &expected, const QFileInfo &info)
{
    return validatePath(expected, info.filePath());
}

SourceValidation SourceMetadataGuard::validatePath(const SourceMetadataSnapshot &expected, const QString &path)
{
    return validateSnapshot(expected, fromLocalPath(path));
}

SourceValidation SourceMetadataGuard::validateSnapshot(const SourceMetadataSnapshot &expected,
                                                       const SourceMetadataSnapshot &current)
{
    SourceValidation v;
    v.current = current;
    if (!v.current.exists) {
        v.reason = TransferSkipReason::SourceMissing;
        return v;
    }
    if (!v.current.isFile) {
        v.reason = TransferSkipReason::SourceMissing;
        return v;
    }
    if (expected.hasSize && v.current.size != expected.size) {
        v.reason = TransferSkipReason::SourceChanged;
        return v;
    }
    if (expected.hasMtime && v.current.hasMtime
        && !timestampsMatch(expected.mtimeMsUtc, v.current.mtimeMsUtc, kMtimeToleranceMs)) {
        v.reason = TransferSkipReason::SourceChanged;
        return v;
    }
    return v;
}

bool SourceMetadataGuard::timestampsMatch(qint64 a, qint64 b, qint64 toleranceMs)
{
    const qint64 tolerance = toleranceMs < 0 ? 0 : toleranceMs;
    // In unsigned arithmetic the distance of any two times is exact; a
    // signed difference would overflow for times a peer may send.
    const quint64 diff = a > b ? quint64(a) - quint64(b) : quint64(b) - quint64(a);
    return diff <= quint64(tolerance);
}

TransferItemResult SourceMetadataGuard::itemResultFor(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return TransferItemResult::SourceChanged;
    case TransferSkipReason::SourceMissing:
        return TransferItemResult::SourceMissing;
    case TransferSkipReason::DestinationExists:
        return TransferItemResult::DestinationExists;
    default:
        return TransferItemResult::Done;
    }
}

QString SourceMetadataGuard::skipReasonId(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return QStringLiteral("source_changed");
    case TransferSkipReason::SourceMissing:
        return QStringLiteral("source_missing");
    case TransferSkipReason::DestinationExists:
        return QStringLiteral("destination_exists");
    default:
        return QString();
    }
}

TransferSkipReason SourceMetadataGuard::skipReasonFromId(const QString &text)
{
    if (text == QLatin1String("source_changed") || text == QLatin1String("SourceChanged"))
        return TransferSkipReason::SourceChanged;
    if (text == QLatin1String("source_missing") || text == QLatin1String("SourceMissing"))
        return TransferSkipReason::SourceMissing;
    if (text == QLatin1String("destination_exists") || text == QLatin1String("DestinationExists")
        || text == QLatin1String("skipped_conflict"))
        return TransferSkipReason::DestinationExists;
    return TransferSkipReason::None;
}

QString SourceMetadataGuard::userMessage(TransferSkipReason reason)
{
    switch (reason) {
    case TransferSkipReason::SourceChanged:
        return tr("転送準備後にファイルが変更されたためスキップしました。");
    case TransferSkipReason::SourceMissing:
        return tr("転送準備後にファイルが見つからなくなったためスキップしました。");
    case TransferSkipReason::DestinationExists:
        return tr("同名ファイルが存在するためスキップ");
    default:
        return QString();
    }
}

QString SourceMetadataGuard::logLine(const QString &fileName, const SourceMetadataSnapshot &planned,
                                     const SourceMetadataSnapshot &current, TransferSkipReason reason)
{
    const QString name = fileName.isEmpty() ? QStringLiteral("(unknown)") : fileName;
    if (reason == TransferSkipReason::DestinationExists)
        return QStringLiteral("[Transfer] skip destination exists file=%1").arg(name);
    if (reason == TransferSkipReason::SourceMissing)
        return QStringLiteral("[Transfer] skip missing source file=%1 plannedSize=%2")
            .arg(name, QString::number(planned.size));
    return QStringLiteral("[Transfer] skip changed source file=%1 plannedSize=%2 currentSize=%3 plannedMtime=%4 currentMtime=%5")
        .arg(name, QString::number(planned.size), QString::number(current.size), QString::number(planned.mtimeMsUtc),
             QString::number(current.mtimeMsUtc));
}
