#include "TestSupport.h"

#include "marquee/MarqueeTextBuilder.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {
// "role:text|role:text" — a compact form of a rich line for tables.
QString mtbtSpans(const MarqueeRichLine &line)
{
    QStringList parts;
    for (const MarqueeTextSpan &span : line.spans)
        parts << QStringLiteral("%1:%2").arg(QString::number(int(span.role)), span.text);
    return parts.join(QLatin1Char('|'));
}

MarqueeProgressSnapshot mtbtFull()
{
    MarqueeProgressSnapshot s;
    s.title = QStringLiteral("転送");
    s.sourceName = QStringLiteral("REC-PC");
    s.destinationName = QStringLiteral("NAS");
    s.doneCount = 3;
    s.totalCount = 10;
    s.fileName = QStringLiteral("番組.ts");
    s.folder = QStringLiteral("/rec/ドラマ");
    s.bytesPerSecond = 50 * 1048576.0;
    s.remainingSeconds = 75;
    return s;
}
} // namespace

class TestMarqueeTextBuilder : public QObject
{
    Q_OBJECT
private slots:
    void spanMerging();
    void numbers_data();
    void numbers();
    void peerPrefixedLine_data();
    void peerPrefixedLine();
    void fillAndSync();
    void speed_data();
    void speed();
    void clock_data();
    void clock();
    void byteSize();
    void progressLines_data();
    void progressLines();
    void signatures();
    void applyProgressAndSample();
    void plainProgressForms();
    void toastLines_data();
    void toastLines();
    void compactMultiline_data();
    void compactMultiline();
    void completion_data();
    void completion();
    void stateLine_data();
    void stateLine();
    void idleAndLanNotices();
};

void TestMarqueeTextBuilder::spanMerging()
{
    MarqueeRichLine line;
    marqueePushSpan(&line, QString(), MarqueeSpanRole::Plain);
    QVERIFY(line.spans.isEmpty());
    marqueePushSep(&line);
    QCOMPARE(mtbtSpans(line), QStringLiteral("0:　"));
    marqueePushSpan(&line, QStringLiteral("a"), MarqueeSpanRole::Plain);
    marqueePushSpan(&line, QStringLiteral("PC"), MarqueeSpanRole::PcName);
    marqueePushSep(&line);
    marqueePushSpan(&line, QStringLiteral("b"), MarqueeSpanRole::Plain);
    marqueePushSpan(&line, QStringLiteral("c"), MarqueeSpanRole::Plain);
    QCOMPARE(mtbtSpans(line), QStringLiteral("0:　a|2:PC|0:　bc"));
    marqueePushSpan(nullptr, QStringLiteral("x"), MarqueeSpanRole::Plain);
    marqueePushSep(nullptr);
    QCOMPARE(marqueeRichCacheKey(line), QStringLiteral("0:　a\n2:PC\n0:　bc\n"));
    QCOMPARE(marqueeRichCacheKey(MarqueeRichLine()), QString());
}

void TestMarqueeTextBuilder::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("spans");
    QTest::newRow("count pair leaves 件 to the tail") << "転送 3 / 10件" << "0:転送 |1:3 / 10|0:件";
    QTest::newRow("clock") << "残り 02:31" << "0:残り |1:02:31";
    QTest::newRow("clock with hours") << "12:05:09 まで" << "1:12:05:09|0: まで";
    QTest::newRow("megabytes") << "1.5 MB" << "1:1.5 MB";
    QTest::newRow("percent") << "12%" << "1:12%";
    QTest::newRow("lower-case kB is no unit") << "1.5 kB" << "0:1.5 kB";
    QTest::newRow("bare number is no number") << "第3話" << "0:第3話";
    QTest::newRow("speed") << "112 MB/s" << "1:112 MB/s";
    QTest::newRow("count unit") << "5件を転送" << "1:5件|0:を転送";
    QTest::newRow("touching matches merge") << "10%5件 済" << "1:10%5件|0: 済";
    QTest::newRow("warning tail") << "2件 エラー" << "1:2件|5: エラー";
    QTest::newRow("warning before numbers stays plain") << "エラー 2件" << "0:エラー |1:2件";
    QTest::newRow("no number with warning") << "転送に失敗しました" << "5:転送に失敗しました";
    QTest::newRow("no number, no warning") << "待機中" << "0:待機中";
    QTest::newRow("full-width digits") << "３件" << "0:３件";
    QTest::newRow("ideographic space around slash") << "3　/　10" << "0:3　/　10";
    QTest::newRow("empty") << "" << "";
}

