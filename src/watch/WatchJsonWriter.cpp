#include "watch/WatchJsonWriter.h"

#include <QChar>

#include <charconv>

namespace {

void watchJsonAppendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

void watchJsonAppendEscapedUnit(QByteArray &out, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    const char text[6] = {'\\', 'u', hex[(unit >> 12) & 0xF], hex[(unit >> 8) & 0xF], hex[(unit >> 4) & 0xF],
                          hex[unit & 0xF]};
    out.append(text, 6);
}

} // namespace

void WatchJsonWriter::appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Runs of plain ASCII go out in one piece.
        qsizetype j = i;
        while (j < n && data[j] >= 0x20 && data[j] < 0x80 && data[j] != u'"' && data[j] != u'\\')
            ++j;
        if (j > i) {
            const qsizetype start = out.size();
            out.resize(start + (j - i));
            char *dst = out.data() + start;
            for (qsizetype k = i; k < j; ++k)
                *dst++ = char(data[k]);
            i = j;
            if (i >= n)
                break;
        }
        const char16_t u = data[i];
        if (u == u'"') {
            out.append("\\\"", 2);
        } else if (u == u'\\') {
            out.append("\\\\", 2);
        } else if (u < 0x20) {
            switch (u) {
            case u'\n': out.append("\\n", 2); break;
            case u'\r': out.append("\\r", 2); break;
            case u'\t': out.append("\\t", 2); break;
            case u'\b': out.append("\\b", 2); break;
            case u'\f': out.append("\\f", 2); break;
            default: watchJsonAppendEscapedUnit(out, u); break;
            }
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(data[i + 1])) {
            watchJsonAppendUtf8(out, QChar::surrogateToUcs4(u, data[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            watchJsonAppendEscapedUnit(out, u);
        } else {
            watchJsonAppendUtf8(out, u);
        }
        ++i;
    }
    out.append('"');
}

void WatchJsonWriter::appendKey(QByteArray &out, const char *key)
{
    out.append('"');
    out.append(key);
    out.append("\":", 2);
}

void WatchJsonWriter::appendNumber(QByteArray &out, qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void WatchJsonWriter::appendMember(QByteArray &out, const char *key, const QString &value, bool first)
{
    if (!first)
        out.append(',');
    appendKey(out, key);
    appendString(out, value);
}

void WatchJsonWriter::appendMember(QByteArray &out, const char *key, qint64 value, bool first)
{
    if (!first)
        out.append(',');
    appendKey(out, key);
    appendNumber(out, value);
}
