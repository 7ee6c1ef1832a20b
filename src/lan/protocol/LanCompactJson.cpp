#include "lan/protocol/LanCompactJson.h"

#include <QChar>

#include <cstring>

namespace {
inline char lanCompactJsonHex(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

inline char *lanCompactJsonEscape16(char *cursor, char16_t unit)
{
    *cursor++ = '\\';
    *cursor++ = 'u';
    *cursor++ = lanCompactJsonHex((unit >> 12) & 0xf);
    *cursor++ = lanCompactJsonHex((unit >> 8) & 0xf);
    *cursor++ = lanCompactJsonHex((unit >> 4) & 0xf);
    *cursor++ = lanCompactJsonHex(unit & 0xf);
    return cursor;
}
} // namespace

void LanCompactJson::appendString(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    // At most six bytes per UTF-16 unit (an escape), plus the quotes.
    out.resize(start + 2 + text.size() * 6);
    char *const begin = out.data();
    char *cursor = begin + start;
    *cursor++ = '"';
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *cursor++ = char(u);
                continue;
            }
            *cursor++ = '\\';
            switch (u) {
            case u'"':
                *cursor++ = '"';
                break;
            case u'\\':
                *cursor++ = '\\';
                break;
            case 0x8:
                *cursor++ = 'b';
                break;
            case 0xc:
                *cursor++ = 'f';
                break;
            case 0xa:
                *cursor++ = 'n';
                break;
            case 0xd:
                *cursor++ = 'r';
                break;
            case 0x9:
                *cursor++ = 't';
                break;
            default:
                *cursor++ = 'u';
                *cursor++ = '0';
                *cursor++ = '0';
                *cursor++ = lanCompactJsonHex(u >> 4);
                *cursor++ = lanCompactJsonHex(u & 0xf);
                break;
            }
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t point = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xf0 | (point >> 18));
            *cursor++ = char(0x80 | ((point >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((point >> 6) & 0x3f));
            *cursor++ = char(0x80 | (point & 0x3f));
        } else {
            // No valid UTF-8 for a lone surrogate: the JSON escape instead.
            cursor = lanCompactJsonEscape16(cursor, u);
        }
    }
    *cursor++ = '"';
    out.resize(cursor - begin);
}

void LanCompactJson::appendKey(QByteArray &out, const char *key, bool first)
{
    if (!first)
        out.append(',');
    out.append('"');
    out.append(key, qsizetype(std::strlen(key)));
    out.append("\":", 2);
}

void LanCompactJson::appendInteger(QByteArray &out, qint64 value)
{
    char digits[24];
    char *end = digits + sizeof digits;
    char *cursor = end;
    // Through the unsigned magnitude, so the lowest value needs no special case.
    quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--cursor = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--cursor = '-';
    out.append(cursor, end - cursor);
}

void LanCompactJson::appendBool(QByteArray &out, bool value)
{
    if (value)
        out.append("true", 4);
    else
        out.append("false", 5);
}
