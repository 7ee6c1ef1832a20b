#include "TestSupport.h"

#include "tools/BatchRenameRuler.h"

#include <QImage>
#include <QMouseEvent>

namespace {

using Ranges = QList<QPair<int, int>>;

QColor pixelAt(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// A spot inside cell i that neither the outline nor the glyph covers.
QPoint cellSpot(int i)
{
    return QPoint(4 + i * BatchRenameRuler::kCellWidth + 3, BatchRenameRuler::kLabelHeight + 2 + 3);
}

void pressAt(BatchRenameRuler *ruler, const QPoint &point, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(point), ruler->mapToGlobal(QPointF(point)), button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(ruler, &press);
}

} // namespace

Q_DECLARE_METATYPE(Ranges)

class TestBatchRenameRuler : public QObject
{
    Q_OBJECT
private slots:
    void sizeHints_data();
    void sizeHints();
    void rendering_data();
    void rendering();
    void clicks_data();
    void clicks();
    void interactionCursorAndTooltip();
    void emptyTextShowsTheHint();
};

void TestBatchRenameRuler::sizeHints_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QSize>("hint");
    QTest::newRow("empty") << QString() << QSize(54, 66);
    QTest::newRow("one") << QStringLiteral("a") << QSize(54, 66);
    QTest::newRow("ten") << QStringLiteral("0123456789") << QSize(360, 66);
    QTest::newRow("hundred") << QString(100, QLatin1Char('x')) << QSize(3420, 66);
}

void TestBatchRenameRuler::sizeHints()
{
    QFETCH(QString, text);
    QFETCH(QSize, hint);
    BatchRenameRuler ruler;
    QCOMPARE(ruler.objectName(), QStringLiteral("BatchRenameRuler"));
    QCOMPARE(ruler.minimumHeight(), 66);
    ruler.setData(text, {}, {}, {});
    QCOMPARE(ruler.sizeHint(), hint);
    QCOMPARE(ruler.size(), hint); // resized to its hint, so a scroll area scrolls
}

void TestBatchRenameRuler::rendering_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ranges>("matches");
    QTest::addColumn<Ranges>("deletes");
    QTest::addColumn<QList<int>>("markers");
    QTest::addColumn<int>("position");
    QTest::addColumn<QPoint>("spot");
    QTest::addColumn<QColor>("colour");

    const QString name = QStringLiteral("0123456789");
    const QColor plain(0xF7, 0xF9, 0xFB);
    const QColor match(0xCD, 0xE7, 0xFF);
    const QColor del(0xF7, 0xD9, 0xDA);
    QTest::newRow("plain cell") << name << Ranges{} << Ranges{} << QList<int>{} << -1 << cellSpot(2) << plain;
    QTest::newRow("match cell") << name << Ranges{{2, 3}} << Ranges{} << QList<int>{} << -1 << cellSpot(4) << match;
    QTest::newRow("after a match") << name << Ranges{{2, 3}} << Ranges{} << QList<int>{} << -1 << cellSpot(5)
                                   << plain;
    QTest::newRow("delete cell") << name << Ranges{} << Ranges{{0, 1}} << QList<int>{} << -1 << cellSpot(0) << del;
    QTest::newRow("delete over match") << name << Ranges{{3, 2}} << Ranges{{4, 4}} << QList<int>{} << -1
                                       << cellSpot(4) << del;
    QTest::newRow("match beside delete") << name << Ranges{{3, 2}} << Ranges{{4, 4}} << QList<int>{} << -1
                                         << cellSpot(3) << match;
    QTest::newRow("insert marker") << name << Ranges{} << Ranges{} << QList<int>{3} << -1
                                   << QPoint(4 + 3 * 34, 40) << QColor(0x1C, 0x6D, 0xB5);
    QTest::newRow("position marker") << name << Ranges{} << Ranges{} << QList<int>{} << 5 << QPoint(4 + 5 * 34, 8)
                                     << QColor(0xE6, 0x7E, 0x22);
    QTest::newRow("position marker past the end") << name << Ranges{} << Ranges{} << QList<int>{} << 25
                                                  << QPoint(344, 40) << QColor(0xE6, 0x7E, 0x22);
    QTest::newRow("no position marker") << name << Ranges{} << Ranges{} << QList<int>{} << -1 << QPoint(344, 8)
                                        << QColor(Qt::white);
    QTest::newRow("empty text background") << QString() << Ranges{} << Ranges{} << QList<int>{} << 3
                                           << QPoint(1, 1) << QColor(Qt::white);
}

