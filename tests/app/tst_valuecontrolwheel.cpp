#include "TestSupport.h"

#include "app/ValueControlWheelFilter.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

using namespace Qt::StringLiterals;

// The wheel over a combo box, spin box, date/time field or slider that the
// user has not clicked or tabbed into scrolls what holds it, or does nothing
// where nothing around it scrolls, and leaves the value alone; only a
// focused control takes the wheel. Scroll bars keep the wheel.
namespace {

enum WheelControlKind { WheelCombo, WheelSpin, WheelDoubleSpin, WheelSlider, WheelDateTime, WheelEditableCombo };

enum WheelHolder {
    HolderScrolling,    // a scroll area with a range
    HolderTable,        // a cell widget of a table that scrolls
    HolderNotScrolling, // a scroll area whose content fits
    HolderNone,         // straight in the window
};

enum WheelFocus { FocusNone, FocusControl, FocusLineEdit };

enum WheelOutcome {
    AreaScrolls,  // the holder scrolls, the value stays
    NothingMoves, // neither the holder nor the value
    ValueChanges, // the control takes the wheel
};

QWidget *makeWheelControl(int kind)
{
    const QStringList items{u"one"_s, u"two"_s, u"three"_s, u"four"_s, u"five"_s};
    switch (kind) {
    case WheelCombo:
    case WheelEditableCombo: {
        auto *combo = new QComboBox;
        combo->setEditable(kind == WheelEditableCombo);
        combo->addItems(items);
        combo->setCurrentIndex(1);
        return combo;
    }
    case WheelSpin: {
        auto *spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        return spin;
    }
    case WheelDoubleSpin: {
        auto *spin = new QDoubleSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        return spin;
    }
    case WheelSlider: {
        auto *slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        slider->setMinimumWidth(160);
        return slider;
    }
    default:
        return new QDateTimeEdit(QDateTime(QDate(2026, 6, 15), QTime(12, 30)));
    }
}

QString wheelControlValue(const QWidget *control)
{
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return QString::number(combo->currentIndex());
    if (auto *spin = qobject_cast<const QAbstractSpinBox *>(control))
        return spin->text();
    if (auto *slider = qobject_cast<const QAbstractSlider *>(control))
        return QString::number(slider->value());
    return {};
}

// One notch at `global`, delivered as Qt delivers a wheel from the window
// system: to the widget under the point, then up its parents until one
// takes it (an editable combo's or a spin box's line edit passes it on).
void wheelNotchAt(QWidget *window, const QPoint &global, int angleY)
{
    QWidget *target = window->childAt(window->mapFromGlobal(global));
    for (QWidget *w = target ? target : window; w; w = w->parentWidget()) {
        QWheelEvent wheel(w->mapFromGlobal(QPointF(global)), QPointF(global), QPoint(), QPoint(0, angleY),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &wheel);
        if (wheel.isAccepted() || w->isWindow())
            return;
    }
}

QWidget *wheelFiller()
{
    auto *filler = new QWidget;
    filler->setFixedHeight(500);
    return filler;
}

// A window holding `control` as `holder` says, under a line edit named
// "elsewhere" that can hold the focus; *bar is the scroll bar that would
// move (null when there is none). A scrolling area has room above the
// control and, unless `endsAtControl`, below it.
std::unique_ptr<QWidget> wheelWindowHolding(QWidget *control, int holder, QScrollBar **bar,
                                            bool endsAtControl = false)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    auto *elsewhere = new QLineEdit;
    elsewhere->setObjectName(u"elsewhere"_s);
    layout->addWidget(elsewhere);
    *bar = nullptr;
    switch (holder) {
    case HolderScrolling:
    case HolderNotScrolling: {
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        if (holder == HolderScrolling)
            column->addWidget(wheelFiller());
        column->addWidget(control);
        if (holder == HolderScrolling && !endsAtControl)
            column->addWidget(wheelFiller());
        column->addStretch();
        area->setWidget(content);
        layout->addWidget(area);
        *bar = area->verticalScrollBar();
        break;
    }
    case HolderTable: {
        auto *table = new QTableWidget(40, 1);
        table->setColumnWidth(0, 240);
        table->setCellWidget(20, 0, control);
        layout->addWidget(table);
        *bar = table->verticalScrollBar();
        break;
    }
    default:
        layout->addWidget(control);
        break;
    }
    window->resize(320, 260);
    return window;
}

// Scrolls what holds `control` so that it is in view with room on both sides.
void wheelBringIntoView(QWidget *control)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            area->ensureWidgetVisible(control);
            return;
        }
        if (auto *table = qobject_cast<QTableWidget *>(w)) {
            table->scrollTo(table->model()->index(20, 0), QAbstractItemView::PositionAtCenter);
            return;
        }
    }
}

QString wheelKindName(int kind)
{
    static const char *const names[] = {"combo box", "spin box", "double spin box",
                                        "slider", "date/time field", "editable combo box"};
    return QString::fromLatin1(names[kind]);
}

} // namespace

