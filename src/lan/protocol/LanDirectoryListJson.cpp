#include "lan/protocol/LanDirectoryListJson.h"

#include "lan/protocol/LanCompactJson.h"
#include "lan/protocol/LanPathSafety.h"
#include "lan/protocol/LanWireNumber.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cstring>

QByteArray LanDirectoryListJson::response(const LanDirectoryListResult &result)
{
    QByteArray out;
    // About 200 bytes an entry; one allocation for most folders.
    out.reserve(256 + result.entries.size() * 224);
    // The keys in QJsonObject's (sorted) order.
    out.append("{\"entries\":[", 12);
    bool first = true;
    for (const RemoteFileEntry &entry : result.entries) {
        if (!first)
            out.append(',');
        first = false;
        entry.appendJson(out);
    }
    out.append(']');
    if (!result.ok) {
        LanCompactJson::appendKey(out, "errorCode", false);
        LanCompactJson::appendString(out, result.errorCode);
        LanCompactJson::appendKey(out, "errorMessage", false);
        LanCompactJson::appendString(out, result.errorMessage);
    }
    LanCompactJson::appendKey(out, "freeBytes", false);
    LanCompactJson::appendInteger(out, result.freeBytes);
    LanCompactJson::appendKey(out, "ok", false);
    LanCompactJson::appendBool(out, result.ok);
    LanCompactJson::appendKey(out, "relativePath", false);
    LanCompactJson::appendString(out, LanPathSafety::toProtocolPath(result.relativePath));
    LanCompactJson::appendKey(out, "requestId", false);
    LanCompactJson::appendString(out, result.requestId);
    LanCompactJson::appendKey(out, "shareId", false);
    LanCompactJson::appendString(out, result.shareId);
    LanCompactJson::appendKey(out, "writable", false);
    LanCompactJson::appendBool(out, result.writable);
    out.append('}');
    return out;
}

LanDirectoryListResult LanDirectoryListJson::fromObject(const QJsonObject &body)
{
    LanDirectoryListResult result;
    result.requestId = body.value(QStringLiteral("requestId")).toString();
    result.shareId = body.value(QStringLiteral("shareId")).toString();
    result.relativePath = body.value(QStringLiteral("relativePath")).toString();
    result.ok = body.value(QStringLiteral("ok")).toBool(false);
    result.errorCode = body.value(QStringLiteral("errorCode")).toString();
    result.errorMessage = body.value(QStringLiteral("errorMessage")).toString();
    result.freeBytes = LanWireNumber::toInt64(body.value(QStringLiteral("freeBytes")), 0);
    result.writable = body.value(QStringLiteral("writable")).toBool(false);
    const QJsonArray entries = body.value(QStringLiteral("entries")).toArray();
    result.entries.reserve(entries.size());
    for (const QJsonValue &value : entries)
        result.entries.append(RemoteFileEntry::fromJson(value.toObject()));
    return result;
}

namespace {

// A strict reader of the listing answer's text. It accepts a subset of JSON
// whose meaning is beyond doubt and gives up on everything else.
class LanDirectoryListJsonReader
{
public:
    explicit LanDirectoryListJsonReader(const QByteArray &text)
        : m_at(text.constData())
        , m_end(text.constData() + text.size())
    {
    }

    bool readAnswer(LanDirectoryListResult *result)
    {
        enum : unsigned {
            RequestId = 1u << 0,
            ShareId = 1u << 1,
            RelativePath = 1u << 2,
            Ok = 1u << 3,
            ErrorCode = 1u << 4,
            ErrorMessage = 1u << 5,
            FreeBytes = 1u << 6,
            Writable = 1u << 7,
            Entries = 1u << 8,
        };
        unsigned seen = 0;
        result->freeBytes = 0; // what a missing value reads as
        skipSpace();
        if (!take('{'))
            return false;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                QByteArray key;
                if (!readKey(&key))
                    return false;
                unsigned bit = 0;
                bool ok = true;
                if (key == "requestId") {
                    bit = RequestId;
                    ok = readString(&result->requestId);
                } else if (key == "shareId") {
                    bit = ShareId;
                    ok = readString(&result->shareId);
                } else if (key == "relativePath") {
                    bit = RelativePath;
                    ok = readString(&result->relativePath);
                } else if (key == "ok") {
                    bit = Ok;
                    ok = readBool(&result->ok);
                } else if (key == "errorCode") {
                    bit = ErrorCode;
                    ok = readString(&result->errorCode);
                } else if (key == "errorMessage") {
                    bit = ErrorMessage;
                    ok = readString(&result->errorMessage);
                } else if (key == "freeBytes") {
                    bit = FreeBytes;
                    ok = readInteger(&result->freeBytes);
                } else if (key == "writable") {
                    bit = Writable;
                    ok = readBool(&result->writable);
                } else if (key == "entries") {
                    bit = Entries;
                    ok = readEntries(&result->entries);
                } else {
                    return false;
                }
                if (!ok || (seen & bit))
                    return false;
                seen |= bit;
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return false;
                skipSpace();
            }
        }
        skipSpace();
        return m_at == m_end;
    }

