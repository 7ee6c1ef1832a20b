#include "platform/NativePath.h"

#include <QDir>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// Length of the valid UTF-8 sequence at p (1..4), or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF included).
int validSequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    auto cont = [&](int i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && p[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && p[1] >= 0xA0)
            return 0; // encoded surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        if (c == 0xF0 && p[1] < 0x90)
            return 0;
        if (c == 0xF4 && p[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

QString NativePath::decode(const char *bytes, qsizetype length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    // Fast path: plain ASCII and valid UTF-8 need no escaping.
    qsizetype i = 0;
    bool valid = true;
    while (i < length) {
        const int n = validSequenceLength(p + i, length - i);
        if (n == 0) {
            valid = false;
            break;
        }
        i += n;
    }
    if (valid)
        return QString::fromUtf8(bytes, length);

    QString out;
    out.reserve(length);
    qsizetype runStart = 0;
    i = 0;
    while (i < length) {
        const int n = validSequenceLength(p + i, length - i);
        if (n > 0) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(bytes + runStart, i - runStart);
        out += QChar(char16_t(kEscapeBase + p[i]));
        ++i;
        runStart = i;
    }
    out += QString::fromUtf8(bytes + runStart, length - runStart);
    return out;
}

QString NativePath::decode(const QByteArray &bytes)
{
    return decode(bytes.constData(), bytes.size());
}

QByteArray NativePath::encode(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path.toUtf8();
    QByteArray out;
    out.reserve(path.size() * 3);
    const char16_t *u = reinterpret_cast<const char16_t *>(path.utf16());
    const qsizetype n = path.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A lone escape; a valid surrogate pair never starts with U+DCxx.
        if (isEscape(u[i]) && !(i > 0 && QChar::isHighSurrogate(u[i - 1]))) {
            out += QStringView(u + runStart, i - runStart).toUtf8();
            out += char(u[i] - kEscapeBase);
            runStart = i + 1;
        }
    }
    out += QStringView(u + runStart, n - runStart).toUtf8();
    return out;
}

bool NativePath::hasEscapedBytes(const QString &path)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(path.utf16());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscape(u[i]) && !(i > 0 && QChar::isHighSurrogate(u[i - 1])))
            return true;
    }
    return false;
}

QString NativePath::shownPath(const QString &path)
{
    return QDir::toNativeSeparators(displayText(path));
}

QString NativePath::displayText(const QString &path)
{
    if (!hasEscapedBytes(path))
        return path;
    QString out = path;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (isEscape(out.at(i).unicode()) && !(i > 0 && out.at(i - 1).isHighSurrogate()))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

qsizetype NativePath::encodedLength(const QString &name)
{
    return encode(name).size();
}