void TestMarqueeTextBuilder::numbers()
{
    QFETCH(QString, text);
    QFETCH(QString, spans);
    QCOMPARE(mtbtSpans(marqueeRichWithOptionalNumbers(text)), spans);
}

void TestMarqueeTextBuilder::peerPrefixedLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("spans");
    QTest::newRow("trimmed peer prefix") << "REC-PCから振り分け転送" << " REC-PC " << "2:REC-PC|0:から振り分け転送";
    QTest::newRow("rest not searched") << "REC-PC 3件" << "REC-PC" << "2:REC-PC|0: 3件";
    QTest::newRow("name only") << "REC-PC" << "REC-PC" << "2:REC-PC";
    QTest::newRow("other peer: numbers still found") << "NAS 3件" << "REC-PC" << "0:NAS |1:3件";
    QTest::newRow("empty peer") << "NAS 3件" << "" << "0:NAS |1:3件";
}

void TestMarqueeTextBuilder::peerPrefixedLine()
{
    QFETCH(QString, text);
    QFETCH(QString, peer);
    QFETCH(QString, spans);
    QCOMPARE(mtbtSpans(marqueePeerPrefixedLine(text, peer)), spans);
}

void TestMarqueeTextBuilder::fillAndSync()
{
    MarqueeMessage m;
    m.line1 = QStringLiteral("3件");
    m.line2 = QStringLiteral("new");
    m.richLine2.spans.append({QStringLiteral("old"), MarqueeSpanRole::FileName});
    m.line3 = QStringLiteral("x");
    m.richLine3.spans.append({QString(), MarqueeSpanRole::Number});
    marqueeFillMissingRichFromPlain(&m);
    QCOMPARE(mtbtSpans(m.richLine1), QStringLiteral("1:3件"));
    QCOMPARE(mtbtSpans(m.richLine2), QStringLiteral("3:old")); // a rich line with text stays
    QCOMPARE(mtbtSpans(m.richLine3), QStringLiteral("0:x"));
    m.richLine3 = {};
    marqueeSyncPlainFromRich(&m);
    QCOMPARE(m.line1, QStringLiteral("3件"));
    QCOMPARE(m.line2, QStringLiteral("old"));
    QVERIFY(m.line3.isEmpty());
    marqueeFillMissingRichFromPlain(nullptr);
    marqueeSyncPlainFromRich(nullptr);
}

void TestMarqueeTextBuilder::speed_data()
{
    QTest::addColumn<double>("bytesPerSecond");
    QTest::addColumn<QString>("text");
    const double mib = 1048576.0;
    QTest::newRow("1 B/s") << 1.0 << "";
    QTest::newRow("511 B/s") << 511.0 << "0 KB/s";
    QTest::newRow("512 B/s") << 512.0 << "1 KB/s";
    QTest::newRow("just below 0.1 MB/s") << 0.1 * mib - 1 << "102 KB/s";
    QTest::newRow("just above 0.1 MB/s") << 0.1 * mib + 1 << "0.1 MB/s";
    QTest::newRow("9.9 MB/s") << 9.9 * mib << "9.9 MB/s";
    QTest::newRow("10 MB/s") << 10 * mib << "10 MB/s";
    QTest::newRow("112 MB/s") << 112 * mib << "112 MB/s";
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "";
}

void TestMarqueeTextBuilder::speed()
{
    QFETCH(double, bytesPerSecond);
    QFETCH(QString, text);
    QCOMPARE(marqueeFormatSpeed(bytesPerSecond), text);
}

void TestMarqueeTextBuilder::clock_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << qint64(-1) << "";
    QTest::newRow("zero") << qint64(0) << "00:00";
    QTest::newRow("59") << qint64(59) << "00:59";
    QTest::newRow("3599") << qint64(3599) << "59:59";
    QTest::newRow("3600") << qint64(3600) << "01:00:00";
    QTest::newRow("cap") << qint64(360000) << "99:59:59";
}

void TestMarqueeTextBuilder::clock()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(marqueeFormatEtaClock(seconds), text);
}

