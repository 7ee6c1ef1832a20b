#include "tools/NameOnlyFileSystemModel.h"

#include "panels/FolderListing.h"
#include "platform/NativeFileUrl.h"
#include "platform/NativePath.h"
#include "platform/OffThreadTask.h"
#include "platform/ShareCallGuard.h"

#include <QMimeData>
#include <QUrl>

NameOnlyFileSystemModel::NameOnlyFileSystemModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    refresh();
}

NameOnlyFileSystemModel::~NameOnlyFileSystemModel() = default;

void NameOnlyFileSystemModel::refresh()
{
    beginResetModel();
    ++m_generation;
    m_listingsUnderway = 0;
    m_root = std::make_unique<Node>();
    m_root->dir = true;
    m_root->listed = true;
    auto top = std::make_unique<Node>();
    top->name = QStringLiteral("/");
    top->path = QStringLiteral("/");
    top->dir = true;
    top->parent = m_root.get();
    m_root->children.push_back(std::move(top));
    endResetModel();
}

NameOnlyFileSystemModel::Node *NameOnlyFileSystemModel::nodeFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : m_root.get();
}

void NameOnlyFileSystemModel::ensureListed(Node *node) const
{
    if (!node || node->listed || !node->dir)
        return;
    node->listed = true;
    if (!ShareCallGuard::shareOf(node->path).isEmpty()) {
        // Read on the share's thread; the rows come when it answers.
        node->loading = true;
        ++m_listingsUnderway;
        auto *self = const_cast<NameOnlyFileSystemModel *>(this);
        const QString path = node->path;
        const quint64 generation = m_generation;
        OffThreadTask::run<QList<FolderEntry>>(
            self, {path},
            [path] {
                FolderListing::Result listed = FolderListing::read(path, false, nullptr, false);
                return listed.ok ? listed.entries : QList<FolderEntry>();
            },
            [self, generation, path](const QList<FolderEntry> &entries) {
                self->onShareFolderRead(generation, path, entries);
            });
        return;
    }
    FolderListing::Result listed = FolderListing::read(node->path, false, nullptr, false);
    if (listed.ok)
        addChildren(node, std::move(listed.entries));
}

void NameOnlyFileSystemModel::addChildren(Node *node, QList<FolderEntry> entries) const
{
    FolderListing::sort(entries, FolderListing::ByName, Qt::AscendingOrder);
    node->children.reserve(entries.size());
    for (const FolderEntry &entry : std::as_const(entries)) {
        auto child = std::make_unique<Node>();
        child->name = entry.name;
        child->path = node->path == QLatin1String("/") ? QLatin1Char('/') + entry.name
                                                        : node->path + QLatin1Char('/') + entry.name;
        child->dir = entry.directory;
        child->parent = node;
        child->row = int(node->children.size());
        node->children.push_back(std::move(child));
    }
}

void NameOnlyFileSystemModel::onShareFolderRead(quint64 generation, const QString &path,
                                                const QList<FolderEntry> &entries)
{
    if (generation != m_generation)
        return;
    --m_listingsUnderway;
    Node *node = listedNode(path);
    if (!node || !node->loading)
        return;
    node->loading = false;
    if (!entries.isEmpty()) {
        beginInsertRows(createIndex(node->row, 0, node), 0, int(entries.size()) - 1);
        addChildren(node, entries);
        endInsertRows();
    }
    emit folderListed(path);
}

NameOnlyFileSystemModel::Node *NameOnlyFileSystemModel::childNamed(const Node *node, const QString &name)
{
    for (const auto &child : node->children) {
        if (child->name == name)
            return child.get();
    }
    return nullptr;
}

NameOnlyFileSystemModel::Node *NameOnlyFileSystemModel::listedNode(const QString &path) const
{
    Node *node = m_root->children.front().get();
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        Node *next = childNamed(node, part);
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

QModelIndex NameOnlyFileSystemModel::index(const QString &path) const
{
    QString clean = path;
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!clean.startsWith(QLatin1Char('/')))
        return {};
    Node *node = m_root->children.front().get();
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {}; // only plain paths are looked up
        ensureListed(node);
        Node *next = childNamed(node, part);
        if (!next)
            return {};
        node = next;
    }
    return createIndex(node->row, 0, node);
}

QString NameOnlyFileSystemModel::filePath(const QModelIndex &index) const
{
    return index.isValid() ? nodeFor(index)->path : QString();
}

bool NameOnlyFileSystemModel::isDir(const QModelIndex &index) const
{
    return index.isValid() && nodeFor(index)->dir;
}

QModelIndex NameOnlyFileSystemModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    Node *node = nodeFor(parent);
    ensureListed(node);
    if (row >= int(node->children.size()))
        return {};
    return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex NameOnlyFileSystemModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    Node *node = nodeFor(child);
    Node *up = node->parent;
    if (!up || up == m_root.get())
        return {};
    return createIndex(up->row, 0, up);
}

int NameOnlyFileSystemModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    Node *node = nodeFor(parent);
    ensureListed(node);
    return int(node->children.size());
}

int NameOnlyFileSystemModel::columnCount(const QModelIndex &) const
{
    return 1;
}

bool NameOnlyFileSystemModel::hasChildren(const QModelIndex &parent) const
{
    Node *node = nodeFor(parent);
    if (!node->dir)
        return false;
    return !node->listed || node->loading || !node->children.empty();
}

QVariant NameOnlyFileSystemModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role == Qt::DecorationRole)
        return {};
    const Node *node = nodeFor(index);
    switch (role) {
    case Qt::DisplayRole:
        return NativePath::displayText(node->name);
    case Qt::ToolTipRole:
        return NativePath::displayText(node->path);
    default:
        return {};
    }
}

Qt::ItemFlags NameOnlyFileSystemModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList NameOnlyFileSystemModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list")};
}

QMimeData *NameOnlyFileSystemModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes) {
        if (index.isValid() && index.column() == 0)
            urls.append(NativeFileUrl::fromPath(filePath(index)));
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions NameOnlyFileSystemModel::supportedDragActions() const
{
    return Qt::CopyAction;
}
