// The rows and the preview of BatchRenameModel: loading items, the names the
// rules and the edit panel give, the search, the checks of every row, snapshots.

#include "tools/BatchRenameModel.h"
#include "tools/BatchRenameModelInternal.h"

#include "platform/FileNameCase.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"
#include "transfer/engine/FileEndpointId.h"
#include "transfer/engine/TransferCommon.h"

#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using BatchRenameModelInternal::isInvalidChar;
using BatchRenameModelInternal::isLanText;
using BatchRenameModelInternal::NameProblem;
using BatchRenameModelInternal::nameProblem;
using BatchRenameModelInternal::sameText;
using BatchRenameModelInternal::splitLocalName;

namespace {

// An absolute path that cleaning would leave as it is: no empty, "." or
// ".." component and no "/" at the end.
bool isCleanAbsolute(const QString &path)
{
    const qsizetype n = path.size();
    if (n == 0 || path.at(0) != QLatin1Char('/'))
        return false;
    if (n == 1)
        return true;
    const QChar *p = path.constData();
    qsizetype start = 1; // first character of the current component
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && p[i] != QLatin1Char('/'))
            continue;
        const qsizetype length = i - start;
        if (length == 0)
            return false;
        if (p[start] == QLatin1Char('.') && (length == 1 || (length == 2 && p[start + 1] == QLatin1Char('.'))))
            return false;
        start = i + 1;
    }
    return true;
}

// The folder of the rows being loaded, open, so each item is looked up by
// its name alone rather than by walking its whole path again.
struct LoadFolder
{
    QString path;
    int fd = -1;
    ~LoadFolder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int open(const QString &folder)
    {
        if (fd >= 0 && folder == path)
            return fd;
        if (fd >= 0)
            ::close(fd);
        path = folder;
        fd = ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd;
    }
};

// A local entry; `folders` (may be null) keeps the last folder open.
bool buildLocalEntry(const QString &path, BatchRenameEntry &entry, LoadFolder *folders)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QString cleaned = isCleanAbsolute(path) ? path : TransferCommon::absoluteClean(path);
    const qsizetype slash = cleaned.lastIndexOf(QLatin1Char('/'));
    if (cleaned.isEmpty() || slash < 0 || slash + 1 >= cleaned.size())
        return false; // the root has no name to change
    const QString folder = slash == 0 ? QStringLiteral("/") : cleaned.left(slash);
    const QString name = cleaned.mid(slash + 1);
    // A link counts as what it points to (a link to a folder keeps its whole
    // name); a dangling link is still an entry that can be renamed.
    const int dirFd = folders ? folders->open(folder) : -1;
    const QByteArray encoded = NativePath::encode(dirFd >= 0 ? name : cleaned);
    const int base = dirFd >= 0 ? dirFd : AT_FDCWD;
    struct stat st {};
    if (::fstatat(base, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        entry.isDir = ::fstatat(base, encoded.constData(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    } else {
        entry.isDir = S_ISDIR(st.st_mode);
    }
    entry.folder = folder;
    entry.sourcePath = cleaned;
    entry.currentName = name;
    splitLocalName(entry.currentName, entry.isDir, &entry.baseName, &entry.extension);
    entry.newName = entry.currentName;
    return true;
}

QString previewBaseName(const BatchRenameEntry &entry)
{
    if (entry.isDir || entry.extension.isEmpty())
        return entry.newName;
    const QString ending = QLatin1Char('.') + entry.extension;
    if (entry.newName.endsWith(ending, Qt::CaseInsensitive))
        return entry.newName.left(entry.newName.size() - ending.size());
    const qsizetype dot = entry.newName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? entry.newName : entry.newName.left(dot);
}


} // namespace

BatchRenameModel::BatchRenameModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}


int BatchRenameModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int BatchRenameModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant BatchRenameModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const BatchRenameEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? QVariant(NativePath::displayText(entry.currentName)) : QVariant();
    case Qt::ToolTipRole:
        return index.column() == 0 ? QVariant(NativePath::displayText(entry.sourcePath)) : QVariant();
    case MatchRangesRole: {
        QVariantList flat;
        flat.reserve(entry.matchRanges.size() * 2);
        for (const auto &range : entry.matchRanges) {
            flat.append(range.first);
            flat.append(range.second);
        }
        return flat;
    }
    case StatusRole:
        return int(entry.status);
    case PreviewBaseNameRole:
        // Escaped bytes are shown as U+FFFD one for one, so positions stay.
        return NativePath::displayText(previewBaseName(entry));
    default:
        return {};
    }
}

