#include "marquee/MarqueeStatusWidget.h"

#include "app/PopupMenuRunner.h"
#include "marquee/MarqueeBackgrounds.h"
#include "marquee/MarqueeBoardChrome.h"
#include "marquee/MarqueeMessageManager.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

MarqueeConfig marqueeNormalizedBoardConfig(const MarqueeConfig &in)
{
    const MarqueeConfig defaults;
    MarqueeConfig c = in;
    c.lineCount = std::clamp(c.lineCount, 1, 3);
    c.borderThickness = std::clamp(c.borderThickness, 0, 10);
    c.cornerRadius = std::clamp(c.cornerRadius, 0, 40);
    c.fontScalePercent = std::clamp(c.fontScalePercent, c.textMode == 1 ? 50 : 90, 200);
    c.backgroundOpacityPercent = std::clamp(c.backgroundOpacityPercent, 0, 100);
    const auto fix = [](QColor &color, const QColor &fallback) { color = marqueeOpaqueColor(color, fallback); };
    fix(c.textColor, defaults.textColor);
    fix(c.backgroundColor, defaults.backgroundColor);
    fix(c.borderColor, defaults.borderColor);
    fix(c.numberColor, defaults.numberColor);
    fix(c.pcNameColor, defaults.pcNameColor);
    fix(c.fileNameColor, defaults.fileNameColor);
    fix(c.folderNameColor, defaults.folderNameColor);
    fix(c.warningColor, defaults.warningColor);
    return c;
}

bool marqueeBoardLookDiffers(const MarqueeConfig &a, const MarqueeConfig &b)
{
    const auto rgba = [](const QColor &c) { return c.rgba(); };
    return a.showBorder != b.showBorder || a.borderThickness != b.borderThickness
        || a.roundedCorners != b.roundedCorners || a.cornerRadius != b.cornerRadius
        || a.fontScalePercent != b.fontScalePercent || rgba(a.textColor) != rgba(b.textColor)
        || rgba(a.backgroundColor) != rgba(b.backgroundColor) || rgba(a.borderColor) != rgba(b.borderColor)
        || a.textMode != b.textMode || a.fontFamily != b.fontFamily || a.heightMode != b.heightMode
        || a.backgroundMode != b.backgroundMode || a.backgroundSource != b.backgroundSource
        || a.builtInBackgroundId != b.builtInBackgroundId || a.backgroundImagePath != b.backgroundImagePath
        || a.imageFit != b.imageFit || a.highlightNumbers != b.highlightNumbers
        || rgba(a.numberColor) != rgba(b.numberColor) || a.highlightPcNames != b.highlightPcNames
        || rgba(a.pcNameColor) != rgba(b.pcNameColor) || a.highlightFileNames != b.highlightFileNames
        || rgba(a.fileNameColor) != rgba(b.fileNameColor) || a.highlightFolderNames != b.highlightFolderNames
        || rgba(a.folderNameColor) != rgba(b.folderNameColor) || a.highlightWarnings != b.highlightWarnings
        || rgba(a.warningColor) != rgba(b.warningColor) || a.lineCount != b.lineCount;
}

MarqueeLedMetrics marqueeBoardMetrics(int fontScalePercent, double devicePixelRatio, int contentHeight, int lines,
                                      int lineCountSetting)
{
    const double ratio = std::max(devicePixelRatio, 1.0);
    const double s = std::clamp(fontScalePercent, 90, 200) / 100.0;
    const double f = ratio >= 1.75 ? 1.15 : 1.0;
    MarqueeLedMetrics m;
    m.rows = std::clamp(marqueeRound(12 * s), 10, 24);
    m.dotSize = std::clamp(marqueeRound(3 * s * f), 3, 8);
    m.dotGap = s >= 1.45 ? 2 : 1;
    if (contentHeight > 0) {
        const int needed = lines * m.rows * (m.dotSize + m.dotGap) + (lineCountSetting > 1 ? 4 * (lines - 1) : 0);
        if (contentHeight < needed) {
            const double k = std::clamp(double(contentHeight) / needed, 0.9, 1.0);
            m.rows = std::max(marqueeRound(m.rows * k), 10);
            m.dotSize = std::max(marqueeRound(m.dotSize * k), 3);
        }
    }
    return m;
}

