#pragma once

#include <QStringList>
#include <Qt>

#include <QPoint>

#include <functional>

class QAbstractItemView;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;

// The event handling the two item views of a file panel share
// (PanelTreeView, PanelListView): set-up, right press opening the menu at
// once, and drags and drops through FilePanelDropHandler.
class PanelViewEvents
{
public:
    using Notify = std::function<void()>;
    using MenuAt = std::function<void(const QPoint &)>;
    using ExternalDrop =
        std::function<void(const QStringList &paths, const QString &targetFolder, Qt::KeyboardModifiers modifiers)>;

    static void configure(QAbstractItemView *view);
    // True when the press was taken (right button): the view's own press
    // handling must not run.
    static bool mousePress(QMouseEvent *event, const Notify &interaction, const MenuAt &menu);
    // True when the drop handler decided the event.
    static bool dragEnter(QDragEnterEvent *event, QAbstractItemView *view);
    static bool dragMove(QDragMoveEvent *event, QAbstractItemView *view);
    static bool drop(QDropEvent *event, QAbstractItemView *view, const Notify &interaction,
                     const ExternalDrop &externalDrop);
    // Draws the state of a LAN listing that has no rows (connecting, loading,
    // failed, no shares) in the middle of the view's viewport; called by the
    // views' paintEvent after their own painting.
    static void paintListingState(QAbstractItemView *view);
};
