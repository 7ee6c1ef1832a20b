#include "TestSupport.h"

#include "app/FrameFit.h"

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// Where a window's frame goes on a screen: moved in first, made smaller only
// where it cannot fit, never below its least size, the top-left corner (the
// title bar) on the screen when even the least size is larger; which screen
// holds a frame; how wide a frame is around its window.
class TestFrameFit : public QObject
{
    Q_OBJECT
private slots:
    void fitted_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("least");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1600, 1000);
        QTest::newRow("inside stays") << QRect(150, 100, 1002, 625) << screen << QSize() << QRect(150, 100, 1002, 625);
        QTest::newRow("off the right moves in, its size kept")
            << QRect(1000, 100, 902, 725) << screen << QSize() << QRect(698, 100, 902, 725);
        QTest::newRow("below the bottom moves up") << QRect(300, 480, 1002, 595) << screen << QSize()
                                                   << QRect(300, 405, 1002, 595);
        QTest::newRow("left of and above moves in") << QRect(-50, -20, 400, 300) << screen << QSize()
                                                    << QRect(0, 0, 400, 300);
        QTest::newRow("wider than the screen is made as wide") << QRect(100, 50, 1800, 600) << screen << QSize()
                                                                << QRect(0, 50, 1600, 600);
        QTest::newRow("taller than the screen is made as tall") << QRect(100, 50, 400, 1300) << screen << QSize()
                                                                 << QRect(100, 0, 400, 1000);
        QTest::newRow("not below the least size") << QRect(1000, 100, 1800, 600) << screen << QSize(1200, 0)
                                                  << QRect(0, 100, 1600, 600);
        QTest::newRow("least size larger: top-left on the screen")
            << QRect(500, 300, 1700, 1100) << screen << QSize(1700, 1100) << QRect(0, 0, 1700, 1100);
        QTest::newRow("least size taller: the title bar on the screen")
            << QRect(900, 300, 600, 900) << QRect(0, 0, 1366, 768) << QSize(500, 800) << QRect(766, 0, 600, 800);
        QTest::newRow("a screen beside the first") << QRect(2900, 700, 902, 725) << QRect(1600, 0, 1366, 768)
                                                   << QSize() << QRect(2064, 43, 902, 725);
        QTest::newRow("no area leaves it") << QRect(1000, 100, 902, 725) << QRect() << QSize()
                                           << QRect(1000, 100, 902, 725);
    }

    void fitted()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, available);
        QFETCH(QSize, least);
        QFETCH(QRect, expected);
        QCOMPARE(FrameFit::fitted(frame, available, least.isValid() ? least : QSize(0, 0)), expected);
    }

    void areaHoldingMost_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<int>("expected");
        QTest::newRow("on the first") << QRect(100, 100, 800, 600) << 0;
        QTest::newRow("mostly on the second") << QRect(1400, 100, 800, 600) << 1;
        QTest::newRow("mostly on the first") << QRect(1000, 100, 800, 600) << 0;
        QTest::newRow("on none") << QRect(-2000, -500, 902, 725) << -1;
    }

    void areaHoldingMost()
    {
        QFETCH(QRect, frame);
        QFETCH(int, expected);
        const QList<QRect> areas{QRect(0, 0, 1600, 1000), QRect(1600, 0, 1366, 768)};
        QCOMPARE(FrameFit::areaHoldingMost(frame, areas), qsizetype(expected));
    }

    void marginsAround_data()
    {
        QTest::addColumn<QRect>("client");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QMargins>("expected");
        QTest::newRow("framed") << QRect(1001, 120, 900, 700) << QRect(1000, 100, 902, 725) << QMargins(1, 20, 1, 5);
        QTest::newRow("no frame yet") << QRect(1000, 100, 900, 700) << QRect(1000, 100, 900, 700) << QMargins();
        QTest::newRow("a frame that does not hold the window")
            << QRect(1000, 100, 900, 700) << QRect(0, 0, 902, 725) << QMargins();
        QTest::newRow("no frame at all") << QRect(1000, 100, 900, 700) << QRect() << QMargins();
    }

    void marginsAround()
    {
        QFETCH(QRect, client);
        QFETCH(QRect, frame);
        QFETCH(QMargins, expected);
        QCOMPARE(FrameFit::marginsAround(client, frame), expected);
    }
};

PELMORA_TEST_MAIN(TestFrameFit)
#include "tst_framefit.moc"
