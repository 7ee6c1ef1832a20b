#include "lan/protocol/LanDirectoryListJson.h"

#include "lan/protocol/LanCompactJson.h"
#include "transfer/LanPathSafety.h"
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
        static constexpr unsigned RequestId = 1u << 0;
        static constexpr unsigned ShareId = 1u << 1;
        static constexpr unsigned RelativePath = 1u << 2;
        static constexpr unsigned Ok = 1u << 3;
        static constexpr unsigned ErrorCode = 1u << 4;
        static constexpr unsigned ErrorMessage = 1u << 5;
        static constexpr unsigned FreeBytes = 1u << 6;
        static constexpr unsigned Writable = 1u << 7;
        static constexpr unsigned Entries = 1u << 8;
        result->freeBytes = 0; // what a missing value reads as
        skipSpace();
        const bool read = readObject([this, result](const QByteArray &key) -> unsigned {
            if (key == "requestId")
                return readString(&result->requestId) ? RequestId : 0u;
            if (key == "shareId")
                return readString(&result->shareId) ? ShareId : 0u;
            if (key == "relativePath")
                return readString(&result->relativePath) ? RelativePath : 0u;
            if (key == "ok")
                return readBool(&result->ok) ? Ok : 0u;
            if (key == "errorCode")
                return readString(&result->errorCode) ? ErrorCode : 0u;
            if (key == "errorMessage")
                return readString(&result->errorMessage) ? ErrorMessage : 0u;
            if (key == "freeBytes")
                return readInteger(&result->freeBytes) ? FreeBytes : 0u;
            if (key == "writable")
                return readBool(&result->writable) ? Writable : 0u;
            if (key == "entries")
                return readEntries(&result->entries) ? Entries : 0u;
            return 0;
        });
        if (!read)
            return false;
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

    // One object, `{` to `}`: for each key, `member(key)` reads its value
    // and returns the key's bit, or 0 for an unknown key or a value it
    // could not read. A key given twice is refused. A template, so that the
    // callback is inlined into the loop.
    template<typename Member>
    bool readObject(Member &&member)
    {
        if (!take('{'))
            return false;
        skipSpace();
        if (take('}'))
            return true;
        unsigned seen = 0;
        for (;;) {
            QByteArray key;
            if (!readKey(&key))
                return false;
            const unsigned bit = member(key);
            if (bit == 0 || (seen & bit))
                return false;
            seen |= bit;
            skipSpace();
            if (take('}'))
                return true;
            if (!take(','))
                return false;
            skipSpace();
        }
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
        static constexpr unsigned Name = 1u << 0;
        static constexpr unsigned RelativePath = 1u << 1;
        static constexpr unsigned ShareId = 1u << 2;
        static constexpr unsigned Type = 1u << 3;
        static constexpr unsigned Size = 1u << 4;
        static constexpr unsigned ModifiedTime = 1u << 5;
        static constexpr unsigned ModifiedTimeMs = 1u << 6;
        static constexpr unsigned CreatedTime = 1u << 7;
        static constexpr unsigned CreatedTimeMs = 1u << 8;
        static constexpr unsigned Readable = 1u << 9;
        static constexpr unsigned Writable = 1u << 10;
        static constexpr unsigned FreeBytes = 1u << 11;
        qint64 modifiedTime = 0;
        qint64 modifiedTimeMs = 0;
        qint64 createdTime = 0;
        qint64 createdTimeMs = 0;
        QString type;
        QString relativePath;
        const bool read = readObject([&](const QByteArray &key) -> unsigned {
            if (key == "name")
                return readString(&entry->name) ? Name : 0u;
            if (key == "relativePath")
                return readString(&relativePath) ? RelativePath : 0u;
            if (key == "shareId")
                return readString(&entry->shareId) ? ShareId : 0u;
            if (key == "type")
                return readString(&type) ? Type : 0u;
            if (key == "size")
                return readInteger(&entry->size) ? Size : 0u;
            if (key == "modifiedTime")
                return readInteger(&modifiedTime) ? ModifiedTime : 0u;
            if (key == "modifiedTimeMs")
                return readInteger(&modifiedTimeMs) ? ModifiedTimeMs : 0u;
            if (key == "createdTime")
                return readInteger(&createdTime) ? CreatedTime : 0u;
            if (key == "createdTimeMs")
                return readInteger(&createdTimeMs) ? CreatedTimeMs : 0u;
            if (key == "readable")
                return readBool(&entry->readable) ? Readable : 0u;
            if (key == "writable")
                return readBool(&entry->writable) ? Writable : 0u;
            if (key == "freeBytes")
                return readInteger(&entry->freeBytes) ? FreeBytes : 0u;
            return 0;
        });
        if (!read)
            return false;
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
