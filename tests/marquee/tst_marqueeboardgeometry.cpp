#include "TestSupport.h"

#include "marquee/MarqueeBoardGeometry.h"

#include <limits>

namespace MBG = MarqueeBoardGeometry;

class TestMarqueeBoardGeometry : public QObject
{
    Q_OBJECT
private slots:
    void effectiveHeight_data();
    void effectiveHeight();
    void defaultPlace_data();
    void defaultPlace();
    void savedPlace_data();
    void savedPlace();
    void placements_data();
    void placements();
};

void TestMarqueeBoardGeometry::effectiveHeight_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("textMode");
    QTest::addColumn<int>("heightMode");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("height");
    QTest::newRow("two dot lines") << 2 << 100 << 0 << 0 << 1.0 << 116;
    QTest::newRow("one dot line") << 1 << 100 << 0 << 0 << 1.0 << 64;
    QTest::newRow("three dot lines") << 3 << 100 << 0 << 0 << 1.0 << 168;
    QTest::newRow("one font line keeps the minimum") << 1 << 100 << 1 << 0 << 1.0 << 40;
    // Scale 145 at ratio 2: the board draws 5-pixel dots (3 x 1.45 x 1.15),
    // so the window grows to 2 x 17 x 7 + 4 + 16 instead of 2 x 17 x 6 + 20.
    QTest::newRow("scale 145 at ratio 1") << 2 << 145 << 0 << 0 << 1.0 << 224;
    QTest::newRow("scale 145 at ratio 2 grows with the dots") << 2 << 145 << 0 << 0 << 2.0 << 258;
    QTest::newRow("manual height below the minimum") << 3 << 100 << 0 << 1 << 1.0 << 100;
}

void TestMarqueeBoardGeometry::effectiveHeight()
{
    QFETCH(int, lineCount);
    QFETCH(int, scale);
    QFETCH(int, textMode);
    QFETCH(int, heightMode);
    QFETCH(double, ratio);
    QFETCH(int, height);
    MarqueeConfig c;
    c.lineCount = lineCount;
    c.fontScalePercent = scale;
    c.textMode = textMode;
    c.heightMode = heightMode;
    c.height = 60;
    QCOMPARE(MBG::effectiveHeight(c, ratio), height);
}

void TestMarqueeBoardGeometry::defaultPlace_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("widthPreset");
    QTest::addColumn<int>("customWidth");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("1000 wide area") << QRect(0, 0, 1000, 1040) << 1 << 800 << QRect(100, 1031 - 115, 800, 116);
    QTest::newRow("310 wide area") << QRect(0, 0, 310, 600) << 1 << 800 << QRect(5, 591 - 115, 300, 116);
    QTest::newRow("200 wide area: left edge") << QRect(0, 0, 200, 600) << 1 << 800 << QRect(0, 591 - 115, 300, 116);
    QTest::newRow("custom width 0 is 800") << QRect(0, 0, 1920, 1080) << 3 << 0 << QRect(560, 1071 - 115, 800, 116);
    QTest::newRow("offset second screen") << QRect(1920, 0, 1280, 1024) << 0 << 800
                                          << QRect(1920 + 8 + (1264 - 480) / 2, 1015 - 115, 480, 116);
    // Without an area the width floor of 300 wins over the preset.
    QTest::newRow("no area") << QRect() << 2 << 800 << QRect(0, 0, 300, 116);
}

void TestMarqueeBoardGeometry::defaultPlace()
{
    QFETCH(QRect, area);
    QFETCH(int, widthPreset);
    QFETCH(int, customWidth);
    QFETCH(QRect, expected);
    MarqueeConfig c;
    c.widthPreset = widthPreset;
    c.customWidth = customWidth;
    QCOMPARE(MBG::defaultRect(c, area), expected);
}

