#include "marquee/MarqueeStatusWindow.h"

#include "marquee/MarqueeBoardGeometry.h"
#include "marquee/MarqueeStatusWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

namespace MBG = MarqueeBoardGeometry;

MarqueeStatusWindow::MarqueeStatusWindow(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("MarqueeStatusWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_MouseTracking, true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_board = new MarqueeStatusWidget(this);
    m_board->setAttribute(Qt::WA_MouseTracking, true);
    m_board->installEventFilter(this);
    layout->addWidget(m_board);
    connect(m_board, &MarqueeStatusWidget::restoreRequested, this, &MarqueeStatusWindow::restoreRequested);
    connect(m_board, &MarqueeStatusWidget::dismissRequested, this, &MarqueeStatusWindow::dismissRequested);
    connect(m_board, &MarqueeStatusWidget::resetGeometryRequested, this,
            &MarqueeStatusWindow::resetGeometryRequested);
    connect(m_board, &MarqueeStatusWidget::openCollectionRequested, this,
            &MarqueeStatusWindow::openCollectionRequested);
    connect(m_board, &MarqueeStatusWidget::progressRevealRequested, this,
            &MarqueeStatusWindow::progressRevealRequested);
    connect(m_board, &MarqueeStatusWidget::placementRequested, this,
            [this](MarqueePlacement placement) { applyPlacement(placement, nullptr); });
    m_board->setConfig(m_config);
    applyChrome();
    applyWindowFlags();
    setMinimumSize(minimumBoardSize());
    hide();
}

double MarqueeStatusWindow::layoutRatio() const
{
    return m_board ? m_board->layoutDevicePixelRatio() : devicePixelRatioF();
}

void MarqueeStatusWindow::applyWindowFlags()
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    if (m_config.alwaysOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    if (wasVisible)
        show();
}

void MarqueeStatusWindow::setConfig(const MarqueeConfig &config)
{
    const bool oldOnTop = m_config.alwaysOnTop;
    m_config = config;
    setMinimumSize(minimumBoardSize());
    m_board->setConfig(config);
    applyChrome();
    if (oldOnTop != m_config.alwaysOnTop) {
        applyWindowFlags();
        applyChrome();
    }
}

void MarqueeStatusWindow::setMessage(const MarqueeMessage &message)
{
    m_board->setMessage(message);
}

void MarqueeStatusWindow::hideBoard()
{
    hide();
    m_board->stopTimers();
}

void MarqueeStatusWindow::applyChrome()
{
    const bool opaque = m_config.backgroundMode == 0 && m_config.backgroundOpacityPercent >= 100
        && (!m_config.roundedCorners || m_config.cornerRadius < 1);
    if (opaque) {
        setAttribute(Qt::WA_TranslucentBackground, false);
        setAutoFillBackground(true);
        clearMask();
        m_board->setAttribute(Qt::WA_OpaquePaintEvent, true);
        m_board->setAttribute(Qt::WA_TranslucentBackground, false);
        return;
    }
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    const int m = std::min(width(), height());
    const int r = std::min(m / 2, std::clamp(m_config.cornerRadius, 0, 40));
    if (m_config.roundedCorners && m > 1 && r > 0) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, width(), height()), r, r);
        setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::OddEvenFill));
    } else {
        setMask(QRegion(rect()));
    }
    m_board->setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_board->setAttribute(Qt::WA_TranslucentBackground, true);
}

int MarqueeStatusWindow::effectiveHeight() const
{
    return MBG::effectiveHeight(m_config, layoutRatio());
}

QSize MarqueeStatusWindow::minimumBoardSize() const
{
    return {MBG::kMinimumWidth, autoHeightLocked() ? effectiveHeight() : MBG::lineMinimumHeight(m_config)};
}

bool MarqueeStatusWindow::autoHeightLocked() const
{
    return MBG::automaticHeight(m_config);
}

QScreen *MarqueeStatusWindow::resolveScreen(QWidget *hint) const
{
    if (!m_config.screenName.isEmpty()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (QScreen *screen : screens) {
            if (screen->name() == m_config.screenName)
                return screen;
        }
    }
    if (hint) {
        if (QScreen *screen = QGuiApplication::screenAt(hint->frameGeometry().center()))
            return screen;
        if (QScreen *screen = hint->screen())
            return screen;
    }
    if (QScreen *own = screen())
        return own;
    return QGuiApplication::primaryScreen();
}

