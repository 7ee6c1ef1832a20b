#include "panels/LocalFolderModel.h"

#include "app/UiLanguage.h"
#include "platform/FolderChangeWatcher.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/ShareCallGuard.h"

#include <QAbstractFileIconProvider>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

namespace {
// Rows inserted per step while a first listing fills the views, and the time
// one turn of the event loop may spend on them before giving way.
constexpr qsizetype SliceRows = 4096;
constexpr qint64 SliceBudgetMs = 8;
// A refresh that changes more rows than this replaces the list instead of
// announcing each row.
constexpr qsizetype MergeLimit = 2000;
// A burst of changes is applied 150 ms after its last change, but at least
// once a second while the folder keeps changing.
constexpr int ChangePauseMs = 150;
constexpr qint64 ChangeCapMs = 1000;
// How often a read on a share is looked at while it has not come back, and
// a share that did not answer is asked whether it answers again.
constexpr int ShareCheckMs = 1000;
// A re-read of a folder on a share waits at least as long as its last read
// took (at most this long), so that the panel never keeps a slow share busy
// with its listing while commands wait behind it.
constexpr qint64 ShareRereadPauseCapMs = 30000;
// A folder whose share has gone is read again this often, so that it is
// listed once the share is back (a read of a dead mount fails at once).
constexpr qint64 ShareLostRetryMs = 3000;
} // namespace

// The worker's way back: cleared when the model goes or starts another
// read, so a finished read never reaches a model that is gone.
struct LocalFolderModel::Channel
{
    QMutex mutex;
    LocalFolderModel *receiver = nullptr;
    std::atomic_bool cancel{false};
};

LocalFolderModel::LocalFolderModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    m_sliceTimer = new QTimer(this);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &LocalFolderModel::insertNextSlice);
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    m_changeTimer->setInterval(ChangePauseMs);
    connect(m_changeTimer, &QTimer::timeout, this, [this] {
        m_byChange = true;
        refresh();
        m_byChange = false;
    });
    m_shareTimer = new QTimer(this);
    m_shareTimer->setInterval(ShareCheckMs);
    connect(m_shareTimer, &QTimer::timeout, this, &LocalFolderModel::onShareCheck);
}

LocalFolderModel::~LocalFolderModel()
{
    if (m_channel) {
        QMutexLocker lock(&m_channel->mutex);
        m_channel->receiver = nullptr;
        m_channel->cancel = true;
    }
}

QModelIndex LocalFolderModel::setRootPath(const QString &path)
{
    const QString cleaned = path.isEmpty() ? QString() : QDir::cleanPath(path);
    if (cleaned == m_rootPath)
        return QModelIndex();
    if (m_channel) {
        QMutexLocker lock(&m_channel->mutex);
        m_channel->receiver = nullptr;
        m_channel->cancel = true;
    }
    m_channel.reset();
    m_listing = false;
    m_factsPending = false;
    m_rereadWanted = false;
    m_changeTimer->stop();
    m_sliceTimer->stop();
    m_shareTimer->stop();
    setFolderAnswers(true);
    m_listedOk = false;
    m_readError = 0;
    beginResetModel();
    m_rows.clear();
    m_pending.clear();
    m_pendingNext = 0;
    m_folderIcons.clear();
    m_rootPath = cleaned;
    endResetModel();
    watchRoot();
    emit rootPathChanged(m_rootPath);
    if (!m_rootPath.isEmpty())
        startListing();
    tellFolderState();
    return QModelIndex();
}

void LocalFolderModel::refresh()
{
    m_changeTimer->stop();
    if (m_rootPath.isEmpty())
        return;
    if (isLoading()) {
        m_rereadWanted = true;
        // Asked for by the panel (after a command of the user's), not by a
        // change heard: read again as soon as this read is in.
        m_rereadSoon = m_rereadSoon || !m_byChange;
        return;
    }
    startListing();
}

bool LocalFolderModel::isLoading() const
{
    return m_listing || m_factsPending || m_pendingNext < m_pending.size();
}

void LocalFolderModel::setShowHidden(bool show)
{
    if (m_showHidden == show)
        return;
    m_showHidden = show;
    refresh();
}

void LocalFolderModel::setIconProvider(QAbstractFileIconProvider *provider)
{
    m_iconProvider = provider;
    m_fileIcons.clear();
    m_folderIcons.clear();
    if (!m_rows.isEmpty())
        emit dataChanged(createIndex(0, NameColumn), createIndex(int(m_rows.size() - 1), NameColumn),
                         {Qt::DecorationRole});
}

