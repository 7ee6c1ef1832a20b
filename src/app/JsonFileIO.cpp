#include "app/JsonFileIO.h"

#include "platform/DirectorySync.h"
#include "platform/LargeReadBuffer.h"
#include "platform/NativePath.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<JsonFileIO::CommitHook> g_commitHook{nullptr};
std::atomic<JsonFileIO::ReadHook> g_readHook{nullptr};

void runCommitHook(const QString &path, JsonFileIO::CommitStage stage)
{
    if (const JsonFileIO::CommitHook hook = g_commitHook.load())
        hook(path, stage);
}
} // namespace

void JsonFileIO::setCommitHookForTesting(CommitHook hook)
{
    g_commitHook.store(hook);
}

void JsonFileIO::setReadHookForTesting(ReadHook hook)
{
    g_readHook.store(hook);
}

namespace {

// Files from this size on are read into a LargeReadBuffer when the caller
// offers to keep one (the bytes then point into it).
constexpr qint64 kJsonFileIoLargeRead = 4LL * 1024 * 1024;

// The guarded read shared by both loads: existence, size cap, the read.
// True with the bytes, or false with the result filled in. With `large`,
// a large file's bytes live in the buffer it is given, valid while it is.
bool jsonFileIoReadGuarded(const QString &path, qint64 maxBytes, JsonFileIO::LoadResult &result, QByteArray &bytes,
                           std::unique_ptr<LargeReadBuffer> *large = nullptr)
{
    using LoadStatus = JsonFileIO::LoadStatus;
    if (const JsonFileIO::ReadHook hook = g_readHook.load())
        hook(path);
    QFileInfo info(path);
    if (!info.exists()) {
        result.status = LoadStatus::Missing;
        result.error = QStringLiteral("file does not exist: %1").arg(path);
        return false;
    }
    if (info.isDir()) {
        result.status = LoadStatus::Unreadable;
        result.error = QStringLiteral("path is a folder: %1").arg(path);
        return false;
    }
    if (maxBytes > 0 && info.size() > maxBytes) {
        result.status = LoadStatus::TooLarge;
        result.error = QStringLiteral("file is larger than %1 bytes: %2").arg(maxBytes).arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = LoadStatus::Unreadable;
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    // Read into room for the size just measured (asking QFile for "up to
    // the cap" sizes a buffer of the whole cap first, costing far more than
    // the read for a large cap), then whatever the file grew by since, in
    // pieces, until the end or one byte past the cap.
    const qint64 limit = maxBytes > 0 ? maxBytes + 1 : std::numeric_limits<qint64>::max();
    const qint64 measured = std::min<qint64>(info.size(), limit);
    char *room = nullptr;
    if (large && measured >= kJsonFileIoLargeRead) {
        *large = std::make_unique<LargeReadBuffer>(qsizetype(measured));
        room = (*large)->data();
    }
    if (!room) {
        bytes.resize(qsizetype(measured));
        room = bytes.data();
    }
    qint64 got = 0;
    while (got < measured) {
        const qint64 n = file.read(room + got, measured - got);
        if (n <= 0)
            break;
        got += n;
    }
    if (room == bytes.constData())
        bytes.resize(qsizetype(got));
    else
        bytes = QByteArray::fromRawData(room, qsizetype(got));
    if (got == measured && file.error() == QFileDevice::NoError) {
        char piece[64 * 1024];
        while (bytes.size() < limit) {
            const qint64 n = file.read(piece, std::min<qint64>(qint64(sizeof piece), limit - bytes.size()));
            if (n <= 0)
                break;
            bytes.append(piece, qsizetype(n));
        }
    }
    if (file.error() != QFileDevice::NoError) {
        result.status = LoadStatus::Unreadable;
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
    if (maxBytes > 0 && bytes.size() > maxBytes) {
        result.status = LoadStatus::TooLarge;
        result.error = QStringLiteral("file is larger than %1 bytes: %2").arg(maxBytes).arg(path);
        return false;
    }
    return true;
}

void jsonFileIoKeepBroken(const QString &path, JsonFileIO::LoadResult &result, JsonFileIO::BrokenCopy brokenCopy,
                          const char *what)
{
    if (brokenCopy != JsonFileIO::BrokenCopy::Keep)
        return;
    result.preservedCopyPath = JsonFileIO::preserveBrokenFile(path);
    qWarning().noquote() << what << result.preservedCopyPath << "-" << result.error;
}

} // namespace

JsonFileIO::LoadResult JsonFileIO::load(const QString &path, Root expectedRoot, qint64 maxBytes,
                                        BrokenCopy brokenCopy)
{
    LoadResult result;
    QByteArray bytes;
    if (!jsonFileIoReadGuarded(path, maxBytes, result, bytes))
        return result;

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        result.status = LoadStatus::ParseError;
        result.error = QStringLiteral("%1 is not valid JSON (%2 at offset %3)")
                           .arg(path, parseError.errorString(), QString::number(parseError.offset));
        jsonFileIoKeepBroken(path, result, brokenCopy, "[Paths] unreadable JSON file kept as");
        return result;
    }
    const bool rootOk = expectedRoot == Root::Any
                        || (expectedRoot == Root::Object && doc.isObject())
                        || (expectedRoot == Root::Array && doc.isArray());
    if (!rootOk) {
        result.status = LoadStatus::WrongRoot;
        result.document = doc;
        result.error = QStringLiteral("%1 does not hold a JSON %2")
                           .arg(path, expectedRoot == Root::Object ? QStringLiteral("object")
                                                                   : QStringLiteral("array"));
        jsonFileIoKeepBroken(path, result, brokenCopy, "[Paths] JSON file with unexpected root kept as");
        return result;
    }
    result.status = LoadStatus::Ok;
    result.document = doc;
    return result;
}

JsonFileIO::LoadResult JsonFileIO::loadWith(const QString &path, const BytesParser &parser, qint64 maxBytes,
                                            BrokenCopy brokenCopy)
{
    LoadResult result;
    QByteArray bytes;
    std::unique_ptr<LargeReadBuffer> large; // outlives the parser's reading
    if (!jsonFileIoReadGuarded(path, maxBytes, result, bytes, &large))
        return result;
    QString reason;
    const LoadStatus status = parser ? parser(bytes, &reason) : LoadStatus::ParseError;
    if (status == LoadStatus::Ok) {
        result.status = LoadStatus::Ok;
        return result;
    }
    result.status = status == LoadStatus::WrongRoot ? LoadStatus::WrongRoot : LoadStatus::ParseError;
    result.error = QStringLiteral("%1 is not usable JSON (%2)").arg(path, reason);
    jsonFileIoKeepBroken(path, result, brokenCopy, "[Paths] unreadable JSON file kept as");
    return result;
}

namespace {
bool jsonFileIOWrite(const QString &path, const JsonFileIO::StreamWriter &writer, QString *error, bool ownerOnly)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        qWarning().noquote() << "[Paths] save failed:" << why;
        return false;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("empty file path"));
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot create folder %1").arg(info.absolutePath()));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot open %1 for writing: %2").arg(path, file.errorString()));
    if (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return fail(QStringLiteral("cannot restrict %1 to its owner").arg(path));
    }
    if (!writer(file) || file.error() != QFileDevice::NoError) {
        const QString why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return fail(why);
    }
    if (!file.flush()) {
        const QString why = QStringLiteral("cannot flush %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return fail(why);
    }
    runCommitHook(path, JsonFileIO::CommitStage::BeforeCommit);
    if (!file.commit())
        return fail(QStringLiteral("cannot commit %1: %2").arg(path, file.errorString()));
    runCommitHook(path, JsonFileIO::CommitStage::AfterCommit);
    if (error)
        error->clear();
    return true;
}