QVariant BatchRenameModel::headerData(int, Qt::Orientation, int) const
{
    return {};
}

QString BatchRenameModel::kindKey(const BatchRenameEntry &entry)
{
    if (!isLanText(entry.sourcePath))
        return QStringLiteral("local");
    const FileEndpointId id = FileEndpointId::parse(entry.sourcePath);
    return QStringLiteral("lan|") + FileEndpointId::escapeId(id.deviceId) + QLatin1Char('|')
           + FileEndpointId::escapeId(id.shareId);
}

bool BatchRenameModel::buildEntry(const QString &path, BatchRenameEntry &entry)
{
    if (isLanText(path)) {
        const FileEndpointId id = FileEndpointId::parse(path);
        if (!id.isValid() || id.path.isEmpty())
            return false;
        const QString relative = id.path;
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        entry.folder = slash < 0 ? QString() : relative.left(slash);
        entry.sourcePath = path;
        entry.currentName = slash < 0 ? relative : relative.mid(slash + 1);
        if (entry.currentName.isEmpty())
            return false;
        entry.isDir = false;
        const qsizetype dot = entry.currentName.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0) {
            entry.baseName = entry.currentName;
            entry.extension.clear();
        } else {
            entry.baseName = entry.currentName.left(dot);
            entry.extension = entry.currentName.mid(dot + 1);
        }
        entry.newName = entry.currentName;
        return true;
    }

    return buildLocalEntry(path, entry, nullptr);
}

void BatchRenameModel::addFiles(const QStringList &paths)
{
    addReadEntries(readEntries(paths));
}

QList<BatchRenameEntry> BatchRenameModel::readEntries(const QStringList &paths)
{
    QList<BatchRenameEntry> read;
    read.reserve(paths.size());
    LoadFolder folders;
    for (const QString &path : paths) {
        BatchRenameEntry entry;
        const bool built = isLanText(path) ? buildEntry(path, entry) : buildLocalEntry(path, entry, &folders);
        if (built)
            read.append(std::move(entry));
    }
    return read;
}

void BatchRenameModel::addReadEntries(QList<BatchRenameEntry> read)
{
    QSet<QString> present;
    present.reserve(m_entries.size() + read.size());
    QList<BatchRenameEntry> kept;
    kept.reserve(read.size());
    for (const BatchRenameEntry &entry : std::as_const(m_entries))
        present.insert(entry.sourcePath);
    QString kind = m_entries.isEmpty() ? QString() : kindKey(m_entries.first());

    for (BatchRenameEntry &entry : read) {
        if (present.contains(entry.sourcePath))
            continue;
        // One kind per list: a local run never meets a LAN item, and a LAN
        // run sends only items of the first row's device and share.
        const QString entryKind = kindKey(entry);
        if (kind.isEmpty())
            kind = entryKind;
        else if (entryKind != kind)
            continue;
        present.insert(entry.sourcePath);
        const BatchRenameEntry *previous =
            !kept.isEmpty() ? &kept.constLast() : (!m_entries.isEmpty() ? &m_entries.constLast() : nullptr);
        if (previous && entry.folder == previous->folder)
            entry.folder = previous->folder; // share one text per folder
        kept.append(std::move(entry));
    }
    if (!kept.isEmpty()) {
        const int first = int(m_entries.size());
        beginInsertRows(QModelIndex(), first, first + int(kept.size()) - 1);
        m_entries.append(std::move(kept));
        endInsertRows();
    }
    recompute();
}

void BatchRenameModel::setFiles(const QStringList &paths)
{
    setReadEntries(readEntries(paths));
}

void BatchRenameModel::setReadEntries(QList<BatchRenameEntry> read)
{
    m_manualNamesApplied = false;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    addReadEntries(std::move(read));
}

void BatchRenameModel::clearFiles()
{
    m_manualNamesApplied = false;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    recompute();
}

