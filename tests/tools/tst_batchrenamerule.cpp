#include "TestSupport.h"

#include "app/JsonTranslator.h"
#include "tools/BatchRenameRule.h"

#include <QCoreApplication>

using RangeList = QList<QPair<int, int>>;

namespace {

InsertPart fixedPart(const QString &text)
{
    InsertPart part;
    part.kind = 0;
    part.text = text;
    return part;
}

InsertPart sequencePart(int start, int step, int digits, bool zeroPad, NumberType type)
{
    InsertPart part;
    part.kind = 1;
    part.sequence.start = start;
    part.sequence.step = step;
    part.sequence.digits = digits;
    part.sequence.zeroPad = zeroPad;
    part.sequence.numberType = type;
    return part;
}

BatchRenameRule makeRule(int type, const QString &text, int count, int position, const QList<InsertPart> &parts)
{
    BatchRenameRule rule;
    rule.type = static_cast<BatchRenameRule::Type>(type);
    rule.text = text;
    rule.count = count;
    rule.position = position;
    rule.parts = parts;
    return rule;
}

} // namespace

class TestBatchRenameRule : public QObject
{
    Q_OBJECT

private slots:
    void ruleEdits_data();
    void ruleEdits();
    void sequenceNumbers_data();
    void sequenceNumbers();
    void numerals_data();
    void numerals();
    void insertTextJoinsParts();
    void deletePreview_data();
    void deletePreview();
    void insertPreview_data();
    void insertPreview();
    void numberTypeLabels_data();
    void numberTypeLabels();
};

void TestBatchRenameRule::ruleEdits_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    const QString none;
    QTest::newRow("delete matches") << 0 << "a" << 1 << 0 << none << "banana" << "bnn";
    QTest::newRow("delete matches, empty text") << 0 << "" << 1 << 0 << none << "banana" << "banana";
    QTest::newRow("delete matches without overlap") << 0 << "aa" << 1 << 0 << none << "aaaaa" << "a";
    QTest::newRow("delete matches of the original only") << 0 << "ab" << 1 << 0 << none << "aabb" << "ab";
    QTest::newRow("delete matches is case-sensitive") << 0 << "A" << 1 << 0 << none << "banana" << "banana";
    QTest::newRow("delete Japanese matches") << 0 << "【字】" << 1 << 0 << none << "ニュース【字】【字】" << "ニュース";
    QTest::newRow("from start beyond length") << 1 << "" << 10 << 0 << none << "abc" << "";
    QTest::newRow("from start, negative count") << 1 << "" << -3 << 0 << none << "abc" << "abc";
    QTest::newRow("from end") << 2 << "" << 2 << 0 << none << "abcde" << "abc";
    QTest::newRow("from end, zero") << 2 << "" << 0 << 0 << none << "abcde" << "abcde";
    QTest::newRow("at position beyond length") << 3 << "" << 1 << 5 << none << "abc" << "abc";
    QTest::newRow("at position, long count") << 3 << "" << 10 << 1 << none << "abcde" << "a";
    QTest::newRow("at position, negative position") << 3 << "" << 2 << -4 << none << "abcde" << "cde";
    QTest::newRow("before position") << 4 << "" << 2 << 3 << none << "abcde" << "ade";
    QTest::newRow("before position, count past start") << 4 << "" << 5 << 1 << none << "abcde" << "bcde";
    QTest::newRow("before position zero") << 4 << "" << 3 << 0 << none << "abcde" << "abcde";
    QTest::newRow("insert at start") << 5 << "" << 1 << 0 << "X" << "abc" << "Xabc";
    QTest::newRow("insert at end") << 6 << "" << 1 << 0 << "X" << "abc" << "abcX";
    QTest::newRow("insert at position beyond end") << 7 << "" << 1 << 99 << "X" << "abc" << "abcX";
    QTest::newRow("insert at negative position") << 7 << "" << 1 << -2 << "X" << "abc" << "Xabc";
    QTest::newRow("insert at position") << 7 << "" << 1 << 1 << "X" << "abc" << "aXbc";
    QTest::newRow("insert before match") << 8 << "b" << 1 << 0 << "X" << "abcb" << "aXbcb";
    QTest::newRow("insert after match") << 9 << "b" << 1 << 0 << "X" << "abcb" << "abXcb";
    QTest::newRow("insert before missing match") << 8 << "z" << 1 << 0 << "X" << "abcb" << "abcb";
    QTest::newRow("insert after missing match") << 9 << "z" << 1 << 0 << "X" << "abcb" << "abcb";
    QTest::newRow("insert before empty text") << 8 << "" << 1 << 0 << "X" << "abcb" << "abcb";
    QTest::newRow("empty insert text") << 5 << "" << 1 << 0 << "" << "abc" << "abc";
    QTest::newRow("Japanese after match") << 9 << "第" << 1 << 0 << "0" << "第1話" << "第01話";
    QTest::newRow("unknown type") << 10 << "a" << 1 << 0 << "X" << "abc" << "abc";
    QTest::newRow("negative type") << -1 << "a" << 1 << 0 << "X" << "abc" << "abc";
    // A character outside the BMP counts as two units.
    QTest::newRow("surrogate pair counts two") << 1 << "" << 2 << 0 << none << QString::fromUtf8("😀x") << "x";
}

