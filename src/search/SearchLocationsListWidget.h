#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>

class QMimeData;

// The search panel's list of locations. Accepts folders and files dropped
// from the file panels or from other programs (a file stands for its
// folder); items cannot be moved inside the list. Each item shows the
// location with native separators and carries it with "/" separators as
// Qt::UserRole + 1.
class SearchLocationsListWidget : public QListWidget
{
    Q_OBJECT
public:
    explicit SearchLocationsListWidget(QWidget *parent = nullptr);

    // The folders a drag names: existing local files and folders only, a
    // file giving its folder, cleaned, without duplicates (first kept).
    // Names that are not valid UTF-8 come through byte-exact.
    static QStringList folderPathsFromMimeData(const QMimeData *data);

    std::function<void(const QStringList &)> pathsDroppedHandler;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
