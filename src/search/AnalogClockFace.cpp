#include "search/AnalogClockFace.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kClockFacePi = 3.14159265358979323846;
}

AnalogClockFace::AnalogClockFace(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(220, 220);
}

QSize AnalogClockFace::sizeHint() const
{
    return QSize(240, 240);
}

void AnalogClockFace::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    update();
}

void AnalogClockFace::setHour12(int hour)
{
    int h = ((hour % 12) + 12) % 12;
    m_hour = h == 0 ? 12 : h;
    update();
}

void AnalogClockFace::setMinute(int minute)
{
    m_minute = ((minute % 60) + 60) % 60;
    update();
}

void AnalogClockFace::updateFromPos(const QPoint &pos)
{
    const double cx = width() * 0.5;
    const double cy = height() * 0.5;
    double angle = std::atan2(pos.x() - cx, -(pos.y() - cy)) * 180.0 / kClockFacePi;
    if (angle < 0)
        angle += 360.0;
    if (m_mode == MinuteMode) {
        m_minute = int(std::lround(angle / 6.0)) % 60;
    } else {
        const int h = int(std::lround(angle / 30.0)) % 12;
        m_hour = h == 0 ? 12 : h;
    }
    update();
    emit valueChanged();
}

void AnalogClockFace::mousePressEvent(QMouseEvent *event)
{
    updateFromPos(event->position().toPoint());
    event->accept();
}

void AnalogClockFace::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        updateFromPos(event->position().toPoint());
    event->accept();
}

void AnalogClockFace::mouseReleaseEvent(QMouseEvent *event)
{
    updateFromPos(event->position().toPoint());
    event->accept();
    emit committed(int(m_mode));
}

void AnalogClockFace::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() * 0.5, height() * 0.5);
    const double radius = qMin(width(), height()) * 0.5 - 8;

    p.setPen(QPen(QColor(QStringLiteral("#b8c7d9")), 1.5));
    p.setBrush(QColor(QStringLiteral("#ffffff")));
    p.drawEllipse(centre, radius, radius);

    const double handAngle = (m_mode == MinuteMode ? m_minute * 6.0 : m_hour * 30.0) * kClockFacePi / 180.0;
    const double length = 0.8 * radius;
    const QPointF tip = centre + QPointF(std::sin(handAngle) * length, -std::cos(handAngle) * length);
    const QColor accent(QStringLiteral("#2f86d6"));
    p.setPen(QPen(accent, 2));
    p.drawLine(centre, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawEllipse(centre, 4, 4);
    p.drawEllipse(tip, 16, 16);

    QFont font = p.font();
    font.setPointSize(10);
    p.setFont(font);
    for (int i = 0; i < 12; ++i) {
        int value;
        double degrees;
        QString label;
        if (m_mode == MinuteMode) {
            value = i * 5;
            degrees = i * 30.0;
            label = QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
        } else {
            value = i + 1;
            degrees = value * 30.0;
            label = QString::number(value);
        }
        const double a = degrees * kClockFacePi / 180.0;
        const QPointF at = centre + QPointF(std::sin(a) * length, -std::cos(a) * length);
        const bool current = m_mode == MinuteMode ? m_minute == value : m_hour == value;
        p.setPen(QColor(current ? QStringLiteral("#ffffff") : QStringLiteral("#222222")));
        p.drawText(QRectF(at.x() - 14, at.y() - 14, 28, 28), Qt::AlignCenter, label);
    }
}
