#include "transfer/engine/PlacedFileRecord.h"

#include "platform/FileSystemIdentity.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QJsonValue>

#include <fcntl.h>

namespace {

QString numberText(quint64 value)
{
    return QString::number(value);
}

QString numberText(qint64 value)
{
    return QString::number(value);
}

bool unsignedFrom(const QJsonObject &o, const char *key, quint64 *out)
{
    bool ok = false;
    *out = o.value(QLatin1String(key)).toString().toULongLong(&ok);
    return ok;
}

bool signedFrom(const QJsonObject &o, const char *key, qint64 *out)
{
    bool ok = false;
    *out = o.value(QLatin1String(key)).toString().toLongLong(&ok);
    return ok;
}

} // namespace

PlacedFileRecord PlacedFileRecord::of(const QString &source, const QString &destination, bool move,
                                      const struct stat &made, const struct stat &sourceRead)
{
    PlacedFileRecord r;
    r.source = source;
    r.destination = destination;
    r.move = move;
    r.fileSystem = FileSystemIdentity::of(destination, made.st_dev);
    r.destinationShare = ShareCallGuard::shareOf(destination);
    r.sourceFileSystem = FileSystemIdentity::of(source, sourceRead.st_dev);
    r.sourceShare = ShareCallGuard::shareOf(source);
    struct statx born = {};
    if (::statx(AT_FDCWD, NativePath::encode(source).constData(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
                STATX_INO | STATX_BTIME, &born)
            == 0
        && (born.stx_mask & STATX_BTIME) && born.stx_ino == sourceRead.st_ino) {
        r.sourceBirthSec = born.stx_btime.tv_sec;
        r.sourceBirthNsec = born.stx_btime.tv_nsec;
    }
    r.device = quint64(made.st_dev);
    r.inode = quint64(made.st_ino);
    r.size = qint64(made.st_size);
    r.sourceDevice = quint64(sourceRead.st_dev);
    r.sourceInode = quint64(sourceRead.st_ino);
    r.sourceMode = quint32(sourceRead.st_mode);
    r.sourceSize = qint64(sourceRead.st_size);
    r.sourceMtimeSec = qint64(sourceRead.st_mtim.tv_sec);
    r.sourceMtimeNsec = qint64(sourceRead.st_mtim.tv_nsec);
    r.sourceCtimeSec = qint64(sourceRead.st_ctim.tv_sec);
    r.sourceCtimeNsec = qint64(sourceRead.st_ctim.tv_nsec);
    return r;
}

bool PlacedFileRecord::isValid() const
{
    return source.startsWith(QLatin1Char('/')) && destination.startsWith(QLatin1Char('/')) && size >= 0
        && sourceSize >= 0 && S_ISREG(mode_t(sourceMode));
}

struct stat PlacedFileRecord::sourceStat() const
{
    struct stat st = {};
    st.st_dev = dev_t(sourceDevice);
    st.st_ino = ino_t(sourceInode);
    st.st_mode = mode_t(sourceMode);
    st.st_size = off_t(sourceSize);
    st.st_mtim.tv_sec = time_t(sourceMtimeSec);
    st.st_mtim.tv_nsec = long(sourceMtimeNsec);
    st.st_ctim.tv_sec = time_t(sourceCtimeSec);
    st.st_ctim.tv_nsec = long(sourceCtimeNsec);
    return st;
}

bool PlacedFileRecord::isPlacedFile(const struct stat &st) const
{
    if (!S_ISREG(st.st_mode) || quint64(st.st_ino) != inode || qint64(st.st_size) != size)
        return false;
    if (fileSystem.isEmpty())
        return quint64(st.st_dev) == device;
    return FileSystemIdentity::of(destination, st.st_dev) == fileSystem;
}

bool PlacedFileRecord::isSameSource(const struct stat &st, qint64 birthSec, qint64 birthNsec) const
{
    if (quint64(st.st_ino) != sourceInode)
        return false;
    if (sourceBirthSec != 0 && birthSec != 0 && (sourceBirthSec != birthSec || sourceBirthNsec != birthNsec))
        return false;
    if (sourceFileSystem.isEmpty())
        return quint64(st.st_dev) == sourceDevice;
    return FileSystemIdentity::of(source, st.st_dev) == sourceFileSystem;
}

bool PlacedFileRecord::placedFileIsThere() const
{
    struct stat st;
    return isValid() && ::lstat(NativePath::encode(destination).constData(), &st) == 0 && isPlacedFile(st);
}

QJsonObject PlacedFileRecord::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("source"), source);
    o.insert(QStringLiteral("destination"), destination);
    o.insert(QStringLiteral("move"), move);
    o.insert(QStringLiteral("device"), numberText(device));
    o.insert(QStringLiteral("inode"), numberText(inode));
    o.insert(QStringLiteral("size"), numberText(size));
    o.insert(QStringLiteral("sourceDevice"), numberText(sourceDevice));
    o.insert(QStringLiteral("sourceInode"), numberText(sourceInode));
    o.insert(QStringLiteral("sourceMode"), numberText(quint64(sourceMode)));
    o.insert(QStringLiteral("sourceSize"), numberText(sourceSize));
    o.insert(QStringLiteral("sourceMtimeSec"), numberText(sourceMtimeSec));
    o.insert(QStringLiteral("sourceMtimeNsec"), numberText(sourceMtimeNsec));
    o.insert(QStringLiteral("sourceCtimeSec"), numberText(sourceCtimeSec));
    o.insert(QStringLiteral("sourceCtimeNsec"), numberText(sourceCtimeNsec));
    // Newer keys, only when known: an older build reads the record as before.
    if (!fileSystem.isEmpty())
        o.insert(QStringLiteral("fileSystem"), fileSystem);
    if (!sourceFileSystem.isEmpty())
        o.insert(QStringLiteral("sourceFileSystem"), sourceFileSystem);
    if (sourceBirthSec != 0) {
        o.insert(QStringLiteral("sourceBirthSec"), numberText(sourceBirthSec));
        o.insert(QStringLiteral("sourceBirthNsec"), numberText(sourceBirthNsec));
    }
    if (!sourceShare.isEmpty())
        o.insert(QStringLiteral("sourceShare"), sourceShare);
    if (!destinationShare.isEmpty())
        o.insert(QStringLiteral("destinationShare"), destinationShare);
    return o;
}

