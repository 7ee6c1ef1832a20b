#include "lan/ui/RemoteFileModel.h"

#include "app/ThemeManager.h"
#include "app/UiLanguage.h"
#include "transfer/LanPathSafety.h"
#include "transfer/engine/FileClipboard.h"
#include "transfer/engine/FileEndpointId.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QSet>

namespace {
const char OwnDragProperty[] = "_pelmoraOwnEndpointDrag";

QIcon platformIcon(QAbstractFileIconProvider::IconType type)
{
    static QFileIconProvider provider;
    return provider.icon(type);
}
} // namespace

RemoteFileModel::RemoteFileModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    qRegisterMetaType<RemoteFileEntry>("RemoteFileEntry");
    connect(ThemeManager::instance(), &ThemeManager::themeChanged, this, [this] {
        if (m_rows.isEmpty())
            return;
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0), {Qt::DecorationRole});
    });
}

int RemoteFileModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RemoteFileModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant RemoteFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size() || index.column() < 0
        || index.column() > 3)
        return QVariant();
    const RemoteFileEntry &entry = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0:
            return entry.name;
        case 1:
            // The same size text the local panels show, in the UI language.
            if (entry.type == RemoteEntryType::File)
                return UiLanguage::dataSize(qMax<qint64>(0, entry.size));
            return QStringLiteral("-");
        case 2:
            if (entry.type == RemoteEntryType::Share)
                return entry.writable ? tr("読み書き") : tr("読み取り専用");
            if (entry.type == RemoteEntryType::Directory)
                return tr("フォルダ");
            return tr("ファイル");
        case 3:
            if (entry.modifiedTime > 0)
                return QDateTime::fromMSecsSinceEpoch(entry.modifiedTime, Qt::UTC)
                    .toLocalTime()
                    .toString(QStringLiteral("yyyy/MM/dd HH:mm"));
            return QString();
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == 1)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant();
    case Qt::DecorationRole:
        if (index.column() != 0)
            return QVariant();
        if (entry.type == RemoteEntryType::Share)
            return ThemeManager::instance()->themedPanelIcon(QStringLiteral("devices"), QStringLiteral("network"),
                                                             platformIcon(QAbstractFileIconProvider::Network));
        if (entry.type == RemoteEntryType::Directory)
            return ThemeManager::instance()->themedPanelIcon(QStringLiteral("folders"), QStringLiteral("folder"),
                                                             platformIcon(QAbstractFileIconProvider::Folder));
        return ThemeManager::instance()->themedFileItemIcon(QFileInfo(entry.name), std::function<QIcon()>([] {
            return platformIcon(QAbstractFileIconProvider::File);
        }));
    case EntryRole:
        return QVariant::fromValue(entry);
    case RelativePathRole:
        return entry.relativePath;
    case ShareIdRole:
        return entry.shareId.isEmpty() ? m_shareId : entry.shareId;
    case IsFolderRole:
        return entry.type == RemoteEntryType::Directory || entry.type == RemoteEntryType::Share;
    default:
        return QVariant();
    }
}

QVariant RemoteFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("名前");
    case 1:
        return tr("サイズ");
    case 2:
        return tr("種類");
    case 3:
        return tr("更新日時");
    default:
        return QVariant();
    }
}

QStringList RemoteFileModel::mimeTypes() const
{
    return {FileClipboard::endpointsMimeType()};
}

bool RemoteFileModel::acceptsDrops() const
{
    return !m_shareId.isEmpty() && m_writable && m_status == Ready;
}

bool RemoteFileModel::showsMessage() const
{
    return m_status != Idle && m_status != Ready;
}