void TestMarqueeTextBuilder::byteSize()
{
    QVERIFY(marqueeFormatByteSize(0).isEmpty());
    QVERIFY(marqueeFormatByteSize(-5).isEmpty());
    // The C locale's traditional size words, as the completion texts show them.
    QCOMPARE(marqueeFormatByteSize(2048), QLocale::c().formattedDataSize(2048, 1, QLocale::DataSizeTraditionalFormat));
    QCOMPARE(marqueeFormatByteSize(2048), QStringLiteral("2.0 kB"));
    QCOMPARE(marqueeFormatByteSize(1536 * 1048576LL), QStringLiteral("1.5 GB"));
}

void TestMarqueeTextBuilder::progressLines_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("full, one line")
        << "full" << 1
        << QStringList{QStringLiteral("0:転送　|2:REC-PC|0: → |2:NAS|0:　|1:3 / 10|0:　|1:50 MB/s|0:　残り |1:01:15")};
    QTest::newRow("full, two lines")
        << "full" << 2
        << QStringList{QStringLiteral("0:転送　|2:REC-PC|0: → |2:NAS|0:　|1:3 / 10"),
                       QStringLiteral("3:番組.ts|0:　→ |4:/rec/ドラマ|0:　|1:50 MB/s|0:　残り |1:01:15")};
    QTest::newRow("full, three lines")
        << "full" << 3
        << QStringList{QStringLiteral("0:転送　|2:REC-PC|0: → |2:NAS"), QStringLiteral("3:番組.ts|0:　→ |4:/rec/ドラマ"),
                       QStringLiteral("1:3 / 10|0:　|1:50 MB/s|0:　残り |1:01:15")};
    QTest::newRow("line count 0 is one") << "title" << 0 << QStringList{QStringLiteral("0:転送")};
    QTest::newRow("title only, three lines") << "title" << 7 << QStringList{QStringLiteral("0:転送"), QStringLiteral(""), QStringLiteral("")};
    QTest::newRow("no title") << "untitled" << 1 << QStringList{QStringLiteral("0:転送中")};
    QTest::newRow("destination without source") << "dstonly" << 1 << QStringList{QStringLiteral("0:転送")};
    QTest::newRow("count hidden at total 0") << "nototal" << 1 << QStringList{QStringLiteral("0:転送")};
    QTest::newRow("negative done shows 0") << "negdone" << 1 << QStringList{QStringLiteral("0:転送　|1:0 / 10")};
    QTest::newRow("folder stands in for the file")
        << "folderonly" << 2 << QStringList{QStringLiteral("0:転送"), QStringLiteral("3:ドラマ|0:　→ |4:/rec/ドラマ")};
    QTest::newRow("folder equal to file") << "samefolder" << 2 << QStringList{QStringLiteral("0:転送"), QStringLiteral("3:a.ts")};
    QTest::newRow("speed alone on line 2 starts without a separator")
        << "speedonly" << 2 << QStringList{QStringLiteral("0:転送"), QStringLiteral("1:50 MB/s")};
    QTest::newRow("file name with %1 stays") << "percent" << 2 << QStringList{QStringLiteral("0:転送"), QStringLiteral("3:%1 %2.ts")};
}

void TestMarqueeTextBuilder::progressLines()
{
    QFETCH(QString, shape);
    QFETCH(int, lineCount);
    QFETCH(QStringList, lines);
    MarqueeProgressSnapshot s;
    s.title = QStringLiteral("転送");
    if (shape == QLatin1String("full"))
        s = mtbtFull();
    else if (shape == QLatin1String("untitled"))
        s.title = QStringLiteral("  ");
    else if (shape == QLatin1String("dstonly"))
        s.destinationName = QStringLiteral("NAS");
    else if (shape == QLatin1String("nototal"))
        s.doneCount = 3;
    else if (shape == QLatin1String("negdone")) {
        s.doneCount = -2;
        s.totalCount = 10;
    } else if (shape == QLatin1String("folderonly"))
        s.folder = QStringLiteral("/rec/ドラマ");
    else if (shape == QLatin1String("samefolder")) {
        s.fileName = QStringLiteral("a.ts");
        s.folder = QStringLiteral("a.ts");
    } else if (shape == QLatin1String("speedonly"))
        s.bytesPerSecond = 50 * 1048576.0;
    else if (shape == QLatin1String("percent"))
        s.fileName = QStringLiteral("%1 %2.ts");
    const QList<MarqueeRichLine> rich = marqueeProgressRichLines(s, lineCount);
    QStringList got;
    for (const MarqueeRichLine &line : rich)
        got << mtbtSpans(line);
    QCOMPARE(got, lines);
}