PlacedFileRecord PlacedFileRecord::fromJson(const QJsonObject &o)
{
    PlacedFileRecord r;
    const QJsonValue source = o.value(QStringLiteral("source"));
    const QJsonValue destination = o.value(QStringLiteral("destination"));
    quint64 mode = 0;
    const bool ok = source.isString() && destination.isString() && unsignedFrom(o, "device", &r.device)
        && unsignedFrom(o, "inode", &r.inode) && signedFrom(o, "size", &r.size)
        && unsignedFrom(o, "sourceDevice", &r.sourceDevice) && unsignedFrom(o, "sourceInode", &r.sourceInode)
        && unsignedFrom(o, "sourceMode", &mode) && signedFrom(o, "sourceSize", &r.sourceSize)
        && signedFrom(o, "sourceMtimeSec", &r.sourceMtimeSec) && signedFrom(o, "sourceMtimeNsec", &r.sourceMtimeNsec)
        && signedFrom(o, "sourceCtimeSec", &r.sourceCtimeSec) && signedFrom(o, "sourceCtimeNsec", &r.sourceCtimeNsec)
        && mode <= 0xffffffffULL;
    if (!ok)
        return PlacedFileRecord();
    r.source = source.toString();
    r.destination = destination.toString();
    r.move = o.value(QStringLiteral("move")).toBool(false);
    r.sourceMode = quint32(mode);
    // Newer keys; a record without them (an older build's) is held to its
    // device numbers and told apart by its inode alone.
    r.fileSystem = o.value(QStringLiteral("fileSystem")).toString();
    r.sourceFileSystem = o.value(QStringLiteral("sourceFileSystem")).toString();
    if (!signedFrom(o, "sourceBirthSec", &r.sourceBirthSec) || !signedFrom(o, "sourceBirthNsec", &r.sourceBirthNsec))
        r.sourceBirthSec = r.sourceBirthNsec = 0;
    const auto absolute = [&o](const char *key) {
        const QString text = o.value(QLatin1String(key)).toString();
        return text.startsWith(QLatin1Char('/')) ? text : QString();
    };
    r.sourceShare = absolute("sourceShare");
    r.destinationShare = absolute("destinationShare");
    return r.isValid() ? r : PlacedFileRecord();
}
