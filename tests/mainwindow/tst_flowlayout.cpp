#include "TestSupport.h"

#include "app/FlowLayout.h"

#include <QPointer>
#include <QWidget>

namespace {
// A widget of a fixed hint, so rows depend on nothing but the numbers.
class FixedHintWidget : public QWidget
{
public:
    FixedHintWidget(int width, int height)
        : m_hint(width, height)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};
} // namespace

class TestFlowLayout : public QObject
{
    Q_OBJECT
private slots:
    void wrapsAtTheRightEdge_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("layoutWidth");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");
        QTest::newRow("110: two share the first row")
            << QList<int>{50, 50, 50} << 110 << QList<QPoint>{{0, 0}, {56, 0}, {0, 26}} << 46;
        QTest::newRow("106: the second already wraps")
            << QList<int>{50, 50, 50} << 106 << QList<QPoint>{{0, 0}, {0, 26}, {0, 52}} << 72;
        QTest::newRow("107: the second stays")
            << QList<int>{50, 50, 50} << 107 << QList<QPoint>{{0, 0}, {56, 0}, {0, 26}} << 46;
        QTest::newRow("too wide gets a row of its own")
            << QList<int>{50, 300, 50} << 110 << QList<QPoint>{{0, 0}, {0, 26}, {0, 52}} << 72;
        QTest::newRow("too wide first item is not wrapped")
            << QList<int>{300, 50} << 110 << QList<QPoint>{{0, 0}, {0, 26}} << 46;
    }

    void wrapsAtTheRightEdge()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, layoutWidth);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);
        QWidget host;
        auto *layout = new FlowLayout(&host, 0, 6, 6);
        QList<QWidget *> widgets;
        for (int width : widths) {
            auto *widget = new FixedHintWidget(width, 20);
            layout->addWidget(widget);
            widgets << widget;
        }
        QCOMPARE(layout->heightForWidth(layoutWidth), height);
        layout->setGeometry(QRect(0, 0, layoutWidth, height));
        for (int i = 0; i < widgets.size(); ++i)
            QCOMPARE(widgets.at(i)->geometry().topLeft(), positions.at(i));
        QCOMPARE(widgets.first()->size(), QSize(widths.first(), 20));
    }

    void marginsAndEmptyLayout()
    {
        FlowLayout layout(4, 6, 6);
        QCOMPARE(layout.heightForWidth(200), 8);
        QCOMPARE(layout.minimumSize(), QSize(-1 + 8, -1 + 8));
        QCOMPARE(layout.sizeHint(), layout.minimumSize());
        QVERIFY(layout.hasHeightForWidth());
        QCOMPARE(layout.expandingDirections(), Qt::Orientations());
        // Without a parent the automatic spacing is unknown.
        FlowLayout automatic;
        QCOMPARE(automatic.horizontalSpacing(), -1);
    }

    void takeAtAndClear()
    {
        QWidget host;
        auto *layout = new FlowLayout(&host, 0, 6, 6);
        QPointer<QWidget> first = new FixedHintWidget(30, 10);
        QPointer<QWidget> second = new FixedHintWidget(40, 12);
        layout->addWidget(first);
        layout->addWidget(second);
        QCOMPARE(layout->minimumSize(), QSize(40, 12));
        QVERIFY(!layout->takeAt(-1));
        QVERIFY(!layout->takeAt(2));
        QVERIFY(!layout->itemAt(2));
        QCOMPARE(layout->count(), 2);
        layout->clear();
        QCOMPARE(layout->count(), 0);
        QVERIFY(!first);
        QVERIFY(!second);
    }

    void automaticSpacingFromTheParent()
    {
        QWidget host;
        auto *layout = new FlowLayout(&host);
        QCOMPARE(layout->horizontalSpacing(),
                 host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
        QCOMPARE(layout->verticalSpacing(), host.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &host));
    }
};

PELMORA_TEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