void TestMarqueeTextBuilder::signatures()
{
    const QString key = QStringLiteral("transfer.local");
    MarqueeProgressSnapshot a = mtbtFull();
    MarqueeProgressSnapshot b = a;
    b.bytesPerSecond = 70 * 1048576.0;
    b.remainingSeconds = 10;
    QCOMPARE(marqueeProgressStructuralSignature(key, a, 2), marqueeProgressStructuralSignature(key, b, 2));
    QCOMPARE(marqueeProgressScrollIdentity(key, a, 2), marqueeProgressScrollIdentity(key, b, 2));
    QVERIFY(marqueeProgressVolatileSignature(a) != marqueeProgressVolatileSignature(b));
    QCOMPARE(marqueeProgressVolatileSignature(a), QStringLiteral("50 MB/s|01:15"));
    b = a;
    b.doneCount = 4;
    QVERIFY(marqueeProgressStructuralSignature(key, a, 2) != marqueeProgressStructuralSignature(key, b, 2));
    QCOMPARE(marqueeProgressScrollIdentity(key, a, 2), marqueeProgressScrollIdentity(key, b, 2));
    b = a;
    b.fileName = QStringLiteral("次.ts");
    QVERIFY(marqueeProgressStructuralSignature(key, a, 2) != marqueeProgressStructuralSignature(key, b, 2));
    QVERIFY(marqueeProgressScrollIdentity(key, a, 2) != marqueeProgressScrollIdentity(key, b, 2));
    QCOMPARE(marqueeProgressStructuralSignature(key, a, 9), QStringLiteral("transfer.local|番組.ts|3|10|3"));
    a.fileName = QStringLiteral("%1.ts");
    QCOMPARE(marqueeProgressScrollIdentity(key, a, 1),
             QStringLiteral("transfer.local|%1.ts|/rec/ドラマ|REC-PC|NAS|1"));
}

void TestMarqueeTextBuilder::applyProgressAndSample()
{
    MarqueeMessage m;
    m.scrollIdentity = QStringLiteral("kept");
    m.line3 = QStringLiteral("old");
    m.richLine3.spans.append({QStringLiteral("old"), MarqueeSpanRole::Plain});
    marqueeApplyProgressLines(&m, mtbtFull(), 1);
    QCOMPARE(m.scrollIdentity, QStringLiteral("kept")); // no key: left alone
    QVERIFY(m.line2.isEmpty() && m.line3.isEmpty() && m.richLine2.spans.isEmpty() && m.richLine3.spans.isEmpty());
    QCOMPARE(m.line1, m.richLine1.text());

    MarqueeMessage sample;
    sample.key = QStringLiteral("marquee.test");
    marqueeApplyHighlightSample(&sample, 3);
    QCOMPARE(mtbtSpans(sample.richLine1), QStringLiteral("0:LAN差分回収中　|2:REC-PC|0: → |2:このPC"));
    QCOMPARE(mtbtSpans(sample.richLine2), QStringLiteral("3:番組A 第03話.ts"));
    QCOMPARE(mtbtSpans(sample.richLine3), QStringLiteral("1:5 / 12|0:　|1:112 MB/s|0:　残り |1:02:31"));
    QVERIFY(sample.scrollIdentity.startsWith(QStringLiteral("marquee.test|")));
    marqueeApplyHighlightSample(nullptr, 2);
}

void TestMarqueeTextBuilder::plainProgressForms()
{
    const MarqueeProgressSnapshot s = mtbtFull();
    QCOMPARE(marqueeProgressLine1(s), QStringLiteral("転送　REC-PC → NAS　3 / 10件"));
    QCOMPARE(marqueeProgressLine2(s), QStringLiteral("番組.ts　→ /rec/ドラマ　50 MB/s　残り 01:15"));
    QCOMPARE(marqueeProgressLines(s, 1), QStringList{QStringLiteral("転送　3 / 10　50 MB/s　残り 01:15")});
    QCOMPARE(marqueeProgressLines(s, 2),
             (QStringList{QStringLiteral("転送　3 / 10"), QStringLiteral("番組.ts　→ /rec/ドラマ　50 MB/s　残り 01:15")}));
    QCOMPARE(marqueeProgressLines(s, 3), (QStringList{QStringLiteral("転送　REC-PC → NAS"), QStringLiteral("番組.ts"),
                                                       QStringLiteral("3 / 10　50 MB/s　残り 01:15")}));
}