namespace {
int mswBorder(const MarqueeConfig &c)
{
    return c.showBorder ? std::clamp(c.borderThickness, 0, 10) : 0;
}

int mswFontSlotHeight(const MarqueeConfig &c)
{
    const int p = std::clamp(c.fontScalePercent, 50, 200);
    return std::clamp(marqueeRound(22.0 * p / 100.0), 16, 48);
}

bool mswSameContent(const MarqueeMessage &a, const MarqueeMessage &b)
{
    return a.line1 == b.line1 && a.line2 == b.line2 && a.line3 == b.line3 && a.type == b.type && a.key == b.key
        && marqueeRichCacheKey(a.richLine1) == marqueeRichCacheKey(b.richLine1)
        && marqueeRichCacheKey(a.richLine2) == marqueeRichCacheKey(b.richLine2)
        && marqueeRichCacheKey(a.richLine3) == marqueeRichCacheKey(b.richLine3);
}
} // namespace

MarqueeStatusWidget::MarqueeStatusWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MarqueeStatusWidget"));
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_MouseTracking, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(40);
    connect(m_scrollTimer, &QTimer::timeout, this, &MarqueeStatusWidget::tick);
    m_rebuildTimer = new QTimer(this);
    m_rebuildTimer->setInterval(40);
    m_rebuildTimer->setSingleShot(true);
    connect(m_rebuildTimer, &QTimer::timeout, this, [this] {
        updateMetrics();
        rebuildPixmaps();
        syncTimer();
        update();
    });
}

double MarqueeStatusWidget::layoutDevicePixelRatio() const
{
    return m_ratioOverride > 0 ? m_ratioOverride : devicePixelRatioF();
}

void MarqueeStatusWidget::setLayoutDevicePixelRatioForTesting(double ratio)
{
    m_ratioOverride = ratio;
    updateGeometry();
    scheduleRebuild();
}

void MarqueeStatusWidget::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
}

qint64 MarqueeStatusWidget::nowMs() const
{
    return m_clock ? m_clock() : marqueeMonotonicMs();
}

bool MarqueeStatusWidget::isScrollTimerActive() const
{
    return m_scrollTimer->isActive();
}

bool MarqueeStatusWidget::isRebuildPending() const
{
    return m_rebuildTimer->isActive();
}

int MarqueeStatusWidget::visibleLineCount() const
{
    return std::clamp(m_config.lineCount, 1, 3);
}

bool MarqueeStatusWidget::usesLedDots() const
{
    return m_config.textMode != 1;
}

int MarqueeStatusWidget::lineSpacing() const
{
    return m_config.lineCount > 1 ? 4 : 0;
}

QRect MarqueeStatusWidget::contentRect() const
{
    const int b = mswBorder(m_config);
    return rect().adjusted(12 + b, 8 + b, -(12 + b), -(8 + b));
}

int MarqueeStatusWidget::lineSlotHeight() const
{
    if (!usesLedDots())
        return mswFontSlotHeight(m_config);
    return m_metrics.rows * m_metrics.pitch();
}

QString MarqueeStatusWidget::lineTextAt(int index) const
{
    switch (index) {
    case 0:
        return m_message.line1;
    case 1:
        return m_message.line2;
    case 2:
        return m_message.line3;
    default:
        return {};
    }
}

QSize MarqueeStatusWidget::minimumSizeHint() const
{
    const int h = m_config.lineCount <= 1 ? 40 : (m_config.lineCount == 2 ? 70 : 100);
    return {300, h};
}

QSize MarqueeStatusWidget::sizeHint() const
{
    const int n = visibleLineCount();
    int slot = 0;
    if (usesLedDots()) {
        // At the dense-screen dot size, so the hinted height never cuts a line.
        const MarqueeLedMetrics m =
            marqueeBoardMetrics(m_config.fontScalePercent, layoutDevicePixelRatio(), 0, n, m_config.lineCount);
        slot = m.rows * m.pitch();
    } else {
        slot = mswFontSlotHeight(m_config);
    }
    const int h = n * slot + lineSpacing() * (n - 1) + 16 + 2 * mswBorder(m_config);
    return {800, std::max(h, minimumSizeHint().height())};
}

void MarqueeStatusWidget::setConfig(const MarqueeConfig &config)
{
    const MarqueeConfig next = marqueeNormalizedBoardConfig(config);
    const bool changed = marqueeBoardLookDiffers(next, m_config);
    m_config = next;
    const bool translucent = m_config.backgroundMode != 0 || m_config.backgroundOpacityPercent < 100
        || (m_config.roundedCorners && m_config.cornerRadius > 0);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_OpaquePaintEvent, !translucent);
    ensureBackgroundImage();
    if (changed) {
        m_renderer.clear();
        for (LineSlot &slot : m_lines)
            slot.cacheKey.clear();
        m_lastScrollIdentity.clear();
        m_keepScrollPosition = false;
        scheduleRebuild();
        updateGeometry();
    }
    syncTimer();
    update();
}

