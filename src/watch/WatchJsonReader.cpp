#include "watch/WatchJsonReader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

// The deepest nesting QJsonDocument::fromJson reads.
constexpr std::size_t kWatchJsonMaxDepth = 1024;

inline bool watchJsonIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline int watchJsonHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline quint64 watchJsonLoadWord(const char *p)
{
    quint64 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether any of the eight bytes of the word is the given byte (exact: a
// borrow can only mark bytes above a real match).
inline bool watchJsonHasByte(quint64 word, unsigned char byte)
{
    const quint64 x = word ^ (0x0101010101010101ull * byte);
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

inline bool watchJsonIsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// An integer literal ("-"? digits) that fits qint64.
bool watchJsonParseInteger(const char *begin, const char *end, qint64 *out)
{
    const auto result = std::from_chars(begin, end, *out);
    return result.ec == std::errc() && result.ptr == end;
}

} // namespace

WatchJsonReader::WatchJsonReader(const QByteArray &bytes)
    : m_data(bytes.constData()), m_size(bytes.size())
{
    m_first.reserve(16);
    if (m_size >= 3 && std::memcmp(m_data, "\xEF\xBB\xBF", 3) == 0)
        m_pos = 3;
}

bool WatchJsonReader::fail(const char *what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 at offset %2").arg(QLatin1String(what)).arg(m_pos);
    return false;
}

WatchJsonReader::Kind WatchJsonReader::peek()
{
    if (failed())
        return Kind::Invalid;
    skipWhitespace();
    if (m_pos >= m_size)
        return Kind::Invalid;
    switch (m_data[m_pos]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f': return Kind::Bool;
    case 'n': return Kind::Null;
    default: return Kind::Number; // as Qt's parser: anything else is scanned as a number
    }
}

bool WatchJsonReader::enter()
{
    if (m_first.size() >= kWatchJsonMaxDepth)
        return fail("nesting too deep");
    m_first.push_back(1);
    return true;
}

bool WatchJsonReader::beginObject()
{
    if (peek() != Kind::Object)
        return fail("object expected");
    ++m_pos;
    return enter();
}

bool WatchJsonReader::beginArray()
{
    if (peek() != Kind::Array)
        return fail("array expected");
    ++m_pos;
    return enter();
}

// Between members or elements: the closing bracket ends the container
// (false), a comma (not before the first) goes on (true).
bool WatchJsonReader::separator(char close)
{
    if (failed() || m_first.empty())
        return fail("no open container");
    skipWhitespace();
    if (m_pos >= m_size)
        return fail("unterminated container");
    const char c = m_data[m_pos];
    if (m_first.back()) {
        if (c == close) {
            ++m_pos;
            m_first.pop_back();
            return false;
        }
        m_first.back() = 0;
        return true;
    }
    if (c == close) {
        ++m_pos;
        m_first.pop_back();
        return false;
    }
    if (c != ',')
        return fail("comma expected");
    ++m_pos;
    return true;
}

bool WatchJsonReader::nextMember(QByteArray *key)
{
    QByteArrayView view;
    if (!nextMember(&view))
        return false;
    if (key)
        *key = view.toByteArray();
    return true;
}

bool WatchJsonReader::nextMember(QByteArrayView *key)
{
    if (!separator('}'))
        return false;
    skipWhitespace();
    if (m_pos >= m_size || m_data[m_pos] != '"')
        return fail("member name expected");
    // Names are short and plain: one look for the closing quote; anything
    // else (escapes, non-ASCII) goes through the full decoder.
    qsizetype end = m_pos + 1;
    while (end < m_size) {
        const unsigned char c = static_cast<unsigned char>(m_data[end]);
        if (c == '"' || c == '\\' || c >= 0x80)
            break;
        ++end;
    }
    QByteArrayView name;
    if (end < m_size && m_data[end] == '"') {
        name = QByteArrayView(m_data + m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
    } else {
        if (!scanString(nullptr, &m_keyBuffer))
            return false;
        name = QByteArrayView(m_keyBuffer);
    }
    skipWhitespace();
    if (m_pos >= m_size || m_data[m_pos] != ':')
        return fail("colon expected");
    ++m_pos;
    if (key)
        *key = name;
    return true;
}

bool WatchJsonReader::nextElement()
{
    return separator(']');
}

// Reads the string at the position (which holds the opening quote) into
// UTF-16 text, or, for member names, into UTF-8 bytes.
bool WatchJsonReader::scanString(QString *out, QByteArray *utf8)
{
    ++m_pos; // opening quote
    // Find the end first (its length bounds the decoded length) and whether
    // the text is plain ASCII without escapes.
    qsizetype end = m_pos;
    bool plain = true;
    // Eight bytes at a time while none of them is a quote or a backslash
    // (paths are long); the byte loop below takes over at the first one.
    {
        quint64 high = 0;
        while (m_size - end >= 8) {
            const quint64 word = watchJsonLoadWord(m_data + end);
            if (watchJsonHasByte(word, '"') || watchJsonHasByte(word, '\\'))
                break;
            high |= word;
            end += 8;
        }
        if (high & 0x8080808080808080ull)
            plain = false;
    }
    while (end < m_size) {
        const unsigned char c = static_cast<unsigned char>(m_data[end]);
        if (c == '"')
            break;
        if (c == '\\') {
            plain = false;
            end += 2;
            continue;
        }
        if (c >= 0x80)
            plain = false;
        ++end;
    }
    if (end >= m_size)
        return fail("unterminated string");

    if (utf8 && plain) {
        *utf8 = QByteArray(m_data + m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }

    if (out && plain) {
        *out = QString::fromLatin1(m_data + m_pos, end - m_pos);
        m_pos = end + 1;
        return true;
    }

    QString text;
    QString &target = out ? *out : text;
    target.resize(end - m_pos);
    char16_t *dst = reinterpret_cast<char16_t *>(target.data());
    char16_t *const first = dst;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(m_data + m_pos);
    const unsigned char *const stop = reinterpret_cast<const unsigned char *>(m_data + end);
    while (p < stop) {
        const unsigned char c = *p;
        if (c < 0x80) {
            // A run of plain ASCII widened eight bytes at a time.
            if (stop - p >= 8) {
                const quint64 word = watchJsonLoadWord(reinterpret_cast<const char *>(p));
                if (!(word & 0x8080808080808080ull) && !watchJsonHasByte(word, '\\')) {
                    for (int k = 0; k < 8; ++k)
                        dst[k] = p[k];
                    dst += 8;
                    p += 8;
                    continue;
                }
            }
            if (c != '\\') {
                *dst++ = c;
                ++p;
                continue;
            }
            ++p; // backslash; the scan above made sure a byte follows
            const unsigned char e = *p++;
            switch (e) {
            case 'b': *dst++ = u'\b'; break;
            case 'f': *dst++ = u'\f'; break;
            case 'n': *dst++ = u'\n'; break;
            case 'r': *dst++ = u'\r'; break;
            case 't': *dst++ = u'\t'; break;
            case 'u': {
                if (stop - p < 4)
                    return fail("bad \\u escape");
                int unit = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = watchJsonHexValue(char(p[k]));
                    if (h < 0)
                        return fail("bad \\u escape");
                    unit = unit * 16 + h;
                }
                p += 4;
                *dst++ = char16_t(unit);
                break;
            }
            default:
                // Qt keeps the escaped byte itself ('"', '\\', '/', and any
                // other), a byte above 0x7f as that Latin-1 code unit; the
                // bytes after it are read as usual.
                *dst++ = e;
                break;
            }
            continue;
        }
        // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
        char32_t cp = 0;
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            cp = c & 0x1F;
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            cp = c & 0x0F;
            extra = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            cp = c & 0x07;
            extra = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return fail("invalid UTF-8");
        }
        if (stop - p <= extra)
            return fail("invalid UTF-8");
        if (p[1] < lo || p[1] > hi)
            return fail("invalid UTF-8");
        for (int k = 1; k <= extra; ++k) {
            if (!watchJsonIsContinuation(p[k]))
                return fail("invalid UTF-8");
            cp = (cp << 6) | (p[k] & 0x3F);
        }
        p += extra + 1;
        if (cp >= 0x10000) {
            *dst++ = QChar::highSurrogate(cp);
            *dst++ = QChar::lowSurrogate(cp);
        } else {
            *dst++ = char16_t(cp);
        }
    }
    target.truncate(dst - first);
    m_pos = end + 1;
    if (utf8)
        *utf8 = target.toUtf8();
    return true;
}

bool WatchJsonReader::readString(QString *out)
{
    if (peek() != Kind::String)
        return fail("string expected");
    QString scratch;
    return scanString(out ? out : &scratch, nullptr);
}

bool WatchJsonReader::peekPlainString(QByteArrayView *raw)
{
    if (peek() != Kind::String)
        return false;
    const char *begin = m_data + m_pos + 1;
    const void *quote = std::memchr(begin, '"', size_t(m_size - m_pos - 1));
    if (!quote)
        return false;
    const qsizetype length = static_cast<const char *>(quote) - begin;
    if (std::memchr(begin, '\\', size_t(length)))
        return false;
    *raw = QByteArrayView(begin, length);
    return true;
}

void WatchJsonReader::consumePeekedString(QByteArrayView raw)
{
    m_pos += raw.size() + 2;
}

bool WatchJsonReader::readNumber(Number *out)
{
    if (peek() != Kind::Number)
        return fail("number expected");
    // Scanned as Qt scans: an optional minus, "0" or any digits, an
    // optional fraction, an optional exponent; the text is then read as an
    // integer when it has neither fraction digits nor exponent and fits,
    // else as a double that must be finite and not vanish to nothing.
    const qsizetype start = m_pos;
    bool integerForm = true;
    if (m_pos < m_size && m_data[m_pos] == '-')
        ++m_pos;
    if (m_pos < m_size && m_data[m_pos] == '0') {
        ++m_pos;
    } else {
        while (m_pos < m_size && watchJsonIsDigit(m_data[m_pos]))
            ++m_pos;
    }
    if (m_pos < m_size && m_data[m_pos] == '.') {
        ++m_pos;
        while (m_pos < m_size && watchJsonIsDigit(m_data[m_pos])) {
            integerForm = false;
            ++m_pos;
        }
    }
    if (m_pos < m_size && (m_data[m_pos] == 'e' || m_data[m_pos] == 'E')) {
        integerForm = false;
        ++m_pos;
        if (m_pos < m_size && (m_data[m_pos] == '-' || m_data[m_pos] == '+'))
            ++m_pos;
        while (m_pos < m_size && watchJsonIsDigit(m_data[m_pos]))
            ++m_pos;
    }
    const char *begin = m_data + start;
    const char *end = m_data + m_pos;
    Number n;
    if (integerForm && watchJsonParseInteger(begin, end, &n.integer)) {
        n.isInteger = true;
        n.value = double(n.integer);
    } else {
        double d = 0;
        const auto result = std::from_chars(begin, end, d);
        if (begin == end || result.ec != std::errc() || result.ptr != end || !std::isfinite(d))
            return fail("illegal number");
        n.value = d;
    }
    if (out)
        *out = n;
    return true;
}

bool WatchJsonReader::readBool(bool *out)
{
    if (peek() != Kind::Bool)
        return fail("true or false expected");
    if (m_size - m_pos >= 4 && std::memcmp(m_data + m_pos, "true", 4) == 0) {
        m_pos += 4;
        if (out)
            *out = true;
        return true;
    }
    if (m_size - m_pos >= 5 && std::memcmp(m_data + m_pos, "false", 5) == 0) {
        m_pos += 5;
        if (out)
            *out = false;
        return true;
    }
    return fail("illegal value");
}

bool WatchJsonReader::readNull()
{
    if (peek() != Kind::Null)
        return fail("null expected");
    if (m_size - m_pos >= 4 && std::memcmp(m_data + m_pos, "null", 4) == 0) {
        m_pos += 4;
        return true;
    }
    return fail("illegal value");
}

bool WatchJsonReader::skipValue()
{
    switch (peek()) {
    case Kind::Object:
        if (!beginObject())
            return false;
        while (nextMember(static_cast<QByteArrayView *>(nullptr))) {
            if (!skipValue())
                return false;
        }
        return !failed();
    case Kind::Array:
        if (!beginArray())
            return false;
        while (nextElement()) {
            if (!skipValue())
                return false;
        }
        return !failed();
    case Kind::String: return readString(nullptr);
    case Kind::Number: return readNumber(nullptr);
    case Kind::Bool: return readBool(nullptr);
    case Kind::Null: return readNull();
    case Kind::Invalid: break;
    }
    return fail("value expected");
}

bool WatchJsonReader::readValue(QJsonValue *out)
{
    switch (peek()) {
    case Kind::Object: {
        QJsonObject object;
        if (!beginObject())
            return false;
        QByteArray key;
        while (nextMember(&key)) {
            const QString name = QString::fromUtf8(key);
            QJsonValue value;
            if (!readValue(&value))
                return false;
            object.insert(name, value); // a repeated name: the last one counts
        }
        if (failed())
            return false;
        *out = object;
        return true;
    }
    case Kind::Array: {
        QJsonArray array;
        if (!beginArray())
            return false;
        while (nextElement()) {
            QJsonValue value;
            if (!readValue(&value))
                return false;
            array.append(value);
        }
        if (failed())
            return false;
        *out = array;
        return true;
    }
    case Kind::String: {
        QString text;
        if (!readString(&text))
            return false;
        *out = text;
        return true;
    }
    case Kind::Number: {
        Number n;
        if (!readNumber(&n))
            return false;
        *out = n.isInteger ? QJsonValue(n.integer) : QJsonValue(n.value);
        return true;
    }
    case Kind::Bool: {
        bool b = false;
        if (!readBool(&b))
            return false;
        *out = b;
        return true;
    }
    case Kind::Null:
        if (!readNull())
            return false;
        *out = QJsonValue(QJsonValue::Null);
        return true;
    case Kind::Invalid: break;
    }
    return fail("value expected");
}

bool WatchJsonReader::finish()
{
    if (failed())
        return false;
    if (!m_first.empty())
        return fail("unterminated container");
    skipWhitespace();
    if (m_pos != m_size)
        return fail("garbage at the end");
    return true;
}