QString BatchRenameModel::applyRules(const BatchRenameEntry &entry, int row) const
{
    QString name = entry.baseName;
    for (const BatchRenameRule &rule : m_rules)
        name = rule.apply(name, row);
    return name;
}

QString BatchRenameModel::editDisplayName(const BatchRenameEntry &entry) const
{
    return m_editPanelShowExtension ? entry.newName : previewBaseName(entry);
}

QStringList BatchRenameModel::editPanelLines() const
{
    QStringList lines;
    lines.reserve(m_entries.size());
    for (const BatchRenameEntry &entry : m_entries)
        lines.append(editDisplayName(entry));
    return lines;
}

QStringList BatchRenameModel::previewNames() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const BatchRenameEntry &entry : m_entries)
        names.append(entry.newName);
    return names;
}

QString BatchRenameModel::fullNameFromEditText(const BatchRenameEntry &entry, const QString &text) const
{
    const QString stripped = text.trimmed();
    if (m_editPanelShowExtension || entry.isDir || entry.extension.isEmpty() || stripped.isEmpty()
        || stripped.endsWith(QLatin1Char('.') + entry.extension, Qt::CaseInsensitive))
        return stripped;
    return stripped + QLatin1Char('.') + entry.extension;
}

void BatchRenameModel::applyManualNames(const QStringList &lines)
{
    const qsizetype count = qMin(lines.size(), m_entries.size());
    for (qsizetype i = 0; i < count; ++i)
        m_entries[i].newName = fullNameFromEditText(m_entries.at(i), lines.at(i));
    m_manualNamesApplied = true;
    recompute();
}

void BatchRenameModel::setEditPanelShowExtension(bool show)
{
    if (show == m_editPanelShowExtension)
        return;
    m_editPanelShowExtension = show;
    recompute();
}

void BatchRenameModel::setSearch(const QString &text, bool allRows, const QSet<int> &rows)
{
    m_searchText = text;
    m_searchAllRows = allRows;
    m_searchScopeRows = rows;
    recompute();
}

bool BatchRenameModel::isRowInSearchScope(int row) const
{
    return m_searchAllRows || m_searchScopeRows.contains(row);
}

bool BatchRenameModel::hasInvalidChars(const QString &text)
{
    for (const QChar c : text) {
        if (isInvalidChar(c.unicode()))
            return true;
    }
    return false;
}

bool BatchRenameModel::isShareFolder(const QString &folder) const
{
    // A test table stands for the whole system: its folders are local.
    return m_mountTableOverride.isEmpty() && !ShareCallGuard::shareOf(folder).isEmpty();
}

void BatchRenameModel::readShareFolder(const QString &folder)
{
    ShareFolder &share = m_shareFolders[folder];
    if (share.reading) {
        share.readAgain = true;
        return;
    }
    share.reading = true;
    struct Read
    {
        bool folds = false;
        QStringList names;
    };
    OffThreadTask::run<Read>(
        this, {folder},
        [folder] {
            Read read;
            read.folds = FileNameCase::folderFoldsCase(folder);
            QList<TransferCommon::ListedEntry> listed;
            if (TransferCommon::listFolder(folder, true, &listed)) {
                read.names.reserve(listed.size());
                for (const TransferCommon::ListedEntry &item : std::as_const(listed))
                    read.names.append(item.name);
            }
            return read;
        },
        [this, folder](const Read &read) {
            ShareFolder &share = m_shareFolders[folder];
            share.known = true;
            share.folds = read.folds;
            share.names = read.names;
            share.reading = false;
            if (share.readAgain) {
                share.readAgain = false;
                readShareFolder(folder);
            }
            recompute();
            emit shareFolderRead();
        });
}

bool BatchRenameModel::folderFoldsCase(const QString &folder, QHash<QString, bool> *cache)
{
    const auto it = cache->constFind(folder);
    if (it != cache->constEnd())
        return it.value();
    bool folds = false;
    if (isShareFolder(folder)) {
        const ShareFolder share = m_shareFolders.value(folder);
        if (!share.known && !share.reading)
            readShareFolder(folder);
        folds = share.folds;
    } else {
        folds = FileNameCase::folderFoldsCase(folder, m_mountTableOverride);
    }
    cache->insert(folder, folds);
    return folds;
}

