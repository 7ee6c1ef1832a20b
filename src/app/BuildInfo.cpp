#include "app/BuildInfo.h"

#include "BuildConfig.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace BuildInfo {

int g_inheritedStdout = -1;

void captureInheritedStdout()
{
    if (g_inheritedStdout >= 0)
        return;
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1)
        return;
    g_inheritedStdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
}

namespace {
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + offset, size_t(bytes.size() - offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        offset += n;
    }
    return true;
}
} // namespace

void writeStdout(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fflush(stdout);
    if (g_inheritedStdout >= 0) {
        writeAll(g_inheritedStdout, bytes);
        return;
    }
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1) {
        writeAll(STDOUT_FILENO, bytes);
        return;
    }
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

QString buildId()
{
    return QStringLiteral(PELMORA_BUILD_ID);
}

QString buildDate()
{
    return QStringLiteral(PELMORA_BUILD_DATE);
}

QString version()
{
    return QStringLiteral(PELMORA_VERSION);
}

QString diagnosticText(const QString &executablePath, const QString &featureLines)
{
    const QString absolute = executablePath.isEmpty() ? QString()
                                                      : QFileInfo(executablePath).absoluteFilePath();
    QString text;
    auto line = [&](const char *key, const QString &value) {
        text += QLatin1String(key) + QLatin1Char('=') + value + QLatin1Char('\n');
    };
    line("Product", QStringLiteral("Pelmora"));
    line("Version", version());
    line("BuildId", buildId());
    line("BuildDate", buildDate());
    line("Architecture", QStringLiteral("x64"));
    line("Executable", absolute);
    return text + featureLines;
}

} // namespace BuildInfo