QRect MarqueeStatusWindow::availableRect(QWidget *hint) const
{
    if (QScreen *screen = resolveScreen(hint))
        return screen->availableGeometry();
    return QRect(0, 0, 1280, 720);
}

QRect MarqueeStatusWindow::defaultGeometry(const QRect &area) const
{
    return MBG::defaultRect(m_config, area, layoutRatio());
}

QRect MarqueeStatusWindow::restoreGeometryRect(const QRect &area) const
{
    return MBG::savedRect(m_config, area, layoutRatio());
}

void MarqueeStatusWindow::applyRect(const QRect &rect, const QRect &area)
{
    setGeometry(MBG::applyFit(rect, area, m_config, layoutRatio()));
}

void MarqueeStatusWindow::presentOnScreen(QWidget *hint, bool forceDefault)
{
    const QRect area = availableRect(hint);
    if (isVisible() && !forceDefault) {
        applyRect(geometry(), area);
        return;
    }
    if (!forceDefault && m_config.saveGeometry && m_config.hasSavedGeometry)
        applyRect(restoreGeometryRect(area), area);
    else
        applyRect(defaultGeometry(area), area);
    show();
}

void MarqueeStatusWindow::relayoutFromSettings(QWidget *hint)
{
    const QRect area = availableRect(hint);
    QRect rect = geometry();
    if (rect.isEmpty())
        rect = (m_config.saveGeometry && m_config.hasSavedGeometry) ? restoreGeometryRect(area) : defaultGeometry(area);
    if (m_config.widthPreset != 3) {
        const int w = std::min(std::min(std::max(area.width(), MBG::kMinimumWidth), MBG::kMaximumPresetWidth),
                               MBG::presetWidth(m_config));
        rect.setWidth(w);
    }
    const int h = autoHeightLocked() ? effectiveHeight() : std::max(rect.height(), MBG::lineMinimumHeight(m_config));
    rect.setHeight(h);
    applyRect(rect, area);
}

void MarqueeStatusWindow::resetToDefaultGeometry(QWidget *hint)
{
    m_config.hasSavedGeometry = false;
    m_config.widthPreset = 1;
    m_config.customWidth = 800;
    m_config.screenName.clear();
    const QRect area = availableRect(hint);
    applyRect(defaultGeometry(area), area);
    show();
    commitGeometry();
}

void MarqueeStatusWindow::applyPlacement(MarqueePlacement placement, QWidget *hint)
{
    const QRect area = availableRect(hint);
    const QRect rect = MBG::placementRect(m_config, int(placement), geometry().size(), area, layoutRatio());
    setGeometry(rect);
    if (int(placement) >= LeftHalf && int(placement) <= LowerThird) {
        m_config.widthPreset = 3;
        m_config.customWidth = width();
    }
    commitGeometry();
}

void MarqueeStatusWindow::commitGeometry()
{
    m_config.hasSavedGeometry = true;
    m_config.posX = geometry().x();
    m_config.posY = geometry().y();
    m_config.width = geometry().width();
    m_config.height = geometry().height();
    if (QScreen *own = screen())
        m_config.screenName = own->name();
    emit geometryCommitted(m_config);
}

DragZone MarqueeStatusWindow::hitTest(const QPoint &p) const
{
    const bool left = p.x() <= 6;
    const bool top = p.y() <= 6;
    const bool right = p.x() >= width() - 6;
    const bool bottom = p.y() >= height() - 6;
    if (autoHeightLocked()) {
        if (left)
            return DragZone::Left;
        if (right)
            return DragZone::Right;
        return DragZone::Move;
    }
    if (left && top)
        return DragZone::TopLeft;
    if (right && top)
        return DragZone::TopRight;
    if (left && bottom)
        return DragZone::BottomLeft;
    if (right && bottom)
        return DragZone::BottomRight;
    if (left)
        return DragZone::Left;
    if (right)
        return DragZone::Right;
    if (top)
        return DragZone::Top;
    if (bottom)
        return DragZone::Bottom;
    return DragZone::Move;
}