bool BatchRenameModel::folderNameKeys(const QString &folder, bool folds, QSet<QString> *keys)
{
    QStringList names;
    if (isShareFolder(folder)) {
        const ShareFolder share = m_shareFolders.value(folder);
        if (!share.known)
            return false;
        names = share.names;
    } else {
        QList<TransferCommon::ListedEntry> listed;
        if (TransferCommon::listFolder(folder, true, &listed)) {
            names.reserve(listed.size());
            for (const TransferCommon::ListedEntry &item : std::as_const(listed))
                names.append(item.name);
        }
    }
    keys->reserve(names.size());
    for (const QString &name : std::as_const(names))
        keys->insert(FileNameCase::key(name, folds));
    return true;
}

QString BatchRenameModel::firstFolderOfLocalRows(const std::function<bool(const QString &)> &matches) const
{
    QString last;
    for (const BatchRenameEntry &entry : m_entries) {
        if (isLanText(entry.sourcePath) || sameText(entry.folder, last))
            continue;
        last = entry.folder;
        if (matches(entry.folder))
            return entry.folder;
    }
    return QString();
}

bool BatchRenameModel::hasRowsOnShare() const
{
    return !firstFolderOfLocalRows([this](const QString &folder) { return isShareFolder(folder); }).isEmpty();
}

bool BatchRenameModel::rereadShareFolders()
{
    QSet<QString> asked;
    for (const BatchRenameEntry &entry : std::as_const(m_entries)) {
        if (isLanText(entry.sourcePath) || asked.contains(entry.folder) || !isShareFolder(entry.folder))
            continue;
        asked.insert(entry.folder);
        readShareFolder(entry.folder);
    }
    return !asked.isEmpty();
}

QString BatchRenameModel::awaitedShareFolder() const
{
    return firstFolderOfLocalRows([this](const QString &folder) {
        const auto share = m_shareFolders.constFind(folder);
        return share != m_shareFolders.constEnd() && (!share->known || share->reading);
    });
}

bool BatchRenameModel::waitingForShare() const
{
    return !awaitedShareFolder().isEmpty();
}

