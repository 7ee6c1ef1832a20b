#pragma once

#include <QAbstractItemModel>
#include <QString>

#include <memory>
#include <vector>

// The folder view of the batch rename sidebar: the computer's folders as a
// tree of bare names in one column, without icons. Folders are read with
// opendir/readdir (FolderListing) when first expanded, so names that are not
// valid UTF-8 are listed and keep their exact bytes in filePath(); Qt's own
// file-system model would drop them. Hidden entries are not listed. Dragging
// rows puts byte-exact file URLs on the drag. GUI thread only.
class NameOnlyFileSystemModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit NameOnlyFileSystemModel(QObject *parent = nullptr);
    ~NameOnlyFileSystemModel() override;

    // The index of an absolute path ("/" separators), reading the folders on
    // the way; invalid when some part of it cannot be found.
    QModelIndex index(const QString &path) const;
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

private:
    struct Node
    {
        QString name;
        QString path;
        bool dir = false;
        bool listed = false;
        Node *parent = nullptr;
        int row = 0;
        std::vector<std::unique_ptr<Node>> children;
    };

    Node *nodeFor(const QModelIndex &index) const;
    void ensureListed(Node *node) const;

    std::unique_ptr<Node> m_root; // invisible; its one child is "/"
};
