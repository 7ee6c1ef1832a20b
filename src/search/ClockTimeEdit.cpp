#include "search/ClockTimeEdit.h"

#include "search/AnalogClockFace.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const char kClockTimeEditStyle[] =
    "QLineEdit#ClockTimeDisplay{background:#ffffff;color:#222222;border:1px solid #b8c7d9;border-right:none;"
    "border-top-left-radius:4px;border-bottom-left-radius:4px;padding:4px 8px;min-height:24px;}"
    "QLineEdit#ClockTimeDisplay:disabled{background:#ececec;color:#9a9a9a;}"
    "QToolButton#ClockTimeButton{background:#eef4fb;border:1px solid #b8c7d9;border-top-right-radius:4px;"
    "border-bottom-right-radius:4px;padding:2px 6px;min-height:26px;}"
    "QToolButton#ClockTimeButton:hover{background:#d6ecff;}";

const char kClockPopupStyle[] =
    "QFrame#ClockPopup{background:#f3f3f3;border:1px solid #b8c7d9;border-radius:8px;}"
    "QLabel#ClockHeader{color:#0f3f6e;font-size:16px;font-weight:700;}"
    "QFrame#ClockPopup QPushButton{background:#f0f0f0;color:#303030;border:1px solid #c8c8c8;border-radius:4px;"
    "padding:4px 10px;min-height:22px;}"
    "QFrame#ClockPopup QPushButton:hover{background:#e8f1ff;border:1px solid #9cc8ff;}"
    "QFrame#ClockPopup QPushButton:checked{background:#d6ecff;color:#0f3f6e;border:1px solid #62a8ff;"
    "font-weight:700;}"
    "QFrame#ClockPopup QPushButton#ClockOk{background:#d6ecff;color:#0f3f6e;border:1px solid #62a8ff;"
    "font-weight:700;}"
    "QFrame#ClockPopup QPushButton#ClockOk:hover{background:#c2e0ff;}";

// The icon theme's clock; without one a small clock face drawn here, so the
// button never depends on an emoji font.
QIcon clockTimeEditButtonIcon()
{
    QIcon themed = QIcon::fromTheme(QStringLiteral("preferences-system-time"));
    if (!themed.isNull())
        return themed;
    QIcon drawn;
    for (const int size : {16, 24, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal pen = size / 12.0;
        const QRectF face(pen, pen, size - 2 * pen, size - 2 * pen);
        painter.setPen(QPen(QColor(0x0f, 0x3f, 0x6e), pen));
        painter.setBrush(Qt::white);
        painter.drawEllipse(face);
        const QPointF centre = face.center();
        painter.setPen(QPen(QColor(0x0f, 0x3f, 0x6e), pen, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre, QPointF(centre.x(), face.top() + face.height() * 0.22));
        painter.drawLine(centre, QPointF(centre.x() + face.width() * 0.24, centre.y()));
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return drawn;
}
} // namespace

ClockTimeEdit::ClockTimeEdit(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_display = new QLineEdit(this);
    m_display->setObjectName(QStringLiteral("ClockTimeDisplay"));
    m_display->setReadOnly(true);
    m_display->setCursor(Qt::PointingHandCursor);
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("ClockTimeButton"));
    m_button->setIcon(clockTimeEditButtonIcon());
    m_button->setIconSize(QSize(16, 16));
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_button->setAccessibleName(tr("時計から時刻を選択"));
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setToolTip(tr("時計から時刻を選択"));
    layout->addWidget(m_display, 1);
    layout->addWidget(m_button, 0);
    connect(m_button, &QToolButton::clicked, this, &ClockTimeEdit::openPopup);
    setStyleSheet(QString::fromLatin1(kClockTimeEditStyle));
    updateDisplay();
}

QString ClockTimeEdit::formatTime(const QTime &time)
{
    const int hour = time.hour();
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    const QString clock =
        QStringLiteral("%1:%2").arg(h12, 2, 10, QLatin1Char('0')).arg(time.minute(), 2, 10, QLatin1Char('0'));
    // Where the marker stands is the language's: before the time in
    // Japanese ("午前 09:05"), after it in English ("09:05 AM").
    return hour < 12 ? tr("午前 %1").arg(clock) : tr("午後 %1").arg(clock);
}

void ClockTimeEdit::setTime(const QTime &time)
{
    if (!time.isValid())
        return;
    m_time = QTime(time.hour(), time.minute());
    updateDisplay();
}

void ClockTimeEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The shown time is built from words of the UI language (午前 / 午後):
    // it is written again in the new one. The popup's own buttons follow
    // the window's re-translation.
    if (event->type() == QEvent::LanguageChange) {
        updateDisplay();
        updatePopupHeader();
    }
}

