#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class NormalHintsWatch;

class QMargins;
class QRect;
class QWidget;
class QWindow;

// Puts every framed top-level window of the process where the user looks.
// On its first showing a window takes its final size, is centred on its
// parent's window (on the host window when it has no parent) and then kept
// inside the screen's available area, frame and title bar included: on X11
// with the frame the window manager says beforehand it will put on (or, where
// it does not say, the frame of the window it opens over), as it is mapped;
// once more when the window manager has put its frame on, should that frame
// be larger, unless the window manager or another program placed the window
// elsewhere meanwhile; and whenever the program resizes a shown window (a
// window that grows must not run off the screen). The host window places itself as it starts, from the frame it
// had when its geometry was saved; on X11 it too is kept inside once the
// window manager's frame is on, or as it is shown where no window manager
// runs. Menus, tool tips, frameless boards, toasts and floating docks place
// themselves and are left alone, as is a window that sets the property
// "pelmoraOwnPlacement". On X11, where Qt lost track of the window manager's
// last move of one of these windows or a floating dock, Qt is told where the
// window is, without a request that would move it. On X11 every framed
// top-level window of the process, these and the others alike, has the
// window manager read its later requests to move (and another program's)
// by the frame's corner. The windows placed here are mapped, and fitted
// later, by the frame's corner, so that they are never read otherwise; Qt
// switches to the window's own corner whenever it places or sizes a shown
// window by itself, and it is switched back once the window manager has
// carried out Qt's request, with the window's place told anew by the
// frame's corner: the window manager goes back to the place it last read
// after a maximise and restore.
class TopLevelWindowPlacer : public QObject
{
    Q_OBJECT
public:
    // Installs itself on the application; `host` is the main window, which
    // is never centred here.
    explicit TopLevelWindowPlacer(QWidget *host);
    ~TopLevelWindowPlacer() override;

    // Whether `window` is placed here.
    static bool isPlacedWindow(const QWidget *window, const QWidget *host);
    // Centres `window` on `anchor`'s window and keeps it on the screen.
    static void placeOver(QWidget *window, QWidget *anchor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Keeps the window inside at the next turn of the event loop.
    void keepInsideLater(QWidget *window);
    // The window is kept inside once more when its frame is first known.
    void awaitFrame(QWidget *window);
    // Whether the window of `watched` (a widget or its native window) awaits
    // its frame; when the frame is on now, it is kept inside and awaits no
    // more.
    void checkFrame(QObject *watched);
    // Puts the window's frame, `margins` around it, inside `available`; on
    // X11 with a window manager, by the frame's corner.
    void fitFrame(QWidget *window, const QRect &available, const QMargins &margins);
    // The native window of a window placed here is about to be shown.
    void mapByFrameCorner(QWindow *handle);
    // The server moved or resized a window: once it is quiet, Qt's place of
    // the window is compared with the server's and put right.
    void confirmPlaceLater(QWidget *window);
    void confirmPlace(QWidget *window);
    // Looks, from a moment later on, whether the window manager reads the
    // requests to move `window` by the window's own corner; if so, has it
    // read them by the frame's corner once it has carried out the program's
    // requests.
    void keepFrameCornerLater(QWidget *window);
    // True when nothing is left to do for the window (for now).
    bool keepFrameCorner(QWidget *window);

    QPointer<QWidget> m_host;
    QList<QPointer<QWidget>> m_awaitingFrame;
    std::unique_ptr<NormalHintsWatch> m_hintsWatch;
};