void MarqueeStatusWidget::scheduleRebuild()
{
    if (m_rebuildTimer) {
        m_rebuildTimer->start();
        return;
    }
    updateMetrics();
    rebuildPixmaps();
}

void MarqueeStatusWidget::setMessage(const MarqueeMessage &message)
{
    const bool unchanged = mswSameContent(message, m_message);
    const bool keep = !m_message.scrollIdentity.isEmpty() && m_message.scrollIdentity == message.scrollIdentity
        && m_message.type == message.type;
    m_message = message;
    if (!unchanged) {
        for (LineSlot &slot : m_lines)
            slot.cacheKey.clear();
        m_keepScrollPosition = keep;
        rebuildPixmaps();
    }
    syncTimer();
    update();
}

void MarqueeStatusWidget::pauseScroll()
{
    m_scrollPaused = true;
    m_scrollTimer->stop();
}

void MarqueeStatusWidget::resumeScroll()
{
    m_scrollPaused = false;
    syncTimer();
}

void MarqueeStatusWidget::stopTimers()
{
    m_scrollTimer->stop();
    m_rebuildTimer->stop();
}

void MarqueeStatusWidget::updateMetrics()
{
    const int b = mswBorder(m_config);
    m_metrics = marqueeBoardMetrics(m_config.fontScalePercent, layoutDevicePixelRatio(), height() - 2 * (8 + b),
                                    visibleLineCount(), m_config.lineCount);
}

void MarqueeStatusWidget::rebuildPixmaps()
{
    ++m_buildCount;
    const int n = visibleLineCount();
    const int available = std::max(contentRect().width(), 1);
    const bool sameIdentity = m_keepScrollPosition && !m_lastScrollIdentity.isEmpty()
        && m_lastScrollIdentity == m_message.scrollIdentity;
    const MarqueeRichLine *rich[3] = {&m_message.richLine1, &m_message.richLine2, &m_message.richLine3};
    for (int i = 0; i < 3; ++i) {
        LineSlot &slot = m_lines[size_t(i)];
        QList<MarqueeTextSpan> spans;
        if (i < n) {
            if (!rich[i]->spans.isEmpty() && !rich[i]->text().isEmpty())
                spans = rich[i]->spans;
            else if (const QString plain = lineTextAt(i); !plain.isEmpty())
                spans.append({plain, MarqueeSpanRole::Plain});
        }
        const QString key = marqueeRichCacheKey(MarqueeRichLine{spans});
        if (key == slot.cacheKey && !slot.pixmap.isNull()) {
            const int w = slot.pixmap.width();
            if (w <= available) {
                slot.stand();
            } else if (!slot.scrolling) {
                slot.enterFromRight(available);
            } else {
                slot.offsetX = std::clamp(slot.offsetX, double(-w), double(available));
            }
            continue;
        }
        const LineSlot before = slot;
        slot.cacheKey = key;
        QString joined;
        for (const MarqueeTextSpan &span : spans)
            joined += span.text;
        if (joined.isEmpty()) {
            slot.pixmap = QPixmap();
        } else if (!usesLedDots()) {
            slot.pixmap = marqueeRenderFontLine(spans, m_config, m_message.type, lineSlotHeight());
        } else {
            QList<MarqueeLedSegment> segments;
            for (const MarqueeTextSpan &span : spans)
                segments.append({span.text, marqueeSpanColor(m_config, m_message.type, span.role)});
            slot.pixmap = m_renderer.renderSegments(segments, m_metrics, std::clamp(m_config.fontScalePercent, 90, 200),
                                                    m_config.fontFamily);
        }
        const int w = slot.pixmap.width();
        if (slot.pixmap.isNull() || w <= available) {
            slot.stand();
        } else if (sameIdentity && (before.scrolling || before.waitingToRestart)) {
            slot.scrolling = true;
            slot.waitingToRestart = before.waitingToRestart;
            slot.restartAtMs = before.restartAtMs;
            slot.offsetX = std::clamp(before.offsetX, double(-w), double(available));
        } else {
            slot.enterFromRight(available);
        }
    }
    m_lastScrollIdentity = m_message.scrollIdentity;
    m_keepScrollPosition = true;
}

