#pragma once

#include <QTime>
#include <QWidget>

class AnalogClockFace;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// A compact time-of-day field ("午前 09:05", in English "09:05 AM"): a read-only display and a
// button that opens a popup clock on which the user picks the hour, then the
// minute, chooses 午前 or 午後 and confirms with OK. Closing the popup any
// other way keeps the committed time.
class ClockTimeEdit : public QWidget
{
    Q_OBJECT
public:
    explicit ClockTimeEdit(QWidget *parent = nullptr);

    void setTime(const QTime &time);
    QTime time() const { return m_time; }

    static QString formatTime(const QTime &time);

    // For tests and the owner: the display, the button and (once opened) the popup.
    QLineEdit *display() const { return m_display; }
    QToolButton *button() const { return m_button; }
    QFrame *popup() const { return m_popup; }
    AnalogClockFace *face() const { return m_face; }

public slots:
    void openPopup();

signals:
    void timeChanged(const QTime &time);

protected:
    void changeEvent(QEvent *event) override;

private:
    void buildPopup();
    void updatePopupHeader();
    void updateDisplay();
    void commitFromPopup();
    int editedHour24() const;
    void onFaceValueChanged();
    void onFaceCommitted(int mode);
    void onOk();

    QTime m_time = QTime(0, 0);
    int m_editHour = 12;
    int m_editMinute = 0;
    bool m_editPm = false;
    QLineEdit *m_display = nullptr;
    QToolButton *m_button = nullptr;
    QFrame *m_popup = nullptr;
    QLabel *m_header = nullptr;
    QPushButton *m_hourTab = nullptr;
    QPushButton *m_minuteTab = nullptr;
    QPushButton *m_amButton = nullptr;
    QPushButton *m_pmButton = nullptr;
    QPushButton *m_okButton = nullptr;
    AnalogClockFace *m_face = nullptr;
};
