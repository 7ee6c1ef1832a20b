#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeLedRenderer.h"
#include "marquee/MarqueeLineSlot.h"
#include "marquee/MarqueeMessage.h"
#include "marquee/MarqueePlacement.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <functional>

class QMenu;
class QTimer;

// The drawing surface of the marquee board: up to three lines of the current
// message over the board's background and frame. Each line is rendered once
// into a pixmap; a line wider than the board scrolls in from the right,
// leaves on the left, waits 800 ms and comes in again. Scrolling only moves
// cached pixmaps, so it costs next to nothing.
class MarqueeStatusWidget : public QWidget
{
    Q_OBJECT
public:
    using LineSlot = MarqueeLineSlot;

    explicit MarqueeStatusWidget(QWidget *parent = nullptr);

    void setMessage(const MarqueeMessage &message);
    void setConfig(const MarqueeConfig &config);
    void pauseScroll();
    void resumeScroll();
    void stopTimers();
    void scheduleRebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QRect contentRect() const;
    int lineSlotHeight() const;
    int visibleLineCount() const;
    bool usesLedDots() const;
    QString lineTextAt(int index) const;

    const MarqueeConfig &config() const { return m_config; }
    const MarqueeMessage &message() const { return m_message; }
    const MarqueeLedMetrics &metrics() const { return m_metrics; }
    const LineSlot &lineSlot(int index) const { return m_lines.at(size_t(index)); }
    const QPixmap &backgroundPixmap() const { return m_backgroundPixmap; }
    bool isScrollTimerActive() const;
    bool isRebuildPending() const;
    // How many times the line pixmaps were built (each build renders only
    // the lines whose content changed).
    int buildCount() const { return m_buildCount; }

    // The device pixel ratio the dot metrics are computed for; tests set one
    // to see the board as a dense screen would draw it.
    double layoutDevicePixelRatio() const;
    void setLayoutDevicePixelRatioForTesting(double ratio);

    // Time source of the scroll (monotonic milliseconds); tests set their own.
    void setClock(std::function<qint64()> clock);
    // One scroll step, as the 40 ms timer runs it.
    void tick();
    // The board's context menu, its entries connected to the signals below;
    // the caller owns it.
    QMenu *createContextMenu(QWidget *parent);

signals:
    void restoreRequested();
    void dismissRequested();
    void resetGeometryRequested();
    void openCollectionRequested();
    void progressRevealRequested();
    void placementRequested(MarqueePlacement placement);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateMetrics();
    void rebuildPixmaps();
    void syncTimer();
    void ensureBackgroundImage();
    qint64 nowMs() const;
    int lineSpacing() const;

    MarqueeConfig m_config;
    MarqueeMessage m_message;
    QString m_lastScrollIdentity;
    bool m_keepScrollPosition = true;
    MarqueeLedRenderer m_renderer;
    MarqueeLedMetrics m_metrics;
    std::array<LineSlot, 3> m_lines;
    QPixmap m_backgroundPixmap;
    QString m_backgroundKey;
    QTimer *m_scrollTimer = nullptr;
    QTimer *m_rebuildTimer = nullptr;
    qint64 m_lastTickMs = 0;
    bool m_scrollPaused = false;
    int m_buildCount = 0;
    std::function<qint64()> m_clock;
    double m_ratioOverride = 0;
};

// Normalises a board configuration: counts and sizes within their limits,
// invalid colours replaced by their defaults, every colour opaque. The
// font scale's floor is 50 in normal-font mode and 90 in dot mode.
MarqueeConfig marqueeNormalizedBoardConfig(const MarqueeConfig &config);
// True when two configurations draw the board differently (the opacity,
// placement, geometry and behaviour fields take no part).
bool marqueeBoardLookDiffers(const MarqueeConfig &a, const MarqueeConfig &b);
// Dot metrics for a scale, a device pixel ratio and an available content
// height (0 or less: no fitting) for the given number of lines.
MarqueeLedMetrics marqueeBoardMetrics(int fontScalePercent, double devicePixelRatio, int contentHeight, int lines,
                                      int lineCountSetting);
