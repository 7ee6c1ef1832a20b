#pragma once

#include "lan/protocol/LanShareInfo.h"
#include "lan/protocol/RemoteFileEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

// The table a file panel shows while it browses a paired LAN peer: the
// peer's shares or the entries of one folder of a share. While a connection
// or listing is under way or has failed it holds no rows at all and offers
// the state as placeholderText for the views to draw, so a message is never
// mistaken for an entry. It does no networking; the panel feeds it through
// the setters. GUI thread only.
class RemoteFileModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Status {
        Idle = 0,
        Connecting = 1,
        Authenticating = 2,
        Loading = 3,
        Ready = 4,
        NoShares = 5,
        Offline = 6,
        NoResponse = 7,
        AuthFailed = 8,
        Incompatible = 9,
        Failed = 10,
    };

    enum Roles {
        EntryRole = Qt::UserRole + 1,
        RelativePathRole,
        ShareIdRole,
        IsFolderRole,
    };

    explicit RemoteFileModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void setPeer(const QString &deviceId, const QString &deviceName);
    void setLocation(const QString &shareId, const QString &shareName, const QString &path, bool writable);
    void setEntries(const QList<RemoteFileEntry> &entries);
    void setFreeBytes(qint64 bytes);
    void setStatus(Status status, const QString &text);
    void setShares(const QList<LanShareInfo> &shares);

    RemoteFileEntry entryAt(int row) const;
    // The panel's path line: "[LAN] device > share > folder > sub".
    QString breadcrumb() const;
    // The endpoint text a drop onto index lands in, or empty when the shown
    // location takes no drop there.
    QString dropTargetPath(const QModelIndex &index) const;
    // True while a drop may land here: a writable share, listed.
    bool acceptsDrops() const;
    // True for drag data this model made (in this process). Drops honour an
    // endpoint list only from such data.
    static bool isOwnDragData(const QMimeData *mime);

    QString deviceId() const { return m_deviceId; }
    QString deviceName() const { return m_deviceName; }
    QString shareId() const { return m_shareId; }
    QString shareName() const { return m_shareName; }
    QString path() const { return m_path; }
    Status status() const { return m_status; }
    QString statusText() const { return m_statusText; }
    // What the views show in place of rows while the status is neither Idle
    // nor Ready (one or more lines); empty otherwise.
    QString placeholderText() const;
    bool writable() const { return m_writable; }
    qint64 freeBytes() const { return m_freeBytes; }

private:
    // The status is a message in place of entries.
    bool showsMessage() const;

    QList<RemoteFileEntry> m_rows;
    QString m_deviceId;
    QString m_deviceName;
    QString m_shareId;
    QString m_shareName;
    QString m_path;
    QString m_statusText;
    QString m_placeholderText;
    Status m_status = Idle;
    bool m_writable = false;
    qint64 m_freeBytes = -1;
};