void LocalFolderModel::startListing()
{
    if (m_channel) {
        QMutexLocker lock(&m_channel->mutex);
        m_channel->receiver = nullptr;
        m_channel->cancel = true;
    }
    m_channel = std::make_shared<Channel>();
    m_channel->receiver = this;
    m_listing = true;
    m_rereadWanted = false;
    m_rereadSoon = false;
    const quint64 generation = ++m_generation;
    const QString folder = m_rootPath;
    const bool hidden = m_showHidden;
    const int column = m_sortColumn;
    const Qt::SortOrder order = m_sortOrder;
    std::shared_ptr<Channel> channel = m_channel;
    // A newly shown folder in name or type order lists names first and
    // reads sizes and times afterwards; a refresh reads everything at once,
    // as it compares them with the rows shown.
    const bool namesFirst = m_rows.isEmpty() && (column == NameColumn || column == TypeColumn);
    m_factsPending = namesFirst;
    // On a share the facts are read a few entries per call, each call
    // queued behind what else waits for the share: a command given meanwhile
    // waits for one such call, not for the whole folder.
    const bool onShare = !ShareCallGuard::shareOf(folder).isEmpty();
    const std::function<void()> read = [channel, generation, folder, hidden, column, order, namesFirst, onShare] {
        const bool factsNow = !namesFirst && !onShare;
        FolderListing::Result result = FolderListing::read(folder, hidden, &channel->cancel, factsNow);
        // Hands a call to the model on its thread; the lock keeps the model
        // alive while it is posted, and Qt drops the call if the model is
        // deleted before it runs.
        const auto toModel = [channel](std::function<void(LocalFolderModel *)> call) {
            QMutexLocker lock(&channel->mutex);
            LocalFolderModel *receiver = channel->receiver;
            if (!receiver)
                return;
            QMetaObject::invokeMethod(
                receiver, [receiver, call = std::move(call)] { call(receiver); }, Qt::QueuedConnection);
        };
        const auto deliverRows = [toModel, generation, column, order](FolderListing::Result rows) {
            if (rows.ok)
                FolderListing::sort(rows.entries, column, order);
            toModel([generation, rows = std::move(rows), column, order](LocalFolderModel *model) {
                model->onListed(generation, rows, column, order);
            });
        };
        const auto deliverFacts = [toModel, generation](QList<FolderEntry> entries) {
            toModel([generation, entries = std::move(entries)](LocalFolderModel *model) {
                model->onFacts(generation, entries);
            });
        };
        if (!result.ok || factsNow) {
            deliverRows(std::move(result));
            return;
        }
        const std::shared_ptr<const std::atomic_bool> cancel(channel, &channel->cancel);
        if (namesFirst) {
            FolderListing::sort(result.entries, column, order);
            auto entries = std::make_shared<QList<FolderEntry>>(result.entries);
            deliverRows(std::move(result));
            FolderListing::readFactsInTurns(folder, entries, cancel, onShare, [entries, deliverFacts](bool ok) {
                deliverFacts(ok ? *entries : QList<FolderEntry>());
            });
            return;
        }
        // A refresh compares sizes and times with the rows shown: the rows
        // go once their facts are in.
        auto rows = std::make_shared<FolderListing::Result>(std::move(result));
        auto entries = std::make_shared<QList<FolderEntry>>(rows->entries);
        FolderListing::readFactsInTurns(folder, entries, cancel, true, [rows, entries, deliverRows](bool ok) {
            // Called right after the failed open, on its thread: errno is
            // still the open's.
            const int error = errno;
            if (ok) {
                rows->entries = *entries;
            } else {
                rows->ok = false;
                rows->error = error;
            }
            deliverRows(std::move(*rows));
        });
    };
    // A read on a share may wait for as long as the share does not answer:
    // it waits on the share's own thread, and two such reads can never
    // take the pool every other panel reads on.
    if (onShare != m_onShare) {
        m_onShare = onShare;
        m_fileIcons.clear();
        m_folderIcons.clear();
    }
    if (!m_onShare) {
        QThreadPool::globalInstance()->start(read);
        return;
    }
    m_shareTimer->start();
    m_readSince.start();
    if (!ShareCallGuard::post(folder, read)) {
        m_listing = false;
        m_factsPending = false;
        setFolderAnswers(false);
    }
}

