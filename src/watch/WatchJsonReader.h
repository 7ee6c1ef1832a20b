#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <vector>

// A pull reader over JSON text for the watch's large files: the caller walks
// objects and arrays and takes the values it wants straight from the bytes,
// without building a QJsonDocument tree first (at tens of thousands of
// entries the tree costs several times the reading).
//
// It accepts exactly the texts QJsonDocument::fromJson accepts and reads
// them to the same values: a byte-order mark at the start, whitespace of
// space, tab, CR and LF, raw control characters inside strings, unknown
// escapes as the escaped character, "\uXXXX" escapes including lone
// surrogates (NativePath's form of bytes that are not UTF-8), numbers as Qt
// scans them ("1.", ".5", "1e05"; out-of-range doubles refused), nesting up
// to 1024 levels, and strict UTF-8. Anything else ends reading with an
// error; the caller then must use nothing it has read.
class WatchJsonReader
{
public:
    explicit WatchJsonReader(const QByteArray &bytes);

    enum class Kind { Object, Array, String, Number, Bool, Null, Invalid };

    struct Number
    {
        bool isInteger = false; // an integer literal that fits qint64
        qint64 integer = 0;
        double value = 0;       // the value as a double in every case
    };

    // The kind of the value at the reading position (after whitespace).
    Kind peek();

    // Objects: beginObject, then nextMember until it answers false (the
    // closing brace was read, or an error occurred).
    bool beginObject();
    // The key as decoded UTF-8 bytes; the view is valid until the next call.
    bool nextMember(QByteArrayView *key);
    bool nextMember(QByteArray *key);

    bool beginArray();
    bool nextElement();

    bool readString(QString *out);
    // For values that repeat (ids, states): the bytes between the quotes of
    // the string at the position when it holds no escape, without reading
    // it; consumePeekedString then steps over it, for a caller that has
    // read the same bytes (checked then) before.
    bool peekPlainString(QByteArrayView *raw);
    void consumePeekedString(QByteArrayView raw);
    bool readNumber(Number *out);
    bool readBool(bool *out);
    bool readNull();
    // Reads and checks any value, keeping nothing.
    bool skipValue();
    // Any value as a QJsonValue (for small members).
    bool readValue(QJsonValue *out);

    // True when only whitespace is left and nothing failed.
    bool finish();

    bool failed() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    qsizetype offset() const { return m_pos; }

private:
    bool fail(const char *what);
    void skipWhitespace()
    {
        // Compact text has none: one look settles the common case.
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }
    bool scanString(QString *out, QByteArray *utf8);
    bool enter();
    bool separator(char close);

    const char *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
    QString m_error;
    // One entry per open object or array: whether the next member or
    // element is the first.
    std::vector<char> m_first;
    QByteArray m_keyBuffer;
};
