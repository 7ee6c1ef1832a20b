#include "watch/WatchInbox.h"

#include "app/AppDataPaths.h"
#include "app/JsonFileIO.h"
#include "platform/NativePath.h"
#include "watch/WatchCanonicalPath.h"
#include "watch/WatchPathSafety.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kSuffix = QByteArrayLiteral(".json");
const QByteArray kTakenSuffix = QByteArrayLiteral(".taken");

QString stringValue(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// Reads at most limit + 1 bytes, so an overlong file is recognised without
// being read whole.
bool readBounded(int fd, qint64 limit, QByteArray *out)
{
    out->clear();
    char buffer[16384];
    while (out->size() <= limit) {
        const qint64 want = qMin<qint64>(qint64(sizeof buffer), limit + 1 - out->size());
        const ssize_t n = ::read(fd, buffer, size_t(want));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        out->append(buffer, qsizetype(n));
    }
    return true;
}

} // namespace

QString WatchInbox::directoryPath()
{
    // Created owner-only before the shared helper would create it with the
    // default mode; an existing folder of ours is brought to 0700 too.
    AppDataPaths::ensureDataDirectoryExists();
    const QString planned = QDir(AppDataPaths::dataDirectory()).filePath(QStringLiteral("watch_inbox"));
    const QByteArray encoded = NativePath::encode(planned);
    ::mkdir(encoded.constData(), 0700);
    const QString path = AppDataPaths::watchInboxDirectory();
    const QByteArray actual = NativePath::encode(path);
    struct stat st;
    if (::lstat(actual.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & 077) != 0)
        ::chmod(actual.constData(), 0700);
    return path;
}

QJsonObject WatchInbox::eventToJson(const WatchEvent &event)
{
    QJsonObject o;
    o.insert(QStringLiteral("kind"), watchEventKindId(event.kind));
    o.insert(QStringLiteral("source"), watchEventSourceId(event.source));
    o.insert(QStringLiteral("provider"), event.provider);
    // Escaped bytes of a name that is not UTF-8 are lone surrogates; the JSON
    // writer keeps them as "\udcXX" and the reader restores them, so the path
    // travels byte-exact.
    o.insert(QStringLiteral("path"), event.path);
    o.insert(QStringLiteral("success"), event.success);
    o.insert(QStringLiteral("detail"), event.detail);
    return o;
}

WatchEvent WatchInbox::eventFromJson(const QJsonObject &object)
{
    WatchEvent event;
    const QJsonValue kind = object.value(QLatin1String("kind"));
    event.kind = kind.isString() ? watchEventKindFromId(kind.toString()) : WatchEventKind::Finished;
    event.provider = stringValue(object, "provider");
    watchParseEventSource(stringValue(object, "source"), &event.source, &event.provider);
    event.path = stringValue(object, "path");
    const QJsonValue success = object.value(QLatin1String("success"));
    event.success = success.isBool() ? success.toBool() : true;
    event.detail = stringValue(object, "detail");
    if (event.detail.isEmpty())
        event.detail = stringValue(object, "result");
    return event;
}

bool WatchInbox::enqueue(const WatchEvent &event)
{
    if (!watchIsLocalAbsolutePath(event.path))
        return false;
    const QByteArray bytes = QJsonDocument(eventToJson(event)).toJson(QJsonDocument::Compact);
    if (bytes.size() > MaxEventBytes)
        return false;
    const QString directory = directoryPath();
    const QString name = QStringLiteral("%1-%2.json")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QUuid::createUuid().toString(QUuid::Id128));
    // QSaveFile writes "<name>.XXXXXX" beside the target, which never
    // matches "*.json", and renames it only when complete.
    return JsonFileIO::saveBytes(QDir(directory).filePath(name), bytes);
}

QList<WatchEvent> WatchInbox::consumeAll()
{
    return consumeAll(directoryPath());
}

QList<WatchEvent> WatchInbox::consumeAll(const QString &inbox)
{
    QList<WatchEvent> result;
    const QByteArray directory = NativePath::encode(inbox);
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return result;

    QList<QByteArray> names;
    if (DIR *dir = ::fdopendir(::dup(dirFd))) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.') || !name.endsWith(kSuffix) || name.size() == kSuffix.size())
                continue;
            names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());

    QSet<QString> seen;
    for (const QByteArray &name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue; // links, folders and others are not ours to take
        if (st.st_size > MaxEventBytes) {
            ::unlinkat(dirFd, name.constData(), 0);
            continue;
        }
        const QByteArray claimed = name + kTakenSuffix;
        if (::renameat(dirFd, name.constData(), dirFd, claimed.constData()) != 0)
            continue; // another consumer was first
        const int fd = ::openat(dirFd, claimed.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            ::unlinkat(dirFd, claimed.constData(), 0);
            continue;
        }
        QByteArray bytes;
        struct stat opened;
        const bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && readBounded(fd, MaxEventBytes, &bytes);
        ::close(fd);
        ::unlinkat(dirFd, claimed.constData(), 0);
        if (!ok || bytes.size() > MaxEventBytes)
            continue;

        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const WatchEvent event = eventFromJson(document.object());
        if (event.path.trimmed().isEmpty())
            continue;
        const QString key = watchEventKindId(event.kind) + QLatin1Char('|') + watchEventSourceId(event.source)
                            + QLatin1Char('|') + watchCanonicalPath(event.path) + QLatin1Char('|') + event.provider;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(event);
    }
    ::close(dirFd);
    return result;
}
