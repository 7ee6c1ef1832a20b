#include "search/TimePickerPopup.h"

#include "search/AnalogClockWidget.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TimePickerPopup::TimePickerPopup(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("時刻を選択"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    m_selection = new QLabel(this);
    m_selection->setAlignment(Qt::AlignCenter);
    QFont font = m_selection->font();
    font.setPointSize(14);
    font.setBold(true);
    m_selection->setFont(font);
    layout->addWidget(m_selection);

    m_instruction = new QLabel(tr("文字盤をクリックして「時」を選び、続けて「分」を選びます"), this);
    m_instruction->setAlignment(Qt::AlignCenter);
    m_instruction->setWordWrap(true);
    layout->addWidget(m_instruction);

    m_clock = new AnalogClockWidget(this);
    layout->addWidget(m_clock, 0, Qt::AlignHCenter);

    auto *formatRow = new QHBoxLayout;
    m_radio24 = new QRadioButton(tr("24時間表記"), this);
    m_radio12 = new QRadioButton(tr("午前 / 午後"), this);
    m_radio24->setChecked(true);
    formatRow->addWidget(m_radio24);
    formatRow->addWidget(m_radio12);
    formatRow->addStretch();
    layout->addLayout(formatRow);

    auto *amPmRow = new QHBoxLayout;
    m_amButton = new QPushButton(tr("午前"), this);
    m_pmButton = new QPushButton(tr("午後"), this);
    m_amButton->setCheckable(true);
    m_pmButton->setCheckable(true);
    amPmRow->addStretch();
    amPmRow->addWidget(m_amButton);
    amPmRow->addWidget(m_pmButton);
    amPmRow->addStretch();
    layout->addLayout(amPmRow);
    m_amButton->hide();
    m_pmButton->hide();

    auto *pickRow = new QHBoxLayout;
    m_hourButton = new QPushButton(tr("時を選ぶ"), this);
    m_minuteButton = new QPushButton(tr("分を選ぶ"), this);
    m_hourButton->setCheckable(true);
    m_minuteButton->setCheckable(true);
    m_hourButton->setChecked(true);
    pickRow->addWidget(m_hourButton);
    pickRow->addWidget(m_minuteButton);
    layout->addLayout(pickRow);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_radio24, &QRadioButton::toggled, this, [this](bool on) {
        m_use24 = on;
        m_amButton->setVisible(!on);
        m_pmButton->setVisible(!on);
        m_clock->setUse24Hour(on);
        updateDisplay();
    });
    connect(m_radio12, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setUse24Hour(false);
    });
    connect(m_hourButton, &QPushButton::clicked, this, &TimePickerPopup::setPickHourMode);
    connect(m_minuteButton, &QPushButton::clicked, this, &TimePickerPopup::setPickMinuteMode);
    connect(m_amButton, &QPushButton::clicked, this, &TimePickerPopup::onAmClicked);
    connect(m_pmButton, &QPushButton::clicked, this, &TimePickerPopup::onPmClicked);
    connect(m_clock, &AnalogClockWidget::timeChanged, this, &TimePickerPopup::onClockTimeChanged);
    connect(m_clock, &AnalogClockWidget::hourPicked, this, &TimePickerPopup::setPickMinuteMode);

    setTime(QTime(0, 0));
}

void TimePickerPopup::setTime(const QTime &time)
{
    const QTime t = time.isValid() ? time : QTime(0, 0);
    m_pm = t.hour() > 11;
    m_clock->setHour(t.hour(), t.hour() % 12 == 0 ? 12 : t.hour() % 12);
    m_clock->setMinute(t.minute());
    m_clock->setIsPm(m_pm);
    m_clock->setPickMode(AnalogClockWidget::PickHour);
    m_amButton->setChecked(!m_pm);
    m_pmButton->setChecked(m_pm);
    m_selected = QTime(t.hour(), t.minute());
    setPickHourMode();
    updateDisplay();
}

void TimePickerPopup::setUse24Hour(bool use24)
{
    m_use24 = use24;
    (use24 ? m_radio24 : m_radio12)->setChecked(true);
    m_amButton->setVisible(!use24);
    m_pmButton->setVisible(!use24);
    m_clock->setUse24Hour(use24);
    updateDisplay();
}

QTime TimePickerPopup::timeFromClock() const
{
    return QTime(m_clock->hour24(), m_clock->minute());
}

void TimePickerPopup::onClockTimeChanged()
{
    m_pm = m_clock->isPm();
    m_selected = timeFromClock();
    updateDisplay();
}

void TimePickerPopup::setAfternoon(bool pm)
{
    m_pm = pm;
    m_clock->setIsPm(pm);
    m_clock->setHour(m_clock->hour12() % 12 + (pm ? 12 : 0), m_clock->hour12());
    m_amButton->setChecked(!pm);
    m_pmButton->setChecked(pm);
    m_selected = timeFromClock();
    updateDisplay();
}

void TimePickerPopup::onAmClicked()
{
    setAfternoon(false);
}

void TimePickerPopup::onPmClicked()
{
    setAfternoon(true);
}

void TimePickerPopup::setPickHourMode()
{
    m_clock->setPickMode(AnalogClockWidget::PickHour);
    m_hourButton->setChecked(true);
    m_minuteButton->setChecked(false);
    m_instruction->setText(tr("文字盤をクリックして「時」を選んでください"));
}

void TimePickerPopup::setPickMinuteMode()
{
    m_clock->setPickMode(AnalogClockWidget::PickMinute);
    m_hourButton->setChecked(false);
    m_minuteButton->setChecked(true);
    m_instruction->setText(tr("文字盤をクリックして「分」を選んでください"));
}

void TimePickerPopup::updateDisplay()
{
    QTime t = timeFromClock();
    if (!t.isValid())
        t = QTime(0, 0);
    if (m_use24) {
        m_selection->setText(tr("選択: %1").arg(t.toString(QStringLiteral("HH:mm"))));
    } else {
        m_selection->setText(tr("選択: %1 %2:%3")
                                 .arg(m_pm ? tr("午後") : tr("午前"))
                                 .arg(m_clock->hour12(), 2, 10, QLatin1Char('0'))
                                 .arg(t.minute(), 2, 10, QLatin1Char('0')));
    }
    m_clock->update();
}

QString TimePickerPopup::selectionText() const
{
    return m_selection->text();
}

QString TimePickerPopup::instructionText() const
{
    return m_instruction->text();
}
