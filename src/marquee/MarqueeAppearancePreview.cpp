#include "marquee/MarqueeAppearancePreview.h"

#include "marquee/MarqueeBackgrounds.h"
#include "marquee/MarqueeBoardChrome.h"
#include "marquee/MarqueeMessageManager.h"
#include "marquee/MarqueeStatusWidget.h"
#include "marquee/MarqueeTextBuilder.h"

#include <QPainter>
#include <QTimer>

MarqueeAppearancePreview::MarqueeAppearancePreview(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MarqueeAppearancePreview"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_rebuildTimer = new QTimer(this);
    m_rebuildTimer->setSingleShot(true);
    m_rebuildTimer->setInterval(40);
    connect(m_rebuildTimer, &QTimer::timeout, this, &MarqueeAppearancePreview::rebuild);
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(40);
    connect(m_scrollTimer, &QTimer::timeout, this, &MarqueeAppearancePreview::tick);
    m_config.lineCount = 2;
    rebuild();
}

QSize MarqueeAppearancePreview::sizeHint() const
{
    return {420, 96};
}

QSize MarqueeAppearancePreview::minimumSizeHint() const
{
    return {280, 80};
}

void MarqueeAppearancePreview::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 MarqueeAppearancePreview::nowMs() const
{
    return m_clock ? m_clock() : marqueeMonotonicMs();
}

int MarqueeAppearancePreview::border() const
{
    return m_config.showBorder ? std::clamp(m_config.borderThickness, 0, 10) : 0;
}

QRect MarqueeAppearancePreview::contentRect() const
{
    const int b = border();
    return rect().adjusted(12 + b, 8 + b, -(12 + b), -(8 + b));
}

int MarqueeAppearancePreview::lineSlotHeight() const
{
    if (m_config.textMode == 1)
        return std::clamp(marqueeRound(22.0 * std::clamp(m_config.fontScalePercent, 50, 200) / 100.0), 16, 48);
    return std::max(m_metrics.rows * m_metrics.pitch(), 1);
}

bool MarqueeAppearancePreview::isScrollTimerActive() const
{
    return m_scrollTimer && m_scrollTimer->isActive();
}

void MarqueeAppearancePreview::setConfig(const MarqueeConfig &config)
{
    MarqueeConfig next = marqueeNormalizedBoardConfig(config);
    next.lineCount = 2;
    const bool changed = marqueeBoardLookDiffers(next, m_config);
    m_config = next;
    ensureBackgroundImage();
    if (!changed) {
        syncTimer();
        update();
        return;
    }
    scheduleRebuild();
}

void MarqueeAppearancePreview::scheduleRebuild()
{
    ++m_redrawRequests;
    if (m_rebuildTimer)
        m_rebuildTimer->start();
    else
        rebuild();
}

void MarqueeAppearancePreview::ensureBackgroundImage()
{
    if (m_config.backgroundMode != 2) {
        m_backgroundPixmap = QPixmap();
        m_backgroundKey.clear();
        m_backgroundMissing = false;
        return;
    }
    const QString path = marqueeResolveBackgroundImagePath(m_config);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(QString::number(m_config.backgroundSource), path, m_config.builtInBackgroundId);
    if (key == m_backgroundKey)
        return;
    m_backgroundKey = key;
    m_backgroundPixmap = marqueeLoadBackgroundImage(m_config, &m_backgroundMissing);
}

