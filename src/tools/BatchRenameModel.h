#pragma once

#include "platform/MountTable.h"
#include "tools/BatchRenameEntry.h"
#include "tools/BatchRenameRule.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Everything the batch rename window works on: the loaded items, the rules,
// the search and the preview with a status per row. Every change ends in a
// recomputation, so the preview always says exactly what a run would do.
//
// A list holds one kind of item: local items, or items of one share of one
// LAN device, fixed by the first row. Names are checked as the file system
// takes them (bytes, NAME_MAX, "." and ".."), existing names against every
// entry of the folder. A local run renames in place with renameat2(2)
// RENAME_NOREPLACE inside each row's folder, so nothing is ever replaced,
// whatever appeared on disk since the preview. GUI thread only.
//
// Folders on a share (a network or FUSE file system) are never read on the
// model's thread: what such a folder holds is read on the share's thread and
// kept; until it arrives the rows of that folder are not checked against
// existing names, and waitingForShare() says so. A local run of rows on a
// share goes through localRenameBatch, renameOnDisk on the share's thread and
// finishLocalRename.
class BatchRenameModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Status : qint32 {
        Unchanged = 0,
        Pending = 1,
        Error = 2,
        Duplicate = 3,
    };
    enum Role {
        MatchRangesRole = Qt::UserRole + 1, // 257
        StatusRole = Qt::UserRole + 2,      // 258
        PreviewBaseNameRole = Qt::UserRole + 3, // 259
    };

    struct Snapshot
    {
        QList<BatchRenameEntry> entries; // without match ranges and messages
        QList<BatchRenameRule> rules;
        QString searchText;
        bool searchAllRows = true;
        bool manualNamesApplied = false;

        bool operator==(const Snapshot &other) const = default;
    };

    struct RenameOutcome
    {
        qint32 renamedCount = 0;
        QStringList failedNames;
        QList<QPair<QString, QString>> renamedPaths; // (before, after)
        QStringList logLines;
        bool lanRequestSent = false;
        QString lanRequestId;
        // Why each name of failedNames failed, in the same order.
        QStringList failureMessages;
        // A LAN request refused before it left: the code and its user text.
        QString lanErrorCode;
        QString lanErrorMessage;
    };

    explicit BatchRenameModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Loading.
    void addFiles(const QStringList &paths);
    void setFiles(const QStringList &paths);
    // The same in two steps, so that the look-ups of items on a share can
    // run on its thread: readEntries asks the file system (any thread) and
    // the rows it built are added or set on the model's thread.
    static QList<BatchRenameEntry> readEntries(const QStringList &paths);
    void addReadEntries(QList<BatchRenameEntry> read);
    void setReadEntries(QList<BatchRenameEntry> read);
    void clearFiles();
    static bool buildEntry(const QString &path, BatchRenameEntry &entry);

    // Preview and edit panel.
    QString applyRules(const BatchRenameEntry &entry, int row) const;
    QString editDisplayName(const BatchRenameEntry &entry) const;
    QStringList editPanelLines() const;
    QStringList previewNames() const;
    QString fullNameFromEditText(const BatchRenameEntry &entry, const QString &text) const;
    void applyManualNames(const QStringList &lines);
    void setEditPanelShowExtension(bool show);

    // Search and validation.
    void setSearch(const QString &text, bool allRows, const QSet<int> &rows);
    bool isRowInSearchScope(int row) const;
    static bool hasInvalidChars(const QString &text);
    void recompute();

    // Rules, snapshots and the run.
    void addRule(const BatchRenameRule &rule);
    void clearRules();
    Snapshot captureSnapshot() const;
    void restoreSnapshot(const Snapshot &snapshot);
    RenameOutcome performRename();

    // The pending local rows as they stand, renamed on disk by renameOnDisk
    // on any thread (an errno per job, 0 when renamed) and applied by
    // finishLocalRename on the model's thread, which the rows must not have
    // changed in between. performRename does the three at once.
    struct RenameJob
    {
        int row = -1;
        QString folder;
        QString oldName;
        QString newName;
        QString sourcePath;
    };
    struct RenameBatch
    {
        QList<RenameJob> jobs;
        QList<MountTable::Mount> mountTable; // the test table, if any
        QStringList folders() const;
    };
    RenameBatch localRenameBatch() const;
    static QList<int> renameOnDisk(const RenameBatch &batch);
    RenameOutcome finishLocalRename(const RenameBatch &batch, const QList<int> &errors);

    // Whether any loaded local row lies in a folder on a share.
    bool hasRowsOnShare() const;
    // Reads every share folder of the rows afresh; true when there is one.
    // waitingForShare() stays true until all of them have answered.
    bool rereadShareFolders();
    bool waitingForShare() const;
    // The first share folder still awaited (empty when none).
    QString awaitedShareFolder() const;

    const QList<BatchRenameEntry> &entries() const { return m_entries; }
    const QList<BatchRenameRule> &rules() const { return m_rules; }
    QString searchText() const { return m_searchText; }
    bool searchAllRows() const { return m_searchAllRows; }
    QSet<int> searchScopeRows() const { return m_searchScopeRows; }
    bool manualNamesApplied() const { return m_manualNamesApplied; }
    bool editPanelShowExtension() const { return m_editPanelShowExtension; }

    // Test seams. A non-empty table replaces /proc/self/mountinfo when the
    // model asks whether a folder's file system folds case. The hook runs
    // after each row's rename attempt of a local run (row, success).
    void setMountTableForTesting(const QList<MountTable::Mount> &table) { m_mountTableOverride = table; }
    using RenameHook = void (*)(int row, bool renamed);
    static void setRenameHookForTesting(RenameHook hook);

signals:
    void previewUpdated();
    // The peer's answer to a LAN run, with the request id of its outcome.
    void lanRenameFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);
    // A share folder's contents arrived and the preview has been redone.
    void shareFolderRead();

private:
    // The key of the kind a row belongs to: "local", or the LAN device and share.
    static QString kindKey(const BatchRenameEntry &entry);
    bool folderFoldsCase(const QString &folder, QHash<QString, bool> *cache);
    // The names of a folder, each as its key; false when it cannot be read
    // now (a share folder not read yet).
    bool folderNameKeys(const QString &folder, bool folds, QSet<QString> *keys);
    bool isShareFolder(const QString &folder) const;
    // The first folder of the local rows (each folder once) that matches.
    QString firstFolderOfLocalRows(const std::function<bool(const QString &)> &matches) const;
    void readShareFolder(const QString &folder);
    RenameOutcome performLanRename();

    // What a folder on a share held when it was last read on its thread.
    struct ShareFolder
    {
        bool known = false;
        bool folds = false;
        QStringList names;
        bool reading = false;
        bool readAgain = false; // asked afresh while a read was under way
    };
    QHash<QString, ShareFolder> m_shareFolders;
    void onEndpointFinished(const QString &requestId, bool ok, const QString &errorCode, const QString &message);

    QList<BatchRenameEntry> m_entries;
    QList<BatchRenameRule> m_rules;
    QString m_searchText;
    bool m_searchAllRows = true;
    QSet<int> m_searchScopeRows;
    bool m_manualNamesApplied = false;
    bool m_editPanelShowExtension = true;

    QList<MountTable::Mount> m_mountTableOverride;
    QSet<QString> m_openLanRequests;
    bool m_listeningToEndpointOps = false;
};