bool LocalFolderModel::isShareLostError(int error)
{
    switch (error) {
    case ENOTCONN:     // a FUSE daemon that ended, a share whose link died
    case EIO:          // what sshfs, NFS and SMB say of a server gone away
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case ESHUTDOWN:
    case ETIMEDOUT:    // a soft NFS mount that gave up
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ESTALE:       // the server no longer knows the folder's handle
    case ENODEV:
    case ENXIO:
        return true;
    default:
        return false;
    }
}

LocalFolderModel::FolderState LocalFolderModel::folderState() const
{
    if (m_rootPath.isEmpty())
        return FolderState::Listed;
    if (m_notAnswering)
        return FolderState::NotAnswering;
    if (m_listedOk)
        return FolderState::Listed;
    switch (m_readError) {
    case 0:
        return FolderState::Reading;
    case ENOENT:
    case ENOTDIR:
        return FolderState::Missing;
    case EACCES:
    case EPERM:
        return FolderState::Denied;
    default:
        // On a local disk an EIO is the disk's, not a lost connection.
        return m_onShare && isShareLostError(m_readError) ? FolderState::ShareLost : FolderState::Unreadable;
    }
}

void LocalFolderModel::tellFolderState()
{
    const FolderState state = folderState();
    if (state == m_toldState)
        return;
    m_toldState = state;
    emit folderStateChanged(state);
}

void LocalFolderModel::onShareCheck()
{
    if (m_listing) {
        // The rows are still out: once the share has been silent for its
        // limit (no call to it returned), the panel says so. A read that
        // waits long behind other calls to a share that answers them is
        // still reading, however long it takes: the notice would be untrue.
        if (!ShareCallGuard::answers(m_rootPath))
            setFolderAnswers(false);
        return;
    }
    // The rows are in: sizes and times still on their way change nothing
    // about whether the folder answered.
    if (m_factsPending)
        return;
    if (m_notAnswering) {
        // The read could not be handed over: tried again once the share
        // answers.
        if (ShareCallGuard::answers(m_rootPath))
            startListing();
        return;
    }
    if (folderState() == FolderState::ShareLost) {
        // The share has gone: read again now and then, so that the folder
        // is listed, and the notice goes, once it is back.
        if (m_readSince.elapsed() >= ShareLostRetryMs)
            startListing();
        return;
    }
    m_shareTimer->stop();
}

void LocalFolderModel::setFolderAnswers(bool answers)
{
    if (m_notAnswering != answers)
        return;
    m_notAnswering = !answers;
    if (!answers && (!m_rows.isEmpty() || !m_pending.isEmpty())) {
        // Rows read before the share went silent are not shown as the
        // folder's now (a command may have changed it meanwhile): the
        // notice stands in their place until the share answers and the
        // read under way brings them anew.
        m_sliceTimer->stop();
        m_pending.clear();
        m_pendingNext = 0;
        if (!m_rows.isEmpty()) {
            beginResetModel();
            m_rows.clear();
            endResetModel();
        }
    }
    emit folderAnswersChanged(answers);
    tellFolderState();
}

void LocalFolderModel::onListed(quint64 generation, const FolderListing::Result &result, int column,
                                Qt::SortOrder order)
{
    if (generation != m_generation)
        return;
    m_listing = false;
    m_listedOk = result.ok;
    // A read that failed without saying why (it was cut short) is taken
    // for one that could not read the folder.
    m_readError = result.ok ? 0 : (result.error != 0 ? result.error : EIO);
    setFolderAnswers(true);
    tellFolderState();
    if (!result.ok) {
        // The folder is gone or unreadable: it shows nothing.
        m_factsPending = false;
        flushPending();
        if (!m_rows.isEmpty()) {
            beginResetModel();
            m_rows.clear();
            endResetModel();
        }
        finishLoading();
        return;
    }
    QList<FolderEntry> entries = result.entries;
    if (column != m_sortColumn || order != m_sortOrder)
        FolderListing::sort(entries, m_sortColumn, m_sortOrder);
    if (m_rows.isEmpty() && m_pending.isEmpty()) {
        m_pending = std::move(entries);
        m_pendingNext = 0;
        insertNextSlice();
        return;
    }
    flushPending();
    mergeRows(std::move(entries));
    finishLoading();
}

