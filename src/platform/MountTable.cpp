#include "platform/MountTable.h"

#include "platform/PathKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

QString unescapeOctal(const QByteArray &field)
{
    return QString::fromUtf8(MountTable::unescaped(field));
}

} // namespace

QByteArray MountTable::unescaped(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray oct = field.mid(i + 1, 3);
            bool ok = false;
            const int value = oct.toInt(&ok, 8);
            if (ok && oct.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return out;
}

QList<MountTable::Mount> MountTable::parse(const QByteArray &mountinfo)
{
    QList<Mount> result;
    const QList<QByteArray> lines = mountinfo.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent major:minor root mountpoint options [optional...] - fstype source superopts
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
            continue;
        Mount m;
        m.device = QString::fromLatin1(fields.at(2));
        m.root = unescapeOctal(fields.at(3));
        m.mountPoint = unescapeOctal(fields.at(4));
        m.fsType = unescapeOctal(fields.at(dash + 1));
        m.source = unescapeOctal(fields.at(dash + 2));
        if (!m.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        result.append(m);
    }
    return result;
}

QByteArray MountTable::mountPointOf(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() < 7 || !fields.at(4).startsWith('/'))
        return QByteArray();
    return unescaped(fields.at(4));
}

QByteArray MountTable::text()
{
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // The file is generated on read; readAll() reads until the end.
    return file.readAll();
}

QList<MountTable::Mount> MountTable::mounts()
{
    return parse(text());
}

QString MountTable::resolvedPath(const QString &path)
{
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    QString current = absolute;
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            if (!canonical.isEmpty())
                return QDir::cleanPath(tail.isEmpty() ? canonical : canonical + QLatin1Char('/') + tail);
            break;
        }
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        const QString name = current.mid(slash + 1);
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        current = slash == 0 ? QStringLiteral("/") : current.left(slash);
        if (current == QLatin1String("/") && !QFileInfo::exists(current))
            break;
    }
    return absolute;
}

bool MountTable::mountFor(const QList<Mount> &table, const QString &path, Mount *out)
{
    const QString resolved = resolvedPath(path);
    int best = -1;
    qsizetype bestLength = -1;
    for (int i = 0; i < table.size(); ++i) {
        const QString &mp = table.at(i).mountPoint;
        if (!PathKey::isSameOrInside(resolved, mp))
            continue;
        // ">=" lets a later mount over the same point win, as the kernel does.
        if (mp.size() >= bestLength) {
            best = i;
            bestLength = mp.size();
        }
    }
    if (best < 0)
        return false;
    if (out)
        *out = table.at(best);
    return true;
}

bool MountTable::awaitsConfiguredMount(const QByteArray &fstab, const QList<Mount> &mounted, const QString &resolved)
{
    const QList<QByteArray> lines = fstab.split('\n');
    for (const QByteArray &line : lines) {
        // source mountpoint type options [dump [pass]]; blanks separate the
        // fields, and a blank inside one is written \040.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || fields.at(0).startsWith('#'))
            continue;
        const QString point = QDir::cleanPath(unescapeOctal(fields.at(1)));
        if (!point.startsWith(QLatin1Char('/')) || point == QLatin1String("/") || fields.at(2) == "swap")
            continue;
        if (!PathKey::isSameOrInside(resolved, point))
            continue;
        const bool isMounted = std::any_of(mounted.cbegin(), mounted.cend(), [&point](const Mount &mount) {
            return PathKey::equal(mount.mountPoint, point);
        });
        if (!isMounted)
            return true;
    }
    return false;
}

bool MountTable::awaitsConfiguredMount(const QString &path)
{
    QFile fstab(QStringLiteral("/etc/fstab"));
    // A table this large is no system's; it is not read.
    constexpr qint64 kMostFstabBytes = 1 << 20;
    if (!fstab.open(QIODevice::ReadOnly) || fstab.size() > kMostFstabBytes)
        return false;
    return awaitsConfiguredMount(fstab.readAll(), mounts(), resolvedPath(path));
}

bool MountTable::mountFor(const QString &path, Mount *out)
{
    return mountFor(mounts(), path, out);
}
