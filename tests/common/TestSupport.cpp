#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace PelmoraTest {
namespace {
std::unique_ptr<QTemporaryDir> g_sandbox;
QString g_root;
QString g_selfPath;
} // namespace

QString prepareSandbox()
{
    if (!g_root.isEmpty())
        return g_root;
    // A helper child reuses its parent's sandbox, which it inherits through
    // the environment.
    const QByteArray inherited = qgetenv("PELMORA_TEST_SANDBOX");
    if (!inherited.isEmpty()) {
        g_root = QString::fromLocal8Bit(inherited);
    } else {
        g_sandbox = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/pelmora-test-XXXXXX"));
        g_root = g_sandbox->path();
        qputenv("PELMORA_TEST_SANDBOX", QFile::encodeName(g_root));
        const QString home = g_root + QStringLiteral("/home");
        QDir().mkpath(home + QStringLiteral("/.config"));
        QDir().mkpath(home + QStringLiteral("/.local/share"));
        QDir().mkpath(home + QStringLiteral("/.cache"));
        QDir().mkpath(home + QStringLiteral("/Documents"));
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
        qputenv("PELMORA_DATA_DIR", QFile::encodeName(g_root + QStringLiteral("/data")));
        qunsetenv("PELMORA_PERF");
        qunsetenv("PELMORA_PERF_LOG");
    }
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       g_root + QStringLiteral("/home/.config"));
    return g_root;
}

QString sandboxRoot()
{
    return g_root;
}

QString useFreshDataRoot(const QString &name)
{
    static int counter = 0;
    const QString dir = g_root + QStringLiteral("/roots/%1-%2").arg(name).arg(++counter);
    QDir().mkpath(dir);
    qputenv("PELMORA_DATA_DIR", QFile::encodeName(dir));
    return dir;
}

QString pelmoraExecutable()
{
    return QStringLiteral(PELMORA_BUILD_DIR "/pelmora");
}

QProcess *startHelper(const QStringList &arguments, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->setProgram(g_selfPath.isEmpty() ? QCoreApplication::applicationFilePath() : g_selfPath);
    process->setArguments(QStringList{QStringLiteral("--test-helper")} + arguments);
    process->start();
    return process;
}

HelperResult runHelper(const QStringList &arguments, int timeoutMs,
                       const QProcessEnvironment &environment)
{
    HelperResult result;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProgram(g_selfPath.isEmpty() ? QCoreApplication::applicationFilePath() : g_selfPath);
    process.setArguments(QStringList{QStringLiteral("--test-helper")} + arguments);
    process.start();
    result.started = process.waitForStarted(10000);
    if (!result.started)
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

int dispatch(int argc, char **argv, HelperFunction helper, const std::function<int()> &runTests)
{
    g_selfPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    if (argc > 1 && std::strcmp(argv[1], "--test-helper") == 0) {
        if (!helper)
            return 120;
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        return helper(args);
    }
    return runTests();
}

} // namespace PelmoraTest
