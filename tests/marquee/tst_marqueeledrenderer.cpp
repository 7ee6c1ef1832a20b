#include "TestSupport.h"

#include "marquee/MarqueeLedRenderer.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace {
MarqueeLedMetrics mlrtMetrics(int rows, int dotSize, int dotGap)
{
    MarqueeLedMetrics m;
    m.rows = rows;
    m.dotSize = dotSize;
    m.dotGap = dotGap;
    return m;
}

// A raster of one lit pixel in the middle of w x h.
QImage mlrtRaster(int w, int h)
{
    QImage raster(w, h, QImage::Format_Grayscale8);
    raster.fill(0);
    raster.setPixel(w / 2, h / 2, qRgb(255, 255, 255));
    return raster;
}

// Highest alpha found at a position where only glow can be (just outside the dot).
int mlrtGlowAlpha(const QPixmap &pixmap, int x, int y)
{
    return pixmap.toImage().pixelColor(x, y).alpha();
}
} // namespace

class TestMarqueeLedRenderer : public QObject
{
    Q_OBJECT
private slots:
    void rasterSizes_data();
    void rasterSizes();
    void dotPixmapGeometry_data();
    void dotPixmapGeometry();
    void glowOnlyFromDotSizeThree_data();
    void glowOnlyFromDotSizeThree();
    void cacheOrderAndEviction();
    void cacheKeys();
    void segmentsJoin();
    void fontFallback();
    void spanColours_data();
    void spanColours();
    void fontModeLine();
    void japaneseLineRendersNonEmpty();
};

void TestMarqueeLedRenderer::rasterSizes_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("6 rows (glyphs drawn at 8)") << 6;
    QTest::newRow("12 rows") << 12;
    QTest::newRow("24 rows") << 24;
}

void TestMarqueeLedRenderer::rasterSizes()
{
    QFETCH(int, rows);
    MarqueeLedRenderer renderer;
    const QImage raster = renderer.rasterize(QStringLiteral("AB12"), rows, QString());
    QCOMPARE(raster.height(), rows);
    QCOMPARE(raster.format(), QImage::Format_Grayscale8);
    bool lit = false;
    for (int y = 0; y < raster.height(); ++y) {
        for (int x = 0; x < raster.width(); ++x) {
            const int v = qGray(raster.pixel(x, y));
            QVERIFY(v == 0 || v == 255);
            lit = lit || v == 255;
        }
    }
    QVERIFY(lit);
    // one free column on the left
    for (int y = 0; y < raster.height(); ++y)
        QCOMPARE(qGray(raster.pixel(0, y)), 0);
}

void TestMarqueeLedRenderer::dotPixmapGeometry_data()
{
    QTest::addColumn<int>("dotSize");
    QTest::addColumn<int>("dotGap");
    QTest::addColumn<QSize>("size");
    QTest::newRow("3+1 pitch 4") << 3 << 1 << QSize(160, 48);
    QTest::newRow("negative gap gives pitch 1") << 3 << -5 << QSize(40, 12);
    QTest::newRow("5+2 pitch 7") << 5 << 2 << QSize(280, 84);
}

void TestMarqueeLedRenderer::dotPixmapGeometry()
{
    QFETCH(int, dotSize);
    QFETCH(int, dotGap);
    QFETCH(QSize, size);
    MarqueeLedRenderer renderer;
    const QPixmap pixmap = renderer.buildLedPixmap(mlrtRaster(40, 12), QColor(), mlrtMetrics(12, dotSize, dotGap));
    QCOMPARE(pixmap.size(), size);
    QVERIFY(renderer.buildLedPixmap(QImage(), QColor(), mlrtMetrics(12, 3, 1)).isNull());
}

void TestMarqueeLedRenderer::glowOnlyFromDotSizeThree_data()
{
    QTest::addColumn<int>("dotSize");
    QTest::addColumn<int>("glowAlpha");
    QTest::newRow("2: no glow") << 2 << 0;
    QTest::newRow("3: alpha 40") << 3 << 40;
    QTest::newRow("4: alpha 70") << 4 << 70;
}

void TestMarqueeLedRenderer::glowOnlyFromDotSizeThree()
{
    QFETCH(int, dotSize);
    QFETCH(int, glowAlpha);
    MarqueeLedRenderer renderer;
    const MarqueeLedMetrics m = mlrtMetrics(12, dotSize, 2);
    const QPixmap pixmap = renderer.buildLedPixmap(mlrtRaster(3, 3), QColor(10, 20, 30), m);
    const int pitch = m.pitch();
    const QImage image = pixmap.toImage();
    // The dot's centre is lit in the opaque colour.
    const QColor centre = image.pixelColor(pitch + dotSize / 2, pitch + dotSize / 2);
    QVERIFY(centre.alpha() > 200);
    QVERIFY(qAbs(centre.red() - 10) <= 2);
    // The glow ring lies just outside the rounded square's corner region:
    // the top edge centre, half a pixel above the square, only glow covers.
    const int glowPixelAlpha = mlrtGlowAlpha(pixmap, pitch + dotSize / 2, pitch - 1);
    if (glowAlpha == 0)
        QCOMPARE(glowPixelAlpha, 0);
    else
        QVERIFY2(glowPixelAlpha > 0 && glowPixelAlpha <= glowAlpha, qPrintable(QString::number(glowPixelAlpha)));
}

