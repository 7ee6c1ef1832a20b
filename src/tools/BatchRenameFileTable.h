#pragma once

#include <QStringList>
#include <QTableView>

#include <functional>

class QMimeData;

// The source file table of the batch rename window. Local files and folders
// dropped on it are handed to the window's callback (paths, replace = false);
// anything else is left to the table view.
class BatchRenameFileTable : public QTableView
{
    Q_OBJECT
public:
    using DropCallback = std::function<void(const QStringList &paths, bool replace)>;

    explicit BatchRenameFileTable(DropCallback callback, QWidget *parent = nullptr);

    // The local paths of the file URLs in the data, byte-exact, in order.
    static QStringList pathsFromMimeData(const QMimeData *data);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    DropCallback m_callback;
};
