#pragma once

#include "panels/FolderListing.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>

#include <memory>

class QAbstractFileIconProvider;
class FolderChangeWatcher;
class QTimer;

// The model of a file panel's folder views: the entries of one local folder
// as a flat list with the columns name, size, type and date modified.
// FolderListing reads the folder on the thread pool; the rows reach the GUI
// thread sorted and are inserted in slices, so a folder of 100,000 entries
// never holds the event loop up for long. When the order needs only names,
// a newly shown folder gets its rows from the names and kinds alone and its
// sizes and times right after. Names that are not valid UTF-8 are
// listed (shown with U+FFFD) and filePath() keeps their exact bytes.
// A change inside the shown folder (an entry added, removed or renamed, a
// file written to by any program) re-reads it after a short pause and
// updates only the rows that changed, so selection and scrolling stay. The
// folder is followed at its path: when it or any folder above it is deleted
// and made again, renamed away or over, or a drive is mounted in its place
// or above it, it is read again the same way once the changes settle; while
// it is missing no rows are shown, and folderState() says why.
// A folder on a share (a network or FUSE file system) is read on that
// share's own thread (ShareCallGuard), never on the shared thread pool, so a
// share that stops answering holds up neither the window nor the other
// panels; while it does not answer, folderAnswers() is false and no rows
// are shown (those read before may no longer be true). There the
// sizes and times are read a few entries per call, each queued behind what
// else waits for the share, and a re-read for a change heard waits as long
// as the last read took: a slow share serves the user's commands between.
// A share that has gone (a read fails with ENOTCONN, EIO and the like) is
// read again every few seconds, so the folder is listed once it is back.
class LocalFolderModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // What can be said of the shown folder: its rows are what it holds, or
    // why there are none (yet).
    enum class FolderState {
        Listed,       // read; the rows are what it holds (an empty folder has none)
        Reading,      // its first read has not come back
        NotAnswering, // its share does not answer (folderAnswers() is false)
        ShareLost,    // its share has gone: the connection is lost (ENOTCONN, EIO, ...)
        Missing,      // there is no such folder (any longer)
        Denied,       // this user may not read it
        Unreadable,   // it could not be read for another reason (readError())
    };
    Q_ENUM(FolderState)

    enum Column { NameColumn = 0, SizeColumn = 1, TypeColumn = 2, ModifiedColumn = 3, ColumnCount = 4 };
    enum Role { FilePathRole = Qt::UserRole + 1, FileNameRole, IsDirRole };

    explicit LocalFolderModel(QObject *parent = nullptr);
    ~LocalFolderModel() override;

    // Shows `path` and starts reading it; the rows arrive later and
    // directoryLoaded(path) follows the last of them. The folder is the
    // views' root, the invalid index, which this returns.
    QModelIndex setRootPath(const QString &path);
    QString rootPath() const { return m_rootPath; }
    // Reads the shown folder again and applies only the differences.
    void refresh();
    bool isLoading() const;
    // False while the rows of a folder on a share have not come: its read
    // has waited for as long as the share may take to answer
    // (ShareCallGuard's limit), or the share does not answer; while rows
    // already shown are read again, only the latter. Only this folder's own read
    // decides: once its rows are in, the folder answers, whatever other
    // calls on the share (its sizes and times, other panels) are doing.
    bool folderAnswers() const { return !m_notAnswering; }
    // The shown folder has been read (it exists and could be opened); its
    // rows are what it holds.
    bool folderListed() const { return m_listedOk; }
    // The shown folder's state as the panel tells it. A failed read keeps
    // its state while the folder is read again, so a retry does not turn a
    // lost share into "reading" and back.
    FolderState folderState() const;
    // errno of the last failed read of the shown folder; 0 after a read that
    // succeeded.
    int readError() const { return m_readError; }
    // Whether errno `error` of a read on a share says that the share itself
    // is gone (its connection lost, its daemon ended), not the folder.
    static bool isShareLostError(int error);

    // Dot names are listed only when shown; a change re-reads the folder.
    void setShowHidden(bool show);
    bool showHidden() const { return m_showHidden; }
    // Not owned; must outlive the model or be replaced first.
    void setIconProvider(QAbstractFileIconProvider *provider);
    QAbstractFileIconProvider *iconProvider() const { return m_iconProvider; }

    // Row of the entry at `path` (its folder must be the root), or invalid.
    QModelIndex index(const QString &path, int column = 0) const;
    QString filePath(const QModelIndex &index) const;
    // The name for people (escaped bytes as U+FFFD).
    QString fileName(const QModelIndex &index) const;
    bool isDir(const QModelIndex &index) const;
    qint64 size(const QModelIndex &index) const;
    QDateTime lastModified(const QModelIndex &index) const;
    const FolderEntry *entry(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Drops are the panel's business (FilePanelDropHandler); the model takes none itself.
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

signals:
    // Every row of the folder is in the model.
    void directoryLoaded(const QString &path);
    // Sizes and times of a first listing are in as well (they are read
    // after the rows when the order does not need them).
    void detailsLoaded(const QString &path);
    void rootPathChanged(const QString &newPath);
    void folderAnswersChanged(bool answers);
    // folderState() changed.
    void folderStateChanged(LocalFolderModel::FolderState state);
    // Changes are seen about a second late, as inotify refuses to watch
    // more folders (told once in the process).
    void followingSlowly();

private:
    struct Channel;
    void startListing();
    void onListed(quint64 generation, const FolderListing::Result &result, int column, Qt::SortOrder order);
    void onFacts(quint64 generation, const QList<FolderEntry> &entries);
    void insertNextSlice();
    void flushPending();
    void mergeRows(QList<FolderEntry> fresh);
    void finishLoading();
    void watchRoot();
    void onFolderChanged();
    void onShareCheck();
    // A re-read that was asked for while reading: at once on a local disk,
    // after rereadPauseMs() on a share.
    void rereadLater();
    qint64 rereadPauseMs() const;
    void setFolderAnswers(bool answers);
    // Emits folderStateChanged when folderState() is not what was told last.
    void tellFolderState();
    QIcon iconFor(const FolderEntry &entry) const;
    QString typeText(const FolderEntry &entry) const;

    QString m_rootPath;
    QList<FolderEntry> m_rows;
    // Sorted rows of the first listing that have not been inserted yet.
    QList<FolderEntry> m_pending;
    qsizetype m_pendingNext = 0;
    bool m_listing = false;        // a read is on the thread pool
    bool m_factsPending = false;   // rows are in, their sizes and times not yet
    bool m_rereadWanted = false;   // a change arrived while reading
    bool m_rereadSoon = false;     // ... and the panel asked for it
    bool m_byChange = false;       // refresh() runs for a change heard
    quint64 m_generation = 0;
    std::shared_ptr<Channel> m_channel;
    int m_sortColumn = NameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_showHidden = false;
    QAbstractFileIconProvider *m_iconProvider = nullptr;
    mutable QHash<QString, QIcon> m_fileIcons;    // by suffix
    mutable QHash<QString, QIcon> m_folderIcons;  // by name
    QTimer *m_sliceTimer = nullptr;
    QTimer *m_changeTimer = nullptr;
    QElapsedTimer m_firstChange;   // since the first change of a burst
    FolderChangeWatcher *m_watcher = nullptr;
    bool m_onShare = false;        // the folder lies on a share
    bool m_notAnswering = false;
    bool m_listedOk = false;       // the last read of the shown folder succeeded
    int m_readError = 0;           // errno of the last read of the shown folder that failed
    FolderState m_toldState = FolderState::Listed;
    QTimer *m_shareTimer = nullptr; // checks on a share's read every second
    QElapsedTimer m_readSince;     // since the rows' read on a share was handed over
    qint64 m_lastShareReadMs = 0;  // how long the last read on a share took, facts included
};
