#include "lan/protocol/LanShare.h"

#include "platform/BeneathPath.h"
#include "platform/MountTable.h"
#include "platform/PathKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>

namespace {
QMutex g_lanShareRiskMutex;
std::function<QStringList()> g_lanShareMountSource;
QStringList g_lanShareSystemFolders;

QString lanShareCleanPath(const QString &path)
{
    // "/" is the only separator on Linux; a backslash is part of a name.
    if (path.isEmpty())
        return QString();
    return QDir::cleanPath(path);
}

QStringList lanShareMountPoints()
{
    std::function<QStringList()> source;
    {
        QMutexLocker lock(&g_lanShareRiskMutex);
        source = g_lanShareMountSource;
    }
    if (source)
        return source();
    QStringList points;
    const QList<MountTable::Mount> mounts = MountTable::mounts();
    for (const MountTable::Mount &mount : mounts)
        points.append(mount.mountPoint);
    return points;
}

QStringList lanShareSystemFolders()
{
    QMutexLocker lock(&g_lanShareRiskMutex);
    if (!g_lanShareSystemFolders.isEmpty())
        return g_lanShareSystemFolders;
    return {QStringLiteral("/etc"), QStringLiteral("/usr"),  QStringLiteral("/bin"), QStringLiteral("/boot"),
            QStringLiteral("/var"), QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
}
} // namespace

LanShareInfo LanShare::info() const
{
    LanShareInfo info;
    info.id = id;
    info.displayName = displayName;
    info.permissions = permissions;
    info.writable = permissions == LanSharePermission::ReadWrite;
    return info;
}

QJsonObject LanShare::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("displayName"), displayName);
    o.insert(QStringLiteral("localPath"), localPath);
    o.insert(QStringLiteral("permissions"), lanSharePermissionId(permissions));
    return o;
}

LanShare LanShare::fromJson(const QJsonObject &object)
{
    LanShare share;
    share.id = object.value(QStringLiteral("id")).toString().trimmed();
    share.displayName = object.value(QStringLiteral("displayName")).toString().trimmed();
    share.localPath = lanShareCleanPath(object.value(QStringLiteral("localPath")).toString());
    share.permissions = lanSharePermissionFromId(object.value(QStringLiteral("permissions")).toString());
    if (share.displayName.isEmpty())
        share.displayName = share.id;
    return share;
}

QString makeLanShareId(const QString &displayName, const QStringList &usedIds)
{
    static const QRegularExpression runs(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression ends(QStringLiteral("^-+|-+$"));
    QString base = displayName.trimmed().toLower();
    base.replace(runs, QStringLiteral("-"));
    base.remove(ends);
    if (base.isEmpty())
        base = QStringLiteral("share");
    auto used = [&usedIds](const QString &id) { return usedIds.contains(id, Qt::CaseInsensitive); };
    if (!used(base))
        return base;
    for (qint64 n = 2;; ++n) {
        const QString candidate = base + QLatin1Char('-') + QString::number(n);
        if (!used(candidate))
            return candidate;
    }
}

bool isDangerousSharePath(const QString &path, QString *warning)
{
    const QString cleaned = lanShareCleanPath(path);
    if (cleaned.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(cleaned));
    auto warn = [warning](const QString &text) {
        if (warning)
            *warning = text;
        return true;
    };

    // The folder as written and as it lies on disk: a path through a link
    // to "/" or /etc shares just as much.
    QStringList forms = {absolute};
    const QString resolved = BeneathPath::resolved(absolute);
    if (!resolved.isEmpty() && resolved != absolute)
        forms.append(resolved);
    auto anyForm = [&forms](const std::function<bool(const QString &)> &test) {
        return std::any_of(forms.cbegin(), forms.cend(), test);
    };

    // The whole disk: the file-system root or any mount point.
    QStringList roots = lanShareMountPoints();
    roots.prepend(QStringLiteral("/"));
    for (const QString &root : std::as_const(roots)) {
        if (!root.isEmpty() && anyForm([&root](const QString &f) { return PathKey::equal(f, root); }))
            return warn(QCoreApplication::translate(
                            "QObject", "ドライブのルート（%1）を共有しようとしています。相手にディスク全体が見えます。")
                            .arg(QDir::toNativeSeparators(absolute)));
    }

    // In place of the Windows folder: the system's own folders and below.
    const QStringList systemFolders = lanShareSystemFolders();
    for (const QString &folder : systemFolders) {
        if (anyForm([&folder](const QString &f) { return PathKey::isSameOrInside(f, folder); }))
            return warn(QCoreApplication::translate("QObject", "%1 を共有しようとしています。推奨しません。")
                            .arg(QDir::toNativeSeparators(absolute)));
    }

    const QString home = lanShareCleanPath(QDir::homePath());
    if (!home.isEmpty() && anyForm([&home](const QString &f) { return PathKey::equal(f, home); }))
        return warn(QCoreApplication::translate(
            "QObject", "ユーザープロファイルのルートを共有しようとしています。推奨しません。"));

    const QString name = absolute.section(QLatin1Char('/'), -1);
    static const QStringList programFolders = {QStringLiteral("Program Files"), QStringLiteral("Program Files (x86)"),
                                               QStringLiteral("Windows"), QStringLiteral("ProgramData")};
    if (programFolders.contains(name, Qt::CaseInsensitive))
        return warn(QCoreApplication::translate("QObject", "%1 を共有しようとしています。推奨しません。")
                        .arg(QDir::toNativeSeparators(absolute)));
    return false;
}

void setLanShareMountPointSourceForTesting(std::function<QStringList()> source)
{
    QMutexLocker lock(&g_lanShareRiskMutex);
    g_lanShareMountSource = std::move(source);
}

void setLanShareSystemFoldersForTesting(const QStringList &folders)
{
    QMutexLocker lock(&g_lanShareRiskMutex);
    g_lanShareSystemFolders = folders;
}
