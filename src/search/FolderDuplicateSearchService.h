#pragma once

#include "search/FolderDuplicateGroup.h"
#include "search/FolderDuplicateSearchStats.h"
#include "search/FolderDuplicateTargetMode.h"
#include "search/SearchCriteria.h"

#include <QList>
#include <QObject>

#include <atomic>

// The name key by which folders are compared: NFKC, case folding, hiragana
// as katakana, without blanks, hyphens, low lines and the characters Windows
// forbids; with copySuffixAsSame also without copy and backup endings.
QString normalizeFolderNameForDuplicate(const QString &folderName, bool copySuffixAsSame);

// Finds folders that probably hold the same programme, judged by their names
// alone. Runs on a worker thread; requestStop is the one call from another
// thread, and the flag is checked in every collector loop and in both
// groupings, so a stop never waits for a long walk. Links to folders are
// neither entered nor compared, and a folder whose name is not valid UTF-8
// is never a candidate (it would be shown, compared and trashed by a name
// that is not its own).
class FolderDuplicateSearchService : public QObject
{
    Q_OBJECT
public:
    explicit FolderDuplicateSearchService(QObject *parent = nullptr);

    void requestStop();

public slots:
    void search(const SearchCriteria &criteria);

signals:
    void started();
    void resultBatch(const QList<FolderDuplicateGroup> &groups);
    void progress(const QString &currentPath, int scannedFolderCount, int duplicateGroupCount);
    void errorOccurred(const QString &message);
    void finished(const FolderDuplicateSearchStats &stats, bool stopped);

private:
    QStringList collectDirectChildCandidates(const QString &location, const SearchCriteria &criteria,
                                             int &scanned);
    QStringList collectProgramLevelCandidates(const QString &location, const SearchCriteria &criteria,
                                              int &scanned, int &excluded);
    QStringList collectAllFolderCandidates(const QString &location, const SearchCriteria &criteria,
                                           int &scanned);
    bool stopRequested() const { return m_stop.load(); }

    std::atomic<bool> m_stop{false};
};