void MarqueeStatusWidget::syncTimer()
{
    bool anyScrolling = false;
    const int n = visibleLineCount();
    for (int i = 0; i < n; ++i) {
        const LineSlot &slot = m_lines[size_t(i)];
        if (slot.scrolling && !slot.pixmap.isNull())
            anyScrolling = true;
    }
    if (isVisible() && !m_scrollPaused && anyScrolling) {
        if (!m_scrollTimer->isActive()) {
            m_lastTickMs = nowMs();
            m_scrollTimer->start();
        }
    } else {
        m_scrollTimer->stop();
    }
}

void MarqueeStatusWidget::tick()
{
    if (!isVisible() || m_scrollPaused) {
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
    const int width = contentRect().width();
    bool moved = false;
    const int n = visibleLineCount();
    for (int i = 0; i < n; ++i)
        moved = marqueeAdvanceLine(m_lines[size_t(i)], dt, speed, now, width) || moved;
    if (moved)
        update();
    syncTimer();
}

void MarqueeStatusWidget::ensureBackgroundImage()
{
    if (m_config.backgroundMode != 2) {
        m_backgroundPixmap = QPixmap();
        m_backgroundKey.clear();
        return;
    }
    const QString path = marqueeResolveBackgroundImagePath(m_config);
    const QString key = QStringLiteral("%1|%2|%3")
                            .arg(QString::number(m_config.backgroundSource), path, m_config.builtInBackgroundId);
    if (key == m_backgroundKey)
        return;
    m_backgroundKey = key;
    m_backgroundPixmap = marqueeLoadBackgroundImage(m_config, nullptr);
}

void MarqueeStatusWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    marqueePaintBoardChrome(&p, rect(), m_config, &m_backgroundPixmap);
    const QRect content = contentRect();
    p.setClipRect(content);
    const int slot = lineSlotHeight();
    const int n = visibleLineCount();
    for (int i = 0; i < n; ++i)
        marqueeDrawLine(p, content, i, m_lines[size_t(i)], slot, lineSpacing());
}

void MarqueeStatusWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleRebuild();
}

QMenu *MarqueeStatusWidget::createContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    connect(menu->addAction(tr("Pelmoraを表示")), &QAction::triggered, this, &MarqueeStatusWidget::restoreRequested);
    connect(menu->addAction(tr("進捗を表示")), &QAction::triggered, this,
            &MarqueeStatusWidget::progressRevealRequested);
    connect(menu->addAction(tr("LAN差分回収を開く")), &QAction::triggered, this,
            &MarqueeStatusWidget::openCollectionRequested);
    const auto addPlacement = [this](QMenu *sub, const QString &text, MarqueePlacement placement) {
        connect(sub->addAction(text), &QAction::triggered, this, [this, placement] { emit placementRequested(placement); });
    };
    QMenu *align = menu->addMenu(tr("位置合わせ"));
    addPlacement(align, tr("画面中央"), ScreenCenter);
    addPlacement(align, tr("上中央"), TopCenter);
    addPlacement(align, tr("下中央"), BottomCenter);
    addPlacement(align, tr("左中央"), LeftCenter);
    addPlacement(align, tr("右中央"), RightCenter);
    align->addSeparator();
    addPlacement(align, tr("左上"), TopLeft);
    addPlacement(align, tr("右上"), TopRight);
    addPlacement(align, tr("左下"), BottomLeft);
    addPlacement(align, tr("右下"), BottomRight);
    QMenu *tile = menu->addMenu(tr("並べる"));
    addPlacement(tile, tr("左半分"), LeftHalf);
    addPlacement(tile, tr("右半分"), RightHalf);
    addPlacement(tile, tr("上半分"), TopHalf);
    addPlacement(tile, tr("下半分"), BottomHalf);
    addPlacement(tile, tr("上1/3"), UpperThird);
    addPlacement(tile, tr("下1/3"), LowerThird);
    connect(menu->addAction(tr("位置とサイズを初期状態に戻す")), &QAction::triggered, this,
            &MarqueeStatusWidget::resetGeometryRequested);
    connect(menu->addAction(tr("掲示板を一時的に隠す")), &QAction::triggered, this,
            &MarqueeStatusWidget::dismissRequested);
    return menu;
}

void MarqueeStatusWidget::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu(this);
    PopupMenuRunner::execThenTrigger(menu, event->globalPos());
    menu->deleteLater();
}

void MarqueeStatusWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMetrics();
    rebuildPixmaps();
    syncTimer();
}

void MarqueeStatusWidget::hideEvent(QHideEvent *event)
{
    stopTimers();
    QWidget::hideEvent(event);
}