private:
    void skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    bool takeWord(const char *word, qsizetype length)
    {
        if (m_end - m_at < length || std::memcmp(m_at, word, size_t(length)) != 0)
            return false;
        m_at += length;
        return true;
    }

    // A key of plain ASCII letters, then the colon.
    bool readKey(QByteArray *key)
    {
        if (!take('"'))
            return false;
        const char *start = m_at;
        while (m_at != m_end && ((*m_at >= 'a' && *m_at <= 'z') || (*m_at >= 'A' && *m_at <= 'Z')))
            ++m_at;
        if (!take('"'))
            return false;
        *key = QByteArray::fromRawData(start, m_at - 1 - start);
        skipSpace();
        if (!take(':'))
            return false;
        skipSpace();
        return true;
    }

    bool readBool(bool *value)
    {
        if (takeWord("true", 4)) {
            *value = true;
            return true;
        }
        if (takeWord("false", 5)) {
            *value = false;
            return true;
        }
        return false;
    }

    // A plain integer in qint64 range: no fraction, no exponent, no
    // leading zero.
    bool readInteger(qint64 *value)
    {
        const bool negative = take('-');
        if (m_at == m_end || *m_at < '0' || *m_at > '9')
            return false;
        if (*m_at == '0' && m_at + 1 != m_end && m_at[1] >= '0' && m_at[1] <= '9')
            return false;
        quint64 magnitude = 0;
        const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
        while (m_at != m_end && *m_at >= '0' && *m_at <= '9') {
            const unsigned digit = unsigned(*m_at - '0');
            if (magnitude > (limit - digit) / 10)
                return false;
            magnitude = magnitude * 10 + digit;
            ++m_at;
        }
        if (m_at != m_end && (*m_at == '.' || *m_at == 'e' || *m_at == 'E'))
            return false;
        *value = negative ? qint64(quint64(0) - magnitude) : qint64(magnitude);
        return true;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Checks one UTF-8 sequence starting at `p` (its lead byte >= 0x80)
    // and returns its length, or 0 for anything doubtful: overlong forms,
    // surrogates, values beyond U+10FFFF and noncharacters.
    static int utf8Length(const unsigned char *p, const unsigned char *end)
    {
        const unsigned char lead = p[0];
        int length = 0;
        char32_t point = 0;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
            point = lead & 0x1f;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            point = lead & 0x0f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            point = lead & 0x07;
        } else {
            return 0;
        }
        if (end - p < length)
            return 0;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return 0;
            point = (point << 6) | (p[i] & 0x3f);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10ffff)))
            return 0;
        if (point >= 0xd800 && point <= 0xdfff)
            return 0;
        if ((point >= 0xfdd0 && point <= 0xfdef) || (point & 0xfffe) == 0xfffe)
            return 0;
        return length;
    }

    bool readString(QString *value)
    {
        if (!take('"'))
            return false;
        // The common case: plain ASCII without escapes, read in one go.
        const char *start = m_at;
        const char *scan = m_at;
        while (scan != m_end) {
            const unsigned char c = static_cast<unsigned char>(*scan);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++scan;
        }
        if (scan != m_end && *scan == '"') {
            *value = QString::fromLatin1(start, scan - start);
            m_at = scan + 1;
            return true;
        }
        QByteArray utf8(start, scan - start);
        m_at = scan;
        while (m_at != m_end) {
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                *value = QString::fromUtf8(utf8);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                const int length = utf8Length(reinterpret_cast<const unsigned char *>(m_at),
                                              reinterpret_cast<const unsigned char *>(m_end));
                if (length == 0)
                    return false;
                utf8.append(m_at, length);
                m_at += length;
                continue;
            }
            if (c != '\\') {
                utf8.append(char(c));
                ++m_at;
                continue;
            }
            ++m_at;
            if (m_at == m_end)
                return false;
            const char escape = *m_at++;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                utf8.append(escape);
                break;
            case 'b':
                utf8.append('\b');
                break;
            case 'f':
                utf8.append('\f');
                break;
            case 'n':
                utf8.append('\n');
                break;
            case 'r':
                utf8.append('\r');
                break;
            case 't':
                utf8.append('\t');
                break;
            case 'u': {
                if (m_end - m_at < 4)
                    return false;
                char32_t unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexValue(m_at[i]);
                    if (digit < 0)
                        return false;
                    unit = (unit << 4) | char32_t(digit);
                }
                m_at += 4;
                // Surrogates and noncharacters: the general reader.
                if ((unit >= 0xd800 && unit <= 0xdfff) || (unit >= 0xfdd0 && unit <= 0xfdef)
                    || unit >= 0xfffe)
                    return false;
                utf8.append(QString(QChar(char16_t(unit))).toUtf8());
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    bool readEntries(QList<RemoteFileEntry> *entries)
    {
        if (!take('['))
            return false;
        // An entry takes some 200 bytes of text: one allocation up front.
        entries->reserve(qsizetype((m_end - m_at) / 160));
        skipSpace();
        if (take(']'))
            return true;
        for (;;) {
            RemoteFileEntry entry;
            if (!readEntry(&entry))
                return false;
            entries->append(std::move(entry));
            skipSpace();
            if (take(']'))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
    }

    bool readEntry(RemoteFileEntry *entry)
    {
        enum : unsigned {
            Name = 1u << 0,
            RelativePath = 1u << 1,
            ShareId = 1u << 2,
            Type = 1u << 3,
            Size = 1u << 4,
            ModifiedTime = 1u << 5,
            ModifiedTimeMs = 1u << 6,
            CreatedTime = 1u << 7,
            CreatedTimeMs = 1u << 8,
            Readable = 1u << 9,
            Writable = 1u << 10,
            FreeBytes = 1u << 11,
        };
        unsigned seen = 0;
        qint64 modifiedTime = 0;
        qint64 modifiedTimeMs = 0;
        qint64 createdTime = 0;
        qint64 createdTimeMs = 0;
        QString type;
        QString relativePath;
        if (!take('{'))
            return false;
        skipSpace();
        if (!take('}')) {
            for (;;) {
                QByteArray key;
                if (!readKey(&key))
                    return false;
                unsigned bit = 0;
                bool ok = true;
                if (key == "name") {
                    bit = Name;
                    ok = readString(&entry->name);
                } else if (key == "relativePath") {
                    bit = RelativePath;
                    ok = readString(&relativePath);
                } else if (key == "shareId") {
                    bit = ShareId;
                    ok = readString(&entry->shareId);
                } else if (key == "type") {
                    bit = Type;
                    ok = readString(&type);
                } else if (key == "size") {
                    bit = Size;
                    ok = readInteger(&entry->size);
                } else if (key == "modifiedTime") {
                    bit = ModifiedTime;
                    ok = readInteger(&modifiedTime);
                } else if (key == "modifiedTimeMs") {
                    bit = ModifiedTimeMs;
                    ok = readInteger(&modifiedTimeMs);
                } else if (key == "createdTime") {
                    bit = CreatedTime;
                    ok = readInteger(&createdTime);
                } else if (key == "createdTimeMs") {
                    bit = CreatedTimeMs;
                    ok = readInteger(&createdTimeMs);
                } else if (key == "readable") {
                    bit = Readable;
                    ok = readBool(&entry->readable);
                } else if (key == "writable") {
                    bit = Writable;
                    ok = readBool(&entry->writable);
                } else if (key == "freeBytes") {
                    bit = FreeBytes;
                    ok = readInteger(&entry->freeBytes);
                } else {
                    return false;
                }
                if (!ok || (seen & bit))
                    return false;
                seen |= bit;
                skipSpace();
                if (take('}'))
                    break;
                if (!take(','))
                    return false;
                skipSpace();
            }
        }
        // As RemoteFileEntry::fromJson reads an object.
        entry->relativePath = LanPathSafety::toProtocolPath(relativePath);
        entry->type = remoteEntryTypeFromId(type);
        entry->modifiedTime = modifiedTime != 0 ? modifiedTime : modifiedTimeMs;
        entry->createdTime = createdTime != 0 ? createdTime : createdTimeMs;
        if (entry->name.isEmpty()) {
            const qsizetype slash = entry->relativePath.lastIndexOf(QLatin1Char('/'));
            entry->name = slash < 0 ? entry->relativePath : entry->relativePath.mid(slash + 1);
        }
        return true;
    }

    const char *m_at;
    const char *m_end;
};

} // namespace

bool LanDirectoryListJson::parse(const QByteArray &text, LanDirectoryListResult *result)
{
    LanDirectoryListResult parsed;
    LanDirectoryListJsonReader reader(text);
    if (!reader.readAnswer(&parsed))
        return false;
    *result = std::move(parsed);
    return true;
}
