#include "app/JsonFileIO.h"

#include "platform/LargeReadBuffer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonParseError>
#include <QSaveFile>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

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
