#pragma once

#include "marquee/MarqueeConfig.h"
#include "marquee/MarqueeLedRenderer.h"
#include "marquee/MarqueeLineSlot.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <functional>

class QTimer;

// The settings page's live sample of the board: the two-line highlight
// sample drawn with the board's own rendering, scrolling and chrome, over a
// checkerboard when the settings make the board see-through. Only changes
// that alter the picture rebuild the lines; opacity and speed just repaint.
class MarqueeAppearancePreview : public QWidget
{
    Q_OBJECT
public:
    using LineSlot = MarqueeLineSlot;

    explicit MarqueeAppearancePreview(QWidget *parent = nullptr);

    void setConfig(const MarqueeConfig &config);
    const MarqueeConfig &config() const { return m_config; }
    void rebuild();
    void scheduleRebuild();
    void tick();
    void stopTimers();
    bool isScrollTimerActive() const;
    QRect contentRect() const;
    int lineSlotHeight() const;

    const MarqueeLedMetrics &metrics() const { return m_metrics; }
    const LineSlot &lineSlot(int index) const { return m_lines.at(size_t(index)); }
    bool backgroundMissing() const { return m_backgroundMissing; }
    // How many times a change asked for the lines to be rebuilt.
    int redrawRequests() const { return m_redrawRequests; }
    void setClock(std::function<qint64()> clock);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void syncTimer();
    void ensureBackgroundImage();
    qint64 nowMs() const;
    int border() const;

    MarqueeConfig m_config;
    MarqueeLedRenderer m_renderer;
    MarqueeLedMetrics m_metrics;
    std::array<LineSlot, 2> m_lines;
    QPixmap m_backgroundPixmap;
    QString m_backgroundKey;
    bool m_backgroundMissing = false;
    QTimer *m_rebuildTimer = nullptr;
    QTimer *m_scrollTimer = nullptr;
    qint64 m_lastTickMs = 0;
    int m_redrawRequests = 0;
    std::function<qint64()> m_clock;
};
