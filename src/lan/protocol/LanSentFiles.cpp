#include "lan/protocol/LanSentFiles.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QQueue>

namespace {
struct LanSentFilesEntry
{
    struct stat atOpen {};
    quint64 serial = 0;
};

struct LanSentFilesTable
{
    QMutex mutex;
    QHash<QString, LanSentFilesEntry> byPath;
    // Oldest first, with the serial of that note: a path noted again is
    // queued again, and only its newest note removes it.
    QQueue<QPair<QString, quint64>> order;
    quint64 nextSerial = 1;
};

LanSentFilesTable &lanSentFilesTable()
{
    static LanSentFilesTable table;
    return table;
}
} // namespace

void LanSentFiles::note(const QString &localPath, const struct stat &atOpen)
{
    if (localPath.isEmpty())
        return;
    const QString key = QDir::cleanPath(localPath);
    LanSentFilesTable &table = lanSentFilesTable();
    QMutexLocker lock(&table.mutex);
    const quint64 serial = table.nextSerial++;
    table.byPath.insert(key, {atOpen, serial});
    table.order.enqueue({key, serial});
    while (table.order.size() > MaxEntries) {
        const QPair<QString, quint64> oldest = table.order.dequeue();
        const auto found = table.byPath.constFind(oldest.first);
        if (found != table.byPath.constEnd() && found->serial == oldest.second)
            table.byPath.remove(oldest.first);
    }
}

bool LanSentFiles::find(const QString &localPath, struct stat *atOpen)
{
    LanSentFilesTable &table = lanSentFilesTable();
    QMutexLocker lock(&table.mutex);
    const auto found = table.byPath.constFind(QDir::cleanPath(localPath));
    if (found == table.byPath.constEnd())
        return false;
    *atOpen = found->atOpen;
    return true;
}

void LanSentFiles::clearForTesting()
{
    LanSentFilesTable &table = lanSentFilesTable();
    QMutexLocker lock(&table.mutex);
    table.byPath.clear();
    table.order.clear();
}
