#include "transfer/engine/PlacedFileRecord.h"

#include "platform/NativePath.h"

#include <QJsonValue>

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
    return S_ISREG(st.st_mode) && quint64(st.st_dev) == device && quint64(st.st_ino) == inode
        && qint64(st.st_size) == size;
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
    return r.isValid() ? r : PlacedFileRecord();
}
