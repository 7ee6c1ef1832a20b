#pragma once

#include <QStringList>
#include <Qt>

#include <QPoint>

#include <functional>

class QAbstractItemView;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;

// The event handling the two item views of a file panel share
// (PanelTreeView, PanelListView): set-up, the right press, and drags and
// drops through FilePanelDropHandler.
class PanelViewEvents
{
public:
    using Notify = std::function<void()>;
    using ExternalDrop =
        std::function<void(const QStringList &paths, const QString &targetFolder, Qt::KeyboardModifiers modifiers)>;

    static void configure(QAbstractItemView *view);
    // True when the press was taken (right button): the view's own press
    // handling must not run, so the selection is left to the menu. The press
    // does not ask for the menu itself: the window system follows it with a
    // context-menu event (as it sends one for the menu key), and that event
    // is the one request, so a right-click opens exactly one menu.
    static bool mousePress(QMouseEvent *event, const Notify &interaction);
    // True when the key was taken: Shift+F10, the keyboard's other way to
    // the context menu, sends the view the same one context-menu event the
    // menu key brings (at the current item).
    static bool keyPress(QKeyEvent *event, QAbstractItemView *view);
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