void TestBatchRenameRule::ruleEdits()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(QString, insert);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QList<InsertPart> parts;
    if (!insert.isEmpty())
        parts.append(fixedPart(insert));
    const BatchRenameRule rule = makeRule(type, text, count, position, parts);
    QCOMPARE(rule.apply(name, 0), expected);
    // apply works on a copy.
    QCOMPARE(rule.apply(name, 7), expected);
}

void TestBatchRenameRule::sequenceNumbers_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("zeroPad");
    QTest::addColumn<int>("numberType");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("padded arabic, index 0") << 1 << 1 << 3 << true << 0 << 0 << "001";
    QTest::newRow("padded arabic, index 9") << 1 << 1 << 3 << true << 0 << 9 << "010";
    QTest::newRow("padded arabic, index 99") << 1 << 1 << 3 << true << 0 << 99 << "100";
    QTest::newRow("padded arabic never shortens") << 1 << 1 << 3 << true << 0 << 999 << "1000";
    QTest::newRow("arabic without padding") << 1 << 1 << 3 << false << 0 << 4 << "5";
    QTest::newRow("zero-padded type pads anyway") << 1 << 1 << 3 << false << 1 << 6 << "007";
    QTest::newRow("digits 0 counts as 1") << 5 << 1 << 0 << true << 1 << 0 << "5";
    QTest::newRow("negative digits counts as 1") << 5 << 1 << -4 << false << 1 << 0 << "5";
    QTest::newRow("greek is plain") << 7 << 1 << 3 << true << 4 << 0 << "7";
    QTest::newRow("indian is plain") << 7 << 1 << 3 << true << 5 << 0 << "7";
    QTest::newRow("devanagari is plain") << 7 << 1 << 3 << true << 6 << 0 << "7";
    QTest::newRow("unknown type is plain") << 7 << 1 << 3 << true << 42 << 0 << "7";
    QTest::newRow("kanji ignores padding") << 1 << 1 << 4 << true << 2 << 10 << "十一";
    QTest::newRow("roman ignores padding") << 1 << 1 << 4 << true << 3 << 3 << "IV";
    QTest::newRow("step 10") << 100 << 10 << 2 << false << 0 << 3 << "130";
    QTest::newRow("negative step") << 10 << -3 << 2 << true << 0 << 2 << "04";
    QTest::newRow("negative value keeps its sign first") << 1 << -3 << 3 << true << 0 << 2 << "-05";
    QTest::newRow("episode 120 of 第01話") << 1 << 1 << 2 << true << 0 << 119 << "120";
}

void TestBatchRenameRule::sequenceNumbers()
{
    QFETCH(int, start);
    QFETCH(int, step);
    QFETCH(int, digits);
    QFETCH(bool, zeroPad);
    QFETCH(int, numberType);
    QFETCH(int, index);
    QFETCH(QString, expected);

    const InsertPart part = sequencePart(start, step, digits, zeroPad, static_cast<NumberType>(numberType));
    QCOMPARE(BatchRenameRule::buildInsertText({part}, index), expected);
    // The same number through a rule that inserts it.
    const BatchRenameRule rule = makeRule(BatchRenameRule::InsertAtEnd, QString(), 1, 0, {part});
    QCOMPARE(rule.apply(QStringLiteral("ep"), index), QStringLiteral("ep") + expected);
}