QMimeData *RemoteFileModel::mimeData(const QModelIndexList &indexes) const
{
    // Status message rows name nothing on the peer and never travel.
    if (showsMessage())
        return nullptr;
    QSet<int> taken;
    QList<FileEndpointId> endpoints;
    for (const QModelIndex &index : indexes) {
        if (!index.isValid() || taken.contains(index.row()))
            continue;
        taken.insert(index.row());
        const RemoteFileEntry entry = entryAt(index.row());
        if (entry.name.isEmpty()
            || (entry.type != RemoteEntryType::File && entry.type != RemoteEntryType::Directory))
            continue;
        endpoints.append(FileEndpointId::lan(m_deviceId, entry.shareId.isEmpty() ? m_shareId : entry.shareId,
                                             entry.relativePath));
    }
    if (endpoints.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setProperty(OwnDragProperty, true);
    mime->setData(FileClipboard::endpointsMimeType(), encodeEndpointList(endpoints).join(QLatin1Char('\n')).toUtf8());
    return mime;
}

bool RemoteFileModel::isOwnDragData(const QMimeData *mime)
{
    return mime && mime->property(OwnDragProperty).toBool();
}

Qt::DropActions RemoteFileModel::supportedDropActions() const
{
    return acceptsDrops() ? Qt::CopyAction : Qt::IgnoreAction;
}

Qt::ItemFlags RemoteFileModel::flags(const QModelIndex &index) const
{
    // The background (root) carries only the drop flag: the item-model
    // contract allows nothing else there, and views ask it for no more.
    if (!index.isValid())
        return acceptsDrops() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    if (index.row() < 0 || index.row() >= m_rows.size())
        return Qt::NoItemFlags;
    const RemoteFileEntry &entry = m_rows.at(index.row());
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (entry.type == RemoteEntryType::File || entry.type == RemoteEntryType::Directory)
        result |= Qt::ItemIsDragEnabled;
    if ((entry.type == RemoteEntryType::Directory || entry.type == RemoteEntryType::Share) && acceptsDrops())
        result |= Qt::ItemIsDropEnabled;
    return result;
}

void RemoteFileModel::setPeer(const QString &deviceId, const QString &deviceName)
{
    m_deviceId = deviceId;
    m_deviceName = deviceName;
    m_shareId.clear();
    m_shareName.clear();
    m_path.clear();
    m_writable = false;
    m_freeBytes = -1;
}

void RemoteFileModel::setLocation(const QString &shareId, const QString &shareName, const QString &path,
                                  bool writable)
{
    m_shareId = shareId;
    m_shareName = shareName;
    m_path = LanPathSafety::toProtocolPath(path);
    m_writable = writable;
}

void RemoteFileModel::setEntries(const QList<RemoteFileEntry> &entries)
{
    beginResetModel();
    m_rows = entries;
    m_status = Ready;
    m_statusText.clear();
    endResetModel();
}

void RemoteFileModel::setFreeBytes(qint64 bytes)
{
    m_freeBytes = bytes;
}

QString RemoteFileModel::placeholderText() const
{
    return showsMessage() ? m_placeholderText : QString();
}

void RemoteFileModel::setStatus(Status status, const QString &text)
{
    m_status = status;
    m_statusText = text;
    if (status == Idle || status == Ready)
        return;
    // A connection or listing under way, or one that failed, is the panel's
    // state: no row stands for it, so nothing can be selected, opened,
    // dragged or dropped onto as if it were a folder of the peer.
    beginResetModel();
    m_rows.clear();
    m_placeholderText = text.isEmpty() ? tr("読み込み中...") : text;
    endResetModel();
}

void RemoteFileModel::setShares(const QList<LanShareInfo> &shares)
{
    beginResetModel();
    m_rows.clear();
    m_shareId.clear();
    m_path.clear();
    m_writable = false;
    for (const LanShareInfo &share : shares) {
        RemoteFileEntry entry;
        entry.name = share.displayName;
        entry.shareId = share.id;
        entry.type = RemoteEntryType::Share;
        entry.writable = share.writable;
        entry.readable = true;
        m_rows.append(entry);
    }
    if (!m_rows.isEmpty()) {
        m_status = Ready;
        m_statusText.clear();
    } else {
        m_status = NoShares;
        const QString first = tr("このデバイスでは共有フォルダが設定されていません。");
        m_statusText = first;
        m_placeholderText = first + QLatin1Char('\n')
            + tr("相手側のPelmoraで 設定 → ネットワーク → 共有フォルダ から公開フォルダを追加してください。");
    }
    endResetModel();
}

RemoteFileEntry RemoteFileModel::entryAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return RemoteFileEntry();
    return m_rows.at(row);
}

QString RemoteFileModel::breadcrumb() const
{
    QString text = QStringLiteral("[LAN] ") + (m_deviceName.isEmpty() ? m_deviceId : m_deviceName);
    if (!m_shareName.isEmpty())
        text += QStringLiteral(" > ") + m_shareName;
    if (!m_path.isEmpty())
        text += QStringLiteral(" > ") + QString(m_path).replace(QLatin1Char('/'), QStringLiteral(" > "));
    if (!m_writable && !m_shareId.isEmpty())
        text += tr("  （読み取り専用）");
    return text;
}

QString RemoteFileModel::dropTargetPath(const QModelIndex &index) const
{
    if (!acceptsDrops())
        return QString();
    QString target = m_path;
    if (index.isValid() && index.row() >= 0 && index.row() < m_rows.size()) {
        const RemoteFileEntry &entry = m_rows.at(index.row());
        if (entry.type == RemoteEntryType::Directory)
            target = entry.relativePath;
        else if (entry.type == RemoteEntryType::Share)
            return QString();
    }
    return FileEndpointId::lan(m_deviceId, m_shareId, target).toString();
}
