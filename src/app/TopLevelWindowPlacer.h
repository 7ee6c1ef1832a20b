#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Puts every framed top-level window of the process where the user looks.
// On its first showing a window is centred on its parent's window (on the
// host window when it has no parent) and then kept inside the screen's
// available area, frame and title bar included; once more after the window
// manager has put its frame on, and whenever the program resizes a shown
// window (a window that grows must not run off the screen). Menus, tool
// tips, frameless boards, toasts and floating docks place themselves and are
// left alone, as is a window that sets the property "pelmoraOwnPlacement".
class TopLevelWindowPlacer : public QObject
{
    Q_OBJECT
public:
    // Installs itself on the application; `host` is the main window, which
    // is never moved here.
    explicit TopLevelWindowPlacer(QWidget *host);
    ~TopLevelWindowPlacer() override;

    // Whether `window` is placed here.
    static bool isPlacedWindow(const QWidget *window, const QWidget *host);
    // Centres `window` on `anchor`'s window and keeps it on the screen.
    static void placeOver(QWidget *window, QWidget *anchor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepInsideLater(QWidget *window, int delayMs);

    QPointer<QWidget> m_host;
};