// The whole content in one write.
JsonFileIO::StreamWriter jsonFileIOWholeBytes(const QByteArray &bytes)
{
    return [&bytes](QIODevice &out) { return out.write(bytes) == bytes.size(); };
}
} // namespace

bool JsonFileIO::saveBytes(const QString &path, const QByteArray &bytes, QString *error)
{
    return jsonFileIOWrite(path, jsonFileIOWholeBytes(bytes), error, false);
}

bool JsonFileIO::saveStreamed(const QString &path, const StreamWriter &writer, QString *error)
{
    return jsonFileIOWrite(path, writer, error, false);
}

bool JsonFileIO::saveOwnerOnly(const QString &path, const QJsonDocument &document, QString *error,
                               QJsonDocument::JsonFormat format)
{
    const QByteArray bytes = document.toJson(format);
    return jsonFileIOWrite(path, jsonFileIOWholeBytes(bytes), error, true);
}

bool JsonFileIO::save(const QString &path, const QJsonDocument &document, QString *error,
                      QJsonDocument::JsonFormat format)
{
    return saveBytes(path, document.toJson(format), error);
}

bool JsonFileIO::save(const QString &path, const QJsonObject &object, QString *error)
{
    return save(path, QJsonDocument(object), error);
}

bool JsonFileIO::save(const QString &path, const QJsonArray &array, QString *error)
{
    return save(path, QJsonDocument(array), error);
}