void BatchRenameModel::recompute()
{
    const QString emptyName = tr("名前が空です");
    const QString badChars = tr("使用できない文字");
    const QString tooLong = tr("名前が長すぎます (255バイトを超えています)");

    // 1. Names, matches and the checks of a single name.
    for (int i = 0; i < m_entries.size(); ++i) {
        BatchRenameEntry &entry = m_entries[i];
        if (!m_manualNamesApplied) {
            entry.newName = applyRules(entry, i);
            if (!entry.extension.isEmpty())
                entry.newName += QLatin1Char('.') + entry.extension;
        }
        entry.matchRanges.clear();
        if (!m_searchText.isEmpty() && isRowInSearchScope(i)) {
            const QString shown = editDisplayName(entry);
            qsizetype from = 0;
            for (;;) {
                const qsizetype at = shown.indexOf(m_searchText, from, Qt::CaseSensitive);
                if (at < 0)
                    break;
                entry.matchRanges.append({int(at), int(m_searchText.size())});
                from = at + m_searchText.size();
            }
        }
        entry.message.clear();
        switch (nameProblem(entry.newName)) {
        case NameProblem::Empty:
            entry.status = Error;
            entry.message = emptyName;
            break;
        case NameProblem::InvalidChars:
            entry.status = Error;
            entry.message = badChars;
            break;
        case NameProblem::TooLong:
            entry.status = Error;
            entry.message = tooLong;
            break;
        case NameProblem::None:
            entry.status = entry.newName == entry.currentName ? Unchanged : Pending;
            break;
        }
    }

    // Local names are compared as the folder's file system compares them:
    // exactly on Linux file systems, ignoring case on FAT, exFAT and SMB.
    // LAN rows keep the case-insensitive key; the peer checks its own names.
    QHash<QString, bool> foldsCache;

    // 2. Two rows of one folder that would get one name. Rows are grouped
    // by folder first (consecutive rows mostly share one), then by name.
    struct FolderRows
    {
        QHash<QString, int> firstRow; // name key -> first row with it
    };
    QHash<QString, FolderRows> byFolder;
    QString lastFolder;
    bool haveFolder = false;
    FolderRows *rows = nullptr;
    bool lastLan = false;
    bool lastFolds = false;
    const QString duplicate = tr("同フォルダ内で重複");
    auto markDuplicate = [&](int i) {
        BatchRenameEntry &entry = m_entries[i];
        entry.status = Duplicate;
        if (entry.message.isEmpty())
            entry.message = duplicate;
    };
    for (int i = 0; i < m_entries.size(); ++i) {
        const BatchRenameEntry &entry = m_entries.at(i);
        if (entry.status == Error)
            continue;
        const bool lan = isLanText(entry.sourcePath);
        if (!haveFolder || !sameText(lastFolder, entry.folder) || lan != lastLan) {
            lastLan = lan;
            lastFolds = lan || folderFoldsCase(entry.folder, &foldsCache);
            const QString folderKey = (lan ? QStringLiteral("lan|") : QStringLiteral("local|"))
                                      + (lastFolds ? entry.folder.toLower() : entry.folder);
            rows = &byFolder[folderKey];
            if (rows->firstRow.isEmpty())
                rows->firstRow.reserve(m_entries.size() - i);
            lastFolder = entry.folder;
            haveFolder = true;
        }
        const QString nameKey = lan ? entry.newName.toLower() : FileNameCase::key(entry.newName, lastFolds);
        const auto found = rows->firstRow.constFind(nameKey);
        if (found == rows->firstRow.constEnd()) {
            rows->firstRow.insert(nameKey, i);
            continue;
        }
        markDuplicate(found.value());
        markDuplicate(i);
    }

    // 3. Targets that exist: every entry of the folder counts (hidden ones,
    // sub-folders, links), each folder listed once. Chains and swaps among
    // the loaded rows land here too and are refused, never reordered.
    const QString collision = tr("既存ファイルと衝突");
    QHash<QString, QSet<QString>> folderNames;
    for (BatchRenameEntry &entry : m_entries) {
        if (entry.status != Pending || isLanText(entry.sourcePath))
            continue;
        const bool folds = folderFoldsCase(entry.folder, &foldsCache);
        const QString targetKey = FileNameCase::key(entry.newName, folds);
        if (targetKey == FileNameCase::key(entry.currentName, folds))
            continue; // only the letter case changes, on a file system that folds it
        auto names = folderNames.find(entry.folder);
        if (names == folderNames.end()) {
            QSet<QString> keys;
            if (!folderNameKeys(entry.folder, folds, &keys))
                continue; // a share folder not read yet: checked once it is
            names = folderNames.insert(entry.folder, keys);
        }
        if (names->contains(targetKey)) {
            entry.status = Error;
            entry.message = collision;
        }
    }

    if (!m_entries.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_entries.size()) - 1, 0));
    emit previewUpdated();
}

void BatchRenameModel::addRule(const BatchRenameRule &rule)
{
    m_manualNamesApplied = false;
    m_rules.append(rule);
    recompute();
}

void BatchRenameModel::clearRules()
{
    m_manualNamesApplied = false;
    m_rules.clear();
    recompute();
}

BatchRenameModel::Snapshot BatchRenameModel::captureSnapshot() const
{
    Snapshot snapshot;
    snapshot.entries = m_entries;
    for (BatchRenameEntry &entry : snapshot.entries) {
        entry.matchRanges.clear();
        entry.message.clear();
    }
    snapshot.rules = m_rules;
    snapshot.searchText = m_searchText;
    snapshot.searchAllRows = m_searchAllRows;
    snapshot.manualNamesApplied = m_manualNamesApplied;
    return snapshot;
}

void BatchRenameModel::restoreSnapshot(const Snapshot &snapshot)
{
    const bool sameCount = snapshot.entries.size() == m_entries.size();
    if (!sameCount)
        beginResetModel();
    m_entries = snapshot.entries;
    m_rules = snapshot.rules;
    m_searchText = snapshot.searchText;
    m_searchAllRows = snapshot.searchAllRows;
    m_manualNamesApplied = snapshot.manualNamesApplied;
    m_searchScopeRows.clear();
    if (!sameCount)
        endResetModel();
    else if (!m_entries.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_entries.size()) - 1, 0));
    recompute();
}