void TestMarqueeLedRenderer::cacheOrderAndEviction()
{
    MarqueeLedRenderer renderer;
    const MarqueeLedMetrics m = mlrtMetrics(10, 3, 1);
    QVERIFY(renderer.renderLine(QString(), QColor(), m, 100, QString()).isNull());
    QVERIFY(renderer.cache().isEmpty());
    for (int i = 0; i < 32; ++i)
        renderer.renderLine(QString::number(i), QColor(), m, 100, QString());
    QCOMPARE(renderer.cache().size(), 32);
    QCOMPARE(renderer.cache().first().text, QStringLiteral("31"));
    renderer.renderLine(QStringLiteral("0"), QColor(), m, 100, QString()); // a hit moves "0" to the front
    QCOMPARE(renderer.cache().first().text, QStringLiteral("0"));
    QCOMPARE(renderer.cache().size(), 32);
    renderer.renderLine(QStringLiteral("new"), QColor(), m, 100, QString());
    QCOMPARE(renderer.cache().size(), 32);
    QStringList texts;
    for (const auto &e : renderer.cache())
        texts << e.text;
    QVERIFY(texts.contains(QStringLiteral("0")));
    QVERIFY(!texts.contains(QStringLiteral("1"))); // the least recently used went
    renderer.clear();
    QVERIFY(renderer.cache().isEmpty());
}

void TestMarqueeLedRenderer::cacheKeys()
{
    MarqueeLedRenderer renderer;
    const MarqueeLedMetrics m = mlrtMetrics(10, 3, 1);
    renderer.renderLine(QStringLiteral("A"), QColor(255, 0, 0), m, 100, QString());
    renderer.renderLine(QStringLiteral("A"), QColor(255, 0, 0, 80), m, 100, QString()); // same key: made opaque
    QCOMPARE(renderer.cache().size(), 1);
    renderer.renderLine(QStringLiteral("A"), QColor(0, 255, 0), m, 100, QString());
    QCOMPARE(renderer.cache().size(), 2);
    renderer.renderLine(QStringLiteral("A"), QColor(0, 255, 0), m, 150, QString());
    QCOMPARE(renderer.cache().size(), 3);
    renderer.renderLine(QStringLiteral("A"), QColor(0, 255, 0), m, 50, QString());
    renderer.renderLine(QStringLiteral("A"), QColor(0, 255, 0), m, 90, QString()); // 50 clamps to 90
    QCOMPARE(renderer.cache().size(), 4);
    QCOMPARE(renderer.cache().first().scalePercent, 90);
    renderer.renderLine(QStringLiteral("A"), QColor(), m, 100, QString());
    QCOMPARE(QColor::fromRgb(renderer.cache().first().rgb), QColor(200, 255, 80)); // invalid: default lit colour
}

void TestMarqueeLedRenderer::segmentsJoin()
{
    MarqueeLedRenderer renderer;
    const MarqueeLedMetrics m = mlrtMetrics(12, 3, 1);
    QVERIFY(renderer.renderSegments({{QString(), QColor()}}, m, 100, QString()).isNull());
    const QPixmap one = renderer.renderSegments({{QStringLiteral("転送"), QColor(Qt::red)}}, m, 100, QString());
    const QPixmap single = renderer.renderLine(QStringLiteral("転送"), QColor(Qt::red), m, 100, QString());
    QCOMPARE(one.cacheKey(), single.cacheKey());
    const QPixmap a = renderer.renderLine(QStringLiteral("3"), QColor(Qt::cyan), m, 100, QString());
    const QPixmap b = renderer.renderLine(QStringLiteral(" / "), QColor(Qt::green), m, 100, QString());
    const QPixmap c = renderer.renderLine(QStringLiteral("10"), QColor(Qt::cyan), m, 100, QString());
    const QPixmap joined = renderer.renderSegments(
        {{QStringLiteral("3"), QColor(Qt::cyan)}, {QStringLiteral(" / "), QColor(Qt::green)},
         {QStringLiteral("10"), QColor(Qt::cyan)}},
        m, 100, QString());
    QCOMPARE(joined.width(), a.width() + b.width() + c.width());
    QCOMPARE(joined.height(), a.height());
    QCOMPARE(joined.height(), 12 * 4);
}

void TestMarqueeLedRenderer::fontFallback()
{
    const QString picked = MarqueeLedRenderer::pickUiFontFamily();
    QVERIFY(!picked.isEmpty());
    QCOMPARE(MarqueeLedRenderer::resolveFontFamily(QStringLiteral("   ")), picked);
    QCOMPARE(MarqueeLedRenderer::resolveFontFamily(QStringLiteral("No Such Family 4711")), picked);
    const QStringList families = QFontDatabase::families();
    QVERIFY(!families.isEmpty());
    const QString installed = families.first();
    QCOMPARE(MarqueeLedRenderer::resolveFontFamily(installed.toUpper()), installed);
    MarqueeLedRenderer renderer;
    renderer.renderLine(QStringLiteral("A"), QColor(), mlrtMetrics(10, 3, 1), 100, installed.toLower());
    QCOMPARE(renderer.cache().first().fontFamily, installed);
}

