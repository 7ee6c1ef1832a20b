#pragma once

#include "search/SearchCriteria.h"
#include "search/SearchResult.h"

#include <QList>
#include <QObject>

#include <atomic>

class QFileInfo;

// Walks the search locations on its own thread and reports every entry that
// fits the criteria. Folders are listed byte-exact (opendir/readdir), so
// names that are not valid UTF-8 are found; a link to a folder is listed,
// never entered, so a link cycle cannot keep the walk going. Except on a
// spinning disk a few helper threads list folders ahead; the hits still come
// in the order of a walk on one thread.
class SearchWorker : public QObject
{
    Q_OBJECT
public:
    explicit SearchWorker(QObject *parent = nullptr);

    // Callable from any thread while search runs.
    void requestStop();

    bool matches(const QFileInfo &info, const SearchCriteria &criteria) const;
    // The name and extension tests (1 and 2) alone.
    static bool matchesName(const QString &fileName, bool isDir, const SearchCriteria &criteria);
    // The modification-time test (3) alone.
    static bool matchesTime(const QDateTime &modified, const SearchCriteria &criteria);

    // Threads besides the worker's own that list the folders of a location
    // on the given device (none on a spinning disk).
    static int walkHelpers(quint64 device);

public slots:
    void search(const SearchCriteria &criteria);

signals:
    void started();
    void resultBatch(const QList<SearchResult> &results);
    void progress(const QString &currentPath, int hitCount);
    void errorOccurred(const QString &message);
    void finished(int hitCount, bool stopped);

private:
    std::atomic<bool> m_stop{false};
};
