#include "lan/protocol/LanLogFile.h"

#include "app/AppDataPaths.h"
#include "lan/protocol/LanSettings.h"
#include "platform/NativePath.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int lanLogOpen(const QString &path, int flags, mode_t mode = 0600)
{
    const QByteArray native = NativePath::encode(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool lanLogWriteAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool lanLogExists(const QString &path, qint64 *size = nullptr)
{
    struct stat st;
    if (::stat(NativePath::encode(path).constData(), &st) != 0)
        return false;
    if (size)
        *size = qint64(st.st_size);
    return true;
}

QString lanLogProfileFolderName(const QString &suffix)
{
    // A profile name only ever names one folder below "profiles".
    QString safe;
    for (const QChar c : suffix) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        safe += ok ? c : QLatin1Char('_');
    }
    return safe;
}
} // namespace

QString LanLogFile::escapeControlCharacters(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        default:
            // C0, DEL, C1 and the Unicode line and paragraph separators.
            if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
                out += QStringLiteral("\\x%1").arg(uint(u), u > 0xff ? 4 : 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

void LanLogFile::appendLine(const QString &path, const QString &line)
{
    if (path.trimmed().isEmpty())
        return;
    const int fd = lanLogOpen(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return;
    lanLogWriteAll(fd, escapeControlCharacters(line).toUtf8() + '\n');
    ::close(fd);
}

void LanLogFile::rotateIfNeeded(const QString &path, qint64 thresholdBytes, int keep)
{
    if (path.trimmed().isEmpty() || thresholdBytes < 1 || keep < 1)
        return;
    qint64 size = 0;
    if (!lanLogExists(path, &size) || size < thresholdBytes)
        return;
    for (int n = keep; n >= 1; --n) {
        const QString target = path + QLatin1Char('.') + QString::number(n);
        const QString source = n == 1 ? path : path + QLatin1Char('.') + QString::number(n - 1);
        ::unlink(NativePath::encode(target).constData());
        if (lanLogExists(source))
            ::rename(NativePath::encode(source).constData(), NativePath::encode(target).constData());
    }
}

QStringList LanLogFile::readTailLines(const QString &path, int maxLines, qint64 maxBytes)
{
    QStringList lines;
    const int fd = lanLogOpen(path, O_RDONLY);
    if (fd < 0)
        return lines;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return lines;
    }
    const qint64 size = qint64(st.st_size);
    qint64 start = 0;
    if (maxBytes > 0 && size > maxBytes)
        start = size - maxBytes;
    QByteArray bytes(size - start, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(start + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    bytes.truncate(got);
    if (start > 0) {
        // The window starts inside a line: that partial line is dropped.
        const qsizetype newline = bytes.indexOf('\n');
        bytes = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
    }
    for (const QByteArray &raw : bytes.split('\n')) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            lines << line;
    }
    if (maxLines > 0 && lines.size() > maxLines)
        lines = lines.mid(lines.size() - maxLines);
    return lines;
}

QString LanLogFile::dataFilePath(const QString &fileName)
{
    QString folder = AppDataPaths::dataDirectory() + QStringLiteral("/network");
    const QString suffix = LanSettings::profileSuffix();
    if (!suffix.isEmpty())
        folder += QStringLiteral("/profiles/") + lanLogProfileFolderName(suffix);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + fileName;
}

void lanRotateLogFileIfNeeded(const QString &path, qint64 thresholdBytes, int keep)
{
    LanLogFile::rotateIfNeeded(path, thresholdBytes, keep);
}

QStringList lanReadLogTailLines(const QString &path, int maxLines, qint64 maxBytes)
{
    return LanLogFile::readTailLines(path, maxLines, maxBytes);
}