void TestMarqueeLedRenderer::spanColours_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("highlightWarnings");
    QTest::addColumn<bool>("highlightRole");
    QTest::addColumn<QColor>("colour");
    const MarqueeConfig d;
    QTest::newRow("number of an error, warnings on")
        << int(MarqueeMessageType::Error) << int(MarqueeSpanRole::Number) << true << true << d.warningColor;
    QTest::newRow("number of an error, warnings off")
        << int(MarqueeMessageType::Error) << int(MarqueeSpanRole::Number) << false << true << d.numberColor;
    QTest::newRow("plain of a warning") << int(MarqueeMessageType::Warning) << int(MarqueeSpanRole::Plain) << true
                                        << true << d.warningColor;
    QTest::newRow("pc name") << int(MarqueeMessageType::Info) << int(MarqueeSpanRole::PcName) << true << true
                             << d.pcNameColor;
    QTest::newRow("pc name off") << int(MarqueeMessageType::Info) << int(MarqueeSpanRole::PcName) << true << false
                                 << d.textColor;
    QTest::newRow("file name") << int(MarqueeMessageType::Progress) << int(MarqueeSpanRole::FileName) << true << true
                               << d.fileNameColor;
    QTest::newRow("folder name") << int(MarqueeMessageType::Progress) << int(MarqueeSpanRole::FolderName) << true
                                 << true << d.folderNameColor;
    QTest::newRow("warning span of info") << int(MarqueeMessageType::Info) << int(MarqueeSpanRole::Warning) << true
                                          << true << d.warningColor;
    QTest::newRow("warning span, warnings off") << int(MarqueeMessageType::Info) << int(MarqueeSpanRole::Warning)
                                                << false << true << d.textColor;
}

void TestMarqueeLedRenderer::spanColours()
{
    QFETCH(int, type);
    QFETCH(int, role);
    QFETCH(bool, highlightWarnings);
    QFETCH(bool, highlightRole);
    QFETCH(QColor, colour);
    MarqueeConfig config;
    config.highlightWarnings = highlightWarnings;
    config.highlightNumbers = config.highlightPcNames = config.highlightFileNames = config.highlightFolderNames =
        highlightRole;
    if (MarqueeSpanRole(role) == MarqueeSpanRole::Warning)
        config.highlightWarnings = highlightWarnings;
    QCOMPARE(marqueeSpanColor(config, MarqueeMessageType(type), MarqueeSpanRole(role)), colour);
    config.textColor = QColor(); // invalid: the default, opaque
    config.numberColor = QColor(1, 2, 3, 40);
    QCOMPARE(marqueeSpanColor(config, MarqueeMessageType::Info, MarqueeSpanRole::Plain), QColor(200, 255, 80));
    config.highlightNumbers = true;
    QCOMPARE(marqueeSpanColor(config, MarqueeMessageType::Info, MarqueeSpanRole::Number).alpha(), 255);
}

void TestMarqueeLedRenderer::fontModeLine()
{
    QCOMPARE(marqueeFontLinePixelSize(22), 16);
    QCOMPARE(marqueeFontLinePixelSize(12), 10);
    QCOMPARE(marqueeFontLinePixelSize(13), 10); // round(9.36) raised to 10
    QCOMPARE(marqueeFontLinePixelSize(48), 35);
    MarqueeConfig config;
    QVERIFY(marqueeRenderFontLine({{QString(), MarqueeSpanRole::Plain}}, config, MarqueeMessageType::Info, 22).isNull());
    const QList<MarqueeTextSpan> spans{{QStringLiteral("転送 "), MarqueeSpanRole::Plain},
                                       {QStringLiteral("3 / 10"), MarqueeSpanRole::Number}};
    const QPixmap line = marqueeRenderFontLine(spans, config, MarqueeMessageType::Info, 22);
    QVERIFY(!line.isNull());
    QVERIFY(line.height() >= 22);
    // The number is drawn in its own colour.
    const QImage image = line.toImage();
    bool numberColourSeen = false;
    for (int y = 0; y < image.height() && !numberColourSeen; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && c.rgb() == config.numberColor.rgb()) {
                numberColourSeen = true;
                break;
            }
        }
    }
    QVERIFY(numberColourSeen);
}

void TestMarqueeLedRenderer::japaneseLineRendersNonEmpty()
{
    MarqueeLedRenderer renderer;
    const QPixmap pixmap = renderer.renderLine(QStringLiteral("番組A 第03話を転送中"), QColor(), mlrtMetrics(12, 3, 1),
                                               100, QString());
    QVERIFY(!pixmap.isNull());
    const QImage image = pixmap.toImage();
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += image.pixelColor(x, y).alpha() == 255;
    QVERIFY2(lit > 200, qPrintable(QString::number(lit)));
}

PELMORA_TEST_MAIN(TestMarqueeLedRenderer)
#include "tst_marqueeledrenderer.moc"