void TestBatchRenameRule::numerals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("kanji 0") << "kanji" << 0 << "〇";
    QTest::newRow("kanji 1") << "kanji" << 1 << "一";
    QTest::newRow("kanji 10") << "kanji" << 10 << "十";
    QTest::newRow("kanji 11") << "kanji" << 11 << "十一";
    QTest::newRow("kanji 19") << "kanji" << 19 << "十九";
    QTest::newRow("kanji 20") << "kanji" << 20 << "二十";
    QTest::newRow("kanji 100") << "kanji" << 100 << "一百";
    QTest::newRow("kanji 105") << "kanji" << 105 << "一百五";
    QTest::newRow("kanji 110") << "kanji" << 110 << "一百十";
    QTest::newRow("kanji 1000") << "kanji" << 1000 << "一千";
    QTest::newRow("kanji 1010") << "kanji" << 1010 << "一千十";
    QTest::newRow("kanji 2024") << "kanji" << 2024 << "二千二十四";
    QTest::newRow("kanji 9999") << "kanji" << 9999 << "九千九百九十九";
    QTest::newRow("kanji 10000") << "kanji" << 10000 << "10000";
    QTest::newRow("kanji -3") << "kanji" << -3 << "-3";
    QTest::newRow("roman 1") << "roman" << 1 << "I";
    QTest::newRow("roman 4") << "roman" << 4 << "IV";
    QTest::newRow("roman 9") << "roman" << 9 << "IX";
    QTest::newRow("roman 1994") << "roman" << 1994 << "MCMXCIV";
    QTest::newRow("roman 3999") << "roman" << 3999 << "MMMCMXCIX";
    QTest::newRow("roman 0") << "roman" << 0 << "0";
    QTest::newRow("roman 4000") << "roman" << 4000 << "4000";
    QTest::newRow("roman -5") << "roman" << -5 << "-5";
}

void TestBatchRenameRule::numerals()
{
    QFETCH(QString, kind);
    QFETCH(int, value);
    QFETCH(QString, expected);
    SequenceConfig config;
    if (kind == QLatin1String("kanji")) {
        QCOMPARE(BatchRenameRule::toKanji(value), expected);
        config.numberType = NumberType::Kanji;
    } else {
        QCOMPARE(BatchRenameRule::toRoman(value), expected);
        config.numberType = NumberType::Roman;
    }
    QCOMPARE(BatchRenameRule::formatNumber(value, config), expected);
}

void TestBatchRenameRule::insertTextJoinsParts()
{
    const QList<InsertPart> parts{fixedPart(QStringLiteral("第")),
                                  sequencePart(1, 1, 2, true, NumberType::Arabic), fixedPart(QStringLiteral("話"))};
    QCOMPARE(BatchRenameRule::buildInsertText(parts, 0), QStringLiteral("第01話"));
    QCOMPARE(BatchRenameRule::buildInsertText(parts, 119), QStringLiteral("第120話"));
    QCOMPARE(BatchRenameRule::buildInsertText({}, 3), QString());
    // Any non-zero kind is a sequence number.
    InsertPart odd = sequencePart(3, 1, 1, false, NumberType::Arabic);
    odd.kind = 7;
    odd.text = QStringLiteral("ignored");
    QCOMPARE(BatchRenameRule::buildInsertText({odd}, 0), QStringLiteral("3"));
    // A start near the top of the range wraps instead of overflowing.
    const InsertPart high = sequencePart(2147483647, 1, 1, false, NumberType::Arabic);
    QCOMPARE(BatchRenameRule::buildInsertText({high}, 1), QStringLiteral("-2147483648"));
}

void TestBatchRenameRule::deletePreview_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::addColumn<RangeList>("matches");
    QTest::addColumn<RangeList>("expected");

    const RangeList matches{{1, 1}, {3, 1}};
    QTest::newRow("matches") << 0 << 6 << 1 << 0 << matches << matches;
    QTest::newRow("from start") << 1 << 10 << 3 << 0 << RangeList() << RangeList{{0, 3}};
    QTest::newRow("from start beyond length") << 1 << 2 << 5 << 0 << RangeList() << RangeList{{0, 2}};
    QTest::newRow("from end beyond length") << 2 << 3 << 5 << 0 << RangeList() << RangeList{{0, 3}};
    QTest::newRow("from end") << 2 << 10 << 4 << 0 << RangeList() << RangeList{{6, 4}};
    QTest::newRow("at position") << 3 << 10 << 4 << 2 << RangeList() << RangeList{{2, 4}};
    QTest::newRow("at position near end") << 3 << 10 << 4 << 8 << RangeList() << RangeList{{8, 2}};
    QTest::newRow("at position beyond end") << 3 << 10 << 4 << 12 << RangeList() << RangeList{{10, 0}};
    QTest::newRow("before position, clipped") << 4 << 10 << 5 << 2 << RangeList() << RangeList{{0, 2}};
    QTest::newRow("before position") << 4 << 10 << 3 << 7 << RangeList() << RangeList{{4, 3}};
    QTest::newRow("before position beyond end") << 4 << 4 << 2 << 9 << RangeList() << RangeList{{2, 2}};
    QTest::newRow("insert type gives none") << 5 << 10 << 3 << 2 << matches << RangeList();
}