void MarqueeStatusWindow::updateCursorForPos(const QPoint &localPos)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    switch (hitTest(localPos)) {
    case DragZone::TopLeft:
    case DragZone::BottomRight:
        shape = Qt::SizeFDiagCursor;
        break;
    case DragZone::TopRight:
    case DragZone::BottomLeft:
        shape = Qt::SizeBDiagCursor;
        break;
    case DragZone::Left:
    case DragZone::Right:
        shape = Qt::SizeHorCursor;
        break;
    case DragZone::Top:
    case DragZone::Bottom:
        shape = Qt::SizeVerCursor;
        break;
    case DragZone::Move:
        break;
    }
    setCursor(shape);
    m_board->setCursor(shape);
}

bool MarqueeStatusWindow::handleMousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint local = mapFromGlobal(event->globalPosition().toPoint());
    m_dragZone = hitTest(local);
    m_pressed = true;
    m_moved = false;
    m_pressGlobalPos = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
    m_board->pauseScroll();
    grabMouse();
    event->accept();
    return true;
}

bool MarqueeStatusWindow::handleMouseMove(QMouseEvent *event)
{
    if (!m_pressed) {
        updateCursorForPos(mapFromGlobal(event->globalPosition().toPoint()));
        return false;
    }
    const QPoint d = event->globalPosition().toPoint() - m_pressGlobalPos;
    if (!m_moved) {
        if (std::abs(d.x()) + std::abs(d.y()) <= 5)
            return true;
        m_moved = true;
    }
    qint64 l = m_pressGeometry.left();
    qint64 t = m_pressGeometry.top();
    qint64 r = m_pressGeometry.right();
    qint64 b = m_pressGeometry.bottom();
    const int floor = MBG::heightFloor(m_config, layoutRatio());
    const DragZone z = m_dragZone;
    if (z == DragZone::Move) {
        l += d.x();
        r += d.x();
        t += d.y();
        b += d.y();
    }
    if (z == DragZone::Left || z == DragZone::TopLeft || z == DragZone::BottomLeft)
        l = std::min<qint64>(l + d.x(), r - (MBG::kMinimumWidth - 1));
    if (z == DragZone::Right || z == DragZone::TopRight || z == DragZone::BottomRight)
        r = std::max<qint64>(r + d.x(), l + (MBG::kMinimumWidth - 1));
    if (z == DragZone::Top || z == DragZone::TopLeft || z == DragZone::TopRight)
        t = std::min<qint64>(t + d.y(), b - floor + 1);
    if (z == DragZone::Bottom || z == DragZone::BottomLeft || z == DragZone::BottomRight)
        b = std::max<qint64>(b + d.y(), t + floor - 1);
    const QPoint centre(int((l + r) / 2), int((t + b) / 2));
    QRect area;
    if (QScreen *under = QGuiApplication::screenAt(centre))
        area = under->availableGeometry();
    else
        area = availableRect(nullptr);
    applyRect(MBG::fitIntoArea(l, t, r - l + 1, b - t + 1, QRect(), 1), area);
    event->accept();
    return true;
}

bool MarqueeStatusWindow::handleMouseRelease(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return false;
    releaseMouse();
    m_pressed = false;
    m_board->resumeScroll();
    if (m_moved) {
        if (m_dragZone != DragZone::Move) {
            m_config.widthPreset = 3;
            m_config.customWidth = width();
        }
        commitGeometry();
    } else if (m_dragZone == DragZone::Move) {
        emit restoreRequested();
    }
    event->accept();
    return true;
}

bool MarqueeStatusWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_board) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                return handleMousePress(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_pressed)
                return handleMouseRelease(static_cast<QMouseEvent *>(event));
            break;
        case QEvent::MouseMove: {
            const bool wasPressed = m_pressed;
            handleMouseMove(static_cast<QMouseEvent *>(event));
            return wasPressed;
        }
        case QEvent::Leave:
            if (!m_pressed) {
                unsetCursor();
                m_board->unsetCursor();
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MarqueeStatusWindow::mousePressEvent(QMouseEvent *event)
{
    if (!handleMousePress(event))
        QWidget::mousePressEvent(event);
}

void MarqueeStatusWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (!handleMouseRelease(event))
        QWidget::mouseReleaseEvent(event);
}

void MarqueeStatusWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!handleMouseMove(event))
        QWidget::mouseMoveEvent(event);
}

void MarqueeStatusWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyChrome();
}

void MarqueeStatusWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyChrome();
}

void MarqueeStatusWindow::hideEvent(QHideEvent *event)
{
    m_board->stopTimers();
    QWidget::hideEvent(event);
}
