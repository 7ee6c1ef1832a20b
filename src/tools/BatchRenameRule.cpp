#include "tools/BatchRenameRule.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The numeral tables, built on first use and kept for the life of the process.
const std::array<QString, 10> &kanjiDigits()
{
    static const std::array<QString, 10> digits{QString(), QStringLiteral("一"), QStringLiteral("二"),
                                                QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"),
                                                QStringLiteral("六"), QStringLiteral("七"), QStringLiteral("八"),
                                                QStringLiteral("九")};
    return digits;
}

const std::array<QString, 4> &kanjiUnits()
{
    static const std::array<QString, 4> units{QString(), QStringLiteral("十"), QStringLiteral("百"),
                                              QStringLiteral("千")};
    return units;
}

const std::array<std::pair<int, QString>, 13> &romanTable()
{
    static const std::array<std::pair<int, QString>, 13> table{{
        {1000, QStringLiteral("M")},
        {900, QStringLiteral("CM")},
        {500, QStringLiteral("D")},
        {400, QStringLiteral("CD")},
        {100, QStringLiteral("C")},
        {90, QStringLiteral("XC")},
        {50, QStringLiteral("L")},
        {40, QStringLiteral("XL")},
        {10, QStringLiteral("X")},
        {9, QStringLiteral("IX")},
        {5, QStringLiteral("V")},
        {4, QStringLiteral("IV")},
        {1, QStringLiteral("I")},
    }};
    return table;
}

// Zeros go between the sign and the digits, so -5 at width 3 reads "-05",
// not "0-5".
QString padded(int value, int digits)
{
    const int width = std::max(digits, 1);
    QString text = QString::number(value);
    if (text.size() >= width)
        return text;
    const bool negative = value < 0;
    const QString zeros(width - text.size(), QLatin1Char('0'));
    return negative ? QLatin1Char('-') + zeros + text.mid(1) : zeros + text;
}

