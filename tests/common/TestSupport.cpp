#include "TestSupport.h"
#include "HungProcessReport.h"
#include "X11TestServer.h"

#include "lan/service/LanEngineLink.h"
#include "platform/NativePath.h"
#include "settings/EngineSettingsLink.h"
#include "lan/ui/LanTransferUiController.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace PelmoraTest {
namespace {
std::unique_ptr<QTemporaryDir> g_sandbox;
QString g_root;
QString g_selfPath;
QString g_testName;

QStringList helperArguments(const QStringList &arguments)
{
    return QStringList{g_testName, QStringLiteral("--test-helper")} + arguments;
}

QString selfPath()
{
    return g_selfPath.isEmpty() ? QCoreApplication::applicationFilePath() : g_selfPath;
}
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
        // No test reaches the user's desktop keyring; keyring tests start a
        // private bus of their own.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    QStandardPaths::setTestModeEnabled(true);
    // The modal LAN introduction stays away unless a test asks for it.
    LanTransferUiController::setIntroSuppressedForTesting(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       g_root + QStringLiteral("/home/.config"));
    return g_root;
}

QString sandboxRoot()
{
    return g_root;
}

SandboxFolder::SandboxFolder(const QString &pattern)
    : m_dir(sandboxRoot() + QLatin1Char('/') + pattern)
{
}

SandboxFolder::~SandboxFolder()
{
    if (!m_dir.isValid())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(NativePath::encode(m_dir.path()).toStdString()), ignored);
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

void runHelperOnScreen(const QString &name, int width, int height, const QStringList &extra, int timeoutMs)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(name + QStringLiteral(".json"));
    QVERIFY(writeFile(config, QStringLiteral(R"({"screens":[{"name":"%1","x":0,"y":0,"width":%2,"height":%3,)"
                                             R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})")
                                  .arg(name)
                                  .arg(width)
                                  .arg(height)
                                  .toUtf8()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELMORA_DATA_DIR"), useFreshDataRoot(name));
    const HelperResult result = runHelper(QStringList{config} + extra, timeoutMs, environment);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    QVERIFY2(result.exitCode == 0, result.standardOutput.constData());
}

void runScenarioHelper(const QString &name, const QStringList &arguments, int timeoutMs, int noNamespaceCode)
{
    const SandboxFolder dir(name + QStringLiteral("-XXXXXX"));
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELMORA_DATA_DIR"), useFreshDataRoot(name));
    const HelperResult result = runHelper(QStringList{dir.path()} + arguments, timeoutMs, environment);
    QVERIFY(result.started);
    QVERIFY2(result.exitStatus == QProcess::NormalExit, result.standardError.right(2000).constData());
    if (result.exitCode == noNamespaceCode)
        QSKIP(result.standardOutput.trimmed().constData());
    qInfo().noquote() << QString::fromLocal8Bit(result.standardOutput.trimmed());
    QVERIFY2(result.exitCode == 0, (result.standardOutput + result.standardError.right(2000)).constData());
}

QProcess *startHelper(const QStringList &arguments, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->setProgram(selfPath());
    process->setArguments(helperArguments(arguments));
    process->start();
    return process;
}

HelperResult runHelper(const QStringList &arguments, int timeoutMs,
                       const QProcessEnvironment &environment)
{
    HelperResult result;
    QProcess process;
    QProcessEnvironment childEnvironment = environment;
    childEnvironment.insert(QStringLiteral("PELMORA_HELPER_LIMIT_MS"), QString::number(timeoutMs));
    process.setProcessEnvironment(childEnvironment);
    process.setProgram(selfPath());
    process.setArguments(helperArguments(arguments));
    process.start();
    result.started = process.waitForStarted(60000);
    if (!result.started)
        return result;
    if (!process.waitForFinished(timeoutMs)) {
        // Said before it is killed: what the child and its own children
        // (a share's daemon) were doing.
        result.timedOut = true;
        result.hangReport = describeHungProcess(process.processId());
        std::fprintf(stderr, "helper child [%s] ran past its limit of %d ms; what it was doing:\n%s\n",
                     qPrintable(arguments.join(QLatin1Char(' '))), timeoutMs, qPrintable(result.hangReport));
        std::fflush(stderr);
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

QStringList listingOrder(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(NativePath::encode(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir))
        names.append(NativePath::decode(entry->d_name, qsizetype(std::strlen(entry->d_name))));
    ::closedir(dir);
    return names;
}

QStringList filesUnder(const QString &folder, QDir::Filters extra)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | extra, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(folder).relativeFilePath(it.next()));
    out.sort();
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool rewriteKeepingTime(const QString &path, qint64 offset, const QByteArray &bytes)
{
    const int fd = ::open(NativePath::encode(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat before;
    bool ok = ::fstat(fd, &before) == 0
              && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), off_t(offset)) == bytes.size();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ok = ok && ::futimens(fd, times) == 0;
    ::close(fd);
    return ok;
}

// QtTest's logger is not thread-safe: it reads the name of the running test
// function, which the main thread changes between two functions, and its
// list of expected messages. A message a worker thread writes (a connection
// closing, a scan ending) is therefore handed to the main thread, which
// passes it on the next time it handles events - inside a test function's
// wait, or at the end of the run. Messages of the main thread go straight
// through, so QTest::ignoreMessage() sees them as before.
namespace {
std::atomic<QtMessageHandler> g_qtTestMessageHandler{nullptr};

struct WorkerMessage
{
    QtMsgType type;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    int line;
    QString text;
};

QMutex g_workerMessagesLock;
std::vector<WorkerMessage> g_workerMessages;
std::atomic<bool> g_workerMessagesPosted{false};

void deliverWorkerMessages()
{
    std::vector<WorkerMessage> messages;
    {
        QMutexLocker locker(&g_workerMessagesLock);
        messages.swap(g_workerMessages);
        g_workerMessagesPosted = false;
    }
    for (const WorkerMessage &message : messages) {
        const QMessageLogContext context(message.file.isEmpty() ? nullptr : message.file.constData(), message.line,
                                         message.function.isEmpty() ? nullptr : message.function.constData(),
                                         message.category.isEmpty() ? nullptr : message.category.constData());
        if (const QtMessageHandler handler = g_qtTestMessageHandler.load())
            handler(message.type, context, message.text);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(message.text));
    }
}

void threadSafeTestMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QCoreApplication *app = QCoreApplication::instance();
    const bool mainThread = app && QThread::currentThread() == app->thread();
    const QtMessageHandler handler = g_qtTestMessageHandler.load();
    if (mainThread || type == QtFatalMsg || !handler) {
        if (mainThread)
            deliverWorkerMessages(); // keep the order of what came before
        if (handler)
            handler(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        return;
    }
    {
        QMutexLocker locker(&g_workerMessagesLock);
        g_workerMessages.push_back({type, QByteArray(context.category), QByteArray(context.file),
                                    QByteArray(context.function), context.line, text});
        if (g_workerMessagesPosted.exchange(true))
            return;
    }
    QMetaObject::invokeMethod(app, [] { deliverWorkerMessages(); }, Qt::QueuedConnection);
}
} // namespace

