#include "watch/WatchJsonWriter.h"

#include <QChar>

#include <charconv>

namespace {

inline char *watchJsonPutEscapedUnit(char *dst, char16_t unit)
{
    static const char hex[] = "0123456789abcdef";
    dst[0] = '\\';
    dst[1] = 'u';
    dst[2] = hex[(unit >> 12) & 0xF];
    dst[3] = hex[(unit >> 8) & 0xF];
    dst[4] = hex[(unit >> 4) & 0xF];
    dst[5] = hex[unit & 0xF];
    return dst + 6;
}

} // namespace

void WatchJsonWriter::appendString(QByteArray &out, const QString &text)
{
    const qsizetype start = out.size();
    out.resize(start + maxStringBytes(text));
    char *const begin = out.data() + start;
    out.resize(start + (putString(begin, text) - begin));
}

char *WatchJsonWriter::putString(char *dst, const QString &text)
{
    const char16_t *src = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    *dst++ = '"';
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = src[i];
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                *dst++ = char(u);
            } else if (u == u'"') {
                *dst++ = '\\';
                *dst++ = '"';
            } else if (u == u'\\') {
                *dst++ = '\\';
                *dst++ = '\\';
            } else {
                switch (u) {
                case u'\n': *dst++ = '\\'; *dst++ = 'n'; break;
                case u'\r': *dst++ = '\\'; *dst++ = 'r'; break;
                case u'\t': *dst++ = '\\'; *dst++ = 't'; break;
                case u'\b': *dst++ = '\\'; *dst++ = 'b'; break;
                case u'\f': *dst++ = '\\'; *dst++ = 'f'; break;
                default: dst = watchJsonPutEscapedUnit(dst, u); break;
                }
            }
            ++i;
        } else if (u < 0x800) {
            *dst++ = char(0xC0 | (u >> 6));
            *dst++ = char(0x80 | (u & 0x3F));
            ++i;
        } else if (!QChar::isSurrogate(u)) {
            *dst++ = char(0xE0 | (u >> 12));
            *dst++ = char(0x80 | ((u >> 6) & 0x3F));
            *dst++ = char(0x80 | (u & 0x3F));
            ++i;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            const char32_t cp = QChar::surrogateToUcs4(u, src[i + 1]);
            *dst++ = char(0xF0 | (cp >> 18));
            *dst++ = char(0x80 | ((cp >> 12) & 0x3F));
            *dst++ = char(0x80 | ((cp >> 6) & 0x3F));
            *dst++ = char(0x80 | (cp & 0x3F));
            i += 2;
        } else {
            // A lone surrogate: NativePath's form of a byte that is not UTF-8.
            dst = watchJsonPutEscapedUnit(dst, u);
            ++i;
        }
    }
    *dst++ = '"';
    return dst;
}

char *WatchJsonWriter::putNumber(char *dst, qint64 value)
{
    return std::to_chars(dst, dst + MaxNumberBytes, value).ptr;
}

void WatchJsonWriter::appendKey(QByteArray &out, const char *key)
{
    out.append('"');
    out.append(key);
    out.append("\":", 2);
}

void WatchJsonWriter::appendNumber(QByteArray &out, qint64 value)
{
    const qsizetype start = out.size();
    out.resize(start + MaxNumberBytes);
    char *const begin = out.data() + start;
    out.resize(start + (putNumber(begin, value) - begin));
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