void LocalFolderModel::onFacts(quint64 generation, const QList<FolderEntry> &entries)
{
    if (generation != m_generation || !m_factsPending)
        return;
    m_factsPending = false;
    // The facts come in the order the rows were sent; rows sorted anew
    // since are found by name.
    QHash<QString, qsizetype> byName;
    const auto apply = [&](QList<FolderEntry> &rows, qsizetype from, qsizetype position) {
        for (qsizetype i = from; i < rows.size(); ++i, ++position) {
            FolderEntry &row = rows[i];
            const FolderEntry *facts = nullptr;
            if (position < entries.size() && entries.at(position).name == row.name) {
                facts = &entries.at(position);
            } else {
                if (byName.isEmpty()) {
                    byName.reserve(entries.size());
                    for (qsizetype k = 0; k < entries.size(); ++k)
                        byName.insert(entries.at(k).name, k);
                }
                const auto found = byName.constFind(row.name);
                if (found != byName.constEnd())
                    facts = &entries.at(*found);
            }
            if (!facts)
                continue;
            if (row.directory != facts->directory)
                m_folderIcons.remove(row.name);
            row.size = facts->size;
            row.modifiedMs = facts->modifiedMs;
            row.directory = facts->directory;
            row.symlink = facts->symlink;
            row.factsKnown = facts->factsKnown;
        }
    };
    apply(m_rows, 0, 0);
    apply(m_pending, m_pendingNext, m_rows.size());
    if (!m_rows.isEmpty())
        emit dataChanged(createIndex(0, 0), createIndex(int(m_rows.size() - 1), ColumnCount - 1));
    if (m_sortColumn == SizeColumn || m_sortColumn == ModifiedColumn)
        sort(m_sortColumn, m_sortOrder);
    emit detailsLoaded(m_rootPath);
    if (m_onShare)
        m_lastShareReadMs = m_readSince.elapsed();
    if (m_rereadWanted && !isLoading())
        rereadLater();
}

void LocalFolderModel::insertNextSlice()
{
    QElapsedTimer clock;
    clock.start();
    while (m_pendingNext < m_pending.size()) {
        const qsizetype count = qMin(SliceRows, m_pending.size() - m_pendingNext);
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(count) - 1);
        m_rows.append(m_pending.mid(m_pendingNext, count));
        m_pendingNext += count;
        endInsertRows();
        if (clock.elapsed() >= SliceBudgetMs)
            break;
    }
    if (m_pendingNext < m_pending.size()) {
        m_sliceTimer->start();
        return;
    }
    m_pending.clear();
    m_pendingNext = 0;
    finishLoading();
}

void LocalFolderModel::flushPending()
{
    m_sliceTimer->stop();
    if (m_pendingNext < m_pending.size()) {
        const int first = int(m_rows.size());
        beginInsertRows(QModelIndex(), first, first + int(m_pending.size() - m_pendingNext) - 1);
        m_rows.append(m_pending.mid(m_pendingNext));
        endInsertRows();
    }
    m_pending.clear();
    m_pendingNext = 0;
}

void LocalFolderModel::finishLoading()
{
    if (m_onShare && !m_factsPending)
        m_lastShareReadMs = m_readSince.elapsed();
    emit directoryLoaded(m_rootPath);
    if (!m_factsPending)
        emit detailsLoaded(m_rootPath);
    if (m_rereadWanted && !isLoading())
        rereadLater();
}

qint64 LocalFolderModel::rereadPauseMs() const
{
    return m_onShare ? std::clamp<qint64>(m_lastShareReadMs, ChangePauseMs, ShareRereadPauseCapMs) : ChangePauseMs;
}

void LocalFolderModel::rereadLater()
{
    if (!m_onShare || m_rereadSoon) {
        startListing();
        return;
    }
    m_rereadWanted = false;
    m_changeTimer->start(int(rereadPauseMs()));
}

