#pragma once

#include "lan/protocol/LanDirectoryListResult.h"
#include "lan/protocol/LanShareListResult.h"
#include "lan/ui/RemoteFolderPickerPurpose.h"

#include <QDialog>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The modal chooser of a folder inside the shares of one paired LAN peer.
// It holds the peer's browse session through the LAN transfer manager from
// construction until it closes (or is destroyed), lists the shares as
// top-level items and loads a folder's subfolders only when it is expanded.
// Names the peer lists that could leave the folder they were listed in ("..",
// "a/b", "/abs", "C:x" and the like) are dropped and logged.
class RemoteFolderPickerDialog : public QDialog
{
    Q_OBJECT
public:
    RemoteFolderPickerDialog(const QString &deviceId, const QString &initialShareId, const QString &initialRelativePath,
                             bool requireWritable, RemoteFolderPickerPurpose purpose, QWidget *parent = nullptr);
    ~RemoteFolderPickerDialog() override;

    // Runs the picker modally. True only when it was accepted with a share;
    // the out strings (each may be null) then receive the choice, and stay
    // untouched otherwise.
    static bool pick(QWidget *parent, const QString &deviceId, const QString &initialShareId,
                     const QString &initialRelativePath, bool requireWritable, QString *outShareId,
                     QString *outRelativePath,
                     RemoteFolderPickerPurpose purpose = RemoteFolderPickerPurpose::TransferDestination);

    // True when a name listed by a peer is one safe segment that may be used
    // below the folder it was listed in.
    static bool isAcceptableListedName(const QString &name);

    QString selectedShareId() const { return m_selectedShareId; }
    QString selectedRelativePath() const { return m_selectedRelativePath; }
    QString displayPath() const;
    bool isHoldingBrowseSession() const { return m_holdingBrowse; }
    // The ids of the folder listings still awaited (tests answer them).
    QStringList pendingFolderRequestIds() const { return m_pendingFolderRequests.keys(); }

    QTreeWidget *tree() const { return m_tree; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *introLabel() const { return m_introLabel; }
    QPushButton *reloadButton() const { return m_reloadButton; }
    QPushButton *okButton() const { return m_okButton; }

    // What the OK button does: accepts, or explains in a box why not.
    void tryAccept();

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onItemExpanded(QTreeWidgetItem *item);
    void onCurrentItemChanged(QTreeWidgetItem *item);
    void onReload();
    void onBrowseReady(const QString &deviceId);
    void onBrowseDisconnected(const QString &deviceId, const QString &reason);
    void onShareListReceived(const LanShareListResult &result);
    void onDirectoryListReceived(const LanDirectoryListResult &result);

private:
    void beginBrowseAndLoad();
    void requestShares();
    void requestChildren(QTreeWidgetItem *item);
    void clearTree();
    void releaseBrowseSession();
    void setStatus(const QString &text);
    void setBusy(bool busy);
    bool isPurposeCollection() const;
    bool isSelectionReadOnly() const;
    QTreeWidgetItem *makeFolderItem(const QString &label, const QString &shareId, const QString &relativePath);

    QTreeWidget *m_tree = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_introLabel = nullptr;
    QPushButton *m_reloadButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QString m_deviceId;
    QString m_initialShareId;
    QString m_initialRelativePath;
    QString m_selectedShareId;
    QString m_selectedRelativePath;
    QString m_shareRequestId;
    bool m_requireWritable = false;
    bool m_waitingForBrowse = false;
    bool m_sizeAdjusted = false;
    bool m_holdingBrowse = false;
    bool m_browseFailed = false; // the session was lost or refused; a later ready loads
    RemoteFolderPickerPurpose m_purpose = RemoteFolderPickerPurpose::TransferDestination;
    QHash<QString, QTreeWidgetItem *> m_pendingFolderRequests;
    // Shares of the last list that may not be written to (by id).
    QSet<QString> m_readOnlyShares;
};
