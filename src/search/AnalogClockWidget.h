#pragma once

#include <QWidget>

// The larger dial of the stand-alone time picker: a 24-hour dial or a
// 12-hour dial with 午前/午後; the user picks the hour, then the minute, by
// pressing or dragging inside the dial.
class AnalogClockWidget : public QWidget
{
    Q_OBJECT
public:
    enum PickMode { PickHour = 0, PickMinute = 1 };
    Q_ENUM(PickMode)

    explicit AnalogClockWidget(QWidget *parent = nullptr);

    void setPickMode(PickMode mode);
    PickMode pickMode() const { return m_pickMode; }
    void setUse24Hour(bool use24);
    bool use24Hour() const { return m_use24; }
    void setIsPm(bool pm);
    bool isPm() const { return m_pm; }
    void setHour(int hour24, int hour12);
    void setMinute(int minute);
    int hour24() const { return m_hour24; }
    int hour12() const { return m_hour12; }
    int minute() const { return m_minute; }

    // Geometry, public for the tests.
    QPointF dialCentre() const;
    double dialRadius() const;
    double angleFromPoint(const QPointF &point) const;
    QPointF pointOnCircle(double angleDegrees, double distance) const;
    static double tickAngleForIndex(int index, int count);
    double handAngleDegrees() const;
    // Applies a position; false when it lies outside the ring that counts.
    bool applyPickAt(const QPointF &point);

signals:
    void timeChanged();
    void hourPicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PickMode m_pickMode = PickHour;
    bool m_use24 = true;
    bool m_pm = false;
    int m_hour24 = 0;
    int m_hour12 = 12;
    int m_minute = 0;
};
