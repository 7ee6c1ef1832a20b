#pragma once

#include <QDialog>
#include <QTime>

class AnalogClockWidget;
class QLabel;
class QPushButton;
class QRadioButton;

// A modal dialog for choosing a time of day on a large analog clock, with a
// 24-hour dial or a 12-hour dial with 午前/午後. Stands beside the clock
// time edit; nothing opens it yet.
class TimePickerPopup : public QDialog
{
    Q_OBJECT
public:
    explicit TimePickerPopup(QWidget *parent = nullptr);

    void setTime(const QTime &time);
    QTime selectedTime() const { return m_selected; }
    void setUse24Hour(bool use24);
    bool use24Hour() const { return m_use24; }

    AnalogClockWidget *clock() const { return m_clock; }
    QString selectionText() const;
    QString instructionText() const;

public slots:
    void onClockTimeChanged();
    void onAmClicked();
    void onPmClicked();
    void updateDisplay();

private:
    void setPickHourMode();
    void setPickMinuteMode();
    void setAfternoon(bool pm);
    QTime timeFromClock() const;

    QTime m_selected = QTime(0, 0);
    bool m_use24 = true;
    bool m_pm = false;
    QLabel *m_selection = nullptr;
    QLabel *m_instruction = nullptr;
    AnalogClockWidget *m_clock = nullptr;
    QRadioButton *m_radio24 = nullptr;
    QRadioButton *m_radio12 = nullptr;
    QPushButton *m_amButton = nullptr;
    QPushButton *m_pmButton = nullptr;
    QPushButton *m_hourButton = nullptr;
    QPushButton *m_minuteButton = nullptr;
};
