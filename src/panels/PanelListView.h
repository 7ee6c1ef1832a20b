#pragma once

#include <QListView>
#include <QStringList>

// An item view of a file panel. Every press and focus-in is reported as an
// interaction (the panel becomes the active one); a right press leaves the
// selection alone and the context-menu event that follows it asks for the
// menu, once (the menu key and Shift+F10 ask the same way); drags and drops go through FilePanelDropHandler, and
// a drop that delivers paths is raised as externalDrop for the panel to act on.
class PanelListView : public QListView
{
    Q_OBJECT
public:
    explicit PanelListView(QWidget *parent = nullptr);

signals:
    void interactionDetected();
    // A double click that hit no item.
    void backgroundDoubleClicked();
    void externalDrop(const QStringList &sourcePaths, const QString &targetDirectory,
                      Qt::KeyboardModifiers modifiers);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