void TestMarqueeTextBuilder::toastLines_data()
{
    QTest::addColumn<int>("lineCount");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line, two text lines") << 1 << "A\nB" << QStringList{QStringLiteral("T　A / B"), QStringLiteral(""), QStringLiteral("")};
    QTest::newRow("one line, empty text") << 1 << "" << QStringList{QStringLiteral("T"), QStringLiteral(""), QStringLiteral("")};
    QTest::newRow("two lines clear the third") << 2 << "共有: A\nB" << QStringList{QStringLiteral("T"), QStringLiteral("A / B"), QStringLiteral("")};
    QTest::newRow("three lines, one text line") << 3 << "  A  " << QStringList{QStringLiteral("T"), QStringLiteral("A"), QStringLiteral("A")};
    QTest::newRow("three lines keep the prefix on line 2")
        << 3 << "共有: 録画\n場所: /srv\nC" << QStringList{QStringLiteral("T"), QStringLiteral("共有: 録画"), QStringLiteral("/srv / C")};
    QTest::newRow("three lines, empty text") << 3 << "" << QStringList{QStringLiteral("T"), QStringLiteral(""), QStringLiteral("")};
}

void TestMarqueeTextBuilder::toastLines()
{
    QFETCH(int, lineCount);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    MarqueeMessage m;
    m.line3 = QStringLiteral("before");
    marqueeApplyToastLines(&m, QStringLiteral("T"), text, lineCount);
    QCOMPARE((QStringList{m.line1, m.line2, m.line3}), lines);
    QCOMPARE(m.richLine1.text(), m.line1);
    QCOMPARE(m.richLine3.text(), m.line3);
}

void TestMarqueeTextBuilder::compactMultiline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("compact");
    QTest::newRow("blank lines and prefixes") << "a\n\n   \n共有:\n 場所: b \n" << "a / b";
    QTest::newRow("prefix inside a line stays") << "x 共有: y" << "x 共有: y";
    QTest::newRow("full-width colon is no prefix") << "共有：y" << "共有：y";
    QTest::newRow("empty") << "" << "";
}

void TestMarqueeTextBuilder::compactMultiline()
{
    QFETCH(QString, text);
    QFETCH(QString, compact);
    QCOMPARE(marqueeCompactMultiline(text), compact);
}

void TestMarqueeTextBuilder::completion_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("count");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("spans");
    QTest::addColumn<QString>("plain");
    QTest::newRow("count only") << "" << 3 << qint64(0) << "0:完了しました　|1:3件" << "完了しました　3件";
    QTest::newRow("bytes only") << "転送完了" << 0 << qint64(2048) << "0:転送完了 / |1:2.0 kB" << "転送完了　2.0 kB";
    QTest::newRow("both") << "転送完了" << 2 << qint64(2048) << "0:転送完了　|1:2件|0: / |1:2.0 kB"
                          << "転送完了　2件 / 2.0 kB";
    QTest::newRow("warning title") << "一部エラー" << 0 << qint64(0) << "5:一部エラー" << "一部エラー";
    QTest::newRow("title with %1") << "%1 完了" << 1 << qint64(0) << "0:%1 完了　|1:1件" << "%1 完了　1件";
}

void TestMarqueeTextBuilder::completion()
{
    QFETCH(QString, title);
    QFETCH(int, count);
    QFETCH(qint64, bytes);
    QFETCH(QString, spans);
    QFETCH(QString, plain);
    MarqueeMessage m;
    m.line2 = QStringLiteral("x");
    marqueeApplyCompletionLines(&m, title, count, bytes);
    QCOMPARE(mtbtSpans(m.richLine1), spans);
    QVERIFY(m.line2.isEmpty() && m.line3.isEmpty());
    QCOMPARE(marqueeCompletionText(title, count, bytes), plain);
}