struct Registration
{
    QString name;
    const char *sourceFile = nullptr;
    TestFactory create = nullptr;
    HelperFunction helper = nullptr;
    bool onX11 = false;
};

static std::vector<Registration> &registry()
{
    static std::vector<Registration> tests;
    return tests;
}

bool registerTest(const char *sourceFile, TestFactory create, HelperFunction helper, bool onX11)
{
    registry().push_back(
        {QFileInfo(QString::fromUtf8(sourceFile)).completeBaseName(), sourceFile, create, helper, onX11});
    return true;
}

// Runs every registered class, each in a child process of its own (as CTest
// does), so one class never sees another's sandbox or singletons.
static int runAll(const char *self, int argc, char **argv)
{
    int failed = 0;
    for (const Registration &test : registry()) {
        QStringList arguments{test.name};
        for (int i = 1; i < argc; ++i)
            arguments.append(QString::fromLocal8Bit(argv[i]));
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QString::fromLocal8Bit(self), arguments);
        child.waitForFinished(-1);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::fprintf(stderr, "FAILED: %s\n", qPrintable(test.name));
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

int runMain(int argc, char **argv)
{
    g_selfPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    std::sort(registry().begin(), registry().end(),
              [](const Registration &a, const Registration &b) { return a.name < b.name; });
    if (argc < 2 || argv[1][0] == '-') {
        if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
            for (const Registration &test : registry())
                std::printf("%s\n", qPrintable(test.name));
            return 0;
        }
        return runAll(argv[0], argc, argv);
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const auto it = std::find_if(registry().cbegin(), registry().cend(),
                                 [&](const Registration &r) { return r.name == name; });
    if (it == registry().cend()) {
        std::fprintf(stderr, "unknown test class %s; --list names them\n", argv[1]);
        return 2;
    }
    g_testName = name;
    prepareSandbox();
    // As the program's start-up does: the engine reaches LAN endpoints
    // through the service (in the test class and its helper children alike).
    LanEngineLink::install();
    EngineSettingsLink::install();
    // The class name is ours; QTest sees the program name and its own options.
    argv[1] = argv[0];
    ++argv;
    --argc;
    if (argc > 1 && std::strcmp(argv[1], "--test-helper") == 0) {
        if (!it->helper)
            return 120;
        // A helper that writes to a parent or peer that has already gone
        // sees the failed write rather than dying of SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        // Each line it prints reaches the parent at once, so what a child
        // killed at its limit had said is not lost in its buffer.
        std::setvbuf(stdout, nullptr, _IOLBF, 0);
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        return it->helper(args);
    }
    // Declared before the application object, so the server outlives the
    // application's connection to it.
    std::unique_ptr<X11TestServer> xServer;
    if (it->onX11) {
        // The server and its window manager are children of this process.
        std::signal(SIGPIPE, SIG_IGN);
        xServer = std::make_unique<X11TestServer>();
        QString error;
        const QSize screen = X11TestServer::screenSizeFromEnvironment();
        if (!xServer->start(screen, g_root, &error)) {
            std::fprintf(stderr, "FAIL!  : %s cannot start its X server (Xvfb %dx%d with openbox): %s\n",
                         qPrintable(name), screen.width(), screen.height(), qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "%s runs on X display %s at %dx%d\n", qPrintable(name),
                     qPrintable(xServer->display()), screen.width(), screen.height());
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    QTest::setMainSourcePath(it->sourceFile);
    std::unique_ptr<QObject> testObject(it->create());
    QTest::qInit(testObject.get(), argc, argv);
    // QtTest's logger is installed by qInit; ours goes in front of it for the
    // run, so messages from worker threads reach it on the main thread only.
    g_qtTestMessageHandler = qInstallMessageHandler(threadSafeTestMessageHandler);
    const int failures = QTest::qRun();
    qInstallMessageHandler(g_qtTestMessageHandler.load());
    deliverWorkerMessages();
    g_qtTestMessageHandler = nullptr;
    QTest::qCleanup();
    return failures;
}

} // namespace PelmoraTest

int main(int argc, char **argv)
{
    return PelmoraTest::runMain(argc, argv);
}
