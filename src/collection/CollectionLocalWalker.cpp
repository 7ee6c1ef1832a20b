#include "collection/CollectionLocalWalker.h"

#include "collection/CollectionPlanner.h"
#include "platform/NativeDirectoryReader.h"
#include "platform/NativePath.h"

namespace {

struct CollectionLocalWalkerFolder
{
    QString absolute; // "/"-separated, no trailing "/"
    QString relative; // below the root, empty for the root
};

bool collectionLocalWalkerCancelled(const std::atomic_bool *cancel)
{
    return cancel && cancel->load(std::memory_order_relaxed);
}

} // namespace

CollectionLocalWalker::Result CollectionLocalWalker::walk(const QString &root, const std::atomic_bool *cancel)
{
    Result result;
    QString start = root;
    start.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    if (start.isEmpty())
        return result;

    QList<CollectionLocalWalkerFolder> pending;
    pending.append({start, QString()});
    bool atRoot = true;
    while (!pending.isEmpty()) {
        if (collectionLocalWalkerCancelled(cancel)) {
            result.cancelled = true;
            return result;
        }
        const CollectionLocalWalkerFolder folder = pending.takeLast();
        NativeDirectoryReader reader(folder.absolute, atRoot);
        if (atRoot) {
            atRoot = false;
            if (!reader.isOpen())
                return result; // no root (or not a folder): nothing is here
            result.rootExists = true;
        } else if (!reader.isOpen()) {
            if (result.unreadableFolders++ == 0)
                result.firstUnreadableFolder = folder.absolute;
            continue;
        }
        const QString absolutePrefix =
            folder.absolute.endsWith(QLatin1Char('/')) ? folder.absolute : folder.absolute + QLatin1Char('/');
        const QString relativePrefix = folder.relative.isEmpty() ? QString() : folder.relative + QLatin1Char('/');
        NativeDirectoryReader::Entry entry;
        int sinceCheck = 0;
        while (reader.next(entry)) {
            if (++sinceCheck == 512) {
                sinceCheck = 0;
                if (collectionLocalWalkerCancelled(cancel)) {
                    result.cancelled = true;
                    return result;
                }
            }
            if (entry.kind == NativeDirectoryReader::Kind::Directory) {
                const QString name = NativePath::decode(entry.name);
                pending.append({absolutePrefix + name, relativePrefix + name});
                continue;
            }
            if (entry.kind != NativeDirectoryReader::Kind::Regular)
                continue; // links, devices, sockets
            const NativeDirectoryReader::Status status = reader.sizeAndTime(entry.name);
            if (!status.ok || !status.regularFile || !reader.isReadable(entry.name, status))
                continue;
            const QString name = NativePath::decode(entry.name);
            CollectionLocalFile file;
            file.relativePath = CollectionPlanner::normalizeRelativePath(relativePrefix + name);
            if (file.relativePath.isEmpty())
                continue;
            file.absolutePath = absolutePrefix + name;
            file.size = status.size;
            file.modifiedMs = status.modifiedMs;
            result.files.append(file);
        }
    }
    return result;
}
