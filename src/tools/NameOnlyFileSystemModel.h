#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct FolderEntry;

// The folder view of the batch rename sidebar: the computer's folders as a
// tree of bare names in one column, without icons. Folders are read with
// opendir/readdir (FolderListing) when first expanded, so names that are not
// valid UTF-8 are listed and keep their exact bytes in filePath(); Qt's own
// file-system model would drop them. Hidden entries are not listed. Dragging
// rows puts byte-exact file URLs on the drag. A folder on a share is read on
// the share's thread and its rows arrive when it answers (folderListed), so
// a share that does not answer never holds the window. GUI thread only.
class NameOnlyFileSystemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit NameOnlyFileSystemModel(QObject *parent = nullptr);
    ~NameOnlyFileSystemModel() override;

    // The index of an absolute path ("/" separators), reading the folders on
    // the way; invalid when some part of it cannot be found, or is a folder
    // on a share still being read (then listingUnderway() is true).
    QModelIndex index(const QString &path) const;
    bool listingUnderway() const { return m_listingsUnderway > 0; }
    QString filePath(const QModelIndex &index) const;
    bool isDir(const QModelIndex &index) const;
    // Forgets every folder read so far; they are read again when shown.
    void refresh();

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    // A folder on a share has been read and its rows added.
    void folderListed(const QString &path);

private:
    struct Node
    {
        QString name;
        QString path;
        bool dir = false;
        bool listed = false;
        bool loading = false; // read on its share's thread now
        Node *parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node *nodeFor(const QModelIndex &index) const;
    void ensureListed(Node *node) const;
    void addChildren(Node *node, QList<FolderEntry> entries) const;
    void onShareFolderRead(quint64 generation, const QString &path, const QList<FolderEntry> &entries);
    static Node *childNamed(const Node *node, const QString &name);
    // The node of a path among the folders read so far (none: null).
    Node *listedNode(const QString &path) const;

    std::unique_ptr<Node> m_root; // invisible; its one child is "/"
    quint64 m_generation = 0; // counts refresh(): a read of an older tree is dropped
    mutable int m_listingsUnderway = 0;
};
