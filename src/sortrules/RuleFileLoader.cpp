#include "sortrules/RuleFileLoader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace {

struct FailedFile
{
    qint64 size = -1;
    QDateTime modified;
    JsonFileIO::LoadResult result;
};

QMutex &memoLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, FailedFile> &memo()
{
    static QHash<QString, FailedFile> failed;
    return failed;
}

} // namespace

JsonFileIO::LoadResult RuleFileLoader::load(const QString &path)
{
    const QFileInfo info(path);
    {
        QMutexLocker locker(&memoLock());
        const auto it = memo().constFind(path);
        if (it != memo().constEnd() && info.exists() && info.size() == it->size
            && info.lastModified() == it->modified)
            return it->result;
    }
    const JsonFileIO::LoadResult result = JsonFileIO::load(path, JsonFileIO::Root::Object);
    QMutexLocker locker(&memoLock());
    if (result.failedOnExistingFile()) {
        const QFileInfo after(path);
        memo().insert(path, FailedFile{after.size(), after.lastModified(), result});
    } else {
        memo().remove(path);
    }
    return result;
}

QString RuleFileLoader::failureText(const JsonFileIO::LoadResult &result)
{
    if (result.preservedCopyPath.isEmpty())
        return result.error;
    return QStringLiteral("%1 (copy kept as %2)").arg(result.error, result.preservedCopyPath);
}