void MarqueeAppearancePreview::rebuild()
{
    const int b = border();
    const int contentHeight = std::max(height() - 16 - 2 * b, 1);
    const int available = std::max(width() - 24 - 2 * b, 1);
    m_metrics = marqueeBoardMetrics(m_config.fontScalePercent, devicePixelRatioF(), contentHeight, 2, 2);

    MarqueeMessage sample;
    sample.type = MarqueeMessageType::Info;
    marqueeApplyHighlightSample(&sample, 2);
    m_renderer.clear();
    const MarqueeRichLine *rich[2] = {&sample.richLine1, &sample.richLine2};
    const QString plain[2] = {sample.line1, sample.line2};
    for (int i = 0; i < 2; ++i) {
        QList<MarqueeTextSpan> spans;
        if (!rich[i]->text().isEmpty())
            spans = rich[i]->spans;
        else if (!plain[i].isEmpty())
            spans.append({plain[i], MarqueeSpanRole::Plain});
        LineSlot &slot = m_lines[size_t(i)];
        if (spans.isEmpty()) {
            slot.pixmap = QPixmap();
        } else if (m_config.textMode == 1) {
            slot.pixmap = marqueeRenderFontLine(spans, m_config, MarqueeMessageType::Info, lineSlotHeight());
        } else {
            QList<MarqueeLedSegment> segments;
            for (const MarqueeTextSpan &span : spans)
                segments.append({span.text, marqueeSpanColor(m_config, MarqueeMessageType::Info, span.role)});
            slot.pixmap = m_renderer.renderSegments(segments, m_metrics, std::clamp(m_config.fontScalePercent, 90, 200),
                                                    m_config.fontFamily);
        }
        if (!slot.pixmap.isNull() && slot.pixmap.width() > available)
            slot.enterFromRight(available);
        else
            slot.stand();
    }
    syncTimer();
    update();
}

void MarqueeAppearancePreview::syncTimer()
{
    bool anyScrolling = false;
    for (const LineSlot &slot : m_lines)
        anyScrolling = anyScrolling || (slot.scrolling && !slot.pixmap.isNull());
    if (!isVisible() || !anyScrolling) {
        m_scrollTimer->stop();
        return;
    }
    if (!m_scrollTimer->isActive()) {
        m_lastTickMs = nowMs();
        m_scrollTimer->start();
    }
}

void MarqueeAppearancePreview::stopTimers()
{
    m_scrollTimer->stop();
    m_rebuildTimer->stop();
}

void MarqueeAppearancePreview::tick()
{
    if (!isVisible()) {
        stopTimers();
        return;
    }
    const qint64 now = nowMs();
    if (m_lastTickMs <= 0) {
        m_lastTickMs = now;
        return;
    }
    const double dt = marqueeTickSeconds(now, m_lastTickMs);
    m_lastTickMs = now;
    const double speed = marqueeScrollPixelsPerSecond(m_config.scrollSpeed);
    const int available = std::max(width() - 24 - 2 * border(), 1);
    bool moved = false;
    for (LineSlot &slot : m_lines)
        moved = marqueeAdvanceLine(slot, dt, speed, now, available) || moved;
    if (moved)
        update();
    syncTimer();
}

void MarqueeAppearancePreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_config.backgroundMode == 1 || m_config.backgroundOpacityPercent < 100) {
        for (int y = 0; y * 8 < height(); ++y) {
            for (int x = 0; x * 8 < width(); ++x)
                p.fillRect(x * 8, y * 8, 8, 8, (x % 2) != (y % 2) ? QColor(112, 112, 112) : QColor(64, 64, 64));
        }
    }
    marqueePaintBoardChrome(&p, rect(), m_config, &m_backgroundPixmap);
    const QRect content = contentRect();
    p.setClipRect(content);
    const int slot = lineSlotHeight();
    for (int i = 0; i < 2; ++i)
        marqueeDrawLine(p, content, i, m_lines[size_t(i)], slot, 4);
    if (m_backgroundMissing) {
        p.setClipping(false);
        p.setPen(QColor(255, 180, 80));
        p.drawText(rect().adjusted(10, 8, -10, -8), Qt::AlignLeft | Qt::AlignBottom,
                   tr("標準背景画像が見つかりません"));
    }
}

void MarqueeAppearancePreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_rebuildTimer)
        m_rebuildTimer->start();
    else
        rebuild();
}

void MarqueeAppearancePreview::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuild();
}

void MarqueeAppearancePreview::hideEvent(QHideEvent *event)
{
    stopTimers();
    QWidget::hideEvent(event);
}
