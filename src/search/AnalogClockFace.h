#pragma once

#include <QWidget>

// The dial inside the clock time edit's popup: the user picks an hour (1 to
// 12) and then a minute by pressing or dragging anywhere on the face; the
// angle from the centre decides the value.
class AnalogClockFace : public QWidget
{
    Q_OBJECT
public:
    enum Mode { HourMode = 0, MinuteMode = 1 };
    Q_ENUM(Mode)

    explicit AnalogClockFace(QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    int hour12() const { return m_hour; }
    int minute() const { return m_minute; }
    void setMode(Mode mode);
    void setHour12(int hour);
    void setMinute(int minute);
    void updateFromPos(const QPoint &pos);

    QSize sizeHint() const override;

signals:
    void valueChanged();
    void committed(int mode);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Mode m_mode = HourMode;
    int m_hour = 12;
    int m_minute = 0;
};