void TestBatchRenameRule::deletePreview()
{
    QFETCH(int, type);
    QFETCH(int, length);
    QFETCH(int, count);
    QFETCH(int, position);
    QFETCH(RangeList, matches);
    QFETCH(RangeList, expected);
    QCOMPARE(BatchRenameRule::deleteRangesForPreview(static_cast<BatchRenameRule::Type>(type), length, count, position,
                                                     matches),
             expected);
}

void TestBatchRenameRule::insertPreview_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("position");
    QTest::addColumn<RangeList>("matches");
    QTest::addColumn<QList<int>>("expected");

    const RangeList matches{{2, 3}, {7, 3}};
    QTest::newRow("start") << 5 << 10 << 4 << matches << QList<int>{0};
    QTest::newRow("end") << 6 << 10 << 4 << matches << QList<int>{10};
    QTest::newRow("position") << 7 << 10 << 4 << matches << QList<int>{4};
    QTest::newRow("position beyond end") << 7 << 10 << 40 << matches << QList<int>{10};
    QTest::newRow("negative position") << 7 << 10 << -1 << matches << QList<int>{0};
    QTest::newRow("before first match") << 8 << 10 << 0 << matches << QList<int>{2};
    QTest::newRow("after first match") << 9 << 10 << 0 << matches << QList<int>{5};
    QTest::newRow("before without match") << 8 << 10 << 0 << RangeList() << QList<int>();
    QTest::newRow("after without match") << 9 << 10 << 0 << RangeList() << QList<int>();
    QTest::newRow("delete type gives none") << 1 << 10 << 0 << matches << QList<int>();
}

void TestBatchRenameRule::insertPreview()
{
    QFETCH(int, type);
    QFETCH(int, length);
    QFETCH(int, position);
    QFETCH(RangeList, matches);
    QFETCH(QList<int>, expected);
    QCOMPARE(BatchRenameRule::insertMarkersForPreview(static_cast<BatchRenameRule::Type>(type), length, position,
                                                      matches),
             expected);
}

void TestBatchRenameRule::numberTypeLabels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("japanese");
    QTest::addColumn<QString>("english");

    QTest::newRow("arabic") << 0 << "アラビア数字 (1,2,3)" << "Arabic numerals (1,2,3)";
    QTest::newRow("zero padded") << 1 << "ゼロ埋め (001,002)" << "Zero-padded (001,002)";
    QTest::newRow("kanji") << 2 << "漢数字 (一,二,三)" << "Kanji numerals (一,二,三)";
    QTest::newRow("roman") << 3 << "ローマ数字 (I,II,III)" << "Roman numerals (I,II,III)";
    QTest::newRow("greek") << 4 << "ギリシャ数字" << "Greek numerals";
    QTest::newRow("indian") << 5 << "インド数字" << "Indian numerals";
    QTest::newRow("devanagari") << 6 << "デーヴァナーガリー数字" << "Devanagari numerals";
    QTest::newRow("unknown") << 7 << "" << "";
}

void TestBatchRenameRule::numberTypeLabels()
{
    QFETCH(int, type);
    QFETCH(QString, japanese);
    QFETCH(QString, english);
    QCOMPARE(BatchRenameRule::numberTypeLabel(static_cast<NumberType>(type)), japanese);

    JsonTranslator translator;
    QVERIFY(translator.loadLanguage(QStringLiteral("en")));
    QCoreApplication::installTranslator(&translator);
    const QString translated = BatchRenameRule::numberTypeLabel(static_cast<NumberType>(type));
    QCoreApplication::removeTranslator(&translator);
    QCOMPARE(translated, english);
}

PELMORA_TEST_MAIN(TestBatchRenameRule)
#include "tst_batchrenamerule.moc"