void TestMarqueeTextBuilder::stateLine_data()
{
    QTest::addColumn<bool>("showLan");
    QTest::addColumn<bool>("lanEnabled");
    QTest::addColumn<QStringList>("online");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<bool>("watch");
    QTest::addColumn<QString>("spans");
    const QStringList none;
    QTest::newRow("no LAN part, idle") << false << false << none << none << false << "0:待機中";
    QTest::newRow("no LAN part, watching") << false << true << none << none << true << "0:自動振り分け監視中";
    QTest::newRow("LAN off") << true << false << none << none << false << "0:LAN: 無効　待機中";
    QTest::newRow("one online of three") << true << true << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")} << false
                                         << "0:LAN: |2:A|0: 接続中 / 2台オフライン　待機中";
    QTest::newRow("one online alone") << true << true << QStringList{QStringLiteral("A")} << QStringList{QStringLiteral("A")} << false
                                      << "0:LAN: |2:A|0: 接続中　待機中";
    QTest::newRow("two online of two") << true << true << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{QStringLiteral("A"), QStringLiteral("B")} << false
                                       << "0:LAN: 2台接続中　待機中";
    QTest::newRow("two online of three") << true << true << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                                         << true << "0:LAN: 2台接続中 / 1台オフライン　自動振り分け監視中";
    QTest::newRow("one known offline") << true << true << none << QStringList{QStringLiteral("B")} << false
                                       << "0:LAN: |2:B|0: オフライン　接続待ち　待機中";
    QTest::newRow("two known offline") << true << true << none << QStringList{QStringLiteral("B"), QStringLiteral("C")} << false
                                       << "0:LAN: 2台オフライン　接続待ち　待機中";
    QTest::newRow("nobody known") << true << true << none << none << false << "0:LAN: 接続待ち　待機中";
}

void TestMarqueeTextBuilder::stateLine()
{
    QFETCH(bool, showLan);
    QFETCH(bool, lanEnabled);
    QFETCH(QStringList, online);
    QFETCH(QStringList, known);
    QFETCH(bool, watch);
    QFETCH(QString, spans);
    MarqueeCurrentStateInput in;
    in.showLanState = showLan;
    in.lanEnabled = lanEnabled;
    in.onlinePeerNames = online;
    in.knownPeerNames = known;
    in.watchActive = watch;
    QCOMPARE(mtbtSpans(marqueeBuildCurrentStateLine(in)), spans);
}

void TestMarqueeTextBuilder::idleAndLanNotices()
{
    MarqueeCurrentStateInput in;
    in.showLanState = true;
    in.lanEnabled = true;
    in.onlinePeerNames = {QStringLiteral("A")};
    const MarqueeRichLine state = marqueeBuildCurrentStateLine(in);
    MarqueeMessage m;
    marqueeApplyIdleLines(&m, state, 1);
    QCOMPARE(mtbtSpans(m.richLine1), QStringLiteral("0:Pelmora　LAN: |2:A|0: 接続中　待機中"));
    QVERIFY(m.line2.isEmpty());
    marqueeApplyIdleLines(&m, state, 2);
    QCOMPARE(m.line1, QStringLiteral("Pelmora"));
    QCOMPARE(m.line2, state.text());
    marqueeApplyIdleLines(&m, MarqueeRichLine(), 1);
    QCOMPARE(m.line1, QStringLiteral("Pelmora"));
    QCOMPARE(marqueeIdleLine1(), QStringLiteral("Pelmora"));
    QCOMPARE(marqueeWaitingText(), QStringLiteral("待機中"));

    QCOMPARE(marqueeLanConnectedNotice({QStringLiteral("REC-PC")}), QStringLiteral("LAN: REC-PCに接続しました"));
    QCOMPARE(marqueeLanConnectedNotice({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("LAN: 接続しました"));
    QCOMPARE(marqueeLanConnectedNotice({}), QStringLiteral("LAN: 接続しました"));
    QCOMPARE(marqueeLanDisconnectedNotice({QStringLiteral("%1")}), QStringLiteral("LAN: %1との接続が切れました"));
    QCOMPARE(marqueeLanDisconnectedNotice({QStringLiteral("A"), QStringLiteral("B")}),
             QStringLiteral("LAN: 接続が切れました"));
}

PELMORA_TEST_MAIN(TestMarqueeTextBuilder)
#include "tst_marqueetextbuilder.moc"