void ClockTimeEdit::updateDisplay()
{
    m_display->setText(formatTime(m_time));
}

int ClockTimeEdit::editedHour24() const
{
    return (m_editHour % 12) + (m_editPm ? 12 : 0);
}

void ClockTimeEdit::commitFromPopup()
{
    m_time = QTime(editedHour24(), m_editMinute);
    updateDisplay();
    emit timeChanged(m_time);
}

void ClockTimeEdit::buildPopup()
{
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("ClockPopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setStyleSheet(QString::fromLatin1(kClockPopupStyle));
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto *headerRow = new QHBoxLayout;
    m_header = new QLabel(m_popup);
    m_header->setObjectName(QStringLiteral("ClockHeader"));
    m_hourTab = new QPushButton(tr("時"), m_popup);
    m_minuteTab = new QPushButton(tr("分"), m_popup);
    for (QPushButton *tab : {m_hourTab, m_minuteTab}) {
        tab->setObjectName(QStringLiteral("ClockTab"));
        tab->setCheckable(true);
        tab->setFixedWidth(40);
    }
    headerRow->addWidget(m_header, 1);
    headerRow->addWidget(m_hourTab);
    headerRow->addWidget(m_minuteTab);
    layout->addLayout(headerRow);

    auto *amPmRow = new QHBoxLayout;
    m_amButton = new QPushButton(tr("午前"), m_popup);
    m_pmButton = new QPushButton(tr("午後"), m_popup);
    for (QPushButton *button : {m_amButton, m_pmButton}) {
        button->setObjectName(QStringLiteral("ClockAmPm"));
        button->setCheckable(true);
        amPmRow->addWidget(button);
    }
    layout->addLayout(amPmRow);

    m_face = new AnalogClockFace(m_popup);
    layout->addWidget(m_face, 1);
    m_okButton = new QPushButton(tr("OK"), m_popup);
    m_okButton->setObjectName(QStringLiteral("ClockOk"));
    layout->addWidget(m_okButton);

    connect(m_face, &AnalogClockFace::valueChanged, this, &ClockTimeEdit::onFaceValueChanged);
    connect(m_face, &AnalogClockFace::committed, this, &ClockTimeEdit::onFaceCommitted);
    connect(m_hourTab, &QPushButton::clicked, this, [this] {
        m_face->setMode(AnalogClockFace::HourMode);
        m_face->setHour12(m_editHour);
        updatePopupHeader();
    });
    connect(m_minuteTab, &QPushButton::clicked, this, [this] {
        m_face->setMode(AnalogClockFace::MinuteMode);
        m_face->setMinute(m_editMinute);
        updatePopupHeader();
    });
    connect(m_amButton, &QPushButton::clicked, this, [this] {
        m_editPm = false;
        updatePopupHeader();
    });
    connect(m_pmButton, &QPushButton::clicked, this, [this] {
        m_editPm = true;
        updatePopupHeader();
    });
    connect(m_okButton, &QPushButton::clicked, this, &ClockTimeEdit::onOk);
}

void ClockTimeEdit::openPopup()
{
    if (!m_popup)
        buildPopup();
    m_editPm = m_time.hour() > 11;
    m_editHour = m_time.hour() % 12 == 0 ? 12 : m_time.hour() % 12;
    m_editMinute = m_time.minute();
    m_face->setMode(AnalogClockFace::HourMode);
    m_face->setHour12(m_editHour);
    m_face->setMinute(m_editMinute);
    updatePopupHeader();
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->adjustSize();
    m_popup->show();
}

void ClockTimeEdit::updatePopupHeader()
{
    if (!m_popup)
        return;
    m_header->setText(formatTime(QTime(editedHour24(), m_editMinute)));
    m_amButton->setChecked(!m_editPm);
    m_pmButton->setChecked(m_editPm);
    m_hourTab->setChecked(m_face->mode() == AnalogClockFace::HourMode);
    m_minuteTab->setChecked(m_face->mode() == AnalogClockFace::MinuteMode);
}

void ClockTimeEdit::onFaceValueChanged()
{
    if (m_face->mode() == AnalogClockFace::MinuteMode)
        m_editMinute = m_face->minute();
    else
        m_editHour = m_face->hour12();
    updatePopupHeader();
}

void ClockTimeEdit::onFaceCommitted(int mode)
{
    if (mode != AnalogClockFace::HourMode)
        return;
    m_face->setMode(AnalogClockFace::MinuteMode);
    updatePopupHeader();
}

void ClockTimeEdit::onOk()
{
    commitFromPopup();
    m_popup->hide();
}
