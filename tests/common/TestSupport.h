#pragma once

// What tests use, rather than the whole QtTest module header (which drags in
// every QtCore header into each test file).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// QtTest's QTRY_* macros give up after five seconds unless told otherwise:
// on a machine busy with other builds and tests, a condition that holds a
// moment later then fails the test. Here they wait up to a minute; they
// still return as soon as the condition holds, and a test that names its
// own limit keeps it.
#define PELMORA_TEST_WAIT_MS 60000
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, PELMORA_TEST_WAIT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_EQ
#define QTRY_COMPARE_EQ(left, right) QTRY_COMPARE_EQ_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_NE
#define QTRY_COMPARE_NE(left, right) QTRY_COMPARE_NE_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_LT
#define QTRY_COMPARE_LT(left, right) QTRY_COMPARE_LT_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_LE
#define QTRY_COMPARE_LE(left, right) QTRY_COMPARE_LE_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_GT
#define QTRY_COMPARE_GT(left, right) QTRY_COMPARE_GT_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)
#undef QTRY_COMPARE_GE
#define QTRY_COMPARE_GE(left, right) QTRY_COMPARE_GE_WITH_TIMEOUT(left, right, PELMORA_TEST_WAIT_MS)

// Shared set-up of every test program.
//
// prepareSandbox() runs before the application object exists: it points HOME,
// the XDG folders, PELMORA_DATA_DIR and the native per-user settings at a
// private temporary folder, so no test ever reads or writes a real user's
// files, and switches QStandardPaths to test mode.
namespace PelmoraTest {

QString prepareSandbox();
QString sandboxRoot();

// A fresh, empty folder inside the sandbox (named from `pattern`, as
// QTemporaryDir takes it), removed with all it holds when this goes: names
// that are not valid UTF-8 too, which Qt's own removal skips.
class SandboxFolder
{
public:
    explicit SandboxFolder(const QString &pattern);
    ~SandboxFolder();
    SandboxFolder(const SandboxFolder &) = delete;
    SandboxFolder &operator=(const SandboxFolder &) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// A fresh, empty folder inside the sandbox that becomes PELMORA_DATA_DIR.
QString useFreshDataRoot(const QString &name);

// Path of the built pelmora executable.
QString pelmoraExecutable();

// Runs this test program again as a helper child of the running test class:
// "<class> --test-helper", then the given arguments. The child inherits the sandbox environment,
// and learns its limit (PELMORA_HELPER_LIMIT_MS) so that it can tell what it is doing before it
// is reached; one still running at its limit is described (HungProcessReport), then killed.
struct HelperResult
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QByteArray standardOutput;
    QByteArray standardError;
    bool started = false;
    // The child ran past its limit and was killed; the report says what its
    // processes and threads waited on just before (also written to stderr).
    bool timedOut = false;
    QString hangReport;
};
HelperResult runHelper(const QStringList &arguments, int timeoutMs = 60000,
                       const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
QProcess *startHelper(const QStringList &arguments, QObject *parent = nullptr);
// Runs the helper child on a scenario: its first argument a fresh sandbox
// folder (named from `name`), then `arguments`, with a data folder of its
// own. The running test fails unless the child ends with 0 (what it printed
// is shown), and is skipped when it ends with noNamespaceCode (it could not
// make its private mount namespace).
void runScenarioHelper(const QString &name, const QStringList &arguments, int timeoutMs, int noNamespaceCode);
// Runs the helper on one offscreen screen of the given size (a screen file
// named `name` is handed to it as its first argument, before `extra`), with a
// data root of its own; the helper must end normally with 0, its output
// being the failure message otherwise.
void runHelperOnScreen(const QString &name, int width, int height, const QStringList &extra = {},
                       int timeoutMs = 300000);

bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Overwrites bytes at offset in place and puts the file's modification
// time back, as a tag editor that keeps a file's time does.
bool rewriteKeepingTime(const QString &path, qint64 offset, const QByteArray &bytes);
// The files below folder, as paths relative to it, sorted (hidden ones too
// when asked).
QStringList filesUnder(const QString &folder, QDir::Filters extra = {});
// The names of a folder in the order its listing gives them, "." and ".."
// included (names that are not valid UTF-8 too): the order a search reads
// them in.
QStringList listingOrder(const QString &folder);

using HelperFunction = int (*)(const QStringList &arguments);

} // namespace PelmoraTest

// Test classes register themselves; every area links its test files into one
// program whose first argument names the class to run (the file's base name,
// e.g. "tst_copyoperation"), so CTest still runs one class per entry and in
// parallel. Helper children ("<name> --test-helper ...") run `helper` with the
// arguments after that word and never start the test object.
namespace PelmoraTest {
using TestFactory = QObject *(*)();
// onX11: the class runs on Qt's xcb platform under a private X server with a
// window manager (X11TestServer), started before the application object; a
// server that cannot start fails the class.
bool registerTest(const char *sourceFile, TestFactory create, HelperFunction helper, bool onX11 = false);
} // namespace PelmoraTest

#define PELMORA_TEST_CONCAT_(a, b) a##b
#define PELMORA_TEST_CONCAT(a, b) PELMORA_TEST_CONCAT_(a, b)
#define PELMORA_TEST_MAIN_WITH_HELPER(TestObject, helper)                                    \
    static const bool PELMORA_TEST_CONCAT(pelmoraTestRegistered, TestObject) =               \
        PelmoraTest::registerTest(__FILE__, []() -> QObject * { return new TestObject; }, helper);

#define PELMORA_TEST_MAIN(TestObject) PELMORA_TEST_MAIN_WITH_HELPER(TestObject, nullptr)

#define PELMORA_TEST_MAIN_ON_X11(TestObject)                                                   \
    static const bool PELMORA_TEST_CONCAT(pelmoraTestRegistered, TestObject) =               \
        PelmoraTest::registerTest(__FILE__, []() -> QObject * { return new TestObject; }, nullptr, true);

// An X11 class whose rows run in helper children on the class's X server
// (DISPLAY and the xcb platform are passed on), e.g. to mount a share in a
// private mount namespace.
#define PELMORA_TEST_MAIN_ON_X11_WITH_HELPER(TestObject, helper)                                \
    static const bool PELMORA_TEST_CONCAT(pelmoraTestRegistered, TestObject) =               \
        PelmoraTest::registerTest(__FILE__, []() -> QObject * { return new TestObject; }, helper, true);
