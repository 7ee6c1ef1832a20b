#include "TestSupport.h"

#include "LayoutAudit.h"
#include "search/AnalogClockFace.h"
#include "search/AnalogClockWidget.h"
#include "search/ClockTimeEdit.h"
#include "search/SearchAnimationWidget.h"
#include "search/TimePickerPopup.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>

namespace {
// The point at `degrees` clockwise from twelve o'clock, `distance` from the centre.
QPoint clockPointAt(const QWidget *face, double degrees, double distance)
{
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return QPoint(int(std::lround(face->width() * 0.5 + std::sin(a) * distance)),
                  int(std::lround(face->height() * 0.5 - std::cos(a) * distance)));
}

QPushButton *clockPopupButton(QFrame *popup, const QString &text)
{
    for (QPushButton *button : popup->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

class TestClockTimeEdit : public QObject
{
    Q_OBJECT
private slots:
    // The marker stands where the language puts it: before the time in
    // Japanese, after it in English.
    void timeText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight, ja") << "ja" << QTime(0, 0) << QStringLiteral("午前 12:00");
        QTest::newRow("morning, ja") << "ja" << QTime(9, 5) << QStringLiteral("午前 09:05");
        QTest::newRow("noon, ja") << "ja" << QTime(12, 30) << QStringLiteral("午後 12:30");
        QTest::newRow("evening, ja") << "ja" << QTime(23, 59) << QStringLiteral("午後 11:59");
        QTest::newRow("seconds dropped, ja") << "ja" << QTime(13, 4, 59) << QStringLiteral("午後 01:04");
        QTest::newRow("midnight, en") << "en" << QTime(0, 0) << QStringLiteral("12:00 AM");
        QTest::newRow("morning, en") << "en" << QTime(9, 5) << QStringLiteral("09:05 AM");
        QTest::newRow("noon, en") << "en" << QTime(12, 30) << QStringLiteral("12:30 PM");
        QTest::newRow("evening, en") << "en" << QTime(23, 59) << QStringLiteral("11:59 PM");
    }
    void timeText()
    {
        QFETCH(QString, language);
        QFETCH(QTime, time);
        QFETCH(QString, text);
        auto restore = qScopeGuard([] { PelmoraTest::switchLanguage(QStringLiteral("ja")); });
        QVERIFY(PelmoraTest::switchLanguage(language));
        QCOMPARE(ClockTimeEdit::formatTime(time), text);
        ClockTimeEdit edit;
        QCOMPARE(edit.display()->text(), ClockTimeEdit::formatTime(QTime(0, 0)));
        edit.setTime(time);
        QCOMPARE(edit.display()->text(), text);
        QCOMPARE(edit.time(), QTime(time.hour(), time.minute()));
        edit.setTime(QTime());
        QCOMPARE(edit.time(), QTime(time.hour(), time.minute()));
    }

    void hitTest_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<int>("value");
        QTest::newRow("hour at twelve") << 0 << 0.0 << 12;
        QTest::newRow("hour at three") << 0 << 90.0 << 3;
        QTest::newRow("hour past 345 rounds up to twelve") << 0 << 346.0 << 12;
        QTest::newRow("hour before 345 stays eleven") << 0 << 344.0 << 11;
        QTest::newRow("hour just before one") << 0 << 20.0 << 1;
        QTest::newRow("minute at six") << 1 << 180.0 << 30;
        QTest::newRow("minute 357 gives zero") << 1 << 357.0 << 0;
        QTest::newRow("minute 94 degrees") << 1 << 94.0 << 16;
    }
    void hitTest()
    {
        QFETCH(int, mode);
        QFETCH(double, degrees);
        QFETCH(int, value);
        AnalogClockFace face;
        face.resize(240, 240);
        face.setMode(AnalogClockFace::Mode(mode));
        QSignalSpy changed(&face, &AnalogClockFace::valueChanged);
        // Far from the centre so the pixel rounding cannot move the angle.
        face.updateFromPos(clockPointAt(&face, degrees, 100));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(mode == 0 ? face.hour12() : face.minute(), value);
    }

    void okCommitsTheDialedTime()
    {
        ClockTimeEdit edit;
        edit.resize(200, 30);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy committed(&edit, &ClockTimeEdit::timeChanged);
        edit.button()->click();
        QFrame *popup = edit.popup();
        QVERIFY(popup && popup->isVisible());
        AnalogClockFace *face = edit.face();
        QCOMPARE(face->mode(), AnalogClockFace::HourMode);
        QCOMPARE(face->hour12(), 12);
        QVERIFY(clockPopupButton(popup, QStringLiteral("午前"))->isChecked());
        // Press and release at three o'clock: the hour is taken and the face turns to minutes.
        QTest::mousePress(face, Qt::LeftButton, {}, clockPointAt(face, 90, 80));
        QTest::mouseRelease(face, Qt::LeftButton, {}, clockPointAt(face, 90, 80));
        QCOMPARE(face->mode(), AnalogClockFace::MinuteMode);
        QTest::mouseClick(face, Qt::LeftButton, {}, clockPointAt(face, 270, 80));
        clockPopupButton(popup, QStringLiteral("午後"))->click();
        QCOMPARE(popup->findChild<QLabel *>(QStringLiteral("ClockHeader"))->text(), QStringLiteral("午後 03:45"));
        QCOMPARE(edit.time(), QTime(0, 0));
        clockPopupButton(popup, QStringLiteral("OK"))->click();
        QVERIFY(!popup->isVisible());
        QCOMPARE(edit.time(), QTime(15, 45));
        QCOMPARE(edit.display()->text(), QStringLiteral("午後 03:45"));
        QCOMPARE(committed.count(), 1);
    }

    void twelveDependsOnMorningOrAfternoon()
    {
        ClockTimeEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.openPopup();
        clockPopupButton(edit.popup(), QStringLiteral("午後"))->click();
        clockPopupButton(edit.popup(), QStringLiteral("OK"))->click();
        QCOMPARE(edit.time(), QTime(12, 0));
        edit.openPopup();
        QVERIFY(clockPopupButton(edit.popup(), QStringLiteral("午後"))->isChecked());
        clockPopupButton(edit.popup(), QStringLiteral("午前"))->click();
        clockPopupButton(edit.popup(), QStringLiteral("OK"))->click();
        QCOMPARE(edit.time(), QTime(0, 0));
    }

    void closingWithoutOkKeepsTheTime()
    {
        QWidget host;
        host.resize(400, 400);
        auto *edit = new ClockTimeEdit(&host);
        edit->setGeometry(10, 10, 200, 30);
        edit->setTime(QTime(8, 15));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QSignalSpy committed(edit, &ClockTimeEdit::timeChanged);
        edit->openPopup();
        QTest::mouseClick(edit->face(), Qt::LeftButton, {}, clockPointAt(edit->face(), 180, 80));
        QCOMPARE(edit->face()->mode(), AnalogClockFace::MinuteMode);
        // A click outside the popup closes it without committing.
        QTest::mouseClick(edit->popup(), Qt::LeftButton, {}, QPoint(-50, -50));
        QTRY_VERIFY(!edit->popup()->isVisible());
        QCOMPARE(edit->time(), QTime(8, 15));
        QCOMPARE(committed.count(), 0);
        // The next opening starts again from the committed time.
        edit->openPopup();
        QCOMPARE(edit->face()->mode(), AnalogClockFace::HourMode);
        QCOMPARE(edit->face()->hour12(), 8);
        QCOMPARE(edit->popup()->findChild<QLabel *>(QStringLiteral("ClockHeader"))->text(), QStringLiteral("午前 08:15"));
        edit->popup()->hide();
    }

    void disabledFieldDoesNotOpen()
    {
        ClockTimeEdit edit;
        edit.setEnabled(false);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::mouseClick(edit.button(), Qt::LeftButton);
        QVERIFY(!edit.popup());
    }

    void timePickerPicksOnTheDial()
    {
        TimePickerPopup dialog;
        QCOMPARE(dialog.selectionText(), QStringLiteral("選択: 00:00"));
        AnalogClockWidget *clock = dialog.clock();
        QSignalSpy changed(clock, &AnalogClockWidget::timeChanged);
        // Too close to the centre, and outside the dial: nothing.
        QVERIFY(!clock->applyPickAt(clock->dialCentre() + QPointF(3, 0)));
        QVERIFY(!clock->applyPickAt(QPointF(1, 1)));
        QCOMPARE(changed.count(), 0);
        // 24-hour dial: 90 degrees is 6 o'clock; the dialog moves on to minutes.
        QVERIFY(clock->applyPickAt(clock->pointOnCircle(90, clock->dialRadius() * 0.7)));
        QCOMPARE(clock->hour24(), 6);
        QCOMPARE(clock->pickMode(), AnalogClockWidget::PickMinute);
        QCOMPARE(dialog.instructionText(), QStringLiteral("文字盤をクリックして「分」を選んでください"));
        QVERIFY(clock->applyPickAt(clock->pointOnCircle(180, clock->dialRadius() * 0.7)));
        QCOMPARE(dialog.selectedTime(), QTime(6, 30));
        QCOMPARE(dialog.selectionText(), QStringLiteral("選択: 06:30"));
        // 12-hour dial: twelve is noon in the afternoon, midnight in the morning.
        dialog.setUse24Hour(false);
        dialog.setTime(QTime(13, 0));
        clock->applyPickAt(clock->pointOnCircle(0, clock->dialRadius() * 0.7));
        QCOMPARE(clock->hour24(), 12);
        dialog.onAmClicked();
        QCOMPARE(clock->hour24(), 0);
        QCOMPARE(dialog.selectionText(), QStringLiteral("選択: 午前 12:00"));
        QCOMPARE(AnalogClockWidget::tickAngleForIndex(3, 12), 0.0);
        QCOMPARE(AnalogClockWidget::tickAngleForIndex(1, 0), -90.0);
    }

    void animationStaysHiddenWithoutPictures()
    {
        SearchAnimationWidget widget;
        QVERIFY(SearchAnimationWidget::resolveAssetDir().isEmpty());
        widget.showStart();
        QVERIFY(widget.isHidden());
        widget.showDone(true);
        QVERIFY(widget.isHidden());
        QVERIFY(!widget.hasAssets());
    }

    void animationPicturesAreScaled()
    {
        QTemporaryDir dir;
        QImage big(512, 256, QImage::Format_ARGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(dir.filePath(QStringLiteral("big.png"))));
        QImage small(100, 100, QImage::Format_ARGB32);
        small.fill(Qt::blue);
        QVERIFY(small.save(dir.filePath(QStringLiteral("small.png"))));
        QCOMPARE(SearchAnimationWidget::loadScaledPixmap(dir.filePath(QStringLiteral("big.png"))).size(), QSize(128, 64));
        QCOMPARE(SearchAnimationWidget::loadScaledPixmap(dir.filePath(QStringLiteral("small.png"))).size(), QSize(100, 100));
        QVERIFY(SearchAnimationWidget::loadScaledPixmap(dir.filePath(QStringLiteral("none.png"))).isNull());
        SearchAnimationWidget widget;
        widget.setImage(QPixmap::fromImage(small));
        QVERIFY(!widget.isHidden());
        widget.hideAnimation();
        QVERIFY(widget.isHidden());
    }
};

PELMORA_TEST_MAIN(TestClockTimeEdit)
#include "tst_clocktimeedit.moc"
