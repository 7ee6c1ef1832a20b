#include "TestSupport.h"

#include "mainwindow/MainWindowLayoutRules.h"


class TestMainWindowLayoutRules : public QObject
{
    Q_OBJECT
private slots:
    void trackedLogHeight_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("centreHeight");
        QTest::addColumn<int>("expected"); // -1: nothing stored

        QTest::newRow("within bounds") << QList<int>{500, 200} << 700 << 200;
        QTest::newRow("past 40 % stores the cap") << QList<int>{200, 500} << 700 << 280;
        QTest::newRow("below 80 stores 80") << QList<int>{650, 50} << 700 << 80;
        QTest::newRow("tiny centre keeps 80 as cap") << QList<int>{10, 150} << 160 << 80;
        QTest::newRow("cap truncates") << QList<int>{0, 999} << 701 << 280;
        QTest::newRow("one part only") << QList<int>{700} << 700 << -1;
    }
    void trackedLogHeight()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, centreHeight);
        QFETCH(int, expected);
        const auto got = MainWindowLayoutRules::trackedLogHeight(sizes, centreHeight);
        QCOMPARE(got.has_value() ? *got : -1, expected);
    }

    void trackedSidebarWidth_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("expected"); // -1: the remembered width stays

        QTest::newRow("within bounds") << QList<int>{300, 1000} << 1400 << 300;
        QTest::newRow("1400 window caps at 560") << QList<int>{900, 400} << 1400 << 560;
        QTest::newRow("below 140 stores 140") << QList<int>{100, 1200} << 1400 << 140;
        QTest::newRow("dragged to 0 keeps the width") << QList<int>{0, 1300} << 1400 << -1;
        QTest::newRow("narrow window keeps 140 as cap") << QList<int>{300, 10} << 300 << 140;
        QTest::newRow("one part only") << QList<int>{300} << 1400 << -1;
    }
    void trackedSidebarWidth()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, windowWidth);
        QFETCH(int, expected);
        const auto got = MainWindowLayoutRules::trackedSidebarWidth(sizes, windowWidth);
        QCOMPARE(got.has_value() ? *got : -1, expected);
    }

    void expandedAndCappedLog_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("centreHeight");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("stored 0 gives 140") << 0 << 700 << QList<int>{560, 140};
        QTest::newRow("stored above cap is capped") << 600 << 700 << QList<int>{420, 280};
        QTest::newRow("never below 80") << 140 << 150 << QList<int>{70, 80};
    }
    void expandedAndCappedLog()
    {
        QFETCH(int, stored);
        QFETCH(int, centreHeight);
        QFETCH(QList<int>, expected);
        QCOMPARE(MainWindowLayoutRules::expandedLogSizes(stored, centreHeight), expected);
    }

    // The log gives way to the panels' least height before its own 40 %.
    void logLimitKeepsThePanels_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("centreHeight");
        QTest::addColumn<int>("panelMinimum");
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("room for both") << 140 << 600 << 200 << QList<int>{460, 140};
        QTest::newRow("40 % still the cap") << 600 << 700 << 200 << QList<int>{420, 280};
        QTest::newRow("panels need more than 60 %") << 300 << 500 << 380 << QList<int>{380, 120};
        QTest::newRow("never below 80") << 300 << 400 << 380 << QList<int>{320, 80};
        QTest::newRow("no panel minimum known") << 300 << 500 << 0 << QList<int>{300, 200};
    }
    void logLimitKeepsThePanels()
    {
        QFETCH(int, stored);
        QFETCH(int, centreHeight);
        QFETCH(int, panelMinimum);
        QFETCH(QList<int>, expected);
        QCOMPARE(MainWindowLayoutRules::expandedLogSizes(stored, centreHeight, panelMinimum), expected);
        // A resize that leaves the log above the limit brings it back to it.
        const QList<int> capped = MainWindowLayoutRules::cappedLogSizes({0, centreHeight}, centreHeight, panelMinimum);
        QCOMPARE(capped.value(1), MainWindowLayoutRules::logHeightLimit(centreHeight, panelMinimum));
    }

    void cappedLogOnResize()
    {
        QCOMPARE(MainWindowLayoutRules::cappedLogSizes({300, 400}, 700), (QList<int>{420, 280}));
        QVERIFY(MainWindowLayoutRules::cappedLogSizes({500, 200}, 700).isEmpty());
    }

    void sidebarOnShow_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("first");

        QTest::newRow("600 in a 1000 window gives 400") << 600 << 1000 << 400;
        QTest::newRow("100 gives 140") << 100 << 1000 << 140;
        QTest::newRow("240 stays") << 240 << 1000 << 240;
    }
    void sidebarOnShow()
    {
        QFETCH(int, remembered);
        QFETCH(int, windowWidth);
        QFETCH(int, first);
        const QList<int> sizes = MainWindowLayoutRules::sidebarSizesOnShow(remembered, windowWidth, windowWidth - 16);
        QCOMPARE(sizes.value(0), first);
        QCOMPARE(sizes.value(1), qMax(100, windowWidth - 16 - first));
    }

    void fallbackSize()
    {
        QCOMPARE(MainWindowLayoutRules::fallbackPanelAreaSize(QSize(1400, 860), 240, 140), QSize(1160, 720));
        QCOMPARE(MainWindowLayoutRules::fallbackPanelAreaSize(QSize(100, 100), 240, 140), QSize(300, 200));
    }

    void adjacentIndex_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("expected");

        QTest::newRow("next") << 3 << 0 << 1 << 1;
        QTest::newRow("next wraps to first") << 3 << 2 << 1 << 0;
        QTest::newRow("previous of first is last") << 3 << 0 << -1 << 2;
        QTest::newRow("previous") << 4 << 3 << -1 << 2;
    }
    void adjacentIndex()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(int, delta);
        QFETCH(int, expected);
        QCOMPARE(MainWindowLayoutRules::adjacentPanelIndex(count, current, delta), expected);
    }

    void layoutCycle()
    {
        QCOMPARE(MainWindowLayoutRules::nextLayoutMode(PanelLayoutMode::Automatic), PanelLayoutMode::SideBySide);
        QCOMPARE(MainWindowLayoutRules::nextLayoutMode(PanelLayoutMode::SideBySide), PanelLayoutMode::Stacked);
        QCOMPARE(MainWindowLayoutRules::nextLayoutMode(PanelLayoutMode::Stacked), PanelLayoutMode::Automatic);
    }
};

PELMORA_TEST_MAIN(TestMainWindowLayoutRules)
#include "tst_mainwindowlayoutrules.moc"
