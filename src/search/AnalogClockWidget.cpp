#include "search/AnalogClockWidget.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kClockWidgetPi = 3.14159265358979323846;
}

AnalogClockWidget::AnalogClockWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(240, 240);
    setMouseTracking(true);
}

void AnalogClockWidget::setPickMode(PickMode mode)
{
    m_pickMode = mode;
    update();
}

void AnalogClockWidget::setUse24Hour(bool use24)
{
    m_use24 = use24;
    update();
}

void AnalogClockWidget::setIsPm(bool pm)
{
    m_pm = pm;
    update();
}

void AnalogClockWidget::setHour(int hour24, int hour12)
{
    m_hour24 = hour24;
    m_hour12 = hour12;
    update();
}

void AnalogClockWidget::setMinute(int minute)
{
    m_minute = minute;
    update();
}

QPointF AnalogClockWidget::dialCentre() const
{
    return QRectF(rect().adjusted(8, 8, -8, -8)).center();
}

double AnalogClockWidget::dialRadius() const
{
    const QRectF area = QRectF(rect().adjusted(8, 8, -8, -8));
    return qMin(area.width(), area.height()) / 2.0;
}

double AnalogClockWidget::angleFromPoint(const QPointF &point) const
{
    const QPointF d = point - dialCentre();
    double angle = std::atan2(d.x(), -d.y()) * 180.0 / kClockWidgetPi;
    if (angle < 0)
        angle += 360.0;
    return angle;
}

QPointF AnalogClockWidget::pointOnCircle(double angleDegrees, double distance) const
{
    const double screen = (angleDegrees - 90.0) * kClockWidgetPi / 180.0;
    return dialCentre() + QPointF(distance * std::cos(screen), distance * std::sin(screen));
}

double AnalogClockWidget::tickAngleForIndex(int index, int count)
{
    if (count <= 0)
        return -90.0;
    return 360.0 / count * index - 90.0;
}

double AnalogClockWidget::handAngleDegrees() const
{
    if (m_pickMode == PickMinute)
        return m_minute * 6.0 - 90.0;
    return (m_use24 ? m_hour24 * 15.0 : m_hour12 * 30.0) - 90.0;
}

bool AnalogClockWidget::applyPickAt(const QPointF &point)
{
    const double r = dialRadius();
    const QPointF d = point - dialCentre();
    const double distance = std::hypot(d.x(), d.y());
    if (distance > r || distance < 0.12 * r)
        return false;
    const double angle = angleFromPoint(point);
    if (m_pickMode == PickMinute) {
        m_minute = int(angle / 6.0 + 0.5) % 60;
        emit timeChanged();
    } else {
        if (m_use24) {
            const int h = int(angle / 15.0 + 0.5) % 24;
            m_hour24 = h;
            m_pm = h > 11;
            m_hour12 = h % 12 == 0 ? 12 : h % 12;
        } else {
            const int h = int(angle / 30.0 + 0.5) % 12;
            m_hour12 = h == 0 ? 12 : h;
            m_hour24 = h + (m_pm ? 12 : 0);
        }
        emit timeChanged();
        emit hourPicked();
    }
    update();
    return true;
}

void AnalogClockWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    applyPickAt(event->position());
    event->accept();
}

void AnalogClockWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    applyPickAt(event->position());
    event->accept();
}

void AnalogClockWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = dialCentre();
    const double r = dialRadius();

    p.setPen(QPen(QColor(QStringLiteral("#d0d7e2")), 2));
    p.setBrush(QColor(QStringLiteral("#f8f9fb")));
    p.drawEllipse(c, r, r);

    const double clockwise = handAngleDegrees() + 90.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#bfdbfe")));
    p.drawEllipse(pointOnCircle(clockwise, (m_pickMode == PickMinute ? 0.86 : 0.72) * r), 14, 14);

    p.setPen(QPen(QColor(QStringLiteral("#6b7280")), 1));
    const int ticks = (m_pickMode == PickHour && m_use24) ? 24 : 12;
    for (int i = 0; i < ticks; ++i) {
        const double a = 360.0 / ticks * i;
        p.drawLine(pointOnCircle(a, 0.82 * r), pointOnCircle(a, 0.94 * r));
    }
    if (m_pickMode == PickMinute) {
        for (int m = 0; m < 60; ++m) {
            if (m % 5 != 0)
                p.drawLine(pointOnCircle(m * 6.0, 0.88 * r), pointOnCircle(m * 6.0, 0.94 * r));
        }
    }

    p.setPen(QColor(QStringLiteral("#1f2937")));
    QFont font = p.font();
    font.setBold(true);
    auto label = [&](double angle, double distance, const QSizeF &box, const QString &text) {
        const QPointF at = pointOnCircle(angle, distance);
        p.drawText(QRectF(at.x() - box.width() / 2, at.y() - box.height() / 2, box.width(), box.height()),
                   Qt::AlignCenter, text);
    };
    if (m_pickMode == PickMinute) {
        font.setPointSize(8);
        p.setFont(font);
        for (int i = 0; i < 12; ++i)
            label(i * 30.0, 0.66 * r, QSizeF(24, 16), QString::number(i * 5));
    } else if (m_use24) {
        font.setPointSize(7);
        p.setFont(font);
        for (int h = 0; h < 24; ++h)
            label(h * 15.0, 0.62 * r, QSizeF(20, 14), QString::number(h));
    } else {
        font.setPointSize(9);
        p.setFont(font);
        for (int h = 1; h <= 12; ++h)
            label(h * 30.0, 0.66 * r, QSizeF(24, 16), QString::number(h));
    }

    QPen hourPen(QColor(QStringLiteral("#2563eb")), 4);
    hourPen.setCapStyle(Qt::RoundCap);
    p.setPen(hourPen);
    p.drawLine(c, pointOnCircle((m_hour24 % 12) * 30.0 + 0.5 * m_minute, 0.46 * r));
    QPen minutePen(QColor(QStringLiteral("#3b82f6")), 3);
    minutePen.setCapStyle(Qt::RoundCap);
    p.setPen(minutePen);
    p.drawLine(c, pointOnCircle(m_minute * 6.0, 0.72 * r));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QStringLiteral("#1d4ed8")));
    p.drawEllipse(c, 5, 5);

    p.setPen(QColor(QStringLiteral("#6b7280")));
    font.setPointSize(8);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRectF(c.x() - 16, c.y() - 8, 32, 16), Qt::AlignCenter,
               m_pickMode == PickHour ? tr("時") : tr("分"));
}