int bounded(int value, int low, int high)
{
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

QString BatchRenameRule::numberTypeLabel(NumberType type)
{
    const char *label = nullptr;
    switch (type) {
    case NumberType::Arabic:
        label = QT_TRANSLATE_NOOP("QObject", "アラビア数字 (1,2,3)");
        break;
    case NumberType::ZeroPadded:
        label = QT_TRANSLATE_NOOP("QObject", "ゼロ埋め (001,002)");
        break;
    case NumberType::Kanji:
        label = QT_TRANSLATE_NOOP("QObject", "漢数字 (一,二,三)");
        break;
    case NumberType::Roman:
        label = QT_TRANSLATE_NOOP("QObject", "ローマ数字 (I,II,III)");
        break;
    case NumberType::Greek:
        label = QT_TRANSLATE_NOOP("QObject", "ギリシャ数字");
        break;
    case NumberType::Indian:
        label = QT_TRANSLATE_NOOP("QObject", "インド数字");
        break;
    case NumberType::Devanagari:
        label = QT_TRANSLATE_NOOP("QObject", "デーヴァナーガリー数字");
        break;
    }
    return label ? QCoreApplication::translate("QObject", label) : QString();
}

QString BatchRenameRule::toKanji(int value)
{
    if (value == 0)
        return QStringLiteral("〇");
    if (value < 0 || value > 9999)
        return QString::number(value);
    const QString decimal = QString::number(value);
    QString out;
    for (qsizetype i = 0; i < decimal.size(); ++i) {
        const int digit = decimal.at(i).digitValue();
        const int k = int(decimal.size() - 1 - i);
        if (digit == 0)
            continue;
        if (digit == 1 && k == 1) {
            out += kanjiUnits()[1];
            continue;
        }
        out += kanjiDigits()[size_t(digit)] + kanjiUnits()[size_t(k)];
    }
    return out;
}

QString BatchRenameRule::toRoman(int value)
{
    if (value < 1 || value > 3999)
        return QString::number(value);
    QString out;
    int rest = value;
    for (const auto &[amount, symbol] : romanTable()) {
        while (rest >= amount) {
            out += symbol;
            rest -= amount;
        }
    }
    return out;
}

QString BatchRenameRule::formatNumber(int value, const SequenceConfig &config)
{
    switch (config.numberType) {
    case NumberType::ZeroPadded:
        return padded(value, config.digits);
    case NumberType::Arabic:
        return config.zeroPad ? padded(value, config.digits) : QString::number(value);
    case NumberType::Kanji:
        return toKanji(value);
    case NumberType::Roman:
        return toRoman(value);
    default:
        return QString::number(value);
    }
}

QString BatchRenameRule::buildInsertText(const QList<InsertPart> &parts, int index)
{
    QString out;
    for (const InsertPart &part : parts) {
        if (!part.isSequence()) {
            out += part.text;
            continue;
        }
        // Signed 32-bit arithmetic that wraps instead of overflowing.
        const qint64 wide = qint64(part.sequence.start) + qint64(index) * qint64(part.sequence.step);
        out += formatNumber(static_cast<qint32>(static_cast<quint32>(quint64(wide))), part.sequence);
    }
    return out;
}

QString BatchRenameRule::apply(const QString &name, int index) const
{
    QString result = name;
    const int length = int(result.size());
    switch (type) {
    case DeleteMatches:
        if (!text.isEmpty())
            result.remove(text, Qt::CaseSensitive);
        return result;
    case DeleteFromStart:
        return result.mid(bounded(count, 0, length));
    case DeleteFromEnd:
        result.chop(bounded(count, 0, length));
        return result;
    case DeleteAtPosition: {
        const int p = bounded(position, 0, length);
        const int n = bounded(count, 0, length - p);
        return result.remove(p, n);
    }
    case DeleteBeforePosition: {
        const int p = bounded(position, 0, length);
        const int n = std::min(count, p);
        if (n > 0)
            result.remove(p - n, n);
        return result;
    }
    default:
        break;
    }

    if (type < InsertAtStart || type > InsertAfterMatch)
        return result;
    const QString insert = buildInsertText(parts, index);
    if (insert.isEmpty())
        return result;
    switch (type) {
    case InsertAtStart:
        return insert + result;
    case InsertAtEnd:
        return result + insert;
    case InsertAtPosition:
        return result.insert(bounded(position, 0, length), insert);
    case InsertBeforeMatch:
    case InsertAfterMatch: {
        if (text.isEmpty())
            return result;
        const qsizetype at = result.indexOf(text, 0, Qt::CaseSensitive);
        if (at < 0)
            return result;
        return result.insert(type == InsertBeforeMatch ? at : at + text.size(), insert);
    }
    default:
        return result;
    }
}

QList<QPair<int, int>> BatchRenameRule::deleteRangesForPreview(Type type, int textLength, int count, int position,
                                                               const QList<QPair<int, int>> &matchRanges)
{
    const int length = textLength;
    switch (type) {
    case DeleteMatches:
        return matchRanges;
    case DeleteFromStart:
        return {{0, std::min(length, count)}};
    case DeleteFromEnd:
        return {{std::max(length - count, 0), std::min(count, length)}};
    case DeleteAtPosition:
        return {{std::min(position, length), std::min(count, std::max(length - position, 0))}};
    case DeleteBeforePosition: {
        const int p = std::min(length, position);
        return {{std::max(p - count, 0), std::min(count, p)}};
    }
    default:
        return {};
    }
}

QList<int> BatchRenameRule::insertMarkersForPreview(Type type, int textLength, int position,
                                                    const QList<QPair<int, int>> &matchRanges)
{
    switch (type) {
    case InsertAtStart:
        return {0};
    case InsertAtEnd:
        return {textLength};
    case InsertAtPosition:
        return {bounded(position, 0, textLength)};
    case InsertBeforeMatch:
        if (matchRanges.isEmpty())
            return {};
        return {matchRanges.first().first};
    case InsertAfterMatch:
        if (matchRanges.isEmpty())
            return {};
        return {matchRanges.first().first + matchRanges.first().second};
    default:
        return {};
    }
}