void LocalFolderModel::mergeRows(QList<FolderEntry> fresh)
{
    QHash<QString, qsizetype> freshRow;
    freshRow.reserve(fresh.size());
    for (qsizetype i = 0; i < fresh.size(); ++i)
        freshRow.insert(fresh.at(i).name, i);
    qsizetype removed = 0;
    QList<bool> keep(m_rows.size(), true);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!freshRow.contains(m_rows.at(i).name)) {
            keep[i] = false;
            ++removed;
        }
    }
    const qsizetype added = fresh.size() - (m_rows.size() - removed);
    if (removed + added > MergeLimit) {
        beginResetModel();
        m_rows = std::move(fresh);
        m_folderIcons.clear();
        endResetModel();
        return;
    }
    // Gone rows, in runs from the end so the rows before stay put.
    for (qsizetype row = m_rows.size() - 1; row >= 0;) {
        if (keep.at(row)) {
            --row;
            continue;
        }
        const qsizetype last = row;
        while (row >= 0 && !keep.at(row))
            --row;
        beginRemoveRows(QModelIndex(), int(row + 1), int(last));
        for (qsizetype i = row + 1; i <= last; ++i)
            m_folderIcons.remove(m_rows.at(i).name);
        m_rows.remove(row + 1, last - row);
        endRemoveRows();
    }
    // Rows that stay take their new facts.
    QSet<QString> shown;
    shown.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        FolderEntry &row = m_rows[i];
        shown.insert(row.name);
        const FolderEntry &now = fresh.at(freshRow.value(row.name));
        if (row.sameFacts(now))
            continue;
        if (row.directory != now.directory)
            m_folderIcons.remove(row.name);
        row = now;
        emit dataChanged(createIndex(int(i), 0), createIndex(int(i), ColumnCount - 1));
    }
    // New rows where the order puts them.
    const auto less = [this](const FolderEntry &a, const FolderEntry &b) {
        return FolderListing::lessThan(a, b, m_sortColumn, m_sortOrder);
    };
    for (const FolderEntry &entry : std::as_const(fresh)) {
        if (shown.contains(entry.name))
            continue;
        const int row = int(std::lower_bound(m_rows.cbegin(), m_rows.cend(), entry, less) - m_rows.cbegin());
        beginInsertRows(QModelIndex(), row, row);
        m_rows.insert(row, entry);
        endInsertRows();
    }
    // A size or time that changed can move a row.
    if (!std::is_sorted(m_rows.cbegin(), m_rows.cend(), less))
        sort(m_sortColumn, m_sortOrder);
}

void LocalFolderModel::watchRoot()
{
    if (!m_watcher) {
        m_watcher = new FolderChangeWatcher(this);
        connect(m_watcher, &FolderChangeWatcher::changed, this, &LocalFolderModel::onFolderChanged);
        connect(m_watcher, &FolderChangeWatcher::followingSlowly, this, &LocalFolderModel::followingSlowly);
    }
    m_watcher->setFolder(m_rootPath);
}

void LocalFolderModel::onFolderChanged()
{
    if (!m_changeTimer->isActive())
        m_firstChange.start();
    if (m_firstChange.elapsed() < ChangeCapMs || !m_changeTimer->isActive())
        m_changeTimer->start(int(rereadPauseMs()));
}

QModelIndex LocalFolderModel::index(const QString &path, int column) const
{
    if (m_rootPath.isEmpty() || path.isEmpty())
        return QModelIndex();
    const QString cleaned = QDir::cleanPath(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QModelIndex();
    const QString folder = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    if (folder != m_rootPath)
        return QModelIndex();
    const QString name = cleaned.mid(slash + 1);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).name == name)
            return createIndex(int(i), column);
    }
    return QModelIndex();
}

const FolderEntry *LocalFolderModel::entry(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= m_rows.size())
        return nullptr;
    return &m_rows.at(index.row());
}

QString LocalFolderModel::filePath(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    if (!item)
        return QString();
    if (m_rootPath.endsWith(QLatin1Char('/')))
        return m_rootPath + item->name;
    return m_rootPath + QLatin1Char('/') + item->name;
}

QString LocalFolderModel::fileName(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    return item ? NativePath::displayText(item->name) : QString();
}

bool LocalFolderModel::isDir(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    return item && item->directory;
}

qint64 LocalFolderModel::size(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    return item ? item->size : 0;
}

QDateTime LocalFolderModel::lastModified(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    if (!item || item->modifiedMs == 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(item->modifiedMs);
}

QModelIndex LocalFolderModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex LocalFolderModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int LocalFolderModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int LocalFolderModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool LocalFolderModel::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_rows.isEmpty();
}

QString LocalFolderModel::typeText(const FolderEntry &entry) const
{
    if (entry.directory)
        return tr("フォルダ");
    const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && dot < entry.name.size() - 1)
        return tr("%1 ファイル").arg(NativePath::displayText(entry.name.mid(dot + 1)));
    return tr("ファイル");
}