class TestValueControlWheel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ValueControlWheelFilter::install(); }

    void wheelOverValueControl_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("holder");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("outcome");
        for (int kind = WheelCombo; kind <= WheelEditableCombo; ++kind) {
            const QString name = wheelKindName(kind);
            const bool hasLineEdit = kind != WheelCombo && kind != WheelSlider;
            QTest::newRow(qPrintable(name + u", unfocused in a scrolling area"_s))
                << kind << int(HolderScrolling) << int(FocusNone) << int(AreaScrolls);
            QTest::newRow(qPrintable(name + u", unfocused in a scrolling table"_s))
                << kind << int(HolderTable) << int(FocusNone) << int(AreaScrolls);
            QTest::newRow(qPrintable(name + u", focused in a scrolling area"_s))
                << kind << int(HolderScrolling) << int(FocusControl) << int(ValueChanges);
            if (hasLineEdit)
                QTest::newRow(qPrintable(name + u", its line edit focused in a scrolling area"_s))
                    << kind << int(HolderScrolling) << int(FocusLineEdit) << int(ValueChanges);
            QTest::newRow(qPrintable(name + u", unfocused in an area that cannot scroll"_s))
                << kind << int(HolderNotScrolling) << int(FocusNone) << int(NothingMoves);
            QTest::newRow(qPrintable(name + u", unfocused in a window that cannot scroll"_s))
                << kind << int(HolderNone) << int(FocusNone) << int(NothingMoves);
            QTest::newRow(qPrintable(name + u", focused in a window that cannot scroll"_s))
                << kind << int(HolderNone) << int(FocusControl) << int(ValueChanges);
        }
    }

    void wheelOverValueControl()
    {
        QFETCH(int, kind);
        QFETCH(int, holder);
        QFETCH(int, focus);
        QFETCH(int, outcome);
        QWidget *control = makeWheelControl(kind);
        QScrollBar *bar = nullptr;
        auto window = wheelWindowHolding(control, holder, &bar);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        wheelBringIntoView(control);
        QCoreApplication::processEvents();
        QVERIFY(window->rect().contains(window->mapFromGlobal(control->mapToGlobal(control->rect().center()))));
        if (holder == HolderScrolling || holder == HolderTable) {
            QVERIFY(bar && bar->maximum() > bar->minimum());
            QVERIFY(bar->value() < bar->maximum());
        }
        if (holder == HolderNotScrolling)
            QCOMPARE(bar->maximum(), bar->minimum());
        // Only a click or Tab focuses it: Qt would otherwise hand it the
        // focus on the wheel, before any filter sees the wheel.
        QVERIFY(control->focusPolicy() != Qt::WheelFocus);
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
        QVERIFY(control->focusPolicy() & Qt::ClickFocus);

        if (focus == FocusControl)
            control->setFocus(Qt::TabFocusReason);
        if (focus == FocusLineEdit) {
            auto *edit = control->findChild<QLineEdit *>();
            QVERIFY(edit);
            edit->setFocus(Qt::MouseFocusReason);
        }
        if (focus == FocusNone) {
            auto *elsewhere = window->findChild<QLineEdit *>(u"elsewhere"_s);
            elsewhere->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(elsewhere->hasFocus());
        } else {
            QTRY_VERIFY(QApplication::focusWidget() == control || control->isAncestorOf(QApplication::focusWidget()));
        }

        const QString valueBefore = wheelControlValue(control);
        const int scrollBefore = bar ? bar->value() : 0;
        wheelNotchAt(window.get(), control->mapToGlobal(control->rect().center()), -120);
        QCoreApplication::processEvents();

        if (outcome == ValueChanges)
            QVERIFY2(wheelControlValue(control) != valueBefore, "the control did not take the wheel");
        else
            QCOMPARE(wheelControlValue(control), valueBefore);
        if (outcome == AreaScrolls)
            QVERIFY2(bar->value() > scrollBefore, "the area did not scroll down");
        else if (bar)
            QCOMPARE(bar->value(), scrollBefore);
    }

    // At the end of its range the area does not move, and the wheel still
    // does not reach the control: a user who scrolled to the bottom of a
    // page and rolls on must not change the setting there.
    void wheelAtTheEndOfTheAreaLeavesTheValue()
    {
        QWidget *control = makeWheelControl(WheelCombo);
        QScrollBar *bar = nullptr;
        auto window = wheelWindowHolding(control, HolderScrolling, &bar, true);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        QVERIFY(window->rect().contains(window->mapFromGlobal(control->mapToGlobal(control->rect().center()))));
        wheelNotchAt(window.get(), control->mapToGlobal(control->rect().center()), -120);
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(wheelControlValue(control), u"1"_s);
    }

    void scrollBarKeepsTheWheel()
    {
        QWidget *control = makeWheelControl(WheelSlider);
        QScrollBar *bar = nullptr;
        auto window = wheelWindowHolding(control, HolderScrolling, &bar);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(bar->isVisible() && bar->maximum() > 0);
        const Qt::FocusPolicy policy = bar->focusPolicy();
        QCOMPARE(bar->value(), 0);
        wheelNotchAt(window.get(), bar->mapToGlobal(bar->rect().center()), -120);
        QCoreApplication::processEvents();
        QVERIFY(bar->value() > 0);
        QCOMPARE(bar->focusPolicy(), policy);
        QCOMPARE(wheelControlValue(control), u"50"_s);
    }
};

PELMORA_TEST_MAIN(TestValueControlWheel)
#include "tst_valuecontrolwheel.moc"
