#include "collection/CollectionJsonFile.h"

#include "app/JsonFileIO.h"
#include "platform/NativeDirectoryReader.h"

#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QTimeZone>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// Which damaged version of a file was already copied aside, so reading the
// same broken file again (the state file is read by every operation) does
// not fill the folder with copies.
struct CollectionJsonFileKept
{
    qint64 size = -1;
    qint64 modifiedMs = -1;
    QString copyPath;
};

QMutex &collectionJsonFileKeptMutex()
{
    static QMutex mutex;
    return mutex;
}

QHash<QString, CollectionJsonFileKept> &collectionJsonFileKeptTable()
{
    static QHash<QString, CollectionJsonFileKept> table;
    return table;
}

QString collectionJsonFileKeepAside(const QString &path)
{
    const NativeDirectoryReader::Status st = NativeDirectoryReader::statusOf(path, true);
    QMutexLocker lock(&collectionJsonFileKeptMutex());
    CollectionJsonFileKept &kept = collectionJsonFileKeptTable()[path];
    if (st.ok && kept.size == st.size && kept.modifiedMs == st.modifiedMs && !kept.copyPath.isEmpty()
        && NativeDirectoryReader::statusOf(kept.copyPath, false).ok)
        return kept.copyPath;
    kept.copyPath = JsonFileIO::preserveBrokenFile(path);
    kept.size = st.ok ? st.size : -1;
    kept.modifiedMs = st.ok ? st.modifiedMs : -1;
    return kept.copyPath;
}

} // namespace

CollectionJsonFile::ReadResult CollectionJsonFile::read(const QString &path, QLatin1String listKey)
{
    ReadResult result;
    const JsonFileIO::LoadResult loaded =
        JsonFileIO::load(path, JsonFileIO::Root::Object, JsonFileIO::DefaultMaxBytes, JsonFileIO::BrokenCopy::Skip);
    if (loaded.missing()) {
        result.ok = true;
        result.missing = true;
        return result;
    }
    bool damaged = false;
    if (loaded.ok()) {
        const QJsonObject root = loaded.object();
        const QJsonValue list = root.value(listKey);
        if (list.isUndefined() || list.isNull() || list.isArray()) {
            result.ok = true;
            result.root = root;
            return result;
        }
        damaged = true;
        result.error = QStringLiteral("%1: \"%2\" is not a list").arg(path, listKey);
    } else {
        result.error = loaded.error;
        damaged = loaded.status == JsonFileIO::LoadStatus::ParseError
                  || loaded.status == JsonFileIO::LoadStatus::WrongRoot;
    }
    if (damaged) {
        result.keptAsidePath = collectionJsonFileKeepAside(path);
        if (!result.keptAsidePath.isEmpty())
            result.error += QStringLiteral("; a copy is kept as %1").arg(result.keptAsidePath);
    }
    return result;
}

bool CollectionJsonFile::write(const QString &path, const QJsonObject &root, bool compact, QString *error)
{
    return JsonFileIO::save(path, QJsonDocument(root), error,
                            compact ? QJsonDocument::Compact : QJsonDocument::Indented);
}

QString CollectionJsonFile::timeText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    QDateTime utc = time.toUTC();
    const QTime t = utc.time();
    utc.setTime(QTime(t.hour(), t.minute(), t.second()));
    return utc.toString(Qt::ISODate);
}

QDateTime CollectionJsonFile::parseTime(const QString &text)
{
    if (text.isEmpty())
        return QDateTime();
    return QDateTime::fromString(text, Qt::ISODate);
}

qint64 CollectionJsonFile::wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // Integers written by this program keep all 64 bits.
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return 0;
    if (d >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(d));
}

QString CollectionJsonFile::string(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString CollectionJsonFile::slashes(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}
