#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeMessage.h"
#include "marquee/MarqueePlacement.h"

#include <QPoint>
#include <QRect>
#include <QWidget>

class MarqueeStatusWidget;
class QScreen;

// Which part of the board a press grabbed: the body moves it, the bands at
// the edges and corners resize it.
enum class DragZone : int {
    Move = 0,
    Left = 1,
    Right = 2,
    Top = 3,
    Bottom = 4,
    TopLeft = 5,
    TopRight = 6,
    BottomLeft = 7,
    BottomRight = 8,
};

// The frameless top-level window that carries the board. It never takes the
// focus nor activates when shown, places itself at its saved or default
// place (or one of fifteen named placements) on the right screen, follows
// drags and edge resizes and reports every finished move to its owner, the
// marquee controller, which stores it.
//
// Linux: the window flags are honoured on xcb (X11 and XWayland); a native
// Wayland session can neither place such a window nor report minimising.
class MarqueeStatusWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MarqueeStatusWindow(QWidget *parent = nullptr);

    void setConfig(const MarqueeConfig &config);
    const MarqueeConfig &config() const { return m_config; }
    void setMessage(const MarqueeMessage &message);
    void hideBoard();
    void presentOnScreen(QWidget *hint, bool forceDefault = false);
    void relayoutFromSettings(QWidget *hint);
    void resetToDefaultGeometry(QWidget *hint);
    void applyPlacement(MarqueePlacement placement, QWidget *hint);

    int effectiveHeight() const;
    QSize minimumBoardSize() const;
    bool autoHeightLocked() const;
    QScreen *resolveScreen(QWidget *hint) const;
    QRect availableRect(QWidget *hint) const;
    QRect defaultGeometry(const QRect &area) const;
    QRect restoreGeometryRect(const QRect &area) const;
    void applyRect(const QRect &rect, const QRect &area);
    void commitGeometry();
    DragZone hitTest(const QPoint &localPos) const;

    MarqueeStatusWidget *board() const { return m_board; }

signals:
    void restoreRequested();
    void dismissRequested();
    void resetGeometryRequested();
    void openCollectionRequested();
    void progressRevealRequested();
    void geometryCommitted(const MarqueeConfig &config);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyChrome();
    void applyWindowFlags();
    void updateCursorForPos(const QPoint &localPos);
    bool handleMousePress(QMouseEvent *event);
    bool handleMouseMove(QMouseEvent *event);
    bool handleMouseRelease(QMouseEvent *event);
    double layoutRatio() const;

    MarqueeStatusWidget *m_board = nullptr;
    MarqueeConfig m_config;
    bool m_pressed = false;
    bool m_moved = false;
    DragZone m_dragZone = DragZone::Move;
    QPoint m_pressGlobalPos;
    QRect m_pressGeometry;
};