void TestMarqueeBoardGeometry::savedPlace_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("w");
    QTest::addColumn<QRect>("expected");
    const QRect area(0, 0, 1920, 1080);
    QTest::newRow("inside") << 100 << 200 << 900 << QRect(100, 200, 900, 116);
    QTest::newRow("too narrow") << 100 << 200 << 50 << QRect(100, 200, 300, 116);
    QTest::newRow("off to the right") << 1800 << 1000 << 900 << QRect(1020, 964, 900, 116);
    QTest::newRow("wider than the area") << -50 << 10 << 5000 << QRect(0, 10, 1920, 116);
    // Stored values are outside input: extreme ones still land inside.
    QTest::newRow("extreme position") << std::numeric_limits<int>::max() << std::numeric_limits<int>::min() << 900
                                      << QRect(1020, 0, 900, 116);
    QTest::newRow("extreme width") << std::numeric_limits<int>::max() - 10 << 5 << std::numeric_limits<int>::max()
                                   << QRect(0, 5, 1920, 116);
}

void TestMarqueeBoardGeometry::savedPlace()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, w);
    QFETCH(QRect, expected);
    MarqueeConfig c;
    c.posX = x;
    c.posY = y;
    c.width = w;
    c.hasSavedGeometry = true;
    QCOMPARE(MBG::savedRect(c, QRect(0, 0, 1920, 1080)), expected);
}

void TestMarqueeBoardGeometry::placements_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("heightMode");
    QTest::addColumn<QRect>("expected");
    // Area 1000 x 800 at (0, 0): inner 984 x 784; a board of 600 x 116
    // (manual: 600 x 200); 8 free pixels to every edge it is placed at.
    struct Row
    {
        const char *name;
        int placement;
        QRect automatic;
        QRect manual;
    };
    const Row rows[] = {
        {"bottom centre", 0, QRect(200, 676, 600, 116), QRect(200, 592, 600, 200)},
        {"screen centre", 1, QRect(200, 342, 600, 116), QRect(200, 300, 600, 200)},
        {"top centre", 2, QRect(200, 8, 600, 116), QRect(200, 8, 600, 200)},
        {"left centre", 3, QRect(8, 342, 600, 116), QRect(8, 300, 600, 200)},
        {"right centre", 4, QRect(392, 342, 600, 116), QRect(392, 300, 600, 200)},
        {"top left", 5, QRect(8, 8, 600, 116), QRect(8, 8, 600, 200)},
        {"top right", 6, QRect(392, 8, 600, 116), QRect(392, 8, 600, 200)},
        {"bottom left", 7, QRect(8, 676, 600, 116), QRect(8, 592, 600, 200)},
        {"bottom right", 8, QRect(392, 676, 600, 116), QRect(392, 592, 600, 200)},
        {"left half", 9, QRect(8, 342, 600, 116), QRect(8, 300, 600, 200)},
        {"right half", 10, QRect(392, 342, 600, 116), QRect(392, 300, 600, 200)},
        {"top half", 11, QRect(200, 8, 600, 116), QRect(200, 8, 600, 392)},
        {"bottom half: automatic height, top of the lower half", 12, QRect(200, 400, 600, 116),
         QRect(200, 400, 600, 392)},
        {"upper third", 13, QRect(200, 8, 600, 116), QRect(200, 8, 600, 261)},
        {"lower third", 14, QRect(200, 531, 600, 116), QRect(200, 531, 600, 261)},
        {"outside the range is bottom centre", 77, QRect(200, 676, 600, 116), QRect(200, 592, 600, 200)},
    };
    for (const Row &row : rows) {
        QTest::newRow(qPrintable(QStringLiteral("%1, automatic").arg(QString::fromLatin1(row.name))))
            << row.placement << 0 << row.automatic;
        QTest::newRow(qPrintable(QStringLiteral("%1, manual").arg(QString::fromLatin1(row.name))))
            << row.placement << 1 << row.manual;
    }
}

void TestMarqueeBoardGeometry::placements()
{
    QFETCH(int, placement);
    QFETCH(int, heightMode);
    QFETCH(QRect, expected);
    MarqueeConfig c;
    c.heightMode = heightMode;
    c.height = 200;
    const QSize current(600, heightMode == 1 ? 200 : 116);
    QCOMPARE(MBG::placementRect(c, placement, current, QRect(0, 0, 1000, 800)), expected);
}

PELMORA_TEST_MAIN(TestMarqueeBoardGeometry)
#include "tst_marqueeboardgeometry.moc"
