#include "PrivateMountNamespace.h"

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

bool enterUserMountNamespace()
{
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray gid = QByteArray::number(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    writeProcFile("/proc/self/setgroups", "deny");
    return writeProcFile("/proc/self/uid_map", "0 " + uid + " 1")
           && writeProcFile("/proc/self/gid_map", "0 " + gid + " 1");
}

// What the application shows: the modal dialog it may wait in (a message
// box with its text) and its visible windows.
QString shownNow()
{
    QStringList parts;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        QString text;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            text = box->text().simplified();
        parts << QStringLiteral("a modal %1 \"%2\" waits for an answer%3")
                     .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(),
                          text.isEmpty() ? QString() : QStringLiteral(": ") + text);
    }
    QStringList windows;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible())
            windows << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(top->metaObject()->className()),
                                                      top->windowTitle());
    }
    parts << QStringLiteral("windows shown: %1").arg(windows.isEmpty() ? QStringLiteral("none")
                                                                        : windows.join(QStringLiteral(", ")));
    return parts.join(QStringLiteral("; "));
}

} // namespace

namespace PelmoraTest {

bool enterPrivateMountNamespace(QString *why)
{
    if (::unshare(CLONE_NEWNS) != 0 && !enterUserMountNamespace()) {
        *why = QStringLiteral("no mount namespace of its own: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("the mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

int runInPrivateMountNamespace(const char *name, const std::function<QString()> &scenario, int noNamespaceCode)
{
    ::signal(SIGPIPE, SIG_IGN);
    QString why;
    if (!enterPrivateMountNamespace(&why)) {
        std::printf("no private mount namespace: %s\n", qPrintable(why));
        std::fflush(stdout);
        return noNamespaceCode;
    }
    // An offscreen platform the caller chose (with its screens) stays, and
    // so does the X server of an X11 class, whose helper runs on it.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.startsWith("offscreen") && !(platform == "xcb" && !qgetenv("DISPLAY").isEmpty()))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QByteArray programName;
    programName = name;
    static char *argv[] = {programName.data(), nullptr};
    static int argc = 1;
    QApplication app(argc, argv);
    // Short of the limit the parent kills it at, the child says what it
    // shows (a modal box a row waits in ends in nothing else); the parent
    // adds where its threads wait.
    const int limitMs = qEnvironmentVariableIntValue("PELMORA_HELPER_LIMIT_MS");
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [limitMs] {
        std::printf("still running after %d ms of its limit of %d ms: %s\n", limitMs * 9 / 10, limitMs,
                    qPrintable(shownNow()));
        std::fflush(stdout);
    });
    if (limitMs > 0)
        watchdog.start(limitMs * 9 / 10);
    const QString problem = scenario();
    std::printf("%s\n", qPrintable(problem));
    std::fflush(stdout);
    return problem.isEmpty() ? 0 : 1;
}

} // namespace PelmoraTest