QIcon LocalFolderModel::iconFor(const FolderEntry &entry) const
{
    if (!m_iconProvider)
        return QIcon();
    QString path = m_rootPath.endsWith(QLatin1Char('/')) ? m_rootPath + entry.name
                                                         : m_rootPath + QLatin1Char('/') + entry.name;
    // An icon by the entry's path looks the entry up: never on a share,
    // which may not answer, nor on a share's mount point or a link onto one
    // in a local folder; there the kind decides.
    const bool byKind = m_onShare || entry.reachesShare || NativePath::hasEscapedBytes(path);
    if (entry.directory) {
        auto found = m_folderIcons.constFind(entry.name);
        if (found != m_folderIcons.constEnd())
            return *found;
        // Places such as the home folder have icons of their own.
        const QIcon icon = byKind ? m_iconProvider->icon(QAbstractFileIconProvider::Folder)
                               : m_iconProvider->icon(QFileInfo(path));
        m_folderIcons.insert(entry.name, icon);
        return icon;
    }
    // Files take the icon of their suffix: one lookup per kind, not per row.
    if (entry.reachesShare)
        return m_iconProvider->icon(QAbstractFileIconProvider::File);
    const QString key = FolderListing::suffixOf(entry.name);
    auto found = m_fileIcons.constFind(key);
    if (found != m_fileIcons.constEnd())
        return *found;
    const QIcon icon = byKind ? m_iconProvider->icon(QAbstractFileIconProvider::File)
                              : m_iconProvider->icon(QFileInfo(path));
    m_fileIcons.insert(key, icon);
    return icon;
}

QVariant LocalFolderModel::data(const QModelIndex &index, int role) const
{
    const FolderEntry *item = entry(index);
    if (!item)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case NameColumn:
            return NativePath::displayText(item->name);
        case SizeColumn:
            return item->directory || !item->factsKnown ? QString()
                                                        : UiLanguage::dataSize(item->size);
        case TypeColumn:
            return typeText(*item);
        case ModifiedColumn:
            return item->modifiedMs == 0
                       ? QString()
                       : QLocale().toString(QDateTime::fromMSecsSinceEpoch(item->modifiedMs), QLocale::ShortFormat);
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return iconFor(*item);
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant();
    case FilePathRole:
        return filePath(index);
    case FileNameRole:
        return item->name;
    case IsDirRole:
        return item->directory;
    default:
        return QVariant();
    }
}

QVariant LocalFolderModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case NameColumn:
        return tr("名前");
    case SizeColumn:
        return tr("サイズ");
    case TypeColumn:
        return tr("種類");
    case ModifiedColumn:
        return tr("更新日時");
    default:
        return QVariant();
    }
}

Qt::ItemFlags LocalFolderModel::flags(const QModelIndex &index) const
{
    const FolderEntry *item = entry(index);
    if (!item)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (item->directory)
        result |= Qt::ItemIsDropEnabled;
    return result;
}

void LocalFolderModel::sort(int column, Qt::SortOrder order)
{
    const bool finishing = m_pendingNext < m_pending.size();
    flushPending();
    m_sortColumn = qBound(0, column, ColumnCount - 1);
    m_sortOrder = order;
    if (m_rows.size() > 1) {
        const QList<QPersistentModelIndex> parents;
        emit layoutAboutToBeChanged(parents, QAbstractItemModel::VerticalSortHint);
        const QList<qsizetype> byOrder = FolderListing::sortedOrder(m_rows, m_sortColumn, m_sortOrder);
        QList<FolderEntry> sorted;
        sorted.reserve(m_rows.size());
        QList<int> newRowOf(m_rows.size());
        for (qsizetype i = 0; i < byOrder.size(); ++i) {
            sorted.append(std::move(m_rows[byOrder.at(i)]));
            newRowOf[byOrder.at(i)] = int(i);
        }
        m_rows = std::move(sorted);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to.append(createIndex(newRowOf.at(index.row()), index.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged(parents, QAbstractItemModel::VerticalSortHint);
    }
    if (finishing)
        finishLoading();
}

QStringList LocalFolderModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *LocalFolderModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    QSet<int> rows;
    for (const QModelIndex &index : indexes) {
        if (!entry(index) || rows.contains(index.row()))
            continue;
        rows.insert(index.row());
        urls.append(NativeFileUrl::fromPath(filePath(index)));
    }
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

Qt::DropActions LocalFolderModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions LocalFolderModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool LocalFolderModel::dropMimeData(const QMimeData *, Qt::DropAction, int, int, const QModelIndex &)
{
    return false;
}