void TestBatchRenameRuler::rendering()
{
    QFETCH(QString, text);
    QFETCH(Ranges, matches);
    QFETCH(Ranges, deletes);
    QFETCH(QList<int>, markers);
    QFETCH(int, position);
    QFETCH(QPoint, spot);
    QFETCH(QColor, colour);

    BatchRenameRuler ruler;
    ruler.setData(text, matches, deletes, markers);
    ruler.setPositionIndex(position);
    const QImage image = ruler.grab().toImage();
    QCOMPARE(pixelAt(image, spot.x(), spot.y()).name(), colour.name());
}

void TestBatchRenameRuler::clicks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("expected"); // -1: no signal

    const QString ten = QStringLiteral("0123456789");
    QTest::newRow("left of the first cell") << ten << true << 3 << int(Qt::LeftButton) << 0;
    QTest::newRow("gap after cell 0") << ten << true << 37 << int(Qt::LeftButton) << 0;
    QTest::newRow("start of cell 1") << ten << true << 38 << int(Qt::LeftButton) << 1;
    QTest::newRow("far right") << ten << true << 5000 << int(Qt::LeftButton) << 10;
    QTest::newRow("interaction off") << ten << false << 38 << int(Qt::LeftButton) << -1;
    QTest::newRow("right button") << ten << true << 38 << int(Qt::RightButton) << -1;
    QTest::newRow("empty text") << QString() << true << 20 << int(Qt::LeftButton) << -1;
}

void TestBatchRenameRuler::clicks()
{
    QFETCH(QString, text);
    QFETCH(bool, interaction);
    QFETCH(int, x);
    QFETCH(int, button);
    QFETCH(int, expected);

    BatchRenameRuler ruler;
    ruler.setData(text, {}, {}, {});
    ruler.setInteractionEnabled(interaction);
    QSignalSpy clicked(&ruler, &BatchRenameRuler::positionClicked);
    pressAt(&ruler, QPoint(x, 30), Qt::MouseButton(button));
    if (expected < 0) {
        QCOMPARE(clicked.count(), 0);
    } else {
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toInt(), expected);
        QCOMPARE(ruler.charIndexAt(QPoint(x, 30)), expected);
    }
}

void TestBatchRenameRuler::interactionCursorAndTooltip()
{
    BatchRenameRuler ruler;
    ruler.setInteractionEnabled(true); // empty text: stays the arrow
    QCOMPARE(ruler.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(ruler.toolTip(), QStringLiteral("クリックで指定位置を設定します (0 始まり)"));
    ruler.setData(QStringLiteral("abc"), {}, {}, {});
    ruler.setInteractionEnabled(true); // unchanged: nothing changes
    QCOMPARE(ruler.cursor().shape(), Qt::ArrowCursor);
    ruler.setInteractionEnabled(false);
    QVERIFY(ruler.toolTip().isEmpty());
    ruler.setInteractionEnabled(true);
    QCOMPARE(ruler.cursor().shape(), Qt::PointingHandCursor);
}

void TestBatchRenameRuler::emptyTextShowsTheHint()
{
    BatchRenameRuler ruler;
    ruler.resize(400, 66);
    ruler.setData(QString(), {}, {}, {});
    ruler.resize(400, 66);
    const QImage image = ruler.grab().toImage();
    // Only the hint is drawn: some pixels of text, no cells, and the hint
    // colour among them.
    int inked = 0;
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            if (c != QColor(Qt::white)) {
                ++inked;
                darkest = qMin(darkest, c.red());
            }
        }
    }
    QVERIFY(inked > 20);
    QVERIFY2(darkest >= 0x8A - 8, qPrintable(QString::number(darkest))); // never darker than the hint grey
    QCOMPARE(QColor(image.pixel(cellSpot(0))).name(), QColor(Qt::white).name()); // no cell
}

PELMORA_TEST_MAIN(TestBatchRenameRuler)
#include "tst_batchrenameruler.moc"