QString JsonFileIO::preserveBrokenFile(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString target = path + QStringLiteral(".broken-") + stamp;
    for (int i = 2; QFileInfo::exists(target) && i < 1000; ++i)
        target = path + QStringLiteral(".broken-") + stamp + QLatin1Char('-') + QString::number(i);
    if (!QFile::copy(path, target))
        return QString();
    return target;
}

namespace {
// The temporary name QSaveFile gives a new content once it is complete: the
// file's own name, a dot and six letters or digits.
bool isLeftoverSaveName(const char *entry, const QByteArray &name)
{
    const size_t length = std::strlen(entry);
    if (length != size_t(name.size()) + 7 || std::strncmp(entry, name.constData(), size_t(name.size())) != 0
        || entry[name.size()] != '.')
        return false;
    for (size_t i = size_t(name.size()) + 1; i < length; ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Longer than any save of these files takes: a temporary file not written
// for so long belongs to no save under way.
constexpr qint64 kLeftoverQuietMs = 10 * 60 * 1000;

// A regular file of this user, read through fd, that is a leftover of a save:
// a whole JSON document (what a save killed between its link and its rename
// left), or anything not written for kLeftoverQuietMs (a save killed while
// it wrote, where the temporary file has its name from the start). A save
// under way elsewhere has neither.
bool isLeftoverSave(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)
        return false;
    const qint64 modifiedMs = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    if (QDateTime::currentMSecsSinceEpoch() - modifiedMs >= kLeftoverQuietMs)
        return true;
    if (st.st_size <= 0 || st.st_size > JsonFileIO::DefaultMaxBytes)
        return false;
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    QJsonParseError error;
    QJsonDocument::fromJson(bytes, &error);
    return error.error == QJsonParseError::NoError;
}
} // namespace

int JsonFileIO::removeLeftoverSaves(const QString &path)
{
    const QString folder = PathText::parentPathOrDot(path);
    const QByteArray name = NativePath::encode(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
    if (name.isEmpty() || !path.contains(QLatin1Char('/')))
        return 0;
    const int dirFd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    QList<QByteArray> leftovers;
    while (const dirent *entry = ::readdir(dir)) {
        if (isLeftoverSaveName(entry->d_name, name))
            leftovers.append(QByteArray(entry->d_name));
    }
    int removed = 0;
    for (const QByteArray &leftover : std::as_const(leftovers)) {
        const int fd = ::openat(dirFd, leftover.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        const bool ours = isLeftoverSave(fd);
        ::close(fd);
        if (ours && ::unlinkat(dirFd, leftover.constData(), 0) == 0) {
            ++removed;
            qInfo().noquote() << QStringLiteral("[Paths] removed the temporary file of an interrupted save file=%1")
                                     .arg(NativePath::displayText(PathText::childPath(
                                         folder, NativePath::decode(leftover.constData(), leftover.size()))));
        }
    }
    ::closedir(dir);
    return removed;
}

bool JsonFileIO::appendLines(const QString &path, const QList<QJsonObject> &objects, QString *error)
{
    if (objects.isEmpty())
        return true;
    QByteArray bytes;
    for (const QJsonObject &object : objects) {
        bytes += QJsonDocument(object).toJson(QJsonDocument::Compact);
        bytes += '\n';
    }
    const QByteArray encoded = NativePath::encode(path);
    const bool existed = ::access(encoded.constData(), F_OK) == 0;
    const int fd = ::open(encoded.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const auto fail = [&](const char *what) {
        if (error)
            *error = QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (fd < 0)
        return fail("cannot open");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return fail("cannot append to");
        }
        written += n;
    }
    if (::fdatasync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("cannot sync");
    }
    ::close(fd);
    if (!existed) {
        QString syncError;
        if (!DirectorySync::sync(PathText::parentPathOrDot(path), &syncError)) {
            if (error)
                *error = syncError;
            return false;
        }
    }
    return true;
}

QList<QJsonObject> JsonFileIO::loadLines(const QString &path, bool *ok, qint64 maxBytes)
{
    QList<QJsonObject> objects;
    *ok = true;
    QFile file(path);
    if (!file.exists())
        return objects;
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes) {
        *ok = false;
        return objects;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *ok = false;
        return objects;
    }
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            break; // the last line was cut short
        QJsonParseError parseError;
        const QJsonDocument line = QJsonDocument::fromJson(bytes.mid(start, end - start), &parseError);
        if (parseError.error == QJsonParseError::NoError && line.isObject())
            objects.append(line.object());
        start = end + 1;
    }
    return objects;
}
