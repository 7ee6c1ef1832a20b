#pragma once

#include "marquee/MarqueeConfig.h"

#include <QPixmap>
#include <QWidget>

// The settings page's sample of the board: two sample lines drawn with the
// configuration's colours, highlight colours, background mode, border and
// corners. It repaints only when a field it shows has changed.
class MarqueeAppearancePreview : public QWidget
{
    Q_OBJECT
public:
    explicit MarqueeAppearancePreview(QWidget *parent = nullptr);

    void setConfig(const MarqueeConfig &config);
    const MarqueeConfig &config() const { return m_config; }
    // How many times a change asked for a repaint (for tests).
    int redrawRequests() const { return m_redrawRequests; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static bool sameLook(const MarqueeConfig &a, const MarqueeConfig &b);

    MarqueeConfig m_config;
    QPixmap m_background;
    bool m_backgroundMissing = false;
    int m_redrawRequests = 0;
};
